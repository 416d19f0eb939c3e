#include "tools/mishap-expand/items.h"

#include <algorithm>
#include <array>
#include <optional>

#include "src/attr.h"
#include "syntax/quote.h"

namespace tools {

namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::TokenStream;
using syntax::TokenTree;
using syntax::TreeVector;

// A run of neighbouring trees: the meta of an attribute (`derive(A, B)`, `doc = "x"`)
// or an entry of a list.
using Run = std::vector<const TokenTree*>;


bool is_attribute(const TreeVector& trees, size_t i) {
  return i + 1 < trees.size() && trees[i].is_punct('#') &&
         trees[i + 1].is_group(Delimiter::Bracket);
}

// An outer attribute: `#[...]` that is not the `!`-`[...]` of a macro invocation.
bool is_outer_attribute(const TreeVector& trees, size_t i) {
  return is_attribute(trees, i) && (i == 0 || !trees[i - 1].is_punct('!'));
}

Run run_of(const TreeVector& trees) {
  Run run;
  for (const TokenTree& tree : trees)
    run.push_back(&tree);
  return run;
}

TokenStream stream_of(const Run& run) {
  TokenStream stream;
  for (const TokenTree* tree : run)
    stream.push(*tree);
  return stream;
}

// The entries of a comma-separated list; a trailing comma gives no empty entry.
std::vector<Run> split_commas(const TreeVector& trees) {
  std::vector<Run> entries(1);
  for (const TokenTree& tree : trees) {
    if (tree.is_punct(',')) {
      entries.emplace_back();
    } else {
      entries.back().push_back(&tree);
    }
  }
  if (entries.back().empty()) entries.pop_back();
  return entries;
}

// `name(...)`, the meta of a list attribute such as `derive` or `cfg_attr`.
bool is_list(const Run& meta, std::string_view name) {
  return meta.size() == 2 && meta[0]->is_ident(name) && meta[1]->is_group(Delimiter::Parenthesis);
}

// A path (`Error`, `mishap::Error`, `::mishap::Error`) whose last segment is `Error`.
bool names_error(const Run& entry) {
  if (entry.empty() || !entry.back()->is_ident("Error")) return false;
  return std::all_of(entry.begin(), entry.end(),
                     [](const TokenTree* tree) { return tree->is_ident() || tree->is_punct(':'); });
}

// A helper attribute of the derive: its path is exactly one of the helper names.
bool is_helper(const Run& meta) {
  if (meta.empty() || !meta[0]->is_ident() || meta[0]->raw) return false;
  if (meta.size() > 1 && meta[1]->is_punct(':')) return false;
  using mishap::kHelperAttributes;
  return std::find(std::begin(kHelperAttributes), std::end(kHelperAttributes), meta[0]->text) !=
         std::end(kHelperAttributes);
}

// The `Error` entry of the derive that `meta` is or holds inside `cfg_attr`; `preds`
// gets the predicates of the cfg_attrs around that derive, outermost first.
std::optional<Run> error_derive(const Run& meta, std::vector<Run>& preds, int depth) {
  if (depth > syntax::kMaxNestingDepth) return std::nullopt;
  if (is_list(meta, "derive")) {
    for (Run& entry : split_commas(meta[1]->stream.trees)) {
      if (names_error(entry)) return std::move(entry);
    }
    return std::nullopt;
  }
  if (!is_list(meta, "cfg_attr")) return std::nullopt;
  const std::vector<Run> parts = split_commas(meta[1]->stream.trees);
  for (size_t p = 1; p < parts.size(); ++p) {
    preds.push_back(parts[0]);
    if (std::optional<Run> entry = error_derive(parts[p], preds, depth + 1)) return entry;
    preds.pop_back();
  }
  return std::nullopt;
}

// The predicate of an item whose derive stands inside the cfg_attrs `preds`.
TokenStream predicate(const std::vector<Run>& preds) {
  if (preds.size() == 1) return stream_of(preds[0]);
  TokenStream all;
  for (const Run& pred : preds) {
    if (!all.empty()) all.push(syntax::Punct{',', Spacing::Alone, {}});
    all.append(stream_of(pred));
  }
  TokenStream out;
  out.push(syntax::make_ident("all"));
  out.push(syntax::make_group(Delimiter::Parenthesis, std::move(all)));
  return out;
}

// Appends to `out` the attributes that `#[meta]` stands for to a derive when the
// predicates `assumed` (canonical text) hold: derives are dropped, being no part of a
// derive's input, and a cfg_attr with such a predicate gives way to its attributes.
// `bracket` is the attribute's own group, nullptr inside a cfg_attr.
void assumed_attributes(const Run& meta, const TokenTree& hash, const TokenTree* bracket,
                        const std::vector<std::string>& assumed, TokenStream& out, int depth) {
  if (depth > syntax::kMaxNestingDepth || is_list(meta, "derive")) return;
  if (is_list(meta, "cfg_attr") && !assumed.empty()) {
    const std::vector<Run> parts = split_commas(meta[1]->stream.trees);
    const std::string pred = parts.empty() ? "" : syntax::to_canonical_string(stream_of(parts[0]));
    if (std::find(assumed.begin(), assumed.end(), pred) != assumed.end()) {
      for (size_t p = 1; p < parts.size(); ++p)
        assumed_attributes(parts[p], hash, nullptr, assumed, out, depth + 1);
      return;
    }
  }
  if (bracket != nullptr) {
    out.push(hash);
    out.push(*bracket);
  } else if (!meta.empty()) {
    out.push(hash);
    out.push(syntax::make_group(Delimiter::Bracket, stream_of(meta), meta.front()->span));
  }
}

// `trees` with every attribute inside them, at any depth, as assumed_attributes has it.
TokenStream with_assumed(const TreeVector& trees, const std::vector<std::string>& assumed,
                         int depth) {
  TokenStream out;
  for (size_t i = 0; i < trees.size(); ++i) {
    const TokenTree& tree = trees[i];
    if (is_outer_attribute(trees, i)) {
      assumed_attributes(run_of(trees[i + 1].stream.trees), tree, &trees[i + 1], assumed, out, 0);
      ++i;
    } else if (tree.is_group() && depth < syntax::kMaxNestingDepth) {
      out.push(syntax::Group{tree.delimiter, tree.span, tree.span_open, tree.span_close,
                             with_assumed(tree.stream.trees, assumed, depth + 1)});
    } else {
      out.push(tree);
    }
  }
  return out;
}

// The first attribute in `trees`, at any depth, that derives Error.
const TokenTree* derive_inside(const TreeVector& trees, int depth) {
  for (size_t i = 0; i < trees.size(); ++i) {
    std::vector<Run> preds;
    if (is_attribute(trees, i) && error_derive(run_of(trees[i + 1].stream.trees), preds, 0)) {
      return &trees[i];
    }
    if (trees[i].is_group() && depth < syntax::kMaxNestingDepth) {
      if (const TokenTree* found = derive_inside(trees[i].stream.trees, depth + 1)) return found;
    }
  }
  return nullptr;
}

// `::` at trees[k].
bool is_path_sep(const TreeVector& trees, size_t k) {
  return k + 1 < trees.size() && trees[k].is_punct(':') && trees[k].spacing == Spacing::Joint &&
         trees[k + 1].is_punct(':');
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
  Scanner(const syntax::SourceMap& map, std::string_view source, FileItems& found)
      : map_(map), source_(source), found_(found) {}

  void scan(const TokenStream& stream, const std::string& prefix, int depth) {
    // Deeper than the lexer accepts cannot happen; the bound keeps the walk obviously
    // finite anyway.
    if (depth > syntax::kMaxNestingDepth) return;
    const TreeVector& trees = stream.trees;
    size_t i = 0;
    while (i < trees.size()) {
      if (is_outer_attribute(trees, i)) {
        size_t after = i;
        while (is_attribute(trees, after))
          after += 2;
        const size_t end = derived_item(trees, i, after, prefix);
        i = end > 0 ? end : after;
        continue;
      }
      // A macro's body is token patterns, not items, until the macro is invoked.
      if (trees[i].is_ident("macro_rules") && i + 3 < trees.size() && trees[i + 1].is_punct('!') &&
          trees[i + 2].is_ident() && trees[i + 3].is_group()) {
        if (const TokenTree* hash = derive_inside(trees[i + 3].stream.trees, 0)) {
          found_.in_macros.emplace_back(begin_of(*hash), trees[i + 2].as_ident().to_string());
        }
        i += 4;
        continue;
      }
      if (trees[i].is_ident("use")) import_edit(trees, i);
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
  const syntax::SourceMap& map_;
  std::string_view source_;
  FileItems& found_;

  uint32_t begin_of(const TokenTree& tree) const { return map_.range(tree.span).begin; }
  uint32_t end_of(const TokenTree& tree) const { return map_.range(tree.span).end; }

  std::string_view text(const Run& run) const {
    if (run.empty()) return {};
    const uint32_t begin = begin_of(*run.front());
    return source_.substr(begin, end_of(*run.back()) - begin);
  }

  // When the attributes trees[first, after) include a derive of Error, records the item
  // that follows them and returns the index just past it; 0 otherwise. A plain derive
  // is preferred to one inside cfg_attr.
  size_t derived_item(const TreeVector& trees, size_t first, size_t after,
                      const std::string& prefix) {
    std::optional<Run> error;
    std::vector<Run> preds;
    for (size_t a = first; a < after && (!error || !preds.empty()); a += 2) {
      std::vector<Run> chain;
      if (std::optional<Run> entry = error_derive(run_of(trees[a + 1].stream.trees), chain, 0)) {
        if (!error || chain.empty()) {
          error = std::move(entry);
          preds = std::move(chain);
        }
      }
    }
    if (!error) return 0;

    DeriveItem item;
    item.call_site_start = error->front()->span;
    item.call_site_end = error->back()->span;
    std::vector<std::string> assumed;
    if (!preds.empty()) {
      item.cfg = predicate(preds);
      for (const Run& pred : preds)
        assumed.push_back(syntax::to_canonical_string(stream_of(pred)));
    }

    size_t k = after;
    if (k < trees.size() && trees[k].is_ident("pub")) {
      ++k;
      if (k < trees.size() && trees[k].is_group(Delimiter::Parenthesis)) ++k;
    }
    const bool named =
        k + 1 < trees.size() &&
        (trees[k].is_ident("struct") || trees[k].is_ident("enum") || trees[k].is_ident("union")) &&
        trees[k + 1].is_ident();
    item.name = named ? trees[k + 1].as_ident().to_string() : std::string(1, '?');
    item.path = prefix + item.name;
    const size_t last = item_end(trees, k);

    for (size_t a = first; a < after; a += 2) {
      assumed_attributes(run_of(trees[a + 1].stream.trees), trees[a], &trees[a + 1], assumed,
                         item.input, 0);
      attribute_edit(trees[a], trees[a + 1], item.edits);
    }
    for (size_t t = after; t <= last; ++t) {
      if (!trees[t].is_group()) {
        item.input.push(trees[t]);
        continue;
      }
      body_edits(trees[t].stream.trees, item.edits, 0);
      if (assumed.empty()) {
        item.input.push(trees[t]);
      } else {
        const TokenTree& tree = trees[t];
        item.input.push(syntax::Group{tree.delimiter, tree.span, tree.span_open, tree.span_close,
                                      with_assumed(tree.stream.trees, assumed, 0)});
      }
    }
    item.begin = begin_of(trees[first]);
    item.end = end_of(trees[last]);
    found_.items.push_back(std::move(item));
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

  // The text of `meta` once the derive is gone: derive lists without Error, no helper
  // attributes, cfg_attrs without what they held of either; nullopt when nothing is
  // left. `changed` is set when anything goes.
  std::optional<std::string> without_derive(const Run& meta, bool& changed, int depth) const {
    if (is_helper(meta)) {
      changed = true;
      return std::nullopt;
    }
    const bool derive = is_list(meta, "derive");
    if (depth > syntax::kMaxNestingDepth || (!derive && !is_list(meta, "cfg_attr"))) {
      return std::string(text(meta));
    }
    const std::vector<Run> parts = split_commas(meta[1]->stream.trees);
    bool dropped = false;
    size_t kept_parts = 0;
    std::string kept;
    for (size_t p = 0; p < parts.size(); ++p) {
      std::optional<std::string> part;
      if (derive && names_error(parts[p])) {
        dropped = true;
      } else if (derive || p == 0) {  // a derived trait, or the predicate of a cfg_attr
        part = std::string(text(parts[p]));
      } else {
        part = without_derive(parts[p], dropped, depth + 1);
      }
      if (!part) continue;
      if (!kept.empty()) kept += ", ";
      kept += *part;
      kept_parts += derive || p > 0 ? 1 : 0;
    }
    if (!dropped) return std::string(text(meta));
    changed = true;
    if (kept_parts == 0) return std::nullopt;
    return std::string(meta[0]->text) + "(" + kept + ")";
  }

  // The edit of one attribute for the file without the derive, if it needs one.
  void attribute_edit(const TokenTree& hash, const TokenTree& bracket,
                      std::vector<Edit>& edits) const {
    bool changed = false;
    std::optional<std::string> kept = without_derive(run_of(bracket.stream.trees), changed, 0);
    if (!changed) return;
    if (!kept) {
      edits.push_back(removal(source_, begin_of(hash), end_of(bracket)));
      return;
    }
    edits.push_back(Edit{map_.range(bracket.span_open).end, map_.range(bracket.span_close).begin,
                         std::move(*kept)});
  }

  // The attributes of variants and fields, at any depth of the item's body.
  void body_edits(const TreeVector& trees, std::vector<Edit>& edits, int depth) const {
    if (depth > syntax::kMaxNestingDepth) return;
    for (size_t i = 0; i < trees.size(); ++i) {
      if (is_outer_attribute(trees, i)) {
        attribute_edit(trees[i], trees[i + 1], edits);
        ++i;
      } else if (trees[i].is_group()) {
        body_edits(trees[i].stream.trees, edits, depth + 1);
      }
    }
  }

  // A removal of [begin, end) that also takes one of the blank lines around it when it
  // stood between two.
  Edit statement_removal(uint32_t begin, uint32_t end) const {
    Edit edit = removal(source_, begin, end);
    const bool blank_before =
        edit.begin == 0 ||
        (edit.begin >= 2 && source_[edit.begin - 1] == '\n' && source_[edit.begin - 2] == '\n');
    if (blank_before && edit.end < source_.size() && source_[edit.end] == '\n') ++edit.end;
    return edit;
  }

  // For `use mishap::Error;` (also `use ::mishap::Error;`), neither public nor under
  // attributes, the edit that takes it out.
  void import_edit(const TreeVector& trees, size_t i) {
    if (i > 0 && (trees[i - 1].is_ident("pub") || trees[i - 1].is_group(Delimiter::Bracket) ||
                  (i > 1 && trees[i - 1].is_group(Delimiter::Parenthesis) &&
                   trees[i - 2].is_ident("pub")))) {
      return;
    }
    const size_t k = is_path_sep(trees, i + 1) ? i + 3 : i + 1;
    if (k + 4 < trees.size() && trees[k].is_ident("mishap") && is_path_sep(trees, k + 1) &&
        trees[k + 3].is_ident("Error") && trees[k + 4].is_punct(';')) {
      found_.imports.push_back(statement_removal(begin_of(trees[i]), end_of(trees[k + 4])));
    }
  }
};

// Rewrites `name: name` to `name` in the brace groups of struct patterns and literals.
void use_shorthand(TokenStream& stream, bool braces, int depth) {
  TreeVector& trees = stream.trees;
  for (size_t i = 0; i < trees.size(); ++i) {
    TokenTree& tree = trees[i];
    if (tree.is_group()) {
      if (depth < syntax::kMaxNestingDepth) {
        use_shorthand(tree.stream, tree.is_group(Delimiter::Brace), depth + 1);
      }
      continue;
    }
    const bool field = braces && (i == 0 || trees[i - 1].is_punct(',')) && i + 2 < trees.size() &&
                       (i + 3 == trees.size() || trees[i + 3].is_punct(','));
    if (field && tree.is_ident() && trees[i + 1].is_punct(':') &&
        trees[i + 1].spacing == Spacing::Alone && trees[i + 2].is_ident() &&
        trees[i + 2].text == tree.text && trees[i + 2].raw == tree.raw) {
      trees.erase(&trees[i + 1], &trees[i + 1] + 2);
    }
  }
}

}  // namespace

FileItems find_derive_items(const TokenStream& file, const syntax::SourceMap& map,
                            std::string_view source) {
  FileItems found;
  Scanner(map, source, found).scan(file, "", 0);
  return found;
}

void as_plain_code(TokenStream& expansion, const TokenStream& cfg) {
  use_shorthand(expansion, false, 0);
  if (cfg.empty()) return;
  // Every emitted item but the first starts with the attributes after the body of the
  // one before it.
  TreeVector& trees = expansion.trees;
  TreeVector gated;
  for (size_t i = 0; i < trees.size(); ++i) {
    if (i == 0 || (trees[i - 1].is_group(Delimiter::Brace) && is_attribute(trees, i))) {
      TokenStream attr;
      attr.push(syntax::make_ident("cfg"));
      attr.push(syntax::make_group(Delimiter::Parenthesis, cfg));
      gated.push_back(syntax::Punct{'#', Spacing::Alone, {}});
      gated.push_back(syntax::make_group(Delimiter::Bracket, std::move(attr)));
    }
    gated.push_back(std::move(trees[i]));
  }
  trees = std::move(gated);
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
