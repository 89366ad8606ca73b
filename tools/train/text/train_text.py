#!/usr/bin/python3
"""Trains the character models of text reading from exported glyph features.

Reads the records of tools/textglyphs (training and held-out sets), trains
  svm_tree      one folded linear SVM per node of the character tree,
  svm_ranges    per-class feature ranges,
  digit_scorer  the ten-digit linear scorer and its aspect table,
  glyph_flag    the linear flag of accepted glyphs,
writes them as resources/models/<name>.bin, a report beside them, and a small
sample of held-out glyphs with the trainer's answers for the tests.

Run by scripts/train-text with Debian's python3 and numpy.
"""

import argparse
import collections
import json
import os
import re
import shutil
import struct
import sys

import numpy as np

FEATURES = 183
RECORD = 7 + FEATURES
KIND_CHARACTER, KIND_TOUCHING, KIND_PIECE, KIND_NO_CHARACTER = 0, 1, 2, 3
REJECT = "*"
# Glyphs a node trains on at most (a random subset beyond).
MAX_NODE_ROWS = 80000
# Share of its own training glyphs a leaf accepts at least.
LEAF_ACCEPTANCE = 0.985
# Refits of a node without the glyphs beyond this depth on the wrong side.
RAMP_ROUNDS = 4
RAMP_DEPTH = 1.0
# Refits of the inner nodes once the whole tree stands, and the weight there of a
# glyph that the subtree it belongs to misreads anyway.
REFIT_ROUNDS = 1
LOST_WEIGHT = 0.3

# Tree codes of the characters (capitals without a class train as small letters,
# 0 and O as o).
SIGN_CODES = {"'": "sa", ".": "sd", "!": "se", "%": "sf", "#": "sh", ":": "si", ";": "sj",
              "(": "sl", "-": "sm", "&": "sn", "?": "sq", ")": "sr", "/": "ss", "=": "st"}
TREE_CAPITALS = "ABDEFGHIJKLMNQRTY"
PUNCTUATION_LETTERS = "adefhijlmnqrst"


def tree_code(ch):
    """The tree code a character trains as, or None for no class of the tree."""
    if ch in "123456789" or ("a" <= ch <= "z"):
        return ch
    if ch in "0O":
        return "o"
    if "A" <= ch <= "Z":
        return "_" + ch if ch in TREE_CAPITALS else ch.lower()
    if ch == "\u00df":
        return "gs"
    return SIGN_CODES.get(ch)


def range_class(code):
    """Class number of a code in the range table (as the engine reads it)."""
    if len(code) == 1 and code in "123456789":
        return ord(code) - ord("1")
    if len(code) == 1 and "a" <= code <= "z":
        return 9 + ord(code) - ord("a")
    if code[0] == "_":
        return 35 + TREE_CAPITALS.index(code[1])
    if code[0] == "s" and len(code) == 2:
        return 52 + PUNCTUATION_LETTERS.index(code[1])
    return 0


def full_scale():
    scale = np.zeros(FEATURES, dtype=np.int64)
    scale[0] = 99
    for i in range(1, 69):
        scale[i] = 91 if (i - 1) % 4 >= 2 else 64
    scale[69:117] = 100
    scale[117:119] = 2048
    scale[119:] = 64
    return scale


def load(paths):
    rows = [np.fromfile(p, dtype=np.int32).reshape(-1, RECORD) for p in paths]
    return np.concatenate(rows) if rows else np.zeros((0, RECORD), dtype=np.int32)


class Data:
    def __init__(self, rows):
        self.rows = rows
        self.x = rows[:, 7:].astype(np.float64)
        self.kind = rows[:, 1]
        self.char = np.array([chr(c) if c else "" for c in rows[:, 0]], dtype=object)
        codes = []
        for ch, kind in zip(self.char, self.kind):
            codes.append(tree_code(ch) if kind == KIND_CHARACTER and ch else None)
        self.code = np.array([c if c else REJECT for c in codes], dtype=object)
        # A character of no class (a plus sign, a bracket ...) is ink the tree rejects.
        self.text = self.code != REJECT


# ---- the tree shape, read from the engine ------------------------------------------------

