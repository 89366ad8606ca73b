#!/usr/bin/python3
"""Trains one net of the engine's shape on the windows netcrops wrote and writes
its weight stream (little-endian floats, the layout the engine's loader reads).

usage: train.py NET CODES TRAIN_DIR HELDOUT_DIR OUT.bin REPORT [--epochs N] [--seed S] [--samples OUT]
       train.py ... --evaluate   (scores the blob OUT.bin on the held-out windows, trains nothing)
CODES: the class codes in output order, comma separated."""

import argparse
import sys
import time

import numpy as np

RECORD = np.dtype([("head", "<i4", 5), ("px", "u1", 841)])


def load(directory, net, harvest_copies=1):
    parts = []
    for suffix, copies in ((".crops", 1), (".harvest", harvest_copies)):
        try:
            parts.extend([np.fromfile(f"{directory}/{net}{suffix}", dtype=RECORD)] * copies)
        except FileNotFoundError:
            pass
    return np.concatenate(parts) if parts else np.zeros(0, RECORD)


def inputs(records):
    """Engine input values, indexed [n, x, y]: ink 1.0, paper -0.9921875."""
    return pixel_inputs(records["px"])


def pixel_inputs(px):
    """inputs() of the records' pixels alone (kept as bytes until a batch needs them)."""
    px = px.reshape(-1, 29, 29).transpose(0, 2, 1).astype(np.float32)
    return 1.0 - px / 128.0


def mm(a, b):
    """a @ b; numpy's own loops beat the reference BLAS Debian installs by default."""
    return np.einsum("ij,jk->ik", a, b)


def patches(a, size, kernel=5, stride=2):
    """a [n, w, h, maps] -> [n, size, size, maps * kernel * kernel], term order map, kx, ky."""
    n, _, _, maps = a.shape
    out = np.empty((n, size, size, maps, kernel, kernel), np.float32)
    span = stride * (size - 1) + 1
    for kx in range(kernel):
        for ky in range(kernel):
            out[:, :, :, :, kx, ky] = a[:, kx:kx + span:stride, ky:ky + span:stride, :]
    return out.reshape(n, size, size, maps * kernel * kernel)


def unpatch(d, shape, size, kernel=5, stride=2):
    n, w, h, maps = shape
    d = d.reshape(n, size, size, maps, kernel, kernel)
    out = np.zeros(shape, np.float32)
    span = stride * (size - 1) + 1
    for kx in range(kernel):
        for ky in range(kernel):
            out[:, kx:kx + span:stride, ky:ky + span:stride, :] += d[:, :, :, :, kx, ky]
    return out


