// The sifts whose every pair goes to the host, compiled here once each, apart from the
// other loops: CMakeLists.txt gives this source the host loops' code generation
// (bench/TUNING.md, "Host loops' code generation").
#include "heap/comparison.h"
#include "heap/policy.h"
#include "heap/sift.h"

namespace cairn {

template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::by_span>(PyObject *, Py_ssize_t);
template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::by_span>(PyObject *, Py_ssize_t);
template int descend_and_climb_by_host<MinHeapOrder, DescentPlan::for_construction>(PyObject *,
                                                                                    Py_ssize_t);
template int descend_and_climb_by_host<MaxHeapOrder, DescentPlan::for_construction>(PyObject *,
                                                                                    Py_ssize_t);
template int build_heap_by_host<MinHeapOrder>(PyObject *, Py_ssize_t);
template int build_heap_by_host<MaxHeapOrder>(PyObject *, Py_ssize_t);

}  // namespace cairn
