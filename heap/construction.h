// Heap construction, generic over the order it builds.
#pragma once

#include "common/compiler.h"
#include "common/list_access.h"
#include "heap/construction_order.h"
#include "heap/expected_keys.h"
#include "heap/key_kinds.h"
#include "heap/sift.h"
#include "heap/tuning.h"

namespace cairn {

// What a scan of the whole list found its keys to be: the two kinds construction can sift
// without any guard, or neither.
enum class ListKeys { only_one_digit_ints, only_floats, mixed };

// Precondition: items[0 .. size) are a list's items. Kept out of line, so that the loop is
// compiled on its own, as tight as it can be (TUNING.md, "Kind scans out of line").
CAIRN_NEVER_INLINE inline bool all_one_digit_ints(PyObject *const *items, Py_ssize_t size) {
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (!OneDigitInts::matches(items[position])) {
            return false;
        }
    }
    return true;
}

// Precondition: items[0 .. size) are a list's items. Out of line, as the int scan.
CAIRN_NEVER_INLINE inline bool all_floats(PyObject *const *items, Py_ssize_t size) {
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (!Floats::matches(items[position])) {
            return false;
        }
    }
    return true;
}

// Precondition: heap passed the list test. One pass over the list, the first item naming
// the only kind worth testing the rest for; it costs far less than the comparisons it
// spares.
inline ListKeys scan_list_keys(PyObject *heap) {
    PyObject *const *items = list_items(heap);
    const Py_ssize_t size = list_size(heap);
    if (size == 0) {
        return ListKeys::mixed;  // nothing to sift
    }
    if (Floats::matches(items[0])) {
        return all_floats(items, size) ? ListKeys::only_floats : ListKeys::mixed;
    }
    return all_one_digit_ints(items, size) ? ListKeys::only_one_digit_ints : ListKeys::mixed;
}

// Precondition: heap passed the list test; 0 <= start, and both start's children exist,
// as they do for every starting point the walk looks ahead to, each lying below another
// one. Calls fetch(items, position) for the positions of the items that start's sift
// will carry and compare (its own and its two children's) and of the item each parent
// its ascent visits will carry. The item array is read afresh, as foreign code may have
// moved it; a prefetch reads nothing observable.
template <class Fetch>
inline void for_each_item_of_sift(PyObject *heap, Position start, Fetch &&fetch) {
    PyObject *const *items = list_items(heap);
    fetch(items, start);
    fetch(items, 2 * start + 1);
    fetch(items, 2 * start + 2);
    while ((start & 1) != 0) {
        start >>= 1;
        fetch(items, start);
    }
}

// Precondition: as for_each_item_of_sift's. Asks for the objects of start's sift, both
// lines of each: by the time the walk reaches start they are in the cache.
inline void prefetch_sift_ahead(PyObject *heap, Position start) {
    for_each_item_of_sift(heap, start,
                          [](PyObject *const *items, Position position) CAIRN_ALWAYS_INLINE {
                              prefetch_items(items, position, 1, object_bytes_fetched);
                          });
}

// Precondition: as for_each_item_of_sift's. Asks for the lines of the slots that
// for_each_item_of_sift reads for start: asked for slot_lookahead_beyond
// starting points before the objects' look-ahead reads them, they are in by then, where
// that look-ahead would otherwise wait for each slot's line (TUNING.md, "Slots ahead of
// the look-ahead").
inline void prefetch_sift_slots_ahead(PyObject *heap, Position start) {
    for_each_item_of_sift(heap, start,
                          [](PyObject *const *items, Position position)
                              CAIRN_ALWAYS_INLINE { compiler::prefetch_line(items + position); });
}

// Precondition: as for_each_item_of_sift's, and start >= slot_lookahead_beyond, as every
// starting point of a list too long to scan is (tuning.h). What the walk asks for as it
// looks ahead to start: the objects of start's sift, and the slots of the sift that it
// will look ahead to slot_lookahead_beyond starting points later.
inline void prefetch_sift_and_slots_ahead(PyObject *heap, Position start) {
    prefetch_sift_ahead(heap, start);
    prefetch_sift_slots_ahead(heap, start - slot_lookahead_beyond);
}

