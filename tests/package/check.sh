#!/usr/bin/env bash
# Packages mishap-derive and mishap as they would be published, then builds and runs a
# scratch crate against the two .crate files alone: outside this repository, fully
# offline, through a local directory registry that stands in for crates.io. This
# catches engine sources missing from the package and anything else that only works
# inside the repository. Usage: check.sh [WORK_DIR] (default: a fresh temporary
# directory, removed afterwards). CARGO names cargo.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cargo=${CARGO:-cargo}
if [ $# -gt 0 ]; then
  work=$1
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
case "$work" in
  "$root"/*) echo "the work directory must lie outside the repository: $work"; exit 1 ;;
esac

# The package's own target directory, so that the build below cannot reuse artifacts
# of the repository's sources.
unset RUSTC_BOOTSTRAP
export CARGO_TARGET_DIR=$work/target
(cd "$root" && "$cargo" package --offline --allow-dirty --no-verify --quiet -p mishap-derive -p mishap)

registry=$work/registry
mkdir -p "$registry"
for crate in mishap-derive mishap; do
  file=$CARGO_TARGET_DIR/package/$crate-0.1.0.crate
  if tar -tvzf "$file" | grep -q '^l'; then
    echo "$crate: the package holds symbolic links"
    exit 1
  fi
  tar -xzf "$file" -C "$registry"
  for license in LICENSE-MIT LICENSE-APACHE; do
    if ! cmp -s "$root/$license" "$registry/$crate-0.1.0/$license"; then
      echo "$crate: the package does not hold the repository's $license"
      exit 1
    fi
  done
  sum=$(sha256sum "$file" | cut -d' ' -f1)
  printf '{"files":{},"package":"%s"}' "$sum" >"$registry/$crate-0.1.0/.cargo-checksum.json"
done

# Both manifests declare the same oldest compiler, and the README and the crate
# documentation name it.
versions=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' "$registry"/mishap-derive-0.1.0/Cargo.toml.orig \
  "$registry"/mishap-0.1.0/Cargo.toml.orig | sort -u)
if [ "$(printf '%s\n' "$versions" | grep -c .)" != 1 ]; then
  echo "the two manifests do not declare one rust-version:" $versions
  exit 1
fi
for doc in "$registry"/mishap-0.1.0/README.md "$registry"/mishap-0.1.0/src/lib.rs; do
  if ! grep -q "Rust $versions or newer" "$doc"; then
    echo "${doc#"$registry"/}: does not say \"Rust $versions or newer\""
    exit 1
  fi
done

app=$work/app
mkdir -p "$app/src" "$app/.cargo"
cat >"$app/Cargo.toml" <<'TOML'
[package]
name = "packaged-app"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishap = "0.1.0"

[workspace]
TOML
cat >"$app/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$registry"
TOML
cat >"$app/src/main.rs" <<'RUST'
use mishap::Error;
use std::backtrace::Backtrace;
use std::error::Error as _;

#[derive(Error, Debug)]
#[error("cannot open {path}")]
struct Open {
    path: std::path::PathBuf,
    #[source]
    cause: std::io::Error,
}

#[derive(Error, Debug)]
enum App<T> {
    #[error("bad value {0:?}")]
    Value(T),
    #[error(transparent)]
    Open(#[from] Open),
    #[error("not a number")]
    Number {
        #[from]
        source: std::num::ParseIntError,
        backtrace: Backtrace,
    },
}

fn parse(text: &str) -> Result<u8, App<char>> {
    Ok(text.parse()?)
}

fn main() {
    assert_eq!(App::Value('x').to_string(), "bad value 'x'");
    let open = Open { path: "/etc/app.conf".into(), cause: std::io::ErrorKind::NotFound.into() };
    let app: App<char> = open.into();
    assert_eq!(app.to_string(), "cannot open /etc/app.conf");
    assert_eq!(app.source().unwrap().to_string(), "entity not found");
    let number = parse("x").unwrap_err();
    assert_eq!(number.source().unwrap().to_string(), "invalid digit found in string");
    println!("the packaged crates work");
}
RUST
(cd "$app" && "$cargo" run --offline --quiet)
