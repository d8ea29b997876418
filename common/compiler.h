// Every directive to the compiler in the code, each spelt once. GCC and clang both take
// these spellings; nothing else in the tree names a compiler attribute or builtin
// directive. Why a function carries one is said where it is used, and the figures behind
// it are in bench/TUNING.md. The one option given to a single source, the host loops'
// code generation, is set in CMakeLists.txt (ops/host_loops.cpp).
#pragma once

#include <stdint.h>

// The function is always inlined: for a function defined in a header, written before its
// declaration (`CAIRN_ALWAYS_INLINE inline int f()`), and after a lambda's parameters.
#define CAIRN_ALWAYS_INLINE __attribute__((always_inline))

// The function is never inlined: it keeps one copy, called from every site.
#define CAIRN_NEVER_INLINE __attribute__((noinline))

// The condition is expected to hold, or not to: the compiler lays the expected way out
// as the straight path.
#define CAIRN_LIKELY(condition) __builtin_expect(static_cast<long>(condition), 1)
#define CAIRN_UNLIKELY(condition) __builtin_expect(static_cast<long>(condition), 0)

// A precondition checked where the build asks for it: in a build that defines
// CAIRN_CHECKED=1 (the debug-interpreter and sanitizer builds) a false condition stops
// the process through the host's fatal error, naming the condition; in any other the
// condition is not evaluated and compiles to nothing, so a release build's code is as
// without it. Used where the host's headers are in (common/python_host.h).
#if CAIRN_CHECKED
#define CAIRN_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : Py_FatalError("cairn: precondition failed: " #condition))
#else
#define CAIRN_ASSERT(condition) static_cast<void>(0)
#endif

// An empty statement the optimiser may not move or remove: placed in one arm of an if,
// it keeps that if a branch, where the compiler would make it a conditional move.
#define CAIRN_KEEP_BRANCH() __asm__ volatile("")

namespace cairn::compiler {

// Precondition: address has 8 bytes from there on, at any alignment. Those bytes as a
// word, read by the builtin: one load, where the C library's memcpy would be a call.
inline unsigned long long load_word(const void *address) {
    unsigned long long word;
    __builtin_memcpy(&word, address, 8);
    return word;
}

// A word loaded from memory, as a number whose order as unsigned is its bytes' order as
// text: the first byte the most significant.
inline unsigned long long in_text_order(unsigned long long word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
}

// Copies the bytes of a small object of a fixed size, by the builtin.
template <class To, class From>
inline void copy_object_bytes(To &to, const From &from) {
    static_assert(sizeof(To) == sizeof(From), "the same size");
    __builtin_memcpy(&to, &from, sizeof(To));
}

// A flag, as a mask of all ones or none, that the optimiser cannot see through: code that
// chooses by it (choose) stays free of branches, where the compiler would branch on the
// comparison behind the flag (bench/TUNING.md, "Construction's climb").
inline uintptr_t opaque_mask(bool flag) {
    uintptr_t mask = -static_cast<uintptr_t>(flag);
    __asm__("" : "+r"(mask));
    return mask;
}

// Precondition: mask is all ones or none. yes where it is all ones, else no, by bits.
template <class T>
inline T choose(uintptr_t mask, T yes, T no) {
    static_assert(sizeof(T) == sizeof(uintptr_t), "a word");
    uintptr_t yes_bits, no_bits;
    copy_object_bytes(yes_bits, yes);
    copy_object_bytes(no_bits, no);
    const uintptr_t bits = (yes_bits & mask) | (no_bits & ~mask);
    T chosen;
    copy_object_bytes(chosen, bits);
    return chosen;
}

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
