#include "tools/mishap-expand/items.h"

#include <algorithm>
#include <array>

namespace tools {

namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::TokenTree;
using syntax::TreeVector;

constexpr std::array<std::string_view, 4> kHelpers = {"backtrace", "error", "from", "source"};

struct Context {
  const syntax::SourceMap& map;
  std::string_view source;
  std::vector<DeriveItem>& items;
};

bool is_attribute(const TreeVector& trees, size_t i) {
  return i + 1 < trees.size() && trees[i].is_punct('#') &&
         trees[i + 1].is_group(Delimiter::Bracket);
}

bool is_derive_attribute(const TokenTree& bracket) {
  const TreeVector& body = bracket.stream.trees;
  return body.size() == 2 && body[0].is_ident("derive") && body[1].is_group(Delimiter::Parenthesis);
}

// The entries of a derive list `derive(A, b::C)`, each a run of tokens; empty when the
// attribute is not a derive.
std::vector<std::vector<const TokenTree*>> derive_entries(const TokenTree& bracket) {
  std::vector<std::vector<const TokenTree*>> entries;
  if (!is_derive_attribute(bracket)) return entries;
  entries.emplace_back();
  for (const TokenTree& tree : bracket.stream.trees[1].stream.trees) {
    if (tree.is_punct(',')) {
      entries.emplace_back();
    } else {
      entries.back().push_back(&tree);
    }
  }
  if (entries.back().empty()) entries.pop_back();
  return entries;
}

// A path (`Error`, `mishap::Error`, `::mishap::Error`) whose last segment is `Error`.
bool names_error(const std::vector<const TokenTree*>& entry) {
  if (entry.empty() || !entry.back()->is_ident("Error")) return false;
  return std::all_of(entry.begin(), entry.end(),
                     [](const TokenTree* tree) { return tree->is_ident() || tree->is_punct(':'); });
}

// A helper attribute of the derive: its path is exactly one of the helper names.
bool is_helper_attribute(const TokenTree& bracket) {
  const TreeVector& body = bracket.stream.trees;
  if (body.empty() || !body[0].is_ident()) return false;
  if (body.size() > 1 && body[1].is_punct(':')) return false;
  return std::find(kHelpers.begin(), kHelpers.end(), body[0].text) != kHelpers.end() &&
         !body[0].raw;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Removes [begin, end) with the blanks after it; when that leaves its line empty, the
// whole line goes.
Edit removal(std::string_view source, uint32_t begin, uint32_t end) {
  uint32_t line_begin = begin;
  while (line_begin > 0 && is_blank(source[line_begin - 1]))
    --line_begin;
  uint32_t after = end;
  while (after < source.size() && is_blank(source[after]))
    ++after;
  const bool starts_line = line_begin == 0 || source[line_begin - 1] == '\n';
  uint32_t line_end = after;
  if (line_end < source.size() && source[line_end] == '\r') ++line_end;
  const bool ends_line = line_end == source.size() || source[line_end] == '\n';
  if (starts_line && ends_line) {
    return Edit{line_begin, line_end < source.size() ? line_end + 1 : line_end, ""};
  }
  return Edit{begin, after, ""};
}

class Scanner {
 public:
  explicit Scanner(Context context) : c_(context) {}

  void scan(const syntax::TokenStream& stream, const std::string& prefix, int depth) {
    // Deeper than the lexer accepts cannot happen; the bound keeps the walk obviously
    // finite anyway.
    if (depth > syntax::kMaxNestingDepth) return;
    const TreeVector& trees = stream.trees;
    size_t i = 0;
    while (i < trees.size()) {
      if (is_attribute(trees, i) && (i == 0 || !trees[i - 1].is_punct('!'))) {
        size_t after = i;
        while (is_attribute(trees, after))
          after += 2;
        const size_t end = derived_item(trees, i, after, prefix);
        i = end > 0 ? end : after;
        continue;
      }
      if (trees[i].is_ident("mod") && i + 2 < trees.size() && trees[i + 1].is_ident() &&
          trees[i + 2].is_group(Delimiter::Brace)) {
        scan(trees[i + 2].stream, prefix + trees[i + 1].as_ident().to_string() + "::", depth + 1);
        i += 3;
        continue;
      }
      if (trees[i].is_group(Delimiter::Brace)) scan(trees[i].stream, prefix, depth + 1);
      ++i;
    }
  }

 private:
  Context c_;

  uint32_t begin_of(const TokenTree& tree) const { return c_.map.range(tree.span).begin; }
  uint32_t end_of(const TokenTree& tree) const { return c_.map.range(tree.span).end; }

  // When the attributes trees[first, after) include a derive of Error, records the item
  // that follows them and returns the index just past it; 0 otherwise.
  size_t derived_item(const TreeVector& trees, size_t first, size_t after,
                      const std::string& prefix) {
    DeriveItem item;
    bool derives = false;
    for (size_t a = first; a < after; a += 2) {
      const TokenTree& bracket = trees[a + 1];
      const auto entries = derive_entries(bracket);
      const auto error = std::find_if(entries.begin(), entries.end(), names_error);
      if (error == entries.end()) continue;
      if (!derives) {
        item.call_site_start = error->front()->span;
        item.call_site_end = error->back()->span;
        derives = true;
      }
      drop_error_from_derive(trees[a], bracket, entries, item.edits);
    }
    if (!derives) return 0;

    size_t k = after;
    if (k < trees.size() && trees[k].is_ident("pub")) {
      ++k;
      if (k < trees.size() && trees[k].is_group(Delimiter::Parenthesis)) ++k;
    }
    item.name = "?";
    if (k + 1 < trees.size() &&
        (trees[k].is_ident("struct") || trees[k].is_ident("enum") || trees[k].is_ident("union")) &&
        trees[k + 1].is_ident()) {
      item.name = trees[k + 1].as_ident().to_string();
    }
    item.path = prefix + item.name;
    const size_t last = item_end(trees, k);

    for (size_t t = first; t <= last; ++t) {
      if (t < after && (t - first) % 2 == 0 && is_derive_attribute(trees[t + 1])) {
        ++t;  // the derive attributes are not part of the derive's input
        continue;
      }
      item.input.push(trees[t]);
    }
    for (size_t a = first; a < after; a += 2) {
      if (is_helper_attribute(trees[a + 1])) {
        item.edits.push_back(removal(c_.source, begin_of(trees[a]), end_of(trees[a + 1])));
      }
    }
    for (size_t t = after; t <= last; ++t) {
      if (trees[t].is_group()) remove_helpers(trees[t].stream, item.edits, 0);
    }
    item.begin = begin_of(trees[first]);
    item.end = end_of(trees[last]);
    c_.items.push_back(std::move(item));
    return last + 1;
  }

  // The index of the item's last token: its body, or the `;` of a unit or tuple struct.
  // Angle brackets are counted so that braces in const generic arguments do not end it.
  static size_t item_end(const TreeVector& trees, size_t from) {
    int angles = 0;
    for (size_t k = from; k < trees.size(); ++k) {
      const TokenTree& tree = trees[k];
      if (tree.is_punct('<')) {
        ++angles;
      } else if (tree.is_punct('>')) {
        const bool arrow =
            k > 0 && trees[k - 1].is_punct('-') && trees[k - 1].spacing == Spacing::Joint;
        if (!arrow && angles > 0) --angles;
      } else if (angles == 0 && (tree.is_punct(';') || tree.is_group(Delimiter::Brace))) {
        return k;
      }
    }
    return trees.size() - 1;
  }

  void drop_error_from_derive(const TokenTree& hash, const TokenTree& bracket,
                              const std::vector<std::vector<const TokenTree*>>& entries,
                              std::vector<Edit>& edits) const {
    std::string kept;
    for (const auto& entry : entries) {
      if (names_error(entry)) continue;
      if (!kept.empty()) kept += ", ";
      const uint32_t b = begin_of(*entry.front());
      kept.append(c_.source.substr(b, end_of(*entry.back()) - b));
    }
    if (kept.empty()) {
      edits.push_back(removal(c_.source, begin_of(hash), end_of(bracket)));
      return;
    }
    const TokenTree& list = bracket.stream.trees[1];
    const uint32_t open = c_.map.range(list.span_open).end;
    const uint32_t close = c_.map.range(list.span_close).begin;
    edits.push_back(Edit{open, close, kept});
  }

  // Helper attributes on variants and fields, at any depth of the item's body.
  void remove_helpers(const syntax::TokenStream& stream, std::vector<Edit>& edits,
                      int depth) const {
    if (depth > syntax::kMaxNestingDepth) return;
    const TreeVector& trees = stream.trees;
    for (size_t i = 0; i < trees.size(); ++i) {
      if (is_attribute(trees, i) && (i == 0 || !trees[i - 1].is_punct('!')) &&
          is_helper_attribute(trees[i + 1])) {
        edits.push_back(removal(c_.source, begin_of(trees[i]), end_of(trees[i + 1])));
        ++i;
      } else if (trees[i].is_group()) {
        remove_helpers(trees[i].stream, edits, depth + 1);
      }
    }
  }
};

}  // namespace

std::vector<DeriveItem> find_derive_items(const syntax::TokenStream& file,
                                          const syntax::SourceMap& map, std::string_view source) {
  std::vector<DeriveItem> items;
  Scanner(Context{map, source, items}).scan(file, "", 0);
  return items;
}

std::string apply_edits(std::string_view source, std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(source.size());
  uint32_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < at) continue;  // overlapping: keep the first
    out.append(source.substr(at, edit.begin - at));
    out += edit.text;
    at = edit.end;
  }
  out.append(source.substr(at));
  return out;
}

}  // namespace tools
