"""The coverage exclusions find their lines by function and text (tests/coverage/
source_places.py): the same line is found wherever an edit elsewhere puts it, and a text
that is not the one meant is found nowhere."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "coverage"))

import source_places  # noqa: E402

pytestmark = pytest.mark.tooling

SOURCE = """\
namespace cairn {
// A comment with a brace { that opens nothing.
template <class Order, class Keys = AnyKeys, int tier = 1'024>
[[gnu::always_inline]] inline int sift_down(PyObject *heap, Py_ssize_t start) {
    if (start >= size(heap)) {
        PyErr_SetString(PyExc_IndexError, "index {out} of range");
        return -1;
    }
    return with_keys(heap, [&](auto keys) __attribute__((always_inline)) {
        if (keys.fail()) {
            return -1;
        }
        return 0;
    });
}

struct Sift {
    explicit Sift(PyObject *heap) : heap_(heap) {
        lift();
    }
    int climb(Py_ssize_t start) {
#if CAIRN_FAST_COMPARE
        return -1;
#endif
        return 0;
    }
    PyObject *heap_;
};

constexpr int table[] = {1, 2};
}  // namespace cairn
"""

INDEX_ERROR = "PyErr_SetString(PyExc_IndexError, \"index {out} of range\");"


@pytest.mark.parametrize("function, lines, expected", [
    ("sift_down", [INDEX_ERROR], [6]),
    # Twice in the function (the second in its lambda): found only with the line before.
    ("sift_down", ["return -1;"], [7, 11]),
    ("sift_down", [INDEX_ERROR, "return -1;"], [7]),
    ("sift_down", ["if (keys.fail()) {", "return -1;"], [11]),
    ("Sift", ["lift();"], [19]),
    ("climb", ["return -1;"], [23]),
    # Another function's line, or a text that no line has, is found nowhere.
    ("climb", [INDEX_ERROR], []),
    ("sift_down", ["return -2;"], []),
    ("table", ["constexpr int table[] = {1, 2};"], []),
])
def test_a_line_is_found_by_its_function_and_text(function, lines, expected):
    assert source_places.find_lines(SOURCE, function, lines) == expected


@pytest.mark.parametrize("edit", [
    lambda text: "// a new first line\n\n" + text,
    lambda text: text.replace("struct Sift {", "inline int added() {\n    return 1;\n}\n\n"
                                               "struct Sift {"),
    # The function moved below the one after it.
    lambda text: text.replace(text[text.index("template"):text.index("struct Sift")], "")
    .replace("constexpr int table", text[text.index("template"):text.index("struct Sift")]
             + "constexpr int table"),
])
def test_an_edit_elsewhere_leaves_each_line_found(edit):
    edited = edit(SOURCE)
    lines = edited.splitlines()
    for function, text in (("sift_down", [INDEX_ERROR, "return -1;"]),
                           ("sift_down", ["if (keys.fail()) {", "return -1;"]),
                           ("climb", ["return -1;"])):
        found = source_places.find_lines(edited, function, text)
        assert len(found) == 1 and lines[found[0] - 1].strip() == text[-1], (function, text)


def test_every_function_body_is_told_apart_from_other_braces():
    names = [name for name, first, last in source_places.function_spans(SOURCE)]
    assert sorted(names) == ["Sift", "climb", "sift_down"]
