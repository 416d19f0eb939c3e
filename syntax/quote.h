// Quasi-quoting: generator code writes the emitted Rust as template text.
//
//   quote(out, span, "impl #impl_generics std::error::Error for #ty #ty_generics {",
//         impl_generics, ident, ty_generics);
//
// The template is lexed at the given span: identifiers, punctuation (joint when the
// next template character is punctuation, as the compiler spaces source text),
// lifetimes (`'static`), unsuffixed integers, and balanced (), [] and {} groups.
// `#name` (a `#` directly followed by an identifier) is a placeholder that takes the
// next argument, whatever the name; `#[` and `#!` are literal punctuation, so
// attributes are written as they read. Groups opened in a template and closed in a
// later call are not supported: a template is a balanced run of tokens.
//
// Arguments are anything with a `to_tokens(TokenStream&, const T&)` overload: token
// streams, trees, identifiers, literals, puncts, lifetimes, paths, types, optionals.
//
// quote_text is quote for the derive's generators: their output goes to the compiler
// as text anyway, so template text at the call site is kept as Text trees rather than
// built into tokens and printed back.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

void to_tokens(TokenStream& out, const TokenStream& tokens);
void to_tokens(TokenStream& out, TokenStream&& tokens);  // moves the tokens
void to_tokens(TokenStream& out, const TokenTree& tree);
void to_tokens(TokenStream& out, const Ident& ident);
void to_tokens(TokenStream& out, const Literal& literal);
void to_tokens(TokenStream& out, const Punct& punct);
void to_tokens(TokenStream& out, const Lifetime& lifetime);
void to_tokens(TokenStream& out, const Path& path);
void to_tokens(TokenStream& out, const Type& type);
void to_tokens(TokenStream& out, const Attribute& attr);
template <class T>
void to_tokens(TokenStream& out, const std::optional<T>& value) {
  if (value) to_tokens(out, *value);
}
template <class T>
void to_tokens(TokenStream& out, std::optional<T>&& value) {
  if (value) to_tokens(out, std::move(*value));
}

// One argument of quote, held by reference: the value's address and the to_tokens
// that writes it, which keeps the argument's value category (a token stream passed as
// an rvalue is moved). Only quote makes these, for the duration of one call.
class QuoteArg {
 public:
  // clang-format 14 cannot lay out a requires clause.
  // clang-format off
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, QuoteArg>)
  QuoteArg(T&& value) noexcept
      : value_(const_cast<void*>(static_cast<const void*>(&value))), emit_(&emit<T>) {}
  // clang-format on

  void append_to(TokenStream& out) const { emit_(out, value_); }

 private:
  template <class T>
  static void emit(TokenStream& out, void* value) {
    to_tokens(out, std::forward<T>(*static_cast<std::remove_reference_t<T>*>(value)));
  }

  void* value_;
  void (*emit_)(TokenStream&, void*);
};

// quote's work, shared by every shape of call: appends the template's tokens to `out`,
// every template token at `span`, each argument turned into tokens in order at its
// placeholder. The number of placeholders must equal the number of arguments.
void quote_args(TokenStream& out, Span span, std::string_view tmpl,
                std::initializer_list<QuoteArg> args);
// The same at the call site. Code with many differently typed argument lists calls these
// directly: each distinct list given to `quote` compiles templates of its own.
inline void quote_args(TokenStream& out, std::string_view tmpl,
                       std::initializer_list<QuoteArg> args) {
  quote_args(out, Span::call_site(), tmpl, args);
}

// Token streams passed as rvalues are moved into the output, not copied.
template <class... Args>
void quote(TokenStream& out, Span span, std::string_view tmpl, Args&&... args) {
  quote_args(out, span, tmpl, {QuoteArg(std::forward<Args>(args))...});
}

// A template at the call site.
template <class... Args>
void quote(TokenStream& out, std::string_view tmpl, Args&&... args) {
  quote(out, Span::call_site(), tmpl, std::forward<Args>(args)...);
}

// The same, except that at the call site the template's text outside placeholders, and
// outside groups that hold one, stays text: Text trees (see TokenTree), which answers
// carry as they are, sparing the building of most of an answer's tokens. For the
// derive's generators, whose output goes to the compiler; expand_text gives the tokens.
void quote_text_args(TokenStream& out, Span span, std::string_view tmpl,
                     std::initializer_list<QuoteArg> args);
inline void quote_text_args(TokenStream& out, std::string_view tmpl,
                            std::initializer_list<QuoteArg> args) {
  quote_text_args(out, Span::call_site(), tmpl, args);
}
template <class... Args>
void quote_text(TokenStream& out, Span span, std::string_view tmpl, Args&&... args) {
  quote_text_args(out, span, tmpl, {QuoteArg(std::forward<Args>(args))...});
}
template <class... Args>
void quote_text(TokenStream& out, std::string_view tmpl, Args&&... args) {
  quote_text(out, Span::call_site(), tmpl, std::forward<Args>(args)...);
}

// Small constructors for generator code.
Ident make_ident(std::string_view text, Span span = Span::call_site());  // `r#x` → raw
Literal make_string_literal(std::string_view value, Span span = Span::call_site());
Literal make_unsuffixed_int(uint64_t value, Span span = Span::call_site());
TokenTree make_group(Delimiter delimiter, TokenStream stream, Span span = Span::call_site());
// `#ident_prefix` followed by a number, e.g. `_0`.
Ident format_ident(std::string_view prefix, uint64_t n, Span span);

}  // namespace syntax
