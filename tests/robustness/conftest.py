from statistics_book import BOOK


def pytest_terminal_summary(terminalreporter):
    if BOOK.tallies:
        terminalreporter.write_sep("-", "robustness tallies")
        for line in BOOK.lines():
            terminalreporter.write_line(line)
