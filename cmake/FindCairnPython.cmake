# Locates the CPython interpreter and headers that the module is built against.
#
# Tested: the versions of tested_pythons.txt (CAIRN_TESTED_PYTHON_MIN .. _MAX here).
# A user's own interpreter always wins: -DPython3_EXECUTABLE=/path/to/python, or the
# PYTHON environment variable (a path, a program on the PATH, or a version 3.X).
# Otherwise scripts/find_python.sh, the one finder the scripts use too, picks the
# interpreter the user runs: the active virtual environment's, else python3 on the PATH
# (when a tested version), else the newest tested one on this machine.
#
# A newer interpreter than the tested range is refused unless
# -DCAIRN_ALLOW_UNTESTED_PYTHON=ON (pip: --config-settings=cmake.define.CAIRN_ALLOW_...);
# an interpreter without the global interpreter lock is
# always refused, since every guarantee of the module rests on that lock.

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../tested_pythons.txt" _cairn_tested_lines
  REGEX "^3\\.[0-9]+$")
list(GET _cairn_tested_lines 0 CAIRN_TESTED_PYTHON_MIN)
list(GET _cairn_tested_lines -1 CAIRN_TESTED_PYTHON_MAX)
set(CAIRN_PYTHON_FINDER "${CMAKE_CURRENT_LIST_DIR}/../scripts/find_python.sh")
option(CAIRN_ALLOW_UNTESTED_PYTHON
  "Build for a CPython newer than ${CAIRN_TESTED_PYTHON_MAX}, which no test has proved" OFF)

# Runs the finder's probe of candidate and sets <prefix>_VERSION (X.Y, a debug build's
# too), <prefix>_GIL_DISABLED and <prefix>_IMPLEMENTATION; <prefix>_VERSION is empty
# when the candidate does not run.
function(_cairn_probe candidate prefix)
  set(${prefix}_VERSION "" PARENT_SCOPE)
  execute_process(COMMAND bash "${CAIRN_PYTHON_FINDER}" --probe "${candidate}"
    RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _status EQUAL 0)
    return()
  endif()
  string(REPLACE "\n" ";" _lines "${_output}")
  list(LENGTH _lines _count)
  if(NOT _count EQUAL 3)
    return()
  endif()
  list(GET _lines 0 _version)
  list(GET _lines 1 _gil_disabled)
  list(GET _lines 2 _implementation)
  # The finder's X.Yd (a debug build) and X.Y-arm64 (an aarch64 one) are the version X.Y.
  string(REGEX REPLACE "-arm64$" "" _version "${_version}")
  string(REGEX REPLACE "d$" "" _version "${_version}")
  set(${prefix}_VERSION "${_version}" PARENT_SCOPE)
  set(${prefix}_GIL_DISABLED "${_gil_disabled}" PARENT_SCOPE)
  set(${prefix}_IMPLEMENTATION "${_implementation}" PARENT_SCOPE)
endfunction()

if(NOT Python3_EXECUTABLE)
  # The finder honours $PYTHON itself; it names what it tried when it finds nothing.
  execute_process(COMMAND bash "${CAIRN_PYTHON_FINDER}"
    RESULT_VARIABLE _status OUTPUT_VARIABLE _found ERROR_VARIABLE _finder_errors
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT _status EQUAL 0 OR NOT _found)
    message(FATAL_ERROR
      "No interpreter to build for: ${_finder_errors}\n"
      "Name one with -DPython3_EXECUTABLE=/path/to/python, "
      "or set the PYTHON environment variable to it.")
  endif()
  set(Python3_EXECUTABLE "${_found}" CACHE FILEPATH "Python interpreter to build for" FORCE)
endif()

_cairn_probe("${Python3_EXECUTABLE}" CAIRN_PYTHON)
if(NOT CAIRN_PYTHON_VERSION)
  message(FATAL_ERROR "${Python3_EXECUTABLE} does not run; name a working interpreter.")
endif()
if(NOT CAIRN_PYTHON_IMPLEMENTATION STREQUAL "cpython")
  message(FATAL_ERROR
    "${Python3_EXECUTABLE} is ${CAIRN_PYTHON_IMPLEMENTATION}, not CPython: the module is "
    "built on CPython's own object layout and C API.")