// Precondition: as for_each_item_of_sift's, and its objects were asked for
// tuple_elements_behind starting points ago. Asks for the leading element of each tuple
// among them (prefetch_leading_element), the one fetch more a tuple key is away.
inline void prefetch_sift_elements_ahead(PyObject *heap, Position start) {
    for_each_item_of_sift(heap, start,
                          [](PyObject *const *items, Position position)
                              CAIRN_ALWAYS_INLINE { prefetch_leading_element(items[position]); });
}

// Precondition: size >= 0; visit(position) returns 0, or non-zero to stop. Visits the
// parent positions size/2 - 1 down to 0; returns 0, or -1 once a visit stopped.
template <class Visit>
int visit_simple_order(Position size, Visit &&visit) {
    for (Position position = first_of_simple_order(size); position >= 0; --position) {
        if (visit(position) != 0) {
            return -1;
        }
    }
    return 0;
}

// Precondition: size > postorder_threshold; visit as visit_simple_order's. Visits the
// parent positions in post-order (PostorderWalk); returns 0, or -1 once a visit stopped.
// Each pass also calls look_ahead(start) for the starting point it will take
// postorder_lookahead starting points later, if the pass has it.
template <class Visit, class LookAhead>
int visit_postorder(Position size, Visit &&visit, LookAhead &&look_ahead) {
    const PostorderWalk walk(size);
    const auto pass = [&visit, &look_ahead](StartingPoints starts) CAIRN_ALWAYS_INLINE {
        for (Position start = starts.first; start >= starts.last; --start) {
            if (start - postorder_lookahead >= starts.last) {
                look_ahead(start - postorder_lookahead);
            }
            Position position = start;
            if (visit(position) != 0) {
                return -1;
            }
            while (PostorderWalk::ascends_from(position)) {
                position = PostorderWalk::parent_of(position);
                if (visit(position) != 0) {
                    return -1;
                }
            }
        }
        return 0;
    };
    if (pass(walk.left_of_level) != 0) {
        return -1;
    }
    return pass(walk.from_level);
}

// Precondition: visit(position) returns 0, or -1 to stop. Visits every parent position of
// an n-item list in the order construction takes for that n, as a list that fits the
// cache takes it: nothing is asked for ahead.
template <class Visit>
int visit_order_in_cache(Py_ssize_t size, Visit &&visit) {
    return size > postorder_threshold ? visit_postorder(size, visit, [](Position) {})
                                      : visit_simple_order(size, visit);
}

// Precondition: heap passed the list test; size >= unscanned_construction_from; visit as
// above. The post-order walk of a list too long for the cache, each sift's items asked
// for ahead, and their slots further ahead (prefetch_sift_and_slots_ahead).
template <class Visit>
int visit_postorder_looking_ahead(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    return visit_postorder(size, visit, [heap](Position start) CAIRN_ALWAYS_INLINE {
        prefetch_sift_and_slots_ahead(heap, start);
    });
}

// Precondition: heap passed the list test; size >= unscanned_construction_from; visit as
// above. The same walk for tuple keys: each sift's objects and slots asked for ahead, and
// the objects' leading elements tuple_elements_behind starting points later, once the
// tuples are in.
template <class Visit>
int visit_postorder_looking_ahead_to_elements(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    return visit_postorder(size, visit, [heap](Position start) CAIRN_ALWAYS_INLINE {
        prefetch_sift_and_slots_ahead(heap, start);
        prefetch_sift_elements_ahead(heap, start + tuple_elements_behind);
    });
}

// Precondition: heap passed the list test; visit as above. The order for any size: the
// walk looking ahead where the list outgrows the cache, the plain one below.
template <class Visit>
int visit_construction_order(PyObject *heap, Py_ssize_t size, Visit &&visit) {
    if (size >= unscanned_construction_from) {
        return visit_postorder_looking_ahead(heap, size, visit);
    }
    return visit_order_in_cache(size, visit);
}