def read_shape(source):
    text = open(source, encoding="utf-8").read()
    nodes = {}
    for name, left, right, lid, rid, leaf in re.findall(
            r'\{"([^"]+)", "([^"]+)", "([^"]+)", (\d+), (\d+), (true|false)\}', text):
        nodes[name] = dict(name=name, left=left, right=right, ids=(int(lid), int(rid)), leaf=leaf == "true")
    if len(nodes) != 133 or "66" not in nodes:
        sys.exit("cannot read the tree shape from %s" % source)
    return nodes


def classes_below(nodes, name, memo={}):
    if name in memo:
        return memo[name]
    node = nodes[name]
    if node["leaf"]:
        result = {node["left"] if node["left"] != REJECT else node["right"]}
    else:
        result = classes_below(nodes, node["left"]) | classes_below(nodes, node["right"])
    memo[name] = result
    return result


# ---- linear two-class training ------------------------------------------------------------

# Rows the Hessian of a Newton step is measured on at most (the gradient sees them all).
HESSIAN_ROWS = 20000


def train_linear(x, y, weight, lam, start=None, rng=None):
    """L2-regularised squared-hinge linear model, solved by Newton steps.

    x: n x d standardised inputs; y: +1 / -1; weight: per-sample costs.
    start: (w, b) to begin from. Returns w (d) and b with decision w.x + b.
    """
    n, d = x.shape
    xb = np.hstack([x, np.ones((n, 1))])
    w = np.zeros(d + 1) if start is None else np.append(start[0], start[1])
    reg = np.full(d + 1, lam)
    reg[-1] = lam * 1e-3
    rng = rng if rng is not None else np.random.default_rng(0)

    def objective(v):
        margin = 1.0 - y * (xb @ v)
        active = margin > 0
        return 0.5 * np.sum(reg * v * v) + np.sum(weight[active] * margin[active] ** 2)

    current = objective(w)
    for _ in range(40):
        margin = 1.0 - y * (xb @ w)
        active = np.nonzero((margin > 0) & (weight > 0))[0]
        grad = reg * w - 2.0 * xb[active].T @ (weight[active] * y[active] * margin[active])
        # The Hessian on a sample of the active rows, scaled to their whole weight.
        sample = active
        if len(active) > HESSIAN_ROWS:
            sample = rng.choice(active, size=HESSIAN_ROWS, replace=False)
        scale = weight[active].sum() / max(weight[sample].sum(), 1e-300)
        xs = xb[sample]
        hess = np.diag(reg) + 2.0 * scale * np.einsum("ij,ik->jk", xs * weight[sample, None], xs)
        step = np.linalg.solve(hess, grad)
        t = 1.0
        while True:
            trial = w - t * step
            value = objective(trial)
            if value <= current - 1e-4 * t * grad @ step or t < 1e-4:
                break
            t *= 0.5
        if value > current:
            break
        w = trial
        done = current - value < 1e-7 * max(1.0, abs(current))
        current = value
        if done:
            break
    return w[:-1], w[-1]


def train_separator(x, y, weight, lam, rng):
    """A linear separator with the fewest weighted errors: the squared hinge first,
    then refits that leave out the glyphs far on the wrong side (a ramp loss), which
    otherwise pull the plane towards them. Returns w, b and the weighted error."""
    w, b = train_linear(x, y, weight, lam, rng=rng)
    wrong = lambda w, b: float(weight[y * (x @ w + b) <= 0].sum() / weight.sum())
    best = (w, b, wrong(w, b))
    for _ in range(RAMP_ROUNDS):
        keep = y * (x @ w + b) >= -RAMP_DEPTH
        w, b = train_linear(x, y, weight * keep, lam, start=(w, b), rng=rng)
        error = wrong(w, b)
        if error < best[2]:
            best = (w, b, error)
    return best


def balanced_weights(y, extra=None):
    weight = np.ones(len(y)) if extra is None else extra.astype(np.float64).copy()
    for side in (1, -1):
        mask = y == side
        total = weight[mask].sum()
        if total > 0:
            weight[mask] *= 0.5 * len(y) / total
    return weight / len(y)


class Standardiser:
    def __init__(self, x):
        self.mean = x.mean(axis=0)
        self.std = np.maximum(x.std(axis=0), 1.0)

    def __call__(self, x):
        return (x - self.mean) / self.std

    def fold(self, w, b):
        """Weights and offset rho on the raw features: d = sv.x - rho."""
        sv = w / self.std
        rho = -(b - np.sum(w * self.mean / self.std))
        return sv, rho


# ---- the tree ---------------------------------------------------------------------------

