// A test tool: the interpreter's own main, linked against its shared library
// (libpython3.X.so), for interpreters whose executable holds the host functions itself.
// A preloaded shim comes before a shared library in the dynamic linker's search, but
// never before the executable, so only through this launcher can it stand in for the
// host calls the module makes (tests/host_failures/test_host_failures.py picks it).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

int main(int argc, char **argv) {
    return Py_BytesMain(argc, argv);
}
