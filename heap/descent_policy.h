// How a sift's descent is run: the tuning, kept apart from the algorithm (sift.h).
//
// Nothing here changes which comparisons a descent makes or in what order; it only picks
// how the loop is compiled: which key shortcut it tries first, whether it fetches the
// levels below ahead, and whether the choice of child is a branch. Every figure is
// measured on this kind of processor, not derived.
#pragma once

#include "common/list_access.h"
#include "heap/key_kinds.h"

#include <type_traits>

namespace cairn {

// A descent from position p spans a subtree of about size / (p + 1) items. Up to 2**12
// items the levels are in the inner caches and a branch-free choice of child wins; up to
// 2**15 they are in the outer caches, where a branch that lets the processor start on the
// next level, rightly half the time, costs less than waiting; up to 2**17 the levels come
// from memory and are fetched ahead, which hides the wait better than the branch; beyond
// that, both together.
constexpr int branching_shift = 12;
constexpr int prefetch_shift = 15;
constexpr int prefetch_and_branching_shift = 17;

// Strs, and keys of no expected kind, are compared by what lies past the item itself (a
// str's characters, a tuple's elements, objects of their own): each level brings more
// from memory, and fetching ahead and the branch win together from 2**15 items on (pops
// and replaces of 10**5 strs or tuples 10 to 20% quicker, measured).
template <class Keys>
constexpr bool compares_past_the_item =
    std::is_same_v<Keys, AnyKeys> || std::is_same_v<Keys, LikelyCompactAsciiStrKeys>;

template <class Keys>
constexpr int prefetch_and_branching_shift_for =
    compares_past_the_item<Keys> ? prefetch_shift : prefetch_and_branching_shift;

// Strs fetch the next level's objects ahead from spans of 2**9 items on, with a
// branch-free choice of child, but nothing more there: fetching the slots two levels
// down as well, and the strs' characters, made pops of 10**4 strs quicker still but cost
// a third more instructions. From 2**15 on they fetch both too. A str of about ten
// characters fills a 64-byte block of the host's allocator, and such blocks begin 48
// bytes into a cache line, so that its characters lie on the line after its header
// (pops of 10**5 strs 2 to 5% quicker with both lines fetched, measured). Tuples, and
// keys of no expected kind, fetch the next level's objects from 2**9 items too: their
// pops of 10**4 items got 16% quicker and their heap-sorts 14%, for a sixth more
// instructions in a pop and a fifth more in a replace. (A shortcut for tuples led by
// different one-digit ints cost pops 3% more instructions than the full comparison: a
// sixteenth of the keys share a lead, and those pairs pay for both.)
template <class Keys>
constexpr bool fetches_characters = std::is_same_v<Keys, LikelyCompactAsciiStrKeys>;

template <class Keys>
constexpr int light_prefetch_shift_for = compares_past_the_item<Keys> ? 9 : prefetch_shift;

// How the loops that ask the host at every step are compiled. GCC's partial-redundancy
// elimination keeps indexes and offsets it could recompute alive across the host call,
// and so spills and reloads them at every step: without it such a step runs about five
// instructions fewer (measured with callgrind on Python-class items).
#if defined(__GNUC__) && !defined(__clang__)
#define CAIRN_HOST_LOOPS __attribute__((optimize("no-tree-pre")))
#else
#define CAIRN_HOST_LOOPS
#endif

// What a descent fetches ahead at each level: nothing; the next level's objects; those
// and the slots of the level after; all that and the next level's characters (strs).
enum class FetchAhead { nothing, objects, objects_and_slots, objects_slots_and_characters };

// One of the ways to run a descent loop: what it fetches ahead, and whether the choice of
// child is a branch.
template <FetchAhead fetch, bool branch_value>
struct DescentWay {
    static constexpr bool prefetching = fetch != FetchAhead::nothing;

    // Precondition: left and left + 1 are the two children; left_above is 1 or 0.
    static Py_ssize_t pick_child(Py_ssize_t left, int left_above) {
        if constexpr (branch_value) {
            if (left_above == 0) {
                ++left;
                __asm__ volatile("");  // keeps this a branch
            }
            return left;
        } else {
            return left + 1 - left_above;
        }
    }

