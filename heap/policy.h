// How the loops around a comparison are compiled, keyed by the kinds of heap/comparison.h:
// which table of tiers (heap/tuning.h, written at configure from heap/tuning.json) a
// kind's descents take, which keys are sifted apart, which lay the host's call into their
// loops, how construction takes a list led by an item of the kind, and the ways a descent
// loop can be compiled (what it fetches ahead, how it picks a child). Nothing here
// changes which comparisons are made or in what order; the kinds name none of it.
#pragma once

#include "common/compiler.h"
#include "common/list_access.h"
#include "common/python_host.h"
#include "heap/comparison.h"
#include "heap/tuning.h"

namespace cairn {

// The tuning's checks, which hold at every tuning a build may ask for (heap/tuning.json):
// the loops below rely on them.

template <size_t count>
constexpr size_t tier_count(const Tier (&)[count]) {
    return count;
}

// Are the tiers ordered from the widest span down, the last one taking every span, and
// is every shift narrower than a size?
template <size_t count>
constexpr bool tiers_are_ordered(const Tier (&tiers)[count]) {
    for (size_t row = 1; row < count; ++row) {
        if (tiers[row].from_shift >= tiers[row - 1].from_shift) {
            return false;
        }
    }
    return tiers[count - 1].from_shift == 0 &&
           static_cast<size_t>(tiers[0].from_shift) < 8 * sizeof(ptrdiff_t);
}

static_assert(tiers_are_ordered(int_float_and_instance_tiers),
              "tiers from the widest span down, to 0");
static_assert(tiers_are_ordered(compact_ascii_str_tiers), "tiers from the widest span down, to 0");
static_assert(tiers_are_ordered(tuple_tiers), "tiers from the widest span down, to 0");
static_assert(tiers_are_ordered(other_key_tiers), "tiers from the widest span down, to 0");
static_assert(tiers_are_ordered(construction_tiers), "tiers from the widest span down, to 0");
static_assert(carried_ahead_pops >= 2 && carried_ahead_from > 2 * carried_ahead_pops,
              "the items fetched ahead for later pops lie in the list");
static_assert(postorder_threshold > 0, "a list of no items has no walk to choose");
static_assert(postorder_lookahead > 0, "a look-ahead looks ahead");
static_assert(slot_lookahead_beyond > 0, "slots are asked for before their objects");
static_assert((unscanned_construction_from >> 2) > slot_lookahead_beyond,
              "every starting point the walk looks ahead to has slots to ask for so far ahead");
static_assert(layout_samples > 0 && layout_samples_in_order <= layout_samples,
              "a layout is judged by samples, of which no more can be in order than are taken");
static_assert(layout_stride > 0 && list_order_bytes_per_item > 0,
              "a sampled pair spans items, each some bytes on from the last");
static_assert(unscanned_construction_from / layout_samples > layout_stride,
              "every sampled pair lies within a list too long to scan");
static_assert(tuple_elements_behind > 0 && tuple_elements_behind < postorder_lookahead,
              "a tuple's elements are asked for after the tuple, before its sift");
static_assert(unscanned_construction_from > postorder_threshold,
              "the look-ahead is the post-order walk's");

// How construction takes a list whose first item is of a kind.
enum class Construction {
    // Sifted with the keys of no expected kind.
    any_keys,
    // A list short enough to scan is scanned for the kind; found of it alone, it is sifted
    // with no guard. A longer one tests each item as its walk first meets it (TUNING.md,
    // "Kinds tested in the walk").
    unguarded_if_all_of_kind,
    // Sifted with the kind's keys from the start, not through the keys of no expected
    // kind, which would call out to them at every sift; a long list's walk also asks for
    // the items' leading elements ahead (TUNING.md, "Tuples' elements ahead").
    kind_keys_with_elements_ahead,
    // Every pair asked of the host, in loops compiled for that.
    by_host,
};

// The policy of one kind:
//
//   tiers             the table of tiers its descents take (tuning.h);
//   sifted_apart      true when a sift that expected no kind runs this kind's sift out of
//                     line, not laid into its own code beside the others';
//   mostly_undecided  true when the kind's keys are expected to leave most pairs to the
//                     host, so that the sift lays the guarded host call into its loops;
//   construction      how construction takes a list led by an item of the kind.
template <class Kind>
struct LoopPolicy;

// Kinds compared by what the item itself holds share one table (TUNING.md, "Descent
// tiers of ints, floats and class instances").
template <>
struct LoopPolicy<OneDigitInts> {
    static constexpr const auto &tiers = int_float_and_instance_tiers;
    static constexpr bool sifted_apart = false;
    static constexpr bool mostly_undecided = false;
    static constexpr Construction construction = Construction::unguarded_if_all_of_kind;
};

template <>
struct LoopPolicy<Floats> {
    static constexpr const auto &tiers = int_float_and_instance_tiers;
    static constexpr bool sifted_apart = false;
    static constexpr bool mostly_undecided = false;
    static constexpr Construction construction = Construction::unguarded_if_all_of_kind;
};

template <>
struct LoopPolicy<CompactAsciiStrs> {
    static constexpr const auto &tiers = compact_ascii_str_tiers;
    static constexpr bool sifted_apart = false;
    static constexpr bool mostly_undecided = false;
    static constexpr Construction construction = Construction::any_keys;
};

template <>
struct LoopPolicy<NumberLedTuples> {
    static constexpr const auto &tiers = tuple_tiers;
    // Laid into the sift of keys of no expected kind, the tuples' descents made the
    // compiler lay out the floats' loops there worse (TUNING.md, "Tuples sifted apart").
    static constexpr bool sifted_apart = true;
    static constexpr bool mostly_undecided = false;
    static constexpr Construction construction = Construction::kind_keys_with_elements_ahead;
};

template <>
struct LoopPolicy<PythonClassInstances> {
    static constexpr const auto &tiers = int_float_and_instance_tiers;
    static constexpr bool sifted_apart = false;
    static constexpr bool mostly_undecided = true;
    static constexpr Construction construction = Construction::by_host;
};

template <>
struct LoopPolicy<NoKind> {
    static constexpr const auto &tiers = other_key_tiers;
    static constexpr bool sifted_apart = false;
    static constexpr bool mostly_undecided = false;
    static constexpr Construction construction = Construction::any_keys;
};

// The policy of a sift's keys: their kind's. Keys of one kind alone (OnlyKeys) run no
// code, so their sifts are never sent apart or to the host.
template <class Keys>
struct PolicyOf : LoopPolicy<typename Keys::Kind> {
    static constexpr bool sifted_apart =
        Keys::may_run_code && LoopPolicy<typename Keys::Kind>::sifted_apart;
    static constexpr bool mostly_undecided =
        Keys::may_run_code && LoopPolicy<typename Keys::Kind>::mostly_undecided;
};

// Which table a descent takes its tier from: its keys' own, or construction's.
enum class DescentPlan { by_span, for_construction };

template <class Keys, DescentPlan plan>
constexpr const auto &tiers_of() {
    if constexpr (plan == DescentPlan::for_construction) {
        return construction_tiers;
    } else {
        return PolicyOf<Keys>::tiers;
    }
}

// --- the ways of a descent ---------------------------------------------------------------

// Precondition: item is one of the list's items. Asks for both lines of a tuple's first
// element, as prefetch_items asks for an object's; anything else is left. Reads the
// tuple's header and first slot, which the descent asked for a level earlier.
inline void prefetch_leading_element(PyObject *item) {
    if (PyObject *lead = NumberLedTuples::lead_of(item)) {
        const char *element = reinterpret_cast<const char *>(lead);
        compiler::prefetch_line(element);
        compiler::prefetch_line(element + object_bytes_fetched - 1);
    }
}

// Precondition: size >= carried_ahead_from, the list's size before a pop takes its last
// item. Asks for the objects that later pops carry, as the list's last slots hold them
// now: the object carried_ahead_pops pops on, and the leading element of the one half as
// many pops on, whose object was asked for then. Reads that object's header, which is
// mostly in by now. A sift may move a leaf into those slots first; then the fetch only
// costs (TUNING.md, "Carried items ahead").
inline void prefetch_carried_ahead(PyObject *const *items, Py_ssize_t size) {
    CAIRN_ASSERT(size >= carried_ahead_from);
    const char *later = reinterpret_cast<const char *>(items[size - 1 - carried_ahead_pops]);
    compiler::prefetch_line(later);
    compiler::prefetch_line(later + object_bytes_fetched - 1);
    prefetch_leading_element(items[size - 1 - carried_ahead_pops / 2]);
}

// One of the ways to run a descent loop, one for each pair of choices a tier makes: what
// it fetches ahead, and whether the choice of child is a branch. The sift walks its
// keys' tiers and runs its descent in the way of the tier it reaches.
template <FetchAhead fetch, ChildChoice choice>
struct DescentWay {
    static constexpr bool prefetching = fetch != FetchAhead::nothing;

