#!/usr/bin/env python3
"""Build cost of the derive: from-scratch `cargo build` of mishap-derive (its build
script and the C++ engine included), debug and release, at -j1, -j2 and all cores,
alternating in one run with a reference derive of the same triviality built on
proc-macro2, quote and syn ("full") from Debian's packaged sources, reached through a
cargo directory source. Prints the medians of wall and CPU time (user plus system of
cargo and all it runs) and the ratios mishap-derive / reference.

    bench/build-cost.py [--reps 5] [--jobs 1,2,N] [--profiles dev,release]
                        [--scratch /tmp/mishap-bench-build-cost]

Installs librust-syn-dev, librust-quote-dev and librust-proc-macro2-dev with apt-get
when they are missing (the reference derive only; the project depends on none of them).
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
REFERENCE = Path(__file__).resolve().parent / "build-cost" / "reference"
REGISTRY = Path("/usr/share/cargo/registry")
PACKAGES = ["librust-syn-dev", "librust-quote-dev", "librust-proc-macro2-dev"]
TARGET = 1.0  # debug, -j2


def ensure_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if not missing:
        return
    print(f"installing {' '.join(missing)}", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env)


def prepare_reference(scratch):
    ref = scratch / "reference"
    if ref.exists():
        shutil.rmtree(ref)
    shutil.copytree(REFERENCE, ref)
    (ref / ".cargo").mkdir()
    (ref / ".cargo" / "config.toml").write_text(
        '[source.crates-io]\nreplace-with = "debian"\n\n'
        f'[source.debian]\ndirectory = "{REGISTRY}"\n'
    )
    return ref


def timed_build(manifest, target_dir, profile, jobs, package=None, incremental=False):
    shutil.rmtree(target_dir, ignore_errors=True)
    cmd = ["cargo", "build", "--offline", "--manifest-path", str(manifest),
           "--target-dir", str(target_dir), "-j", str(jobs)]
    if package:
        cmd += ["-p", package]
    if profile == "release":
        cmd.append("--release")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    # cargo reads .cargo/config.toml from the working directory up.
    # A derive reaches its users as a registry crate, which cargo never compiles
    # incrementally; both sides are built that way unless --incremental asks for the
    # workspace-member build.
    env = dict(os.environ, CARGO_INCREMENTAL="1" if incremental else "0")
    r = subprocess.run(cmd, capture_output=True, text=True, cwd=manifest.parent, env=env)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{r.stderr[-4000:]}")
    # CPU time (user and system) of cargo and every process it waited for.
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu


def main():
    cores = os.cpu_count() or 1
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--jobs", default=f"1,2,{cores}")
    ap.add_argument("--profiles", default="dev,release")
    ap.add_argument("--scratch", default="/tmp/mishap-bench-build-cost")
    ap.add_argument("--incremental", action="store_true",
                    help="compile the local crates incrementally, as workspace members")
    args = ap.parse_args()
    jobs = [int(j) for j in args.jobs.split(",")]
    profiles = args.profiles.split(",")

    ensure_packages()
    scratch = Path(args.scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    ref = prepare_reference(scratch)
    builds = {
        "mishap-derive": lambda p, j: timed_build(REPO / "Cargo.toml", scratch / "mishap-target", p, j,
                                                  "mishap-derive", args.incremental),
        "reference": lambda p, j: timed_build(ref / "Cargo.toml", scratch / "reference-target", p, j,
                                              None, args.incremental),
    }
    # Warm the file cache and check that both build before anything is timed.
    for build in builds.values():
        build("dev", cores)

    samples = {(name, p, j): [] for name in builds for p in profiles for j in jobs}
    load_before = os.getloadavg()[0]
    for rep in range(args.reps):
        for p in profiles:
            for j in jobs:
                names = list(builds) if rep % 2 == 0 else list(reversed(builds))
                for name in names:
                    samples[(name, p, j)].append(builds[name](p, j))
        print(f"  run {rep + 1}/{args.reps} done", file=sys.stderr, flush=True)
    load_after = os.getloadavg()[0]

    mode = "incremental" if args.incremental else "not incremental"
    print(f"build cost: {args.reps} alternating runs, {cores} cores, {mode}, "
          f"load {load_before:.1f} before, {load_after:.1f} after")
    print(f"  {'profile':8} {'jobs':>4} {'what':>4}  {'mishap-derive':>13}  {'reference':>9}  {'ratio':>5}")
    for p in profiles:
        for j in jobs:
            for i, what in enumerate(("wall", "cpu")):
                m = statistics.median(s[i] for s in samples[("mishap-derive", p, j)])
                r = statistics.median(s[i] for s in samples[("reference", p, j)])
                print(f"  {p:8} {j:>4} {what:>4}  {m:>12.2f}s  {r:>8.2f}s  {m / r:>5.2f}")
    for (name, p, j), runs in samples.items():
        for i, what in enumerate(("wall", "cpu")):
            print(f"  runs {name} {p} -j{j} {what}: {' '.join(f'{s[i]:.2f}' for s in runs)}")
    if "dev" in profiles and 2 in jobs:
        m = statistics.median(s[0] for s in samples[("mishap-derive", "dev", 2)])
        r = statistics.median(s[0] for s in samples[("reference", "dev", 2)])
        print(f"  target: clean debug build at -j2, mishap-derive / reference = {m / r:.2f} "
              f"(target <= {TARGET:.2f}, aim 0.50)")


if __name__ == "__main__":
    main()
