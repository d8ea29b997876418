// Registration with the interpreter: the method table, the module definition, the exec
// step, and the one exported symbol. Multi-phase initialisation: PyInit__cairn only hands
// the definition over; the host makes the module object and then runs cairn_exec on it.
#include "common/python_host.h"
#include "module/docstrings.h"
#include "ops/entry_points.h"

namespace cairn {
namespace {

// The host stores every row's function as a PyCFunction and calls it by the type that
// ml_flags names, so a fast row's function is stored cast. The cast is written in the
// initialiser itself (not in a helper function) so that the table is filled at link
// time and the object needs no static constructor.
#define as_table_entry(function) \
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

PyMethodDef method_table[] = {
    {"heappush", as_table_entry(_cairn_heappush), METH_FASTCALL, heappush_doc},
    {"heappushpop", as_table_entry(_cairn_heappushpop), METH_FASTCALL, heappushpop_doc},
    {"heappop", _cairn_heappop, METH_O, heappop_doc},
    {"heapreplace", as_table_entry(_cairn_heapreplace), METH_FASTCALL, heapreplace_doc},
    {"heapify", _cairn_heapify, METH_O, heapify_doc},
    {"_heappop_max", _cairn__heappop_max, METH_O, heappop_max_doc},
    {"_heapify_max", _cairn__heapify_max, METH_O, heapify_max_doc},
    {"_heapreplace_max", as_table_entry(_cairn__heapreplace_max), METH_FASTCALL,
     heapreplace_max_doc},
    {nullptr, nullptr, 0, nullptr},
};

// Precondition: module is the fresh module object. Returns 0, or -1 with the exception
// of the failing host call set.
int cairn_exec(PyObject *module) {
    PyObject *about = PyUnicode_FromString(about_text);
    if (about == nullptr) {
        return -1;
    }
    if (PyModule_AddObject(module, "__about__", about) < 0) {
        Py_DECREF(about);  // a failed addition leaves the reference with us
        return -1;
    }
    return 0;
}

PyModuleDef_Slot slot_table[] = {
    {Py_mod_exec, reinterpret_cast<void *>(cairn_exec)},
    CAIRN_HOST_INTERPRETER_SLOT_ROWS  // from 3.12: safe in an interpreter with its own GIL
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_cairn",
    module_doc,
    0,  // no per-module state
    method_table,
    slot_table,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace cairn

// The only exported symbol; the host finds it by the import name.
PyMODINIT_FUNC PyInit__cairn(void);

PyMODINIT_FUNC PyInit__cairn(void) {
    return PyModuleDef_Init(&cairn::module_definition);
}
