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


def load_segments():
    """(type, virtual address, memory size, flags) of each program header."""
    segments = []
    for line in run("readelf", "-l", "-W", SHARED_OBJECT).splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[1].startswith("0x") and fields[2].startswith("0x"):
            flags = "".join(field for field in fields[6:-1])
            segments.append((fields[0], int(fields[2], 16), int(fields[5], 16), flags))
    return segments


def sections():
    """name -> (type, address, size, flags) of each section."""
    table = {}
    for line in run("readelf", "-S", "-W", SHARED_OBJECT).splitlines():
        fields = line.partition("]")[2].split()
        if len(fields) > 6 and fields[0].startswith("."):
            flags = fields[6] if not fields[6].isdigit() else ""
            table[fields[0]] = (fields[1], int(fields[2], 16), int(fields[4], 16), flags)
    return table


def test_the_only_data_written_after_loading_is_the_definition_and_its_two_tables():
    # Everything the object may write once the loader has relocated it: the writable
    # sections outside the part the loader makes read-only again (RELRO). Only the module
    # definition and its method and slot tables may lie there (the host writes into the
    # definition's header once, at import); a cache or counter added later would be
    # shared by every interpreter of the process, own GIL or not, and is caught here.
    segments = load_segments()
    assert not [segment for segment in segments if segment[0] == "TLS"]
    relro = [(start, start + size) for kind, start, size, _ in segments if kind == "GNU_RELRO"]
    table = sections()
    assert not [name for name, (_, _, _, flags) in table.items() if "T" in flags]

    def after_relro(start, end):
        return not any(low <= start and end <= high for low, high in relro)

    writable = {name: (kind, start, size) for name, (kind, start, size, flags) in table.items()
                if "W" in flags and "A" in flags and size and after_relro(start, start + size)}
    assert not [name for name, (kind, _, _) in writable.items() if kind == "NOBITS"], writable
    symbols = run("readelf", "-s", "-W", "-C", SHARED_OBJECT)
    if ".symtab" not in table:
        pytest.skip("the object carries no symbol table to name its data by")
    objects = {}
    for line in symbols.splitlines():
        fields = line.split(None, 7)
        if len(fields) == 8 and fields[3] == "OBJECT" and fields[6].isdigit():
            address, size = int(fields[1], 16), int(fields[2])
            if size and any(start <= address < start + length
                            for _, start, length in writable.values()):
                objects[fields[7].rpartition("::")[2]] = size
    assert sorted(objects) == ["method_table", "module_definition", "slot_table"]
    # Nothing else hides between them: the sections hold the three and their alignment.
    padding = sum(size for _, _, size in writable.values()) - sum(objects.values())
    assert 0 <= padding < 32 * len(objects), (writable, objects)
