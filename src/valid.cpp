// Validation of the finished model: where each helper attribute may stand and how
// they combine. Rules run in a fixed order and the first failure is the answer.
#include "src/valid.h"

#include <string_view>

#include "src/name_set.h"
#include "src/prop.h"

namespace mishap {
namespace {

using syntax::Diag;

// The range runs from the start of the field's first token to the end of its last, so the message
// covers the whole declaration and not just its name.
syntax::SyntaxError error_over_field(const Field& field, syntax::DiagText message) {
  return syntax::error_over(field.node->span_start, field.node->span_end, message);
}

syntax::SyntaxError error_over_variant(const Variant& variant, syntax::DiagText message) {
  return syntax::error_over(variant.node->span_start, variant.node->span_end, message);
}

// The raw flag matters because `'r#static` has the text `static` too, yet it is not accepted as
// the static lifetime here.
bool is_static(const syntax::Lifetime& lifetime) {
  return !lifetime.ident.raw && lifetime.ident.text == "static";
}

}  // namespace

syntax::Status validate(const Input& input) {
  if (input.kind == Input::Kind::Struct) return validate(input.struct_);
  return validate(input.enum_);
}

// Item attributes are checked first, then the transparent rules, then how the fields combine, and
// last each field alone. Reordering these steps changes which error is reported for an item that
// breaks several rules.
syntax::Status validate(const Struct& item) {
  SYNTAX_TRY(check_non_field_attrs(item.attrs));
  if (item.attrs.transparent) {
    // Once this test passes, the loop below sees exactly one field.
    if (item.fields.size() != 1) {
      return item.attrs.transparent->attr->error(Diag::TransparentNeedsOneField);
    }
    for (const Field& field : item.fields) {
      if (field.attrs.source != nullptr) {
        return field.attrs.source->error(Diag::TransparentStructWithSource);
      }
    }
  }
  SYNTAX_TRY(check_field_attrs(item.fields));
  for (const Field& field : item.fields)
    SYNTAX_TRY(validate(field));
  return syntax::ok_status();
}

syntax::Status validate(const Enum& item) {
  SYNTAX_TRY(check_non_field_attrs(item.attrs));
  bool has_display = item.has_display();
  for (const Variant& variant : item.variants) {
    SYNTAX_TRY(validate(variant));
    // A single variant with a display can oblige the others to have one, or to be transparent. The
    // variant's own rules ran just before, so their error wins over this one.
    if (has_display && !variant.attrs.display && !variant.attrs.transparent) {
      return error_over_variant(variant, Diag::MissingDisplayAttribute);
    }
  }
  // A second pass, so a failure inside a variant is reported before a clash between variants.
  // Types are compared by their canonical token text and not resolved: `Error` and `io::Error`
  // count as different even if they name one type. The later field of a clash gets the error.
  NameSet from_types;
  for (const Variant& variant : item.variants) {
    const Field* from = variant.from_field();
    if (from == nullptr) continue;
    if (!from_types.insert(syntax::to_canonical_string(from->ty->tokens)).second) {
      return error_over_field(*from, Diag::SameFromTypeInVariants);
    }
  }
  return syntax::ok_status();
}

syntax::Status validate(const Variant& variant) {
  SYNTAX_TRY(check_non_field_attrs(variant.attrs));
  if (variant.attrs.transparent) {
    if (variant.fields.size() != 1) {
      return error_over_variant(variant, Diag::TransparentNeedsOneField);
    }
    for (const Field& field : variant.fields) {
      if (field.attrs.source != nullptr) {
        return field.attrs.source->error(Diag::TransparentVariantWithSource);
      }
    }
  }
  SYNTAX_TRY(check_field_attrs(variant.fields));
  for (const Field& field : variant.fields)
    SYNTAX_TRY(validate(field));
  return syntax::ok_status();
}

syntax::Status validate(const Field& field) {
  if (field.attrs.display) {
    return field.attrs.display->attr->error(Diag::DisplayOnField);
  }
  return syntax::ok_status();
}

// Shared by structs, enums and variants. Misplaced field attributes are reported before the clash
// of display with transparent, so an item with both problems gets the error about the field
// attribute.
syntax::Status check_non_field_attrs(const Attrs& attrs) {
  if (attrs.from != nullptr) {
    return attrs.from->error(Diag::FromOnItem);
  }
  if (attrs.source != nullptr) {
    return attrs.source->error(Diag::SourceOnItem);
  }
  if (attrs.backtrace != nullptr) {
    return attrs.backtrace->error(Diag::BacktraceOnItem);
  }
  if (attrs.display && attrs.transparent) {
    return attrs.display->attr->error(Diag::TransparentWithDisplay);
  }
  return syntax::ok_status();
}

syntax::Status check_field_attrs(const std::vector<Field>& fields) {
  const Field* from = nullptr;
  const Field* source = nullptr;
  const Field* backtrace = nullptr;
  // Broader than the `backtrace` pointer: it is also set when is_backtrace() holds for a field
  // without the attribute.
  bool has_backtrace = false;
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr) {
      // `from` still holds the earlier field, so the error lands on the second attribute. The
      // source and backtrace tests below work the same way.
      if (from != nullptr) return field.attrs.from->error(Diag::DuplicateFromAttribute);
      from = &field;
    }
    if (field.attrs.source != nullptr) {
      if (source != nullptr) return field.attrs.source->error(Diag::DuplicateSourceAttribute);
      source = &field;
    }
    if (field.attrs.backtrace != nullptr) {
      if (backtrace != nullptr) {
        return field.attrs.backtrace->error(Diag::DuplicateBacktraceAttribute);
      }
      backtrace = &field;
      has_backtrace = true;
    }
    if (field.attrs.transparent) {
      return field.attrs.transparent->attr->error(Diag::TransparentOnField);
    }
    if (field.is_backtrace()) has_backtrace = true;
  }
  if (from != nullptr && source != nullptr && !same_member(*from, *source)) {
    return from->attrs.from->error(Diag::FromNotOnSource);
  }
  if (from != nullptr) {
    // Counts the `from` field plus at most one separate backtrace. With `#[from]` and
    // `#[backtrace]` on one field the limit is 1; on two fields it is 2. Without the attribute, a
    // field found by is_backtrace() also raises the limit from 1 to 2.
    size_t max_fields =
        backtrace != nullptr ? (same_member(*from, *backtrace) ? 1 : 2) : (has_backtrace ? 2 : 1);
    if (fields.size() > max_fields) {
      return from->attrs.from->error(Diag::FromWithOtherFields);
    }
  }
  // If both are set they are the same member by now, so the preference for `source` matters only
  // when one is missing.
  const Field* examined = source != nullptr ? source : from;
  if (examined != nullptr && contains_non_static_lifetime(*examined->ty)) {
    return syntax::error_spanned(examined->ty->tokens, Diag::NonStaticSource);
  }
  return syntax::ok_status();
}

