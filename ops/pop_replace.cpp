// heappop and heapreplace: the generic forms in min-heap order.
#include "common/arguments.h"
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *_cairn_heappop(PyObject *, PyObject *heap) {
    return heappop_generic<MinHeapOrder>(heap);
}

PyObject *_cairn_heapreplace(PyObject *, PyObject *const *arguments, Py_ssize_t count) {
    if (!has_two_arguments("heapreplace", count)) {
        return nullptr;
    }
    return heapreplace_generic<MinHeapOrder>(arguments[0], arguments[1]);
}

}  // namespace cairn
