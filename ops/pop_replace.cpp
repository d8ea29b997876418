// heappop and heapreplace, and the generic forms that the max-heap side shares.
#include "heap/list_access.h"
#include "module/arguments.h"
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *replace_top_and_sift(PyObject *heap, PyObject *item, SiftRoutine sift) {
    // The list's reference to the former top passes to the result; item gets a new one.
    PyObject **items = list_items(heap);
    PyObject *top = items[0];
    Py_INCREF(item);
    items[0] = item;
    if (sift(heap, 0) != 0) {
        Py_DECREF(top);
        return nullptr;
    }
    return top;
}

PyObject *heappop_generic(PyObject *heap, SiftRoutine sift) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    const Py_ssize_t size = list_size(heap);
    if (size == 0) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return nullptr;
    }
    // Held before the deletion, which gives up the list's own reference. Holding it means
    // that the deletion destroys nothing, so no foreign code runs until the sift.
    PyObject *last = list_items(heap)[size - 1];
    Py_INCREF(last);
    if (PyList_SetSlice(heap, size - 1, size, nullptr) != 0) {
        Py_DECREF(last);
        return nullptr;
    }
    if (size == 1) {
        return last;
    }
    // The deletion may have moved the item array.
    PyObject **items = list_items(heap);
    PyObject *top = items[0];
    items[0] = last;
    if (sift(heap, 0) != 0) {
        Py_DECREF(top);
        return nullptr;
    }
    return top;
}

PyObject *heapreplace_generic(PyObject *heap, PyObject *item, SiftRoutine sift) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    if (list_size(heap) == 0) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return nullptr;
    }
    return replace_top_and_sift(heap, item, sift);
}

PyObject *_cairn_heappop(PyObject *, PyObject *heap) {
    return heappop_generic(heap, siftup);
}

PyObject *_cairn_heapreplace(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!has_two_arguments("heapreplace", count)) {
        return nullptr;
    }
    return heapreplace_generic(arguments[0], arguments[1], siftup);
}

}  // namespace cairn
