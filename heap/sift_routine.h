// The sift routines that the generic pop, replace and construction are handed.
//
// Every routine returns 0, or -1 with an exception set. If a comparison fails or changes
// the list's size, the routine stops where it is: the moves made so far stay, no item
// is lost or duplicated, every reference taken for a comparison has been given back, but
// the heap order need not hold.
#pragma once

#include "heap/python_host.h"

namespace cairn {

// Precondition: heap passed the list test; position >= 0.
using SiftRoutine = int (*)(PyObject *heap, Py_ssize_t position);

// Precondition: both subtrees below start are heaps; moves the item at start down into
// place (to a leaf, then back up as far as start). Min-heap order.
int siftup(PyObject *heap, Py_ssize_t start);
// Precondition: the list is a heap except that the item at position may belong above some
// of its ancestors up to start. Min-heap order.
int sift_to_root(PyObject *heap, Py_ssize_t start, Py_ssize_t position);

// The same two routines keeping max-heap order.
int siftup_max(PyObject *heap, Py_ssize_t start);
int sift_to_root_max(PyObject *heap, Py_ssize_t start, Py_ssize_t position);

}  // namespace cairn
