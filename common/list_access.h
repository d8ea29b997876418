// Direct access to a list's size and item array. The sifting never calls a list method,
// so a subclass's overrides are never run, and it only ever moves items between slots:
// whenever foreign code can look, the list holds every item exactly as often as before.
#pragma once

#include "common/compiler.h"
#include "common/python_host.h"

namespace cairn {

// Precondition: heap passed the list test.
inline Py_ssize_t list_size(PyObject *heap) {
    CAIRN_ASSERT(PyList_Check(heap));
    return Py_SIZE(heap);
}

// Precondition: heap passed the list test. The pointer is only valid until foreign code
// next runs (a comparison, or the destruction of a released object).
inline PyObject **list_items(PyObject *heap) {
    CAIRN_ASSERT(PyList_Check(heap));
    return reinterpret_cast<PyListObject *>(heap)->ob_item;
}

// Precondition: positions first .. first + count - 1 exist. Asks the processor to bring
// the first `bytes` bytes of those items' objects into the cache, each object's first
// line and the line its last such byte is on: the host's allocator starts half of its
// 32-byte blocks 48 bytes into a 64-byte line, so an int's digit or a float's value
// often lies on the line after the header. It changes nothing.
inline void prefetch_items(PyObject *const *items, Py_ssize_t first, Py_ssize_t count,
                           Py_ssize_t bytes) {
    CAIRN_ASSERT(first >= 0 && count >= 0 && bytes > 0);
    for (Py_ssize_t position = first; position < first + count; ++position) {
        const char *object = reinterpret_cast<const char *>(items[position]);
        compiler::prefetch_line(object);
        compiler::prefetch_line(object + bytes - 1);
    }
}

// Precondition: positions first .. first + count - 1 exist. Asks for the cache lines
// holding those slots of the item array: eight slots are 64 bytes, so one line per eight
// from the first, and the last slot's.
inline void prefetch_slots(PyObject *const *items, Py_ssize_t first, Py_ssize_t count) {
    CAIRN_ASSERT(first >= 0 && count >= 0);
    for (Py_ssize_t position = first; position < first + count; position += 8) {
        compiler::prefetch_line(items + position);
    }
    compiler::prefetch_line(items + first + count - 1);
}

}  // namespace cairn
