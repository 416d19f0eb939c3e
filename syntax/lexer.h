// Lexer: Rust source text to a token stream, shaped exactly as the compiler hands
// tokens to a procedural macro (lifetimes as a joint `'` plus an identifier, negative
// numbers as `-` plus a literal, doc comments as `#[doc = "..."]` attributes).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/tree_model.h"

namespace syntax {

// Maps span ids to byte ranges of one source text. Id 0 (the call site) maps to an
// empty range at offset 0.
struct SourceMap {
  struct Range {
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  std::vector<Range> ranges{Range{}};

  Span add(uint32_t begin, uint32_t end);
  // The range of the span's location; the call-site range for unknown ids.
  Range range(Span span) const;
  // 1-based line and column (in characters) of a byte offset.
  std::pair<uint32_t, uint32_t> line_col(std::string_view source, uint32_t offset) const;
};

// Lexes `source`, adding one span per token (and per group: whole, open, close) to
// `map`. Errors (unterminated literal or comment, unbalanced or mismatched delimiter,
// stray character, groups nested more than `max_depth` deep, invalid UTF-8) are
// reported at the offending bytes. Source text is held to the input cap; printed
// answers of the derive, which wrap user tokens in groups of their own, are lexed with
// a deeper one.
Result<TokenBuffer> lex_buffer(std::string_view source, SourceMap& map,
                               int max_depth = kMaxNestingDepth);
// lex_buffer's tokens as trees.
Result<TokenStream> lex(std::string_view source, SourceMap& map, int max_depth = kMaxNestingDepth);

// Lexes `source` as the compiler's `TokenStream::from_str` does: every token, group
// delimiters included, at the call site.
Result<TokenStream> lex_at_call_site(std::string_view source);

// Trees as quote arguments, for code that builds them by hand.
void to_tokens(TokenBuffer& out, const TokenStream& trees);
void to_tokens(TokenBuffer& out, const TokenTree& tree);

// A group of one span around `stream`, for code that builds trees by hand.
TokenTree make_group(Delimiter delimiter, TokenStream stream, Span span = Span::call_site());

}  // namespace syntax
