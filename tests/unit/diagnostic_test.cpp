// The registry of messages (syntax/diagnostic_kind.def) against what uses it: the code
// reports every kind, the compile-fail cases expect registered messages, and the
// proc-macro crate's own messages are registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string_view kind;
  std::string_view text;
  bool engine;  // reported by the engine; otherwise only by the proc-macro crate
};

// The .def file is included with both macros defined, so each of its lines expands to one
// initializer here. `#kind` turns the kind into text, which lets the tests compare it with names
// scraped from source files.
constexpr Entry kEntries[] = {
#define DIAGNOSTIC(kind, text) {#kind, text, true},
#define CRATE_DIAGNOSTIC(kind, text) {#kind, text, false},
#include "syntax/diagnostic_kind.def"
#undef DIAGNOSTIC
#undef CRATE_DIAGNOSTIC
};

const fs::path kRoot = MISHAP_SOURCE_DIR;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks at `dir` itself, not at its subdirectories. Each extension in `exts` includes its dot, as
// `path::extension` returns it, and a missing directory throws.
std::vector<fs::path> files_in(const fs::path& dir, std::initializer_list<std::string_view> exts) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes failures come out in the same order
  // on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Whether `message` is `text` with each `{}` standing for some non-empty text.
bool fills(std::string_view text, std::string_view message) {
  // Tries each possible end of the first hole and recurses on the rest. With the text `duplicate
  // #[{}] attribute` and the message `duplicate #[source] attribute`, `hole` is 12, and `end` runs
  // from 13 until 18, where the remaining `] attribute` equals the rest of the text.
  const size_t hole = text.find("{}");
  if (hole == std::string_view::npos) return text == message;
  if (message.substr(0, hole) != text.substr(0, hole)) return false;
  // Starting at `hole + 1` makes the hole take at least one character. Running up to
  // `message.size()` inclusive lets a hole at the end of the text take all that is left, since the
  // rest is then empty on both sides.
  for (size_t end = hole + 1; end <= message.size(); ++end) {
    if (fills(text.substr(hole + 2), message.substr(end))) return true;
  }
  return false;
}

bool is_registered(std::string_view message) {
  return std::any_of(std::begin(kEntries), std::end(kEntries),
                     [&](const Entry& e) { return fills(e.text, message); });
}

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The kinds named as `Diag::Kind` in C++ code outside line comments.
std::set<std::string> kinds_named_in(const std::string& code) {
  std::set<std::string> kinds;
  std::istringstream lines(code);
  for (std::string line; std::getline(lines, line);) {
    // Dropping the comment part keeps a kind that is only mentioned in a comment from counting as
    // reported.
    line = line.substr(0, line.find("//"));
    for (size_t at = line.find("Diag::"); at != std::string::npos; at = line.find("Diag::", at)) {
      // Steps over the six characters of `Diag::`, which also makes the next search start beyond
      // this match.
      at += 6;
      size_t end = at;
      while (end < line.size() && is_ident_char(line[end]))
        ++end;
      kinds.insert(line.substr(at, end - at));
    }
  }
  return kinds;
}

// The string literals of Rust code, up to its test module, that hold a space (the
// messages; names and keywords hold none). Inline format arguments (`{what}`) become
// `{}`.
std::vector<std::string> rust_messages(std::string_view code) {
  // Without a test module `find` gives `npos`, and `substr` then keeps the whole code.
  code = code.substr(0, code.find("#[cfg(test)]"));
  std::vector<std::string> messages;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (code.substr(i, 2) == "//") {
      // Comments are skipped whole, because a quote or apostrophe in one would otherwise be taken
      // for the start of a literal.
      i = code.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (c == '\'') {
      // A character or byte literal (`'"'`, `b'\''`), or a lifetime.
      if (code.substr(i + 1, 1) == "\\") {
        // The search starts past the backslash and the character it escapes, so in `'\''` it finds
        // the closing quote at offset 3 and not the escaped one at offset 2.
        i = code.find('\'', i + 3) + 1;
      } else {
        // `'"'` is skipped as three characters, so its quote does not open a string. For a
        // lifetime such as `'a` only the apostrophe is skipped, and the name is then passed over
        // as plain code.
        i += code.substr(i + 2, 1) == "'" ? 3 : 1;
      }
    } else if (c == '"') {
      std::string text;
      for (++i; i < code.size() && code[i] != '"'; ++i) {
        // Copies the backslash here and the escaped character on the next line, so `\"` does not
        // end the literal. The text keeps the escapes as spelled in the source.
        if (code[i] == '\\') text += code[i++];
        text += code[i];
      }
      ++i;
      std::string message;
      for (size_t k = 0; k < text.size(); ++k) {
        size_t close = text.find('}', k);
        // Only a brace pair around a plain name is shortened. An empty `{}` fails `close > k + 1`
        // and is copied character by character, which gives the same result; `{x:?}` is copied
        // unchanged because `:` is no identifier character.
        if (text[k] == '{' && close != std::string::npos && close > k + 1 &&
            std::all_of(text.begin() + long(k) + 1, text.begin() + long(close), is_ident_char)) {
          message += "{}";
          k = close;
        } else {
          message += text[k];
        }
      }
      if (message.find(' ') != std::string::npos) messages.push_back(message);
    } else {
      ++i;
    }
  }
  return messages;
}

