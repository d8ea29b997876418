"""The kinds of heap object the tests use: a list and three subclasses of it.

`WatchedList` records every attribute it is asked for and every call of a method that
list defines. Neither the module nor the model may make any: both work on the list's own
storage, and hostile code changes the list through `list`'s own functions, so whatever
is recorded was asked for by the implementation under test.
"""


class WatchedList(list):
    __slots__ = ("calls",)

    def __init__(self, *arguments):
        list.__init__(self, *arguments)
        self.calls = []

    def __getattribute__(self, name):
        if name != "calls":
            object.__getattribute__(self, "calls").append("getattr " + name)
        return object.__getattribute__(self, name)

    def __bool__(self):
        object.__getattribute__(self, "calls").append("__bool__")
        return True


def _watched(name):
    inherited = getattr(list, name)

    def method(self, *arguments, **keywords):
        object.__getattribute__(self, "calls").append(name)
        return inherited(self, *arguments, **keywords)

    method.__name__ = name
    return method


for _name in (
    "__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "__reversed__",
    "__contains__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__", "__add__",
    "__iadd__", "__mul__", "__imul__", "__rmul__", "__repr__", "__sizeof__", "append",
    "extend", "insert", "pop", "remove", "clear", "copy", "count", "index", "reverse",
    "sort",
):
    setattr(WatchedList, _name, _watched(_name))


class SlottedList(list):
    __slots__ = ("tag",)


class ListWithDict(list):
    pass


HEAP_TYPES = {
    "list": list,
    "watched": WatchedList,
    "slotted": SlottedList,
    "with_dict": ListWithDict,
}


def methods_called(heap):
    """What the implementations asked of a watched heap (nothing, for the other kinds)."""
    if isinstance(heap, WatchedList):
        return list(object.__getattribute__(heap, "calls"))
    return []
