"""The type stub describes the module that is actually loaded, and the type checkers
read it right.

The structural checks need only the standard library. The ones that run a checker (mypy,
its stubtest, and pyright through the basedpyright package, on the usage files in
tests/typing/) are skipped where that checker is not installed, unless
CAIRN_REQUIRE_TYPING is set (scripts/test.sh and the installed suites set it): then a
missing checker is a failure, so that those checks cannot quietly drop out of a run.
"""
import ast
import inspect
import json
import os
import re
import runpy
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import _cairn

pytestmark = pytest.mark.tooling

ROOT = Path(__file__).resolve().parent.parent
STUB = ROOT / "_cairn.pyi"
TYPING = Path(__file__).resolve().parent / "typing"
EXAMPLES = ROOT / "examples"

FUNCTIONS = ["heappush", "heappushpop", "heappop", "heapreplace", "heapify",
             "_heappop_max", "_heapify_max", "_heapreplace_max"]
TAKES_ITEM = {"heappush", "heappushpop", "heapreplace", "_heapreplace_max"}


def stub_tree():
    return ast.parse(STUB.read_text(), filename=str(STUB))


def stub_functions():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.FunctionDef)}


def test_stub_declares_exactly_the_module_functions_and_about():
    runtime = {name for name, value in vars(_cairn).items() if inspect.isbuiltin(value)}
    assert runtime == set(FUNCTIONS)
    assert set(stub_functions()) == runtime
    declared = {node.target.id: ast.unparse(node.annotation) for node in stub_tree().body
                if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)}
    assert declared == {"__about__": "str"}
    assert isinstance(_cairn.__about__, str)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_stub_parameters_match_the_runtime_signature(name):
    arguments = stub_functions()[name].args
    declared = ([(a.arg, inspect.Parameter.POSITIONAL_ONLY) for a in arguments.posonlyargs]
                + [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD) for a in arguments.args]
                + [(a.arg, inspect.Parameter.KEYWORD_ONLY) for a in arguments.kwonlyargs])
    assert arguments.vararg is None and arguments.kwarg is None
    runtime = [(p.name, p.kind) for p in inspect.signature(getattr(_cairn, name)).parameters.values()]
    assert declared == runtime


@pytest.mark.parametrize("name", FUNCTIONS)
def test_stub_result_type_is_what_the_call_returns(name):
    node = stub_functions()[name]
    heap_annotation = ast.unparse(node.args.posonlyargs[0].annotation)
    item_type = re.fullmatch(r"list\[(\w+)\]", heap_annotation).group(1)
    if name in TAKES_ITEM:
        assert ast.unparse(node.args.posonlyargs[1].annotation) == item_type
    heap = [3, 1, 2]
    arguments = (heap, 0) if name in TAKES_ITEM else (heap,)
    result = getattr(_cairn, name)(*arguments)
    # Either nothing comes back, or one of the items: the heap's own item type.
    expected = "None" if result is None else item_type
    assert result is None or result in (0, 1, 2, 3)
    assert ast.unparse(node.returns) == expected