class Tree:
    def __init__(self, nodes):
        self.nodes = nodes
        self.models = {}  # name -> (sv, rho, labels)

    def decide(self, name, x):
        sv, rho, _ = self.models[name]
        return x @ sv - rho

    def walk(self, x, with_path=False, start="66"):
        """Result codes (with "*" for a winning reject side) of every row of x,
        walking from the node start."""
        n = len(x)
        result = np.empty(n, dtype=object)
        self.leaf_reached = np.empty(n, dtype=object)
        smallest = np.full(n, np.inf)
        pending = [(start, np.arange(n))]
        while pending:
            name, rows = pending.pop()
            if len(rows) == 0:
                continue
            node = self.nodes[name]
            if node["leaf"] and name not in self.models:
                self.leaf_reached[rows] = name
                continue
            d = self.decide(name, x[rows])
            smallest[rows] = np.minimum(smallest[rows], np.abs(d))
            labels = self.models[name][2]
            predicted = np.where(d > 0, labels[0], labels[1])
            left = predicted == node["ids"][0]
            if not node["leaf"]:
                pending.append((node["left"], rows[left]))
                pending.append((node["right"], rows[~left]))
                continue
            self.leaf_reached[rows] = name
            code = node["left"] if node["left"] != REJECT else node["right"]
            chosen_reject = np.where(left, node["left"] == REJECT, node["right"] == REJECT)
            result[rows] = np.where(chosen_reject, REJECT + code, code)
        return (result, smallest) if with_path else result


def order_top_down(nodes):
    order, stack = [], ["66"]
    while stack:
        name = stack.pop()
        order.append(name)
        node = nodes[name]
        if not node["leaf"]:
            stack += [node["right"], node["left"]]
    return order


def fit_inner(tree, name, data, xs, rows, weight, lam, rng):
    """Fits inner node name on the rows reaching it; returns the rows it sends
    to each child rightly and its weighted error."""
    node = tree.nodes[name]
    left = classes_below(tree.nodes, node["left"])
    in_left = np.isin(data.code[rows], list(left))
    picked = np.arange(len(rows))
    if len(rows) > MAX_NODE_ROWS:
        picked = np.sort(rng.choice(picked, size=MAX_NODE_ROWS, replace=False))
    y = np.where(in_left, 1.0, -1.0)
    cost = weight[picked] / weight[picked].sum()
    w, b, error = train_separator(xs[rows[picked]], y[picked], cost, lam, rng)
    scaler = tree.scaler
    sv, rho = scaler.fold(w, b)
    tree.models[name] = (sv, rho, node["ids"])
    goes_left = data.x[rows] @ sv - rho > 0
    return rows[in_left & goes_left], rows[~in_left & ~goes_left], in_left, error


def salvageable(tree, name, data, rows, in_left):
    """Whether each row, sent the right way at node name, ends on its own class."""
    node = tree.nodes[name]
    right = np.zeros(len(rows), dtype=bool)
    for side, mask in ((node["left"], in_left), (node["right"], ~in_left)):
        if mask.any():
            right[mask] = tree.walk(data.x[rows[mask]], start=side) == data.code[rows[mask]]
    return right


def fit_leaves(tree, data, xs, leaves, lam, seed, log):
    nodes = tree.nodes
    scaler = tree.scaler
    leaf_rng = np.random.default_rng([seed, 2])
    tree.walk(data.x)
    reached = tree.leaf_reached.copy()
    for name in leaves:
        node = nodes[name]
        code = node["left"] if node["left"] != REJECT else node["right"]
        class_on_left = node["left"] != REJECT
        positives = np.nonzero(data.code == code)[0]
        reach = np.nonzero(reached == name)[0]
        reach = reach[data.code[reach] != code]
        # Others that never reach the leaf are still not its class: a few of them, lightly.
        others = np.nonzero(data.code != code)[0]
        others = np.setdiff1d(others, reach)
        others = leaf_rng.choice(others, size=min(len(others), max(2000, 3 * len(positives))), replace=False)
        rows = np.concatenate([positives, reach, others])
        # A character sent to the wrong leaf is misread either way; the leaf's own
        # class and ink that is no character weigh most.
        reach_cost = np.where(data.code[reach] == REJECT, 1.0, 0.25)
        cost = np.concatenate([np.ones(len(positives)), reach_cost, np.full(len(others), 0.05)])
        y = np.concatenate([np.ones(len(positives)), -np.ones(len(reach) + len(others))])
        if not class_on_left:
            y = -y
        w, b = train_linear(xs[rows], y, cost / cost.sum(), lam)
        sv, rho = scaler.fold(w, b)
        # The leaf accepts at least LEAF_ACCEPTANCE of its own training glyphs.
        d = data.x[positives] @ sv - rho
        inside = d if class_on_left else -d
        low = np.quantile(inside, 1.0 - LEAF_ACCEPTANCE) if len(inside) else 0.0
        if low <= 0.0:
            shift = -low + 1e-6
            rho = rho - shift if class_on_left else rho + shift
        tree.models[name] = (sv, rho, node["ids"])
        log("leaf %s: %d of the class, %d reaching, %d others" % (name, len(positives), len(reach), len(others)))


