// The one place that brings in the interpreter's headers, so that every file sees the
// same configuration of them, and the one place that knows how the supported versions
// (CPython 3.9 to 3.15, tested_pythons.txt) differ. Code elsewhere reads ints, the state of strs
// and reports argument counts only through the functions below, and has no version test of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "common/compiler.h"

// The module definition's slot rows that only some versions know, written between the
// exec row and the end row. From 3.12 an interpreter may run with a GIL of its own, and
// the host imports a module there only when its definition says that is safe. It is:
// the module keeps no state, caches no object, and never writes its static definition
// or tables once the host has read them (tests/test_build_shape.py holds the shared
// object to that). Before 3.12 there is no such interpreter and no row.
#if PY_VERSION_HEX >= 0x030C0000
#define CAIRN_HOST_INTERPRETER_SLOT_ROWS \
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#else
#define CAIRN_HOST_INTERPRETER_SLOT_ROWS
#endif

namespace cairn::host {

// Ints. Up to 3.11 an int is a variable-size object whose size field holds the sign
// times the number of digits. From 3.12 there is no size field but a tag, read here only
// through the names cpython/longintrepr.h gives it: the number of digits lies above the
// _PyLong_NON_SIZE_BITS low bits, and the sign is 1 - (tag & _PyLong_SIGN_MASK), as the
// header's own inline accessors for ints of at most one digit compute it (3.13's header
// also states the layout in words; 3.14 adds a flag for the cached small ints in the
// third bit, below _PyLong_NON_SIZE_BITS, which both readings leave out). Either way the digits are
// the magnitude's, least significant first, and the top one is never zero. No shortcut is needed
// beyond these: every kind the inline comparison decides has a layout the headers spell out on
// every version, so none falls back to the host on some versions only.

// Precondition: item is an int. True when its magnitude is below 2**PyLong_SHIFT: one
// digit, or none for zero.
inline bool int_is_one_digit(PyObject *item) {
    CAIRN_ASSERT(PyLong_Check(item));
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(item)) != 0;
#else
    return static_cast<size_t>(Py_SIZE(item) + 1) <= 2;
#endif
}

// Precondition: item is an int and int_is_one_digit(item).
inline Py_ssize_t one_digit_int_value(PyObject *item) {
    CAIRN_ASSERT(int_is_one_digit(item));
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(item));
#else
    // A zero may have no digit allocated at all; otherwise the size is the sign.
    const Py_ssize_t size = Py_SIZE(item);
    if (size == 0) {
        return 0;
    }
    return size * static_cast<Py_ssize_t>(reinterpret_cast<PyLongObject *>(item)->ob_digit[0]);
#endif
}

// Precondition: a and b are ints, and int_is_one_digit holds for both.
inline bool one_digit_int_less(PyObject *a, PyObject *b) {
    CAIRN_ASSERT(int_is_one_digit(a) && int_is_one_digit(b));
#if PY_VERSION_HEX >= 0x030C0000
    // Two positive ints (their tags' sign bits clear, the sign 1 - 0), the pair met far
    // most often, are ordered by their digits; any other pair by the values. While the
    // branch is predicted, as it is in a list of one sign, it costs less than the two
    // products of sign and digit; where the signs are mixed it is not (bench/TUNING.md,
    // "Positive one-digit ints first"). The reading up to 3.11 below branches the same way.
    const PyLongObject *number_a = reinterpret_cast<PyLongObject *>(a);
    const PyLongObject *number_b = reinterpret_cast<PyLongObject *>(b);
    if (CAIRN_LIKELY(((number_a->long_value.lv_tag | number_b->long_value.lv_tag) &
                      _PyLong_SIGN_MASK) == 0)) {
        return number_a->long_value.ob_digit[0] < number_b->long_value.ob_digit[0];
    }
    return one_digit_int_value(a) < one_digit_int_value(b);
#else
    // The sizes are the signs: they decide unless equal; then the magnitudes do, read
    // the other way round for negative ints. A zero may have no digit to read.
    const Py_ssize_t size_a = Py_SIZE(a);
    const Py_ssize_t size_b = Py_SIZE(b);
    if (CAIRN_UNLIKELY(size_a != size_b)) {
        return size_a < size_b;
    }
    const digit *digits_a = reinterpret_cast<PyLongObject *>(a)->ob_digit;
    const digit *digits_b = reinterpret_cast<PyLongObject *>(b)->ob_digit;
    if (CAIRN_LIKELY(size_a > 0)) {
        return digits_a[0] < digits_b[0];
    }
    return size_a < 0 && digits_b[0] < digits_a[0];
#endif
}

