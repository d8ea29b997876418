"""Reads gcovr's JSON report of the native code and prints what scripts/coverage.sh shows:
a table per file of lines and branches, the uncovered lines that tests/coverage/
uncovered.txt does not explain (and its entries that no longer match), both figures
(every instantiation compiled, and that less what the list explains as out of the entry
functions' reach), the floors check, and, last, the one line
`native coverage: lines L%, branches B%` with the second figure: the instantiations the
entry functions can reach, every exclusion listed in uncovered.txt with its reason.

Every figure counts each template instantiation on its own: a line of a template that
is instantiated four times is four lines, covered or not each on its own (gcovr's
default, without --merge-lines). A line that is compiled into no function at all (a
declaration, a brace) is not counted.

Usage: python summary.py REPORT.json FLOORS UNCOVERED SOURCE_ROOT
Exits 1 when a figure is below its floor.
"""
import fnmatch
import json
import os
import sys

import source_places


def read_floors(path):
    """`lines 64.0` and `branches 59.0`, one a line; # starts a comment."""
    floors = {}
    with open(path) as source:
        for line in source:
            line = line.split("#", 1)[0].strip()
            if line:
                name, value = line.split()
                floors[name] = float(value)
    return floors


def read_explained(path, root):
    """Entries `[branches] FILE | FUNCTION | SOURCE TEXT | INSTANTIATION | REASON`, each
    found in its source by the function it is in and its text (source_places), so that no
    edit elsewhere moves it. SOURCE TEXT is the line as it reads, stripped; where that text
    stands more than once in the function, the lines before it lead, joined by ` >>> `.
    INSTANTIATION is a shell pattern over gcov's name of the function the line was compiled
    into (`*` for every one). A plain entry explains an uncovered line (and its branches);
    one that starts with `branches` explains the branches never taken on a line that runs.
    An entry that finds no line, or more than one, explains nothing and is reported."""
    entries, texts = [], {}
    with open(path) as source:
        for number, line in enumerate(source, start=1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            place, function, text, pattern, reason = (
                part.strip() for part in line.split(" | ", 4))
            kind = "line"
            if place.startswith("branches "):
                kind, place = "branches", place[len("branches "):].strip()
            if place not in texts:
                full = os.path.join(root, place)
                texts[place] = open(full).read() if os.path.exists(full) else ""
            found = source_places.find_lines(texts[place], function,
                                             [part.strip() for part in text.split(" >>> ")])
            entries.append({"kind": kind, "file": place, "function": function,
                            "text": text, "lines": found, "pattern": pattern,
                            "reason": reason, "entry": number, "used": False})
    return entries


def matching(entries, kind, file_name, number, function):
    found = [e for e in entries if e["kind"] == kind and e["file"] == file_name
             and e["lines"] == [number] and fnmatch.fnmatchcase(function, e["pattern"])]
    for entry in found:
        entry["used"] = True
    return found


def percent(covered, total):
    return 100.0 * covered / total if total else 100.0


def main(report_path, floors_path, explained_path, root):
    report = json.load(open(report_path))
    explained = read_explained(explained_path, root)
    rows, unexplained = [], []
    totals = {"lines": [0, 0], "branches": [0, 0]}
    # What the entry functions can reach: everything less what the list explains.
    reachable = {"lines": [0, 0], "branches": [0, 0]}
    for entry in sorted(report["files"], key=lambda f: f["file"]):
        name = entry["file"]
        with open(os.path.join(root, name)) as source:
            whole = source.read()
        text = whole.splitlines()
        spans = source_places.function_spans(whole)
        lines = [line for line in entry["lines"] if not line.get("gcovr/excluded")]
        line_total = len(lines)
        line_covered = sum(1 for line in lines if line["count"] > 0)
        branches = [branch for line in lines for branch in line["branches"]]
        branch_total = len(branches)
        branch_covered = sum(1 for branch in branches if branch["count"] > 0)
        rows.append((name, line_covered, line_total, branch_covered, branch_total))
        totals["lines"][0] += line_covered
        totals["lines"][1] += line_total
        totals["branches"][0] += branch_covered
        totals["branches"][1] += branch_total
        for line in lines:
            number, function = line["line_number"], line.get("function_name") or ""
            source_text = text[number - 1].strip() if number <= len(text) else ""
            taken = sum(1 for branch in line["branches"] if branch["count"] > 0)
            if line["count"] == 0:
                if matching(explained, "line", name, number, function):
                    continue
                around = next((span[0] for span in spans if span[1] <= number <= span[2]), "?")
                unexplained.append(f"{name} | {around} | {source_text} | {function}"
                                   f"    (line {number})")
            reachable["lines"][0] += line["count"] > 0
            reachable["lines"][1] += 1
            reachable["branches"][0] += taken
            never = len(line["branches"]) - taken
            if never and matching(explained, "branches", name, number, function):
                never = 0
            reachable["branches"][1] += taken + never

    width = max(len(row[0]) for row in rows)
    print(f"{'file':<{width}}  {'lines':>15}  {'branches':>15}")
    for name, line_covered, line_total, branch_covered, branch_total in rows:
        print(f"{name:<{width}}  {line_covered:>5}/{line_total:<5} {percent(line_covered, line_total):3.0f}%"
              f"  {branch_covered:>5}/{branch_total:<5} {percent(branch_covered, branch_total):3.0f}%")
    line_percent = percent(*totals["lines"])
    branch_percent = percent(*totals["branches"])
    print(f"{'total':<{width}}  {totals['lines'][0]:>5}/{totals['lines'][1]:<5} {line_percent:3.0f}%"
          f"  {totals['branches'][0]:>5}/{totals['branches'][1]:<5} {branch_percent:3.0f}%")

    if unexplained:
        print(f"\nuncovered lines that {os.path.basename(explained_path)} does not explain "
              "(file | function | source | instantiation, as an entry would name it):")
        for line in unexplained:
            print("  " + line)
    stale = [e for e in explained if not e["used"]]
    if stale:
        print(f"\nentries of {os.path.basename(explained_path)} that explain nothing "
              "(covered now, or the function or its text changed):")
        for entry in stale:
            where = {0: "no such line", 1: "line %s" % entry["lines"]}.get(
                len(entry["lines"]), "%d lines alike (lead with the line before: `A >>> B`)"
                % len(entry["lines"]))
            print(f"  entry at line {entry['entry']}: {entry['file']} | {entry['function']} | "
                  f"{entry['text']}: {where}")

    print(f"\nevery instantiation compiled: lines {line_percent:.1f}% "
          f"({totals['lines'][0]} of {totals['lines'][1]}), branches {branch_percent:.1f}% "
          f"({totals['branches'][0]} of {totals['branches'][1]})")
    print(f"less what {os.path.basename(explained_path)} explains as out of the entry "
          f"functions' reach: lines {percent(*reachable['lines']):.1f}% "
          f"({reachable['lines'][0]} of {reachable['lines'][1]}), branches "
          f"{percent(*reachable['branches']):.1f}% "
          f"({reachable['branches'][0]} of {reachable['branches'][1]})")

    reachable_lines = percent(*reachable["lines"])
    reachable_branches = percent(*reachable["branches"])
    floors = read_floors(floors_path)
    below = [f"{name} {value:.1f}% is below the floor of {floors[name]:.1f}%"
             for name, value in (("lines", reachable_lines), ("branches", reachable_branches))
             if name in floors and value + 1e-9 < floors[name]]
    for message in below:
        print("\ncoverage: " + message)
    print(f"native coverage: lines {reachable_lines:.1f}%, branches {reachable_branches:.1f}%")
    return 1 if below else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
