// Parse streams: copyable cursors over one flat buffer of tokens.
//
// A TokenBuffer holds every token of an input in one array, a group followed by its
// contents; each token knows the index one past its end (a group's end is past its
// last token), so that stepping over a whole group is one load. A ParseStream is an
// index, the end of its scope, the scope's closing span and a depth, so a fork is a
// plain copy and committing a fork is an assignment.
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

// A position in a TokenBuffer.
struct TokenIndex {
  uint32_t value = 0;
  friend constexpr bool operator==(TokenIndex a, TokenIndex b) { return a.value == b.value; }
  friend constexpr bool operator!=(TokenIndex a, TokenIndex b) { return a.value != b.value; }
  friend constexpr bool operator<(TokenIndex a, TokenIndex b) { return a.value < b.value; }
  friend constexpr bool operator<=(TokenIndex a, TokenIndex b) { return a.value <= b.value; }
};

// One token of a buffer. A leaf's text lives in the buffer's text (offset and length);
// a group keeps its delimiters' spans in the same place.
struct Token {
  static constexpr uint8_t kRaw = 1, kJoint = 2;

  TokenKind kind = TokenKind::Punct;
  uint8_t bits = 0;  // kRaw, kJoint
  Delimiter delimiter = Delimiter::None;
  char ch = 0;
  Span span;            // for a group, the whole group
  uint32_t first = 0;   // text offset, or the group's opening span
  uint32_t second = 0;  // text length, or the group's closing span
  TokenIndex end;       // one past the token, a group's contents included

  bool is_group() const { return kind == TokenKind::Group; }
  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_punct(char c) const { return is_punct() && ch == c; }
  bool is_group(Delimiter d) const { return is_group() && delimiter == d; }
  bool raw() const { return (bits & kRaw) != 0; }
  Spacing spacing() const { return (bits & kJoint) != 0 ? Spacing::Joint : Spacing::Alone; }
  Span span_open() const { return Span{first}; }
  Span span_close() const { return Span{second}; }
};
static_assert(sizeof(Token) == 20, "a token stays five words");

class TokenBuffer;

// The trees between two positions of a buffer, as a parser consumed them: whole trees,
// and the tokens of an invisible group consumed in part, without its delimiters. What
// syntax nodes hold instead of copies of their tokens.
struct TokenRange {
  const TokenBuffer* buffer = nullptr;
  TokenIndex begin;
  TokenIndex end;

  bool empty() const;
  // The next whole tree from `p` on, moving `p` past it; false at the end.
  bool next(TokenIndex& p, TokenIndex& tree) const;
  void append_to(TokenBuffer& out) const;
  // The first tree's span to the last tree's span; the call site for an empty range.
  std::pair<Span, Span> span_range() const;
};

// The tokens of one input or one answer and their text. Filled in source order by the
// wire decoder and the lexer, by quote and the derive (push_* and
// open_group/close_group, appends of other buffers' tokens).
// Every leaf's text goes at the end of the text as the leaf is added, so the leaves of
// any run of tokens have their text in one piece.
class TokenBuffer {
 public:
  TokenBuffer() noexcept = default;
  // Moves and the destructor are out of line: every generator function holds buffers,
  // and inline ones would put the string's and the vector's code into each of its
  // cleanups. Copies are rare and stay inline, compiled only where they are used.
  TokenBuffer(const TokenBuffer& other) = default;
  TokenBuffer(TokenBuffer&& other) noexcept;
  TokenBuffer& operator=(const TokenBuffer& other) = default;
  TokenBuffer& operator=(TokenBuffer&& other) noexcept;
  ~TokenBuffer();

  size_t size() const { return tokens_.size(); }
  TokenIndex end() const { return TokenIndex{static_cast<uint32_t>(tokens_.size())}; }
  const Token& operator[](TokenIndex i) const { return tokens_[i.value]; }
  Token& at(TokenIndex i) { return tokens_[i.value]; }
  bool empty() const { return tokens_.empty(); }
  const Token* data() const { return tokens_.data(); }
  std::string_view text(const Token& t) const {
    return std::string_view(text_).substr(t.first, t.second);
  }

  void reserve(size_t tokens, size_t text) {
    tokens_.reserve(tokens);
    text_.reserve(text);
  }
  // Room for `tokens` more tokens, grown geometrically so that many small appends stay
  // linear.
  void reserve_more(size_t tokens);
  void push_ident(std::string_view text, bool raw, Span span);
  void push_punct(char ch, Spacing spacing, Span span);
  void push_literal(std::string_view text, Span span);
  // A group whose contents are the tokens pushed until close_group.
  TokenIndex open_group(Delimiter delimiter, Span open);
  void close_group(TokenIndex group, Span whole, Span close);
  void push(const Ident& ident) { push_ident(ident.text, ident.raw, ident.span); }
  void push(const Punct& punct) { push_punct(punct.ch, punct.spacing, punct.span); }
  void push(const Literal& literal) { push_literal(literal.text, literal.span); }
  // A group of one span around a copy of `contents`.
  void push_group(Delimiter delimiter, const TokenBuffer& contents, Span span);
  // Appends the tokens of [begin, end) of another buffer (whole trees), or all of them.
  void append(const TokenBuffer& other, TokenIndex begin, TokenIndex end);
  void append(const TokenBuffer& other) { append(other, TokenIndex{0}, other.end()); }
  // Takes the other's storage when this buffer is empty.
  void append(TokenBuffer&& other);

