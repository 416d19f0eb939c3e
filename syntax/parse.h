// Parse streams: copyable cursors over a flattened token buffer.
//
// A TokenBuffer flattens a TokenStream into entries: each group becomes a begin entry
// and an end entry. A ParseStream is a (position, scope end, closing span) triple, so a
// fork is a plain copy and committing a fork is an assignment.
//
// Invisible groups (Delimiter::None, produced by macro_rules! interpolation) are looked
// through by every token-level peek and parse (identifiers, punctuation, literals,
// lifetimes, delimited groups), as the compiler's own parser does. parse_token_tree()
// and peek_tree() see them as one tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace syntax {

struct BufferEntry {
  enum class Kind : uint8_t { Token, GroupBegin, GroupEnd };
  Kind kind = Kind::Token;
  const TokenTree* tree = nullptr;  // the token, or the group (for both begin and end)
  uint32_t match = 0;               // begin: index of its end entry; end: index of its begin
};

// Flattened view of a stream. The stream must outlive the buffer and every stream
// parsing it. The last entry is the end of the root scope.
class TokenBuffer {
 public:
  explicit TokenBuffer(const TokenStream& stream);
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;

  const std::vector<BufferEntry>& entries() const { return entries_; }

 private:
  std::vector<BufferEntry> entries_;
};

struct Lifetime {
  Span apostrophe;
  Ident ident;  // the name without the apostrophe
  std::string to_string() const { return "'" + ident.to_string(); }
};

class ParseStream;
class Lookahead;

class ParseStream {
 public:
  // A stream over the whole buffer. Errors at its end point at `end_span`.
  explicit ParseStream(const TokenBuffer& buffer, Span end_span = Span::call_site());

  bool is_empty() const;

  // --- Peeking (never consumes, never fails) ---
  // The next token tree as a whole, without looking through invisible groups.
  const TokenTree* peek_tree() const;
  // The next token looking through invisible groups: an identifier, punctuation,
  // literal or delimited (non-invisible) group; nullptr at the end.
  const TokenTree* peek_token() const;
  // The n-th token ahead (0 = next), counting a delimited group as one token and
  // looking through invisible groups; nullptr past the end.
  const TokenTree* peek_nth(size_t n) const;
  // Punctuation characters spelling `op`, each joint with the next except the last,
  // whose spacing is free (so `..` matches the start of `..=`).
  bool peek_punct(std::string_view op) const;
  bool peek_ident() const;                         // any identifier, keywords included
  bool peek_non_keyword_ident() const;             // identifiers the parser accepts as names
  bool peek_keyword(std::string_view word) const;  // a plain (non-raw) identifier `word`
  bool peek_literal() const;
  bool peek_string_literal() const;  // "..." or r"..." (no byte/C strings)
  bool peek_lifetime() const;
  bool peek_group(Delimiter delimiter) const;
  bool peek_any_group() const;  // parenthesis, brace, bracket or invisible

  // --- Speculation ---
  ParseStream fork() const { return *this; }
  void advance_to(const ParseStream& fork) { *this = fork; }

  // --- Consuming ---
  // An identifier that is not a keyword and not `_`.
  // Fails with "expected identifier" or "expected identifier, found keyword `kw`".
  Result<Ident> parse_ident();
  Result<Ident> parse_any_ident();                     // keywords and `_` included
  Result<Ident> parse_keyword(std::string_view word);  // "expected `word`"
  // Punctuation characters spelling `op` (as peek_punct). "expected `op`".
  Result<std::vector<Punct>> parse_punct(std::string_view op);
  Result<Literal> parse_literal();         // "expected literal"
  Result<Literal> parse_string_literal();  // "expected string literal"
  Result<Lifetime> parse_lifetime();       // "expected lifetime"
  Result<TokenTree> parse_token_tree();    // "expected token tree"
  // A group with this delimiter (an invisible group only when asked for None).
  // Returns the group tree; `inner` is set to a stream over its contents whose end
  // errors point at the group's closing delimiter.
  Result<const TokenTree*> parse_group(Delimiter delimiter, ParseStream* inner);
  Result<const TokenTree*> parse_any_group(ParseStream* inner);
  // Every remaining token tree, copied.
  TokenStream parse_rest();
  // Skips one token tree.
  void skip_tree();

  // --- Errors and spans ---
  // An error at the next token; at the end of the stream the message becomes
  // "unexpected end of input, " + message, at the closing delimiter of the scope.
  SyntaxError error(DiagText message) const;
  Span span() const;  // span of the next token, or the scope's closing span
  Span end_span() const { return close_span_; }
  Lookahead lookahead() const;

  // The token trees consumed from `start` (an earlier fork of this stream) up to the
  // current position. Invisible groups consumed in part are flattened.
  TokenStream tokens_since(const ParseStream& start) const;
  // span_range of tokens_since(start), without copying the tokens.
  std::pair<Span, Span> span_range_since(const ParseStream& start) const;

  // Nesting depth of groups entered from the root buffer (for recursion caps).
  int depth() const { return depth_; }

 private:
  ParseStream(const BufferEntry* begin, const BufferEntry* ptr, const BufferEntry* scope,
              Span close_span, int depth);
  void normalize();  // steps past ends of implicitly entered invisible groups
  const BufferEntry* skip_none(const BufferEntry* p) const;   // enters invisible groups
  const BufferEntry* next_after(const BufferEntry* p) const;  // past one token/group
  // The next tree consumed whole between `p` and the current position, moving `p` past
  // it; nullptr at the current position. Invisible groups consumed in part are looked
  // through.
  const TokenTree* next_consumed(const BufferEntry*& p) const;

  const BufferEntry* begin_ = nullptr;  // first entry of the buffer
  const BufferEntry* ptr_ = nullptr;
  const BufferEntry* scope_ = nullptr;  // the end entry of this stream's scope
  Span close_span_;
  int depth_ = 0;
};

// Collects the names of the alternatives it was asked about, so that its error reads
// "expected A", "expected A or B" or "expected one of A, B, C".
class Lookahead {
 public:
  explicit Lookahead(const ParseStream& stream) : stream_(stream) {}

  bool peek_punct(std::string_view op);      // name: `op`
  bool peek_keyword(std::string_view word);  // name: `word`
  bool peek_ident();                         // name: identifier
  bool peek_literal();                       // name: literal
  bool peek_string_literal();                // name: string literal
  bool peek_lifetime();                      // name: lifetime
  bool peek_group(Delimiter delimiter);      // name: parentheses / curly braces / square brackets
  // A custom test with its display name.
  bool peek(bool matches, std::string_view name);

  SyntaxError error() const;

 private:
  ParseStream stream_;
  // The names asked about, in order and without repeats, each ended by a newline (no
  // name holds one): one string instead of a vector of them.
  std::string names_;
  size_t name_count_ = 0;
};

}  // namespace syntax
