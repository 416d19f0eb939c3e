#!/usr/bin/env bash
# Runs mishap-expand on the fixtures of this directory and checks its output, its
# diagnostics and its exit codes against the files in expected/.
#
# Usage: run.sh TOOL BUILD_DIR. MISHAP_BLESS=1 rewrites the expected files from the
# current output; review every rewritten file before committing it.
set -uo pipefail
tool=$(realpath "$1")
build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here"
# The defaults the cases rely on: no colours requested, no helper programs named.
unset NO_COLOR RUSTFMT RUSTC

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# same LABEL EXPECTED_FILE ACTUAL_FILE
same() {
  if ! diff -u "$2" "$3" >"$work/diff"; then
    fail "$1: output differs from $2"
    cat "$work/diff"
  fi
}

# check NAME RC CMD...: runs CMD; the exit code must be RC, standard output and error
# must equal expected/NAME.stdout and expected/NAME.stderr.
check() {
  local name=$1 rc=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  if [[ ${MISHAP_BLESS:-} == 1 ]]; then
    cp "$work/out" "expected/$name.stdout"
    cp "$work/err" "expected/$name.stderr"
  fi
  [[ $got == "$rc" ]] || fail "$name: exit code $got, expected $rc ($*)"
  same "$name" "expected/$name.stdout" "$work/out"
  same "$name" "expected/$name.stderr" "$work/err"
}

# Expansions, diagnostics, item selection, standard input.
check valid 0 "$tool" --layout builtin --no-provide valid.rs
check traced-provide 0 "$tool" --layout builtin --provide --item Traced valid.rs
check item-path-spans 0 "$tool" --layout builtin --item inner::Code --spans valid.rs
check located-spans 0 "$tool" --layout builtin --no-provide --item AppError --spans valid.rs
check full 0 "$tool" --layout builtin --no-provide --full valid.rs
# Derives under cfg_attr (expanded, with their cfg), in a macro's body (left alone, with
# a note), on a field named `source`.
check special 0 "$tool" --layout builtin --no-provide special.rs
check special-full 0 "$tool" --layout builtin --no-provide --full special.rs
check invalid 1 "$tool" --layout builtin invalid.rs
check invalid 1 env NO_COLOR=1 "$tool" --layout builtin --color=always invalid.rs
check color 1 "$tool" --layout builtin --color=always invalid.rs
check stdin 1 sh -c "\"$tool\" --layout builtin - < invalid.rs"

# Colours: on a terminal only, and never with NO_COLOR.
if command -v script >/dev/null; then
  script -qec "\"$tool\" --layout builtin invalid.rs" /dev/null >"$work/tty" 2>&1
  grep -q $'\e\\[' "$work/tty" || fail "no colours on a terminal"
  NO_COLOR=1 script -qec "\"$tool\" --layout builtin invalid.rs" /dev/null >"$work/tty" 2>&1
  grep -q $'\e\\[' "$work/tty" && fail "colours on a terminal despite NO_COLOR"
  grep -q "union as errors are not supported" "$work/tty" || fail "no diagnostic on a terminal"
else
  echo "note: \`script\` is not installed; the terminal colour checks are skipped"
fi

# Bad usage and unreadable input: exit code 2, one line on standard error, no output.
printf 'struct A;\n\xff\n' >"$work/bad-utf8.rs"
printf '#[derive(Error)]\nstruct A { s: "unterminated }\n' >"$work/no-lex.rs"
bad_cases=(
  "nosuch.rs|mishap-expand: error: cannot read \`nosuch.rs\`: No such file or directory"
  "$work/bad-utf8.rs|mishap-expand: error: $work/bad-utf8.rs:2:1: the file is not valid UTF-8"
  "$work/no-lex.rs|mishap-expand: error: $work/no-lex.rs:2:15: the file does not lex: *"
  "--item NoSuch valid.rs|mishap-expand: error: no item named \`NoSuch\` derives Error in valid.rs"
  "--bogus valid.rs|mishap-expand: error: unknown option \`--bogus\` (see --help)"
  "--layout pretty valid.rs|mishap-expand: error: --layout takes auto, rustfmt or builtin"
  "--color sometimes valid.rs|mishap-expand: error: --color takes auto, always or never"
  "valid.rs invalid.rs|mishap-expand: error: more than one input file: \`invalid.rs\`"
  "|mishap-expand: error: no input file (see --help)"
)
for case in "${bad_cases[@]}"; do
  IFS='|' read -r args message <<<"$case"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "$tool" $args >"$work/out" 2>"$work/err" </dev/null
  got=$?
  [[ $got == 2 ]] || fail "\`$args\`: exit code $got, expected 2"
  [[ -s $work/out ]] && fail "\`$args\`: output on a failure"
  [[ $(wc -l <"$work/err") == 1 ]] || fail "\`$args\`: not one line: $(cat "$work/err")"
  # shellcheck disable=SC2053 # the message may end in a pattern
  [[ $(cat "$work/err") == $message ]] || fail "\`$args\`: got $(cat "$work/err")"
