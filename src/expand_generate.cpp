// The Error, Display and From implementations of a struct or an enum, and the token
// pieces both generators share.
//
// Each implementation is written as template text for `syntax::quote`: literal tokens at
// the call site unless a span is passed, each `#name` placeholder filled with `arg<"name">`.
// Pieces that carry a span of their own (the `transparent` keyword, a source field's
// attribute or member) are quoted separately at that span and spliced in. Those spans
// only locate the tokens: they are made with `located_at_call_site`, so that `self` and
// the arm's bindings in them resolve like the `&self` and the patterns the derive writes
// at the call site, also when the user's tokens come from another macro's caller.
#include <string_view>
#include <utility>
#include <vector>

#include "src/expand.h"
#include "src/generics.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/quote.h"

namespace mishap {

using syntax::arg;
using syntax::located_at_call_site;
using syntax::quote;
using syntax::Span;
using syntax::TokenBuffer;

namespace {

TokenBuffer call_site_ident(const char* text) {
  TokenBuffer out;
  syntax::to_tokens(out, syntax::make_ident(text));
  return out;
}

// The local that `fields_pat` binds a field to: its identifier, or `_N` at the
// position's span. It resolves at the call site, as the message's references to it do
// (expand_shorthand), whichever macro the field and the message came from.
TokenBuffer field_local(const Field& field) {
  syntax::Ident local = field.member.named
                            ? field.member.ident
                            : syntax::format_ident("_", field.member.index, field.member.span);
  syntax::resolve_name_at_call_site(local);
  TokenBuffer out;
  syntax::to_tokens(out, local);
  return out;
}

// For each (position, trait) the message applies, a bound on that field's type when the
// type mentions a type parameter.
void insert_display_bounds(InferredBounds& bounds, const std::vector<Field>& fields,
                           const FieldTraits& display_traits) {
  for (size_t position = 0; position < display_traits.positions(); ++position) {
    if (position >= fields.size() || !fields[position].contains_generic) continue;
    for (uint8_t trait = 0; trait <= static_cast<uint8_t>(Trait::UpperExp); ++trait) {
      if (display_traits.contains(position, Trait{trait})) {
        bounds.insert(*fields[position].ty, Trait{trait});
      }
    }
  }
}

// `Self: Debug + Display` on the error implementation of an item with type parameters.
void insert_self_bounds(InferredBounds& bounds, const syntax::Generics& generics) {
  if (generics.type_param_count() == 0) return;
  TokenBuffer self_type = call_site_ident("Self");
  bounds.insert(self_type, Trait::Debug);
  bounds.insert(self_type, Trait::Display);
}

TokenBuffer source_error_bound() {
  TokenBuffer out;
  quote(out, "std::error::Error + 'static");
  return out;
}

TokenBuffer error_bound() {
  TokenBuffer out;
  quote(out, "std::error::Error");
  return out;
}

// `.as_ref()?` at the member's span when the source is optional, else nothing.
TokenBuffer source_asref(const Field& source) {
  TokenBuffer out;
  if (type_is_option(*source.ty)) {
    quote(out, located_at_call_site(member_span(source.member)), ".as_ref()?");
  }
  return out;
}

// A reference to a backtrace field that must coerce to `&Backtrace`, spread over the
// tokens of the type that has to allow it, so that a field that does not is reported
// at its type: `#before` at the type's first token, `#last` at its last.
TokenBuffer over_type(const syntax::Type& ty, syntax::Template<> before, TokenBuffer last) {
  const auto [first_span, last_span] = ty.tokens.span_range();
  TokenBuffer out;
  quote(out, located_at_call_site(first_span), before);
  for (syntax::TokenIndex i{0}; i < last.end(); i = last[i].end)
    last.at(i).span = located_at_call_site(last_span);
  out.append(last);
  return out;
}

// `&*backtrace`, the reborrow of a local bound to a backtrace field (or to the value
// inside an optional one).
TokenBuffer backtrace_local_ref(const Field& backtrace_field) {
  const syntax::Type* inner = type_parameter_of_option(*backtrace_field.ty);
  return over_type(inner != nullptr ? *inner : *backtrace_field.ty, "&*",
                   call_site_ident("backtrace"));
}

}  // namespace

// ---------------------------------------------------------------- helpers

TokenBuffer fields_pat(const std::vector<Field>& fields) {
  TokenBuffer out;
  if (fields.empty()) {
    quote(out, "{}");
    return out;
  }
  TokenBuffer locals;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) quote(locals, ",");
    locals.append(field_local(fields[i]));
  }
  if (fields[0].member.named) {
    quote(out, "{ #locals }", arg<"locals">(locals));
  } else {
    quote(out, "( #locals )", arg<"locals">(locals));
  }
  return out;
}

