// The one place that brings in the interpreter's headers, so that every file sees the
// same configuration of them, and the one place that knows how the supported versions
// (CPython 3.9 to 3.13) differ. Code elsewhere reads ints and reports argument counts
// only through the functions below, and has no version test of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace cairn::host {

// Ints. Up to 3.11 an int is a variable-size object whose size field holds the sign
// times the number of digits. From 3.12 there is no size field: a tag holds the number
// of digits above _PyLong_NON_SIZE_BITS and the sign in its _PyLong_SIGN_MASK bits
// (0 positive, 1 zero, 2 negative), as cpython/longintrepr.h documents next to the two
// inline accessors it gives for ints of at most one digit. Either way the digits are the
// magnitude's, least significant first, and the top one is never zero.

// Precondition: item is an int. True when its magnitude is below 2**PyLong_SHIFT: one
// digit, or none for zero.
inline bool int_is_one_digit(PyObject *item) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(item)) != 0;
#else
    return static_cast<size_t>(Py_SIZE(item) + 1) <= 2;
#endif
}

// Precondition: item is an int and int_is_one_digit(item).
inline Py_ssize_t one_digit_int_value(PyObject *item) {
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
#if PY_VERSION_HEX >= 0x030C0000
    return one_digit_int_value(a) < one_digit_int_value(b);
#else
    // The sizes are the signs: they decide unless equal; then the magnitudes do, read
    // the other way round for negative ints. A zero may have no digit to read.
    const Py_ssize_t size_a = Py_SIZE(a);
    const Py_ssize_t size_b = Py_SIZE(b);
    if (__builtin_expect(size_a != size_b, 0)) {
        return size_a < size_b;
    }
    const digit *digits_a = reinterpret_cast<PyLongObject *>(a)->ob_digit;
    const digit *digits_b = reinterpret_cast<PyLongObject *>(b)->ob_digit;
    if (__builtin_expect(size_a > 0, 1)) {
        return digits_a[0] < digits_b[0];
    }
    return size_a < 0 && digits_b[0] < digits_a[0];
#endif
}

// Precondition: item is an int. The sign times the number of digits: zero for zero.
inline Py_ssize_t int_signed_digit_count(PyObject *item) {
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
#if PY_VERSION_HEX >= 0x030C0000
    return reinterpret_cast<PyLongObject *>(item)->long_value.ob_digit;
#else
    return reinterpret_cast<PyLongObject *>(item)->ob_digit;
#endif
}

// Raises the interpreter's own TypeError for a call of name with count positional
// arguments where exactly expected are taken. Precondition: count != expected.
inline void raise_positional_count_error(const char *name, Py_ssize_t count, Py_ssize_t expected) {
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
