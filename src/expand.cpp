// The expansion driver: build the model, validate it, generate; on the first error,
// answer with the compile error and stub implementations of both traits.
#include "src/expand.h"

#include <utility>

#include "src/valid.h"
#include "syntax/quote.h"

namespace mishap {

syntax::TokenBuffer derive(const syntax::DeriveInput& input, const Options& options) {
  syntax::Result<syntax::TokenBuffer> expanded = try_expand(input, options);
  if (expanded) return std::move(expanded).value();
  return fallback(input, expanded.take_error());
}

syntax::Result<syntax::TokenBuffer> try_expand(const syntax::DeriveInput& input,
                                               const Options& options) {
  Input model;
  SYNTAX_TRY(Input::from_syn(input, model));
  SYNTAX_TRY(validate(model));
  if (model.kind == Input::Kind::Struct) return impl_struct(model.struct_, options);
  return impl_enum(model.enum_, options);
}

syntax::TokenBuffer fallback(const syntax::DeriveInput& input, syntax::SyntaxError error) {
  syntax::TokenBuffer out = error_tokens(error);
  syntax::SplitGenerics split = syntax::split_for_impl(input.generics);

  // The item's own predicates, each closed by a comma, so that the higher-ranked
  // predicate below can follow them in the same where clause.
  syntax::TokenBuffer user_predicates;
  if (input.generics.where_clause) {
    for (const syntax::WherePredicate& predicate : input.generics.where_clause->predicates) {
      predicate.tokens.append_to(user_predicates);
      user_predicates.push(syntax::Punct{',', syntax::Spacing::Alone, syntax::Span::call_site()});
    }
  }

  syntax::quote(out,
                "#[allow(unused_qualifications)] #[automatically_derived] "
                "impl #impl_generics std::error::Error for #ident #ty_generics "
                "where #user_predicates for<'workaround> #ident #ty_generics : ::core::fmt::Debug, "
                "{}",
                syntax::arg<"impl_generics">(split.impl_generics),
                syntax::arg<"ident">(input.ident), syntax::arg<"ty_generics">(split.ty_generics),
                syntax::arg<"user_predicates">(user_predicates));
  syntax::quote(out,
                "#[allow(unused_qualifications)] #[automatically_derived] "
                "impl #impl_generics ::core::fmt::Display for #ident #ty_generics #where_clause {"
                " fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
                " ::core::unreachable!() } }",
                syntax::arg<"impl_generics">(split.impl_generics),
                syntax::arg<"ident">(input.ident), syntax::arg<"ty_generics">(split.ty_generics),
                syntax::arg<"where_clause">(split.where_clause));
  return out;
}

syntax::TokenBuffer error_tokens(const syntax::SyntaxError& error) {
  syntax::TokenBuffer out;
  // The path and `!` point at the start of the range, the braced message at its end,
  // so the compiler underlines the whole range. Every token resolves at the call site:
  // at the user's own spans `::core` would mean the crate root in an edition 2015
  // crate, and tokens of two hygiene contexts would not join into one range.
  syntax::quote(out, syntax::located_at_call_site(error.start), "::core::compile_error!");
  const syntax::Span end = syntax::located_at_call_site(error.end);
  const syntax::TokenIndex group = out.open_group(syntax::Delimiter::Brace, end);
  out.push(syntax::make_string_literal(error.message, end));
  out.close_group(group, end, end);
  return out;
}

}  // namespace mishap
