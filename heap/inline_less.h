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

namespace cairn {

constexpr int undecided = -1;

// Is type a class defined in Python? Its instances' comparisons run Python code, which
// only the host can run, and no kind decided below is one: the one test that sends such
// items to the host, in the inline comparison, the descent, the climb and construction.
inline bool is_python_class(PyTypeObject *type) {
    return (type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0;
}

// Does an item's every comparison go to the host? So for an instance of a Python class.
inline bool goes_to_the_host(PyObject *item) {
    return is_python_class(Py_TYPE(item));
}

// An exact int whose magnitude is below 2**30 (one digit, or zero): the commonest keys by
// far. The one test for them, for the inline comparison, the descent's shortcut and the
// construction that needs no guard alike.
inline bool is_one_digit_int(PyObject *item) {
    return Py_TYPE(item) == &PyLong_Type && host::int_is_one_digit(item);
}

// a && b with both evaluated, and no branch between them: both are plain tests, and one
// branch on the pair is cheaper than two.
inline bool both_hold(bool a, bool b) {
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

// a || b with both evaluated, and no branch at all.
inline bool either_holds(bool a, bool b) {
    return (static_cast<unsigned>(a) | static_cast<unsigned>(b)) != 0;
}

// is_one_digit_int(a) && is_one_digit_int(b), in two branches where that takes four: one
// for both types, then one for both sizes (which may only be read of ints, since a
// smaller object may end where an int's size would be).
inline bool both_one_digit_ints(PyObject *a, PyObject *b) {
    if (!both_hold(Py_TYPE(a) == &PyLong_Type, Py_TYPE(b) == &PyLong_Type)) {
        return false;
    }
    return both_hold(host::int_is_one_digit(a), host::int_is_one_digit(b));
}

// Both exact floats, tested with a single branch.
inline bool both_floats(PyObject *a, PyObject *b) {
    return both_hold(Py_TYPE(a) == &PyFloat_Type, Py_TYPE(b) == &PyFloat_Type);
}

// Precondition: is_one_digit_int(a) and is_one_digit_int(b).
inline bool one_digit_int_less(PyObject *a, PyObject *b) {
    return host::one_digit_int_less(a, b);
}

// Precondition: a and b are exact floats. The host's own answer: a NaN on either side
// makes it false both ways.
inline bool float_less(PyObject *a, PyObject *b) {
    return PyFloat_AS_DOUBLE(a) < PyFloat_AS_DOUBLE(b);
}

// The sign of the first difference between a[0 .. count) and b[0 .. count), as memcmp
// gives it, eight bytes at a time: most keys differ within their first eight characters,
// and a call out to memcmp would cost more than the comparison itself.
inline int compare_bytes(const unsigned char *a, const unsigned char *b, Py_ssize_t count) {
    Py_ssize_t index = 0;
    for (; index + 8 <= count; index += 8) {
        const unsigned long long word_a = compiler::load_word(a + index);
        const unsigned long long word_b = compiler::load_word(b + index);
        if (word_a != word_b) {
            return compiler::in_text_order(word_a) < compiler::in_text_order(word_b) ? -1 : 1;
        }
    }
    for (; index < count; ++index) {
        if (a[index] != b[index]) {
            return a[index] < b[index] ? -1 : 1;
        }
    }
    return 0;
}

// Both exact strs, compact and ASCII (so of one byte per character, ready, and with
// their characters right after the header), in two branches: one for both types, then
// one for both states (which may only be read of strs).
inline bool both_compact_ascii_strs(PyObject *a, PyObject *b) {
    if (!both_hold(Py_TYPE(a) == &PyUnicode_Type, Py_TYPE(b) == &PyUnicode_Type)) {
        return false;
    }
    const unsigned int wanted = host::compact_ascii_state_bits();
    return (host::str_state_word(a) & host::str_state_word(b) & wanted) == wanted;
}

// Precondition: characters has at least 8 bytes from there on. Those 8 bytes as a word
// whose order as an unsigned number is their order as text.
inline unsigned long long text_order_word(const unsigned char *characters) {
    return compiler::in_text_order(compiler::load_word(characters));
}

// Precondition: both are compact ASCII strs. The comparison in full: bytes, then lengths.
CAIRN_NEVER_INLINE inline bool compact_ascii_str_less_in_full(PyObject *a, PyObject *b) {
    const Py_ssize_t length_a = host::str_length(a);
    const Py_ssize_t length_b = host::str_length(b);
    const Py_ssize_t common = length_a < length_b ? length_a : length_b;
    const int sign =
        compare_bytes(host::compact_ascii_characters(a), host::compact_ascii_characters(b), common);
    return sign != 0 ? sign < 0 : length_a < length_b;
}

// Precondition: both are compact ASCII strs. Keys of 8 to 16 characters, the commonest,
// are decided by two words each, the first 8 characters and the last 8 of the shorter
// length (the two overlap where that is under 16; the overlap is equal once the first
// words are), compared as one 16-byte number, then by length, without a branch:
// which way two keys go cannot be predicted. Longer keys are decided by their first
// words when those differ; the rest, and shorter keys, whose words would read past the
// NUL, by the comparison in full.
inline bool compact_ascii_str_less(PyObject *a, PyObject *b) {
    const Py_ssize_t length_a = host::str_length(a);
    const Py_ssize_t length_b = host::str_length(b);
    const Py_ssize_t common = length_a < length_b ? length_a : length_b;
    const unsigned char *characters_a = host::compact_ascii_characters(a);
    const unsigned char *characters_b = host::compact_ascii_characters(b);
    if (CAIRN_LIKELY(static_cast<size_t>(common - 8) <= 8)) {
        const unsigned long long head_a = text_order_word(characters_a);
        const unsigned long long head_b = text_order_word(characters_b);
        const unsigned long long tail_a = text_order_word(characters_a + common - 8);
        const unsigned long long tail_b = text_order_word(characters_b + common - 8);
        const bool tail_less =
            either_holds(tail_a < tail_b, both_hold(tail_a == tail_b, length_a < length_b));
        return either_holds(head_a < head_b, both_hold(head_a == head_b, tail_less));
    }
    if (common > 16) {
        const unsigned long long word_a = text_order_word(characters_a);
        const unsigned long long word_b = text_order_word(characters_b);
        if (CAIRN_LIKELY(word_a != word_b)) {
            return word_a < word_b;
        }
    }
    return compact_ascii_str_less_in_full(a, b);
}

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
        // is_one_digit_int already, so the size already read is tested, not that again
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
    if (float_less(a, b)) {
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
        if (is_one_digit_int(first_a) && is_one_digit_int(first_b)) {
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
    if (type != Py_TYPE(b) || is_python_class(type)) {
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

// Is a < b, decided without running any code? 1 when it is, 0 when not, `undecided` when
// only the host can tell (always so without CAIRN_FAST_COMPARE).
inline int inline_less([[maybe_unused]] PyObject *a, [[maybe_unused]] PyObject *b) {
#if CAIRN_FAST_COMPARE
    const inline_comparison::Relation relation = inline_comparison::relation_of(a, b, 0);
    if (relation == inline_comparison::Relation::unknown) {
        return undecided;
    }
    return relation == inline_comparison::Relation::less ? 1 : 0;
#else
    return undecided;
#endif
}

// The same, out of line: for the pairs that a shortcut for one kind leaves, seldom met,
// so that each of the shortcut's loops does not carry its own copy of the whole
// comparison, and the loops of keys of no expected kind keep theirs inlined.
CAIRN_NEVER_INLINE inline int inline_less_out_of_line(PyObject *a, PyObject *b) {
    return inline_less(a, b);
}

}  // namespace cairn
