"""The shared object's shape: one exported symbol, no library named, bound at load time."""
import os
import shutil
import subprocess

import pytest

import _cairn

SHARED_OBJECT = _cairn.__file__

pytestmark = pytest.mark.skipif(shutil.which("readelf") is None, reason="needs binutils")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def test_file_name_is_import_name_plus_host_suffix():
    import sysconfig

    assert os.path.basename(SHARED_OBJECT) == "_cairn" + sysconfig.get_config_var("EXT_SUFFIX")


def test_only_the_init_function_is_exported():
    exported = [line.split()[-1] for line in run("nm", "-D", "--defined-only", SHARED_OBJECT).splitlines()]
    assert exported == ["PyInit__cairn"]


def test_dynamic_section_names_no_library_and_binds_now():
    dynamic = run("readelf", "-d", "-W", SHARED_OBJECT)
    assert "(NEEDED)" not in dynamic
    assert "TEXTREL" not in dynamic
    assert "BIND_NOW" in dynamic or "Flags: NOW" in dynamic


def section_sizes():
    sizes = {}
    for line in run("readelf", "-S", "-W", SHARED_OBJECT).splitlines():
        # "  [ 9] .eh_frame  PROGBITS  address offset size ...": the name follows "]".
        fields = line.partition("]")[2].split()
        if len(fields) > 4 and fields[0].startswith("."):
            sizes[fields[0]] = int(fields[4], 16)
    return sizes


def test_no_static_constructors_or_exception_tables():
    sections = section_sizes()
    assert ".init_array" not in sections
    assert ".gcc_except_table" not in sections


def test_unwind_tables_let_debuggers_walk_the_stack():
    # gdb, perf and py-spy walk native frames through .eh_frame, found by the loader's
    # index in .eh_frame_hdr (a PT_GNU_EH_FRAME segment).
    sections = section_sizes()
    assert sections.get(".eh_frame", 0) > 0
    assert sections.get(".eh_frame_hdr", 0) > 0
    assert "GNU_EH_FRAME" in run("readelf", "-l", "-W", SHARED_OBJECT)


def test_undefined_symbols_come_from_the_interpreter_or_its_libc():
    # Anything from the C++ runtime (operator new, __cxa_*, typeinfo) would need libstdc++.
    undefined = [line.split()[-1] for line in run("nm", "-D", "--undefined-only", SHARED_OBJECT).splitlines()]
    assert undefined, "the module must use the host's API"
    foreign = [name for name in undefined if name.startswith(("_Z", "__cxa", "__gxx", "_Unwind"))]
    assert foreign == []
