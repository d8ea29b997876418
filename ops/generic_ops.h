// Pop and replace, generic over the sift routine: the min-heap and max-heap functions
// are these two with siftup or siftup_max.
//
// Each returns the former top as a new reference, or null with an exception set. When
// the sift fails, the former top has already left the list; its reference is released and
// it is not returned. Nothing else is undone, and no item is lost or duplicated.
#pragma once

#include "heap/python_host.h"
#include "heap/sift_routine.h"

namespace cairn {

// Precondition: heap passed the list test and is not empty; item is borrowed.
// Puts item in the top's place and sifts it down; returns the former top, or null (the
// former top released) when the sift fails.
PyObject *replace_top_and_sift(PyObject *heap, PyObject *item, SiftRoutine sift);

// heap: any object, tested here; borrowed.
PyObject *heappop_generic(PyObject *heap, SiftRoutine sift);
// heap, item: borrowed; heap is tested here, item never is.
PyObject *heapreplace_generic(PyObject *heap, PyObject *item, SiftRoutine sift);

}  // namespace cairn
