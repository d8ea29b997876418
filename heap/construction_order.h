// The orders in which heap construction visits the parent positions of an n-item list.
// Pure arithmetic on n: nothing here touches a list, so it can be tested on its own.
//
// Either order sifts every parent position 0 .. n/2-1 exactly once, each only after every
// parent position below it in its subtree. The post-order walk additionally sifts each
// position right after its left child, so that a subtree is finished while it is still
// in the cache; it is generated with a few counters, without recursion or a stack.
#pragma once

#include "common/compiler.h"
#include "heap/tuning.h"

#include <stddef.h>

namespace cairn {

using Position = ptrdiff_t;

// Precondition: value > 0. The largest power of two not above value.
constexpr Position top_bit_of(Position value) {
    int shifts = 0;
    while (value > 1) {
        value >>= 1;
        ++shifts;
    }
    return static_cast<Position>(1) << shifts;
}

// Precondition: size >= 0. Visits the parent positions size/2 - 1 down to 0.
// visit(position) returns 0, or non-zero to stop; returns 0, or -1 once a visit stopped.
template <class Visit>
int visit_simple_order(Position size, Visit &&visit) {
    for (Position position = (size >> 1) - 1; position >= 0; --position) {
        if (visit(position) != 0) {
            return -1;
        }
    }
    return 0;
}

// Precondition: size > postorder_threshold. Visits the parent positions in post-order,
// right subtree before left; returns 0, or -1 once a visit returned non-zero.
//
// With m = size/2 parent positions, the starting points are q = size/4 .. m-1, the
// positions whose children are all leaves. From each, the ascent climbs while the
// position is a left child (odd): a parent is ready as soon as its left subtree is,
// because its right subtree was walked before. With f the first position of the level
// that holds position m, the starting points left of f are taken before those from f on,
// so that every subtree is finished right to left.
//
// Each pass also calls look_ahead(start) for the starting point it will take
// postorder_lookahead starting points later, if the pass has it: the walk is known in
// advance, so the items that sift and its ascent will need can be asked for now.
template <class Visit, class LookAhead>
int visit_postorder(Position size, Visit &&visit, LookAhead &&look_ahead) {
    const Position parents = size >> 1;                        // m
    const Position first_with_leaf_children = size >> 2;       // q
    const Position level_start = top_bit_of(parents + 1) - 1;  // f
    const auto ascend = [&visit](Position position) CAIRN_ALWAYS_INLINE {
        if (visit(position) != 0) {
            return -1;
        }
        while ((position & 1) != 0) {
            position >>= 1;
            if (visit(position) != 0) {
                return -1;
            }
        }
        return 0;
    };
    for (Position start = level_start - 1; start >= first_with_leaf_children; --start) {
        if (start - postorder_lookahead >= first_with_leaf_children) {
            look_ahead(start - postorder_lookahead);
        }
        if (ascend(start) != 0) {
            return -1;
        }
    }
    for (Position start = parents - 1; start >= level_start; --start) {
        if (start - postorder_lookahead >= level_start) {
            look_ahead(start - postorder_lookahead);
        }
        if (ascend(start) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace cairn
