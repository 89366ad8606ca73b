#!/usr/bin/python3
"""Trains a three-class small-glyph model (grace notes or jump signs).

Reads the records of tools/smallglyphs (class, seed, width, height, 183
features), trains one linear squared-hinge model per class on standardised
features, and writes resources/models/<name>.bin in the layout of the engine's
glyph classifier: "MGLC", int32 1, double scale[183], offset[183], bias[3],
weights[183][3] (class j scores sum_k (x_k scale_k + offset_k) w_kj - bias_j).
Also a report and a sample of held-out glyphs with the trainer's answer.
Glyphs harvested from engraved pages (netcrops harvest) may join the drawn
ones: further --train files, weighted by --pages-weight, less the labels of
--pages-drop, and --held-pages, whose accuracy the report gives apart.
"""

import argparse
import collections
import json
import os
import shutil
import struct

import numpy as np

from train_text import FEATURES, Standardiser, balanced_weights, train_linear

RECORD = 4 + FEATURES


def load(path):
    rows = np.fromfile(path, dtype=np.int32).reshape(-1, RECORD)
    return rows[:, 0], rows[:, 4:].astype(np.float64)


def winners(model, x):
    z = x * model["scale"] + model["offset"]
    scores = z @ model["weights"] - model["bias"]
    best = np.full(len(x), -1)
    best_score = np.zeros(len(x))
    for j in range(3):
        better = (scores[:, j] > 0) & (scores[:, j] > best_score)
        best[better] = j
        best_score[better] = scores[better, j]
    return best, scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--labels", required=True, help="the three labels, e.g. 012 or CS0")
    parser.add_argument("--none", required=True, help="class index the model answers nothing with (its 'no')")
    parser.add_argument("--train", required=True, nargs="+", help="drawn glyphs first, then harvested ones")
    parser.add_argument("--held", required=True)
    parser.add_argument("--held-pages", help="held-out glyphs harvested from engraved pages")
    parser.add_argument("--pages-weight", type=float, default=4.0, help="cost of a harvested glyph against a drawn one")
    parser.add_argument("--pages-drop", default="", help="labels whose harvested training glyphs are left out")
    parser.add_argument("--held-glyphs")
    parser.add_argument("--held-dump-every", type=int, default=0)
    parser.add_argument("--models", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--seeds-note", default="")
    parser.add_argument("--lam", type=float, default=1e-3)
    parser.add_argument("--seed", type=int, default=36)
    args = parser.parse_args()

    parts = [load(path) for path in args.train]
    drop = [args.labels.index(c) for c in args.pages_drop]
    for i in range(1, len(parts)):
        keep = ~np.isin(parts[i][0], drop)
        parts[i] = (parts[i][0][keep], parts[i][1][keep])
    label = np.concatenate([p[0] for p in parts])
    x = np.concatenate([p[1] for p in parts])
    cost = np.concatenate([np.full(len(p[0]), 1.0 if i == 0 else args.pages_weight) for i, p in enumerate(parts)])
    held_label, held_x = load(args.held)
    scaler = Standardiser(x)
    z = scaler(x)
    weights = np.zeros((FEATURES, 3))
    bias = np.zeros(3)
    for j in range(3):
        y = np.where(label == j, 1.0, -1.0)
        w, b = train_linear(z, y, balanced_weights(y, cost), args.lam)
        weights[:, j] = w
        bias[j] = -b
    model = dict(scale=1.0 / scaler.std, offset=-scaler.mean / scaler.std, weights=weights, bias=bias)
    out = b"MGLC" + struct.pack("<i", 1)
    for key in ("scale", "offset", "bias"):
        out += np.asarray(model[key], "<f8").tobytes()
    out += np.asarray(weights, "<f8").tobytes()  # feature by feature, classes 0, 1, 2
    os.makedirs(args.models, exist_ok=True)
    open(os.path.join(args.models, args.name + ".bin"), "wb").write(out)

    best, scores = winners(model, held_x)
    # A glyph no class scores is the model's "no".
    answer = np.where(best < 0, int(args.none), best)
    confusions = collections.Counter((args.labels[w], args.labels[a]) for w, a in zip(held_label, answer) if w != a)
    report = dict(
        seeds=args.seeds_note,
        trainer_seed=args.seed,
        training_glyphs={args.labels[j]: int((label == j).sum()) for j in range(3)},
        held_out_glyphs={args.labels[j]: int((held_label == j).sum()) for j in range(3)},
        held_out_accuracy=round(float((answer == held_label).mean()), 4),
        held_out_accuracy_per_class={args.labels[j]: round(float((answer[held_label == j] == j).mean()), 4)
                                     for j in range(3) if (held_label == j).any()},
        worst_confusions=[["%s->%s" % k, v] for k, v in confusions.most_common(6)],
    )
    if len(parts) > 1:
        report["training_glyphs_from_pages"] = {args.labels[j]: int(sum((p[0] == j).sum() for p in parts[1:]))
                                                for j in range(3)}
    if args.held_pages:
        pages_label, pages_x = load(args.held_pages)
        pages_best, _ = winners(model, pages_x)
        pages_answer = np.where(pages_best < 0, int(args.none), pages_best)
        report["held_out_page_glyphs"] = {args.labels[j]: int((pages_label == j).sum()) for j in range(3)}
        report["held_out_page_accuracy"] = round(float((pages_answer == pages_label).mean()), 4)
        report["held_out_page_confusions"] = [["%s->%s" % (args.labels[w], args.labels[a]), v] for (w, a), v in
                                              collections.Counter(zip(pages_label, pages_answer)).most_common()
                                              if w != a]
    print(json.dumps(report, indent=1))
    json.dump(report, open(os.path.join(args.models, args.name + "-report.json"), "w"), indent=1)

    if args.sample and args.held_glyphs and args.held_dump_every > 0:
        os.makedirs(args.sample, exist_ok=True)
        rng = np.random.default_rng(args.seed)
        chosen, seen = [], collections.Counter()
        for i in rng.permutation(np.arange(0, len(held_x), args.held_dump_every)):
            top = np.sort(scores[i])[::-1]
            if min(abs(top[0]), abs(top[0] - top[1])) < 1e-3 or seen[held_label[i]] >= 8:
                continue
            seen[held_label[i]] += 1
            chosen.append(i)
        lines = ["# glyph\tanswer (the model's character; '_' for a space)"]
        for i in sorted(chosen):
            name = "%s-%d.pbm" % (args.name, i)
            shutil.copy(os.path.join(args.held_glyphs, "%d.pbm" % i), os.path.join(args.sample, name))
            character = args.labels[best[i]] if best[i] >= 0 else None
            lines.append("%s\t%s" % (name, character if character is not None else "none"))
        open(os.path.join(args.sample, args.name + "-answers.tsv"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
