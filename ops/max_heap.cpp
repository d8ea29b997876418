// The max-heap pops and replacements: the generic forms in max-heap order, and nothing
// more; construction in either order is ops/heapify.cpp's.
#include "common/arguments.h"
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *_cairn__heappop_max(PyObject *, PyObject *heap) {
    return heappop_generic<MaxHeapOrder>(heap);
}

PyObject *_cairn__heapreplace_max(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!has_two_arguments("_heapreplace_max", count)) {
        return nullptr;
    }
    return heapreplace_generic<MaxHeapOrder>(arguments[0], arguments[1]);
}

}  // namespace cairn
