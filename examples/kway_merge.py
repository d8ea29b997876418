"""Merge any number of sorted files into one sorted file, reading each only once.

The heap holds one (key, file number, line) entry per file that still has lines: the
smallest key of all is always at the top. Writing it out and moving that file on to its
next line is one heapreplace; a file that runs dry leaves with a heappop. Each output
line costs O(log k) comparisons for k files, and memory holds k lines, however long
the files are. Equal keys come out in file order, so the merge is stable.

    python examples/kway_merge.py                      merge files it makes itself
    python examples/kway_merge.py [--numeric] -o OUT A B ...   merge sorted files A B ...

With no files named it writes --files sorted files of random integers (--lines each)
into a temporary folder, merges them, and checks the result.
"""
import os
import random
import sys
import tempfile
from typing import Callable, IO, Iterable, Iterator, List, Optional, Sequence, Tuple, TypeVar

from _cairn import heappop, heapreplace, heapify

import cli
from progress import Progress

Key = TypeVar("Key", float, str)
Item = TypeVar("Item")


def merge(sources: Sequence[Iterable[Item]], key: Callable[[Item], Key]) -> Iterator[Item]:
    """Yields the items of the sorted `sources` in order of `key`, stably.

    The item itself is never compared: the file number settles every tie of keys.
    """
    iterators = [iter(source) for source in sources]
    heap: List[Tuple[Key, int, Item]] = []
    for number, items in enumerate(iterators):
        for item in items:
            heap.append((key(item), number, item))
            break
    heapify(heap)
    while heap:
        _, number, item = heap[0]
        yield item
        for following in iterators[number]:
            heapreplace(heap, (key(following), number, following))
            break
        else:
            heappop(heap)


def merge_files(paths: Sequence[str], output: IO[str], key: Callable[[str], Key],
                total: int = 0) -> Tuple[int, bool]:
    """Merges the files into `output`; returns the line count and whether every line
    came out in order (false only if some input was not sorted)."""
    files = [open(path) for path in paths]
    try:
        count = 0
        in_order = True
        previous: Optional[Key] = None
        # Merged lines bound for the terminal would be garbled by the progress line.
        with Progress("lines", total, enabled=output is not sys.stdout) as progress:
            for line in merge(files, key):
                current = key(line)
                if previous is not None and current < previous:
                    in_order = False
                previous = current
                output.write(line if line.endswith("\n") else line + "\n")
                count += 1
                progress.update(count)
        return count, in_order
    finally:
        for file in files:
            file.close()


def numeric_key(line: str) -> float:
    return float(line)


def text_key(line: str) -> str:
    return line.rstrip("\n")


def write_sorted_files(folder: str, files: int, lines: int, seed: int) -> Tuple[List[str], int]:
    """Writes `files` sorted files of random integers; returns their paths and the sum
    of all the numbers, which the merged file must reproduce."""
    rng = random.Random(seed)
    paths = []
    checksum = 0
    for number in range(files):
        values = sorted(rng.randrange(10 ** 9) for _ in range(lines))
        checksum += sum(values)
        path = os.path.join(folder, f"part-{number:03d}.txt")
        with open(path, "w") as stream:
            stream.writelines(f"{value}\n" for value in values)
        paths.append(path)
    return paths, checksum


def demonstrate(files: int, lines: int, seed: int) -> str:
    """Makes sorted files in a temporary folder, merges them, and checks the result."""
    with tempfile.TemporaryDirectory(prefix="cairn-merge-") as folder:
        paths, checksum = write_sorted_files(folder, files, lines, seed)
        merged = os.path.join(folder, "merged.txt")
        with open(merged, "w") as output:
            count, in_order = merge_files(paths, output, numeric_key, files * lines)
        with open(merged) as result:
            merged_sum = sum(int(line) for line in result)
    if not in_order or count != files * lines or merged_sum != checksum:
        raise RuntimeError(f"merge failed: {count} lines, in order: {in_order}, "
                           f"sum {merged_sum} instead of {checksum}")
    return (f"merged {files} sorted files of {lines:,} lines each into one of {count:,} "
            f"lines: in order, and no line lost or repeated")


def merge_named(inputs: Sequence[str], output_path: Optional[str],
                key: Callable[[str], Key]) -> bool:
    """Merges the named files to the named output, or to stdout; true when in order."""
    if output_path is None:
        return merge_files(inputs, sys.stdout, key)[1]
    with open(output_path, "w") as output:
        return merge_files(inputs, output, key)[1]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("inputs", nargs="*", type=cli.readable_file,
                        help="sorted input files")
    parser.add_argument("-o", "--output", help="merged output file (default: stdout)")
    parser.add_argument("--numeric", action="store_true",
                        help="compare lines as numbers rather than as text")
    parser.add_argument("--files", type=cli.positive_int, default=32,
                        help="files to make when none is named")
    parser.add_argument("--lines", type=cli.positive_int, default=30_000,
                        help="lines in each file made")
    parser.add_argument("--seed", type=int, default=1,
                        help="random seed for the files made")
    options = parser.parse_args(argv)

    if not options.inputs:
        print(demonstrate(options.files, options.lines, options.seed))
        return 0
    try:
        in_order = (merge_named(options.inputs, options.output, numeric_key) if options.numeric
                    else merge_named(options.inputs, options.output, text_key))
    except ValueError as error:  # --numeric, and a line that is not a number
        parser.exit(1, "%s: error: %s\n" % (parser.prog, error))
    if not in_order:
        print("warning: some input was not sorted, so neither is the output", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
