# Locates the Python 3.9 interpreter and headers that the module is built against.
#
# A user's own interpreter always wins: -DPython3_EXECUTABLE=/path/to/python3.9.
# Otherwise the candidates are tried in order, and the first that actually runs and
# reports 3.9 is taken. A pyenv shim named python3.9 exits non-zero unless a version is
# selected, so every candidate is run rather than trusted by its name.

if(NOT Python3_EXECUTABLE)
  set(_cairn_candidates "")
  if(DEFINED ENV{PYTHON})
    list(APPEND _cairn_candidates "$ENV{PYTHON}")
  endif()
  set(_cairn_pyenv_roots "")
  if(DEFINED ENV{PYENV_ROOT})
    list(APPEND _cairn_pyenv_roots "$ENV{PYENV_ROOT}")
  endif()
  if(DEFINED ENV{HOME})
    list(APPEND _cairn_pyenv_roots "$ENV{HOME}/.pyenv")
  endif()
  foreach(_root IN LISTS _cairn_pyenv_roots)
    file(GLOB _found LIST_DIRECTORIES false "${_root}/versions/3.9*/bin/python3.9")
    list(SORT _found COMPARE NATURAL ORDER DESCENDING)
    list(APPEND _cairn_candidates ${_found})
  endforeach()
  find_program(_cairn_on_path NAMES python3.9)
  if(_cairn_on_path)
    list(APPEND _cairn_candidates "${_cairn_on_path}")
  endif()
  unset(_cairn_on_path CACHE)
  list(APPEND _cairn_candidates /usr/local/bin/python3.9 /usr/bin/python3.9)

  foreach(_candidate IN LISTS _cairn_candidates)
    if(NOT EXISTS "${_candidate}")
      continue()
    endif()
    execute_process(
      COMMAND "${_candidate}" -c "import sys; print('%d.%d' % sys.version_info[:2])"
      RESULT_VARIABLE _status OUTPUT_VARIABLE _version ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_status EQUAL 0 AND _version STREQUAL "3.9")
      set(Python3_EXECUTABLE "${_candidate}" CACHE FILEPATH "Python 3.9 interpreter" FORCE)
      break()
    endif()
  endforeach()

  if(NOT Python3_EXECUTABLE)
    message(FATAL_ERROR
      "No working Python 3.9 interpreter was found (tried: ${_cairn_candidates}).\n"
      "Name one with -DPython3_EXECUTABLE=/path/to/python3.9, "
      "or set the PYTHON environment variable to it.")
  endif()
endif()

find_package(Python3 3.9 EXACT REQUIRED COMPONENTS Interpreter Development.Module)

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c
    "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  RESULT_VARIABLE _status OUTPUT_VARIABLE CAIRN_EXTENSION_SUFFIX
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _status EQUAL 0 OR NOT CAIRN_EXTENSION_SUFFIX)
  message(FATAL_ERROR "Could not ask ${Python3_EXECUTABLE} for its extension suffix.")
endif()
message(STATUS "Building _cairn for ${Python3_EXECUTABLE} (${CAIRN_EXTENSION_SUFFIX})")
