// Heap construction, generic over the sift routine and so over the order it builds.
#pragma once

#include "heap/python_host.h"
#include "heap/sift_routine.h"

namespace cairn {

// Precondition: heap passed the list test; size is its size, read once.
// Returns 0, or -1 with the failing sift's exception still set.
int heapify_postorder(PyObject *heap, Py_ssize_t size, SiftRoutine sift);

// Any object; tested here. Returns None, or null with an exception set. Stops at the first
// failing sift: the list then holds the same items, partly arranged.
PyObject *heapify_internal(PyObject *heap, SiftRoutine sift);

}  // namespace cairn
