// Field roles: the source, `#[from]` and backtrace fields of a struct or variant, and
// what an enum as a whole has.
#include "src/prop.h"

#include "src/span.h"

namespace mishap {
namespace {

syntax::Span path_ident_span(const syntax::Attribute& attr) {
  const syntax::Ident* ident = attr.path.get_ident();
  return ident != nullptr ? ident->span : attr.pound;
}

}  // namespace

const Field* from_field(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr) return &field;
  }
  return nullptr;
}

const Field* source_field(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr || field.attrs.source != nullptr) return &field;
  }
  for (const Field& field : fields) {
    if (field.member.named && !field.member.ident.raw && field.member.ident.text == "source") {
      return &field;
    }
  }
  return nullptr;
}

const Field* backtrace_field(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.attrs.backtrace != nullptr) return &field;
  }
  for (const Field& field : fields) {
    if (field.is_backtrace()) return &field;
  }
  return nullptr;
}

const Field* distinct_backtrace_field(const Field& backtrace_field, const Field* from_field) {
  if (from_field != nullptr && from_field->member == backtrace_field.member) return nullptr;
  return &backtrace_field;
}

const syntax::Type& type_inside_invisible_groups(const syntax::Type& ty) {
  const syntax::Type* inner = &ty;
  while (inner->kind == syntax::Type::Kind::Group && inner->elems.size() == 1) {
    inner = &inner->elems[0];
  }
  return *inner;
}

bool type_is_backtrace(const syntax::Type& written) {
  const syntax::Type& ty = type_inside_invisible_groups(written);
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.empty()) return false;
  const syntax::PathSegment& last = ty.path.segments.back();
  bool no_arguments = last.arguments.kind == syntax::PathArguments::Kind::None ||
                      (last.arguments.kind == syntax::PathArguments::Kind::AngleBracketed &&
                       last.arguments.args.empty());
  return !last.ident.raw && last.ident.text == "Backtrace" && no_arguments;
}

bool Field::is_backtrace() const {
  return ty != nullptr && type_is_backtrace(*ty);
}

syntax::Span Field::source_span() const {
  if (attrs.source != nullptr) return path_ident_span(*attrs.source);
  if (attrs.from != nullptr) return path_ident_span(*attrs.from);
  return member_span(member);
}

const Field* Struct::from_field() const {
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
