// The ways a descent loop can be compiled, one for each pair of choices a tier of
// tuning.h makes: whether it fetches the levels below ahead, and whether the choice of
// child is a branch. The sift (sift.h) walks the tiers and runs its descent in the way of
// the tier it reaches.
//
// Nothing here changes which comparisons a descent makes or in what order; it only picks
// how the loop is compiled.
#pragma once

#include "common/compiler.h"
#include "common/list_access.h"
#include "common/python_host.h"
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

}  // namespace cairn
