#!/usr/bin/env python3
"""Where the bunnymark's time goes, thread by thread: runs the runner on the
bunnymark (the "room" or "draw_sprite" form), records it with `perf record`
between the start and end lines only (start-up and shutdown left out), and
prints nanoseconds per sprite per frame for each thread (its CPU time from
/proc) split by the program part the samples fall in (the engine, the
driver, the kernel, the C library, the driver's compiled shaders).

  profile.py --runner R --pack P [--bunnies N] [--frames F] [--form room|draw_sprite]

Needs `perf` (linux-perf) and permission to record the runner.
"""

import argparse
import collections
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bunnymark  # noqa: E402


def task_times(pid):
    """{tid: (name, CPU ns)} of every thread of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ns = int(f.read().split()[0])
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
        except OSError:
            continue
        out[int(tid)] = (name, ns)
    return out


def part_of(dso):
    if dso.startswith("[kernel"):
        return "kernel"
    if dso.startswith("[JIT]"):
        return "compiled shaders"
    if "swrast" in dso or "LLVM" in dso or "gallium" in dso or "libGL" in dso or "glapi" in dso:
        return "Mesa"
    if dso.startswith("libc") or dso.startswith("libm") or dso.startswith("libstdc++") or dso.startswith("libgcc"):
        return "C library"
    if "tarnwicke" in dso:
        return "engine"
    return "other"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runner", required=True)
    ap.add_argument("--pack", required=True)
    ap.add_argument("--bunnies", type=int, default=10000)
    ap.add_argument("--warmup", type=int, default=30)
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--form", choices=["room", "draw_sprite"], default="room")
    ap.add_argument("--symbols", type=int, default=0, help="also list the main thread's N busiest functions")
    args = ap.parse_args()
    workdir = tempfile.mkdtemp(prefix="bunnyprof-")
    with open(os.path.join(workdir, "bunny.png"), "wb") as f:
        f.write(bunnymark.bunny_png())
    game = os.path.join(workdir, "game.win")
    with open(game + ".twp", "w") as f:
        f.write(bunnymark.description(args.bunnies, args.form, args.warmup, args.frames))
    subprocess.run([os.path.abspath(args.pack), game + ".twp", "-o", game], check=True)
    env = bunnymark.base_env(workdir)
    env.update({"TARNWICKE_UNPACED": "1", "TARNWICKE_FRAMES": str(args.warmup + args.frames + 1)})
    data = os.path.join(workdir, "perf.data")
    proc = subprocess.Popen([os.path.abspath(args.runner), "-game", game], cwd=workdir, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
    perf = None
    before = after = None
    for line in proc.stdout:
        if line.strip() == bunnymark.START_LINE and perf is None:
            before = task_times(proc.pid)
            perf = subprocess.Popen(["perf", "record", "-q", "-F", "2000", "-p", str(proc.pid), "-o", data],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif line.strip() == bunnymark.END_LINE and perf is not None:
            after = task_times(proc.pid)
            perf.send_signal(signal.SIGINT)
            perf.wait()
    proc.wait()
    if not (before and after):
        print("no measurement: the runner printed no start and end lines")
        return 1
    report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "pid,dso", "-g", "none",
                             "--stdio"], capture_output=True, text=True).stdout
    shares = collections.defaultdict(lambda: collections.defaultdict(float))
    for row in report.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(\d+):\S*\s+(.+?)\s*$", row)
        if m:
            shares[int(m.group(2))][part_of(m.group(3))] += float(m.group(1))
    per = args.frames * args.bunnies
    groups = collections.OrderedDict()
    for tid, (name, ns) in sorted(after.items()):
        spent = ns - before.get(tid, (name, 0))[1]
        group = "main" if tid == proc.pid else re.sub(r"[-:]?\d+$", "", name) or name
        g = groups.setdefault(group, [0, collections.defaultdict(float), 0.0])
        g[0] += spent
        total = sum(shares[tid].values())
        for part, pct in shares[tid].items():
            g[1][part] += spent * pct / total if total else 0
    parts = ["engine", "Mesa", "compiled shaders", "C library", "kernel", "other"]
    print("%d sprites, %d frames, form %s; ns per sprite per frame" % (args.bunnies, args.frames, args.form))
    print("%-16s %8s | " % ("thread", "total") + " ".join("%16s" % p for p in parts))
    for group, (spent, byPart, _) in groups.items():
        if spent / per < 0.5:
            continue
        print("%-16s %8.1f | " % (group, spent / per) + " ".join("%16.1f" % (byPart[p] / per) for p in parts))
    if args.symbols:
        top = subprocess.run(["perf", "report", "-i", data, "--no-children", "--tid", str(proc.pid),
                              "--percentage", "relative", "--sort", "dso,sym", "-g", "none", "--stdio"], capture_output=True, text=True).stdout
        rows = [r for r in top.splitlines() if r.strip() and not r.startswith("#")]
        print("\nmain thread, busiest functions (share of its samples):")
        print("\n".join(rows[:args.symbols]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
