// The eight entry functions of the module's method table. None uses its module
// argument: the module keeps no state. Each returns a new reference, or null with an
// exception set.
#pragma once

#include "common/python_host.h"

namespace cairn {

// Two positional arguments, heap and item, through the fast calling convention.
PyObject *_cairn_heappush(PyObject *module, PyObject *const *arguments, Py_ssize_t count);
PyObject *_cairn_heappushpop(PyObject *module, PyObject *const *arguments, Py_ssize_t count);
PyObject *_cairn_heapreplace(PyObject *module, PyObject *const *arguments, Py_ssize_t count);
PyObject *_cairn__heapreplace_max(PyObject *module, PyObject *const *arguments, Py_ssize_t count);

// One argument, heap, handed over directly.
PyObject *_cairn_heappop(PyObject *module, PyObject *heap);
PyObject *_cairn_heapify(PyObject *module, PyObject *heap);
PyObject *_cairn__heappop_max(PyObject *module, PyObject *heap);
PyObject *_cairn__heapify_max(PyObject *module, PyObject *heap);

}  // namespace cairn