endif()
if(CAIRN_PYTHON_GIL_DISABLED)
  message(FATAL_ERROR
    "${Python3_EXECUTABLE} is a free-threaded build (Py_GIL_DISABLED). Every guarantee of "
    "_cairn rests on the global interpreter lock: the plain reference counts, the size test "
    "after each comparison and the fresh read of the item array all assume that no other "
    "thread touches the list between two comparisons. Build it for an interpreter with the "
    "lock (see the documentation's design page, docs/design.md, "
    "\"Free-threaded interpreters\").")
endif()
if(CAIRN_PYTHON_VERSION VERSION_LESS CAIRN_TESTED_PYTHON_MIN)
  message(FATAL_ERROR
    "${Python3_EXECUTABLE} is Python ${CAIRN_PYTHON_VERSION}; _cairn needs "
    "${CAIRN_TESTED_PYTHON_MIN} or newer (tested: ${CAIRN_TESTED_PYTHON_MIN} to "
    "${CAIRN_TESTED_PYTHON_MAX}).")
endif()
if(CAIRN_PYTHON_VERSION VERSION_GREATER CAIRN_TESTED_PYTHON_MAX)
  if(NOT CAIRN_ALLOW_UNTESTED_PYTHON)
    message(FATAL_ERROR
      "${Python3_EXECUTABLE} is Python ${CAIRN_PYTHON_VERSION}, newer than the tested range "
      "${CAIRN_TESTED_PYTHON_MIN} to ${CAIRN_TESTED_PYTHON_MAX}. Nothing has proved the "
      "module's inline comparisons and guarantees on its object layout. To build it anyway, "
      "configure with -DCAIRN_ALLOW_UNTESTED_PYTHON=ON (with pip: "
      "--config-settings=cmake.define.CAIRN_ALLOW_UNTESTED_PYTHON=ON, and -v to see the "
      "build's warning).")
  endif()
  message(WARNING
    "Building _cairn for Python ${CAIRN_PYTHON_VERSION}, outside the tested range "
    "${CAIRN_TESTED_PYTHON_MIN} to ${CAIRN_TESTED_PYTHON_MAX} (CAIRN_ALLOW_UNTESTED_PYTHON=ON). "
    "Run the whole test suite against it before relying on it.")
endif()

# The embedding library is only for a test tool (CMakeLists.txt, cairn_host_python).
# Not REQUIRED: what is missing is said below in one line, with the package to install.
find_package(Python3 ${CAIRN_PYTHON_VERSION} EXACT COMPONENTS Interpreter Development.Module
  OPTIONAL_COMPONENTS Development.Embed)
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "CMake could not read the configuration of ${Python3_EXECUTABLE} "
    "(Python ${CAIRN_PYTHON_VERSION}); name a working interpreter.")
endif()
if(NOT Python3_Development.Module_FOUND)
  message(FATAL_ERROR "The headers of Python ${CAIRN_PYTHON_VERSION} (Python.h) are missing "
    "for ${Python3_EXECUTABLE}: install them (Debian/Ubuntu: python${CAIRN_PYTHON_VERSION}-dev "
    "or python3-dev; Fedora: python3-devel).")
endif()

# The extension suffix; the interpreter's installation prefix; and its site-packages
# folder relative to that prefix, where `cmake --install` puts the module under whatever
# prefix it is given, as `pip install --prefix` would (CMakeLists.txt).
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c
    "import os, sysconfig; base = sysconfig.get_config_var('platbase'); print(sysconfig.get_config_var('EXT_SUFFIX')); print(base); print(os.path.relpath(sysconfig.get_path('platlib'), base))"
  RESULT_VARIABLE _status OUTPUT_VARIABLE _output
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" _lines "${_output}")
list(LENGTH _lines _count)
if(NOT _status EQUAL 0 OR NOT _count EQUAL 3)
  message(FATAL_ERROR "Could not ask ${Python3_EXECUTABLE} for its extension suffix and "
    "site-packages folder.")
endif()
list(GET _lines 0 CAIRN_EXTENSION_SUFFIX)
list(GET _lines 1 CAIRN_PYTHON_PREFIX)
list(GET _lines 2 CAIRN_PYTHON_SITE)
if(CAIRN_PYTHON_SITE MATCHES "^\\.\\.")
  # site-packages outside the prefix: the layout that prefix would have.
  set(CAIRN_PYTHON_SITE "lib/python${CAIRN_PYTHON_VERSION}/site-packages")
endif()
message(STATUS "Building _cairn for ${Python3_EXECUTABLE} (${CAIRN_EXTENSION_SUFFIX})")