    // Precondition: left and left + 1 are the two children; left_above is 1 or 0.
    static Py_ssize_t pick_child(Py_ssize_t left, int left_above) {
        CAIRN_ASSERT(left_above == 0 || left_above == 1);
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
    // their lines; the level's after, for the ways that look further) and, as the way
    // says, the slots further down and the objects' characters. In a large heap each
    // level lies far apart in memory, and waiting for it one level at a time dominates
    // the cost of a sift; in a small one everything is in the cache already, and the
    // prefetches would only cost. An object's fetch waits for its slot's line, so the
    // slots are fetched further ahead than the objects. A prefetch reads nothing
    // observable.
    static void prefetch_below(PyObject *const *items, Py_ssize_t size, Py_ssize_t child) {
        Py_ssize_t first = 2 * child + 1;
        Py_ssize_t count = 4;
        if constexpr (fetch == FetchAhead::elements_objects_and_slots) {
            if (first + count - 1 < size) {
                for (Py_ssize_t position = first; position < first + count; ++position) {
                    prefetch_leading_element(items[position]);
                }
            }
        }
        // A branch-free descent waits for each comparison before it can ask for the
        // level below the one it picks; objects asked for a level further on are in by
        // then (TUNING.md, "Descent tiers of ints, floats and class instances").
        if constexpr (fetch == FetchAhead::elements_objects_and_slots ||
                      fetch == FetchAhead::later_objects_and_slots) {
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

// --- what construction asks for ahead ----------------------------------------------------

// Precondition: items are the list's items; 0 <= start, and both start's children exist,
// as they do for every starting point the walk looks ahead to, each lying below another
// one. Calls fetch(items, position) for the positions of the items that start's sift
// will carry and compare (its own and its two children's) and of the item each parent
// its ascent visits will carry.
template <class Fetch>
inline void for_each_item_of_sift(PyObject *const *items, Py_ssize_t start, Fetch &&fetch) {
    CAIRN_ASSERT(start >= 0);
    fetch(items, start);
    fetch(items, 2 * start + 1);
    fetch(items, 2 * start + 2);
    while ((start & 1) != 0) {
        start >>= 1;
        fetch(items, start);
    }
}

// Precondition: heap passed the list test; start as for_each_item_of_sift's, and start >=
// slot_lookahead_beyond, as every starting point of a list too long to scan is
// (tuning.h). What the walk asks for as it looks ahead to start: the objects of start's
// sift, both lines of each, so that by the time the walk reaches start they are in the
// cache; and the lines of the slots of the sift that it will look ahead to
// slot_lookahead_beyond starting points later: asked for so far ahead, they are in by
// then, where that look-ahead would otherwise wait for each slot's line (TUNING.md,
// "Slots ahead of the look-ahead"). The item array is read afresh, as foreign code may
// have moved it; a prefetch reads nothing observable.
inline void prefetch_sift_and_slots_ahead(PyObject *heap, Py_ssize_t start) {
    CAIRN_ASSERT(start >= slot_lookahead_beyond);
    for_each_item_of_sift(list_items(heap), start,
                          [](PyObject *const *items, Py_ssize_t position) CAIRN_ALWAYS_INLINE {
                              prefetch_items(items, position, 1, object_bytes_fetched);
                          });
    for_each_item_of_sift(list_items(heap), start - slot_lookahead_beyond,
                          [](PyObject *const *items, Py_ssize_t position)
                              CAIRN_ALWAYS_INLINE { compiler::prefetch_line(items + position); });
}

// Precondition: as for_each_item_of_sift's, and its objects were asked for
// tuple_elements_behind starting points ago. Asks for the leading element of each tuple
// among them (prefetch_leading_element), the one fetch more a tuple key is away.
inline void prefetch_sift_elements_ahead(PyObject *heap, Py_ssize_t start) {
    for_each_item_of_sift(list_items(heap), start,
                          [](PyObject *const *items, Py_ssize_t position)
                              CAIRN_ALWAYS_INLINE { prefetch_leading_element(items[position]); });
}

// Precondition: heap passed the list test; size is its size, at least
// unscanned_construction_from. Do the list's objects lie in memory in the order of its
// slots (or its reverse), as in a list whose items were made as they were appended? Then
// the processor's own prefetch follows the walk through them, and the look-ahead only
// costs; in any other layout it is what keeps the walk from waiting on each miss
// (TUNING.md, "Look-ahead by layout"). Reads addresses only, never an object.
inline bool objects_lie_in_list_order(PyObject *heap, Py_ssize_t size) {
    CAIRN_ASSERT(size >= unscanned_construction_from && size == list_size(heap));
    PyObject *const *items = list_items(heap);
    const Py_ssize_t spacing = (size - layout_stride) / layout_samples;
    constexpr uintptr_t most_apart = layout_stride * list_order_bytes_per_item;
    int in_order = 0;
    for (int sample = 0; sample < layout_samples; ++sample) {
        const Py_ssize_t position = sample * spacing;
        const uintptr_t from = reinterpret_cast<uintptr_t>(items[position]);
        const uintptr_t to = reinterpret_cast<uintptr_t>(items[position + layout_stride]);
        in_order += (to > from ? to - from : from - to) <= most_apart;
    }
    return in_order >= layout_samples_in_order;
}

}  // namespace cairn
