// Quasi-quoting: generator code writes the emitted Rust as template text.
//
//   quote(out, span, "impl #impl_generics std::error::Error for #ty #ty_generics {}",
//         arg<"impl_generics">(split.impl_generics), arg<"ty">(ident),
//         arg<"ty_generics">(split.ty_generics));
//
// The template is lexed at the given span: identifiers, punctuation (joint when the
// next template character is punctuation, as the compiler spaces source text),
// lifetimes (`'static`), unsuffixed integers, and balanced (), [] and {} groups.
// `#name` (a `#` directly followed by an identifier) is a placeholder for the argument
// `arg<"name">`, in any order, once or more; `#[` and `#!` are literal punctuation, so
// attributes are written as they read. A template is a balanced run of tokens. The
// template is checked where it is written, while that code compiles: a placeholder
// without its argument, an argument without its placeholder, an unbalanced delimiter or
// a character quote does not lex fails the build there (see check_template).
//
// Arguments are anything with a `to_tokens(TokenBuffer&, const T&)` overload: token
// buffers, identifiers, literals, puncts, lifetimes, paths, types, optionals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/unicode.h"

namespace syntax {

void to_tokens(TokenBuffer& out, const TokenBuffer& tokens);
void to_tokens(TokenBuffer& out, TokenBuffer&& tokens);  // moves the tokens
void to_tokens(TokenBuffer& out, const Ident& ident);
void to_tokens(TokenBuffer& out, const Literal& literal);
void to_tokens(TokenBuffer& out, const Punct& punct);
void to_tokens(TokenBuffer& out, const Lifetime& lifetime);
// Input tokens as the parser consumed them, spans and jointness as they came.
void to_tokens(TokenBuffer& out, const TokenRange& tokens);
void to_tokens(TokenBuffer& out, const Path& path);
void to_tokens(TokenBuffer& out, const Type& type);
void to_tokens(TokenBuffer& out, const Attribute& attr);
template <class T>
void to_tokens(TokenBuffer& out, const std::optional<T>& value) {
  if (value) to_tokens(out, *value);
}
template <class T>
void to_tokens(TokenBuffer& out, std::optional<T>&& value) {
  if (value) to_tokens(out, std::move(*value));
}

// One argument of quote, held by reference: the value's address and the to_tokens
// that writes it, which keeps the argument's value category (a token stream passed as
// an rvalue is moved, at the last placeholder that takes it). Only arg() makes these,
// for the duration of one call.
class QuoteArg {
 public:
  // clang-format 14 cannot lay out a requires clause.
  // clang-format off
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, QuoteArg>)
  explicit QuoteArg(T&& value) noexcept
      : value_(const_cast<void*>(static_cast<const void*>(&value))), emit_(&emit<T>) {}
  // clang-format on

  void append_to(TokenBuffer& out, bool last_use) const { emit_(out, value_, last_use); }

 private:
  template <class T>
  static void emit(TokenBuffer& out, void* value, bool last_use) {
    auto* typed = static_cast<std::remove_reference_t<T>*>(value);
    if (last_use) {
      to_tokens(out, std::forward<T>(*typed));
    } else {
      to_tokens(out, static_cast<const std::remove_reference_t<T>&>(*typed));
    }
  }

  void* value_;
  void (*emit_)(TokenBuffer&, void*, bool);
};

// The name of a placeholder as a template argument: `arg<"ty">(ident)`.
template <size_t N>
struct QuoteName {
  consteval QuoteName(const char (&name)[N]) {
    for (size_t i = 0; i < N; ++i)
      text[i] = name[i];
  }
  char text[N] = {};
};

// An argument bound to the placeholder `#Name`.
template <QuoteName Name>
struct NamedArg {
  QuoteArg value;
};

template <QuoteName Name, class T>
[[gnu::always_inline]] inline NamedArg<Name> arg(T&& value) {
  return {QuoteArg(std::forward<T>(value))};
}

// A template checked while it compiles, with its placeholders bound to the arguments.
struct CheckedTemplate {
  static constexpr size_t kMaxPlaceholders = 15;
  static constexpr uint8_t kLastUse = 0x80;  // the argument's last placeholder: may move it
  static constexpr size_t kMaxDepth = 64;    // groups open at once

  std::string_view text;
  // The argument of each placeholder in order, with kLastUse.
  uint8_t slots[kMaxPlaceholders] = {};
};

// Never defined: a template that breaks a rule calls the rule's function while it is
// checked at compile time, which fails the build at that site with the rule's name.
void quote_template_has_unbalanced_delimiters();
void quote_template_has_an_unsupported_character();
void quote_template_placeholder_has_no_argument();
void quote_template_leaves_an_argument_unused();
void quote_template_names_an_argument_twice();
void quote_template_has_too_many_placeholders();
void quote_template_nests_too_deep();

