// Building the input model from the parsed derive input: helper attributes of every
// node, members of every field, and enum-level messages handed down to the variants.
#include "src/ast.h"

#include "src/generics.h"
#include "syntax/quote.h"

namespace mishap {

void to_tokens(syntax::TokenStream& out, const Member& member) {
  if (member.named) {
    out.push(member.ident);
  } else {
    out.push(syntax::make_unsuffixed_int(member.index, member.span));
  }
}

std::optional<syntax::Span> Attrs::span() const {
  if (display) return display->template_.span;
  if (transparent) return transparent->span;
  return std::nullopt;
}

syntax::Status Field::from_syn(size_t i, const syntax::Field& node, const ParamsInScope& scope,
                               syntax::Span span, Field& field) {
  field.node = &node;
  SYNTAX_TRY(get(node.attrs, field.attrs));
  if (node.ident) {
    field.member.named = true;
    field.member.ident = *node.ident;
  } else {
    field.member.index = static_cast<uint32_t>(i);
    field.member.span = span;
  }
  field.ty = &node.ty;
  field.contains_generic = scope.intersects(node.ty);
  return syntax::ok_status();
}

syntax::Status Field::multiple_from_syn(const syntax::Fields& fields, const ParamsInScope& scope,
                                        syntax::Span span, std::vector<Field>& out) {
  out.resize(fields.fields.size());
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    SYNTAX_TRY(Field::from_syn(i, fields.fields[i], scope, span, out[i]));
  }
  return syntax::ok_status();
}

syntax::Status Variant::from_syn(const syntax::Variant& node, const ParamsInScope& scope,
                                 syntax::Span span, Variant& variant) {
  variant.node = &node;
  SYNTAX_TRY(get(node.attrs, variant.attrs));
  // Tuple members point at the variant's own message, else at the enum's.
  syntax::Span member_span = variant.attrs.span().value_or(span);
  variant.ident = node.ident;
  return Field::multiple_from_syn(node.fields, scope, member_span, variant.fields);
}

syntax::Status Struct::from_syn(const syntax::DeriveInput& node, Struct& item) {
  SYNTAX_TRY(get(node.attrs, item.attrs));
  ParamsInScope scope(node.generics);
  syntax::Span span = item.attrs.span().value_or(syntax::Span::call_site());
  SYNTAX_TRY(Field::multiple_from_syn(node.fields, scope, span, item.fields));
  if (item.attrs.display) item.attrs.display->expand_shorthand(item.fields);
  item.ident = node.ident;
  item.generics = &node.generics;
  return syntax::ok_status();
}

syntax::Status Enum::from_syn(const syntax::DeriveInput& node, Enum& item) {
  SYNTAX_TRY(get(node.attrs, item.attrs));
  ParamsInScope scope(node.generics);
  syntax::Span span = item.attrs.span().value_or(syntax::Span::call_site());
  item.variants.resize(node.variants.size());
  for (size_t i = 0; i < node.variants.size(); ++i) {
    Variant& variant = item.variants[i];
    SYNTAX_TRY(Variant::from_syn(node.variants[i], scope, span, variant));
    // A variant's own message wins; the enum's message reaches every variant without
    // one, expanded against that variant's fields; the enum's transparent marker only
    // reaches variants left with neither.
    if (!variant.attrs.display && item.attrs.display) {
      variant.attrs.display.emplace(*item.attrs.display);
    }
    if (variant.attrs.display) {
      variant.attrs.display->expand_shorthand(variant.fields);
    } else if (!variant.attrs.transparent) {
      variant.attrs.transparent = item.attrs.transparent;
    }
  }
  item.ident = node.ident;
  item.generics = &node.generics;
  return syntax::ok_status();
}

syntax::Status Input::from_syn(const syntax::DeriveInput& node, Input& input) {
  switch (node.data) {
    case syntax::DeriveInput::Data::Struct:
      input.kind = Kind::Struct;
      return Struct::from_syn(node, input.struct_);
    case syntax::DeriveInput::Data::Enum:
      input.kind = Kind::Enum;
      return Enum::from_syn(node, input.enum_);
    case syntax::DeriveInput::Data::Union:
      break;
  }
  return syntax::error_over(node.span_start, node.span_end, syntax::Diag::UnionNotSupported);
}

}  // namespace mishap
