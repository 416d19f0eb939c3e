// mishap-expand: prints what #[derive(Error)] expands to for the items of a Rust file.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crates/mishap/provide_probe/crates.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/unicode.h"
#include "tools/mishap-expand/items.h"
#include "tools/mishap-expand/layout.h"
#include "tools/mishap-expand/report.h"
#include "tools/mishap-expand/subprocess.h"

namespace {

// The exit codes listed in kUsage. kBadInput comes back through fail before anything of the
// expansion is printed; the other two are told apart at the end of run, once the output is
// written.
constexpr int kExpanded = 0;
constexpr int kDiagnostics = 1;
constexpr int kBadInput = 2;

constexpr const char* kUsage = R"(Shows what #[derive(Error)] expands to.

Usage: mishap-expand [OPTIONS] FILE.rs
       mishap-expand [OPTIONS] -        (reads the source from standard input)

Runs the derive on every item of FILE.rs whose #[derive(...)] names Error (plainly or
by a path such as mishap::Error) and prints the expansion of each. A derive inside
#[cfg_attr(P, ...)] is expanded as when P holds, and its header says so; derives in
the body of a macro_rules! macro are left alone. An item the derive rejects prints as
the derive answers it, a compile_error! followed by stub implementations, and its
diagnostic goes to standard error as the compiler shows it.

Options:
  --item NAME     expand only the item NAME (or the module path to it, a::b::NAME)
  --full          print the whole file with the derive's output in place of the
                  derive: Error leaves the derive lists, the helper attributes go and
                  every item is followed by its implementations, so the result
                  compiles without the derive and without warnings: those of a
                  derive under cfg_attr(P, ...) stand under #[cfg(P)], fields
                  are bound in shorthand, and `use mishap::Error;` goes once no
                  derive is left (rustfmt, when used, formats the whole file)
  --spans         after each expansion, list the emitted tokens that carry spans of
                  the input and the source text they point at, marking the
                  derive's own tokens there whose names resolve at the call site
  --provide       expand as for a compiler with error_generic_member_access (the
                  provide methods that forward backtraces)
  --no-provide    expand as for a compiler without it (stable Rust)
                  Default: ask rustc ($RUSTC, else rustc on PATH) whether it has the
                  feature, as the derive's build script does; rustc runs only when
                  the answer changes an expansion
  --layout WHEN   auto (the default): through `rustfmt --edition 2021` when it is on
                  PATH ($RUSTFMT names another), else the built-in layout;
                  rustfmt: always through rustfmt; builtin: never through rustfmt
  --color WHEN    colours in diagnostics: auto (the default: only on a terminal),
                  always or never; NO_COLOR set and not empty turns them off
  -h, --help      print this help
  -V, --version   print the version

Exit codes:
  0  expanded
  1  the derive reported diagnostics (the expansion is printed all the same)
  2  bad usage or unreadable input: a missing file, invalid UTF-8, a file that
     does not lex, no item by the name given to --item

Examples:
  mishap-expand src/error.rs
  mishap-expand --item ConfigError --spans src/error.rs
  cat src/error.rs | mishap-expand -
  mishap-expand --full --no-provide src/error.rs > expanded.rs
)";

enum class When { Auto, Always, Never };

// What the command line asks for. `provide` left empty means that rustc decides. `have_file` is
// kept apart from `file` because an empty argument also counts as a file name, so the string alone
// can't tell whether one was given.
struct Args {
  std::string file;
  bool have_file = false;
  std::optional<std::string> item;
  bool full = false;
  bool spans = false;
  std::optional<bool> provide;
  When rustfmt = When::Auto;
  When color = When::Auto;
  bool help = false;
  bool version = false;
};

struct Failure {
  std::string message;
};

// Prints a one-line error and yields the exit code for bad usage or input.
int fail(const std::string& message) {
  std::cerr << "mishap-expand: error: " << message << "\n";
  return kBadInput;
}

// The value of `--layout` or `--color`: `auto`, then the words for always and never.
std::optional<When> parse_when(std::string_view value, std::string_view always,
                               std::string_view never) {
  if (value == "auto") return When::Auto;
  if (value == always) return When::Always;
  if (value == never) return When::Never;
  return std::nullopt;
}

