// Less-than decided inline for operands of the same exact built-in type.
//
// For exact int, float and str, and for exact tuples whose elements are pairwise
// identical or of those kinds (nested tuples included), the host's less-than runs no
// Python code, takes no lasting reference and allocates nothing. Deciding it here gives
// the host's answer while no foreign code runs, so the list cannot change under the sift.
// That is why a comparison decided here skips the guard (the extra references, and in
// effect the size test and the fresh read, which cannot find anything changed).
//
// The one way the host's comparison of such operands can fail is its recursion guard:
// called with the Python stack within a few frames of the recursion limit, it raises
// RecursionError where this answers. Matching that would cost a thread-state lookup per
// sift for a case no program relies on, so it is left as the one difference.
//
// Anything else, including subclasses, bool, mixed types and a tuple whose walk meets a
// pair of any other kind, is left undecided and takes the guarded host comparison from
// the start.
//
// Only the commonest cases are inlined into the sifts' loops: ints, floats, strs of one
// byte per character, and tuples whose leading ints differ. Wider strs and the rest of
// the tuples are decided by a call out of line, so that each of the many descent loops
// does not carry its own copy of them.
#pragma once

#include "common/compiler.h"
#include "common/python_host.h"
#include "heap/heap_order.h"
#include "heap/key_kinds.h"

