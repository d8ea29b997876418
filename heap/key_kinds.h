// How a sift compares a pair of keys: one concept, its models and the pair kinds they
// are built from.
//
// Every comparison a sift makes asks one question, "does x belong above y in Order?",
// that is, is the first operand less than the second. A model of Keys answers it in
// two parts:
//
//   Keys::outranks_inline<Order>(x, y)  1 or 0 when it can be decided without running
//                                       any code, else `undecided`;
//   Keys::may_run_code                  false when outranks_inline always decides, so
//                                       that nothing can run and no guard is needed;
//   Keys::mostly_undecided              true when outranks_inline is expected to leave
//                                       most pairs to the host, so that the sift lays
//                                       the guarded host call into its loops;
//   Keys::kind                          whose table of tiers (tuning.h) its descents
//                                       take.
//
// What outranks_inline leaves undecided the sift asks the host, behind the guard
// (host_less.h). The models differ only in what they expect of the keys: a descent looks
// at the kind of the first key it meets and picks one, and construction picks one after
// scanning the whole list.
#pragma once

#include "common/compiler.h"
#include "common/list_access.h"
#include "heap/heap_order.h"
#include "heap/inline_less.h"
#include "heap/tuning.h"

namespace cairn {

// No expectation: the inline comparison first, and the host for what it leaves.
struct AnyKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = false;
    static constexpr KeyKind kind = KeyKind::other;

    template <class Order>
    static int outranks_inline(PyObject *x, PyObject *y) {
        return inline_less(first_operand<Order>(x, y), second_operand<Order>(x, y));
    }
};

// A kind of pair a sift may expect, as two tests made on both operands together:
//
//   Pair::both(a, b)   do a and b both belong to the kind? Made in as few branches as the
//                      kind allows, which a descent among such keys always takes one way;
//   Pair::less(a, b)   a < b, for a pair that passed both; runs no code, cannot fail.
//
// The kinds of keys below are built from a Pair: those that expect one and those that
// were promised nothing else.

// One-digit ints: the type and size tests of is_one_digit_int, then signs and digits.
struct OneDigitIntPair {
    static constexpr KeyKind kind = KeyKind::one_digit_ints;
    static bool both(PyObject *a, PyObject *b) { return both_one_digit_ints(a, b); }
    // Precondition: both(a, b).
    static bool less(PyObject *a, PyObject *b) { return one_digit_int_less(a, b); }
};

// Exact floats, compared as doubles. Without the shortcut a pair of floats runs through
// the kind tests of the full comparison and its three-way answer.
struct FloatPair {
    static constexpr KeyKind kind = KeyKind::floats;
    static bool both(PyObject *a, PyObject *b) { return both_floats(a, b); }
    // Precondition: both(a, b).
    static bool less(PyObject *a, PyObject *b) { return float_less(a, b); }
};

// Compact ASCII strs, by their first (and for short keys last) eight characters as
// words. Without it a pair of strs runs through the type, flag and kind tests of the
// full comparison, its readiness and width tests and a loop over the characters.
struct CompactAsciiStrPair {
    static constexpr KeyKind kind = KeyKind::compact_ascii_strs;
    static bool both(PyObject *a, PyObject *b) { return both_compact_ascii_strs(a, b); }
    // Precondition: both(a, b).
    static bool less(PyObject *a, PyObject *b) { return compact_ascii_str_less(a, b); }
};

// Probably pairs of one kind: a pair of that kind is compared straight after Pair's joint
// test; any other pair takes the full inline comparison, as AnyKeys does, out of line.
template <class Pair>
struct LikelyPairKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = false;
    static constexpr KeyKind kind = Pair::kind;

    template <class Order>
    static int outranks_inline(PyObject *x, PyObject *y) {
        PyObject *first = first_operand<Order>(x, y);
        PyObject *second = second_operand<Order>(x, y);
        if (CAIRN_LIKELY(Pair::both(first, second))) {
            return Pair::less(first, second) ? 1 : 0;
        }
        return inline_less_out_of_line(first, second);
    }
};

using LikelyOneDigitIntKeys = LikelyPairKeys<OneDigitIntPair>;
using LikelyFloatKeys = LikelyPairKeys<FloatPair>;
using LikelyCompactAsciiStrKeys = LikelyPairKeys<CompactAsciiStrPair>;

// Probably instances of classes defined in Python: the inline comparison could decide no
// pair of them, so every pair goes straight to the host. A sift that meets built-in keys
// further on gets the same answers from the host, only slower; near the recursion limit
// it raises RecursionError as the host does (see inline_less.h).
struct LikelyPythonClassKeys {
    static constexpr bool may_run_code = true;
    static constexpr bool mostly_undecided = true;
    static constexpr KeyKind kind = KeyKind::python_class_instances;

    template <class Order>
    static int outranks_inline(PyObject *, PyObject *) {
        return undecided;
    }
};

// Only keys of one kind, the whole list having been scanned for it: comparing two of them
// runs no code and cannot fail, so nothing can change the list between a sift's steps.
template <class Pair>
struct OnlyPairKeys {
    static constexpr bool may_run_code = false;
    static constexpr bool mostly_undecided = false;
    static constexpr KeyKind kind = Pair::kind;

    // Precondition: every pair passes Pair::both.
    template <class Order>
    static int outranks_inline(PyObject *x, PyObject *y) {
        return Pair::less(first_operand<Order>(x, y), second_operand<Order>(x, y)) ? 1 : 0;
    }
};

// One-digit ints alone; floats alone, NaN included.
using OnlyOneDigitIntKeys = OnlyPairKeys<OneDigitIntPair>;
using OnlyFloatKeys = OnlyPairKeys<FloatPair>;

// What a scan of the whole list found its keys to be: the two kinds construction can sift
// without any guard, or neither.
enum class ListKeys { only_one_digit_ints, only_floats, mixed };

// Precondition: items[0 .. size) are a list's items. Kept out of line, so that the loop is
// compiled on its own, as tight as it can be (TUNING.md, "Kind scans out of line").
CAIRN_NEVER_INLINE inline bool all_one_digit_ints(PyObject *const *items, Py_ssize_t size) {
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (!is_one_digit_int(items[position])) {
            return false;
        }
    }
    return true;
}

// Precondition: items[0 .. size) are a list's items. Out of line, as the int scan.
CAIRN_NEVER_INLINE inline bool all_floats(PyObject *const *items, Py_ssize_t size) {
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (Py_TYPE(items[position]) != &PyFloat_Type) {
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
    if (Py_TYPE(items[0]) == &PyFloat_Type) {
        return all_floats(items, size) ? ListKeys::only_floats : ListKeys::mixed;
    }
    return all_one_digit_ints(items, size) ? ListKeys::only_one_digit_ints : ListKeys::mixed;
}

}  // namespace cairn
