// Finding the items of a Rust file that derive `Error`, and the source edits that turn
// the file into one where the derive's output replaces the derive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/token.h"

namespace tools {

// Replaces the source bytes [begin, end) with `text`.
struct Edit {
  uint32_t begin = 0;
  uint32_t end = 0;
  std::string text;
};

struct DeriveItem {
  std::string name;  // the identifier after `struct`, `enum` or `union`; "?" when none
  std::string path;  // the enclosing inline modules and the name: `outer::inner::Name`
  // What the derive receives: the item's tokens without its `#[derive(...)]` attributes.
  syntax::TokenStream input;
  // The `Error` entry of the derive list, where the macro's call site points.
  syntax::Span call_site_start;
  syntax::Span call_site_end;
  uint32_t begin = 0;  // byte offset of the item's first attribute
  uint32_t end = 0;    // byte offset just after the item's last token
  // Drop `Error` from the derive list (the whole attribute when nothing else is left)
  // and remove the helper attributes the derive consumes.
  std::vector<Edit> edits;
};

// Every item (at the top level, in inline modules and in blocks) with an outer
// `#[derive(...)]` attribute whose list names `Error`, plainly or by a path ending in
// `Error`; in source order.
std::vector<DeriveItem> find_derive_items(const syntax::TokenStream& file,
                                          const syntax::SourceMap& map, std::string_view source);

// `source` with the edits applied. Edits must not overlap.
std::string apply_edits(std::string_view source, std::vector<Edit> edits);

}  // namespace tools
