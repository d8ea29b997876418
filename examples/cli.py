"""The examples' command lines: `--help` shows each option's default, and a value the
example cannot use is a usage error (the usage line, one line of reason, exit status 2)
rather than a traceback from deep inside the work."""
import argparse
import math


class DefaultsShown(argparse.ArgumentDefaultsHelpFormatter):
    """Names each option's default, except where there is none (None): such an option's
    help says itself what its absence means."""

    def _get_help_string(self, action: argparse.Action) -> str:
        if action.default is None:
            return action.help or ""
        return super()._get_help_string(action) or ""


def parser(doc: str) -> argparse.ArgumentParser:
    """A parser whose description is the first paragraph of the example's docstring."""
    return argparse.ArgumentParser(description=doc.split("\n\n")[0],
                                   formatter_class=DefaultsShown)


def positive_int(text: str) -> int:
    value = int(text) if text.lstrip("+-").isdigit() else None
    if value is None or value < 1:
        raise argparse.ArgumentTypeError("must be a whole number of at least 1, not %r" % text)
    return value


def positive_number(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0 < value < math.inf:
        raise argparse.ArgumentTypeError("must be a positive number, not %r" % text)
    return value


def fraction(text: str) -> float:
    """A number strictly between 0 and 1."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0 < value < 1:
        raise argparse.ArgumentTypeError("must lie strictly between 0 and 1, not %r" % text)
    return value


def readable_file(text: str) -> str:
    """A path that can be opened for reading now, or "-" for standard input."""
    if text != "-":
        try:
            with open(text, "rb"):
                pass
        except OSError as error:
            raise argparse.ArgumentTypeError(
                "cannot read %s: %s" % (text, error.strerror or error)) from None
    return text