// Fills `args` from left to right and returns nothing on success, or the first problem met. When
// an option is repeated, the last one wins. --help and --version only set a flag here, so a bad
// option next to them is still reported as an error.
std::optional<Failure> parse_args(int argc, char** argv, Args& args) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone `-` means standard input, so it is a file and not an option. After `--` each argument
    // is a file name, which lets a name start with a dash.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      if (args.have_file) return Failure{"more than one input file: `" + arg + "`"};
      args.file = arg;
      args.have_file = true;
      continue;
    }
    // Splits `--item=Foo` into the option `--item` and the value `Foo`, at the first `=`, so a
    // value may itself contain `=`. Single-dash options aren't split.
    std::optional<std::string> value;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // The value after `=` comes first, even when it is empty. Otherwise the next argument is
    // consumed by moving the loop's `i`, whatever it looks like: `--item --full` looks for an item
    // named `--full`.
    auto take_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    // Guards the plain flags: `--full=yes` fails this test, falls through the chain and ends as an
    // unknown option instead of having its value silently dropped.
    auto no_value = [&]() { return !value.has_value(); };
    if (arg == "--") {
      options_done = true;
    } else if ((arg == "-h" || arg == "--help") && no_value()) {
      args.help = true;
    } else if ((arg == "-V" || arg == "--version") && no_value()) {
      args.version = true;
    } else if (arg == "--full" && no_value()) {
      args.full = true;
    } else if (arg == "--spans" && no_value()) {
      args.spans = true;
    } else if (arg == "--provide" && no_value()) {
      args.provide = true;
    } else if (arg == "--no-provide" && no_value()) {
      args.provide = false;
    } else if (arg == "--item") {
      args.item = take_value();
      // An empty name is refused here, so that `--item=` isn't taken for a name that matches no
      // item.
      if (!args.item || args.item->empty()) return Failure{"--item needs the name of an item"};
    } else if (arg == "--layout" || arg == "--color") {
      const std::optional<std::string> v = take_value();
      const bool layout = arg == "--layout";
      // Both options share the When type and differ in their words: `rustfmt` and `always` give
      // Always, `builtin` and `never` give Never. A missing value and an unknown word both leave
      // `when` empty and get the same message.
      const std::optional<When> when = !v       ? std::nullopt
                                       : layout ? parse_when(*v, "rustfmt", "builtin")
                                                : parse_when(*v, "always", "never");
      if (!when) {
        return Failure{layout ? "--layout takes auto, rustfmt or builtin"
                              : "--color takes auto, always or never"};
      }
      (layout ? args.rustfmt : args.color) = *when;
    } else {
      // Quotes argv[i] and not `arg`, which has lost its `=value` part by now.
      return Failure{"unknown option `" + std::string(argv[i]) + "` (see --help)"};
    }
  }
  return std::nullopt;
}

// Reads the whole input into memory and returns nothing on failure, with the reason in `error`.
// The file is opened in binary mode because the spans and edits are byte offsets into exactly this
// text.
std::optional<std::string> read_input(const std::string& file, std::string& error) {
  std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read `" + file + "`: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  size_t n = 0;
  // fread returns 0 both at the end of the input and on an error, so ferror has to tell the two
  // apart after the loop.
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, n);
  const bool bad = std::ferror(in) != 0;
  // Saved before fclose, which may overwrite errno and so change the reason reported.
  const int read_errno = errno;
  if (in != stdin) std::fclose(in);
  if (bad) {
    error = "cannot read `" + file + "`: " + std::strerror(read_errno);
    return std::nullopt;
  }
  return text;
}

