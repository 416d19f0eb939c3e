// Finding the items of a Rust file that derive `Error`, and the source edits that turn
// the file into one where the derive's output replaces the derive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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
  // The predicate the derive depends on, when it stands in `#[cfg_attr(PRED, ...)]`
  // (`all(A, B)` for nested ones); empty when it does not. The derive's input is the
  // item as the compiler sees it when the predicate holds.
  syntax::TokenStream cfg;
  // The `Error` entry of the derive list, where the macro's call site points.
  syntax::Span call_site_start;
  syntax::Span call_site_end;
  uint32_t begin = 0;  // byte offset of the item's first attribute
  uint32_t end = 0;    // byte offset just after the item's last token
  // Drop `Error` from the derive list (the whole attribute when nothing else is left)
  // and remove the helper attributes the derive consumes, also inside `cfg_attr`.
  std::vector<Edit> edits;
};

struct FileItems {
  // Every item (at the top level, in inline modules and in blocks) with an outer
  // `#[derive(...)]` attribute, or one inside `#[cfg_attr(...)]`, whose list names
  // `Error`, plainly or by a path ending in `Error`; in source order.
  std::vector<DeriveItem> items;
  // Derives of Error inside `macro_rules!` bodies, which are left alone: the byte
  // offset of each attribute and the macro's name.
  std::vector<std::pair<uint32_t, std::string>> in_macros;
  // Removal of the private imports of the derive, `use mishap::Error;`, which are unused
  // once every derive is replaced.
  std::vector<Edit> imports;
};

FileItems find_derive_items(const syntax::TokenStream& file, const syntax::SourceMap& map,
                            std::string_view source);

// What `--full` makes of an expansion: every emitted item under `#[cfg(cfg)]` when
// `cfg` is not empty, and field patterns and initialisers `name: name` in their
// shorthand form `name`, which plain code is expected to use.
void as_plain_code(syntax::TokenStream& expansion, const syntax::TokenStream& cfg);

// `source` with the edits applied. Edits must not overlap.
std::string apply_edits(std::string_view source, std::vector<Edit> edits);

}  // namespace tools
