// How a sift's descent is run: the tuning (tuning.h) put to work, kept apart from the
// algorithm (sift.h).
//
// Nothing here changes which comparisons a descent makes or in what order; it only picks
// how the loop is compiled: which key shortcut it tries first, whether it fetches the
// levels below ahead, and whether the choice of child is a branch.
#pragma once

#include "common/compiler.h"
#include "common/list_access.h"
#include "heap/key_kinds.h"
#include "heap/tuning.h"

namespace cairn {

// One of the ways to run a descent loop: what it fetches ahead, and whether the choice of
// child is a branch.
template <FetchAhead fetch, ChildChoice choice>
struct DescentWay {
    static constexpr bool prefetching = fetch != FetchAhead::nothing;

    // Precondition: left and left + 1 are the two children; left_above is 1 or 0.
    static Py_ssize_t pick_child(Py_ssize_t left, int left_above) {
        if constexpr (choice == ChildChoice::branching) {
            if (left_above == 0) {
                ++left;
                CAIRN_KEEP_BRANCH();  // TUNING.md, "Child choice kept a branch"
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
                    compiler::prefetch_line(host::compact_ascii_characters(items[position]));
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

// Which table a descent takes its tier from: its keys' own, or construction's.
enum class DescentPlan { by_span, for_construction };

template <class Keys, DescentPlan plan>
constexpr const auto &tiers_of() {
    if constexpr (plan == DescentPlan::for_construction) {
        return construction_tiers;
    } else {
        return descent_tiers<Keys::kind>();
    }
}

// Precondition: sift has an item lifted at position, of a list of size items.
// Runs sift's descent with Keys, in the way of the first tier, from row on, whose span
// the descent reaches. Each row's test is compiled in, the table walked at compile time.
template <class Keys, DescentPlan plan, size_t row = 0, class Sift>
CAIRN_ALWAYS_INLINE inline int descend_by_span(Sift &sift, Py_ssize_t size, Py_ssize_t position) {
    constexpr const auto &tiers = tiers_of<Keys, plan>();
    constexpr Tier tier = tiers[row];
    using Way = DescentWay<tier.fetch, tier.choice>;
    if constexpr (row + 1 == tier_count(tiers)) {
        return sift.template descend<Keys, Way>();
    } else {
        if ((size >> tier.from_shift) > position) {
            return sift.template descend<Keys, Way>();
        }
        return descend_by_span<Keys, plan, row + 1>(sift, size, position);
    }
}

// Precondition: sample is the first item a sift would compare, or null when it compares
// none; run(keys) runs the sift with the keys of keys' type. Runs it with the keys it
// should expect, judged by the kind of that item. Keys that cannot run code are kept:
// nothing is faster; so are keys that expect the host, which someone chose already.
// The tests are spelt out here and in the climb's choice below, not shared through a
// helper (TUNING.md, "Expected keys' tests spelt out").
template <class Keys, class Run>
CAIRN_ALWAYS_INLINE inline int with_expected_keys([[maybe_unused]] PyObject *sample, Run &&run) {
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
            if (goes_to_the_host(sample)) {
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
// items above it, which in a heap of one kind are of its kind too, and their shortcut
// decides the climb's pairs sooner than Keys' (TUNING.md, "Climb keys by the pushed
// item").
template <class Keys, class Run>
CAIRN_ALWAYS_INLINE inline int with_expected_climb_keys([[maybe_unused]] PyObject *carried,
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
