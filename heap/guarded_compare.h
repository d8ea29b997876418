// The comparison step of every sift, and the lighter one of push-pop.
//
// A comparison may run any code: it may drop the operands from the list (and so their
// last references), grow or shrink the list, move its item array, or let another thread
// run. Holding both operands across the call keeps them alive; the callers then test the
// size against the one they captured and read the item array afresh before touching a
// slot, which covers code run by the comparison and by the destruction of an operand at
// its release alike.
//
// A comparison is first offered to the inline path (fast_compare.h); only what that
// leaves undecided reaches the host, and only then is the guard needed.
#pragma once

#include "heap/fast_compare.h"
#include "heap/heap_order.h"
#include "heap/python_host.h"

namespace cairn {

// Which of the two operands x and y is released first after a guarded comparison.
enum class ReleaseFirst { x, y };

// Does x belong above y in Order, when that can be decided without running any code?
// Returns 1, 0, or `undecided`.
template <class Order>
inline int outranks_inline([[maybe_unused]] PyObject *x, [[maybe_unused]] PyObject *y) {
#if CAIRN_FAST_COMPARE
    return Order::swaps_operands ? fast_less(y, x) : fast_less(x, y);
#else
    return undecided;
#endif
}

// Does x belong above y in Order? Asks the host. References are taken first operand
// first (the first operand of less-than), and released in the order given.
// Precondition: x and y were read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
template <class Order>
inline int outranks_by_host(PyObject *x, PyObject *y, ReleaseFirst release) {
    PyObject *first = Order::swaps_operands ? y : x;
    PyObject *second = Order::swaps_operands ? x : y;
    Py_INCREF(first);
    Py_INCREF(second);
    const int result = PyObject_RichCompareBool(first, second, Py_LT);
    if (release == ReleaseFirst::x) {
        Py_DECREF(x);
        Py_DECREF(y);
    } else {
        Py_DECREF(y);
        Py_DECREF(x);
    }
    return result;
}

// The keys of an arbitrary list: any comparison left undecided inline may run foreign
// code, so it is guarded and the sift checks the list after it.
struct AnyKeys {
    static constexpr bool may_run_code = true;

    template <class Order>
    static int outranks_inline(PyObject *x, PyObject *y) {
        return cairn::outranks_inline<Order>(x, y);
    }
};

// Is top < item? Only top is held: item is the caller's argument and stays alive for
// the call anyway. Precondition: top was read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
inline int top_is_less(PyObject *top, PyObject *item) {
#if CAIRN_FAST_COMPARE
    const int decided = fast_less(top, item);
    if (decided != undecided) {
        return decided;
    }
#endif
    Py_INCREF(top);
    const int result = PyObject_RichCompareBool(top, item, Py_LT);
    Py_DECREF(top);
    return result;
}

}  // namespace cairn