// `insert` reports false in `second` for a text already in the set, which exposes two kinds
// sharing one message.
TEST(DiagnosticRegistry, EachTextIsWrittenOnceWithWellFormedPlaces) {
  std::set<std::string_view> texts;
  for (const Entry& e : kEntries) {
    EXPECT_TRUE(texts.insert(e.text).second) << e.kind << " repeats \"" << e.text << "\"";
    size_t braces = std::count(e.text.begin(), e.text.end(), '{');
    EXPECT_EQ(braces, syntax::diagnostic_arity(e.text)) << e.kind << ": `{` only opens `{}`";
  }
}

TEST(DiagnosticRegistry, TheCodeReportsEveryKind) {
  std::set<std::string> named;
  for (const char* dir : {"syntax", "src", "bridge"}) {
    for (const fs::path& file : files_in(kRoot / dir, {".cpp", ".h"})) {
      std::set<std::string> kinds = kinds_named_in(read_file(file));
      named.insert(kinds.begin(), kinds.end());
    }
  }
  // Checks both directions: an engine kind must be named in one of the three directories, and a
  // crate-only kind must be named in none of them.
  for (const Entry& e : kEntries) {
    if (e.engine) {
      EXPECT_TRUE(named.count(std::string(e.kind))) << "Diag::" << e.kind << " is never reported";
    } else {
      EXPECT_FALSE(named.count(std::string(e.kind)))
          << e.kind << " is reported by the engine: make it a DIAGNOSTIC";
    }
  }
}

// `//~ ERROR:` expects a message of the derive; `//~ RUSTC ERROR:` one that rustc
// itself reports about the generated code, which the registry does not hold.
TEST(DiagnosticRegistry, CompileFailCasesExpectRegisteredMessages) {
  const std::vector<fs::path> cases = files_in(kRoot / "tests/compile-fail/cases", {".rs"});
  // With no cases the loop below would check nothing and the test would pass.
  ASSERT_FALSE(cases.empty());
  for (const fs::path& file : cases) {
    std::istringstream lines(read_file(file));
    size_t expectations = 0;
    for (std::string line; std::getline(lines, line);) {
      // `rfind(prefix, 0) == 0` tests whether the line starts with the prefix. The rustc
      // expectations are only counted, as their text has no registry entry.
      if (line.rfind("//~ RUSTC ERROR:", 0) == 0) ++expectations;
      if (line.rfind("//~ ERROR: ", 0) != 0) continue;
      ++expectations;
      // 11 is the length of `//~ ERROR: `, including the space at its end.
      const std::string message = line.substr(11);
      EXPECT_TRUE(is_registered(message))
          << file.filename().string() << " expects an unregistered message: " << message;
    }
    // Each case file holds exactly one expectation, of either sort.
    EXPECT_EQ(expectations, 1u) << file.filename().string();
  }
}

// Messages are compared for equality and not through `fills`, since `rust_messages` has already
// reduced inline arguments to the `{}` of the registered texts.
TEST(DiagnosticRegistry, TheProcMacroCratesMessagesAreRegistered) {
  std::set<std::string> written;
  for (const fs::path& file : files_in(kRoot / "crates/mishap-derive/src", {".rs"})) {
    for (const std::string& message : rust_messages(read_file(file))) {
      written.insert(message);
      EXPECT_TRUE(std::any_of(std::begin(kEntries), std::end(kEntries),
                              [&](const Entry& e) { return e.text == message; }))
          << file.filename().string() << " writes an unregistered message: " << message;
    }
  }
  EXPECT_TRUE(written.count(std::string(syntax::diagnostic_text(syntax::Diag::InternalError))));
  // The other direction: a crate-only entry whose text no longer occurs in the crate's sources
  // fails here.
  for (const Entry& e : kEntries) {
    if (!e.engine) {
      EXPECT_TRUE(written.count(std::string(e.text))) << e.kind << " is never written";
    }
  }
}

}  // namespace
