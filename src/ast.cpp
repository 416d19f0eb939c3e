// Building the input model from the parsed derive input: helper attributes of every
// node, members of every field, and enum-level messages handed down to the variants;
// the roles of fields in each node (src/prop.h finds them).
#include "src/ast.h"

#include "src/fmt.h"
#include "src/generics.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

// Gives the span of a one-word attribute path such as `source`, or that of the `#` when get_ident
// finds no such word. Attributes stored by get() have passed path_is, which demands that word, so
// for them the identifier is what comes back.
syntax::Span path_ident_span(const syntax::Attribute& attr) {
  const syntax::Ident* ident = attr.path.get_ident();
  return ident != nullptr ? ident->span : attr.pound;
}

}  // namespace

void to_tokens(syntax::TokenBuffer& out, const Member& member) {
  if (member.named) {
    out.push(member.ident);
  } else {
    // Rust accepts a tuple index only without a suffix: `self.0` is a field access, `self.0u32` is
    // an error.
    out.push(syntax::make_unsuffixed_int(member.index, member.span));
  }
}

// `span` matters only for positional members, which have no token of their own to point at; a
// named member keeps the span of its identifier.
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

// Sizing `out` first lets each field be filled in place, at the same position as in the source. An
// error stops the loop and leaves the later entries default-constructed, so the caller must drop
// the result.
syntax::Status Field::multiple_from_syn(const syntax::Fields& fields, const ParamsInScope& scope,
                                        syntax::Span span, std::vector<Field>& out) {
  out.resize(fields.fields.size());
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    SYNTAX_TRY(Field::from_syn(i, fields.fields[i], scope, span, out[i]));
  }
  return syntax::ok_status();
}

// The attributes have to be read before the fields, since the span of the message becomes the span
// of the tuple members. The message is not expanded here: Enum::from_syn does that once it knows
// whether the variant inherits one.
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
  // Has to follow the filling of the fields, against which the shorthand is expanded.
  if (item.attrs.display) expand_shorthand(*item.attrs.display, item.fields);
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
      // A copy, so that each variant expands its own and the enum's message stays as parsed for
      // the next one. The test looks only at `display`, so a variant marked transparent receives
      // the copy too.
      variant.attrs.display.emplace(*item.attrs.display);
    }
    if (variant.attrs.display) {
      expand_shorthand(*variant.attrs.display, variant.fields);
    } else if (!variant.attrs.transparent) {
      // Copies an empty optional when the enum is not transparent either, which leaves the variant
      // with neither. An inherited marker still points at the enum's attribute.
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
    // A union leaves the switch and fails below, with an error that covers the range from
    // span_start to span_end.
    case syntax::DeriveInput::Data::Union:
      break;
  }
  return syntax::error_over(node.span_start, node.span_end, syntax::Diag::UnionNotSupported);
}

bool Field::is_backtrace() const {
  return ty != nullptr && type_is_backtrace(*ty);
}

// Prefers `#[source]` over `#[from]` when a field has both, and falls back to the field's name or
// position.
syntax::Span Field::source_span() const {
  if (attrs.source != nullptr) return path_ident_span(*attrs.source);
  if (attrs.from != nullptr) return path_ident_span(*attrs.from);
  return member_span(member);
}

const Field* Struct::from_field() const {
  // The qualification is needed: a plain `from_field` would find this member function, which hides
  // the free one. The same holds for the other lookups here and in Variant.
  return mishap::from_field(fields);
}
const Field* Struct::source_field() const {
  return mishap::source_field(fields);
}
const Field* Struct::backtrace_field() const {
  return mishap::backtrace_field(fields);
}
const Field* Struct::distinct_backtrace_field() const {
  const Field* backtrace = backtrace_field();
  // The helper takes the backtrace field by reference, hence the null test first; the `from` field
  // goes in as a pointer and may be null.
  return backtrace != nullptr ? mishap::distinct_backtrace_field(*backtrace, from_field())
                              : nullptr;
}

const Field* Variant::from_field() const {
  return mishap::from_field(fields);
}
const Field* Variant::source_field() const {
  return mishap::source_field(fields);
}
const Field* Variant::backtrace_field() const {
  return mishap::backtrace_field(fields);
}
const Field* Variant::distinct_backtrace_field() const {
  const Field* backtrace = backtrace_field();
  return backtrace != nullptr ? mishap::distinct_backtrace_field(*backtrace, from_field())
                              : nullptr;
}

// Looks only at the variants, which is enough because Enum::from_syn has already handed the enum's
// transparent marker down to them. An enum without variants has no source.
bool Enum::has_source() const {
  for (const Variant& variant : variants) {
    if (variant.source_field() != nullptr || variant.attrs.transparent) return true;
  }
  return false;
}

bool Enum::has_backtrace() const {
  for (const Variant& variant : variants) {
    if (variant.backtrace_field() != nullptr) return true;
  }
  return false;
}

// One message on any variant is enough, but transparent markers count only when all variants carry
// one: with A transparent and B bare the answer is false. An enum with no variants passes both
// loops and gives true.
bool Enum::has_display() const {
  if (attrs.display || attrs.transparent) return true;
  for (const Variant& variant : variants) {
    if (variant.attrs.display) return true;
  }
  for (const Variant& variant : variants) {
    if (!variant.attrs.transparent) return false;
  }
  return true;
}

}  // namespace mishap
