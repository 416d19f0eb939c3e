// The input model: the item, its variants and fields with their helper attributes.
// Records borrow the parsed derive input, which outlives them.
#pragma once

#include <cstdint>
#include <vector>

#include "src/attr.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap {

struct ParamsInScope;

// How a field is named: an identifier, or a position with a span. Equality ignores
// spans.
struct Member {
  bool named = false;
  syntax::Ident ident;  // named
  uint32_t index = 0;   // positional
  syntax::Span span;    // positional

  friend bool operator==(const Member& a, const Member& b) {
    if (a.named != b.named) return false;
    return a.named ? a.ident == b.ident : a.index == b.index;
  }
  friend bool operator!=(const Member& a, const Member& b) { return !(a == b); }
};

// The identifier, or an unsuffixed integer literal at the member's span.
void to_tokens(syntax::TokenBuffer& out, const Member& member);

struct Field {
  const syntax::Field* node = nullptr;
  Attrs attrs;
  Member member;
  const syntax::Type* ty = nullptr;
  bool contains_generic = false;

  // Fill `out`, which starts default-constructed (empty), or fail with the first error.
  static syntax::Status from_syn(size_t i, const syntax::Field& node, const ParamsInScope& scope,
                                 syntax::Span span, Field& out);
  static syntax::Status multiple_from_syn(const syntax::Fields& fields, const ParamsInScope& scope,
                                          syntax::Span span, std::vector<Field>& out);

  bool is_backtrace() const;
  syntax::Span source_span() const;
};

struct Variant {
  const syntax::Variant* node = nullptr;
  Attrs attrs;
  syntax::Ident ident;
  std::vector<Field> fields;

  static syntax::Status from_syn(const syntax::Variant& node, const ParamsInScope& scope,
                                 syntax::Span span, Variant& out);

  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field() const;
  const Field* distinct_backtrace_field() const;
};

struct Struct {
  Attrs attrs;
  syntax::Ident ident;
  const syntax::Generics* generics = nullptr;
  std::vector<Field> fields;

  // Fill `out`, which starts empty, or fail with the first error.
  static syntax::Status from_syn(const syntax::DeriveInput& node, Struct& out);

  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field() const;
  const Field* distinct_backtrace_field() const;
};

struct Enum {
  Attrs attrs;
  syntax::Ident ident;
  const syntax::Generics* generics = nullptr;
  std::vector<Variant> variants;

  // Fill `out`, which starts empty, or fail with the first error.
  static syntax::Status from_syn(const syntax::DeriveInput& node, Enum& out);

  bool has_source() const;
  bool has_backtrace() const;
  bool has_display() const;
};

struct Input {
  enum class Kind : uint8_t { Struct, Enum };
  Kind kind = Kind::Struct;
  // The one that `kind` names is filled; the other stays empty.
  Struct struct_;
  Enum enum_;

  // Fill `out`, which starts empty, or fail with the first error.
  static syntax::Status from_syn(const syntax::DeriveInput& node, Input& out);
};

}  // namespace mishap
