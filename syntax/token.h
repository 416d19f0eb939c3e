// Token model: spans, token trees and token streams as the compiler hands them to a
// procedural macro, plus the error type every fallible operation returns.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/diagnostic.h"

namespace syntax {

// A source location handle. Id 0 is the macro's call site; every other id is only
// meaningful to whoever produced the tokens (the lexer's span table, or the compiler
// bridge's table of real compiler spans).
//
// An id with kCallSiteResolution set stands for "located at the span of the remaining
// bits, but resolving names as the call site does": diagnostics point at the user's
// token while identifiers such as `self` or a pattern binding resolve with the
// hygiene of the tokens the derive makes. Only the derive's answers hold such ids.
struct Span {
  uint32_t id = 0;

  static constexpr uint32_t kCallSiteResolution = 1u << 31;

  static constexpr Span call_site() { return Span{0}; }
  constexpr bool is_call_site() const { return id == 0; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

// A span located at `location` that resolves names at the call site. The call site
// itself stays the call site.
constexpr Span located_at_call_site(Span location) {
  return location.is_call_site() ? location : Span{location.id | Span::kCallSiteResolution};
}

// Where a span points: the span itself, or the location of a located_at_call_site span.
constexpr Span location_of(Span span) {
  return Span{span.id & ~Span::kCallSiteResolution};
}

// Whether names at `span` resolve at the call site: the call site, or a span made by
// located_at_call_site.
constexpr bool resolves_at_call_site(Span span) {
  return span.is_call_site() || (span.id & Span::kCallSiteResolution) != 0;
}

// The order is also the delimiter's code on the wire; crates/mishap-derive keeps its own
// table in this order, which its tests check against this line.
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
// The characters that open and close a group; 0 for an invisible one.
constexpr char open_char(Delimiter d) {
  return "({[\0"[static_cast<int>(d)];
}
constexpr char close_char(Delimiter d) {
  return ")}]\0"[static_cast<int>(d)];
}
// The visible delimiter that `c` opens or closes; None for any other character.
// Plain comparisons, always inlined: unoptimised builds would call these for most
// characters quote lexes.
constexpr Delimiter delimiter_of(char c) {
  return c == '(' || c == ')'   ? Delimiter::Parenthesis
         : c == '{' || c == '}' ? Delimiter::Brace
         : c == '[' || c == ']' ? Delimiter::Bracket
                                : Delimiter::None;
}
[[gnu::always_inline]] constexpr bool is_open_char(char c) {
  return c == '(' || c == '{' || c == '[';
}
[[gnu::always_inline]] constexpr bool is_close_char(char c) {
  return c == ')' || c == '}' || c == ']';
}
enum class Spacing : uint8_t { Alone, Joint };

// One message over a span range. An error at one token has start == end.
struct SyntaxError {
  std::string message;
  Span start;
  Span end;
};

struct Unit {};

// The error of a failed Result. Its special members are defined out of line, so that
// handing an error up through a chain of SYNTAX_TRY and SYNTAX_ASSIGN costs one call
// per level in the code of every caller instead of an inlined string move.
struct Failure {
  Failure(SyntaxError error) noexcept;
  Failure(const Failure& other);
  Failure(Failure&& other) noexcept;
  Failure& operator=(Failure&& other) noexcept;
  ~Failure();

  SyntaxError error;
};

// A value or a SyntaxError. Errors travel up unchanged.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T&& value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  Result(const T& value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(value); }
  Result(SyntaxError error) noexcept : ok_(false) {
    ::new (static_cast<void*>(&failure_)) Failure(std::move(error));
  }
  Result(Failure&& failure) noexcept : ok_(false) {
    ::new (static_cast<void*>(&failure_)) Failure(std::move(failure));
  }
  Result(Result&& other) : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&failure_)) Failure(std::move(other.failure_));
    }
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else {
      ::new (static_cast<void*>(&failure_)) Failure(other.failure_);
    }
  }
  Result& operator=(Result&& other) {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = std::move(other.value_);
    } else if (!ok_ && !other.ok_) {
      failure_ = std::move(other.failure_);
    } else {
      this->~Result();
      ::new (static_cast<void*>(this)) Result(std::move(other));
    }
    return *this;
  }
  Result& operator=(const Result& other) {
    if (this != &other) *this = Result(other);
    return *this;
  }
  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      failure_.~Failure();
    }
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  const SyntaxError& error() const& { return failure_.error; }
  SyntaxError&& error() && { return std::move(failure_.error); }
  SyntaxError take_error() { return std::move(failure_.error); }
  Failure&& failure() && { return std::move(failure_); }

 private:
  union {
    T value_;
    Failure failure_;
  };
  bool ok_;
};

using Status = Result<Unit>;
inline Status ok_status() {
  return Status(Unit{});
}

// Propagation helpers for functions returning some Result<U>.
#define SYNTAX_CONCAT_INNER(a, b) a##b
#define SYNTAX_CONCAT(a, b) SYNTAX_CONCAT_INNER(a, b)
// SYNTAX_TRY(expr): evaluate a Result; on error return it from the enclosing function.
#define SYNTAX_TRY(expr)                                                          \
  do {                                                                            \
    auto&& syntax_try_result_ = (expr);                                           \
    if (!syntax_try_result_.ok()) return std::move(syntax_try_result_).failure(); \
  } while (0)
