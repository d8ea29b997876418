"""Interpreters with a GIL of their own, through each version's own interface: the
private `_xxsubinterpreters` on 3.12, the private `_interpreters` on 3.13, and the public
`concurrent.interpreters` from 3.14. Each interface creates an isolated interpreter by
default (its own GIL, its own allocator, no legacy single-phase modules), the kind that
imports only a module whose definition declares it safe there.
"""
import contextlib
import json
import os
import sys
import tempfile

AVAILABLE = sys.version_info >= (3, 12)


@contextlib.contextmanager
def own_gil_interpreter():
    """Yields `run(source)`, which executes source in a new own-GIL interpreter and
    raises if it fails; the interpreter is destroyed on leaving."""
    if sys.version_info >= (3, 14):
        from concurrent import interpreters

        interpreter = interpreters.create()
        try:
            yield interpreter.exec
        finally:
            interpreter.close()
    elif sys.version_info >= (3, 13):
        import _interpreters

        identity = _interpreters.create("isolated")

        def run(source):
            failure = _interpreters.exec(identity, source)
            if failure is not None:
                raise RuntimeError(failure.formatted)

        try:
            yield run
        finally:
            _interpreters.destroy(identity)
    else:
        import _xxsubinterpreters

        identity = _xxsubinterpreters.create(isolated=True)
        try:
            yield lambda source: _xxsubinterpreters.run_string(identity, source)
        finally:
            _xxsubinterpreters.destroy(identity)


# What an interpreter runs to evaluate one expression: the caller's import path (so that
# it loads the very module and helpers the caller did), then the expression, whose value,
# or the traceback of its failure, goes back as JSON through a file.
_EVALUATION = """\
import json, sys, traceback
sys.path[:] = {path!r}
try:
    import interpreter_work
    result = {{"value": {expression}}}
except BaseException:
    result = {{"error": traceback.format_exc()}}
with open({output!r}, "w") as stream:
    json.dump(result, stream)
"""


def evaluate(run, expression):
    """The value of `expression` (plain data; interpreter_work is imported) evaluated by
    `run`'s interpreter, as JSON gives it back. Raises AssertionError with the inner
    traceback when the expression fails there."""
    descriptor, output = tempfile.mkstemp(suffix=".json")
    os.close(descriptor)
    try:
        run(_EVALUATION.format(path=sys.path, expression=expression, output=output))
        with open(output) as stream:
            result = json.load(stream)
    finally:
        os.unlink(output)
    if "error" in result:
        raise AssertionError("in the interpreter: " + result["error"])
    return result["value"]


def as_json(value):
    """A value as it comes back from another interpreter."""
    return json.loads(json.dumps(value))