def train_tree(nodes, data, scaler, seed, lam, log, inner_cache=None, refit_rounds=REFIT_ROUNDS):
    tree = Tree(nodes)
    tree.scaler = scaler
    # The leaves draw from their own generator, so they come out the same with the
    # inner nodes taken from the cache.
    rng = np.random.default_rng(seed)
    xs = scaler(data.x)
    order = order_top_down(nodes)
    inner = [n for n in order if not nodes[n]["leaf"]]
    leaves = [n for n in order if nodes[n]["leaf"]]
    if inner_cache and os.path.exists(inner_cache):
        cached = np.load(inner_cache)
        for name in inner:
            tree.models[name] = (cached["sv_" + name], float(cached["rho_" + name]), nodes[name]["ids"])
        log("inner nodes from %s" % inner_cache)
        fit_leaves(tree, data, xs, leaves, lam, seed, log)
        return tree
    # Top-down: a node learns from the glyphs of its classes that its ancestors sent
    # the right way (the others are lost whatever it decides).
    ones = np.ones(len(data.x))
    reaching = {"66": np.nonzero(data.text)[0]}
    for name in inner:
        rows = reaching.pop(name, np.zeros(0, dtype=np.int64))
        left_rows, right_rows, in_left, error = fit_inner(tree, name, data, xs, rows, ones[rows], lam, rng)
        reaching[nodes[name]["left"]] = left_rows
        reaching[nodes[name]["right"]] = right_rows
        log("node %s: %d left, %d right, %.4f wrong" % (name, in_left.sum(), (~in_left).sum(), error))
    fit_leaves(tree, data, xs, leaves, lam, seed, log)
    # Refits knowing the subtrees: a glyph its right subtree misreads anyway weighs
    # less, so the node spends its one plane on the glyphs it can still save.
    for round in range(refit_rounds):
        reaching = {"66": np.nonzero(data.text)[0]}
        for name in inner:
            rows = reaching.pop(name, np.zeros(0, dtype=np.int64))
            in_left = np.isin(data.code[rows], list(classes_below(nodes, nodes[name]["left"])))
            weight = np.where(salvageable(tree, name, data, rows, in_left), 1.0, LOST_WEIGHT)
            left_rows, right_rows, in_left, error = fit_inner(tree, name, data, xs, rows, weight, lam, rng)
            reaching[nodes[name]["left"]] = left_rows
            reaching[nodes[name]["right"]] = right_rows
            log("refit %d node %s: %.4f wrong" % (round, name, error))
        fit_leaves(tree, data, xs, leaves, lam, seed, log)
    if inner_cache and inner:
        np.savez(inner_cache, **{("sv_" + n): tree.models[n][0] for n in inner},
                 **{("rho_" + n): tree.models[n][1] for n in inner})
    return tree


def write_tree(path, nodes, tree):
    out = bytearray(b"MSVT" + struct.pack("<iii", 1, len(nodes), 0))
    for name in sorted(nodes):
        sv, rho, labels = tree.models[name]
        out += name.encode("ascii").ljust(8, b"\0")
        out += struct.pack("<iiiiii", 1, labels[0], labels[1], 1, 0, 0)
        out += np.asarray(sv, dtype="<f8").tobytes()
        out += struct.pack("<d", 1.0)
        out += struct.pack("<d", rho)
    open(path, "wb").write(bytes(out))


# ---- ranges -----------------------------------------------------------------------------