// SYNTAX_ASSIGN(decl, expr): `decl = value of expr`, or return its error.
#define SYNTAX_ASSIGN(decl, expr) \
  SYNTAX_ASSIGN_IMPL(SYNTAX_CONCAT(syntax_assign_, __LINE__), decl, expr)
#define SYNTAX_ASSIGN_IMPL(tmp, decl, expr)       \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return std::move(tmp).failure(); \
  decl = std::move(tmp).value()

struct TokenTree;
class TokenBuffer;

// The trees of a stream: a growable array with the members of std::vector that the
// code uses. The common ones are inline, where even unoptimised builds expand them
// (they call every member of a standard container); the rest are compiled once, in
// token.cpp. Iterators are pointers.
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

  bool empty() const;
  size_t size() const;
  void push(const TokenTree& tree);
  void push(TokenTree&& tree);
  void append(const TokenStream& other);
  void append(TokenStream&& other);
  // Room for `more` trees, grown geometrically so that many small appends stay linear.
  void reserve_more(size_t more);
};

struct Ident {
  std::string text;  // without the r# prefix of a raw identifier
  bool raw = false;
  Span span;

  // The identifier as written: `r#type` for a raw one.
  std::string to_string() const { return raw ? "r#" + text : text; }
  friend bool operator==(const Ident& a, const Ident& b) {
    return a.raw == b.raw && a.text == b.text;
  }
};

struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
};

// A literal kept as its source text (`"a\n"`, `b'x'`, `0x1fu8`, `1.5e3`, `r#"..."#`).
struct Literal {
  std::string text;
  Span span;
};

struct Group {
  Delimiter delimiter = Delimiter::None;
  Span span;        // the whole group, open through close
  Span span_open;   // the opening delimiter
  Span span_close;  // the closing delimiter
  TokenStream stream;
};

struct TokenTree {
  enum class Kind : uint8_t { Group, Ident, Punct, Literal };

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

// Canonical printed text of tokens: one space between token trees, lifetimes printed
// as `'a`, groups as `( ... )`, invisible groups as their content alone. Independent
// of the source's spacing and jointness, so `Vec<T>` and `Vec < T >` print alike while
// `T` and `self::T` do not. This is the text used as the key wherever types or bounds
// are compared.
std::string to_canonical_string(const TokenStream& tokens);
std::string to_canonical_string(const TokenTree& tree);

// Source-like text of tokens: jointness respected (`::`, `'a`, `->`), one space
// elsewhere. Re-lexes to the same tokens. Used for display and for handing runs of
// call-site tokens to the compiler as text.
std::string to_source_string(const TokenStream& tokens);

// The span range covered by a run of tokens: first token's span to last token's span
// (a group counts with its whole span). The call site for an empty run.
std::pair<Span, Span> span_range(const TokenStream& tokens);

// An error over a span range, or at one span.
SyntaxError error_over(Span start, Span end, DiagText message);
SyntaxError error_at(Span span, DiagText message);

// Rust keywords (strict and reserved, 2018+ edition) for identifier tests.
bool is_keyword(std::string_view text);
// Keywords that may still be names: `async`, `await`, `dyn` and `try` are keywords only
// from edition 2018 on. A proc macro cannot ask the crate's edition, but the compiler
// has parsed the item in it already, so one of these handed over where a name stands
// is a name there.
bool is_name_keyword(std::string_view text);
// The keywords that may stand as path segments: `self`, `Self`, `super`, `crate`.
bool is_path_keyword(std::string_view text);
// The names that cannot be raw (`r#self` is an error): the path keywords and `_`.
bool is_raw_reserved(std::string_view text);

// Makes a token resolve at the call site, located where it stands. A name that is a
// keyword only from edition 2018 on (`try` from a 2015 crate) turns raw, since the call
// site's edition may read it as the keyword; raw or not, it names the same thing.
template <class Name>
void resolve_name_at_call_site(Name& name) {
  name.span = located_at_call_site(name.span);
  if (is_name_keyword(name.text)) name.raw = true;
}

// Deepest group nesting accepted anywhere (lexer, bridge decoder, parsers); the type
// parsers count generic arguments, references and the like as levels too. The engine
// recurses once per level in a few places. Stack per level in the engine library that
// the proc-macro crate builds (tests/stack measures it), dev and release profile:
// generic arguments in a type (`Option<Option<..>>`, the deepest) 1,536 and 1,360
// bytes, groups in a type 704 and 576, groups in a message argument 496 and 512. An
// input at the cap thus takes at most about 1.5 MiB, within a budget of 2 MiB. rustc
// calls proc macros on its main thread, whose 8 MiB stack has about 7.5 MiB left then.
inline constexpr int kMaxNestingDepth = 1024;
// The message past that depth, for the checks that compare against it.
inline constexpr std::string_view kNestingTooDeepMessage = diagnostic_text(Diag::NestingTooDeep);

}  // namespace syntax
