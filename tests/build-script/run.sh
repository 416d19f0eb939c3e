#!/usr/bin/env bash
# Builds mishap-derive with broken compiler settings and checks that each ends the build
# with one message saying what is wrong and what to do, not with a wall of compiler
# errors; strict global CXXFLAGS must not break the build; the engine's compile jobs
# stay within the jobserver's tokens; the script's own tests pass.
#
# Usage: run.sh CARGO_TARGET_DIR (a scratch directory). CARGO names cargo.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cargo=${CARGO:-cargo}
export CARGO_TARGET_DIR=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host=$(rustc -vV | sed -n 's/^host: //p')

printf '#!/bin/sh\nexit 1\n' >"$work/silent-c++"
# Passes the compiler check, then fails every compile with the same message, as a
# broken engine header would.
cat >"$work/broken-c++" <<'SH'
#!/bin/sh
case " $* " in *" -c "*) echo "engine.h:1:1: error: a broken header" >&2; exit 3 ;; esac
exec g++ "$@"
SH
chmod +x "$work/silent-c++" "$work/broken-c++"

# The settings of the build run without any compiler variables of the caller.
clean=(env)
for name in CXX CXXFLAGS; do
  clean+=(-u "$name" -u "HOST_$name" -u "${name}_$host" -u "${name}_${host//-/_}")
done
clean+=(-u MAKEFLAGS -u MFLAGS -u CARGO_MAKEFLAGS)
build() {
  "${clean[@]}" "$@" "$cargo" build --offline --quiet -p mishap-derive \
    --manifest-path "$root/Cargo.toml" >"$work/out" 2>&1
}

failures=0
fail() {
  echo "FAIL: $*"
  sed 's/^/    /' "$work/out"
  failures=$((failures + 1))
}

advice="g++ 11 or clang 14 or newer;CXX=clang++ cargo build;CXX_$host and HOST_CXX take precedence"
# NAME|SETTINGS|the first line of the message|more text it holds, ;-separated
cases=(
  "no compiler|CXX=/nonexistent/c++|mishap-derive: cannot run the C++ compiler \`/nonexistent/c++\` (from CXX): No such file or directory|$advice"
  "host compiler first|CXX=g++ HOST_CXX=/nonexistent/host-c++|mishap-derive: cannot run the C++ compiler \`/nonexistent/host-c++\` (from HOST_CXX)|$advice"
  "C++17 flag, g++|CXX=g++ CXXFLAGS=-std=c++17|mishap-derive: the C++ compiler \`g++\` (from CXX; version: g++ |lacks C++20 (__cplusplus is below 202002L): CXXFLAGS sets \`-std=c++17\`, which overrides the engine's -std=c++20.;$advice"
  "C++17 flag, clang|CXX=clang++ HOST_CXXFLAGS=-std=gnu++17|mishap-derive: the C++ compiler \`clang++\` (from CXX; version: |clang version;lacks C++20 (__cplusplus is below 202002L): HOST_CXXFLAGS sets \`-std=gnu++17\`;$advice"
  "no using enum, as g++ 10|CXXFLAGS=-U__cpp_using_enum|mishap-derive: the C++ compiler \`c++\` (the default, as CXX is not set; version: |lacks using enum.;$advice"
  "silent wrapper|CXX=$work/silent-c++|mishap-derive: the C++ compiler \`$work/silent-c++\` (from CXX) cannot compile a small C++20 file:|command: $work/silent-c++ -std=c++20 ;exit status: 1;compiler output: (none);$advice"
  "failing compiles|CXX=$work/broken-c++|mishap-derive: compiling the mishap engine failed:|command: $work/broken-c++ -std=c++20 ;exit status: 3;compiler output:"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name settings first more <<<"$case"
  # shellcheck disable=SC2086 # the settings are split on purpose
  if build $settings; then
    fail "$name: the build succeeded"
    continue
  fi
  # The message stands alone: once, without a panic, without cargo's directives.
  [[ $(grep -cF -- "$first" "$work/out") == 1 ]] || fail "$name: \"$first\" not once"
  grep -qE 'panicked|--- stdout' "$work/out" && fail "$name: a panic or cargo directives"
  IFS=';' read -ra parts <<<"$more"
  for part in "${parts[@]}"; do
    grep -qF -- "$part" "$work/out" || fail "$name: no \"$part\""
  done
done
# Every compile job fails alike; the compiler's message is shown once.
[[ $(grep -c "a broken header" "$work/out") == 1 ]] || fail "failing compiles: the output not once"

# A user's strict warning flags apply to their own C++, not to the engine's.
build "CXXFLAGS=-Werror -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast" ||
  fail "strict CXXFLAGS break the build"

# The compile jobs run on the jobserver's tokens, whatever NUM_JOBS says: a wrapper
# compiler records how many compiles run at once, each build with a wrapper of its own
# (a new CXX reruns the build script). A free token is taken (cargo -j2), and none is
# taken when the jobserver has none free, in either of its forms: a fifo named in
# MAKEFLAGS, and the descriptors of a parent make, whose other job holds its one token.
cat >"$work/counting-c++" <<'SH'
#!/bin/sh
case " $* " in *" -c "*)
  : >"$0.d/run.$$"
  ls "$0.d" | grep -c '^run' >>"$0.d/counts"
  g++ "$@"; status=$?
  rm -f "$0.d/run.$$"; exit $status ;;
esac
exec g++ "$@"
SH
chmod +x "$work/counting-c++"
concurrency() { # NAME MOST-AT-ONCE COMMAND... (given CXX=wrapper as its last word)
  local name=$1 expected=$2 cxx=$work/cxx-${1// /-}
  shift 2
  cp "$work/counting-c++" "$cxx" && mkdir "$cxx.d"
  if ! "$@" CXX="$cxx"; then
    fail "$name: the build failed"
  elif [[ $(sort -n "$cxx.d/counts" | tail -1) != "$expected" ]]; then
    fail "$name: at most $(sort -n "$cxx.d/counts" | tail -1) compiles at once, not $expected"
  fi
}
concurrency "cargo -j1" 1 build CARGO_BUILD_JOBS=1
concurrency "cargo -j2" 2 build CARGO_BUILD_JOBS=2
mkfifo "$work/fifo"
concurrency "empty fifo jobserver" 1 build CARGO_BUILD_JOBS=15 MAKEFLAGS="-j2 --jobserver-auth=fifo:$work/fifo"
if command -v make >/dev/null; then
  # Either job may run on make's own token; the other holds the one in the pipe.
  cat >"$work/Makefile" <<MAKE
all: hold cargo
hold:
	while [ ! -e '$work/done' ]; do sleep 0.1; done
cargo:
	+CXX='\$(CXX)' '$cargo' build --offline --quiet -p mishap-derive --manifest-path '$root/Cargo.toml' >'$work/out' 2>&1; \\
	  status=\$\$?; touch '$work/done'; exit \$\$status
MAKE
  concurrency "make -j2, its token held" 1 "${clean[@]}" CARGO_BUILD_JOBS=15 make -s -j2 -f "$work/Makefile"
fi

# The script's own tests (cargo never runs a build script's tests).
if ! rustc --edition 2021 --test -o "$work/build-engine-tests" "$root/crates/mishap-derive/build_engine.rs" \
  >"$work/out" 2>&1 || ! "$work/build-engine-tests" >"$work/out" 2>&1; then
  fail "the build script's tests"
fi

if [[ $failures != 0 ]]; then
  echo "$failures build-script check(s) failed"
  exit 1
fi
echo "build script: all checks passed"