// Precondition: heap passed the list test; size is its size, at least
// unscanned_construction_from. Do the list's objects lie in memory in the order of its
// slots (or its reverse), as in a list whose items were made as they were appended? Then
// the processor's own prefetch follows the walk through them, and the look-ahead only
// costs; in any other layout it is what keeps the walk from waiting on each miss
// (TUNING.md, "Look-ahead by layout"). Reads addresses only, never an object.
inline bool objects_lie_in_list_order(PyObject *heap, Py_ssize_t size) {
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

// Precondition: heap passed the list test; position is a parent position of the list,
// whose size is size. Is every item that the sift from position is the first of the
// post-order walk to meet of Kind? Those are its own item and each child that is a
// leaf, as no sift starts at a leaf; every other item below position was tested at its
// own position's sift, earlier in the walk, so the walk tests each item once.
template <class Kind>
inline bool first_met_of_kind(PyObject *heap, Py_ssize_t size, Position position) {
    PyObject *const *items = list_items(heap);
    const Position leaves_from = size >> 1;
    const Position left = 2 * position + 1;
    if (!Kind::matches(items[position])) {
        return false;
    }
    if (left + 1 < leaves_from) {
        return true;  // both children are parents
    }
    if (left >= leaves_from && !Kind::matches(items[left])) {
        return false;
    }
    return left + 1 >= size || Kind::matches(items[left + 1]);
}

// Precondition: as build_long_heap's, and position is one of the walk's parent positions.
// The sift once construction has met an item of another kind: each pair tested for Kind
// inside its comparison, any other pair going to the full comparison or the host. Out
// of line, so that the walk over one kind alone, the one that matters, stays as tight as
// it is without it (TUNING.md, "Kinds tested in the walk").
template <class Order, class Kind>
CAIRN_NEVER_INLINE int sift_expecting_kind(PyObject *heap, Position position) {
    return sift_down_via_leaf<Order, LikelyKeys<Kind>, DescentPlan::for_construction>(heap,
                                                                                      position);
}

// Precondition: as build_heap's, and size >= unscanned_construction_from. The
// construction of a list too long to scan for its kinds ahead, a pass over memory of its
// own: the walk tests each item for Kind as its first sift meets it (first_met_of_kind),
// and sifts with Kind's keys alone, unguarded, as long as every item met is of Kind: the
// sift of a position moves only the items of its subtree, all of them tested by then.
// From the first item of another kind on, it sifts with the keys that expect Kind and
// ask the host for what they leave (TUNING.md, "Kinds tested in the walk"). The walk
// looks ahead or not as looking_ahead says; each is compiled on its own, as tight as
// it is without the other (TUNING.md, "Look-ahead by layout").
template <class Order, class Kind, bool looking_ahead>
CAIRN_NEVER_INLINE int walk_long_heap(PyObject *heap, Py_ssize_t size) {
    bool only_kind = true;
    const auto sift = [heap, size, &only_kind](Position position) CAIRN_ALWAYS_INLINE {
        if (CAIRN_LIKELY(only_kind)) {
            only_kind = first_met_of_kind<Kind>(heap, size, position);
            if (CAIRN_LIKELY(only_kind)) {
                return sift_down_via_leaf<Order, OnlyKeys<Kind>, DescentPlan::for_construction>(
                    heap, position);
            }
        }
        return sift_expecting_kind<Order, Kind>(heap, position);
    };
    if constexpr (looking_ahead) {
        return visit_postorder_looking_ahead(heap, size, sift);
    } else {
        return visit_postorder(size, sift, [](Position) {});
    }
}

// Precondition: as walk_long_heap's. The walk looks ahead unless the objects lie in list
// order (objects_lie_in_list_order). Out of line, so that build_heap's walks of shorter
// lists compile as they do without it.
template <class Order, class Kind>
CAIRN_NEVER_INLINE int build_long_heap(PyObject *heap, Py_ssize_t size) {
    if (objects_lie_in_list_order(heap, size)) {
        return walk_long_heap<Order, Kind, false>(heap, size);
    }
    return walk_long_heap<Order, Kind, true>(heap, size);
}

// Precondition: as build_heap's, and heap's first item is an instance of a Python class.
// The construction with every pair asked of the host, its loops compiled for that: once
// for each order, in host_loops.cpp beside this file.
template <class Order>
CAIRN_NEVER_INLINE int build_heap_by_host(PyObject *heap, Py_ssize_t size) {
    return visit_construction_order(heap, size, [heap](Position position) CAIRN_ALWAYS_INLINE {
        return sift_down_via_leaf<Order, LikelyPythonClassKeys, DescentPlan::for_construction>(
            heap, position);
    });
}

extern template int build_heap_by_host<MinHeapOrder>(PyObject *, Py_ssize_t);
extern template int build_heap_by_host<MaxHeapOrder>(PyObject *, Py_ssize_t);

// Precondition: heap passed the list test; size is its size, read once. Every position
// derives from that one reading; a sift reports any change of size before the next one
// could use a stale position. Returns 0, or -1 with the failing sift's exception set,
// the list then holding the same items, partly arranged. Out of line: inlined into its
// caller, the walks of short lists of ints compile to more instructions (TUNING.md,
// "Construction's look-ahead").
template <class Order>
CAIRN_NEVER_INLINE int build_heap(PyObject *heap, Py_ssize_t size) {
#if CAIRN_FAST_COMPARE
    if (size >= unscanned_construction_from) {
        // The first item names the kind the sifts expect: a scan of so long a list would
        // be a pass over memory of its own.
        PyObject *first = list_items(heap)[0];
        if (Py_TYPE(first) == &PyLong_Type) {
            return build_long_heap<Order, OneDigitInts>(heap, size);
        }
        if (Py_TYPE(first) == &PyFloat_Type) {
            return build_long_heap<Order, Floats>(heap, size);
        }
        if (Py_TYPE(first) == &PyTuple_Type) {
            return visit_postorder_looking_ahead_to_elements(
                heap, size, [heap](Position position) CAIRN_NEVER_INLINE {
                    return sift_down_via_leaf<Order, LikelyTupleKeys,
                                              DescentPlan::for_construction>(heap, position);
                });
        }
    }
    // Nothing can run during a construction over one-digit ints alone, or floats alone,
    // so its sifts, inlined into the walk, need no guard at all. Ifs, not a switch, which
    // would also test for values the enum cannot hold.
    const ListKeys keys =
        size >= unscanned_construction_from ? ListKeys::mixed : scan_list_keys(heap);
    if (keys == ListKeys::only_one_digit_ints) {
        return visit_order_in_cache(size, [heap](Position position) CAIRN_ALWAYS_INLINE {
            return sift_down_via_leaf<Order, OnlyOneDigitIntKeys, DescentPlan::for_construction>(
                heap, position);
        });
    }
    if (keys == ListKeys::only_floats) {
        return visit_order_in_cache(size, [heap](Position position) CAIRN_ALWAYS_INLINE {
            return sift_down_via_leaf<Order, OnlyFloatKeys, DescentPlan::for_construction>(
                heap, position);
        });
    }
    if (size > 1 && Py_TYPE(list_items(heap)[0]) == &PyTuple_Type) {
        // Sifted with the tuples' keys from the start, not through the keys of no
        // expected kind, which would call out to them at every sift.
        return visit_order_in_cache(size, [heap](Position position) CAIRN_NEVER_INLINE {
            return sift_down_via_leaf<Order, LikelyTupleKeys, DescentPlan::for_construction>(
                heap, position);
        });
    }
    if (size > 1 && PythonClassInstances::matches(list_items(heap)[0])) {
        return build_heap_by_host<Order>(heap, size);
    }
#endif
    // The guarded sift is called out of line from the walk: inlined, its many descent
    // loops would be copied into each of the walk's loops.
    return visit_construction_order(heap, size, [heap](Position position) CAIRN_NEVER_INLINE {
        return sift_down_via_leaf<Order, AnyKeys, DescentPlan::for_construction>(heap, position);
    });
}

}  // namespace cairn
