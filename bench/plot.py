#!/usr/bin/python3
"""Draws the distributions in the bench's samples.csv as one PNG: a panel per
figure taken in rounds, each program's values as a box with its points beside
it. Figures taken once (idle, memory) are in the table only."""
import csv
import math
import random
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(samples, png):
    figures = OrderedDict()
    with open(samples, newline="") as f:
        for row in csv.DictReader(f):
            figures.setdefault(row["figure"], OrderedDict()).setdefault(row["who"], []).append(float(row["value"]))
    figures = OrderedDict((k, v) for k, v in figures.items() if max(len(vs) for vs in v.values()) > 1)
    if not figures:
        sys.exit("no figure taken in rounds in " + samples)
    columns = 3
    rows = math.ceil(len(figures) / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(5 * columns, 3.2 * rows), squeeze=False)
    random.seed(1)
    for ax, (figure, by_who) in zip(axes.flat, figures.items()):
        names = list(by_who)
        values = [by_who[n] for n in names]
        ax.boxplot(values, vert=False, widths=0.5, showfliers=False)
        for i, vs in enumerate(values, start=1):
            ax.scatter(vs, [i + random.uniform(-0.18, 0.18) for _ in vs], s=8, alpha=0.6)
        ax.set_yticks(range(1, len(names) + 1), names, fontsize=8)
        ax.set_title(figure, fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
        ax.grid(axis="x", alpha=0.3)
    for ax in list(axes.flat)[len(figures):]:
        ax.axis("off")
    fig.tight_layout()
    fig.savefig(png, dpi=90)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: plot.py samples.csv out.png")
    main(sys.argv[1], sys.argv[2])
