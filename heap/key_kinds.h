// Shortcuts for a descent whose keys are all of one kind, as they nearly always are.
//
// A descent looks at the kind of the first key it meets and picks one of these. For ints,
// each step first tries a shortcut (two pointer tests and a compare) and hands any pair
// it does not cover to the full comparison step; it decides only pairs that the inline
// comparison (fast_compare.h) would decide the same way. Floats have none: measured, the
// full step is already as quick for them, and strs and tuples need all of it. For
// instances of Python classes, each step skips the inline attempt and asks the host.
#pragma once
#pragma once

#include "heap/fast_compare.h"
#include "heap/python_host.h"

namespace cairn {

// Any keys: every pair goes to the full comparison step.
struct MixedKind {
    static constexpr bool try_inline = true;

    template <class Order>
    static int outranks(PyObject *, PyObject *) {
        return undecided;
    }
};

#if CAIRN_FAST_COMPARE

// Instances of classes defined in Python: the inline comparison could decide no pair of
// them, so their pairs go straight to the host. A descent that meets built-in keys
// further down gets the same answers from the host, only slower; near the recursion
// limit it raises RecursionError as the host does (see fast_compare.h).
struct ClassKind {
    static constexpr bool try_inline = false;

    template <class Order>
    static int outranks(PyObject *, PyObject *) {
        return undecided;
    }
};

// Exact ints below 2**30 in magnitude, both of the same sign: one digit each.
struct OneDigitIntKind {
    static constexpr bool try_inline = true;

    template <class Order>
    static int outranks(PyObject *x, PyObject *y) {
        PyObject *first = Order::swaps_operands ? y : x;
        PyObject *second = Order::swaps_operands ? x : y;
        if (Py_TYPE(first) != &PyLong_Type || Py_TYPE(second) != &PyLong_Type) {
            return undecided;
        }
        const Py_ssize_t size = Py_SIZE(first);
        if (size != Py_SIZE(second) || (size != 1 && size != -1)) {
            return undecided;
        }
        const digit magnitude_first = reinterpret_cast<PyLongObject *>(first)->ob_digit[0];
        const digit magnitude_second = reinterpret_cast<PyLongObject *>(second)->ob_digit[0];
        return size > 0 ? magnitude_first < magnitude_second : magnitude_second < magnitude_first;
    }
};

#endif  // CAIRN_FAST_COMPARE

}  // namespace cairn
