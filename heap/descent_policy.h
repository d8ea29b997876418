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

// Precondition: item is one of the list's items. Asks for both lines of a tuple's first
// element, as prefetch_items asks for an object's; anything else is left. Reads the
// tuple's header and first slot, which the descent asked for a level earlier.
inline void prefetch_leading_element(PyObject *item) {
    if (Py_TYPE(item) == &PyTuple_Type && PyTuple_GET_SIZE(item) > 0) {
        const char *element = reinterpret_cast<const char *>(PyTuple_GET_ITEM(item, 0));
        compiler::prefetch_line(element);
        compiler::prefetch_line(element + object_bytes_fetched - 1);
    }
}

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

    static constexpr bool fetches_slots =
        fetch != FetchAhead::nothing && fetch != FetchAhead::objects;

    // Precondition: child is the position the descent is about to compare the children
    // of. Starts fetching, while that level is compared, the next level's objects (both
    // their lines) and, as the way says, the slots further down and the objects'
    // characters. In a large heap each level lies far apart in memory, and waiting for it
    // one level at a time dominates the cost of a sift; in a small one everything is in
    // the cache already, and the prefetches would only cost. An object's fetch waits for
    // its slot's line, so the slots are fetched further ahead than the objects. A
    // prefetch reads nothing observable.
    static void prefetch_below(PyObject *const *items, Py_ssize_t size, Py_ssize_t child) {
        Py_ssize_t first = 2 * child + 1;
        Py_ssize_t count = 4;
        if constexpr (fetch == FetchAhead::elements_objects_and_slots) {
            if (first + count - 1 < size) {
                for (Py_ssize_t position = first; position < first + count; ++position) {
                    prefetch_leading_element(items[position]);
                }
            }
            first = 2 * first + 1;
            count *= 2;
        }
        if (first + count - 1 < size) {
            prefetch_items(items, first, count, object_bytes_fetched);
            if constexpr (fetch == FetchAhead::objects_slots_and_characters) {
                for (Py_ssize_t position = first; position < first + count; ++position) {
                    compiler::prefetch_line(host::compact_ascii_characters(items[position]));
                }
            }
            if constexpr (fetches_slots) {
                for (int level = 0; level < slot_levels_beyond_objects; ++level) {
                    first = 2 * first + 1;
                    count *= 2;
                }
                if (first + count - 1 < size) {
                    prefetch_slots(items, first, count);
                }
            }
        }
    }
};

}  // namespace cairn