def require_typing_tool(name):
    """Skips unless the checker `name` is installed; a run that requires the typing
    tools (CAIRN_REQUIRE_TYPING) fails instead."""
    try:
        __import__(name)
    except ImportError:
        if os.environ.get("CAIRN_REQUIRE_TYPING"):
            pytest.fail(f"{name} is required in this run: install requirements/typing.txt")
        pytest.skip(f"{name} is not installed (requirements/typing.txt)")


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    """Runs mypy for Python 3.9 in a scratch folder, with the repository's stub first on
    its search path; returns (exit status, output)."""
    require_typing_tool("mypy")
    scratch = tmp_path_factory.mktemp("mypy")
    environment = dict(os.environ, MYPYPATH=str(ROOT))
    # stubtest imports the module: make it the very one this test session loaded.
    environment["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(_cairn.__file__)] + [p for p in [os.environ.get("PYTHONPATH")] if p])

    def run(*arguments, module="mypy"):
        if module == "mypy":
            arguments = ("--python-version", "3.9", "--cache-dir", str(scratch / "cache"),
                         "--show-error-codes", "--no-error-summary", "--no-pretty") + arguments
        completed = subprocess.run([sys.executable, "-m", module, *arguments], cwd=scratch,
                                   env=environment, capture_output=True, text=True)
        return completed.returncode, completed.stdout + completed.stderr

    return run


def test_stubtest_finds_stub_and_module_consistent(mypy):
    status, output = mypy("--concise", "_cairn", module="mypy.stubtest")
    assert status == 0, output


def test_accepted_usage_and_the_examples_pass_strict_checking(mypy):
    files = [TYPING / "accepted.py", *sorted(EXAMPLES.glob("*.py"))]
    status, output = mypy("--strict", *map(str, files))
    assert (status, output) == (0, "")


@pytest.mark.skipif(
    not os.path.samefile(os.path.dirname(_cairn.__file__), sysconfig.get_path("platlib")),
    reason="runs against an installed copy (scripts/check_wheel.sh)")
def test_an_installed_copy_carries_the_stub_once_where_mypy_reads_it(tmp_path):
    require_typing_tool("mypy")
    site = Path(_cairn.__file__).parent
    assert (site / "_cairn-stubs" / "__init__.pyi").read_text() == STUB.read_text()
    assert not (site / "_cairn.pyi").exists()
    # No search path given: mypy finds the stub-only package in site-packages itself.
    environment = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    completed = subprocess.run(
        [sys.executable, "-m", "mypy", "--python-version", "3.9", "--strict",
         "--cache-dir", str(tmp_path / "cache"), "--no-error-summary",
         str(TYPING / "accepted.py")],
        cwd=tmp_path, env=environment, capture_output=True, text=True)
    assert (completed.returncode, completed.stdout) == (0, "")


def test_accepted_usage_runs():
    pytest.importorskip("typing_extensions")
    runpy.run_path(str(TYPING / "accepted.py"))


# A marker per checker that must report the line: `mypy[code]: fragment` or
# `pyright[rule]: fragment`, the markers of one line separated by " | ".
EXPECTED_ERROR = re.compile(r"(?P<checker>mypy|pyright)\[(?P<code>\w[\w-]*)\]:\s*(?P<fragment>[^|]+)")
REPORTED_ERROR = re.compile(
    r"^(?P<file>.+?):(?P<line>\d+):(?:\d+:)? error: (?P<message>.*)  \[(?P<code>[\w-]+)\]$")
REJECTED = TYPING / "rejected.py"


def expected_errors(checker):
    """line number -> (code, fragment) that `checker` must report in rejected.py."""
    expected = {}
    for number, line in enumerate(REJECTED.read_text().splitlines(), start=1):
        _, _, comment = line.partition("  # ")
        for marker in EXPECTED_ERROR.finditer(comment):
            if marker["checker"] == checker:
                expected[number] = (marker["code"], marker["fragment"].strip())
    assert expected, f"the file marks no error for {checker}"
    return expected


def assert_reported_exactly(expected, reported, output):
    """reported: line number -> [(code, message), ...]. Each marked line gets errors of
    its code only, one of them with its fragment, and no other line gets any."""
    assert sorted(reported) == sorted(expected), output
    for number, (code, fragment) in expected.items():
        assert {code for code, _ in reported[number]} == {code}, (number, output)
        assert any(fragment in message for _, message in reported[number]), (number, output)


def test_rejected_usage_fails_on_exactly_the_marked_lines(mypy):
    status, output = mypy("--strict", str(REJECTED))
    reported = {}
    for line in output.splitlines():
        error = REPORTED_ERROR.match(line)
        if error:
            assert Path(error["file"]).name == REJECTED.name, line
            assert int(error["line"]) not in reported, f"two errors on one line: {line}"
            reported[int(error["line"])] = [(error["code"], error["message"])]
        else:
            assert ": note: " in line, f"unexpected mypy output: {line}"
    assert status == 1
    assert_reported_exactly(expected_errors("mypy"), reported, output)


@pytest.fixture(scope="module")
def pyright(tmp_path_factory):
    """Runs pyright (basedpyright's build of it, in pyright's strict mode) for Python 3.9
    on files, in a scratch folder whose configuration puts the repository's stub first;
    returns (exit status, diagnostics)."""
    require_typing_tool("basedpyright")
    scratch = tmp_path_factory.mktemp("pyright")
    (scratch / "pyrightconfig.json").write_text(json.dumps({
        "pythonVersion": "3.9",
        "typeCheckingMode": "strict",
        # The max-heap functions are public, named with a leading underscore all the same.
        "reportPrivateUsage": False,
        "extraPaths": [str(ROOT)],
    }))
    # The module itself is found where this session found it, so that pyright knows the
    # stub has a compiled module behind it.
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(_cairn.__file__))

    def run(*files):
        completed = subprocess.run(
            [sys.executable, "-m", "basedpyright", "--pythonpath", sys.executable,
             "--outputjson", *map(str, files)],
            cwd=scratch, env=environment, capture_output=True, text=True)
        try:
            report = json.loads(completed.stdout)
        except ValueError:
            pytest.fail(f"pyright gave no report: {completed.stdout}{completed.stderr}")
        return completed.returncode, report["generalDiagnostics"]

    return run


def test_accepted_usage_passes_pyright(pyright):
    status, diagnostics = pyright(TYPING / "accepted.py")
    assert (status, diagnostics) == (0, [])


def test_rejected_usage_fails_pyright_on_exactly_the_marked_lines(pyright):
    status, diagnostics = pyright(REJECTED)
    reported = {}
    for diagnostic in diagnostics:
        assert Path(diagnostic["file"]).name == REJECTED.name, diagnostic
        assert diagnostic["severity"] == "error", diagnostic
        line = diagnostic["range"]["start"]["line"] + 1
        reported.setdefault(line, []).append((diagnostic.get("rule", ""), diagnostic["message"]))
    assert status == 1
    assert_reported_exactly(expected_errors("pyright"), reported, json.dumps(diagnostics, indent=1))