// An unset variable and an empty one look the same to the callers: with RUSTC or RUSTFMT set to
// nothing, the default program name is used.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Whether the compiler users build with lets the runtime crate write `provide` methods:
// the probe of the crates' build scripts, on the same two crates.
bool rustc_has_provide() {
  const tools::TempDir dir;
  // With no directory to write the metadata to, the answer is no, as for a compiler without the
  // feature. A rustc that can't be run gives the same answer, through the test of `result` below.
  if (dir.path().empty()) return false;
  const std::string rustc = env("RUSTC").empty() ? "rustc" : env("RUSTC");
  // Compiles one crate from `text`, which goes to rustc's standard input (the closing `-`).
  // Metadata is enough for type checking and spares code generation. The crate name also decides
  // the output's name, so `mishap` yields the libmishap.rmeta used below.
  auto compiles = [&](const char* name, const char* text, std::vector<std::string> extra) {
    std::vector<std::string> argv = {
        rustc,       "--edition=2021", "--crate-type=lib", "--emit=metadata",
        "--out-dir", dir.path(),       "--crate-name",     name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-");
    const auto result = tools::run_program(argv, text);
    return result && result->status == 0;
  };
  // The order matters: the second crate links to the metadata the first one leaves in `dir`, and
  // && skips it when the first does not compile.
  return compiles("mishap", mishap_probe::kRuntime, {}) &&
         compiles("mishap_probe_user", mishap_probe::kUser,
                  {"--extern", "mishap=" + dir.path() + "/libmishap.rmeta"});
}

// One item with its output. `item` points into the FileItems held by run, which must outlive the
// expansions.
struct Expansion {
  const tools::DeriveItem* item;
  syntax::TokenStream tokens;
  std::vector<tools::Diagnostic> diagnostics;
};

// Expands the items in order and collects their diagnostics. With `provide` unset, each item is
// expanded both ways and the results are compared; rustc is asked at most once for the whole file,
// and its answer holds for all items.
std::vector<Expansion> expand_all(const std::vector<const tools::DeriveItem*>& items,
                                  std::optional<bool> provide) {
  std::vector<Expansion> with;
  // Without provide methods, for the items whose expansion depends on the choice.
  std::vector<std::optional<syntax::TokenStream>> without;
  bool depends = false;
  for (const tools::DeriveItem* item : items) {
    mishap::Options options;
    // An open choice starts as yes, so `with` holds the provide form until rustc says otherwise.
    options.provide_supported = provide.value_or(true);
    with.push_back(
        Expansion{item, mishap::derive_error(syntax::TokenBuffer(item->input), options), {}});
    // Pushed even when it stays empty, so that `without` and `with` keep the same indices for the
    // swap below.
    without.emplace_back();
    // Only items with backtraces depend on the answer (`provide`, or the check of the
    // backtrace fields that stands in for it).
    if (!provide) {
      options.provide_supported = false;
      without.back() = mishap::derive_error(syntax::TokenBuffer(item->input), options);
      depends = depends || syntax::to_canonical_string(*without.back()) !=
                               syntax::to_canonical_string(with.back().tokens);
    }
  }
  // The order of the test keeps rustc from running when both forms of each item agree, or when the
  // choice was made by an option.
  if (depends && !rustc_has_provide()) {
    for (size_t i = 0; i < with.size(); ++i) {
      if (without[i]) with[i].tokens = std::move(*without[i]);
    }
  }
  // Diagnostics are read only now, after the swap, so that they belong to the tokens that are
  // printed and not to the form that was dropped.
  for (Expansion& e : with) {
    e.diagnostics = tools::compile_errors(e.tokens);
    for (tools::Diagnostic& d : e.diagnostics) {
      // Tokens the derive makes up point at the macro's call site, which the compiler
      // shows as the derive's name in the attribute.
      if (d.start.is_call_site()) d.start = e.item->call_site_start;
      if (d.end.is_call_site()) d.end = e.item->call_site_end;
    }
  }
  return with;
}

// Puts `indent` before the lines of `text`, leaving blank lines bare so that no trailing blanks
// appear. With two spaces, `a`, an empty line and `b` become `  a`, an empty line and `  b`.
std::string indented(const std::string& text, std::string_view indent) {
  if (indent.empty()) return text;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - at > 1) out += indent;
    out.append(text, at, end - at);
    at = end;
  }
  return out;
}

std::string item_text(const Expansion& e, const tools::SourceFile& file, bool spans) {
  std::string out = tools::layout(e.tokens);
  if (spans) out += tools::span_listing(e.tokens, file);
  return out;
}

// The expansions one after the other, each under a comment naming its item.
std::string expansions_only(const std::vector<Expansion>& expansions, const tools::SourceFile& file,
                            bool spans) {
  std::string out;
  for (const Expansion& e : expansions) {
    // A blank line separates an expansion from the one before it.
    if (!out.empty()) out += '\n';
    out += "// #[derive(Error)] on " + e.item->path + " (" + file.name + ":" +
           std::to_string(file.line_col(e.item->begin).first) + ")";
    if (!e.item->cfg.empty()) {
      std::string cfg = tools::layout(e.item->cfg);
      // layout ends its text with a newline, which would break the header comment in two and leave
      // the closing `)]` outside it.
      if (!cfg.empty() && cfg.back() == '\n') cfg.pop_back();
      out += ", only under #[cfg(" + cfg + ")]";
    }
    out += "\n";
    out += item_text(e, file, spans);
  }
  return out;
}

