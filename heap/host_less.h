// Less-than asked of the host, behind the guard: the comparison step of every sift that
// the inline comparison leaves undecided, and the lighter one of push-pop.
//
// A comparison may run any code: it may drop the operands from the list (and so their
// last references), grow or shrink the list, move its item array, or let another thread
// run. Holding both operands across the call keeps them alive; the callers then test the
// size against the one they captured and read the item array afresh before touching a
// slot, which covers code run by the comparison and by the destruction of an operand at
// its release alike.
#pragma once

#include "common/compiler.h"
#include "common/python_host.h"
#include "heap/heap_order.h"
#include "heap/inline_less.h"

namespace cairn {

// Which of the two operands x and y is released first after a guarded comparison.
enum class ReleaseFirst { x, y };

// Does x belong above y in Order? Asks the host. References are taken first operand
// first (the first operand of less-than), and released in the order given.
// Precondition: x and y were read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
template <class Order, ReleaseFirst release>
CAIRN_ALWAYS_INLINE inline int outranks_by_host(PyObject *x, PyObject *y) {
    PyObject *first = first_operand<Order>(x, y);
    PyObject *second = second_operand<Order>(x, y);
    Py_INCREF(first);
    Py_INCREF(second);
    const int result = PyObject_RichCompareBool(first, second, Py_LT);
    if constexpr (release == ReleaseFirst::x) {
        Py_DECREF(x);
        Py_DECREF(y);
    } else {
        Py_DECREF(y);
        Py_DECREF(x);
    }
    return result;
}

// Is top < item? Push-pop's one question before it touches the list, tried inline first.
// Only top is held: item is the caller's argument and stays alive for the call anyway.
// Precondition: top was read from the list's current item array.
// Returns 1, 0, or -1 with the comparison's exception set.
inline int top_is_less(PyObject *top, PyObject *item) {
    const Decision decided = inline_less(top, item);
    if (decided != Decision::undecided) {
        return answer_of(decided);
    }
    Py_INCREF(top);
    const int result = PyObject_RichCompareBool(top, item, Py_LT);
    Py_DECREF(top);
    return result;
}

}  // namespace cairn