TokenBuffer use_as_display(bool uses_as_display) {
  TokenBuffer out;
  if (uses_as_display) quote(out, "use mishap::__private::AsDisplay as _;");
  return out;
}

TokenBuffer from_initializer(const Field& from_field, const Field* backtrace_field) {
  TokenBuffer some_source;
  if (type_is_option(*from_field.ty)) {
    quote(some_source, "::core::option::Option::Some(source)");
  } else {
    quote(some_source, "source");
  }
  TokenBuffer backtrace_init;
  if (backtrace_field != nullptr) {
    if (type_is_option(*backtrace_field->ty)) {
      quote(backtrace_init,
            "#backtrace_member: ::core::option::Option::Some("
            "    std::backtrace::Backtrace::capture()),",
            arg<"backtrace_member">(backtrace_field->member));
    } else {
      quote(backtrace_init,
            "#backtrace_member: ::core::convert::From::from("
            "    std::backtrace::Backtrace::capture()),",
            arg<"backtrace_member">(backtrace_field->member));
    }
  }
  TokenBuffer out;
  quote(out, "{ #from_member: #some_source, #backtrace_init }",
        arg<"from_member">(from_field.member), arg<"some_source">(some_source),
        arg<"backtrace_init">(backtrace_init));
  return out;
}

const syntax::Type* type_parameter_of_option(const syntax::Type& written) {
  const syntax::Type& ty = type_inside_invisible_groups(written);
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.empty()) return nullptr;
  const syntax::PathSegment& last = ty.path.segments.back();
  if (last.ident.raw || last.ident.text != "Option") return nullptr;
  if (last.arguments.kind != syntax::PathArguments::Kind::AngleBracketed) return nullptr;
  if (last.arguments.args.size() != 1) return nullptr;
  const syntax::GenericArgument& arg = last.arguments.args[0];
  if (arg.kind != syntax::GenericArgument::Kind::Type || arg.ty.empty()) return nullptr;
  return &arg.ty[0];
}

bool type_is_option(const syntax::Type& ty) {
  return type_parameter_of_option(ty) != nullptr;
}

TokenBuffer unoptional_type(const syntax::Type& ty) {
  const syntax::Type* inner = type_parameter_of_option(ty);
  TokenBuffer out;
  syntax::to_tokens(out, inner != nullptr ? *inner : ty);
  return out;
}

// ---------------------------------------------------------------- struct pieces

