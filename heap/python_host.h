// The one place that brings in the interpreter's headers, so that every file sees the
// same configuration of them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
