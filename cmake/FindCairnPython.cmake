# Locates the CPython interpreter and headers that the module is built against.
#
# Tested: CPython 3.9 to 3.13 (CAIRN_TESTED_PYTHON_MIN .. CAIRN_TESTED_PYTHON_MAX).
# A user's own interpreter always wins: -DPython3_EXECUTABLE=/path/to/python, or the
# PYTHON environment variable. Otherwise pyenv's installs are tried, newest first, then
# python3.13 .. python3.9 and python3 on the PATH; the first that runs and reports a
# tested version is taken. A pyenv shim exits non-zero unless a version is selected, so
# every candidate is run rather than trusted by its name.
#
# A newer interpreter than the tested range is refused unless
# -DCAIRN_ALLOW_UNTESTED_PYTHON=ON; an interpreter without the global interpreter lock is
# always refused, since every guarantee of the module rests on that lock.

set(CAIRN_TESTED_PYTHON_MIN 3.9)
set(CAIRN_TESTED_PYTHON_MAX 3.13)
option(CAIRN_ALLOW_UNTESTED_PYTHON
  "Build for a CPython newer than ${CAIRN_TESTED_PYTHON_MAX}, which no test has proved" OFF)

set(_cairn_version_probe
  "import sys, sysconfig; print('%d.%d' % sys.version_info[:2]); print(sysconfig.get_config_var('Py_GIL_DISABLED') or 0); print(sys.implementation.name)")

# Runs candidate and sets <prefix>_VERSION, <prefix>_GIL_DISABLED and <prefix>_IMPLEMENTATION;
# <prefix>_VERSION is empty when the candidate does not run.
function(_cairn_probe candidate prefix)
  set(${prefix}_VERSION "" PARENT_SCOPE)
  if(NOT EXISTS "${candidate}")
    return()
  endif()
  execute_process(COMMAND "${candidate}" -c "${_cairn_version_probe}"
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
  set(${prefix}_VERSION "${_version}" PARENT_SCOPE)
  set(${prefix}_GIL_DISABLED "${_gil_disabled}" PARENT_SCOPE)
  set(${prefix}_IMPLEMENTATION "${_implementation}" PARENT_SCOPE)
endfunction()

function(_cairn_is_tested version result)
  if(version VERSION_GREATER_EQUAL CAIRN_TESTED_PYTHON_MIN AND
     version VERSION_LESS_EQUAL CAIRN_TESTED_PYTHON_MAX)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# $PYTHON may name a path, a program on the PATH (python3.12), or just a version (3.12),
# as the project's scripts accept; a version narrows the search below to that version.
set(_cairn_wanted_version "")
if(NOT Python3_EXECUTABLE AND DEFINED ENV{PYTHON} AND NOT "$ENV{PYTHON}" STREQUAL "")
  if("$ENV{PYTHON}" MATCHES "^3\\.[0-9]+$")
    set(_cairn_wanted_version "$ENV{PYTHON}")
  elseif(EXISTS "$ENV{PYTHON}")
    set(Python3_EXECUTABLE "$ENV{PYTHON}" CACHE FILEPATH "Python interpreter to build for" FORCE)
  else()
    find_program(_cairn_named "$ENV{PYTHON}")
    if(NOT _cairn_named)
      message(FATAL_ERROR "PYTHON=$ENV{PYTHON} is neither a file nor a program on the PATH.")
    endif()
    set(Python3_EXECUTABLE "${_cairn_named}" CACHE FILEPATH "Python interpreter to build for" FORCE)
    unset(_cairn_named CACHE)
  endif()
endif()

if(NOT Python3_EXECUTABLE)
  set(_cairn_candidates "")
  set(_cairn_pyenv_roots "")
  if(DEFINED ENV{PYENV_ROOT})
    list(APPEND _cairn_pyenv_roots "$ENV{PYENV_ROOT}")
  endif()
  if(DEFINED ENV{HOME})
    list(APPEND _cairn_pyenv_roots "$ENV{HOME}/.pyenv")
  endif()
  foreach(_root IN LISTS _cairn_pyenv_roots)
    file(GLOB _found LIST_DIRECTORIES false "${_root}/versions/3.*/bin/python3")
    list(SORT _found COMPARE NATURAL ORDER DESCENDING)
    list(APPEND _cairn_candidates ${_found})
  endforeach()
  foreach(_name IN ITEMS python3.13 python3.12 python3.11 python3.10 python3.9 python3)
    find_program(_cairn_on_path NAMES ${_name})
    if(_cairn_on_path)
      list(APPEND _cairn_candidates "${_cairn_on_path}")
    endif()
    unset(_cairn_on_path CACHE)
  endforeach()

  foreach(_candidate IN LISTS _cairn_candidates)
    _cairn_probe("${_candidate}" _probe)
    if(NOT _probe_VERSION OR NOT _probe_IMPLEMENTATION STREQUAL "cpython" OR _probe_GIL_DISABLED)
      continue()
    endif()
    if(_cairn_wanted_version)
      set(_tested FALSE)
      if(_probe_VERSION VERSION_EQUAL _cairn_wanted_version)
        set(_tested TRUE)
      endif()
    else()
      _cairn_is_tested("${_probe_VERSION}" _tested)
    endif()
    if(_tested)
      set(Python3_EXECUTABLE "${_candidate}" CACHE FILEPATH "Python interpreter to build for" FORCE)
      break()
    endif()
  endforeach()

  if(NOT Python3_EXECUTABLE)
    if(_cairn_wanted_version)
      set(_cairn_looked_for "${_cairn_wanted_version} (PYTHON=${_cairn_wanted_version})")
    else()
      set(_cairn_looked_for "${CAIRN_TESTED_PYTHON_MIN} to ${CAIRN_TESTED_PYTHON_MAX}")
    endif()
    message(FATAL_ERROR
      "No working CPython ${_cairn_looked_for} was found "
      "(tried: ${_cairn_candidates}).\n"
      "Name one with -DPython3_EXECUTABLE=/path/to/python, "
      "or set the PYTHON environment variable to it.")
  endif()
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
    "lock (see the README, \"Free-threaded interpreters\").")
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
      "configure with -DCAIRN_ALLOW_UNTESTED_PYTHON=ON.")
  endif()
  message(WARNING
    "Building _cairn for Python ${CAIRN_PYTHON_VERSION}, outside the tested range "
    "${CAIRN_TESTED_PYTHON_MIN} to ${CAIRN_TESTED_PYTHON_MAX} (CAIRN_ALLOW_UNTESTED_PYTHON=ON). "
    "Run the whole test suite against it before relying on it.")
endif()

find_package(Python3 ${CAIRN_PYTHON_VERSION} EXACT REQUIRED COMPONENTS Interpreter Development.Module)

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c
    "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  RESULT_VARIABLE _status OUTPUT_VARIABLE CAIRN_EXTENSION_SUFFIX
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _status EQUAL 0 OR NOT CAIRN_EXTENSION_SUFFIX)
  message(FATAL_ERROR "Could not ask ${Python3_EXECUTABLE} for its extension suffix.")
endif()
message(STATUS "Building _cairn for ${Python3_EXECUTABLE} (${CAIRN_EXTENSION_SUFFIX})")
