"""The kinds of heap object the robustness tests use: a list and three subclasses of it.

`WatchedList` overrides the methods of list, each recording that it was called. The
module works on the list's own storage and must never call any of them; hostile code uses
`list`'s own functions, so anything recorded was called by the implementation under test.
"""


class WatchedList(list):
    __slots__ = ("calls",)

    def __init__(self, *arguments):
        list.__init__(self, *arguments)
        self.calls = []


def _watched(name):
    inherited = getattr(list, name)

    def method(self, *arguments, **keywords):
        self.calls.append(name)
        return inherited(self, *arguments, **keywords)

    method.__name__ = name
    return method


for _name in ("__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__",
              "__contains__", "__lt__", "__iadd__", "__imul__", "append", "extend",
              "insert", "pop", "remove", "clear", "copy", "index", "reverse", "sort"):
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

