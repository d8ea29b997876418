// Keys for sifting a list made of nothing but exact ints of one digit.
//
// Comparing two such ints runs no code and cannot fail, so a sift over a list known to
// hold only them needs no guard at all: nothing can change the list between its steps.
// Construction scans the whole list once to know that; the scan costs far less than the
// comparisons it saves. A pop or push cannot afford such a scan, and keeps the guarded
// keys with their inline fast path instead.
#pragma once

#include "heap/guarded_compare.h"
#include "heap/list_access.h"

namespace cairn {

// An exact int whose magnitude fits one digit (30 bits): the commonest keys by far.
inline bool is_small_int(PyObject *item) {
    return Py_TYPE(item) == &PyLong_Type && static_cast<size_t>(Py_SIZE(item) + 1) <= 2;
}

// Precondition: is_small_int(item). A zero has no digit to read; otherwise the size is
// the sign.
inline long small_int_value(PyObject *item) {
    const Py_ssize_t size = Py_SIZE(item);
    if (size == 0) {
        return 0;
    }
    return static_cast<long>(size) *
           static_cast<long>(reinterpret_cast<PyLongObject *>(item)->ob_digit[0]);
}

// Precondition: heap passed the list test.
inline bool holds_only_small_ints(PyObject *heap) {
    PyObject *const *items = list_items(heap);
    const Py_ssize_t size = list_size(heap);
    for (Py_ssize_t position = 0; position < size; ++position) {
        if (!is_small_int(items[position])) {
            return false;
        }
    }
    return true;
}

struct SmallIntKeys {
    static constexpr bool may_run_code = false;

    // Precondition: both operands are small ints (the whole list was scanned).
    template <class Order>
    static int outranks_inline(PyObject *x, PyObject *y) {
        const long first = small_int_value(Order::swaps_operands ? y : x);
        const long second = small_int_value(Order::swaps_operands ? x : y);
        return first < second ? 1 : 0;
    }
};

}  // namespace cairn