bool same_member(const Field& one, const Field& other) {
  return one.member == other.member;
}

// Looks at the arguments of the last path segment and recurses into type arguments: `Foo<'a>` and
// `Box<Foo<'a>>` give true, `Foo<'static>` gives false. For a reference only its own lifetime
// counts, so `&'a T` is true and `&T` is false; the type behind it is not examined.
bool contains_non_static_lifetime(const syntax::Type& ty) {
  switch (ty.kind) {
    case syntax::Type::Kind::Path: {
      if (ty.path.segments.empty()) return false;
      const syntax::PathArguments& arguments = ty.path.segments.back().arguments;
      if (arguments.kind != syntax::PathArguments::Kind::AngleBracketed) return false;
      for (const syntax::GenericArgument& arg : arguments.args) {
        if (arg.kind == syntax::GenericArgument::Kind::Lifetime && !is_static(arg.lifetime)) {
          return true;
        }
        if (arg.kind == syntax::GenericArgument::Kind::Type && !arg.ty.empty() &&
            contains_non_static_lifetime(arg.ty.front())) {
          return true;
        }
      }
      return false;
    }
    case syntax::Type::Kind::Reference:
      return ty.lifetime.has_value() && !is_static(*ty.lifetime);
    default:
      return false;
  }
}

}  // namespace mishap
