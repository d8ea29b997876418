// heappush and heappushpop: the two ways a new item enters a min-heap.
#include "common/arguments.h"
#include "common/error_texts.h"
#include "common/list_access.h"
#include "heap/comparison.h"
#include "heap/sift.h"
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *_cairn_heappush(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!has_two_arguments("heappush", count)) {
        return nullptr;
    }
    PyObject *heap = arguments[0];
    PyObject *item = arguments[1];
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    if (PyList_Append(heap, item) != 0) {
        return nullptr;
    }
    // On failure the item stays appended, somewhere on its way up.
    if (sift_up_to_start<MinHeapOrder>(heap, 0, list_size(heap) - 1) != 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *_cairn_heappushpop(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!has_two_arguments("heappushpop", count)) {
        return nullptr;
    }
    PyObject *heap = arguments[0];
    PyObject *item = arguments[1];
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    if (list_size(heap) == 0) {
        Py_INCREF(item);
        return item;
    }
    const int top_less = top_is_less(list_items(heap)[0], item);
    if (top_less < 0) {
        return nullptr;
    }
    if (top_less == 0) {
        // The item would come straight back out: the list is left alone.
        Py_INCREF(item);
        return item;
    }
    // The comparison, or the release of the top, may have run code that emptied the list
    // or rearranged it; the size is not held to its old value here, only position 0 must
    // exist, and the result is whatever sits there now (read afresh below). The sift
    // guards itself.
    if (list_size(heap) == 0) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return nullptr;
    }
    Py_INCREF(item);
    return replace_top_and_sift<MinHeapOrder>(heap, item);
}

}  // namespace cairn
