"""Finds a line of a C++ source by the function it is in and its text, not by its number,
so that an edit elsewhere in the file, or a function moved, leaves it found.

A function is known by the name in its definition (a member function by its own name, a
constructor by its class's); a lambda's lines, and those of any block inside a function,
belong to the function around them. The scanner reads braces outside comments, string and
character literals and preprocessor lines; a brace that opens at namespace or class scope
opens a function body when the text before it, less its template head and attributes,
has a parameter list and no `=` before it.
"""
import re

_ATTRIBUTES = re.compile(r"\[\[.*?\]\]|__attribute__\s*\(\(.*?\)\)", re.DOTALL)
_SCOPES = re.compile(r"\s*(namespace|struct|class|union|enum)\b|\s*extern\s*\"")
_CALL = re.compile(r"([A-Za-z_]\w*)\s*\(")
# Words a parameter list's name is never: attributes and specifiers spelt as calls.
_DIRECTIVE = re.compile(r"[ \t]*#")
_NOT_NAMES = {"__attribute__", "__declspec", "alignas", "decltype", "noexcept", "sizeof"}


def _without_template_heads(header):
    """header less every `template <...>`, its angle brackets balanced."""
    out, index = [], 0
    while True:
        found = re.compile(r"\btemplate\s*<").search(header, index)
        if not found:
            out.append(header[index:])
            return "".join(out)
        out.append(header[index:found.start()])
        depth, index = 1, found.end()
        while index < len(header) and depth:
            depth += {"<": 1, ">": -1}.get(header[index], 0)
            index += 1


def function_name(header):
    """The name of the function whose body the text header opens, or None when the brace
    after it opens something else (a namespace, a class, an initializer)."""
    header = _ATTRIBUTES.sub(" ", _without_template_heads(header))
    if _SCOPES.match(header):
        return None
    for found in _CALL.finditer(header):
        name = found.group(1)
        if "=" in header[:found.start()]:
            return None
        if name not in _NOT_NAMES and not name.isupper():  # an upper-case word is a macro
            return name
    return None


def _code(text):
    """text with comments, literals and preprocessor lines blanked, newlines kept."""
    out, index, length = [], 0, len(text)
    at_line_start = True
    while index < length:
        char = text[index]
        if at_line_start and _DIRECTIVE.match(text, index):
            end = index
            while True:  # a directive runs on across escaped newlines
                end = text.find("\n", end)
                if end < 0 or text[end - 1] != "\\":
                    break
                end += 1
            end = length if end < 0 else end
            out.append(re.sub(r"[^\n]", " ", text[index:end]))
            index = end
            continue
        if text.startswith("//", index):
            end = text.find("\n", index)
            end = length if end < 0 else end
        elif text.startswith("/*", index):
            end = text.find("*/", index + 2)
            end = length if end < 0 else end + 2
        elif char == '"' or (char == "'" and not (index and text[index - 1].isalnum())):
            end = index + 1
            while end < length and text[end] != char:  # (a ' after a digit separates digits)
                end += 2 if text[end] == "\\" else 1
            end += 1
        else:
            out.append(char)
            at_line_start = char == "\n" or (at_line_start and char in " \t")
            index += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[index:end]))
        index = end
    return "".join(out)


def function_spans(text):
    """[(name, first line, last line)] of every function body in the source text, the
    lines numbered from 1."""
    code = _code(text)
    spans, stack, header, line = [], [], [], 1
    for char in code:
        if char == "\n":
            line += 1
        if char == "{":
            inside = any(kind == "function" for kind, _, _ in stack)
            name = None if inside else function_name("".join(header))
            stack.append(("function" if name else "block", name, line))
            header = []
        elif char == "}":
            if stack:
                kind, name, first = stack.pop()
                if kind == "function":
                    spans.append((name, first, line))
            header = []
        elif char == ";":
            header = []
        else:
            header.append(char)
    return spans


def find_lines(text, function, source_lines):
    """The numbers of the lines of text inside the function (every definition of that
    name) that read, stripped, as the last of source_lines, each directly after lines that
    read as the ones before it (blank lines and comment-only lines between them skipped)."""
    lines = text.splitlines()
    stripped = [line.strip() for line in lines]
    found = []
    for name, first, last in function_spans(text):
        if name != function:
            continue
        for number in range(first, last + 1):
            if stripped[number - 1] != source_lines[-1]:
                continue
            before = [s for s in stripped[first - 1:number - 1]
                      if s and not s.startswith("//")]
            context = source_lines[:-1]
            if not context or before[-len(context):] == context:
                found.append(number)
    return sorted(set(found))
