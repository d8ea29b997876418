"""results.json -> one PNG per operation: ns per item (or per operation) against n,
log-log, one panel per item kind, every contender on the same axes."""
import os

from report import cells_by_op
from workloads import KINDS, OPS_BY_NAME

STYLE = {
    "ours": ("cairn (ours)", "#d62728", "o", "-", 2.4),
    "nofast": ("cairn, fast compare off", "#ff9896", "o", "--", 1.6),
    "std": ("(a) libstdc++, host <", "#1f77b4", "s", "-", 1.6),
    "raw": ("(b) libstdc++, compared straight", "#17becf", "s", ":", 1.6),
    "compare": ("(c) comparisons alone", "#7f7f7f", "x", ":", 1.4),
    "model": ("(d) pure-Python model", "#9467bd", "^", "-.", 1.4),
    "sorted": ("(e) sorted()", "#2ca02c", "D", "-.", 1.4),
    "bisect": ("(e) bisect.insort list", "#2ca02c", "D", "-.", 1.4),
    "sortedlist": ("(f) SortedList", "#bcbd22", "v", "--", 1.4),
    "purepy": ("(g) pure-Python heap", "#8c564b", "P", "-.", 1.4),
}


def draw(cells, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    written = []
    for name, group in cells_by_op(cells).items():
        op = OPS_BY_NAME[name]
        kinds = [k for k in KINDS if any(c["kind"] == k for c in group)]
        columns = 3
        rows = (len(kinds) + columns) // columns  # one spare panel holds the legend
        figure, axes = plt.subplots(rows, columns, figsize=(4.2 * columns, 3.4 * rows),
                                    squeeze=False)
        panels = [axis for row in axes for axis in row]
        for axis, kind in zip(panels, kinds):
            mine = sorted((c for c in group if c["kind"] == kind), key=lambda c: c["n"])
            for contender, (label, colour, marker, line, width) in STYLE.items():
                points = [(c["n"], c["contenders"][contender]["median"]) for c in mine
                          if contender in c["contenders"]]
                if not points:
                    continue
                axis.plot([p[0] for p in points], [p[1] for p in points], color=colour,
                          marker=marker, linestyle=line, linewidth=width, markersize=4,
                          label=label)
            axis.set_xscale("log")
            axis.set_yscale("log")
            axis.set_title(KINDS[kind].label, fontsize=10)
            axis.set_xlabel("n")
            axis.set_ylabel("ns per %s (median)" % op.unit, fontsize=8)
            axis.grid(True, which="both", linewidth=0.3, alpha=0.5)
        handles, labels = [], []
        for axis in panels[:len(kinds)]:
            for handle, label in zip(*axis.get_legend_handles_labels()):
                if label not in labels:
                    handles.append(handle)
                    labels.append(label)
        for axis in panels[len(kinds):]:
            axis.axis("off")
        panels[-1].legend(handles, labels, loc="center", fontsize=9, frameon=False)
        figure.suptitle(op.label, fontsize=12)
        figure.tight_layout(rect=(0, 0, 1, 0.96))
        filename = "plot_%s.png" % name
        figure.savefig(os.path.join(folder, filename), dpi=90)
        plt.close(figure)
        written.append(filename)
    return written
