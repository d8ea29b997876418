// The argument tests that every entry function makes before its own work, in this order:
// the count (two-argument functions only), then the list test. The item is never tested.
#pragma once

#include "common/error_texts.h"
#include "common/python_host.h"

namespace cairn {

// True when exactly two positional arguments came; otherwise raises the interpreter's own
// TypeError naming the function. The wording is made only on the failing path.
inline bool has_two_arguments(const char *name, Py_ssize_t count) {
    if (count == 2) {
        return true;
    }
    host::raise_positional_count_error(name, count, 2);
    return false;
}

// A list or an instance of any subclass of list passes, tested by the type's flag alone,
// so that nothing of the object is read or called. Otherwise raises TypeError.
inline bool passes_list_test(PyObject *heap) {
    if (PyList_Check(heap)) {
        return true;
    }
    PyErr_SetString(PyExc_TypeError, heap_must_be_list);
    return false;
}

}  // namespace cairn
