#!/usr/bin/env python3
"""Times `OstrelDiskCleaner --scan TREE` against the installed duplicate finders.

For each mode (page-cached, cold, and the same pinned to two cores) every tool runs in turn,
round after round, so that a slow phase of the machine hits all tools alike. Cold runs drop
every file's cached pages with posix_fadvise(POSIX_FADV_DONTNEED) before each single run; this
needs no privileges (folder metadata stays cached: only root could drop that, machine-wide).

Before timing, the program's summary is checked against `fdupes -r -H -n TREE` and against
the tree's manifest; any disagreement ends the run with status 2. See bench/README.md.
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_tree  # noqa: E402

REPO = Path(__file__).resolve().parent.parent
OURS = "ostrel"

MODES = {
    "cached": {"cold": False, "pin": None, "title": "page-cached"},
    "cold": {"cold": True, "pin": None, "title": "cold (each file's pages dropped first)"},
    "cached-2core": {"cold": False, "pin": 2, "title": "page-cached, 2 cores"},
    "cold-2core": {"cold": True, "pin": 2, "title": "cold, 2 cores"},
    "cached-1core": {"cold": False, "pin": 1, "title": "page-cached, 1 core"},
    "cold-1core": {"cold": True, "pin": 1, "title": "cold, 1 core"},
}

HEAD = 65536  # the program's head read, for the floor's count of bytes to hash

# The processors this run was given (an outer `taskset` included): every unpinned mode runs on
# them, and the floor's readers go back to them after a pinned measurement.
OUTER_CPUS = os.sched_getaffinity(0)


def tool_commands(exe, tree, others=()):
    """(name, label, argv, is_baseline); tools that are not installed are left out."""
    t = str(tree)
    tools = []
    if exe:
        tools.append((OURS, "OstrelDiskCleaner --scan", [str(exe), "--scan", t], False))
    for name, other in others:
        tools.append((name, f"{name}: {other} --scan", [str(other), "--scan", t], False))
    peers = [
        ("jdupes", "jdupes -r -q -m", ["jdupes", "-r", "-q", "-m", t]),
        ("rdfind", "rdfind -dryrun true", ["rdfind", "-dryrun", "true", t]),
        # -T df: duplicate files only, like the others (its default also hunts empty folders,
        # odd binaries and so on); -o replaces the default outputs, which would write
        # rmlint.sh and rmlint.json.
        ("rmlint", "rmlint -T df (multi-threaded)",
         ["rmlint", "-T", "df", "-o", "summary:stdout", t]),
        ("fdupes", "fdupes -r -q -m", ["fdupes", "-r", "-q", "-m", t]),
    ]
    for name, label, argv in peers:
        if shutil.which(argv[0]):
            tools.append((name, label, argv, False))
    if shutil.which("find"):
        tools.append(("find", "find -printf (walk only)",
                      ["find", t, "-printf", "%s %T@ %p\n"], True))
    return tools


def drop_tree_pages(tree):
    """Asks the kernel to forget every file's cached pages; returns the file count."""
    n = 0
    for dirpath, _dirs, files in os.walk(tree):
        for name in files:
            try:
                fd = os.open(os.path.join(dirpath, name), os.O_RDONLY | os.O_NOFOLLOW)
            except OSError:
                continue
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
            n += 1
    return n


DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_all_caches():
    """As root: the whole machine's page cache, dentries and inodes; False when refused."""
    try:
        os.sync()
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def make_cold(tree, whole_machine):
    if not (whole_machine and drop_all_caches()):
        drop_tree_pages(tree)


def cached_fraction(tree, sample=400):
    """Share of pages still cached in a sample of files (needs util-linux fincore), or None."""
    if not shutil.which("fincore"):
        return None
    paths = []
    for dirpath, _dirs, files in os.walk(tree):
        paths.extend(os.path.join(dirpath, f) for f in files)
        if len(paths) >= sample:
            break
    if not paths:
        return None
    out = subprocess.run(["fincore", "-b", "-n", "-o", "RES,SIZE", *paths[:sample]],
                         capture_output=True, text=True)
    res = size = 0
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0].isdigit() and parts[1].isdigit():
            res += int(parts[0])
            size += int(parts[1])
    return res / size if size else None


GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_once(argv, cwd, cpus, capture_path):
    """Runs argv; returns (wall seconds, peak RSS KiB, exit status, stdout text).

    The peak comes from GNU time's %M when it is installed. Our own wait4 rusage would do in
    principle, but a child's maximum RSS survives exec, so it could never read below the
    Python interpreter's own size; time is small enough not to mask the tools' figures.
    """
    def pin():
        if cpus:
            os.sched_setaffinity(0, cpus)

    rss_file = capture_path + ".rss"
    cmd = [GNU_TIME, "-f", "%M", "-o", rss_file, *argv] if GNU_TIME else argv
    with open(capture_path, "wb") as out, open(os.devnull, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                preexec_fn=pin if cpus else None)
        _pid, status, rusage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    rss = rusage.ru_maxrss
    if GNU_TIME:
        try:
            rss = int(Path(rss_file).read_text().split()[-1])
        except (OSError, ValueError, IndexError):
            rss = -1
    text = Path(capture_path).read_text(errors="replace")
    return wall, rss, proc.returncode, text


def parse_summary(text):
    line = text.strip().splitlines()[-1] if text.strip() else ""
    fields = dict(p.split("=", 1) for p in line.split() if "=" in p)
    try:
        return {k: int(fields[k]) for k in ("files", "duplicate_groups", "wasted")}
    except (KeyError, ValueError):
        return None


def fdupes_group_count(tree, cwd):
    # -H: hard links count as duplicates (our scan compares contents, not inodes);
    # -n: no empty files (our scan never groups them). fdupes separates sets by blank lines.
    out = subprocess.run(["fdupes", "-r", "-H", "-n", "-q", str(tree)], cwd=cwd,
                         capture_output=True, text=True, errors="replace")
    if out.returncode != 0:
        return None
    blocks = [b for b in out.stdout.split("\n\n") if b.strip()]
    return len(blocks)


def peer_set_count(argv, cwd):
    """The number of duplicate sets a peer prints, blank lines between sets; None on failure."""
    out = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, errors="replace")
    if out.returncode != 0:
        return None
    return len([b for b in out.stdout.split("\n\n") if b.strip()])


# The peers as they count what the program counts: hard links to one file are copies (-H), hidden
# files take part (jdupes' and fdupes' default), empty files never (-n for fdupes; jdupes' default).
PEER_COUNTS = [
    ("jdupes", lambda t: ["jdupes", "-r", "-H", "-q", t]),
    ("fdupes", lambda t: ["fdupes", "-r", "-H", "-n", "-q", t]),
]


def check_real(exe, tree, cwd, scratch):
    """A real tree has no manifest: the program's group count must match every installed peer's."""
    _w, _m, rc, text = run_once([str(exe), "--scan", str(tree)], cwd, None, scratch)
    ours = parse_summary(text)
    if rc != 0 or ours is None:
        fail(f"{exe} --scan {tree} failed (status {rc}): {text.strip()[:200]!r}")
    print(f"check: --scan says files={ours['files']} duplicate_groups={ours['duplicate_groups']}")
    problems = []
    for name, argv in PEER_COUNTS:
        if not shutil.which(name):
            continue
        n = peer_set_count(argv(str(tree)), cwd)
        print(f"check: {' '.join(argv('TREE'))} finds {n} duplicate sets")
        if n != ours["duplicate_groups"]:
            problems.append(f"--scan found {ours['duplicate_groups']} groups, {name} {n}")
    if problems:
        fail("; ".join(problems))


def fail(msg):
    bar = "!" * 78
    print(f"\n{bar}\nBENCHMARK CHECK FAILED: {msg}\n{bar}", file=sys.stderr)
    sys.exit(2)


