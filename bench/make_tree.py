#!/usr/bin/env python3
"""Makes the benchmark's reference tree, deterministically, if it is missing.

Two shapes:

* reference (default): about 24,000 files and 2.2 GB in nested folders. 81% of the distinct
  contents are 1-16 KiB, 18% 16-256 KiB, 1% 1-8 MiB; about a third of all files are copies of
  another file (groups of 2 to 4); some same-size pairs differ only in their last byte (the
  worst case: both are read whole and still differ) and some only in their first bytes (told
  apart by the head read alone).
* small (--small N): N files of 16-4096 bytes, a third of them copies, 1000 files to a folder,
  for measuring how time and memory grow with the file count.
* big (--big BYTES): four files of BYTES each, two equal pairs, for the cost per byte of the
  whole-file hashing.

The tree is written to a sibling temporary folder and renamed into place when complete, so an
interrupted run never leaves a half-made tree behind. A manifest beside the tree
(TREE.manifest.json) records what was built, including the duplicate group count and the
wasted bytes the tree was built to have; run.py checks the program against it.

Nothing here ever deletes a folder it did not create in the same run.
"""

import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time
from pathlib import Path

GENERATOR_VERSION = 1
KIB = 1024
MIB = 1024 * 1024
DEFAULT_TREE = "/tmp/ostrel-bench-tree"
DEFAULT_SEED = 20240611


def default_tree(small=None, big=None):
    base = os.environ.get("BENCH_TREE_DIR", "/tmp")
    if small:
        return Path(base) / f"ostrel-bench-small-{small}"
    if big:
        return Path(base) / f"ostrel-bench-big-{big}"
    return Path(os.environ.get("BENCH_TREE", DEFAULT_TREE))


def manifest_path(tree):
    tree = Path(tree)
    return tree.with_name(tree.name + ".manifest.json")


def _repo_root():
    return Path(__file__).resolve().parent.parent


def _refuse_inside_repo(tree):
    repo = _repo_root()
    resolved = Path(os.path.abspath(tree))
    try:
        resolved.relative_to(repo)
    except ValueError:
        return
    sys.exit(f"make_tree: refusing to build {resolved} inside the repository {repo}; "
             "choose a folder outside it (e.g. /tmp/ostrel-bench-tree)")


class _Layout:
    """Decides where files go; keeps names unique per folder."""

    def __init__(self, dirs, rng):
        self.dirs = dirs
        self.rng = rng
        self.taken = set()

    def place(self, name, avoid=None):
        for _ in range(20):
            d = self.rng.choice(self.dirs)
            if d != avoid and (d, name) not in self.taken:
                break
        stem, dot, ext = name.partition(".")
        candidate, n = name, 1
        while (d, candidate) in self.taken:
            n += 1
            candidate = f"{stem} ({n}).{ext}" if dot else f"{name} ({n})"
        self.taken.add((d, candidate))
        return d, candidate


def _nested_dirs(rng, target):
    """A random folder hierarchy of about `target` folders, up to five levels deep."""
    words = ["photos", "docs", "music", "backup", "projects", "archive", "misc", "2019", "2020",
             "2021", "2022", "2023", "old", "new", "export", "raw", "src", "notes", "mail",
             "scans", "videos", "downloads", "work", "home", "shared"]
    dirs = [""]
    frontier = [""]
    while frontier and len(dirs) < target:
        parent = frontier.pop(0)
        depth = parent.count("/") + (1 if parent else 0)
        fan = rng.choice([2, 3, 4, 5, 6]) if depth < 2 else rng.choice([0, 0, 1, 2, 3, 4])
        if depth >= 5:
            fan = 0
        for i in range(fan):
            name = f"{rng.choice(words)}-{i:02d}"
            child = f"{parent}/{name}" if parent else name
            dirs.append(child)
            frontier.append(child)
            if len(dirs) >= target:
                break
    return dirs


