// Shared by the expansion tests: lexing a source text, running the derive on it, and
// printing or inspecting the emitted tokens.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/token.h"
#include "tools/mishap-expand/layout.h"

namespace expansion_test {

// A source text and its tokens; every token gets a span id of its own.
struct Source {
  std::string text;
  syntax::SourceMap map;
  syntax::TokenStream tokens;

  explicit Source(std::string_view source) : text(source) {
    auto lexed = syntax::lex(text, map);
    EXPECT_TRUE(lexed.ok()) << text << "\n" << (lexed.ok() ? "" : lexed.error().message);
    if (lexed.ok()) tokens = std::move(lexed).value();
  }

  // The span of the `nth` token (in source order, groups entered) spelled `word`.
  syntax::Span span_of(std::string_view word, int nth = 0) const {
    int seen = 0;
    syntax::Span found;
    bool done = false;
    find(tokens, word, nth, seen, found, done);
    EXPECT_TRUE(done) << "no token " << word << " #" << nth;
    return found;
  }

  syntax::TokenStream derive(bool provide_supported = true) const {
    mishap::Options options;
    options.provide_supported = provide_supported;
    return mishap::derive_error(syntax::TokenBuffer(tokens), options);
  }

 private:
  static void find(const syntax::TokenStream& stream, std::string_view word, int nth, int& seen,
                   syntax::Span& found, bool& done) {
    for (const syntax::TokenTree& tree : stream.trees) {
      if (done) return;
      if (tree.is_group()) {
        find(tree.stream, word, nth, seen, found, done);
        continue;
      }
      const std::string text = tree.is_ident()     ? tree.as_ident().to_string()
                               : tree.is_literal() ? tree.text
                                                   : std::string(1, tree.ch);
      if (text == word && seen++ == nth) {
        found = tree.span;
        done = true;
      }
    }
  }
};

// Which of the tokens located at a span `tokens_at` lists: all of them, only those
// whose names resolve at the call site (spans made by located_at_call_site), or only
// those that resolve as the user's token there.
enum class Resolution { Any, CallSite, User };

// The tokens of `stream` located at `span`, in order, separated by spaces; a group at
// that span shows its delimiters around whatever of its contents matches.
inline void tokens_at(const syntax::TokenStream& stream, syntax::Span span, Resolution which,
                      std::string& out) {
  auto add = [&out](std::string_view text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  auto matches = [&](syntax::Span s) {
    if (syntax::location_of(s) != span) return false;
    if (which == Resolution::Any) return true;
    return syntax::resolves_at_call_site(s) == (which == Resolution::CallSite);
  };
  for (const syntax::TokenTree& tree : stream.trees) {
    if (tree.is_group()) {
      const bool at_span = matches(tree.span);
      const char open = syntax::open_char(tree.delimiter);
      const char close = syntax::close_char(tree.delimiter);
      if (at_span) add(std::string_view(&open, open != 0));
      tokens_at(tree.stream, span, which, out);
      if (at_span) add(std::string_view(&close, close != 0));
    } else if (matches(tree.span)) {
      add(tree.is_ident()     ? tree.as_ident().to_string()
          : tree.is_literal() ? tree.text
                              : std::string(1, tree.ch));
    }
  }
}

inline std::string tokens_at(const syntax::TokenStream& stream, syntax::Span span,
                             Resolution which = Resolution::Any) {
  std::string out;
  tokens_at(stream, span, which, out);
  return out;
}

// The readable layout of emitted code that mishap-expand prints as well.
using tools::layout;

// The first difference between two token streams (kind, text, delimiter, and the
// spacing of punctuation followed by punctuation), or empty when they agree.
std::string first_difference(const syntax::TokenStream& expected,
                             const syntax::TokenStream& actual);

}  // namespace expansion_test
