// Every directive to the compiler, each spelt once. GCC and clang both take these
// spellings; nothing else in the tree names a compiler attribute or builtin directive.
// Why a function carries one is said where it is used, and the figures behind it are in
// bench/TUNING.md.
#pragma once

// The function is always inlined: for a function defined in a header, written before its
// declaration (`CAIRN_ALWAYS_INLINE inline int f()`), and after a lambda's parameters.
#define CAIRN_ALWAYS_INLINE __attribute__((always_inline))

// The function is never inlined: it keeps one copy, called from every site.
#define CAIRN_NEVER_INLINE __attribute__((noinline))

// The condition is expected to hold, or not to: the compiler lays the expected way out
// as the straight path.
#define CAIRN_LIKELY(condition) __builtin_expect(static_cast<long>(condition), 1)
#define CAIRN_UNLIKELY(condition) __builtin_expect(static_cast<long>(condition), 0)

// An empty statement the optimiser may not move or remove: placed in one arm of an if,
// it keeps that if a branch, where the compiler would make it a conditional move.
#define CAIRN_KEEP_BRANCH() __asm__ volatile("")

namespace cairn::compiler {

// Asks the processor to bring the cache line at address in; it reads nothing and cannot
// fault. Written as the instruction itself on x86, where the builtin may be dropped from a
// loop that only loads (bench/TUNING.md, "Prefetch instruction").
inline void prefetch_line(const void *address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#else
    __builtin_prefetch(address);
#endif
}

}  // namespace cairn::compiler