def train_ranges(data):
    scale = full_scale()
    table = np.zeros((132, FEATURES), dtype=np.int64)
    table[1::2] = scale
    by_class = collections.defaultdict(list)
    for i, code in enumerate(data.code):
        if code != REJECT and code != "gs":
            by_class[range_class(code)].append(i)
    for k, rows in by_class.items():
        x = data.rows[rows, 7:].astype(np.int64)
        low = np.clip(x.min(axis=0), 0, scale)
        high = np.clip(x.max(axis=0), 0, scale)
        table[2 * k] = low
        table[2 * k + 1] = np.maximum(high, low)
    return table


def write_ranges(path, table):
    open(path, "wb").write(b"MSVR" + struct.pack("<i", 1) + table.astype("<i4").tobytes())


def out_of_range(table, codes, x):
    scale = full_scale().astype(np.float64)
    result = np.zeros(len(codes), dtype=bool)
    for i, code in enumerate(codes):
        # Rejected codes are not checked; a code beginning with g never leaves its ranges.
        if code.startswith(REJECT) or code[0] == "g":
            continue
        k = range_class(code)
        low, high = table[2 * k], table[2 * k + 1]
        excursion = np.maximum(0, x[i] - high) + np.maximum(0, low - x[i])
        room = scale - (high - low)
        with np.errstate(divide="ignore", invalid="ignore"):
            rel = np.where(excursion > 0, np.where(room > 0, excursion / np.maximum(room, 1e-300), np.inf), 0.0)
        result[i] = rel.sum() / FEATURES >= 0.001
    return result


def final_answers(tree, table, data):
    codes, margin = tree.walk(data.x, with_path=True)
    outside = out_of_range(table, codes, data.x)
    answers = np.array([REJECT + c if o else c for c, o in zip(codes, outside)], dtype=object)
    return codes, outside, answers, margin


# ---- digit scorer -----------------------------------------------------------------------

def train_digits(data, rng, lam):
    digits = np.array([ch in "0123456789" and k == KIND_CHARACTER for ch, k in zip(data.char, data.kind)])
    positive_rows = np.nonzero(digits)[0]
    other_rows = np.nonzero(~digits)[0]
    other_rows = rng.choice(other_rows, size=min(len(other_rows), len(positive_rows)), replace=False)
    rows = np.concatenate([positive_rows, other_rows])
    x = data.x[rows, :69]
    label = np.array([int(data.char[r]) if digits[r] else -1 for r in rows])
    scaler = Standardiser(x)
    z = scaler(x)
    weights = np.zeros((69, 10))
    bias = np.zeros(10)
    for digit in range(10):
        y = np.where(label == digit, 1.0, -1.0)
        cost = np.where(label == digit, 1.0, np.where(label >= 0, 1.0, 0.5))
        w, b, _ = train_separator(z, y, balanced_weights(y, cost), lam, rng)
        weights[:, digit] = w
        bias[digit] = -b
    aspect = np.zeros((10, 2, FEATURES), dtype=np.int64)
    for digit in range(10):
        of = data.rows[positive_rows[label[:len(positive_rows)] == digit], 7:]
        aspect[digit, 0] = of.min(axis=0)
        aspect[digit, 1] = of.max(axis=0)
    return dict(scale=1.0 / scaler.std, shift=-scaler.mean / scaler.std, weights=weights, bias=bias, aspect=aspect)


def digit_answers(model, x):
    z = x[:, :69] * model["scale"] + model["shift"]
    scores = z @ model["weights"] - model["bias"]
    best = np.full(len(x), -1)
    best_score = np.zeros(len(x))
    for digit in range(10):
        better = scores[:, digit] > best_score
        best[better] = digit
        best_score[better] = scores[better, digit]
    accepted = best.copy()
    for i, b in enumerate(best):
        if b >= 0 and not (model["aspect"][b, 0, 0] <= x[i, 0] <= model["aspect"][b, 1, 0]):
            accepted[i] = -1
    return best, accepted, scores


def write_digits(path, model):
    out = b"MDGS" + struct.pack("<i", 1)
    out += np.asarray(model["scale"], "<f8").tobytes() + np.asarray(model["shift"], "<f8").tobytes()
    out += np.asarray(model["weights"], "<f8").tobytes() + np.asarray(model["bias"], "<f8").tobytes()
    out += np.asarray(model["aspect"], "<i4").tobytes()
    open(path, "wb").write(out)


# ---- glyph flag -------------------------------------------------------------------------

FLAG_INPUTS = [i for i in range(FEATURES) if i != 146]


def flag_inputs(x):
    return np.hstack([x[:, FLAG_INPUTS], np.zeros((len(x), 1))])