done

# Help and version.
"$tool" --help >"$work/out" 2>&1 || fail "--help: exit code $?"
for line in "Usage: mishap-expand" "  --item NAME" "  --full" "  --spans" "  --no-provide" \
  "Exit codes:" "  0  expanded" "  1  the derive reported diagnostics" \
  "  2  bad usage or unreadable input" "Examples:"; do
  grep -qF -- "$line" "$work/out" || fail "--help lacks \"$line\""
done
"$tool" --version >"$work/out" 2>&1 || fail "--version: exit code $?"
grep -qE '^mishap-expand [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "--version: $(cat "$work/out")"

# rustfmt: its output is used when it succeeds, the built-in layout when it cannot run
# or fails, and a required rustfmt that cannot run is an error.
printf '#!/bin/sh\n[ "$*" = "--edition 2021" ] || exit 3\necho "// formatted"\ncat\n' \
  >"$work/fake-rustfmt"
chmod +x "$work/fake-rustfmt"
RUSTFMT=$work/fake-rustfmt "$tool" --no-provide valid.rs >"$work/out" 2>&1
{ echo "// formatted"; cat expected/valid.stdout; } >"$work/want"
same "through rustfmt" "$work/want" "$work/out"
RUSTFMT=/nonexistent/rustfmt "$tool" --no-provide valid.rs >"$work/out" 2>"$work/err"
same "rustfmt missing" expected/valid.stdout "$work/out"
[[ -s $work/err ]] && fail "rustfmt missing: $(cat "$work/err")"
RUSTFMT=false "$tool" --no-provide valid.rs >"$work/out" 2>"$work/err"
same "rustfmt failing" expected/valid.stdout "$work/out"
grep -q "could not format the output" "$work/err" || fail "rustfmt failing: no note"
RUSTFMT=/nonexistent/rustfmt "$tool" --layout rustfmt valid.rs >/dev/null 2>&1
[[ $? == 2 ]] || fail "required rustfmt missing: exit code is not 2"

# Without --provide or --no-provide, rustc decides; no rustc means no provide methods.
"$tool" --layout builtin --no-provide --item Traced valid.rs >"$work/want"
RUSTC=/nonexistent/rustc "$tool" --layout builtin --item Traced valid.rs >"$work/out"
same "probe without rustc" "$work/want" "$work/out"
RUSTC=false "$tool" --layout builtin --item Traced valid.rs >"$work/out"
same "probe failing" "$work/want" "$work/out"
RUSTC=true "$tool" --layout builtin --item Traced valid.rs >"$work/out"
same "probe passing" expected/traced-provide.stdout "$work/out"
# As the crates' build scripts do, the probe builds a runtime crate and then a crate that
# uses its `provide` macro: the second failing means no provide methods.
printf '#!/bin/sh\ncase " $* " in *" mishap_probe_user "*) exit 1 ;; esac\nexec rustc "$@"\n' \
  >"$work/rustc-runtime-only"
chmod +x "$work/rustc-runtime-only"
RUSTC_BOOTSTRAP=1 RUSTC=$work/rustc-runtime-only "$tool" --layout builtin --item Traced valid.rs >"$work/out"
same "probe's user crate failing" "$work/want" "$work/out"
RUSTC_BOOTSTRAP=1 "$tool" --layout builtin --item Traced valid.rs >"$work/out"
same "probe with unstable features" expected/traced-provide.stdout "$work/out"

# The install target puts the tool in bin/.
if cmake --install "$build" --component mishap-expand --prefix "$work/prefix" >/dev/null; then
  "$work/prefix/bin/mishap-expand" --version >/dev/null || fail "the installed tool does not run"
else
  fail "cmake --install failed"
fi

if [[ $failures != 0 ]]; then
  echo "$failures mishap-expand check(s) failed"
  exit 1
fi
echo "mishap-expand: all checks passed"
