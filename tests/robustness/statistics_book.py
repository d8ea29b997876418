"""Tallies of what the robustness tests did (calls made, hostile actions injected, ...),
printed at the end of a pytest run: the counts behind the docs' reliability page."""
import collections


class Book:
    def __init__(self):
        self.tallies = collections.Counter()

    def count(self, **amounts):
        for name, amount in amounts.items():
            self.tallies[name] += int(amount)

    def lines(self):
        return [f"{name.replace('_', ' ')}: {self.tallies[name]}" for name in sorted(self.tallies)]


BOOK = Book()
