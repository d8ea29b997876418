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


def read_explained(path):
    """Entries `[branches] FILE:LINE | SOURCE TEXT | FUNCTION PATTERN | REASON`; the
    pattern is a shell pattern over gcov's name of the instantiation (`*` for every one).
    A plain entry explains an uncovered line (and its branches); one that starts with
    `branches` explains the branches never taken on a line that does run."""
    entries = []
    with open(path) as source:
        for number, line in enumerate(source, start=1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            place, text, pattern, reason = (part.strip() for part in line.split(" | ", 3))
            kind = "line"
            if place.startswith("branches "):
                kind, place = "branches", place[len("branches "):].strip()
            file_name, line_number = place.rsplit(":", 1)
            entries.append({"kind": kind, "file": file_name, "line": int(line_number),
                            "text": text, "pattern": pattern, "reason": reason,
                            "entry": number, "used": False})
    return entries


def matching(entries, kind, file_name, number, source_text, function):
    found = [e for e in entries if e["kind"] == kind and e["file"] == file_name
             and e["line"] == number and e["text"] == source_text
             and fnmatch.fnmatchcase(function, e["pattern"])]
    for entry in found:
        entry["used"] = True
    return found


def percent(covered, total):
    return 100.0 * covered / total if total else 100.0


def main(report_path, floors_path, explained_path, root):
    report = json.load(open(report_path))
    explained = read_explained(explained_path)
    rows, unexplained = [], []
    totals = {"lines": [0, 0], "branches": [0, 0]}
    # What the entry functions can reach: everything less what the list explains.
    reachable = {"lines": [0, 0], "branches": [0, 0]}
    for entry in sorted(report["files"], key=lambda f: f["file"]):
        name = entry["file"]
        with open(os.path.join(root, name)) as source:
            text = source.read().splitlines()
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
                if matching(explained, "line", name, number, source_text, function):
                    continue
                unexplained.append(f"{name}:{number} | {source_text} | {function}")
            reachable["lines"][0] += line["count"] > 0
            reachable["lines"][1] += 1
            reachable["branches"][0] += taken
            never = len(line["branches"]) - taken
            if never and matching(explained, "branches", name, number, source_text, function):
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
              "(file:line | source | instantiation):")
        for line in unexplained:
            print("  " + line)
    stale = [e for e in explained if not e["used"]]
    if stale:
        print(f"\nentries of {os.path.basename(explained_path)} that match no uncovered line "
              "(covered now, or the source moved):")
        for entry in stale:
            print(f"  entry at line {entry['entry']}: {entry['file']}:{entry['line']} | {entry['text']}")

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
