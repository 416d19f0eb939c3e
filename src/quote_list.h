// Quoting with the arguments passed as one list of QuoteArg. A `quote` call compiles a
// function template per distinct argument pack; these two are compiled once for all.
#pragma once

#include <initializer_list>
#include <string_view>

#include "syntax/quote.h"
#include "syntax/token.h"

namespace mishap {

inline void quote_list(syntax::TokenStream& out, syntax::Span span, std::string_view tmpl,
                       std::initializer_list<syntax::QuoteArg> args) {
  syntax::quote_args(out, span, tmpl, args);
}

inline void quote_list(syntax::TokenStream& out, std::string_view tmpl,
                       std::initializer_list<syntax::QuoteArg> args) {
  syntax::quote_args(out, syntax::Span::call_site(), tmpl, args);
}

}  // namespace mishap
