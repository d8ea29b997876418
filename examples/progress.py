"""A single self-rewriting progress line for the examples' long loops.

It shows only when standard output is a terminal, so piped or captured output (a log,
the test suite) stays exactly the result and nothing else.
"""
import sys
import time
from types import TracebackType
from typing import Optional, TextIO, Type


class Progress:
    """Reports `done` out of `total` on one line, at most a few times a second.

    Callers may call `update` as often as they like; it looks at the clock only every
    `stride` calls, so that a tight loop pays almost nothing for it.
    """

    def __init__(self, label: str, total: int, stream: Optional[TextIO] = None,
                 enabled: bool = True, stride: int = 4096, interval: float = 0.2) -> None:
        self.label = label
        self.total = total  # 0 when the length is not known in advance
        self.stream = sys.stdout if stream is None else stream
        self.enabled = enabled and self.stream.isatty()
        self.stride = stride
        self.interval = interval
        self.calls = 0
        self.next_report = time.monotonic() + interval
        self.width = 0

    def update(self, done: int) -> None:
        if not self.enabled:
            return
        self.calls += 1
        if self.calls % self.stride:
            return
        now = time.monotonic()
        if now < self.next_report:
            return
        self.next_report = now + self.interval
        line = f"{self.label}: {done:,}"
        if self.total > 0:
            line += f" of {self.total:,} ({100 * done // self.total}%)"
        self.width = max(self.width, len(line))
        self.stream.write("\r" + line.ljust(self.width))
        self.stream.flush()

    def close(self) -> None:
        if self.enabled and self.width:
            self.stream.write("\r" + " " * self.width + "\r")
            self.stream.flush()
            self.width = 0

    def __enter__(self) -> "Progress":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        self.close()
