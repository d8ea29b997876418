"""A hostile world whose comparisons do what a script says, for the exhaustive walk.

Its items carry no order: at every comparison the world asks its `Script` which of the
behaviours on offer to take, and takes it. The menu at a comparison depends only on the
choices made before it on the same path, so the module's world and the model's twin, fed
the same script, are offered the same menus for as long as they make the same comparisons.

Everything else (the log, the book of list changes, the counts, the judge) is the hostile
world's own: a `ScriptedWorld` is a `World` with another answer to `compare`.
"""
import _cairn
import model
from hostile_judge import Twins
from hostile_items import Verdict
from hostile_world import World, _move_by_refill


class Script:
    """One path through the tree of choices: the choices to replay, then the first one
    wherever the path goes further. Records each choice made and how many there were."""

    def __init__(self, prefix=()):
        self.prefix = prefix
        self.taken = []  # (choice, number of choices offered)

    def choose(self, offered):
        depth = len(self.taken)
        choice = self.prefix[depth] if depth < len(self.prefix) else 0
        self.taken.append((choice, offered))
        return choice


# The behaviours. The four answers cost nothing of the budget. Each change comes with
# either answer, since the answer still counts after a change that keeps the size (and
# after any change at push-pop's comparison with the top, which tests no size).
ANSWERS = (("answer", False), ("answer", True), ("raise",), ("truth_raises",))
CHANGES = (
    "grow",  # one fresh item appended
    "shrink",  # the last item deleted
    "clear",
    "rearrange",  # reversed into a new item array: the old one is freed
    "replace_other",  # a fresh item in the first slot that holds neither operand
    "drop",  # fresh items in both operands' slots: the call's holds are their last;
    # the answer comes as an object whose truth test logs when it runs
    "drop_dying",  # as drop, and each operand's destruction appends a fresh item
    "drop_moving",  # as drop, and each operand's destruction moves the item array
)
# What the destruction of a dropped operand does to the list, by the world's vocabulary.
DEATHS = {"drop": None, "drop_dying": "append", "drop_moving": "move_refill"}
REENTRY = tuple(("reenter", name) for name in model.FUNCTION_NAMES)
CHANGING = tuple((kind,) + (answer,) for kind in CHANGES for answer in (False, True)) + tuple(
    entry + (answer,) for entry in REENTRY for answer in (False, True))
# A re-entered call's comparisons: the call runs one path of its own, a list change made
# by the module itself. The same menu may serve as the tail of the longer lists' paths.
INNER = FALSE_ONLY = (("answer", False),)
# The menu of a path's comparisons until its change.
FULL_MENU = ANSWERS + CHANGING


class ScriptedWorld(World):
    """A world whose every comparison takes the behaviour its script chooses: any of them
    until `budget` comparisons of the path have changed the list or re-entered, then
    those of `tail`."""

    def __init__(self, implementation, heap_type, script, budget, tail=ANSWERS):
        super().__init__(implementation, heap_type)
        self.script = script
        self.budget = budget
        self.tail = tail
        self.inner = 0

    def menu(self):
        if self.inner:
            return INNER
        return FULL_MENU if self.budget else self.tail

    def compare(self, first, second, answer):
        self.comparisons += 1
        self.log(("lt", self.label(first), self.label(second)))
        menu = self.menu()
        behaviour = menu[self.script.choose(len(menu))]
        kind = behaviour[0]
        if kind == "answer":
            return behaviour[1]
        if kind == "raise":
            return self.run_action(("raise",), first, second)
        if kind == "truth_raises":
            return Verdict(self, False, True)
        self.budget -= 1
        self.log(("act",) + behaviour)
        if kind == "reenter":
            self.inner += 1
            try:
                self.reenter(behaviour[1], 0)
            finally:
                self.inner -= 1
        elif kind in DEATHS:
            for victim in (first, second):
                self.replace_operand(victim, DEATHS[kind], cycle=False)
            # The answer's truth test runs after the comparison has returned and before
            # the call's releases: an operand the call did not hold dies before it.
            return Verdict(self, behaviour[-1], False)
        else:
            self.tracked(lambda heap: self.change(heap, kind, first, second))
        return behaviour[-1]

    def change(self, heap, kind, first, second):
        if kind == "grow":
            list.append(heap, self.make(("item", 0)))
        elif kind == "shrink":
            if list.__len__(heap):
                list.__delitem__(heap, -1)
        elif kind == "clear":
            list.clear(heap)
        elif kind == "rearrange":
            list.reverse(heap)
            _move_by_refill(heap)
        elif kind == "replace_other":
            for position, candidate in enumerate(list.copy(heap)):
                if candidate is not first and candidate is not second:
                    list.__setitem__(heap, position, self.make(("item", 0)))
                    return
        else:
            raise ValueError(kind)


class ScriptedTwins(Twins):
    """Twin worlds, the module's and the model's, each on its own copy of one script."""

    def __init__(self, heap_type, recipes, prefix, budget, tail=ANSWERS, module=_cairn):
        self.worlds = [ScriptedWorld(implementation, heap_type, Script(prefix), budget, tail)
                       for implementation in (module, model)]
        for world in self.worlds:
            world.fill(recipes)

    def taken(self):
        """The choices of the module's run, with how many were offered at each."""
        return self.worlds[0].script.taken
