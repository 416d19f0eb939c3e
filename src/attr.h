// Helper attributes: `#[error(...)]`, `#[source]`, `#[backtrace]`, `#[from]`, read from
// one node's attribute list into an Attrs record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap {

struct Field;

// The formatting traits a placeholder can request, in their order.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp,
};

const char* trait_name(Trait trait);

// The (field position, trait) pairs that a message applies, one bit per trait for each
// position: visited by position, then by trait, and inserted in constant time.
class FieldTraits {
 public:
  FieldTraits() = default;
  FieldTraits(std::initializer_list<std::pair<size_t, Trait>> pairs);

  void insert(size_t position, Trait trait);
  bool contains(size_t position, Trait trait) const;
  bool empty() const { return masks_.empty(); }
  // One past the highest position that has a trait.
  size_t positions() const { return masks_.size(); }

  friend bool operator==(const FieldTraits& a, const FieldTraits& b) = default;

 private:
  std::vector<uint32_t> masks_;
};

// `#[error(transparent)]`.
struct TransparentAttr {
  const syntax::Attribute* attr = nullptr;
  syntax::Span span;  // the `transparent` keyword
};

// A string literal: its value, its span and its token as written.
struct LitStr {
  std::string value;
  syntax::Span span;
  syntax::Literal token;
};

// One message template with its arguments.
struct Display {
  const syntax::Attribute* attr = nullptr;
  LitStr template_;
  syntax::TokenBuffer args;  // starts with the comma after the template, or empty
  bool needs_write_macro = false;
  bool uses_as_display = false;
  FieldTraits field_traits;  // filled by expand_shorthand (src/fmt.h)
};

// The helper attributes that the derive reads, in the order the proc-macro crate
// registers them (`attributes(...)` in crates/mishap-derive/src/lib.rs, which a test
// compares with this list). mishap-expand strips the same ones.
inline constexpr std::string_view kHelperAttributes[] = {"backtrace", "error", "from", "source"};

struct Attrs {
  std::optional<Display> display;
  const syntax::Attribute* source = nullptr;
  const syntax::Attribute* backtrace = nullptr;
  const syntax::Attribute* from = nullptr;
  std::optional<TransparentAttr> transparent;

  // The span standing for the node's message: the template literal, else the
  // `transparent` keyword, else nothing.
  std::optional<syntax::Span> span() const;
};

// Reads the helper attributes of one node, in source order, into `attrs` (which starts
// empty); the first error wins.
syntax::Status get(const std::vector<syntax::Attribute>& input, Attrs& attrs);

// Parses the arguments of one `error` attribute into `attrs`.
syntax::Status parse_error_attribute(Attrs& attrs, const syntax::Attribute& attr);

// Rewrites member shorthand (`.field`, `.0`, `.0.1`) in format arguments, appending the
// result to `tokens`; consumes the whole stream.
syntax::Status parse_token_expr(syntax::ParseStream& input, bool begin_expr,
                                syntax::TokenBuffer& tokens);

// `::core::write!(__formatter, #template #args)` or `__formatter.write_str(#template)`.
void to_tokens(syntax::TokenBuffer& out, const Display& display);
// `::core::fmt::#name`, all at the call site.
void to_tokens(syntax::TokenBuffer& out, Trait trait);

}  // namespace mishap
