"""Where the benchmark's outputs go. Only what a reader of the repository needs is
committed: bench/results.md and the plots the README shows. Everything else is made
anew by the run that owns it, into bench/out/ (ignored by git), and every script that
reads one of these files copes with its absence."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out")
# A full run of scripts/bench.sh: results.json (every sample) and a plot per operation.
FULL = os.path.join(OUT, "full")
# Copied from FULL beside results.md, for the README.
COMMITTED_PLOTS = ("plot_pop_all.png",)
# scripts/instructions.sh: the goal rows in instructions, one section per interpreter.
INSTRUCTION_GOALS = os.path.join(OUT, "instructions_goals.json")
QUICK = os.path.join(OUT, "quick")


def headline(version):
    """A headline run of one interpreter (major.minor): its results.json."""
    return os.path.join(OUT, "headline-%s" % version)
