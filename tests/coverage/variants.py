"""Lists each compiled sift, climb and construction variant of the coverage build with the
number of times the suite entered it, from gcov's own function records (gcov
--json-format --demangled-names: one record per template instantiation), and fails when
one was never entered. Which functions count as variants is data: tests/coverage/variants,
a label and a shell pattern a line.

Usage: python variants.py GCOV OBJECT_DIRECTORY PATTERNS
  GCOV               the gcov of the compiler that wrote the counters
  OBJECT_DIRECTORY   where the .gcda files are (the coverage build's one translation unit)
Exits 1 when a variant was never entered or a pattern names no function.
"""
import fnmatch
import glob
import gzip
import json
import os
import subprocess
import sys
import tempfile


def read_patterns(path):
    patterns = []
    with open(path) as source:
        for line in source:
            line = line.split("#", 1)[0].strip()
            if line:
                label, pattern = line.split(None, 1)
                patterns.append((label, pattern.strip()))
    return patterns


def without_return_type(name):
    """gcov's demangled name less the return type it starts with, if any."""
    space, opening = name.find(" "), min(i for i in (name.find("<"), name.find("("), len(name))
                                         if i >= 0)
    return name[space + 1:] if 0 <= space < opening else name


def function_records(gcov, objects):
    """[(demangled name less its return type, times entered)] for every function gcov has
    counters for under objects."""
    objects = os.path.abspath(objects)
    data = glob.glob(os.path.join(objects, "*.gcda"))
    if not data:
        sys.exit("variants: no .gcda under %s (the suite wrote no counters)" % objects)
    records = []
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([gcov, "--json-format", "--demangled-names", "--object-directory",
                        objects] + data, cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        for path in glob.glob(os.path.join(scratch, "*.gcov.json.gz")):
            with gzip.open(path, "rt") as report:
                for entry in json.load(report)["files"]:
                    records += [(without_return_type(function["demangled_name"]),
                                 function["execution_count"]) for function in entry["functions"]]
    return records


def main(gcov, objects, patterns_path):
    patterns = read_patterns(patterns_path)
    found = {}  # one name may be recorded under each source that includes it
    for name, count in function_records(gcov, objects):
        for label, pattern in patterns:
            if fnmatch.fnmatchcase(name, pattern):
                found[label, pattern, name] = max(count, found.get((label, pattern, name), 0))
                break
    width = max(len(label) for label, _ in patterns)
    never, unmatched = [], []
    for label, pattern in patterns:
        names = sorted(name for key_label, key_pattern, name in found
                       if (key_label, key_pattern) == (label, pattern))
        if not names:
            unmatched.append(pattern)
        for name in names:
            count = found[label, pattern, name]
            print(f"{label:<{width}}  {count:>10}  {name}")
            if count == 0:
                never.append(name)
    entered = len(found) - len(never)
    for pattern in unmatched:
        print(f"variants: the pattern {pattern!r} names no compiled function "
              f"(renamed? {os.path.basename(patterns_path)})")
    for name in never:
        print(f"variants: never entered: {name}")
    print(f"compiled variants: {len(found)}, entered {entered}, never entered {len(never)}")
    return 1 if never or unmatched else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
