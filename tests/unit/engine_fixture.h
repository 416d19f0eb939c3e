// Test support for the engine: lexes a Rust snippet, parses it as a derive input and
// maps spans back to the source text they cover.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/ast.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap::testing {

// The model of a derive input, or the error that building it stops at.
inline syntax::Result<Input> build_model(const syntax::DeriveInput& input) {
  Input model;
  SYNTAX_TRY(Input::from_syn(input, model));
  return model;
}

// Source text with its span table. Spans of lexed tokens map back to the text.
struct Source {
  std::string text;
  syntax::SourceMap map;
  syntax::TokenStream tokens;
  syntax::TokenBuffer buffer;

  explicit Source(std::string_view source) : text(source) {
    syntax::Result<syntax::TokenBuffer> lexed = syntax::lex_buffer(text, map);
    EXPECT_TRUE(lexed.ok()) << "does not lex: " << text;
    if (lexed) buffer = std::move(lexed).value();
    tokens = syntax::TokenStream(buffer);
  }

  // The source text covered from the start of `start` to the end of `end`; "<call
  // site>" for the call-site span.
  std::string covered(syntax::Span start, syntax::Span end) const {
    if (start.is_call_site() && end.is_call_site()) return "<call site>";
    if (start.is_call_site() || end.is_call_site()) return "<mixed call site>";
    syntax::SourceMap::Range a = map.range(syntax::location_of(start));
    syntax::SourceMap::Range b = map.range(syntax::location_of(end));
    if (b.end < a.begin) return "<reversed>";
    return text.substr(a.begin, b.end - a.begin);
  }
  std::string covered(syntax::Span span) const { return covered(span, span); }
  std::string covered(const syntax::SyntaxError& error) const {
    return covered(error.start, error.end);
  }
};

// A parsed derive input that stays put, so that models may borrow from it.
class Item {
 public:
  explicit Item(std::string_view source) : source_(source) {
    syntax::Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(source_.buffer);
    EXPECT_TRUE(parsed.ok()) << "does not parse: " << source << ": "
                             << (parsed ? "" : parsed.error().message);
    if (parsed) input_ = std::move(parsed).value();
  }
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  const syntax::DeriveInput& input() const { return *input_; }
  bool ok() const { return input_.has_value(); }
  const Source& source() const { return source_; }
  std::string covered(syntax::Span start, syntax::Span end) const {
    return source_.covered(start, end);
  }
  std::string covered(syntax::Span span) const { return source_.covered(span); }
  std::string covered(const syntax::SyntaxError& error) const { return source_.covered(error); }

 private:
  Source source_;
  std::optional<syntax::DeriveInput> input_;
};

inline std::string source_text(const syntax::TokenStream& tokens) {
  return syntax::to_source_string(tokens);
}

}  // namespace mishap::testing