def _reference_plan(rng, files_target):
    """Returns (dirs, contents) where each content is a dict describing its bytes and its files."""
    copies_target = files_target // 3
    twin_frac = 0.015  # of distinct contents, for each kind of near-twin
    distinct = files_target - copies_target
    twins_each = int(distinct * twin_frac)
    base = distinct - 2 * twins_each

    n_large = round(base * 0.01)
    n_medium = round(base * 0.18)
    n_small = base - n_large - n_medium
    classes = ["s"] * n_small + ["m"] * n_medium + ["l"] * n_large
    rng.shuffle(classes)

    def size_of(cls):
        if cls == "s":
            return rng.randint(1 * KIB, 16 * KIB)
        if cls == "m":
            return rng.randint(16 * KIB + 1, 256 * KIB)
        # Skewed towards the top of 1-8 MiB so that the tree totals about 2.2 GB.
        return int(1 * MIB + 7 * MIB * rng.random() ** 0.5)

    exts = ["jpg", "png", "txt", "pdf", "dat", "doc", "mp3", "bin", "csv", "zip"]
    contents = []
    for i, cls in enumerate(classes):
        contents.append({"size": size_of(cls), "name": f"file{i:05d}.{rng.choice(exts)}",
                         "copies": 0, "twin": None})

    # Copies: most contents that have copies have one, some two or three.
    remaining = copies_target
    order = list(range(len(contents)))
    rng.shuffle(order)
    for idx in order:
        if remaining <= 0:
            break
        n = rng.choices([1, 2, 3], weights=[70, 20, 10])[0]
        n = min(n, remaining)
        contents[idx]["copies"] = n
        remaining -= n

    # Near-twins: same size as an original, differing only at the end or only at the start.
    picks = rng.sample(range(len(contents)), 2 * twins_each)
    for j, idx in enumerate(picks):
        kind = "last" if j < twins_each else "first"
        contents[idx]["twin"] = kind

    dirs = _nested_dirs(rng, max(8, files_target // 30))
    return dirs, contents


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _make_reference(dest, seed, files_target):
    rng = random.Random(seed)
    data_rng = random.Random(seed + 1)
    dirs, contents = _reference_plan(rng, files_target)
    for d in dirs[1:]:
        (dest / d).mkdir(parents=True, exist_ok=True)
    layout = _Layout(dirs, rng)

    files = groups = wasted = total = 0
    started = time.monotonic()
    for n, c in enumerate(contents):
        size = c["size"]
        data = data_rng.randbytes(size)
        d, name = layout.place(c["name"])
        _write(dest / d / name, data)
        files += 1
        total += size
        for _ in range(c["copies"]):
            cd, cname = layout.place(c["name"], avoid=d)
            _write(dest / cd / cname, data)
            files += 1
            total += size
        if c["copies"]:
            groups += 1
            wasted += size * c["copies"]
        if c["twin"]:
            b = bytearray(data)
            if c["twin"] == "last":
                b[-1] ^= 0xFF
            else:
                for k in range(min(4, size)):
                    b[k] ^= 0xA5
            stem, _, ext = c["name"].partition(".")
            td, tname = layout.place(f"{stem}-v2.{ext}")
            _write(dest / td / tname, bytes(b))
            files += 1
            total += size
        if n % 2000 == 0 and n:
            print(f"  {files} files, {total / 1e9:.2f} GB, {time.monotonic() - started:.0f} s",
                  file=sys.stderr)
    return {"files": files, "duplicate_groups": groups, "wasted": wasted, "bytes": total,
            "folders": len(dirs) - 1}


def _make_small(dest, seed, count):
    rng = random.Random(seed)
    data_rng = random.Random(seed + 1)
    per_dir = 1000
    copies_target = count // 3
    distinct = count - copies_target
    files = groups = wasted = total = 0
    slot = 0

    def next_path():
        nonlocal slot
        top, sub = divmod(slot // per_dir, 100)
        folder = dest / f"d{top:04d}" / f"s{sub:02d}"
        if slot % per_dir == 0:
            folder.mkdir(parents=True, exist_ok=True)
        p = folder / f"f{slot:07d}.dat"
        slot += 1
        return p

    # Copies go to random later slots, so a group's members are spread over folders.
    copy_of = [0] * distinct
    for idx in rng.sample(range(distinct), min(copies_target, distinct)):
        copy_of[idx] = 1
    pending = []  # (data, size) of copies still to write, written interleaved with new files
    for i in range(distinct):
        size = rng.randint(16, 4096)  # 16 bytes and up: random contents never collide
        data = data_rng.randbytes(size)
        _write(next_path(), data)
        files += 1
        total += size
        if copy_of[i]:
            pending.append(data)
            groups += 1
            wasted += size
        if pending and rng.random() < 0.5:
            d = pending.pop(rng.randrange(len(pending)))
            _write(next_path(), d)
            files += 1
            total += len(d)
    for d in pending:
        _write(next_path(), d)
        files += 1
        total += len(d)
    return {"files": files, "duplicate_groups": groups, "wasted": wasted, "bytes": total,
            "folders": (slot + per_dir - 1) // per_dir}


def _make_big(dest, seed, size):
    # Two distinct contents, each written twice, in blocks so that memory stays small.
    for which in range(2):
        rng = random.Random(seed + which)
        paths = [dest / f"big{which}a.bin", dest / f"big{which}b.bin"]
        outs = [open(p, "wb") for p in paths]
        try:
            left = size
            while left > 0:
                block = rng.randbytes(min(left, 64 * MIB))
                for out in outs:
                    out.write(block)
                left -= len(block)
        finally:
            for out in outs:
                out.close()
    return {"files": 4, "duplicate_groups": 2, "wasted": 2 * size, "bytes": 4 * size,
            "folders": 0}


def ensure_tree(tree=None, small=None, seed=DEFAULT_SEED, files_target=24000, quiet=False,
                big=None):
    """Builds the tree if it is missing; returns (tree path, manifest dict)."""
    tree = Path(tree) if tree else default_tree(small, big)
    tree = Path(os.path.abspath(tree))
    _refuse_inside_repo(tree)
    shape = "small" if small else "big" if big else "reference"
    params = {"generator": GENERATOR_VERSION, "shape": shape, "seed": seed,
              "files_target": small if small else 4 if big else files_target}
    if big:
        params["file_bytes"] = big
    mpath = manifest_path(tree)

    if tree.exists():
        try:
            manifest = json.loads(mpath.read_text())
        except (OSError, ValueError):
            sys.exit(f"make_tree: {tree} exists but has no readable manifest {mpath}; it was not "
                     "made by this script (or its build was interrupted). Remove it yourself or "
                     "choose another path with --tree / $BENCH_TREE.")
        if manifest.get("params") != params:
            sys.exit(f"make_tree: {tree} was made with {manifest.get('params')}, not {params}. "
                     "Remove it yourself (and its manifest) or choose another path.")
        if not quiet:
            print(f"make_tree: using existing {tree}", file=sys.stderr)
        return tree, manifest

    tree.parent.mkdir(parents=True, exist_ok=True)
    free = shutil.disk_usage(tree.parent).free
    need = (small * 6 * KIB) if small else (4 * big + MIB) if big else int(2.6e9)
    if free < need:
        sys.exit(f"make_tree: {tree.parent} has {free / 1e9:.1f} GB free, about "
                 f"{need / 1e9:.1f} GB needed")

    partial = Path(tempfile.mkdtemp(prefix=tree.name + ".partial-", dir=tree.parent))
    if not quiet:
        print(f"make_tree: building {tree} ({params['shape']}, seed {seed})", file=sys.stderr)
    started = time.monotonic()
    try:
        if small:
            stats = _make_small(partial, seed, small)
        elif big:
            stats = _make_big(partial, seed, big)
        else:
            stats = _make_reference(partial, seed, files_target)
        os.sync()  # dirty pages can't be dropped, so the cold runs need them on disk first
        partial.rename(tree)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)  # our own half-made folder from this run
        raise
    manifest = {"params": params, **stats, "seconds_to_build": round(time.monotonic() - started, 1)}
    mpath.write_text(json.dumps(manifest, indent=2) + "\n")
    if not quiet:
        print(f"make_tree: {stats['files']} files, {stats['bytes'] / 1e9:.2f} GB, "
              f"{stats['duplicate_groups']} duplicate groups, {stats['wasted']} wasted bytes, "
              f"{manifest['seconds_to_build']} s", file=sys.stderr)
    return tree, manifest


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tree", help=f"where to build (default $BENCH_TREE or {DEFAULT_TREE}; "
                    "for --small, $BENCH_TREE_DIR or /tmp, /ostrel-bench-small-N)")
    ap.add_argument("--small", type=int, metavar="N",
                    help="build a tree of N small files (10000 .. 1000000) instead")
    ap.add_argument("--big", type=int, metavar="BYTES",
                    help="build four files of BYTES each, two equal pairs, instead")
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    args = ap.parse_args()
    if args.small is not None and not 1000 <= args.small <= 10_000_000:
        ap.error("--small takes a file count between 1000 and 10000000")
    tree, manifest = ensure_tree(args.tree, args.small, args.seed, big=args.big)
    print(json.dumps({"tree": str(tree), **manifest}))


if __name__ == "__main__":
    main()
