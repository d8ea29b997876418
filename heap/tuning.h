// The tuning's types: how each kind of key runs a descent, by the span below its start,
// and from which size construction takes its post-order walk. Nothing here changes which
// comparisons are made or in what order; it only picks how the loops are compiled.
//
// A descent from position p of an n-item list spans a subtree of about n / (p + 1)
// items. Each table lists its tiers from the widest span down: a descent takes the first
// tier whose span it reaches, that is, the first row with (n >> from_shift) > p; the last
// row starts at 0 and takes every other descent. The values are data, in
// heap/tuning.json, which the build, the tests, the model and the benchmark all read;
// each kind of key (heap/key_kinds.h) names the table it takes, and kinds that are tuned
// alike share one. The checks below hold at every tuning a build may ask for.
#pragma once

#include <stddef.h>

namespace cairn {

// What a descent fetches ahead at each level: nothing; the next level's objects; those
// and the slots further down (slot_levels_beyond_objects); all that and the next level's
// characters (strs); for keys three fetches away (slot, tuple, leading element), the
// objects of the level after the next, the leading elements of the next level's
// tuples, whose own fetch was asked for a level before, and the slots further down; or
// the objects of the level after the next and the slots further down, so far ahead that
// a descent that waits for each comparison before it picks its child still finds the
// next level in.
enum class FetchAhead {
    nothing,
    objects,
    objects_and_slots,
    objects_slots_and_characters,
    elements_objects_and_slots,
    later_objects_and_slots
};

// How a descent picks the child to go on with: without a branch, or by a branch that
// lets the processor start on the next level before the comparison is known.
enum class ChildChoice { branch_free, branching };

// One tier: from a span of 2**from_shift items on, fetch ahead this much and pick the
// child this way.
struct Tier {
    int from_shift;
    FetchAhead fetch;
    ChildChoice choice;
};

// The tables and the constants, each named with the row of bench/TUNING.md that gives its
// reason: written at configure from heap/tuning.json (cmake/tuning.py), at the tuning the
// build asks for (CAIRN_TUNING: release, or small for the test builds).
}  // namespace cairn
#include "heap/tuning_values.h"
namespace cairn {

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

}  // namespace cairn
