"""Coverage-guided fuzz target for the module (atheris on libFuzzer).

Each input is decoded into a short program: a heap type and a list of items (items whose
comparisons run Python code, and plain objects that take the module's inline
comparison), then a sequence of steps, each a call of one of the eight functions with a
hostile plan (which comparison does what: raise, change the list, replace an operand,
call the module again, ...), a call that misuses the interface, or more items. Every call
runs in twin worlds, module and model, under every check of the judge
(`hostile_judge.Twins`): items accounted for, counts explained, allowed failures only,
agreement with the model. A failed check raises, which the fuzzer reports as a crash;
memory errors in the native code are AddressSanitizer's to report.

Usage:
    scripts/fuzz.sh [seconds]                 fuzz (see there)
    python tests/fuzz/fuzz_cairn.py FILE...   replay inputs without the fuzzer
    python tests/fuzz/fuzz_cairn.py --write-seeds DIR
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, os.pardir)]

import tuning_table  # noqa: E402  (after the path is set)
from fuzz_input import Reader  # noqa: E402
from heap_types import HEAP_TYPES  # noqa: E402
from hostile_judge import FUNCTIONS, MISUSES, Twins  # noqa: E402
from hostile_world import EVERY_ACTION, ONE_ARGUMENT  # noqa: E402

HEAP_TYPE_NAMES = sorted(HEAP_TYPES)
ITEM_KINDS = ("item", "item", "item", "item", "int", "float", "str", "pair")
ACTION_TABLE = EVERY_ACTION
CALL_MODES = 26  # of 32 values of a step's top bits; then misuse (4) and growth (2)
MAX_STEPS = 48
MAX_HEAP = 300
# A large growth passes the size at which construction changes its order.
LARGE = tuning_table.POSTORDER_THRESHOLD - 10


def item_recipe(value):
    return ITEM_KINDS[value >> 5], (value & 0x1F) % 7 - 1


def read_items(reader, count):
    return [item_recipe(reader.byte()) for _ in range(count)]


def decode(data):
    """bytes -> (heap type name, item recipes, steps). Any input decodes to something."""
    reader = Reader(data)
    heap_type = HEAP_TYPE_NAMES[reader.byte() % len(HEAP_TYPE_NAMES)]
    recipes = read_items(reader, reader.byte() % 41)
    steps = []
    limit = MAX_STEPS
    while reader.more() and len(steps) < limit:
        selector = reader.byte()
        function = FUNCTIONS[selector & 7]
        mode = selector >> 3
        if mode < CALL_MODES:
            argument = None if function in ONE_ARGUMENT \
                else item_recipe(reader.byte())
            plan = [((reader.byte() % 16) + 1, ACTION_TABLE[reader.byte() % len(ACTION_TABLE)])
                    for _ in range(reader.byte() % 4)]
            steps.append(("call", function, argument, plan))
        elif mode < CALL_MODES + 4:
            misuses = MISUSES
            steps.append(("misuse", function, misuses[reader.byte() % len(misuses)]))
        elif mode < CALL_MODES + 5 or selector != 0xFF or limit < MAX_STEPS:
            steps.append(("grow", read_items(reader, reader.byte() % 16)))
        else:
            # Mostly plain ints, one item in `spread`, so that comparisons stay cheap;
            # every check costs time in proportion to the size, so only a few more steps.
            # A spread of 0 means small ints alone, which construction sifts unguarded.
            spread = reader.byte() % 65
            count = LARGE + reader.byte() * 8
            keys = 6 if spread else 4
            steps.append(("grow", [("item", index % 6) if spread and index % spread == 0
                                   else ("int", index % keys) for index in range(count)]))
            limit = len(steps) + 4
    return heap_type, recipes, steps


def encode(heap_type, recipes, steps):
    """The inverse of decode, for writing seeds."""
    def recipe_byte(recipe):
        kind, key = recipe
        return (ITEM_KINDS.index(kind) << 5) | (key + 1)

    out = [HEAP_TYPE_NAMES.index(heap_type), len(recipes)] + [recipe_byte(s) for s in recipes]
    for step in steps:
        if step[0] == "call":
            _, function, argument, plan = step
            out.append(FUNCTIONS.index(function))
            if function not in ONE_ARGUMENT:
                out.append(recipe_byte(argument))
            out.append(len(plan))
            for number, action in plan:
                out += [number - 1, ACTION_TABLE.index(tuple(action))]
        elif step[0] == "misuse":
            _, function, misuse = step
            out += [(CALL_MODES << 3) | FUNCTIONS.index(function),
                    MISUSES.index(misuse)]
        elif step[0] == "grow":
            out += [(CALL_MODES + 4) << 3, len(step[1])] + [recipe_byte(s) for s in step[1]]
        else:  # ("grow large", spread byte, count byte)
            out += [0xFF, step[1], step[2]]
    return bytes(out)


TALLIES = {"programs": 0, "calls": 0, "hostile actions": 0}
REPORT_EVERY = 1000  # programs; the fuzzer's own exit skips anything printed at the end


def run_program(data):
    heap_type, recipes, steps = decode(data)
    twins = Twins(HEAP_TYPES[heap_type], recipes)
    for step in steps:
        if step[0] == "call":
            TALLIES["hostile actions"] += twins.call(*step[1:]).fired
            TALLIES["calls"] += 1
        elif step[0] == "misuse":
            twins.misuse(*step[1:])
            TALLIES["calls"] += 1
        elif twins.size() < MAX_HEAP:
            twins.fill(step[1])
    TALLIES["programs"] += 1
    if TALLIES["programs"] % REPORT_EVERY == 0:
        print("fuzz tallies:", ", ".join(f"{name} {count}" for name, count in TALLIES.items()),
              file=sys.stderr, flush=True)


def seeds():
    """A few programs that reach every function and every kind of hostile action."""
    items = [("item", key % 6) for key in (5, 3, 4, 1, 0, 2, 5, 1, 3, 0, 4, 2)]
    mixed = items[:6] + [("int", 2), ("float", 1), ("pair", 3), ("float", -1)]
    programs = []
    for index, function in enumerate(FUNCTIONS):
        argument = None if function in ONE_ARGUMENT else ("item", index % 6)
        steps = [("call", function, argument, [(1 + index % 3, action)])
                 for action in ACTION_TABLE[index::8]]
        programs.append((HEAP_TYPE_NAMES[index % len(HEAP_TYPE_NAMES)], items, steps))
    programs.append(("list", mixed, [("call", function, None if function in
                                      ONE_ARGUMENT else ("int", 1), [])
                                     for function in FUNCTIONS]))
    programs.append(("watched", items, [("misuse", function, misuse)
                                        for function in FUNCTIONS[:4]
                                        for misuse in MISUSES[:3]]))
    programs.append(("list", [], [("grow", items), ("call", "heapify", None, [(2, ("gc",))]),
                                  ("call", "heappop", None, [(1, ("cycle", "first", "clear"))])]))
    programs.append(("list", [("int", key % 4) for key in range(9)],
                     [("grow large", 0, 1), ("call", "heapify", None, []),
                      ("call", "_heapify_max", None, []), ("call", "heappop", None, [])]))
    programs.append(("slotted", items, [("grow large", 5, 3),
                                        ("call", "heapify", None, [(40, ("raise",))]),
                                        ("call", "_heapify_max", None, [(3, ("append",))]),
                                        ("call", "_heapify_max", None, [])]))
    return [encode(*program) for program in programs]


def main(arguments):
    if arguments[:1] == ["--write-seeds"]:
        os.makedirs(arguments[1], exist_ok=True)
        for index, seed in enumerate(seeds()):
            with open(os.path.join(arguments[1], f"seed-{index:02d}"), "wb") as out:
                out.write(seed)
        return
    if arguments and not arguments[0].startswith("-"):
        for path in arguments:
            with open(path, "rb") as source:
                run_program(source.read())
        return
    import atheris  # only the fuzzing run needs it

    def test_one_input(data):
        run_program(data)

    atheris.Setup([sys.argv[0]] + arguments, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main(sys.argv[1:])