def train_flag(inputs, right, lam, rng):
    scaler = Standardiser(inputs[:, :182])
    y = np.where(right, 1.0, -1.0)
    w, b, _ = train_separator(scaler(inputs[:, :182]), y, balanced_weights(y), lam, rng)
    scale = np.append(1.0 / scaler.std, 1.0)
    shift = np.append(-scaler.mean / scaler.std, 0.0)
    # The engine holds the 183rd input at 0; its weight is 0.
    weights = np.append(w, 0.0)
    return dict(scale=scale, shift=shift, bias=-b, weights=weights)


def flag_values(model, inputs):
    return (inputs * model["scale"] + model["shift"]) @ model["weights"] - model["bias"]


def write_flag(path, model):
    out = b"MGFL" + struct.pack("<i", 1)
    out += np.asarray(model["scale"], "<f8").tobytes() + np.asarray(model["shift"], "<f8").tobytes()
    out += struct.pack("<d", model["bias"]) + np.asarray(model["weights"], "<f8").tobytes()
    open(path, "wb").write(out)


# ---- main -------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--train", nargs="+", required=True)
    parser.add_argument("--held", nargs="+", required=True)
    parser.add_argument("--held-glyphs", help="dump dir of the held-out export (record.pbm)")
    parser.add_argument("--held-dump-every", type=int, default=0)
    parser.add_argument("--shape", required=True, help="SvmTree.cpp of the engine")
    parser.add_argument("--models", required=True, help="resources/models")
    parser.add_argument("--sample", help="directory for the tests' sample of held-out glyphs")
    parser.add_argument("--seed", type=int, default=36)
    parser.add_argument("--lam", type=float, default=1e-4)
    parser.add_argument("--seeds-note", default="")
    parser.add_argument("--refit-rounds", type=int, default=REFIT_ROUNDS,
                        help="refits of the inner nodes once the tree stands")
    parser.add_argument("--inner-cache", help="inner-node models kept between runs (retrains the leaves only)")
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    log = lambda text: print(text, flush=True)
    train = Data(load(args.train))
    held = Data(load(args.held))
    log("training glyphs %d, held-out glyphs %d" % (len(train.x), len(held.x)))
    nodes = read_shape(args.shape)
    scaler = Standardiser(train.x)
    tree = train_tree(nodes, train, scaler, args.seed, args.lam, log, args.inner_cache, args.refit_rounds)
    ranges = train_ranges(train)

    os.makedirs(args.models, exist_ok=True)
    write_tree(os.path.join(args.models, "svm_tree.bin"), nodes, tree)
    write_ranges(os.path.join(args.models, "svm_ranges.bin"), ranges)

    report = collections.OrderedDict()
    report["seeds"] = args.seeds_note
    report["trainer seed"] = args.seed
    report["training glyphs"] = dict(collections.Counter(int(k) for k in train.kind))
    report["held-out glyphs"] = dict(collections.Counter(int(k) for k in held.kind))

    # Tree and ranges on the held-out set.
    codes, outside, answers, margins = final_answers(tree, ranges, held)
    text = held.text
    right = answers[text] == held.code[text]
    tree_right = codes[text] == held.code[text]
    rejected = np.array([a.startswith(REJECT) for a in answers])
    confusions = collections.Counter()
    for want, got in zip(held.code[text], answers[text]):
        if want != got:
            confusions[(want, got)] += 1
    per_class = {}
    for code in sorted(set(held.code[text])):
        mask = held.code[text] == code
        per_class[code] = round(float(right[mask].mean()), 4)
    worst_classes = sorted(per_class.items(), key=lambda kv: kv[1])[:12]
    sizes = held.rows[text, 3]
    by_size = {}
    for low, high in ((8, 11), (12, 17), (18, 27), (28, 40)):
        mask = (sizes >= low) & (sizes <= high)
        if mask.any():
            by_size["%d-%d px" % (low, high)] = round(float(right[mask].mean()), 4)
    report["svm_tree"] = dict(
        classes=len(set(train.code[train.text])),
        training_glyphs_of_classes=int(train.text.sum()),
        held_out_characters=int(text.sum()),
        held_out_accuracy_tree=round(float(tree_right.mean()), 4),
        held_out_accuracy_tree_and_ranges=round(float(right.mean()), 4),
        held_out_accuracy_by_font_size=by_size,
        held_out_rejected=round(float(rejected[text].mean()), 4),
        held_out_out_of_range=round(float(outside[text].mean()), 4),
        non_text_ink_rejected=round(float(rejected[~text].mean()), 4) if (~text).any() else None,
        worst_confusions=[["%s->%s" % k, v] for k, v in confusions.most_common(15)],
        worst_classes=worst_classes,
    )
    log(json.dumps(report["svm_tree"], indent=1))

    digits = train_digits(train, rng, args.lam)
    write_digits(os.path.join(args.models, "digit_scorer.bin"), digits)
    is_digit = np.array([ch in "0123456789" and k == KIND_CHARACTER for ch, k in zip(held.char, held.kind)])
    best, accepted, _ = digit_answers(digits, held.x)
    want = np.array([int(ch) if d else -1 for ch, d in zip(held.char, is_digit)])
    digit_confusions = collections.Counter(
        (int(w), int(a)) for w, a in zip(want[is_digit], accepted[is_digit]) if w != a)
    report["digit_scorer"] = dict(
        held_out_digits=int(is_digit.sum()),
        held_out_accuracy=round(float((accepted[is_digit] == want[is_digit]).mean()), 4),
        non_digits_rejected=round(float((accepted[~is_digit] < 0).mean()), 4),
        worst_confusions=[["%d->%d" % k, v] for k, v in digit_confusions.most_common(10)],
    )
    log(json.dumps(report["digit_scorer"], indent=1))

    # The flag: accepted glyphs (the sharp s excepted), right or not.
    train_codes, _, train_answers, _ = final_answers(tree, ranges, train)
    accepted_rows = np.array([not a.startswith(REJECT) and a != "gs" for a in train_answers])
    flag = train_flag(flag_inputs(train.x[accepted_rows]),
                      train_answers[accepted_rows] == train.code[accepted_rows], args.lam, rng)
    write_flag(os.path.join(args.models, "glyph_flag.bin"), flag)
    held_accepted = np.array([not a.startswith(REJECT) and a != "gs" for a in answers])
    held_right = answers[held_accepted] == held.code[held_accepted]
    flags = flag_values(flag, flag_inputs(held.x[held_accepted])) >= 0
    report["glyph_flag"] = dict(
        training_accepted=int(accepted_rows.sum()),
        held_out_accepted=int(held_accepted.sum()),
        held_out_accuracy=round(float((flags == held_right).mean()), 4),
        right_flagged_1=round(float(flags[held_right].mean()), 4),
        wrong_flagged_0=round(float((~flags[~held_right]).mean()), 4) if (~held_right).any() else None,
    )
    log(json.dumps(report["glyph_flag"], indent=1))

    with open(os.path.join(args.models, "text-models-report.json"), "w") as f:
        json.dump(report, f, indent=1, ensure_ascii=False)
        f.write("\n")

    if args.sample and args.held_glyphs and args.held_dump_every > 0:
        write_sample(args, held, codes, answers, margins, digits, flag, rng)