class Net:
    def __init__(self, classes, rnd):
        def init(rows, cols):
            return (rnd.uniform(-1, 1, (rows, cols)) * np.sqrt(3.0 / cols)).astype(np.float32)
        self.p = {"w1": init(6, 25), "b1": np.zeros(6, np.float32),
                  "w2": init(50, 150), "b2": np.zeros(50, np.float32),
                  "w3": init(100, 1250), "b3": np.zeros(100, np.float32),
                  "w4": init(classes, 100), "b4": np.zeros(classes, np.float32)}

    def forward(self, x):
        p = self.p
        c = {}
        c["p1"] = patches(x[:, :, :, None], 13)
        c["a1"] = np.tanh(mm(c["p1"].reshape(-1, 25), p["w1"].T).reshape(*c["p1"].shape[:3], 6) + p["b1"])
        c["p2"] = patches(c["a1"], 5)
        c["a2"] = np.tanh(mm(c["p2"].reshape(-1, 150), p["w2"].T).reshape(*c["p2"].shape[:3], 50) + p["b2"])
        c["f2"] = c["a2"].transpose(0, 3, 1, 2).reshape(len(x), 1250)  # map, x, y
        c["a3"] = np.tanh(mm(c["f2"], p["w3"].T) + p["b3"])
        c["z4"] = mm(c["a3"], p["w4"].T) + p["b4"]
        return c

    def backward(self, x, c, dz4):
        p, g = self.p, {}
        n = len(x)
        g["w4"] = mm(dz4.T, c["a3"])
        g["b4"] = dz4.sum(0)
        d3 = mm(dz4, p["w4"]) * (1 - c["a3"] ** 2)
        g["w3"] = mm(d3.T, c["f2"])
        g["b3"] = d3.sum(0)
        df2 = mm(d3, p["w3"])
        d2 = df2.reshape(n, 50, 5, 5).transpose(0, 2, 3, 1) * (1 - c["a2"] ** 2)
        g["w2"] = mm(d2.reshape(-1, 50).T, c["p2"].reshape(-1, 150))
        g["b2"] = d2.sum((0, 1, 2))
        da1 = unpatch(mm(d2.reshape(-1, 50), p["w2"]), c["a1"].shape, 5)
        d1 = da1 * (1 - c["a1"] ** 2)
        g["w1"] = mm(d1.reshape(-1, 6).T, c["p1"].reshape(-1, 25))
        g["b1"] = d1.sum((0, 1, 2))
        return g

    def outputs(self, x, batch=512):
        """x: inputs, or the records' pixels (bytes) converted a batch at a time."""
        convert = pixel_inputs if x.dtype == np.uint8 else (lambda b: b)
        return np.concatenate([np.tanh(self.forward(convert(x[i:i + batch]))["z4"])
                               for i in range(0, len(x), batch)] or [np.zeros((0, len(self.p["b4"])), np.float32)])

    def stream(self):
        p = self.p
        classes = len(p["b4"])
        parts = [np.array([6, 13, 13, 5, 5, 1, 29, 29, 0]), p["w1"].ravel(), p["b1"],
                 np.array([50, 5, 5, 5, 5, 6, 13, 13, 0]), p["w2"].ravel(), p["b2"],
                 np.array([100, 1250, 0]), np.hstack([p["w3"], p["b3"][:, None]]).ravel(),
                 np.array([classes, 100, 0]), np.hstack([p["w4"], p["b4"][:, None]]).ravel()]
        return np.concatenate([np.asarray(a, np.float32) for a in parts]).astype("<f4")


def read_stream(path, classes):
    """The weights of a blob stream() wrote."""
    a = np.fromfile(path, "<f4")
    net = Net(classes, np.random.default_rng(0))
    at = 9
    for name, size in (("w1", 150), ("b1", 6)):
        net.p[name] = a[at:at + size].reshape(net.p[name].shape)
        at += size
    at += 9
    for name, size in (("w2", 7500), ("b2", 50)):
        net.p[name] = a[at:at + size].reshape(net.p[name].shape)
        at += size
    for w, b, rows, cols in (("w3", "b3", 100, 1250), ("w4", "b4", classes, 100)):
        at += 3
        block = a[at:at + rows * (cols + 1)].reshape(rows, cols + 1)
        net.p[w], net.p[b] = block[:, :cols].copy(), block[:, cols].copy()
        at += rows * (cols + 1)
    if at != len(a):
        raise ValueError(f"{path}: not a stream of {classes} classes")
    return net