def check_counts(exe, tree, manifest, cwd, scratch):
    _w, _m, rc, text = run_once([str(exe), "--scan", str(tree)], cwd, None, scratch)
    if rc != 0:
        fail(f"{exe} --scan exited with status {rc}")
    ours = parse_summary(text)
    if ours is None:
        fail(f"could not read the summary line of --scan: {text.strip()[:200]!r}")
    print(f"check: --scan says files={ours['files']} duplicate_groups={ours['duplicate_groups']} "
          f"wasted={ours['wasted']}")
    problems = []
    expected = {k: manifest[k] for k in ("files", "duplicate_groups", "wasted")}
    if ours != expected:
        problems.append(f"--scan gave {ours}, the tree was built with {expected}")
    if shutil.which("fdupes"):
        n = fdupes_group_count(tree, cwd)
        if n is None:
            problems.append("fdupes -r -H -n failed")
        else:
            print(f"check: fdupes -r -H -n finds {n} duplicate sets")
            if n != ours["duplicate_groups"]:
                problems.append(f"--scan found {ours['duplicate_groups']} duplicate groups, "
                                f"fdupes {n}")
    else:
        print("check: fdupes is not installed; compared with the manifest only")
    if problems:
        fail("; ".join(problems))
    return ours


def fmt_s(x):
    return f"{x:.3f} s" if x < 10 else f"{x:.2f} s"


def mode_cpus(mode, cpus):
    n = MODES[mode]["pin"]
    return set(sorted(cpus)[:n]) if n else None


def run_mode(mode, tools, tree, runs, cpus, cwd, scratch, whole_machine=False):
    info = MODES[mode]
    pin = mode_cpus(mode, cpus)
    results = {name: {"times": [], "rss": [], "bad": []} for name, *_ in tools}

    if info["cold"]:
        os.sync()
        make_cold(tree, whole_machine)
        frac = cached_fraction(tree)
        if frac is not None:
            print(f"  [{mode}] after dropping, {frac:.1%} of a sample's pages are still cached")
    else:
        print(f"  [{mode}] warm-up round")
        for name, _label, argv, _b in tools:
            run_once(argv, cwd, pin, scratch)

    for r in range(runs):
        # Rotate the starting tool each round so no tool always follows the same one.
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for name, _label, argv, _b in order:
            if info["cold"]:
                make_cold(tree, whole_machine)
            wall, rss, rc, _text = run_once(argv, cwd, pin, scratch)
            res = results[name]
            res["times"].append(wall)
            res["rss"].append(rss)
            if rc != 0:
                res["bad"].append(rc)
        print(f"  [{mode}] round {r + 1}/{runs} done")
    return results


def regular_files(tree):
    """(path, size) of every regular file below tree, links not followed."""
    out = []
    for dirpath, dirs, files in os.walk(tree):
        for name in files:
            p = os.path.join(dirpath, name)
            try:
                st = os.lstat(p)
            except OSError:
                continue
            if (st.st_mode & 0o170000) == 0o100000:
                out.append((p, st.st_size))
    return out


def floor_work(tree):
    """What the search must hash, found the way it does: sizes, then heads, then the rest.

    Returns {"hash_bytes", "heads": [(path, n)], "rests": [(path, offset, n)]}, cached beside
    the tree (or under /tmp for a tree that is not ours) since reading it all takes a while.
    """
    tree = Path(tree)
    cache = tree.with_name(tree.name + ".floor.json")
    if not os.access(cache.parent, os.W_OK) or str(tree).startswith(("/usr", "/home", "/opt")):
        cache = Path("/tmp") / ("ostrel-bench-floor" + str(tree).replace("/", "-") + ".json")
    try:
        return json.loads(cache.read_text())
    except (OSError, ValueError):
        pass
    by_size = {}
    for p, size in regular_files(tree):
        if size:
            by_size.setdefault(size, []).append(p)
    heads, rests, total = [], [], 0
    for size, paths in by_size.items():
        if len(paths) < 2:
            continue
        by_head = {}
        for p in paths:
            try:
                with open(p, "rb") as f:
                    digest = hashlib.sha256(f.read(HEAD)).digest()
            except OSError:
                continue
            n = min(size, HEAD)
            heads.append((p, n))
            total += n
            by_head.setdefault(digest, []).append(p)
        for same in by_head.values():
            if len(same) >= 2 and size > HEAD:
                for p in same:
                    rests.append((p, HEAD, size - HEAD))
                    total += size - HEAD
    work = {"hash_bytes": total, "heads": heads, "rests": rests}
    try:
        cache.write_text(json.dumps(work))
    except OSError:
        pass
    return work


