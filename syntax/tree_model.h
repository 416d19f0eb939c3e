// Token trees: the nested model of tokens, in which each group owns the stream of its
// trees. The engine reads and writes flat TokenBuffers; the tool, the tests, the fuzzers
// and the benchmarks build, print and compare tokens as trees, converted at the edges.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace syntax {

struct TokenTree;

// The trees of a stream: a growable array with the members of std::vector that the
// code uses. The common ones are inline, where even unoptimised builds expand them
// (they call every member of a standard container); the rest are compiled once, in
// tree_model.cpp. Iterators are pointers.
class TreeVector {
 public:
  using value_type = TokenTree;
  using iterator = TokenTree*;
  using const_iterator = const TokenTree*;

  TreeVector() noexcept = default;
  TreeVector(const TreeVector& other);
  TreeVector(TreeVector&& other) noexcept
      : begin_(other.begin_), end_(other.end_), cap_(other.cap_) {
    other.begin_ = other.end_ = other.cap_ = nullptr;
  }
  TreeVector& operator=(const TreeVector& other);
  TreeVector& operator=(TreeVector&& other) noexcept;
  ~TreeVector() {
    if (begin_ != nullptr) release();
  }

  inline size_t size() const;
  inline size_t capacity() const;
  bool empty() const { return begin_ == end_; }
  TokenTree* data() { return begin_; }
  const TokenTree* data() const { return begin_; }
  TokenTree* begin() { return begin_; }
  TokenTree* end() { return end_; }
  const TokenTree* begin() const { return begin_; }
  const TokenTree* end() const { return end_; }
  inline TokenTree& operator[](size_t i);
  inline const TokenTree& operator[](size_t i) const;
  inline TokenTree& front();
  inline const TokenTree& front() const;
  inline TokenTree& back();
  inline const TokenTree& back() const;

  void reserve(size_t n) {
    if (n > capacity()) reallocate(n);
  }
  inline TokenTree& emplace_back();
  inline TokenTree& emplace_back(TokenTree&& tree);
  inline void push_back(const TokenTree& tree);
  inline void push_back(TokenTree&& tree);
  void pop_back();
  void resize(size_t n);
  void assign(const TokenTree* first, const TokenTree* last);
  TokenTree* erase(const TokenTree* at);
  TokenTree* erase(const TokenTree* first, const TokenTree* last);
  TokenTree* insert(const TokenTree* at, TokenTree tree);
  TokenTree* insert(const TokenTree* at, const TokenTree* first, const TokenTree* last);
  void swap(TreeVector& other) noexcept;

 private:
  // Room for one more tree: doubles the capacity (at least four).
  void grow();
  // Moves the trees into new storage for `n` trees.
  void reallocate(size_t n);
  // Destroys the trees and frees the storage.
  void release() noexcept;

  TokenTree* begin_ = nullptr;
  TokenTree* end_ = nullptr;
  TokenTree* cap_ = nullptr;
};

// A sequence of token trees. Copies are deep; parse streams read a stream in place.
// Answers are flat buffers; the tool and the tests read them as trees, which the
// conversion from a buffer builds.
struct TokenStream {
  TreeVector trees;

  TokenStream() = default;
  TokenStream(const TokenBuffer& buffer);  // NOLINT: implicit, a printable form of it
  explicit TokenStream(const TokenRange& range);
  // The trees as one flat buffer, as the engine reads them.
  explicit operator TokenBuffer() const;

  bool empty() const;
  size_t size() const;
  void push(const TokenTree& tree);
  void push(TokenTree&& tree);
  void append(const TokenStream& other);
  void append(TokenStream&& other);
  // Room for `more` trees, grown geometrically so that many small appends stay linear.
  void reserve_more(size_t more);
};

struct Group {
  Delimiter delimiter = Delimiter::None;
  Span span;        // the whole group, open through close
  Span span_open;   // the opening delimiter
  Span span_close;  // the closing delimiter
  TokenStream stream;
};

struct TokenTree {
  using Kind = TokenKind;

  Kind kind = Kind::Punct;
  // Ident: text and raw. Literal: text. Punct: ch and spacing. Group: delimiter,
  // spans and stream.
  std::string text;
  bool raw = false;
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Delimiter delimiter = Delimiter::None;
  Span span;  // the token's span; for a group, the whole group
  Span span_open;
  Span span_close;
  TokenStream stream;

  TokenTree() = default;
  // Copying, moving and destroying are defined out of line: compiled once, not in every
  // unit that handles tokens.
  TokenTree(const TokenTree& other);
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other) = default;
  TokenTree& operator=(TokenTree&& other) noexcept = default;
  ~TokenTree();
  TokenTree(Ident ident);
  TokenTree(Punct punct);
  TokenTree(Literal literal);
  TokenTree(Group group);

  bool is_group() const { return kind == Kind::Group; }
  bool is_ident() const { return kind == Kind::Ident; }
  bool is_punct() const { return kind == Kind::Punct; }
  bool is_literal() const { return kind == Kind::Literal; }
  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  // A plain (non-raw) identifier with exactly this text.
  bool is_ident(std::string_view s) const { return kind == Kind::Ident && !raw && text == s; }
  bool is_group(Delimiter d) const { return kind == Kind::Group && delimiter == d; }

  Ident as_ident() const { return Ident{text, raw, span}; }
  Literal as_literal() const { return Literal{text, span}; }
};