// Checks the `n` characters of `text` as quote lexes them (see quote.cpp): words,
// punctuation and balanced groups only, each `#name` naming one of the `count` names,
// each name used. Written without calls, which compile-time evaluation makes slow.
consteval CheckedTemplate check_template(const char* text, size_t n, const char* const* names,
                                         size_t count) {
  for (size_t a = 0; a < count; ++a) {
    for (size_t b = 0; b < a; ++b) {
      size_t k = 0;
      while (names[a][k] != '\0' && names[a][k] == names[b][k])
        ++k;
      if (names[a][k] == names[b][k]) quote_template_names_an_argument_twice();
    }
  }
  CheckedTemplate checked{std::string_view(text, n)};
  const uint8_t* cls = kAsciiClass.data();
  const uint8_t word = kAsciiIdentStart | kAsciiDigit;
  char open[CheckedTemplate::kMaxDepth] = {};
  size_t depth = 0;
  size_t placeholders = 0;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const uint8_t c_cls = cls[static_cast<unsigned char>(c)];
    const bool ident_next =
        i + 1 < n && (cls[static_cast<unsigned char>(text[i + 1])] & kAsciiIdentStart);
    if (c_cls & word) {
      if (c == 'r' && i + 2 < n && text[i + 1] == '#' &&
          (cls[static_cast<unsigned char>(text[i + 2])] & kAsciiIdentStart))
        i += 2;
      while (i < n && (cls[static_cast<unsigned char>(text[i])] & word))
        ++i;
    } else if (c == '#' && ident_next) {
      const size_t start = ++i;
      while (i < n && (cls[static_cast<unsigned char>(text[i])] & word))
        ++i;
      size_t index = 0;
      for (; index < count; ++index) {
        const char* name = names[index];
        size_t k = 0;
        while (start + k < i && name[k] == text[start + k])
          ++k;
        if (start + k == i && name[k] == '\0') break;
      }
      if (index == count) quote_template_placeholder_has_no_argument();
      if (placeholders == CheckedTemplate::kMaxPlaceholders)
        quote_template_has_too_many_placeholders();
      checked.slots[placeholders++] = static_cast<uint8_t>(index);
    } else if (is_open_char(c)) {
      if (depth == CheckedTemplate::kMaxDepth) quote_template_nests_too_deep();
      open[depth++] = close_char(delimiter_of(c));
      ++i;
    } else if (is_close_char(c)) {
      if (depth == 0 || open[--depth] != c) quote_template_has_unbalanced_delimiters();
      ++i;
    } else if (c_cls & (kAsciiSpace | kAsciiPunct)) {
      ++i;
    } else {
      quote_template_has_an_unsupported_character();
    }
  }
  if (depth != 0) quote_template_has_unbalanced_delimiters();
  for (size_t index = 0; index < count; ++index) {
    size_t last = placeholders;
    for (size_t k = 0; k < placeholders; ++k)
      if (checked.slots[k] == index) last = k;
    if (last == placeholders) quote_template_leaves_an_argument_unused();
    checked.slots[last] |= CheckedTemplate::kLastUse;
  }
  return checked;
}

// A template for arguments named `Names`, checked where it is written. Calls take it
// as `std::type_identity_t<Template<Names...>>`, so the names come from the arguments.
template <QuoteName... Names>
struct Template {
  template <size_t N>
  consteval Template(const char (&text)[N])
      : checked(check_template(text, N - 1, kNames, sizeof...(Names))) {}
  CheckedTemplate checked;

 private:
  static constexpr const char* kNames[sizeof...(Names) + 1] = {Names.text..., nullptr};
};

// quote's work, shared by every call: appends the template's tokens to `out`, every
// template token at `span`, each argument turned into tokens at its placeholders.
void quote_args(TokenBuffer& out, Span span, const CheckedTemplate& tmpl, const QuoteArg* args);

// Token streams passed as rvalues are moved into the output, not copied. These and arg
// are inlined even in unoptimised builds, which would otherwise emit a function for
// every list of names.
template <QuoteName... Names>
[[gnu::always_inline]] inline void quote(TokenBuffer& out, Span span,
                                         const std::type_identity_t<Template<Names...>>& tmpl,
                                         NamedArg<Names>... args) {
  const std::initializer_list<QuoteArg> list = {args.value...};
  quote_args(out, span, tmpl.checked, list.begin());
}
// A template at the call site.
template <QuoteName... Names>
[[gnu::always_inline]] inline void quote(TokenBuffer& out,
                                         const std::type_identity_t<Template<Names...>>& tmpl,
                                         NamedArg<Names>... args) {
  quote(out, Span::call_site(), tmpl, args...);
}

// Small constructors for generator code.
Ident make_ident(std::string_view text, Span span = Span::call_site());  // `r#x` → raw
Literal make_string_literal(std::string_view value, Span span = Span::call_site());
Literal make_unsuffixed_int(uint64_t value, Span span = Span::call_site());
// `#ident_prefix` followed by a number, e.g. `_0`.
Ident format_ident(std::string_view prefix, uint64_t n, Span span);

}  // namespace syntax
