"""The result files -> one PNG per operation: ns per item (or per operation) against n,
log-log, one panel per item kind, every contender on the same axes."""
import os

from contenders import LABELS, REGISTRY
from workloads import KINDS, OPS


def draw(cells, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    written = []
    for op in OPS:
        group = [cell for cell in cells if cell["op"] == op.name]
        kinds = [kind for kind in KINDS if any(cell["kind"] == kind for cell in group)]
        if not kinds:
            continue
        rows = (len(kinds) + 3) // 3  # one spare panel holds the legend
        figure, axes = plt.subplots(rows, 3, figsize=(12.6, 3.4 * rows), squeeze=False)
        panels = [axis for row in axes for axis in row]
        for axis, kind in zip(panels, kinds):
            mine = sorted((c for c in group if c["kind"] == kind), key=lambda c: c["n"])
            for index, name in enumerate(c.name for c in REGISTRY):
                points = [(c["n"], c["medians"][name]) for c in mine if name in c["medians"]]
                if points:  # ours first and thickest; the peers in the default colours
                    axis.plot(*zip(*points), marker="os^vDP"[index % 6], markersize=4,
                              linestyle="-" if index == 0 else "--", label=LABELS[name],
                              linewidth=2.4 if index == 0 else 1.4)
            axis.set_xscale("log")
            axis.set_yscale("log")
            axis.set_title(KINDS[kind].label, fontsize=10)
            axis.set_xlabel("n")
            axis.set_ylabel("ns per %s (median)" % op.unit, fontsize=8)
            axis.grid(True, which="both", linewidth=0.3, alpha=0.5)
        for axis in panels[len(kinds):]:
            axis.axis("off")
        # The first kind's panel has every contender: each one that runs takes ints or floats.
        panels[-1].legend(*panels[0].get_legend_handles_labels(), loc="center", fontsize=9,
                          frameon=False)
        figure.suptitle(op.label, fontsize=12)
        figure.tight_layout(rect=(0, 0, 1, 0.96))
        written.append("plot_%s.png" % op.name)
        figure.savefig(os.path.join(folder, written[-1]), dpi=90)
        plt.close(figure)
    return written