def write_sample(args, held, codes, answers, margins, digits, flag, rng):
    """Held-out glyphs with the trainer's answers, for the tests (clear margins only)."""
    os.makedirs(args.sample, exist_ok=True)
    best, accepted, scores = digit_answers(digits, held.x)
    values = flag_values(flag, flag_inputs(held.x))
    dumped = np.arange(0, len(held.x), args.held_dump_every)
    chosen, seen = [], collections.Counter()
    for i in rng.permutation(dumped):
        if margins[i] < 1e-3 or abs(values[i]) < 1e-3:
            continue
        top = np.sort(scores[i])[::-1]
        if abs(top[0]) < 1e-3 or abs(top[0] - top[1]) < 1e-3:
            continue
        key = held.code[i] if held.code[i] != REJECT else "kind%d" % held.kind[i]
        if seen[key] >= 2:
            continue
        seen[key] += 1
        chosen.append(i)
        if len(chosen) >= 120:
            break
    lines = ["# glyph\ttree\tanswer\tdigit\tflag"]
    for i in sorted(chosen):
        name = "%d.pbm" % i
        shutil.copy(os.path.join(args.held_glyphs, name), os.path.join(args.sample, name))
        lines.append("%s\t%s\t%s\t%d\t%d" % (name, codes[i], answers[i], accepted[i], 1 if values[i] >= 0 else 0))
    open(os.path.join(args.sample, "answers.tsv"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
