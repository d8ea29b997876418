// Direct access to a list's size and item array. The sifting never calls a list method,
// so a subclass's overrides are never run, and it only ever moves items between slots:
// whenever foreign code can look, the list holds every item exactly as often as before.
#pragma once

#include "common/compiler.h"
#include "common/python_host.h"

namespace cairn {

// Precondition: heap passed the list test.
inline Py_ssize_t list_size(PyObject *heap) {
    return Py_SIZE(heap);
}

// Precondition: heap passed the list test. The pointer is only valid until foreign code
// next runs (a comparison, or the destruction of a released object).
inline PyObject **list_items(PyObject *heap) {
    return reinterpret_cast<PyListObject *>(heap)->ob_item;
}

// Precondition: positions first .. first + count - 1 exist. Asks the processor to bring
// those items' objects into the cache; it changes nothing.
inline void prefetch_items(PyObject *const *items, Py_ssize_t first, Py_ssize_t count) {
    for (Py_ssize_t position = first; position < first + count; ++position) {
        compiler::prefetch_line(items[position]);
    }
}

// Precondition: positions first .. first + count - 1 exist, count <= 8. Asks for the
// cache lines holding those slots of the item array; eight slots are 64 bytes, so they
// span at most two lines, the first slot's and the last one's.
inline void prefetch_slots(PyObject *const *items, Py_ssize_t first, Py_ssize_t count) {
    compiler::prefetch_line(items + first);
    compiler::prefetch_line(items + first + count - 1);
}

}  // namespace cairn