// Precondition: item is an int. The sign times the number of digits: zero for zero.
inline Py_ssize_t int_signed_digit_count(PyObject *item) {
    CAIRN_ASSERT(PyLong_Check(item));
#if PY_VERSION_HEX >= 0x030C0000
    const uintptr_t tag = reinterpret_cast<PyLongObject *>(item)->long_value.lv_tag;
    const Py_ssize_t sign = 1 - static_cast<Py_ssize_t>(tag & _PyLong_SIGN_MASK);
    return sign * static_cast<Py_ssize_t>(tag >> _PyLong_NON_SIZE_BITS);
#else
    return Py_SIZE(item);
#endif
}

// Precondition: item is an int. Its digits, int_signed_digit_count(item) of them in
// magnitude; none may be read for zero.
inline const digit *int_digits(PyObject *item) {
    CAIRN_ASSERT(PyLong_Check(item));
#if PY_VERSION_HEX >= 0x030C0000
    return reinterpret_cast<PyLongObject *>(item)->long_value.ob_digit;
#else
    return reinterpret_cast<PyLongObject *>(item)->ob_digit;
#endif
}

// Strs. A compact ASCII str keeps its length in its header and its characters, one byte
// each and followed by a NUL, right after the header (the first branch of the headers'
// _PyUnicode_COMPACT_DATA). Up to 3.11 a str is also "ready" or not; 3.12 dropped that
// state and moved the bits after it. The state is read here as one word and compared
// against the bits the headers' own bit fields give, so that one test of two states
// needs no knowledge of where each bit lies.

// The state word of a str that is compact and ASCII (and ready, where that exists), with
// every other field clear.
inline unsigned int compact_ascii_state_bits() {
    decltype(PyASCIIObject::state) state{};
    state.compact = 1;
    state.ascii = 1;
#if PY_VERSION_HEX < 0x030C0000
    state.ready = 1;
#endif
    static_assert(sizeof(state) == sizeof(unsigned int), "a str's state is one word");
    unsigned int bits;
    compiler::copy_object_bytes(bits, state);
    return bits;
}

// Precondition: item is a str. Its state as one word.
inline unsigned int str_state_word(PyObject *item) {
    CAIRN_ASSERT(PyUnicode_Check(item));
    unsigned int bits;
    compiler::copy_object_bytes(bits, reinterpret_cast<PyASCIIObject *>(item)->state);
    return bits;
}

// Precondition: item is a str. Its length in code points.
inline Py_ssize_t str_length(PyObject *item) {
    CAIRN_ASSERT(PyUnicode_Check(item));
    return reinterpret_cast<PyASCIIObject *>(item)->length;
}

// Precondition: item is a compact ASCII str. Its characters, str_length(item) of them
// and a NUL.
inline const unsigned char *compact_ascii_characters(PyObject *item) {
    return reinterpret_cast<const unsigned char *>(reinterpret_cast<PyASCIIObject *>(item) + 1);
}

// Lists. On every supported version, deleting a list's last slot through the host's
// slice call only lowers the size when the item array stays at least half full and the
// list does not become empty. Outside that rule the host may shrink or free the array
// (3.14 and newer keep it in some more cases), so there it is left to the host.
// tests/test_pop_storage.py holds the rule against the host's own deletion.

// Precondition: heap passed the list test and holds at least one item. True when
// deleting its last slot through the host would only lower its size by one.
inline bool last_slot_deletion_only_sets_size(PyObject *heap) {
    CAIRN_ASSERT(PyList_Check(heap) && Py_SIZE(heap) >= 1);
    const Py_ssize_t remaining = Py_SIZE(heap) - 1;
    return remaining > 0 && remaining >= (reinterpret_cast<PyListObject *>(heap)->allocated >> 1);
}

// Raises the interpreter's own TypeError for a call of name with count positional
// arguments where exactly expected are taken. Precondition: count != expected.
inline void raise_positional_count_error(const char *name, Py_ssize_t count, Py_ssize_t expected) {
    CAIRN_ASSERT(count != expected);
#if PY_VERSION_HEX >= 0x030D0000
    // 3.13 keeps its positional check in the internal headers only; this is that check's
    // wording for a fixed count, word for word (tests/test_arguments.py holds the two
    // side by side).
    PyErr_Format(PyExc_TypeError, "%.200s expected %zd argument%s, got %zd", name, expected,
                 expected == 1 ? "" : "s", count);
#else
    (void)_PyArg_CheckPositional(name, count, expected, expected);
#endif
}

}  // namespace cairn::host
