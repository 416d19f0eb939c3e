#!/usr/bin/env python3
"""Checks that the derive's build script declares exactly its inputs, so that editing a
user's crate never rebuilds the engine, while editing the engine always does.

Works on a scratch copy of the two crates (engine sources copied in place of the
symlinks) and a small user crate depending on them:
  1. the build script's rerun-if-changed list is exactly the engine's sources, headers
     and message table plus their directories, and rerun-if-env-changed names the
     variables it reads;
  2. editing the user's crate rebuilds it and nothing of mishap-derive;
  3. editing the proc-macro crate's Rust source recompiles it without rerunning the
     build script (the engine is not rebuilt);
  4. editing an engine header, or the crates of the provide probe, reruns the build
     script (the inputs are declared, not just silenced).

    bench/rebuild-check.py [--scratch /tmp/mishap-bench-rebuild]
"""

import argparse
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
ENGINE_DIRS = ["syntax", "src", "bridge"]
USER_LIB = """use mishap::Error;

#[derive(Error, Debug)]
#[error("user error {code}")]
pub struct UserError {
    code: u32,
}
"""

failures = []


def check(ok, what):
    print(f"  {'ok  ' if ok else 'FAIL'} {what}")
    if not ok:
        failures.append(what)


def cargo(root, *extra):
    r = subprocess.run(["cargo", "build", "--offline", "-v", "-p", "user", *extra],
                       cwd=root, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"cargo build failed:\n{r.stderr[-4000:]}")
    return r.stderr


def build_script_ran(log):
    return re.search(r"Running `[^`]*mishap-derive-[0-9a-f]+/build-script-build`", log) is not None


def derive_compiled(log):
    return "Compiling mishap-derive" in log


def edit(path, text=None):
    # Past the timestamp granularity of the previous build.
    time.sleep(1.1)
    if text is None:
        path.write_text(path.read_text() + "\n")
    else:
        path.write_text(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--scratch", default="/tmp/mishap-bench-rebuild")
    args = ap.parse_args()
    root = Path(args.scratch)
    if root.exists():
        shutil.rmtree(root)
    (root / "crates").mkdir(parents=True)
    for crate in ("mishap", "mishap-derive"):
        # symlinks=False copies the engine sources that cpp/ points at.
        shutil.copytree(REPO / "crates" / crate, root / "crates" / crate, symlinks=False,
                        ignore=shutil.ignore_patterns("target"))
    (root / "user" / "src").mkdir(parents=True)
    (root / "user" / "Cargo.toml").write_text(
        '[package]\nname = "user"\nversion = "0.1.0"\nedition = "2021"\npublish = false\n\n'
        '[dependencies]\nmishap = { path = "../crates/mishap" }\n')
    (root / "user" / "src" / "lib.rs").write_text(USER_LIB)
    (root / "Cargo.toml").write_text(
        '[workspace]\nmembers = ["user", "crates/mishap", "crates/mishap-derive"]\nresolver = "2"\n')

    print("rebuild check (scratch copy in", root, ")")
    log = cargo(root)
    check(build_script_ran(log), "first build runs the engine's build script")

    outputs = list((root / "target" / "debug" / "build").glob("mishap-derive-*/output"))
    lines = outputs[0].read_text().splitlines() if len(outputs) == 1 else []
    declared = {l.split("=", 1)[1] for l in lines if l.startswith("cargo:rerun-if-changed=")}
    manifest = root / "crates" / "mishap-derive"
    expected = set()
    for d in ENGINE_DIRS:
        expected.add(f"cpp/{d}")
        for f in (manifest / "cpp" / d).iterdir():
            if f.suffix in (".cpp", ".h", ".def"):
                expected.add(f"cpp/{d}/{f.name}")
    check(len(outputs) == 1 and declared == expected,
          f"rerun-if-changed lists exactly the {len(expected)} engine sources, headers and dirs"
          + ("" if declared == expected else
             f" (missing {sorted(expected - declared)}, extra {sorted(declared - expected)})"))
    env = {l.split("=", 1)[1] for l in lines if l.startswith("cargo:rerun-if-env-changed=")}
    check({"CXX", "CXXFLAGS", "AR", "OPT_LEVEL", "DEBUG", "NUM_JOBS"} <= env,
          "rerun-if-env-changed names the compiler, flags, archiver and profile variables")

    edit(root / "user" / "src" / "lib.rs", USER_LIB.replace("user error", "user failure"))
    log = cargo(root)
    check("Compiling user" in log, "editing the user's crate recompiles it")
    check(not build_script_ran(log) and not derive_compiled(log),
          "editing the user's crate leaves mishap-derive and its engine alone")
    check(re.search(r"Fresh mishap-derive", log) is not None, "cargo reports mishap-derive fresh")

    log = cargo(root)
    check(not build_script_ran(log) and "Compiling" not in log, "a second build does nothing")

    edit(manifest / "src" / "lib.rs")
    log = cargo(root)
    check(derive_compiled(log) and not build_script_ran(log),
          "editing the proc-macro's Rust source recompiles it without rebuilding the engine")

    edit(manifest / "cpp" / "syntax" / "token.h")
    log = cargo(root)
    check(build_script_ran(log), "editing an engine header rebuilds the engine")

    edit(manifest / "provide_probe" / "crates.h")
    log = cargo(root)
    check(build_script_ran(log), "editing the provide probe's crates reruns the probe")

    if failures:
        sys.exit(f"{len(failures)} rebuild check(s) failed")
    print("rebuild check passed")


if __name__ == "__main__":
    main()
