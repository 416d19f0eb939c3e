// Field roles: the source, `#[from]` and backtrace fields among a node's fields.
#include "src/prop.h"

namespace mishap {
const Field* from_field(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr) return &field;
  }
  return nullptr;
}

// An attribute on any field beats the name: with a plain `source` field first and a `#[source]`
// field second, the second is returned. A field written `r#source` does not match by name.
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

// Null when the `#[from]` field is itself the backtrace field, compared by member rather than by
// address.
const Field* distinct_backtrace_field(const Field& backtrace_field, const Field* from_field) {
  if (from_field != nullptr && from_field->member == backtrace_field.member) return nullptr;
  return &backtrace_field;
}

// The result refers into `ty`, so it lives only as long as `ty` does. A group without exactly one
// element ends the descent and is returned itself.
const syntax::Type& type_inside_invisible_groups(const syntax::Type& ty) {
  const syntax::Type* inner = &ty;
  while (inner->kind == syntax::Type::Kind::Group && inner->elems.size() == 1) {
    inner = &inner->elems[0];
  }
  return *inner;
}

// Only the last segment counts, so `std::backtrace::Backtrace` and `Backtrace<>` match, while
// `Backtrace<T>` and `r#Backtrace` do not.
bool type_is_backtrace(const syntax::Type& written) {
  const syntax::Type& ty = type_inside_invisible_groups(written);
  if (ty.kind != syntax::Type::Kind::Path || ty.path.segments.empty()) return false;
  const syntax::PathSegment& last = ty.path.segments.back();
  bool no_arguments = last.arguments.kind == syntax::PathArguments::Kind::None ||
                      (last.arguments.kind == syntax::PathArguments::Kind::AngleBracketed &&
                       last.arguments.args.empty());
  return !last.ident.raw && last.ident.text == "Backtrace" && no_arguments;
}

}  // namespace mishap
