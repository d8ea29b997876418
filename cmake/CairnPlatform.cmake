# Refuses, before anything is probed or compiled, a platform the module is not built for,
# then a machine without a C++ compiler. Included ahead of project(): a compiler that
# cannot link GNU-style, or a missing one, would otherwise fail first and say nothing of
# why, or nothing of what to install.
#
# Built and tested for: Linux on x86-64 and on aarch64, 64-bit. The object is linked with
# GNU ld's options (-nostdlib, a version script, -z now) and GCC's attributes, relies on
# the ELF loader binding the host's symbols from the interpreter, and reads CPython's
# objects as those builds lay them out. Elsewhere (macOS, Windows, BSDs, 32-bit targets,
# other processors) the build would fail later on some compiler or linker option, or build
# something no test has run; -DCAIRN_ALLOW_UNTESTED_PLATFORM=ON tries anyway, with a warning
# (pip: --config-settings=cmake.define.CAIRN_ALLOW_UNTESTED_PLATFORM=ON).
#
# The target is what CMake was told to build for (a toolchain file's CMAKE_SYSTEM_NAME
# and CMAKE_SYSTEM_PROCESSOR), else this machine. Pointer size is known only once the
# compiler has been probed: cairn_refuse_narrow_pointers() checks it after project().

option(CAIRN_ALLOW_UNTESTED_PLATFORM
  "Configure for a platform other than 64-bit Linux on x86-64 or aarch64, which no test has proved" OFF)

string(CONCAT _cairn_platform_override
  "To configure anyway, use -DCAIRN_ALLOW_UNTESTED_PLATFORM=ON (with pip: "
  "--config-settings=cmake.define.CAIRN_ALLOW_UNTESTED_PLATFORM=ON, and -v to see the "
  "build's warning).")

# Stops configure with the reason (the arguments, joined), or, when asked to go on, warns
# with it.
function(_cairn_refuse_platform)
  list(JOIN ARGV "" reason)
  if(CAIRN_ALLOW_UNTESTED_PLATFORM)
    message(WARNING "Configuring _cairn on an untested platform "
      "(CAIRN_ALLOW_UNTESTED_PLATFORM=ON): ${reason} Run the whole test suite there before "
      "relying on it.")
  else()
    message(FATAL_ERROR "${reason} ${_cairn_platform_override}")
  endif()
endfunction()

# (Before project(), CMake has not yet set CMAKE_HOST_SYSTEM_PROCESSOR: the machine's
# own is asked for, as uname gives it.)
if(CMAKE_SYSTEM_NAME)
  set(_cairn_system "${CMAKE_SYSTEM_NAME}")
else()
  cmake_host_system_information(RESULT _cairn_system QUERY OS_NAME)
endif()
if(CMAKE_SYSTEM_PROCESSOR)
  set(_cairn_processor "${CMAKE_SYSTEM_PROCESSOR}")
else()
  cmake_host_system_information(RESULT _cairn_processor QUERY OS_PLATFORM)
endif()
string(TOLOWER "${_cairn_processor}" _cairn_processor_lower)

if(NOT _cairn_system STREQUAL "Linux")
  _cairn_refuse_platform("_cairn builds for Linux only, and the target is ${_cairn_system}: "
    "it is linked with GNU ld's options and takes every host symbol from the interpreter "
    "through the ELF loader, which ${_cairn_system} does not do the same way.")
elseif(NOT _cairn_processor_lower MATCHES "^(x86_64|amd64|aarch64)$")
  _cairn_refuse_platform("_cairn builds for x86-64 and aarch64 Linux only, and the target "
    "processor is ${_cairn_processor}: no test has run the module's reads of CPython's "
    "objects, or its build, there.")
endif()

# After project(): a target whose pointers are not 64 bits wide (a 32-bit userland on a
# 64-bit processor, -m32) has other object layouts than the ones the module reads.
function(cairn_refuse_narrow_pointers)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    _cairn_refuse_platform("_cairn builds for 64-bit targets only, and this compiler's "
      "pointers are ${CMAKE_SIZEOF_VOID_P} bytes wide: the module reads CPython's objects "
      "as 64-bit builds lay them out.")
  endif()
endfunction()

# A C++ compiler, looked for before project() as CMake will look for one (the compiler
# that CXX names, else the usual names on the PATH), so that its absence is said in one
# line with the package to install, where CMake would only name the variable it read.
# A toolchain file names its own compiler, read by project() itself.
if(NOT CMAKE_CXX_COMPILER AND NOT CMAKE_TOOLCHAIN_FILE)
  if(NOT "$ENV{CXX}" STREQUAL "")
    separate_arguments(_cairn_cxx_names UNIX_COMMAND "$ENV{CXX}")
    list(GET _cairn_cxx_names 0 _cairn_cxx_names)
    set(_cairn_cxx_wanted "the compiler that CXX names (${_cairn_cxx_names}) is not found")
  else()
    set(_cairn_cxx_names c++ g++ clang++ icpx icx)
    set(_cairn_cxx_wanted "no c++, g++ or clang++ is on the PATH")
  endif()
  find_program(_cairn_cxx NAMES ${_cairn_cxx_names})
  if(NOT _cairn_cxx)
    message(FATAL_ERROR "No C++ compiler: ${_cairn_cxx_wanted}. Install one (Debian/Ubuntu: "
      "g++; Fedora: gcc-c++), or name it with CXX=/path/to/compiler.")
  endif()
  unset(_cairn_cxx CACHE)
endif()