def train(net, x, y, classes, epochs, per_epoch, rnd, log, loss_kind="tanh", schedule="step", balance=0.5):
    # Draws weighted by the inverse square root (balance 0.5) of the class's count: rare
    # classes come up far more often than their share, while "none" keeps the largest
    # one and with it the net's caution against false finds.
    # Windows of no class (label -1, the tanh loss only) count as one more class.
    counts = np.bincount(y + 1, minlength=classes + 1).astype(np.float64)
    weight = np.where(counts > 0, np.maximum(counts, 1) ** -balance, 0.0)
    prob = weight[y + 1] / weight[y + 1].sum()
    per_epoch = min(len(x) * 2, per_epoch)
    m = {k: np.zeros_like(v) for k, v in net.p.items()}
    v = {k: np.zeros_like(v) for k, v in net.p.items()}
    step, lr, batch = 0, 1e-3, 64
    for epoch in range(epochs):
        if schedule == "cosine":
            # Long runs: the rate falls smoothly from 1e-3 to a twentieth of it.
            lr = 1e-3 * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * epoch / max(1, epochs - 1))))
        order = rnd.choice(len(x), per_epoch, p=prob)
        loss = 0.0
        for i in range(0, per_epoch, batch):
            idx = order[i:i + batch]
            xb = pixel_inputs(x[idx]) if x.dtype == np.uint8 else x[idx]
            # Shifts by up to a pixel keep the net from learning exact positions.
            if rnd.random() < 0.5:
                xb = np.roll(xb, rnd.integers(-1, 2), axis=1 + rnd.integers(0, 2))
            c = net.forward(xb)
            if loss_kind == "softmax":
                z = c["z4"] - c["z4"].max(1, keepdims=True)
                e = np.exp(z)
                s = e / e.sum(1, keepdims=True)
                loss -= np.log(s[np.arange(len(idx)), y[idx]] + 1e-9).sum()
                s[np.arange(len(idx)), y[idx]] -= 1
            else:
                # The engine reads every output as a probability of its own,
                # (tanh(z) + 1) / 2 = sigmoid(2z): one logistic loss per class.
                t = -np.ones_like(c["z4"])
                known = y[idx] >= 0
                t[np.arange(len(idx))[known], y[idx][known]] = 1
                mz = -2 * t * c["z4"]
                loss += (np.maximum(mz, 0) + np.log1p(np.exp(-np.abs(mz)))).sum()
                s = -2 * t / (1 + np.exp(np.minimum(-mz, 50)))
            g = net.backward(xb, c, (s / len(idx)).astype(np.float32))
            step += 1
            for k in net.p:
                m[k] = 0.9 * m[k] + 0.1 * g[k]
                v[k] = 0.999 * v[k] + 0.001 * g[k] ** 2
                net.p[k] -= (lr * (m[k] / (1 - 0.9 ** step)) / (np.sqrt(v[k] / (1 - 0.999 ** step)) + 1e-8)).astype(np.float32)
        if schedule == "step" and epoch == epochs * 2 // 3:
            lr *= 0.3
        log(f"  epoch {epoch + 1}: loss {loss / per_epoch:.4f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("net")
    ap.add_argument("codes")
    ap.add_argument("train_dir")
    ap.add_argument("heldout_dir")
    ap.add_argument("out")
    ap.add_argument("report")
    ap.add_argument("--epochs", type=int, default=12)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--samples")
    ap.add_argument("--max", type=int, default=60000)
    ap.add_argument("--per-epoch", type=int, default=30000, help="windows drawn per epoch")
    ap.add_argument("--evaluate", action="store_true", help="score the blob OUT.bin on the held-out windows only")
    ap.add_argument("--harvest-copies", type=int, default=1,
                    help="copies of each harvested training window (the callers' windows weigh more)")
    ap.add_argument("--loss", choices=("tanh", "softmax"), default="tanh",
                    help="tanh: each output its own probability, as the engine reads it; softmax: the first blobs' loss")
    ap.add_argument("--schedule", choices=("step", "cosine"), default="step",
                    help="step: the rate falls to 0.3 after two thirds of the epochs; cosine: smoothly")
    ap.add_argument("--merge", default="",
                    help="groups of codes a window fitted to the ink cannot tell apart (e.g. 68/36 80/48): "
                         "the report adds the accuracy with each group counted as one class")
    ap.add_argument("--heights", default="",
                    help="window heights splitting the held-out accuracy (e.g. 10,14,20,30)")
    ap.add_argument("--balance", type=float, default=0.5,
                    help="draws weighted by a class's count to the power -BALANCE (0: as they come)")
    a = ap.parse_args()
    codes = [int(c) for c in a.codes.split(",")]
    index = {c: i for i, c in enumerate(codes)}
    rnd = np.random.default_rng(a.seed)

    # Label 0: a window of none of the classes (the character net's unions), which
    # only the tanh loss can learn from (every output low).
    def prepare(records, none=False):
        keep = np.array([int(l) in index or (none and int(l) == 0) for l in records["head"][:, 0]], bool)
        records = records[keep] if len(records) else records
        return records, records["px"], np.array([index.get(int(l), -1) for l in records["head"][:, 0]], np.int64)

    if a.evaluate:
        _, hx, hy = prepare(load(a.heldout_dir, a.net))
        guess = read_stream(a.out, len(codes)).outputs(hx).argmax(1)
        confusions = {}
        for t, g in zip(hy, guess):
            if t != g:
                confusions[(codes[t], codes[g])] = confusions.get((codes[t], codes[g]), 0) + 1
        worst = sorted(confusions.items(), key=lambda kv: -kv[1])[:5]
        with open(a.report, "w") as report:
            report.write(f"{a.net}: {len(hx)} windows, accuracy {100 * float((guess == hy).mean()):.2f} %; worst: " +
                         (", ".join(f"{t} -> {g}: {n}" for (t, g), n in worst) or "none") + "\n")
        return 0
    train_records, x, y = prepare(load(a.train_dir, a.net, a.harvest_copies), a.loss == "tanh")
    if len(x) > a.max:
        pick = rnd.choice(len(x), a.max, replace=False)
        train_records, x, y = train_records[pick], x[pick], y[pick]
    held_records, hx, hy = prepare(load(a.heldout_dir, a.net), True)
    held_none = hx[hy < 0]
    held_records, hx, hy = held_records[hy >= 0], hx[hy >= 0], hy[hy >= 0]
    if len(x) == 0 or len(set(y.tolist()) - {-1}) < 2:
        print(f"{a.net}: too few training windows ({len(x)})", file=sys.stderr)
        return 1
    started = time.time()
    lines = []
    log = lambda s: (print(s, file=sys.stderr), lines.append(s))
    net = Net(len(codes), rnd)
    train(net, x, y, len(codes), a.epochs, a.per_epoch, rnd, log, a.loss, a.schedule, a.balance)
    net.stream().tofile(a.out)

    with open(a.report, "w") as report:
        def counts(labels):
            text = ", ".join(f"{codes[c]}: {int(n)}" for c, n in enumerate(np.bincount(labels[labels >= 0], minlength=len(codes))) if n)
            return text + (f", none of them: {int((labels < 0).sum())}" if (labels < 0).any() else "")
        report.write(f"## {a.net}\n\n- classes (codes in output order): {a.codes}\n- seed {a.seed}, epochs {a.epochs} of {min(2 * len(x), a.per_epoch)} draws, "
                     f"{time.time() - started:.0f} s, {a.loss} loss\n- training windows: {len(x)} ({counts(y)})\n")
        report.write(f"- held-out windows: {len(hx)} ({counts(hy) if len(hx) else 'none'})\n")
        if len(hx):
            out = net.outputs(hx)
            guess = out.argmax(1)
            accuracy = float((guess == hy).mean())
            report.write(f"- held-out accuracy: {100 * accuracy:.2f} %\n")
            if a.merge:
                same = np.arange(len(codes))
                for group in a.merge.split():
                    members = [index[int(c)] for c in group.split("/") if int(c) in index]
                    same[members] = members[0]
                report.write(f"- held-out accuracy with {a.merge} each counted as one class: "
                             f"{100 * float((same[guess] == same[hy]).mean()):.2f} %\n")
            if a.heights:
                edges = [0] + [int(h) for h in a.heights.split(",")] + [1 << 30]
                height = held_records["head"][:, 4]
                parts = []
                for low, high in zip(edges, edges[1:]):
                    at = (height >= low) & (height < high)
                    if at.any():
                        span = f"{low}-{high - 1}" if high < 1 << 30 else f"{low} and more"
                        parts.append(f"{span} px {100 * float((guess[at] == hy[at]).mean()):.2f} % of {int(at.sum())}")
                report.write("- held-out accuracy by window height: " + ", ".join(parts) + "\n")
            confusions = {}
            for t, g in zip(hy, guess):
                if t != g:
                    confusions[(codes[t], codes[g])] = confusions.get((codes[t], codes[g]), 0) + 1
            worst = sorted(confusions.items(), key=lambda kv: -kv[1])[:5]
            report.write("- worst confusions (true -> answered: count): " +
                         (", ".join(f"{t} -> {g}: {n}" for (t, g), n in worst) or "none") + "\n")
            if len(held_none):
                low = float((net.outputs(held_none).max(1) < 0).mean())
                report.write(f"- held-out windows of none of the classes: {len(held_none)}, every output below 0.5 "
                             f"(tanh below 0) for {100 * low:.2f} %\n")
            print(f"{a.net}: held-out accuracy {100 * accuracy:.2f} % on {len(hx)}", file=sys.stderr)
            if a.samples:
                # A few held-out windows of every class with the trainer's answer.
                rows = []
                for c in range(len(codes)):
                    rows.extend(np.where(hy == c)[0][:3].tolist())
                with open(a.samples, "wb") as f:
                    for i in rows:
                        top = np.sort(out[i])[::-1]
                        head = np.array([codes[int(out[i].argmax())]], "<i4").tobytes()
                        f.write(head + np.array([top[0] - top[1]], "<f4").tobytes() + held_records["px"][i].tobytes())
        report.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