namespace cairn {

#if CAIRN_FAST_COMPARE

namespace inline_comparison {

// How two operands relate. `other` covers both "greater" and "unordered" (NaN): the
// tuple walk needs to know only whether a pair is equal or less.
enum class Relation { less = 0, equal = 1, other = 2, unknown = 3 };

// Deeper nesting than this is left to the host, which also guards its own recursion.
constexpr int deepest_tuple = 8;

// Computed without a branch: which way two random keys go cannot be predicted.
inline Relation relation_from(bool less, bool equal) {
    return static_cast<Relation>(2 - 2 * static_cast<int>(less) - static_cast<int>(equal));
}

inline Relation relation_from_sign(int sign) {
    return sign < 0 ? Relation::less : (sign == 0 ? Relation::equal : Relation::other);
}

// Precondition: both are exact ints. Compares sign-and-size, then digits from the top,
// which is the order of the host's own comparison of its normalised digit arrays.
inline Relation relation_of_ints(PyObject *a, PyObject *b) {
    const Py_ssize_t size_a = host::int_signed_digit_count(a);
    const Py_ssize_t size_b = host::int_signed_digit_count(b);
    if (size_a != size_b) {
        return size_a < size_b ? Relation::less : Relation::other;
    }
    const digit *digits_a = host::int_digits(a);
    const digit *digits_b = host::int_digits(b);
    if (size_a == 1) {
        // Two positive one-digit ints, compared straight. Pairs of ints mostly reach here
        // from a climb or a mixed descent, descents among ints having tried
        // OneDigitInts::matches already, so the size already read is tested, not that again
        // (TUNING.md, "One-digit ints in the full comparison").
        return relation_from(digits_a[0] < digits_b[0], digits_a[0] == digits_b[0]);
    }
    Py_ssize_t index = size_a < 0 ? -size_a : size_a;
    while (--index >= 0 && digits_a[index] == digits_b[index]) {
    }
    if (index < 0) {
        return Relation::equal;
    }
    const bool magnitude_less = digits_a[index] < digits_b[index];
    return (magnitude_less != (size_a < 0)) ? Relation::less : Relation::other;
}

// Precondition: both are exact floats. NaN on either side is unordered, as the host has it.
inline Relation relation_of_floats(PyObject *a, PyObject *b) {
    if (Floats::less(a, b)) {
        return Relation::less;
    }
    return PyFloat_AS_DOUBLE(a) == PyFloat_AS_DOUBLE(b) ? Relation::equal : Relation::other;
}

// Precondition: both are ready exact strs, and not both of one byte per character.
// Code point by code point, then by length.
CAIRN_NEVER_INLINE inline Relation relation_of_wide_strs(PyObject *a, PyObject *b) {
    const Py_ssize_t length_a = PyUnicode_GET_LENGTH(a);
    const Py_ssize_t length_b = PyUnicode_GET_LENGTH(b);
    const Py_ssize_t common = length_a < length_b ? length_a : length_b;
    const unsigned int kind_a = PyUnicode_KIND(a);
    const unsigned int kind_b = PyUnicode_KIND(b);
    const void *data_a = PyUnicode_DATA(a);
    const void *data_b = PyUnicode_DATA(b);
    for (Py_ssize_t index = 0; index < common; ++index) {
        const Py_UCS4 char_a = PyUnicode_READ(kind_a, data_a, index);
        const Py_UCS4 char_b = PyUnicode_READ(kind_b, data_b, index);
        if (char_a != char_b) {
            return char_a < char_b ? Relation::less : Relation::other;
        }
    }
    if (length_a == length_b && kind_a != kind_b) {
        // Only a string built wider than it needs (a misuse of the C API) gets here; the
        // host's equality test refuses such a pair on the kinds alone, and so does this.
        return Relation::other;
    }
    return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
}

// Precondition: both are exact strs. Code point by code point, then by length.
inline Relation relation_of_strs(PyObject *a, PyObject *b) {
    if (!PyUnicode_IS_READY(a) || !PyUnicode_IS_READY(b)) {
        return Relation::unknown;  // readying may allocate and fail: the host's business
    }
    if (PyUnicode_KIND(a) != PyUnicode_1BYTE_KIND || PyUnicode_KIND(b) != PyUnicode_1BYTE_KIND) {
        return relation_of_wide_strs(a, b);
    }
    const Py_ssize_t length_a = PyUnicode_GET_LENGTH(a);
    const Py_ssize_t length_b = PyUnicode_GET_LENGTH(b);
    const Py_ssize_t common = length_a < length_b ? length_a : length_b;
    const int sign = compare_bytes(static_cast<const unsigned char *>(PyUnicode_DATA(a)),
                                   static_cast<const unsigned char *>(PyUnicode_DATA(b)), common);
    if (sign != 0) {
        return relation_from_sign(sign);
    }
    return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
}

Relation relation_of_tuples_walk(PyObject *a, PyObject *b, int depth);

// Precondition: both are exact tuples. Most tuple keys lead with an int that decides the
// pair; that much is tried inline, and the rest of the walk is made out of line.
inline Relation relation_of_tuples(PyObject *a, PyObject *b, int depth) {
    if (depth < deepest_tuple && PyTuple_GET_SIZE(a) > 0 && PyTuple_GET_SIZE(b) > 0) {
        PyObject *first_a = PyTuple_GET_ITEM(a, 0);
        PyObject *first_b = PyTuple_GET_ITEM(b, 0);
        if (OneDigitInts::matches(first_a) && OneDigitInts::matches(first_b)) {
            const Py_ssize_t value_a = host::one_digit_int_value(first_a);
            const Py_ssize_t value_b = host::one_digit_int_value(first_b);
            if (value_a != value_b) {
                return value_a < value_b ? Relation::less : Relation::other;
            }
        }
    }
    return relation_of_tuples_walk(a, b, depth);
}

// Any two objects: decided here when both are of one of the kinds above, else unknown.
inline Relation relation_of(PyObject *a, PyObject *b, int depth) {
    PyTypeObject *type = Py_TYPE(a);
    // One test sends instances of Python classes to the host without trying each kind.
    if (type != Py_TYPE(b) || PythonClassInstances::of_type(type)) {
        return Relation::unknown;
    }
    if (type == &PyLong_Type) {
        return relation_of_ints(a, b);
    }
    if (type == &PyFloat_Type) {
        return relation_of_floats(a, b);
    }
    if (type == &PyUnicode_Type) {
        return relation_of_strs(a, b);
    }
    if (type == &PyTuple_Type) {
        return relation_of_tuples(a, b, depth);
    }
    return Relation::unknown;
}

// Precondition: both are exact tuples. Walks them as the host does: identical or equal
// elements are passed over, the first other pair decides, else the lengths do.
CAIRN_NEVER_INLINE inline Relation relation_of_tuples_walk(PyObject *a, PyObject *b, int depth) {
    if (depth >= deepest_tuple) {
        return Relation::unknown;
    }
    const Py_ssize_t length_a = PyTuple_GET_SIZE(a);
    const Py_ssize_t length_b = PyTuple_GET_SIZE(b);
    const Py_ssize_t common = length_a < length_b ? length_a : length_b;
    for (Py_ssize_t index = 0; index < common; ++index) {
        PyObject *element_a = PyTuple_GET_ITEM(a, index);
        PyObject *element_b = PyTuple_GET_ITEM(b, index);
        if (element_a == element_b) {
            continue;  // the host's equality test takes identity as equality
        }
        const Relation relation = relation_of(element_a, element_b, depth + 1);
        if (relation != Relation::equal) {
            return relation;
        }
    }
    return relation_from_sign(length_a < length_b ? -1 : (length_a == length_b ? 0 : 1));
}

}  // namespace inline_comparison

#endif  // CAIRN_FAST_COMPARE

// Is a < b, decided without running any code? Undecided when only the host can tell
// (always so without CAIRN_FAST_COMPARE).
inline Decision inline_less([[maybe_unused]] PyObject *a, [[maybe_unused]] PyObject *b) {
#if CAIRN_FAST_COMPARE
    const inline_comparison::Relation relation = inline_comparison::relation_of(a, b, 0);
    if (relation == inline_comparison::Relation::unknown) {
        return Decision::undecided;
    }
    return relation == inline_comparison::Relation::less ? Decision::yes : Decision::no;
#else
    return Decision::undecided;
#endif
}

// The same, out of line: for the pairs that a shortcut for one kind leaves, seldom met,
// so that each of the shortcut's loops does not carry its own copy of the whole
// comparison, and the loops of keys of no expected kind keep theirs inlined.
CAIRN_NEVER_INLINE inline Decision inline_less_out_of_line(PyObject *a, PyObject *b) {
    return inline_less(a, b);
}

}  // namespace cairn
