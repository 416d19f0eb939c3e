// Token model: spans, delimiters and the kinds of token the compiler hands a procedural
// macro, plus the error type every fallible operation returns.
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
// What a token is: a group (with the tokens inside it) or one of the three leaves.
enum class TokenKind : uint8_t { Group, Ident, Punct, Literal };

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
