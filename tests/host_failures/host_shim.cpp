// A test tool, preloaded into the interpreter (LD_PRELOAD): it stands in for the host
// calls that the module can see fail, and makes a chosen one fail on demand.
//
// The module takes every host symbol from the process that loads it, so a preloaded
// definition comes first. The interpreter makes the same calls itself all the time, so
// only calls whose return address lies in the module's own object count, and only while
// a plan is armed; every other call goes straight on to the interpreter's definition.
// An injected failure raises MemoryError, as the host does when it runs out, and returns
// the failure value without calling the host at all, so nothing of the call happened.
//
// Driven from Python through ctypes (tests/host_failures/shim.py):
//   cairn_shim_arm(name, nth)   count the module's calls of name from now; the nth fails
//                               (nth 0: count only). Returns 0, or -1 for an unknown name.
//   cairn_shim_disarm()         every plan off, counts kept until the next arm
//   cairn_shim_calls(name)      the module's calls of name counted since it was armed
//   cairn_shim_failures(name)   of those, how many were made to fail
//   cairn_shim_witness()        the value of the last failed PyModule_AddObject, still
//                               held by the shim so that its count can be read, or null
//   cairn_shim_drop_witness()   gives that reference back
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>
#include <string.h>

namespace {

enum Target {
    list_append,
    list_set_slice,
    unicode_from_string,
    module_add_object,
    rich_compare_bool,
    target_count
};

const char *const target_names[target_count] = {
    "PyList_Append",      "PyList_SetSlice",          "PyUnicode_FromString",
    "PyModule_AddObject", "PyObject_RichCompareBool",
};

struct Plan {
    bool armed;
    long fail_at;  // 0: never
    long calls;
    long failures;
};

Plan plans[target_count];
void *real_functions[target_count];
PyObject *witness;

int target_of(const char *name) {
    for (int target = 0; target < target_count; ++target) {
        if (strcmp(name, target_names[target]) == 0) {
            return target;
        }
    }
    return -1;
}

// Precondition: target is valid. The interpreter's own definition, found once.
template <class Function>
Function real(Target target) {
    if (real_functions[target] == nullptr) {
        real_functions[target] = dlsym(RTLD_NEXT, target_names[target]);
    }
    return reinterpret_cast<Function>(real_functions[target]);
}

// Is the caller's return address inside the module's shared object (_cairn.*.so)?
bool called_from_module(void *return_address) {
    Dl_info info;
    if (dladdr(return_address, &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const char *base = strrchr(info.dli_fname, '/');
    base = base == nullptr ? info.dli_fname : base + 1;
    return strncmp(base, "_cairn.", 7) == 0;
}

// Counts the call when it is the module's and its plan is armed; true when this is the
// call that must fail.
bool must_fail(Target target, void *return_address) {
    Plan &plan = plans[target];
    if (!plan.armed || !called_from_module(return_address)) {
        return false;
    }
    ++plan.calls;
    if (plan.fail_at != plan.calls) {
        return false;
    }
    ++plan.failures;
    PyErr_NoMemory();
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int cairn_shim_arm(const char *name, long nth) {
    const int target = target_of(name);
    if (target < 0) {
        return -1;
    }
    plans[target] = Plan{true, nth, 0, 0};
    return 0;
}

__attribute__((visibility("default"))) void cairn_shim_disarm(void) {
    for (Plan &plan : plans) {
        plan.armed = false;
    }
}

__attribute__((visibility("default"))) long cairn_shim_calls(const char *name) {
    const int target = target_of(name);
    return target < 0 ? -1 : plans[target].calls;
}

__attribute__((visibility("default"))) long cairn_shim_failures(const char *name) {
    const int target = target_of(name);
    return target < 0 ? -1 : plans[target].failures;
}

__attribute__((visibility("default"))) PyObject *cairn_shim_witness(void) {
    return witness;
}

__attribute__((visibility("default"))) void cairn_shim_drop_witness(void) {
    Py_CLEAR(witness);
}

// The interposed host calls. Each is kept out of line so that its return address is
// its caller's.

__attribute__((noinline)) int PyList_Append(PyObject *list, PyObject *item) {
    if (must_fail(list_append, __builtin_return_address(0))) {
        return -1;
    }
    return real<int (*)(PyObject *, PyObject *)>(list_append)(list, item);
}

__attribute__((noinline)) int PyList_SetSlice(PyObject *list, Py_ssize_t low, Py_ssize_t high,
                                              PyObject *items) {
    if (must_fail(list_set_slice, __builtin_return_address(0))) {
        return -1;
    }
    return real<int (*)(PyObject *, Py_ssize_t, Py_ssize_t, PyObject *)>(list_set_slice)(
        list, low, high, items);
}

__attribute__((noinline)) PyObject *PyUnicode_FromString(const char *text) {
    if (must_fail(unicode_from_string, __builtin_return_address(0))) {
        return nullptr;
    }
    return real<PyObject *(*)(const char *)>(unicode_from_string)(text);
}

// A failed addition leaves the value's reference with the caller, as the host's does;
// the shim takes one of its own so that the test can see the caller give its back.
__attribute__((noinline)) int PyModule_AddObject(PyObject *module, const char *name,
                                                 PyObject *value) {
    if (must_fail(module_add_object, __builtin_return_address(0))) {
        Py_XINCREF(value);
        Py_XSETREF(witness, value);
        return -1;
    }
    return real<int (*)(PyObject *, const char *, PyObject *)>(module_add_object)(module, name,
                                                                                  value);
}

__attribute__((noinline)) int PyObject_RichCompareBool(PyObject *first, PyObject *second,
                                                       int operation) {
    if (must_fail(rich_compare_bool, __builtin_return_address(0))) {
        return -1;
    }
    return real<int (*)(PyObject *, PyObject *, int)>(rich_compare_bool)(first, second, operation);
}

}  // extern "C"