// The whole file with each derive replaced by its output, placed after the item; the
// derive's imports go when no derive is left. The output is laid out as plain code.
std::string whole_file(const std::vector<Expansion>& expansions, const tools::FileItems& found,
                       const tools::SourceFile& file, bool spans) {
  const std::string& src = file.text;
  std::vector<tools::Edit> edits;
  // Removing the imports is right only if no derive is left in the file. With --item some items
  // may stay unexpanded, which shows as a difference in the counts, and a derive in a macro_rules!
  // body is never expanded, so either case keeps the imports.
  if (expansions.size() == found.items.size() && found.in_macros.empty()) edits = found.imports;
  // Taken by value, since as_plain_code changes the tokens it is given and the caller's expansions
  // are const.
  for (Expansion e : expansions) {
    tools::as_plain_code(e.tokens, e.item->cfg);
    edits.insert(edits.end(), e.item->edits.begin(), e.item->edits.end());
    // line_col counts lines from 1 and line_starts is indexed from 0, hence the - 1.
    const uint32_t line_begin = file.line_starts[file.line_col(e.item->begin).first - 1];
    std::string_view indent = std::string_view(src).substr(line_begin, e.item->begin - line_begin);
    // For `mod a { struct B;` the text before the item is code and not indentation, so the output
    // starts at the margin.
    if (indent.find_first_not_of(" \t") != std::string_view::npos) indent = {};
    // After the item's line when nothing but a comment follows the item on it.
    uint32_t at = e.item->end;
    // Finds what follows the item on its line, if anything, to choose the insertion point: the
    // start of the next line after a newline or a `//` comment, else directly behind the item.
    size_t rest = src.find_first_not_of(" \t\r", at);
    std::string text = indented(item_text(e, file, spans), indent);
    if (rest == std::string::npos || src[rest] == '\n') {
      at = rest == std::string::npos ? static_cast<uint32_t>(src.size())
                                     : static_cast<uint32_t>(rest + 1);
      // At the end of a file without a final newline there is no next line to start on, so the
      // output brings its own line break. A file that does end in a newline needs none.
      if (at == src.size() && (src.empty() || src.back() != '\n')) text = "\n" + text;
    } else if (src.compare(rest, 2, "//") == 0) {
      const size_t newline = src.find('\n', rest);
      at = newline == std::string::npos ? static_cast<uint32_t>(src.size())
                                        : static_cast<uint32_t>(newline + 1);
      // The comment ends the file without a newline; without this break the first line of the
      // output would become part of the comment.
      if (newline == std::string::npos) text = "\n" + text;
    } else {
      // More code shares the line, as in `struct A; struct B;`. The output starts on a new line
      // behind the first item, and the rest of the line follows it.
      text = "\n" + text;
    }
    // Begin and end are equal, so this inserts without replacing. All offsets refer to the
    // unedited source, which is why the edits are collected first and applied in one go.
    edits.push_back(tools::Edit{at, at, std::move(text)});
  }
  return tools::apply_edits(src, std::move(edits));
}

// NO_COLOR is tested first and so overrides even `--color always`. The terminal test looks at
// standard error, where the diagnostics go, so redirecting the expansion to a file doesn't turn
// the colours off.
bool use_color(When when) {
  if (!env("NO_COLOR").empty()) return false;
  if (when == When::Auto) return ::isatty(STDERR_FILENO) == 1;
  return when == When::Always;
}