// Defined here, where TokenTree is complete.
inline size_t TreeVector::size() const {
  return static_cast<size_t>(end_ - begin_);
}
inline size_t TreeVector::capacity() const {
  return static_cast<size_t>(cap_ - begin_);
}
inline TokenTree& TreeVector::operator[](size_t i) {
  return begin_[i];
}
inline const TokenTree& TreeVector::operator[](size_t i) const {
  return begin_[i];
}
inline TokenTree& TreeVector::front() {
  return *begin_;
}
inline const TokenTree& TreeVector::front() const {
  return *begin_;
}
inline TokenTree& TreeVector::back() {
  return end_[-1];
}
inline const TokenTree& TreeVector::back() const {
  return end_[-1];
}
inline TokenTree& TreeVector::emplace_back() {
  if (end_ == cap_) grow();
  return *::new (static_cast<void*>(end_++)) TokenTree();
}
inline TokenTree& TreeVector::emplace_back(TokenTree&& tree) {
  if (end_ != cap_) return *::new (static_cast<void*>(end_++)) TokenTree(std::move(tree));
  // `tree` may be one of this vector's own trees: take it before the storage moves.
  TokenTree taken(std::move(tree));
  grow();
  return *::new (static_cast<void*>(end_++)) TokenTree(std::move(taken));
}
inline void TreeVector::push_back(TokenTree&& tree) {
  emplace_back(std::move(tree));
}
inline void TreeVector::push_back(const TokenTree& tree) {
  if (end_ != cap_) {
    ::new (static_cast<void*>(end_)) TokenTree(tree);
    ++end_;
    return;
  }
  // `tree` may be one of this vector's own trees: copy it before the storage moves.
  TokenTree copy(tree);
  grow();
  ::new (static_cast<void*>(end_++)) TokenTree(std::move(copy));
}

inline bool TokenStream::empty() const {
  return trees.empty();
}
inline size_t TokenStream::size() const {
  return trees.size();
}

// One level of a walk over nested token trees that keeps its own stack instead of
// recursing: the trees of one stream still to visit, and the group they belong to
// (nullptr at the root). `mark` and `count` are the walk's own bookkeeping for the
// level (a number, an offset, a running count). Every such walk uses this one frame
// type, so that one stack type is compiled for all of them.
struct WalkFrame {
  const TokenTree* group = nullptr;
  const TokenTree* next = nullptr;
  const TokenTree* end = nullptr;
  uint32_t mark = 0;
  uint32_t count = 0;
};

// The frame of the trees of `stream`, inside `group` (nullptr for a root stream).
inline WalkFrame walk_frame(const TokenStream& stream, const TokenTree* group, uint32_t mark = 0) {
  const TokenTree* begin = stream.trees.data();
  return WalkFrame{group, begin, begin + stream.trees.size(), mark};
}

// The printed text of trees, as that of a buffer of them (parse.h).
std::string to_canonical_string(const TokenStream& tokens);
std::string to_canonical_string(const TokenTree& tree);

std::string to_source_string(const TokenStream& tokens);

// The span range covered by a run of tokens: first token's span to last token's span
// (a group counts with its whole span). The call site for an empty run.
std::pair<Span, Span> span_range(const TokenStream& tokens);

// The token at `i` of a buffer as a tree, a group with its contents.
TokenTree tree_at(const TokenBuffer& buffer, TokenIndex i);
// Appends the trees of [begin, end) of a buffer, which must begin and end at the same
// level.
void append_trees(TokenStream& out, const TokenBuffer& buffer, TokenIndex begin, TokenIndex end);
// Appends the trees of a range.
void append_trees(TokenStream& out, const TokenRange& range);
// Appends trees with their contents.
void append_trees(TokenBuffer& out, const TokenStream& stream);

namespace wire {

struct Decoded {
  uint32_t flags = 0;
  TokenStream tokens;
};

// Encodes `tokens` as an input buffer with `flags`: one record per token tree, no TEXT
// records.
std::string encode(const TokenStream& tokens, uint32_t flags);
// Encodes an output buffer: like `encode` with flags 0, except that runs of call-site
// tokens become TEXT records when `text_runs` is set.
std::string encode_output(const TokenStream& tokens, bool text_runs = true);

// Lexes the text of a TEXT record into call-site tokens; syntax::lex_at_call_site is
// the one to pass.
using TextLexer = Result<TokenStream> (*)(std::string_view text);

// Decodes a buffer as decode_buffer does, into trees. With `answer_text` the buffer is
// read as an answer, whose TEXT records are lexed by it.
Result<Decoded> decode(std::string_view bytes, TextLexer answer_text = nullptr);

}  // namespace wire
}  // namespace syntax
