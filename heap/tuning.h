// The tuning, as data: how each kind of key runs a descent, by the span below its start,
// and from which size construction takes its post-order walk. Nothing here changes which
// comparisons are made or in what order; it only picks how the loops are compiled.
//
// A descent from position p of an n-item list spans a subtree of about n / (p + 1)
// items. Each table lists its tiers from the widest span down: a descent takes the first
// tier whose span it reaches, that is, the first row with (n >> from_shift) > p; the last
// row starts at 0 and takes every other descent. Each row is one choice, named after the
// row of bench/TUNING.md that gives its reason and the command that measures it again.
// Each kind of key (heap/key_kinds.h) names the table it takes; kinds that are tuned
// alike share one. tests/tuning_table.py reads this file, so that the tests reach every
// row: keep each row on one line, in the form below.
#pragma once

#include <stddef.h>

namespace cairn {

// What a descent fetches ahead at each level: nothing; the next level's objects; those
// and the slots further down (slot_levels_beyond_objects); all that and the next level's
// characters (strs); or, for keys three fetches away (slot, tuple, leading element), the
// objects of the level after the next, the leading elements of the next level's
// tuples, whose own fetch was asked for a level before, and the slots further down.
enum class FetchAhead {
    nothing,
    objects,
    objects_and_slots,
    objects_slots_and_characters,
    elements_objects_and_slots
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

// One-digit ints, floats and instances of Python classes: keys compared by what the
// item itself holds (TUNING.md, "Descent tiers of ints, floats and class instances").
// The three kinds name this one table (heap/key_kinds.h).
inline constexpr Tier int_float_and_instance_tiers[] = {
    {17, FetchAhead::objects_and_slots, ChildChoice::branching},
    {15, FetchAhead::objects_and_slots, ChildChoice::branch_free},
    {12, FetchAhead::nothing, ChildChoice::branching},
    {0, FetchAhead::nothing, ChildChoice::branch_free},
};

// Strs, tuples and keys of no expected kind: keys compared by what lies past the item
// (TUNING.md, "Descent tiers of strs", "Descent tiers of tuples" and "Descent tiers of
// tuples and other keys"). A tuple's key is one fetch further away than a str's
// characters (slot, tuple, leading element).
inline constexpr Tier compact_ascii_str_tiers[] = {
    {15, FetchAhead::objects_slots_and_characters, ChildChoice::branching},
    {9, FetchAhead::objects, ChildChoice::branch_free},
    {0, FetchAhead::nothing, ChildChoice::branch_free},
};
inline constexpr Tier tuple_tiers[] = {
    {17, FetchAhead::elements_objects_and_slots, ChildChoice::branch_free},
    {15, FetchAhead::objects_and_slots, ChildChoice::branching},
    {9, FetchAhead::objects, ChildChoice::branch_free},
    {0, FetchAhead::nothing, ChildChoice::branch_free},
};
inline constexpr Tier other_key_tiers[] = {
    {15, FetchAhead::objects_and_slots, ChildChoice::branching},
    {9, FetchAhead::objects, ChildChoice::branch_free},
    {0, FetchAhead::nothing, ChildChoice::branch_free},
};

// Construction's sifts, whatever the keys (TUNING.md, "Construction tiers").
inline constexpr Tier construction_tiers[] = {
    {15, FetchAhead::objects_and_slots, ChildChoice::branch_free},
    {0, FetchAhead::nothing, ChildChoice::branch_free},
};

// How far below the objects it fetches a descent fetches the slots, in levels: an
// object's fetch waits for its slot's line (TUNING.md, "Slots ahead of objects").
inline constexpr int slot_levels_beyond_objects = 2;

// How many bytes from its start each object fetched ahead is fetched for: the header and
// the value of an int or a float, on one line or two (TUNING.md, "Both lines of an
// object").
inline constexpr ptrdiff_t object_bytes_fetched = 32;

// Lists of more items than this are built in post-order (TUNING.md, "Construction's
// walk").
inline constexpr ptrdiff_t postorder_threshold = 2500;

// How many starting points ahead of the one it sifts the post-order walk asks for the
// items of a sift and of its ascent (TUNING.md, "Construction's look-ahead").
inline constexpr ptrdiff_t postorder_lookahead = 32;

// How many starting points before the post-order walk asks for a sift's objects it asks
// for the lines of the slots that look-ahead reads (TUNING.md, "Slots ahead of the
// look-ahead").
inline constexpr ptrdiff_t slot_lookahead_beyond = 224;

// How a long list's layout is judged before its construction: layout_samples pairs of
// positions layout_stride apart, spread over the list, of which at least
// layout_samples_in_order must have their objects at most list_order_bytes_per_item
// bytes an item apart for the objects to count as lying in list order, where the
// processor's own prefetch follows the walk and the look-ahead only costs (TUNING.md,
// "Look-ahead by layout").
inline constexpr int layout_samples = 64;
inline constexpr int layout_samples_in_order = 56;
inline constexpr ptrdiff_t layout_stride = 64;
inline constexpr ptrdiff_t list_order_bytes_per_item = 80;

// How many starting points after it asks for a sift's tuples the post-order walk asks
// for their leading elements, which it can find only once the tuples are in
// (TUNING.md, "Tuples' elements ahead").
inline constexpr ptrdiff_t tuple_elements_behind = 16;

// Lists of this many items or more are built without a scan of their kinds, their
// sifts' items asked for ahead unless they are ints or floats lying in list order (the
// layout_ constants above); shorter ones stay in the cache, where the scan costs less
// than the tests it spares and the look-ahead would only cost (TUNING.md, "Construction's
// look-ahead").
inline constexpr ptrdiff_t unscanned_construction_from = ptrdiff_t{1} << 17;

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
