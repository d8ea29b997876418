// The orders in which heap construction visits the parent positions of an n-item list.
// Pure arithmetic on n: nothing here touches a list or calls anything back, so it can be
// tested on its own; construction (heap/sift.h) drives the walk with its own loops.
//
// Either order sifts every parent position 0 .. n/2-1 exactly once, each only after every
// parent position below it in its subtree. The post-order walk additionally sifts each
// position right after its left child, so that a subtree is finished while it is still
// in the cache; it is generated with a few counters, without recursion or a stack.
#pragma once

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

// Precondition: size >= 0. The first position of the simple order, which takes the
// parent positions from there down to 0.
constexpr Position first_of_simple_order(Position size) {
    return (size >> 1) - 1;
}

// The levels a sift descends at most, when the walk knows them (0 when it does not): a
// type, so that each sift it names is compiled for its own count.
template <int count>
struct Levels {
    static constexpr int levels = count;
};

// Starting points of one pass of the post-order walk, taken from first down to last.
struct StartingPoints {
    Position first;
    Position last;
};

// The post-order walk of an n-item list (n > postorder_threshold), right subtree before
// left: two passes of starting points, each followed by its ascent.
//
// With m = n/2 parent positions, the starting points are q = n/4 .. m-1, the positions
// whose children are all leaves. From each, the ascent climbs while the position is a
// left child (odd): a parent is ready as soon as its left subtree is, because its right
// subtree was walked before. With f the first position of the level that holds position
// m, the starting points left of f are taken before those from f on, so that every
// subtree is finished right to left. The walk is known in advance, so the items that a
// later starting point's sift will need can be asked for early.
struct PostorderWalk {
    explicit PostorderWalk(Position size)
        : level_start(top_bit_of((size >> 1) + 1) - 1),
          left_of_level{level_start - 1, size >> 2},
          from_level{(size >> 1) - 1, level_start} {}

    const Position level_start;          // f
    const StartingPoints left_of_level;  // f-1 down to q, taken first
    const StartingPoints from_level;     // m-1 down to f

    // Does the ascent go on from position, once it is sifted, to its parent?
    static constexpr bool ascends_from(Position position) { return (position & 1) != 0; }

    // Precondition: ascends_from(position). Its parent.
    static constexpr Position parent_of(Position position) { return position >> 1; }
};

}  // namespace cairn