    // Precondition: child is the position the descent is about to compare the children
    // of. Starts fetching, while that level is compared, the next level's objects and, as
    // the way says, the slots of the level after that and the objects' characters. In a
    // large heap each level lies far apart in memory, and waiting for it one level at a
    // time dominates the cost of a sift; in a small one everything is in the cache
    // already, and the prefetches would only cost. A prefetch reads nothing observable.
    static void prefetch_below(PyObject *const *items, Py_ssize_t size, Py_ssize_t child) {
        const Py_ssize_t first_grandchild = 2 * child + 1;
        if (first_grandchild + 3 < size) {
            prefetch_items(items, first_grandchild, 4);
            if constexpr (fetch == FetchAhead::objects_slots_and_characters) {
                for (Py_ssize_t position = first_grandchild; position < first_grandchild + 4;
                     ++position) {
                    prefetch_line(host::compact_ascii_characters(items[position]));
                }
            }
            if constexpr (fetch != FetchAhead::objects) {
                const Py_ssize_t first_great_grandchild = 2 * first_grandchild + 1;
                if (first_great_grandchild + 7 < size) {
                    prefetch_slots(items, first_great_grandchild, 8);
                }
            }
        }
    }
};

// Which ways a descent may take. Construction never branches: its walk finishes each
// subtree just before it sifts that subtree's root, so the levels a branch would run
// ahead into are mostly in the cache already. Above 2**15 items it still fetches ahead,
// since the lowest levels of so large a subtree have left the cache by then.
enum class DescentPlan { by_span, for_construction };

// Precondition: sift has an item lifted at position, of a list of size items.
// Runs sift's descent with Keys, in the way this plan takes for that span.
template <class Keys, DescentPlan plan, class Sift>
[[gnu::always_inline]] inline int descend_by_span(Sift &sift, Py_ssize_t size,
                                                  Py_ssize_t position) {
    constexpr FetchAhead full = fetches_characters<Keys> ? FetchAhead::objects_slots_and_characters
                                                         : FetchAhead::objects_and_slots;
    constexpr FetchAhead none = FetchAhead::nothing;
    if constexpr (plan == DescentPlan::by_span) {
        if ((size >> prefetch_and_branching_shift_for<Keys>) > position) {
            return sift.template descend<Keys, DescentWay<full, true>>();
        }
        if constexpr ((prefetch_and_branching_shift_for<Keys>) > prefetch_shift) {
            if ((size >> prefetch_shift) > position) {
                return sift.template descend<Keys, DescentWay<full, false>>();
            }
        }
        if constexpr (light_prefetch_shift_for<Keys> < prefetch_shift) {
            if ((size >> light_prefetch_shift_for<Keys>) > position) {
                return sift.template descend<Keys, DescentWay<FetchAhead::objects, false>>();
            }
        } else {
            if ((size >> branching_shift) > position) {
                return sift.template descend<Keys, DescentWay<none, true>>();
            }
        }
        return sift.template descend<Keys, DescentWay<none, false>>();
    } else {
        if ((size >> prefetch_shift) > position) {
            return sift.template descend<Keys, DescentWay<FetchAhead::objects_and_slots, false>>();
        }
        return sift.template descend<Keys, DescentWay<none, false>>();
    }
}

// Precondition: sample is the first item a sift would compare, or null when it compares
// none; run(keys) runs the sift with the keys of keys' type. Runs it with the keys it
// should expect, judged by the kind of that item. Keys that cannot run code are kept:
// nothing is faster; so are keys that expect the host, which someone chose already.
// (The tests are spelt out here and in the climb's choice below: shared through one
// more inlined helper, they left GCC laying out the loops of keys of no expected kind
// worse, pops of tuples at 12% more instructions.)
template <class Keys, class Run>
[[gnu::always_inline]] inline int with_expected_keys([[maybe_unused]] PyObject *sample, Run &&run) {
#if CAIRN_FAST_COMPARE
    if constexpr (Keys::may_run_code && !Keys::mostly_undecided) {
        if (sample != nullptr) {
            if (Py_TYPE(sample) == &PyLong_Type) {
                return run(LikelyOneDigitIntKeys{});
            }
            if (Py_TYPE(sample) == &PyFloat_Type) {
                return run(LikelyFloatKeys{});
            }
            if (Py_TYPE(sample) == &PyUnicode_Type) {
                return run(LikelyCompactAsciiStrKeys{});
            }
            if (is_python_class_instance(sample)) {
                return run(LikelyPythonClassKeys{});
            }
        }
    }
#endif
    return run(Keys{});
}

// Precondition: carried is the item a climb lifts, not an instance of a Python class
// (whose climb is the host's from the start); run(keys) runs the climb with the keys of
// keys' type. Runs it with the keys that expect carried's kind: a push's item meets the
// items above it, which in a heap of one kind are of its kind too. With them a push of
// one-digit ints, floats or strs runs 5 to 11% fewer instructions than with Keys.
template <class Keys, class Run>
[[gnu::always_inline]] inline int with_expected_climb_keys([[maybe_unused]] PyObject *carried,
                                                           Run &&run) {
#if CAIRN_FAST_COMPARE
    if (Py_TYPE(carried) == &PyLong_Type) {
        return run(LikelyOneDigitIntKeys{});
    }
    if (Py_TYPE(carried) == &PyFloat_Type) {
        return run(LikelyFloatKeys{});
    }
    if (Py_TYPE(carried) == &PyUnicode_Type) {
        return run(LikelyCompactAsciiStrKeys{});
    }
#endif
    return run(Keys{});
}

}  // namespace cairn