// Carries out one invocation: read, check, lex, find the items, expand, lay out, print. Failures
// return before standard output is touched, so a redirected output stays empty on exit code 2.
int run(const Args& args) {
  std::string error;
  const std::optional<std::string> text = read_input(args.file, error);
  if (!text) return fail(error);
  const std::string name = args.file == "-" ? "<stdin>" : args.file;
  const size_t bad_byte = syntax::utf8_error_offset(*text);
  // Built before the UTF-8 result is looked at, because the message for a bad byte needs line_col.
  tools::SourceFile file(name, *text);
  if (bad_byte != std::string::npos) {
    const auto [line, column] = file.line_col(static_cast<uint32_t>(bad_byte));
    return fail(name + ":" + std::to_string(line) + ":" + std::to_string(column) +
                ": the file is not valid UTF-8");
  }
  // Lexing also fills file.map, through which spans become byte offsets, here for the lexer's
  // error and later for the diagnostics and the span listing.
  auto lexed = syntax::lex(file.text, file.map);
  if (!lexed.ok()) {
    const auto [line, column] = file.line_col(file.map.range(lexed.error().start).begin);
    return fail(name + ":" + std::to_string(line) + ":" + std::to_string(column) +
                ": the file does not lex: " + lexed.error().message);
  }
  const tools::FileItems found = tools::find_derive_items(lexed.value(), file.map, file.text);
  const std::vector<tools::DeriveItem>& items = found.items;
  // Pointers into `found.items`, which is const and lives to the end of run, so they stay valid.
  std::vector<const tools::DeriveItem*> chosen;
  for (const tools::DeriveItem& item : items) {
    // A bare name can choose several items, one in each module that has it; a full path narrows
    // the choice.
    if (!args.item || item.name == *args.item || item.path == *args.item) chosen.push_back(&item);
  }
  // With --item, these notes appear only if nothing matched, as the item sought may be one inside
  // a macro.
  if (!args.item || chosen.empty()) {
    for (const auto& [offset, macro] : found.in_macros) {
      const auto [line, column] = file.line_col(offset);
      std::cerr << "mishap-expand: note: " << name << ":" << line << ":" << column
                << ": the derive of Error in the body of `macro_rules! " << macro
                << "` is left alone: a macro's body is expanded where the macro is used\n";
    }
  }
  if (args.item && chosen.empty()) {
    return fail("no item named `" + *args.item + "` derives Error in " + name);
  }
  // With --full, no note is needed: the file itself is printed. Without it the output is empty,
  // but the exit code is still 0.
  if (items.empty() && !args.full) {
    std::cerr << "mishap-expand: note: no item derives Error in " << name << "\n";
  }

  const std::vector<Expansion> expansions = expand_all(chosen, args.provide);
  std::string out = args.full ? whole_file(expansions, found, file, args.spans)
                              : expansions_only(expansions, file, args.spans);
  // An empty output skips rustfmt, so `--layout rustfmt` can't fail for lack of the program when
  // there is nothing to format.
  if (args.rustfmt != When::Never && !out.empty()) {
    const std::string rustfmt = env("RUSTFMT").empty() ? "rustfmt" : env("RUSTFMT");
    const auto formatted = tools::run_program({rustfmt, "--edition", "2021"}, out);
    // If rustfmt doesn't succeed, Always makes that an error. Auto falls back to the built-in
    // layout, with a note if the program ran and refused the text, and silently if it couldn't be
    // run, since a missing rustfmt is expected there.
    if (formatted && formatted->status == 0) {
      out = formatted->out;
    } else if (args.rustfmt == When::Always) {
      return fail(formatted ? "`" + rustfmt + "` could not format the output"
                            : "cannot run `" + rustfmt + "`");
    } else if (formatted) {
      std::cerr << "mishap-expand: note: `" << rustfmt
                << "` could not format the output; it is shown in the built-in layout\n";
    }
  }
  // Flushed so that on a terminal shared by both streams the expansion comes before its
  // diagnostics.
  std::cout << out << std::flush;

  const bool color = use_color(args.color);
  bool diagnostics = false;
  for (const Expansion& e : expansions) {
    for (const tools::Diagnostic& d : e.diagnostics) {
      std::cerr << tools::render_diagnostic(d, file, color);
      diagnostics = true;
    }
  }
  return diagnostics ? kDiagnostics : kExpanded;
}

}  // namespace

// The tool's entry: called by main below, or by the Rust program of the cargo-built tool.
extern "C" int mishap_expand_main(int argc, char** argv) {
  // A Rust program starts with SIGPIPE ignored; a tool in a pipeline should end when
  // its reader does, as it does when built on its own, and so should its children.
  std::signal(SIGPIPE, SIG_DFL);
  Args args;
  // Comes before --help and --version, so a faulty command line gives an error even when one of
  // them is present.
  if (const std::optional<Failure> failure = parse_args(argc, argv, args)) {
    return fail(failure->message);
  }
  if (args.help) {
    std::cout << "mishap-expand " << MISHAP_VERSION << "\n" << kUsage;
    return kExpanded;
  }
  if (args.version) {
    std::cout << "mishap-expand " << MISHAP_VERSION << "\n";
    return kExpanded;
  }
  // Tested after --help and --version, which need no input file.
  if (!args.have_file) return fail("no input file (see --help)");
  return run(args);
}

#ifndef MISHAP_EXPAND_NO_MAIN
// Left out when MISHAP_EXPAND_NO_MAIN is defined, so that a program with its own main can link
// mishap_expand_main.
int main(int argc, char** argv) {
  return mishap_expand_main(argc, argv);
}
#endif
