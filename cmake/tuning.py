"""Writes the tuning of one build from heap/tuning.json, its one source: heap/tuning.h,
the C++ types and values that heap/policy.h checks and puts to use, and the same values
as JSON beside the module, where the tests and the model read what the module under test was compiled
with (tests/tuning_table.py). Configure runs it (CMakeLists.txt); nothing it writes is
installed. Python 3.9's standard library only: CMake 3.18 cannot read JSON itself.

Usage: python tuning.py DATA TUNING HEADER VALUES
  TUNING   release (what ships) or small (test builds: heap/tuning.json's "small")

As a module, effective(data, tuning) gives the values of a build, as VALUES holds them:
{"tuning": ..., "tables": {name: [[from_shift, fetch, choice], ...]},
 "constants": {name: value}}.
"""
import json
import os
import sys

TUNINGS = ("release", "small")


def effective(data, tuning):
    """The values of a build with the given tuning."""
    if tuning not in TUNINGS:
        raise ValueError("tuning %r is none of %s" % (tuning, ", ".join(TUNINGS)))
    down = data["small"]["shift_down"] if tuning == "small" else 0
    tables = {}
    for name, table in data["tables"].items():
        for shift, fetch, choice in table["tiers"]:
            if fetch not in data["types"]["FetchAhead"]["values"] or \
                    choice not in data["types"]["ChildChoice"]["values"]:
                raise ValueError("%s: a tier names %s, %s, not ways of the types"
                                 % (name, fetch, choice))
        rows = [[shift - down if shift else 0, fetch, choice]
                for shift, fetch, choice in table["tiers"]]
        shifts = [row[0] for row in rows]
        if shifts[-1] != 0 or any(b >= a for a, b in zip(shifts, shifts[1:])) or \
                any(shift <= 0 for shift in shifts[:-1]):
            raise ValueError("%s at %s tuning: shifts %s are not from the widest down to 0"
                             % (name, tuning, shifts))
        tables[name] = rows
    constants = {}
    for name, constant in data["constants"].items():
        scaled = constant.get("scaled")
        if down and "small" in constant:
            constants[name] = constant["small"]
        elif "shift" in constant:
            constants[name] = 1 << (constant["shift"] - (down if scaled == "shift" else 0))
        else:
            value = constant["value"]  # a number, or an enumerator spelt as C++ does
            constants[name] = value >> down if scaled == "size" else value
    return {"tuning": tuning, "tables": tables, "constants": constants}


def _comment(lines, rows):
    text = " ".join(lines)
    if rows:
        text = "%s (TUNING.md, %s)." % (text.rstrip("."),
                                       " and ".join('"%s"' % row for row in rows))
    words, out, line = text.split(), [], "//"
    for word in words:
        if len(line) + 1 + len(word) > 92:
            out.append(line)
            line = "//"
        line += " " + word
    out.append(line)
    return out


def header(data, values):
    """heap/tuning.h of a build: the types, then every value, each under its reason's
    row."""
    out = ["// Written at configure by cmake/tuning.py from heap/tuning.json (%s tuning):"
           % values["tuning"],
           "// the tuning's types and values; heap/policy.h checks them and puts them to use.",
           "#pragma once", "", "#include <stddef.h>", "", "namespace cairn {", ""]
    out += _comment(data["about"], [])
    out.append("")
    for name, kind in data["types"].items():
        out += _comment(kind["about"], [])
        out.append("enum class %s {" % name)
        out += ["    %s," % value for value in kind["values"]]
        out += ["};", ""]
    out += ["// One tier: from a span of 2**from_shift items on, fetch ahead this much and",
            "// pick the child this way.",
            "struct Tier {", "    int from_shift;", "    FetchAhead fetch;",
            "    ChildChoice choice;", "};", ""]
    for name, rows in values["tables"].items():
        table = data["tables"][name]
        out += _comment(table["about"], table["rows"])
        out.append("inline constexpr Tier %s[] = {" % name)
        out += ["    {%d, FetchAhead::%s, ChildChoice::%s}," % tuple(row) for row in rows]
        out += ["};", ""]
    for name, value in values["constants"].items():
        constant = data["constants"][name]
        if "about" in constant:
            out += _comment(constant["about"], [constant["row"]])
        else:  # one of a group: the comment above the group names its row
            out.pop()
        if "shift" in constant:
            shift = value.bit_length() - 1
            spelt = "%s{1} << %d" % (constant["type"], shift)
        else:
            spelt = str(value)
        out += ["inline constexpr %s %s = %s;" % (constant["type"], name, spelt), ""]
    out += ["}  // namespace cairn", ""]
    return "\n".join(out)


def _write_if_changed(path, text):
    """Leaves a file that already says text alone, so that nothing rebuilds for it."""
    if os.path.exists(path):
        with open(path) as existing:
            if existing.read() == text:
                return
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".new", "w") as out:
        out.write(text)
    os.replace(path + ".new", path)


def main(data_path, tuning, header_path, values_path):
    with open(data_path) as source:
        data = json.load(source)
    values = effective(data, tuning)
    _write_if_changed(header_path, header(data, values))
    _write_if_changed(values_path, json.dumps(values, indent=1) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except (OSError, ValueError, KeyError) as error:
        sys.exit("tuning.py: %s" % error)