def sha256_speed():
    """Bytes per second that one core hashes with SHA-256 (hashlib uses OpenSSL, as we do)."""
    block = os.urandom(64 * 1024 * 1024)
    best = 0.0
    for _ in range(3):
        h = hashlib.sha256()
        start = time.perf_counter()
        for _ in range(4):
            h.update(block)
        best = max(best, 4 * len(block) / (time.perf_counter() - start))
    return best


READ_FLOOR_SRC = Path(__file__).resolve().parent / "read_floor.c"


def c_reader(scratch_dir):
    """Builds bench/read_floor.c into the scratch folder; its path, or None without a C compiler."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        return None
    out = os.path.join(scratch_dir, "read_floor")
    done = subprocess.run([cc, "-O2", "-pthread", "-o", out, str(READ_FLOOR_SRC)],
                          capture_output=True, text=True)
    return out if done.returncode == 0 else None


def c_read_time(reader, work, threads, pin, cold, tree, whole_machine):
    """The C reader's time for just the bytes to hash with `threads` threads, pinned like the
    tools; dropped first when cold."""
    jobs = "".join(f"0 {n} {p}\n" for p, n in work["heads"])
    jobs += "".join(f"{off} {n} {p}\n" for p, off, n in work["rests"])
    if cold:
        make_cold(tree, whole_machine)

    def pin_it():
        if pin:
            os.sched_setaffinity(0, pin)

    out = subprocess.run([reader, str(threads)], input=jobs, capture_output=True, text=True,
                         preexec_fn=pin_it if pin else None)
    return float(out.stdout.strip())


def best_c_read(reader, work, cores, pin, cold, tree, whole_machine):
    """The read floor: the C reader with as many threads as help (1 up to 16), best of them."""
    best = None
    for threads in sorted({1, 2, 4, cores, 2 * cores, 8, 16}):
        if threads < 1 or threads > 16:
            continue
        took = c_read_time(reader, work, threads, pin, cold, tree, whole_machine)
        if best is None or took < best[0]:
            best = (took, threads)
    return best


def read_time(work, threads, pin):
    """Wall time to read just the bytes the search must hash, with `threads` readers."""
    import concurrent.futures

    jobs = [(p, 0, n) for p, n in work["heads"]] + [tuple(r) for r in work["rests"]]
    if pin:
        os.sched_setaffinity(0, pin)

    def read_one(job):
        p, off, n = job
        try:
            fd = os.open(p, os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            return
        try:
            while n > 0:
                got = os.pread(fd, min(n, 1 << 20), off)
                if not got:
                    break
                off += len(got)
                n -= len(got)
        finally:
            os.close(fd)

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        for _ in pool.map(read_one, jobs, chunksize=64):
            pass
    took = time.perf_counter() - start
    if pin:
        os.sched_setaffinity(0, OUTER_CPUS)
    return took


def cached_read_speed(threads, pin):
    """Bytes per second that `threads` readers copy out of the page cache, in 1 MiB reads.

    Used for the page-cached floor instead of reading the tree itself: a Python reader's cost
    per file would outweigh the bytes of small files and make the floor meaningless.
    """
    import concurrent.futures

    size = 256 * 1024 * 1024
    with tempfile.NamedTemporaryFile(prefix="ostrel-bench-read-", dir="/tmp") as f:
        f.write(os.urandom(size))
        f.flush()
        if pin:
            os.sched_setaffinity(0, pin)

        def read_all(_):
            off = 0
            while off < size:
                off += len(os.pread(f.fileno(), 1 << 20, off))

        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            list(pool.map(read_all, range(threads)))
        took = time.perf_counter() - start
        if pin:
            os.sched_setaffinity(0, OUTER_CPUS)
    return threads * size / took


def floor_line(mode, tree, cpus, whole_machine, work, speed, walk, reader=None):
    """Two floors for this mode, as text and values: max(walk, read, SHA-256 of the bytes to hash
    / speed), SHA-256 being the program's own choice of hash; and the read floor, max(walk,
    read), what any tool that reads those bytes must take. The read is the C reader's with its
    best thread count where a compiler is at hand, else Python's (cold) or the page cache's copy
    speed (page-cached)."""
    info = MODES[mode]
    pin = mode_cpus(mode, cpus)
    cores = len(pin) if pin else len(os.sched_getaffinity(0))
    how = ""
    if reader:
        read, threads = best_c_read(reader, work, cores, pin, info["cold"], tree, whole_machine)
        how = f" (C, {threads} thread{'s' if threads > 1 else ''})"
    elif info["cold"]:
        make_cold(tree, whole_machine)
        read = read_time(work, max(4, cores), pin)
    else:
        read = work["hash_bytes"] / cached_read_speed(cores, pin)
    sha = work["hash_bytes"] / (speed * cores)
    floor = max(walk or 0.0, read, sha)
    read_floor = max(walk or 0.0, read)
    text = (f"floor {fmt_s(floor)} = max(walk {fmt_s(walk) if walk else '-'}, read "
            f"{fmt_s(read)}{how}, SHA-256 of {work['hash_bytes'] / 1e9:.2f} GB at "
            f"{speed / 1e9:.2f} GB/s on {cores} core{'s' if cores > 1 else ''} {fmt_s(sha)}); "
            f"read floor {fmt_s(read_floor)} = max(walk, read)")
    return text, floor, read_floor


def table(mode, tools, results, floor=None):
    info = MODES[mode]
    med = {n: statistics.median(results[n]["times"]) for n, *_ in tools}
    ours = med.get(OURS)
    lines = [f"### {info['title']}", ""]
    header = "| tool | median | min | max | peak memory |"
    sep = "|---|---:|---:|---:|---:|"
    if ours is not None:
        header += " OstrelDiskCleaner / tool |"
        sep += "---:|"
    if floor:
        header += " tool / floor | tool / read floor |"
        sep += "---:|---:|"
    lines += [header, sep]
    for name, label, _argv, baseline in tools:
        t = results[name]["times"]
        peak = max(results[name]["rss"]) / 1024
        row = (f"| `{label}` | {fmt_s(med[name])} | {fmt_s(min(t))} | {fmt_s(max(t))} "
               f"| {peak:.1f} MiB |")
        if ours is not None:
            row += " - |" if name == OURS or baseline else f" {ours / med[name]:.2f} |"
        if floor:
            row += f" {med[name] / floor[1]:.2f} | {med[name] / floor[2]:.2f} |"
        if results[name]["bad"]:
            row += f" exit status {sorted(set(results[name]['bad']))}"
        lines.append(row)
    if floor:
        lines += ["", floor[0]]
    return "\n".join(lines), med


def rescan_once(bench, tree, cache, cpus, cwd, scratch):
    """One run of bench/rescan_bench: its fields (walk, loaded, search, shown, written, ...)."""
    argv = [str(bench)] + (["--cache", cache] if cache else []) + [str(tree)]
    _wall, _rss, rc, text = run_once(argv, cwd, cpus, scratch)
    if rc != 0:
        fail(f"{bench} exited with status {rc}")
    return {k: float(v) for k, v in (p.split("=", 1) for p in text.split() if "=" in p)}


def warm_cases(bench, tree, manifest, runs, cwd, scratch, whole_machine):
    """The window's scan path without the window, page cache evicted before every run: without a
    cache, with an empty one (its first scan) and with the full one it leaves (the rescan)."""
    cache = os.path.join(cwd, "cache.sqlite")
    kinds = ("none", "empty", "full")
    got = {k: [] for k in kinds}
    for r in range(runs):
        for kind in kinds:
            if kind == "empty":
                for suffix in ("", "-wal", "-shm"):
                    try:
                        os.remove(cache + suffix)
                    except FileNotFoundError:
                        pass
            make_cold(tree, whole_machine)
            res = rescan_once(bench, tree, None if kind == "none" else cache, None, cwd, scratch)
            if manifest and (int(res["files"]), int(res["groups"]), int(res["wasted"])) != (
                    manifest["files"], manifest["duplicate_groups"], manifest["wasted"]):
                fail(f"rescan_bench ({kind} cache) gave {res}, the tree was built with {manifest}")
            got[kind].append(res)
        print(f"  [warm] round {r + 1}/{runs} done")
    med = {k: {f: statistics.median(x[f] for x in got[k]) for f in got[k][0]} for k in kinds}
    size = os.path.getsize(cache) if os.path.exists(cache) else 0
    rows = int(med["full"]["files"])
    lines = ["### the window's scan path, page cache evicted (bench/rescan_bench)", "",
             "| cache | walk | search | result shown | cache written | shown / walk |",
             "|---|---:|---:|---:|---:|---:|"]
    for kind, label in zip(kinds, ("none", "empty (first scan)", "full (rescan)")):
        m = med[kind]
        lines.append(f"| {label} | {fmt_s(m['walk'])} | {fmt_s(m['shown'] - m['walk'])} "
                     f"| {fmt_s(m['shown'])} | {fmt_s(m['written'])} "
                     f"| {m['shown'] / med['none']['walk']:.2f} |")
    lines += ["", f"first scan / no cache: {med['empty']['shown'] / med['none']['shown']:.3f}; "
              f"rescan / walk alone: {med['full']['shown'] / med['none']['walk']:.2f}; "
              f"cache file {size / 1e6:.1f} MB, {size / max(rows, 1):.0f} bytes per file walked"]
    return "\n".join(lines)


STOP_FILES = 24
STOP_SIZE = 4 << 30
STOP_AFTER = (0.2, 1.0, 3.0)


def stop_tree(cwd):
    """24 sparse files of 4 GiB in the scratch folder, alike in size, head and every byte, so
    that all of them reach the full stage; their holes read from memory, not from the disk."""
    tree = os.path.join(cwd, "stop-tree")
    os.mkdir(tree)
    for i in range(STOP_FILES):
        with open(os.path.join(tree, f"f{i:02d}.bin"), "wb") as f:
            f.write(b"ostrel-stop-bench")
            f.truncate(STOP_SIZE)
    return tree


def stop_cases(bench, runs, cwd, scratch):
    """The window's Stop pressed while the search hashes 24 files of 4 GiB: how long the search
    takes to give up, for each stop time, with the readers it chooses and with eight."""
    tree = stop_tree(cwd)
    lines = [f"### Stop during a search of {STOP_FILES} sparse files of {STOP_SIZE >> 30} GiB "
             "(bench/rescan_bench --stop-after)", "",
             "| readers | stop after | latency median | max | blocks read after the stop "
             "(median) | bytes read at the stop (median) |",
             "|---|---:|---:|---:|---:|---:|"]
    for readers in (0, 8):
        for after in STOP_AFTER:
            got = []
            for _ in range(runs):
                argv = [str(bench), "--readers", str(readers), "--stop-after", str(after), tree]
                _wall, _rss, rc, text = run_once(argv, cwd, None, scratch)
                if rc != 0:
                    fail(f"{bench} exited with status {rc}")
                fields = dict(p.split("=", 1) for p in text.split() if "=" in p)
                if "latency" not in fields:
                    fail(f"the search ended before the stop at {after} s: {text.strip()}")
                got.append(fields)
            lat = [float(g["latency"]) for g in got]
            lines.append(
                f"| {readers or 'chosen'} | {after:g} s | {fmt_s(statistics.median(lat))} "
                f"| {fmt_s(max(lat))} "
                f"| {statistics.median(int(g['blocks_after']) for g in got):g} "
                f"| {statistics.median(int(g['read']) for g in got) / 1e9:.2f} GB |")
        print(f"  [stop] readers {readers or 'chosen'} done")
    shutil.rmtree(tree)
    return "\n".join(lines)


def machine_line(tree):
    cpu = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    rot = []
    for q in sorted(Path("/sys/block").glob("*/queue/rotational")):
        name = q.parent.parent.name
        if not name.startswith(("loop", "ram", "zram")):
            rot.append(f"{name} rotational={q.read_text().strip()}")
    return (f"{platform.node()}: {os.cpu_count()} cores ({cpu}), {', '.join(rot)}, "
            f"Python {platform.python_version()}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("exe", nargs="?", help="the program to time (default $OSTREL_EXE, else "
                    "build/src/app/OstrelDiskCleaner in the repository)")
    ap.add_argument("--tree", help="tree to scan (default $BENCH_TREE or "
                    f"{make_tree.DEFAULT_TREE}; built if missing)")
    ap.add_argument("--small", type=int, metavar="N",
                    help="use (and build if missing) a tree of N small files instead")
    ap.add_argument("--big", type=int, metavar="BYTES",
                    help="use (and build if missing) four files of BYTES each, two equal pairs")
    ap.add_argument("--real", metavar="DIR",
                    help="time a real folder tree (such as /usr) instead; it has no manifest, so "
                    "the program's group count is checked against jdupes -H and fdupes -H -n")
    ap.add_argument("--drop-caches", action="store_true",
                    help="cold runs drop the whole machine's caches (as root, through "
                    f"{DROP_CACHES}), folders' metadata included; falls back to the files' pages")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=EXE",
                    help="also time another build of the program side by side (for example the "
                    "one before a change); may be given more than once")
    ap.add_argument("--no-floor", action="store_true",
                    help="skip the floor: max(walk, read, SHA-256 of the bytes to hash / speed)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per tool and mode (5)")
    ap.add_argument("--modes", default="cached,cold,cached-2core",
                    help=f"comma-separated, from {', '.join(MODES)} (default %(default)s)")
    ap.add_argument("--cpus", help="cores for the -2core modes (default the first two of those "
                    "this run may use, as an outer taskset gave them)")
    ap.add_argument("--tools", help="comma-separated subset of "
                    "ostrel,jdupes,rdfind,rmlint,fdupes,find")
    ap.add_argument("--peers-only", action="store_true", help="time the peers without the program")
    ap.add_argument("--json", metavar="FILE", help="also write the raw timings here")
    ap.add_argument("--warm", metavar="RESCAN_BENCH", nargs="?", const="",
                    help="also time the window's scan path (bench/rescan_bench, built with "
                    "-DOSTREL_BENCH=ON; default build/bench/rescan_bench) without a cache, with an "
                    "empty one and with a full one, the files' pages evicted before each run")
    ap.add_argument("--stop", metavar="RESCAN_BENCH", nargs="?", const="",
                    help="time only how soon a search of 24 sparse files of 4 GiB ends after "
                    "Stop (bench/rescan_bench --stop-after; default build/bench/rescan_bench), "
                    "in a scratch folder removed after")
    args = ap.parse_args()

    modes = [m.strip() for m in args.modes.split(",") if m.strip()]
    for m in modes:
        if m not in MODES:
            ap.error(f"unknown mode {m!r}")
    if args.runs < 1:
        ap.error("--runs must be at least 1")
    cpus = ({int(c) for c in args.cpus.split(",")} if args.cpus
            else set(sorted(OUTER_CPUS)[:2]))

    if args.stop is not None:
        bench = Path(args.stop or REPO / "build/bench/rescan_bench")
        if not os.access(bench, os.X_OK):
            sys.exit(f"bench: {bench} is not an executable (build with -DOSTREL_BENCH=ON)")
        with tempfile.TemporaryDirectory(prefix="ostrel-bench-") as cwd:
            text = stop_cases(bench.resolve(), args.runs, cwd, os.path.join(cwd, "stdout.txt"))
        print()
        print(f"Medians of {args.runs} runs, on the processors this run was given.")
        print()
        print(text)
        return

    exe = None
    if not args.peers_only:
        exe = Path(args.exe or os.environ.get("OSTREL_EXE") or REPO / "build/src/app/OstrelDiskCleaner")
        if not (exe.is_file() and os.access(exe, os.X_OK)):
            sys.exit(f"bench: {exe} is not an executable; build it, pass its path, or use "
                     "--peers-only")
        exe = exe.resolve()

    if args.real:
        tree = Path(os.path.abspath(args.real))
        manifest = None
    else:
        tree, manifest = make_tree.ensure_tree(args.tree, args.small, big=args.big)
    others = [tuple(a.split("=", 1)) for a in args.also]
    tools = tool_commands(exe, tree, others)
    if args.tools:
        wanted = {t.strip() for t in args.tools.split(",")} | {n for n, _ in others}
        tools = [t for t in tools if t[0] in wanted]
    if not tools:
        sys.exit("bench: no tool to time (run bench/setup.sh to install the peers)")

    print(machine_line(tree))
    if manifest:
        print(f"tree: {tree}: {manifest['files']} files, {manifest['bytes'] / 1e9:.2f} GB, "
              f"{manifest['duplicate_groups']} duplicate groups")
    else:
        print(f"tree: {tree} (a real tree)")
    if any(MODES[m]["cold"] for m in modes) and args.drop_caches:
        if drop_all_caches():
            print("cold runs: the whole machine's caches are dropped before each run")
        else:
            print(f"cold runs: {DROP_CACHES} refused; only the files' pages are dropped")
    work = speed = None
    if not args.no_floor:
        work = floor_work(tree)
        speed = sha256_speed()
    # Peers run in a scratch folder: rdfind writes results.txt into its working folder.
    with tempfile.TemporaryDirectory(prefix="ostrel-bench-") as cwd:
        scratch = os.path.join(cwd, "stdout.txt")
        reader = c_reader(cwd) if work is not None else None
        if exe and manifest:
            check_counts(exe, tree, manifest, cwd, scratch)
        elif exe:
            check_real(exe, tree, cwd, scratch)
        all_results = {}
        reports = []
        for mode in modes:
            res = run_mode(mode, tools, tree, args.runs, cpus, cwd, scratch, args.drop_caches)
            floor = None
            if work is not None:
                walk = (statistics.median(res["find"]["times"]) if "find" in res else None)
                floor = floor_line(mode, tree, cpus, args.drop_caches, work, speed, walk, reader)
            text, med = table(mode, tools, res, floor)
            reports.append(text)
            all_results[mode] = {n: {**res[n], "median": med[n]} for n in res}
        if args.warm is not None:
            bench = Path(args.warm or REPO / "build/bench/rescan_bench")
            if not os.access(bench, os.X_OK):
                sys.exit(f"bench: {bench} is not an executable (build with -DOSTREL_BENCH=ON)")
            reports.append(warm_cases(bench.resolve(), tree, manifest, args.runs, cwd, scratch,
                                      args.drop_caches))

    print()
    print(f"Medians of {args.runs} runs of whole-process wall time; peak memory is the largest "
          "maximum resident set size over the runs.")
    print()
    print("\n\n".join(reports))
    if args.json:
        Path(args.json).parent.mkdir(parents=True, exist_ok=True)
        Path(args.json).write_text(json.dumps({
            "machine": machine_line(tree), "tree": str(tree), "manifest": manifest,
            "runs": args.runs, "tools": {n: lbl for n, lbl, *_ in tools},
            "results": all_results}, indent=2) + "\n")


if __name__ == "__main__":
    main()
