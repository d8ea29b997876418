"""The instruction baseline (bench/instructions_baseline.json): the counts of ours, one
section per toolchain, and the gate that holds a run to them.

Counts are exact for one build, but the build depends on the interpreter's patch release
(its headers' inline functions and macros) and on the compiler: a new release or a new
compiler moves cells with no change to the code. So a section is keyed by both, e.g.
"Python 3.9.18, GCC 12.2.0". A run on a toolchain that has a section is judged against
it: a cell more than the tolerance above fails, and in CI so does a cell with no figure.
A run on a toolchain with no section is not judged: it prints its counts beside the
section of the same major.minor version, if there is one, says what differs, and how to
make these counts that toolchain's baseline.
"""
import datetime
import json
import os
import platform
import re
import subprocess

ABOUT = (
    "Instructions executed inside each entry function (callgrind, Ir) over one operation "
    "run n times (heapify: once) at n = %d; written by scripts/instructions.sh "
    "--update-baseline, one section per toolchain: the interpreter's release and the "
    "compiler. Only the counts of _cairn are judged; the peer's are kept for reference.")


def compiler_of(path):
    """The compiler and its version that built the object at path, from its .comment
    section ("GCC 12.2.0", "clang 14.0.6"), or None."""
    try:
        listing = subprocess.run(["readelf", "-p", ".comment", path], check=True,
                                 stdout=subprocess.PIPE, universal_newlines=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    names = set()
    for line in listing.splitlines():
        if "]" not in line or not line.strip().startswith("["):
            continue
        comment = line.split("]", 1)[1].strip()
        clang = re.search(r"clang version (\S+)", comment)
        if clang:
            names.add("clang " + clang.group(1))
        elif comment.startswith("GCC:"):
            names.add("GCC " + comment.split()[-1])
        else:
            names.add(comment)
    return "; ".join(sorted(names)) or None


def valgrind_version():
    try:
        return subprocess.run(["valgrind", "--version"], stdout=subprocess.PIPE,
                              universal_newlines=True).stdout.strip()
    except OSError:
        return None


def toolchain(module_path):
    """What a section is keyed by, for the running interpreter and the object at path."""
    return {"python": platform.python_version(), "compiler": compiler_of(module_path)}


def key_of(chain):
    return "Python %s, %s" % (chain["python"], chain["compiler"] or "compiler unknown")


def minor(release):
    return ".".join(release.split(".")[:2])


def load(path):
    if not os.path.exists(path):
        return {}
    with open(path) as stream:
        return json.load(stream)


def sections_for(document, chain, n):
    """(the section of this toolchain, or None; the section of another toolchain with the
    same major.minor version and n, the latest written, to set beside the counts, or None)."""
    sections = {key: section for key, section in document.get("toolchains", {}).items()
                if section.get("n") == n}
    own = sections.get(key_of(chain))
    others = sorted((section for key, section in sections.items()
                     if key != key_of(chain)
                     and minor(section["python"]) == minor(chain["python"])),
                    key=lambda section: section.get("written", ""))
    return own, (others[-1] if others else None)


def write(path, chain, n, ours, peer):
    """Sets this toolchain's section of the baseline file to the counts given."""
    document = load(path)
    document["about"] = ABOUT % n
    document.setdefault("toolchains", {})[key_of(chain)] = dict(chain, **{
        "valgrind": valgrind_version(), "n": n, "ours": ours, "peer": peer,
        "written": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")})
    with open(path, "w") as stream:
        json.dump(document, stream, indent=1, sort_keys=True)
        stream.write("\n")


def verdict(chain, own, reference, risen, missing, tolerance, ci, path):
    """Prints how ours fared and returns the exit status. risen and missing are the cells
    above the tolerance and those with no figure, against own where there is one, else
    against reference (then only shown, never judged)."""
    shown = os.path.relpath(path)
    shown = path if shown.startswith(os.pardir) else shown
    if own is None:
        print("not judged: no baseline for this toolchain (%s) in %s" % (key_of(chain), shown))
        if reference is not None:
            differs = ["%s %s there, %s here" % (name, reference[name], chain[name])
                       for name in ("python", "compiler") if reference[name] != chain[name]]
            print("the change column compares with %s (%s), for reference only"
                  % (key_of(reference), "; ".join(differs)))
            if risen:
                print("  %d cells above it by more than %.1f%%: %s" % (
                    len(risen), tolerance, ", ".join("%s/%s (%+.2f%%)" % cell
                                                     for cell in risen)))
        print("the counts above are this toolchain's; to make them its baseline, run "
              "scripts/instructions.sh --update-baseline with this interpreter and compiler, "
              "and commit %s on its own, saying which toolchain it adds" % shown)
        return 0
    if own.get("valgrind") != valgrind_version():
        print("note: the baseline was measured with %s; this run has %s"
              % (own.get("valgrind"), valgrind_version()))
    if missing:
        print("no baseline for %d cells: %s" % (
            len(missing), ", ".join("%s/%s" % cell for cell in missing)))
    if risen:
        print("above the baseline of %s by more than %.1f%%: %s" % (
            key_of(chain), tolerance, ", ".join("%s/%s (%+.2f%%)" % cell for cell in risen)))
        return 1
    if missing:
        return 1 if ci else 0
    print("every cell of ours within %.1f%% of the baseline of %s" % (tolerance, key_of(chain)))
    return 0