namespace {

// `provide`: hands the request on to the source field, at the field's member span.
TokenBuffer source_provision(const Field& source_field) {
  const Span span = located_at_call_site(member_span(source_field.member));
  TokenBuffer request = call_site_ident("request");
  TokenBuffer out;
  if (type_is_option(*source_field.ty)) {
    quote(out, span,
          "if let ::core::option::Option::Some(source) = &self.#source {"
          "    source.mishap_provide(#request);"
          "}",
          arg<"source">(source_field.member), arg<"request">(request));
  } else {
    quote(out, span, "self.#source.mishap_provide(#request);", arg<"source">(source_field.member),
          arg<"request">(request));
  }
  return out;
}

// `provide`: the struct's own backtrace.
TokenBuffer backtrace_provision(const Field& backtrace_field) {
  TokenBuffer out;
  if (type_is_option(*backtrace_field.ty)) {
    quote(out,
          "if let ::core::option::Option::Some(backtrace) = &self.#backtrace {"
          "    mishap::__private::provide_backtrace(request, #backtrace_ref);"
          "}",
          arg<"backtrace">(backtrace_field.member),
          arg<"backtrace_ref">(backtrace_local_ref(backtrace_field)));
  } else {
    TokenBuffer member;
    to_tokens(member, backtrace_field.member);
    quote(out, "mishap::__private::provide_backtrace(request, #backtrace_ref);",
          arg<"backtrace_ref">(over_type(*backtrace_field.ty, "&self.", std::move(member))));
  }
  return out;
}

// The `provide` method around its body. Its name and signature, which name the unstable
// API, are written by the runtime crate's macro, which is allowed to.
TokenBuffer provide_item(TokenBuffer body) {
  TokenBuffer out;
  quote(out,
        "mishap::__private::provide! {"
        "    fn provide(self, request) {"
        "        #body"
        "    }"
        "}",
        arg<"body">(std::move(body)));
  return out;
}

// Where no `provide` method is written: the `#[backtrace]` fields that it would hand out
// are passed to a runtime function all the same, so that every compiler rejects a field
// that is not a backtrace.
TokenBuffer backtrace_check(const syntax::SplitGenerics& split,
                            const std::vector<const Field*>& fields) {
  TokenBuffer out;
  if (fields.empty()) return out;
  TokenBuffer checks;
  for (const Field* field : fields) {
    quote(checks, "let _ = |backtrace: &#ty| mishap::__private::backtrace_field(#backtrace_ref);",
          arg<"ty">(unoptional_type(*field->ty)),
          arg<"backtrace_ref">(backtrace_local_ref(*field)));
  }
  quote(out,
        "const _: () = {"
        "    #[allow(dead_code, unused_qualifications)]"
        "    fn backtrace_fields #impl_generics () #where_clause {"
        "        #checks"
        "    }"
        "};",
        arg<"impl_generics">(split.impl_generics), arg<"where_clause">(split.where_clause),
        arg<"checks">(std::move(checks)));
  return out;
}

// The field whose backtrace `provide` would hand out because `#[backtrace]` says so, or
// null: a `#[backtrace]` source provides through its own `provide`.
const Field* marked_backtrace_field(const Field* backtrace_field, const Field* source_field) {
  if (backtrace_field == nullptr || backtrace_field->attrs.backtrace == nullptr) return nullptr;
  if (source_field != nullptr && source_field->member == backtrace_field->member) return nullptr;
  return backtrace_field;
}

// The From impl for a `#[from]` field of the struct `ty`, or of its `variant`.
TokenBuffer from_impl(const syntax::SplitGenerics& split, const syntax::Ident& ty,
                      const syntax::Ident* variant, const Field& from_field,
                      const Field* backtrace_field) {
  TokenBuffer constructor;
  if (variant != nullptr) {
    quote(constructor, "#ty::#variant", arg<"ty">(ty), arg<"variant">(*variant));
  } else {
    syntax::to_tokens(constructor, ty);
  }
  TokenBuffer out;
  quote(out,
        "#[allow(unused_qualifications)]"
        "#[automatically_derived]"
        "impl #impl_generics ::core::convert::From<#from> for #ty #ty_generics #where_clause {"
        "    #[allow(deprecated)]"
        "    fn from(source: #from) -> Self {"
        "        #constructor #from_body"
        "    }"
        "}",
        arg<"impl_generics">(split.impl_generics), arg<"from">(unoptional_type(*from_field.ty)),
        arg<"ty">(ty), arg<"ty_generics">(split.ty_generics),
        arg<"where_clause">(split.where_clause), arg<"constructor">(std::move(constructor)),
        arg<"from_body">(from_initializer(from_field, backtrace_field)));
  return out;
}

// The Error impl of an item, which with type parameters also bounds `Self: Debug +
// Display`, followed by the item's Display and From impls and the check of the
// `#[backtrace]` fields that no `provide` method hands out.
TokenBuffer finish_impls(const syntax::Generics& generics, const syntax::SplitGenerics& split,
                         const syntax::Ident& ty, InferredBounds& error_inferred_bounds,
                         TokenBuffer source_method, TokenBuffer provide_method,
                         TokenBuffer display_impl, TokenBuffer from_impls,
                         const std::vector<const Field*>& checked_backtraces) {
  insert_self_bounds(error_inferred_bounds, generics);
  const TokenBuffer error_where_clause = error_inferred_bounds.augment_where_clause(generics);

  TokenBuffer out;
  quote(out,
        "#[allow(unused_qualifications)]"
        "#[automatically_derived]"
        "impl #impl_generics std::error::Error for #ty #ty_generics #error_where_clause {"
        "    #source_method"
        "    #provide_method"
        "}",
        arg<"impl_generics">(split.impl_generics), arg<"ty">(ty),
        arg<"ty_generics">(split.ty_generics), arg<"error_where_clause">(error_where_clause),
        arg<"source_method">(std::move(source_method)),
        arg<"provide_method">(std::move(provide_method)));
  out.append(std::move(display_impl));
  out.append(std::move(from_impls));
  out.append(backtrace_check(split, checked_backtraces));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- structs

namespace {

// Validation leaves a transparent struct exactly one field.
const Field* transparent_field(const Struct& input) {
  return input.attrs.transparent && !input.fields.empty() ? &input.fields[0] : nullptr;
}

// `source`, reaching the transparent field's source or the source field; may add the
// bound the field needs.
TokenBuffer struct_source_method(const Struct& input, InferredBounds& error_inferred_bounds) {
  const Field* source_field = input.source_field();
  // The expression that reaches the source error.
  TokenBuffer source_body;
  if (input.attrs.transparent) {
    if (const Field* only_field = transparent_field(input)) {
      if (only_field->contains_generic) {
        error_inferred_bounds.insert(*only_field->ty, error_bound());
      }
      quote(source_body, located_at_call_site(input.attrs.transparent->span),
            "std::error::Error::source(self.#member.as_dyn_error())",
            arg<"member">(only_field->member));
    }
  } else if (source_field != nullptr) {
    if (source_field->contains_generic) {
      error_inferred_bounds.insert(unoptional_type(*source_field->ty), source_error_bound());
    }
    TokenBuffer dyn_error;
    quote(dyn_error, located_at_call_site(source_field->source_span()),
          "self.#source #asref.as_dyn_error()", arg<"source">(source_field->member),
          arg<"asref">(source_asref(*source_field)));
    quote(source_body, "::core::option::Option::Some(#dyn_error)",
          arg<"dyn_error">(std::move(dyn_error)));
  }

  TokenBuffer source_method;
  if (!source_body.empty()) {
    quote(source_method,
          "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {"
          "    use mishap::__private::AsDynError as _;"
          "    #source_body"
          "}",
          arg<"source_body">(std::move(source_body)));
  }

  return source_method;
}

// `provide`, where the compiler has it (it needs the unstable `std::error::Request`);
// else the `#[backtrace]` field that backtrace_check must see goes to `checked`.
TokenBuffer struct_provide_method(const Struct& input, const Options& options,
                                  std::vector<const Field*>& checked) {
  const Field* source_field = input.source_field();
  const Field* backtrace_field = input.backtrace_field();
  TokenBuffer provide;
  if (backtrace_field != nullptr && options.provide_supported) {
    TokenBuffer provide_body;
    if (source_field != nullptr) {
      TokenBuffer self_provide;
      if (source_field->member != backtrace_field->member) {
        self_provide = backtrace_provision(*backtrace_field);
      }
      quote(provide_body,
            "use mishap::__private::MishapProvide as _;"
            "#source_provide"
            "#self_provide",
            arg<"source_provide">(source_provision(*source_field)),
            arg<"self_provide">(self_provide));
    } else {
      provide_body = backtrace_provision(*backtrace_field);
    }
    provide = provide_item(std::move(provide_body));
  } else if (const Field* marked = marked_backtrace_field(backtrace_field, source_field)) {
    checked.push_back(marked);
  }

  return provide;
}

// `Display`, through the transparent field or the message; nothing without either.
TokenBuffer struct_display_impl(const Struct& input, const syntax::SplitGenerics& split) {
  // The display body and the formatting traits it applies to fields.
  TokenBuffer display_body;
  FieldTraits only_field_display;
  const FieldTraits* display_traits = &only_field_display;
  if (input.attrs.transparent) {
    if (const Field* only_field = transparent_field(input)) {
      only_field_display.insert(0, Trait::Display);
      quote(display_body, "::core::fmt::Display::fmt(&self.#member, __formatter)",
            arg<"member">(only_field->member));
    }
  } else if (input.attrs.display) {
    display_traits = &input.attrs.display->field_traits;
    quote(display_body,
          "#use_as_display"
          "#[allow(unused_variables, deprecated)]"
          "let Self #pat = self;"
          "#display",
          arg<"use_as_display">(use_as_display(input.attrs.display->uses_as_display)),
          arg<"pat">(fields_pat(input.fields)), arg<"display">(*input.attrs.display));
  }

  TokenBuffer display_impl;
  if (!display_body.empty()) {
    InferredBounds display_inferred_bounds;
    insert_display_bounds(display_inferred_bounds, input.fields, *display_traits);
    const TokenBuffer display_where_clause =
        display_inferred_bounds.augment_where_clause(*input.generics);
    quote(display_impl,
          "#[allow(unused_qualifications)]"
          "#[automatically_derived]"
          "impl #impl_generics ::core::fmt::Display for #ty #ty_generics #display_where_clause {"
          "    #[allow(clippy::used_underscore_binding)]"
          "    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
          "        #display_body"
          "    }"
          "}",
          arg<"impl_generics">(split.impl_generics), arg<"ty">(input.ident),
          arg<"ty_generics">(split.ty_generics), arg<"display_where_clause">(display_where_clause),
          arg<"display_body">(std::move(display_body)));
  }

  return display_impl;
}

}  // namespace

TokenBuffer impl_struct(const Struct& input, const Options& options) {
  const syntax::SplitGenerics split = syntax::split_for_impl(*input.generics);
  InferredBounds error_inferred_bounds;
  TokenBuffer source_method = struct_source_method(input, error_inferred_bounds);
  std::vector<const Field*> checked_backtraces;
  TokenBuffer provide = struct_provide_method(input, options, checked_backtraces);
  TokenBuffer from;
  if (const Field* from_field = input.from_field()) {
    from = from_impl(split, input.ident, nullptr, *from_field, input.distinct_backtrace_field());
  }
  return finish_impls(*input.generics, split, input.ident, error_inferred_bounds,
                      std::move(source_method), std::move(provide),
                      struct_display_impl(input, split), std::move(from), checked_backtraces);
}

// ---------------------------------------------------------------- enums

namespace {

// The `source` arm of one variant; may add the bound its field needs.
TokenBuffer source_arm(const syntax::Ident& ty, const Variant& variant,
                       InferredBounds& error_inferred_bounds) {
  TokenBuffer arm;
  if (variant.attrs.transparent && !variant.fields.empty()) {
    const Field& only_field = variant.fields[0];
    if (only_field.contains_generic) {
      error_inferred_bounds.insert(*only_field.ty, error_bound());
    }
    TokenBuffer source_of_transparent;
    quote(source_of_transparent, located_at_call_site(variant.attrs.transparent->span),
          "std::error::Error::source(transparent.as_dyn_error())");
    quote(arm, "#ty::#variant {#member: transparent} => #source_of_transparent,", arg<"ty">(ty),
          arg<"variant">(variant.ident), arg<"member">(only_field.member),
          arg<"source_of_transparent">(source_of_transparent));
  } else if (const Field* source_field = variant.source_field()) {
    if (source_field->contains_generic) {
      error_inferred_bounds.insert(unoptional_type(*source_field->ty), source_error_bound());
    }
    TokenBuffer dyn_error;
    quote(dyn_error, located_at_call_site(source_field->source_span()),
          "#source_binding #asref.as_dyn_error()", arg<"source_binding">(call_site_ident("source")),
          arg<"asref">(source_asref(*source_field)));
    quote(arm, "#ty::#variant {#source: source, ..} => ::core::option::Option::Some(#dyn_error),",
          arg<"ty">(ty), arg<"variant">(variant.ident), arg<"source">(source_field->member),
          arg<"dyn_error">(dyn_error));
  } else {
    quote(arm, "#ty::#variant {..} => ::core::option::Option::None,", arg<"ty">(ty),
          arg<"variant">(variant.ident));
  }
  return arm;
}

// Hands the request on to the source bound as `source` in the arm's pattern, located at
// `location`.
TokenBuffer arm_source_provision(const Field& source_field, Span location) {
  const Span span = located_at_call_site(location);
  TokenBuffer source = call_site_ident("source");
  TokenBuffer request = call_site_ident("request");
  TokenBuffer out;
  if (type_is_option(*source_field.ty)) {
    quote(out, span,
          "if let ::core::option::Option::Some(source) = #source {"
          "    source.mishap_provide(#request);"
          "}",
          arg<"source">(source), arg<"request">(request));
  } else {
    quote(out, span, "#source.mishap_provide(#request);", arg<"source">(source),
          arg<"request">(request));
  }
  return out;
}

// Provides the backtrace bound as `backtrace` in the arm's pattern.
TokenBuffer arm_backtrace_provision(const Field& backtrace_field) {
  TokenBuffer out;
  if (type_is_option(*backtrace_field.ty)) {
    quote(out,
          "if let ::core::option::Option::Some(backtrace) = backtrace {"
          "    mishap::__private::provide_backtrace(request, #backtrace_ref);"
          "}",
          arg<"backtrace_ref">(backtrace_local_ref(backtrace_field)));
  } else {
    quote(out, "mishap::__private::provide_backtrace(request, #backtrace_ref);",
          arg<"backtrace_ref">(backtrace_local_ref(backtrace_field)));
  }
  return out;
}

// The `provide` arm of one variant.
TokenBuffer provide_arm(const syntax::Ident& ty, const Variant& variant) {
  const Field* backtrace_field = variant.backtrace_field();
  const Field* source_field = variant.source_field();
  TokenBuffer arm;
  if (backtrace_field == nullptr) {
    quote(arm, "#ty::#variant {..} => {}", arg<"ty">(ty), arg<"variant">(variant.ident));
  } else if (source_field != nullptr && backtrace_field->attrs.backtrace == nullptr) {
    // A source and a backtrace found by its type: forward, then provide our own.
    quote(arm,
          "#ty::#variant {#backtrace: backtrace, #source: source, ..} => {"
          "    use mishap::__private::MishapProvide as _;"
          "    #source_provide"
          "    #self_provide"
          "}",
          arg<"ty">(ty), arg<"variant">(variant.ident), arg<"backtrace">(backtrace_field->member),
          arg<"source">(source_field->member),
          arg<"source_provide">(
              arm_source_provision(*source_field, member_span(source_field->member))),
          arg<"self_provide">(arm_backtrace_provision(*backtrace_field)));
  } else if (source_field != nullptr && backtrace_field->member == source_field->member) {
    // The source is the backtrace field: it provides the backtrace itself.
    quote(arm,
          "#ty::#variant {#backtrace: source, ..} => {"
          "    use mishap::__private::MishapProvide as _;"
          "    #source_provide"
          "}",
          arg<"ty">(ty), arg<"variant">(variant.ident), arg<"backtrace">(backtrace_field->member),
          arg<"source_provide">(
              arm_source_provision(*source_field, member_span(backtrace_field->member))));
  } else {
    quote(arm,
          "#ty::#variant {#backtrace: backtrace, ..} => {"
          "    #self_provide"
          "}",
          arg<"ty">(ty), arg<"variant">(variant.ident), arg<"backtrace">(backtrace_field->member),
          arg<"self_provide">(arm_backtrace_provision(*backtrace_field)));
  }
  return arm;
}

// The display arm of one variant; may add the bounds its message needs.
TokenBuffer display_arm(const syntax::Ident& ty, const Variant& variant,
                        InferredBounds& display_inferred_bounds) {
  TokenBuffer display;
  FieldTraits only_field_display;
  const FieldTraits* display_traits = &only_field_display;
  if (variant.attrs.display) {
    to_tokens(display, *variant.attrs.display);
    display_traits = &variant.attrs.display->field_traits;
  } else {
    TokenBuffer only_field;
    if (!variant.fields.empty()) only_field = field_local(variant.fields[0]);
    quote(display, "::core::fmt::Display::fmt(#only_field, __formatter)",
          arg<"only_field">(only_field));
    only_field_display.insert(0, Trait::Display);
  }
  insert_display_bounds(display_inferred_bounds, variant.fields, *display_traits);
  TokenBuffer arm;
  quote(arm, "#ty::#variant #pat => #display,", arg<"ty">(ty), arg<"variant">(variant.ident),
        arg<"pat">(fields_pat(variant.fields)), arg<"display">(std::move(display)));
  return arm;
}

}  // namespace

namespace {

// `source`, matching on the variants; may add the bounds their fields need.
TokenBuffer enum_source_method(const Enum& input, InferredBounds& error_inferred_bounds) {
  const syntax::Ident& ty = input.ident;
  TokenBuffer source_method;
  if (input.has_source()) {
    TokenBuffer source_arms;
    for (const Variant& variant : input.variants) {
      source_arms.append(source_arm(ty, variant, error_inferred_bounds));
    }
    quote(source_method,
          "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {"
          "    use mishap::__private::AsDynError as _;"
          "    #[allow(deprecated)]"
          "    match self {"
          "        #source_arms"
          "    }"
          "}",
          arg<"source_arms">(std::move(source_arms)));
  }

  return source_method;
}

// `provide`, where the compiler has it (it needs the unstable `std::error::Request`);
// else the `#[backtrace]` fields that backtrace_check must see go to `checked`.
TokenBuffer enum_provide_method(const Enum& input, const Options& options,
                                std::vector<const Field*>& checked) {
  const syntax::Ident& ty = input.ident;
  TokenBuffer provide;
  if (input.has_backtrace() && options.provide_supported) {
    TokenBuffer provide_arms;
    for (const Variant& variant : input.variants)
      provide_arms.append(provide_arm(ty, variant));
    TokenBuffer provide_body;
    quote(provide_body,
          "#[allow(deprecated)]"
          "match self {"
          "    #provide_arms"
          "}",
          arg<"provide_arms">(std::move(provide_arms)));
    provide = provide_item(std::move(provide_body));
  } else {
    for (const Variant& variant : input.variants) {
      const Field* marked =
          marked_backtrace_field(variant.backtrace_field(), variant.source_field());
      if (marked != nullptr) checked.push_back(marked);
    }
  }

  return provide;
}

// `Display`, matching on the variants; nothing when the enum has no message.
TokenBuffer enum_display_impl(const Enum& input, const syntax::SplitGenerics& split) {
  const syntax::Ident& ty = input.ident;
  TokenBuffer display_impl;
  if (input.has_display()) {
    InferredBounds display_inferred_bounds;
    bool uses_as_display = false;
    for (const Variant& variant : input.variants) {
      if (variant.attrs.display && variant.attrs.display->uses_as_display) uses_as_display = true;
    }
    TokenBuffer void_deref;
    if (input.variants.empty()) quote(void_deref, "*");
    TokenBuffer display_arms;
    for (const Variant& variant : input.variants) {
      display_arms.append(display_arm(ty, variant, display_inferred_bounds));
    }
    const TokenBuffer display_where_clause =
        display_inferred_bounds.augment_where_clause(*input.generics);
    quote(display_impl,
          "#[allow(unused_qualifications)]"
          "#[automatically_derived]"
          "impl #impl_generics ::core::fmt::Display for #ty #ty_generics #display_where_clause {"
          "    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
          "        #use_as_display"
          "        #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]"
          "        match #void_deref self {"
          "            #display_arms"
          "        }"
          "    }"
          "}",
          arg<"impl_generics">(split.impl_generics), arg<"ty">(ty),
          arg<"ty_generics">(split.ty_generics), arg<"display_where_clause">(display_where_clause),
          arg<"use_as_display">(use_as_display(uses_as_display)), arg<"void_deref">(void_deref),
          arg<"display_arms">(std::move(display_arms)));
  }

  return display_impl;
}

}  // namespace

TokenBuffer impl_enum(const Enum& input, const Options& options) {
  const syntax::SplitGenerics split = syntax::split_for_impl(*input.generics);
  InferredBounds error_inferred_bounds;
  TokenBuffer source_method = enum_source_method(input, error_inferred_bounds);
  std::vector<const Field*> checked_backtraces;
  TokenBuffer provide = enum_provide_method(input, options, checked_backtraces);
  TokenBuffer from_impls;
  for (const Variant& variant : input.variants) {
    if (const Field* from_field = variant.from_field()) {
      from_impls.append(from_impl(split, input.ident, &variant.ident, *from_field,
                                  variant.distinct_backtrace_field()));
    }
  }
  return finish_impls(*input.generics, split, input.ident, error_inferred_bounds,
                      std::move(source_method), std::move(provide), enum_display_impl(input, split),
                      std::move(from_impls), checked_backtraces);
}

}  // namespace mishap