  TokenRange all() const { return TokenRange{this, TokenIndex{0}, end()}; }

 private:
  void push_leaf(TokenKind kind, std::string_view text, Span span, uint8_t bits, char ch);

  std::vector<Token> tokens_;
  std::string text_;
};

// A token of a buffer with access to its text; empty (false) past the end of a stream.
class TokenView {
 public:
  TokenView() = default;
  TokenView(const TokenBuffer& buffer, TokenIndex index) : buffer_(&buffer), index_(index) {}

  explicit operator bool() const { return buffer_ != nullptr; }
  const Token& token() const { return (*buffer_)[index_]; }
  TokenIndex index() const { return index_; }
  const TokenBuffer& buffer() const { return *buffer_; }

  const Token* operator->() const { return &token(); }
  // A plain (non-raw) identifier with exactly this text.
  bool is_ident(std::string_view s) const {
    return token().is_ident() && !token().raw() && text() == s;
  }
  std::string_view text() const { return buffer_->text(token()); }

  Ident as_ident() const { return Ident{std::string(text()), token().raw(), token().span}; }
  Punct as_punct() const { return Punct{token().ch, token().spacing(), token().span}; }
  Literal as_literal() const { return Literal{std::string(text()), token().span}; }

  friend bool operator==(const TokenView& a, const TokenView& b) {
    return a.buffer_ == b.buffer_ && (a.buffer_ == nullptr || a.index_ == b.index_);
  }

 private:
  const TokenBuffer* buffer_ = nullptr;
  TokenIndex index_;
};

struct Lifetime {
  Span apostrophe;
  Ident ident;  // the name without the apostrophe
  std::string to_string() const { return "'" + ident.to_string(); }
};

// Canonical printed text of tokens: one space between token trees, lifetimes printed
// as `'a`, groups as `( ... )`, invisible groups as their content alone. Independent
// of the source's spacing and jointness, so `Vec<T>` and `Vec < T >` print alike while
// `T` and `self::T` do not. This is the text used as the key wherever types or bounds
// are compared.
std::string to_canonical_string(const TokenRange& tokens);
std::string to_canonical_string(const TokenBuffer& tokens);
// Source-like text of tokens: jointness respected (`::`, `'a`, `->`), one space
// elsewhere. Re-lexes to the same tokens. Used for display and for handing runs of
// call-site tokens to the compiler as text.
std::string to_source_string(const TokenBuffer& tokens);

// An error over the trees of a range, first to last.
SyntaxError error_spanned(const TokenRange& tokens, DiagText message);

class ParseStream;
class Lookahead;

class ParseStream {
 public:
  // A stream over the whole buffer. Errors at its end point at `end_span`.
  explicit ParseStream(const TokenBuffer& buffer, Span end_span = Span::call_site());
  // A stream over a range that holds whole trees, such as a group's contents.
  ParseStream(const TokenRange& range, Span end_span);

  bool is_empty() const;

  // --- Peeking (never consumes, never fails) ---
  // The next token tree as a whole, without looking through invisible groups.
  TokenView peek_tree() const;
  // The next token looking through invisible groups: an identifier, punctuation,
  // literal or delimited (non-invisible) group; an empty view at the end.
  TokenView peek_token() const;
  // The n-th token ahead (0 = next), counting a delimited group as one token and
  // looking through invisible groups; an empty view past the end.
  TokenView peek_nth(size_t n) const;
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
  // Punctuation characters spelling `op` (as peek_punct). "expected `op`". Gives the
  // first of them.
  Result<Punct> parse_punct(std::string_view op);
  Result<Literal> parse_literal();         // "expected literal"
  Result<Literal> parse_string_literal();  // "expected string literal"
  Result<Lifetime> parse_lifetime();       // "expected lifetime"
  Result<TokenView> parse_token_tree();    // "expected token tree"
  // A group with this delimiter (an invisible group only when asked for None).
  // Returns the group; `inner` is set to a stream over its contents whose end
  // errors point at the group's closing delimiter.
  Result<TokenView> parse_group(Delimiter delimiter, ParseStream* inner);
  Result<TokenView> parse_any_group(ParseStream* inner);
  // Every remaining token tree.
  TokenRange parse_rest();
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
  TokenRange tokens_since(const ParseStream& start) const;

  // Nesting depth of groups entered from the root buffer (for recursion caps).
  int depth() const { return depth_; }

 private:
  ParseStream(const TokenBuffer* buffer, uint32_t pos, uint32_t scope, Span close_span, int depth);
  const Token& at(uint32_t i) const { return (*buffer_)[TokenIndex{i}]; }
  TokenView view(uint32_t i) const {
    return i == scope_ ? TokenView() : TokenView(*buffer_, TokenIndex{i});
  }
  uint32_t skip_none(uint32_t p) const;  // enters invisible groups

  const TokenBuffer* buffer_ = nullptr;
  uint32_t pos_ = 0;
  uint32_t scope_ = 0;  // one past the last token of this stream's scope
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
