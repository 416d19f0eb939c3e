// Structure-aware derive fuzzing. The inputs are Rust items (the seeds are small valid
// error types); the custom mutator lexes an input and edits it at token boundaries:
// it inserts and duplicates helper attributes, rewrites message templates and their
// arguments, adds generic parameters, where clauses, fields and variants, swaps field
// types and identifiers, and deletes token trees. Occasionally it falls back to
// libFuzzer's byte mutations so that near-miss syntax is explored too. The property
// checked is the one of fuzz_derive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/derive_target.h"

// Turns a seed into reproducible edits of an input's source text and feeds each resulting text to
// the derive check. The mutator copies the bytes into a string and applies up to three edits. Each
// edit lexes the current text afresh, flattens the token trees into a list of byte ranges with
// parent links, picks a place that suits the edit, and splices in a snippet from the tables by
// byte offset. Offsets and tree pointers hold for one edit only, which is why nothing but the text
// is carried from round to round. When no edit applies, or the result is too long, libFuzzer's own
// mutation of the untouched bytes takes over.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using Rng = std::minstd_rand;

// N is deduced from the table's type, so entries can be added or removed without touching a count.
// A table must not be empty.
template <size_t N>
const char* pick(Rng& rng, const char* const (&table)[N]) {
  return table[rng() % N];
}

// Well-formed and malformed attributes are mixed on purpose. Delimiters balance within each entry,
// so an insertion does not by itself leave a group open. The doc comment carries its own newline;
// without it the comment would swallow the rest of the line it is inserted into.
const char* const kAttrs[] = {
    "#[source]",
    "#[from]",
    "#[backtrace]",
    "#[error(transparent)]",
    "#[error(\"msg\")]",
    "#[error(\"{0}\")]",
    "#[error(\"{0:?} {1}\", .1)]",
    "#[error(\"{x}\")]",
    "#[error]",
    "#[error = \"x\"]",
    "#[error()]",
    "#[error(\"a\", \"b\")]",
    "#[error(transparent, x)]",
    "#[error(r#transparent)]",
    "#[error{\"brace {0}\"}]",
    "#[error[\"bracket\"]]",
    "#[source(x)]",
    "#[source = 1]",
    "#[from(x)]",
    "#[backtrace = x]",
    "#[doc = \"d\"]",
    "/// doc comment\n",
    "#[allow(dead_code)]",
    "#[cfg(test)]",
    "#[a::error(\"x\")]",
    "#[error(\"{}\" x)]",
    "#[error(\"x\",)]",
    "#[error(\"{.0}\")]",
    "#[error(1)]",
    "#[error(transparent)] #[error(transparent)]",
    "#[source] #[source]",
    "#[from] #[source]",
    "#[error(\"{0}\", 0 = 1)]",
    "#![inner]",
    "#[error(\"{\")]",
};

// Pieces are spelled as they appear inside a Rust string literal, so a newline is a backslash
// followed by n. They are joined without separators, so lone braces can combine with their
// neighbours: "{", "{0}" and "}" give "{{0}}", which is escaped braces around a 0.
const char* const kTemplatePieces[] = {
    "text ",    " ",       "{0}",         "{1}",        "{2}",          "{0:?}", "{1:#x}",
    "{x}",      "{x:#?}",  "{source}",    "{r#type}",   "{{",           "}}",    "{",
    "}",        "{:?}",    "{}",          "{ x}",       "{4294967296}", "{007}", "{_0}",
    "{self}",   "{Self}",  "{0:>8}",      "{x:e}",      "{y:p}",        "{0:b}", "{0:X}",
    "{0:o}",    "{0:E}",   "{backtrace}", "{r#}",       "{r#0}",        "{_}",   "\\n",
    "\\\"",     "\\u{e9}", "é",           "{x:width$}", "{0:.prec$}",   "{:1$}", "{v}",
    "{0:?}{0}", "{field}",
};

// Inserted after a literal with a leading ", ", so an entry must not start with a comma of its
// own. An entry may hold several arguments, as "a = 1, b = 2" does.
const char* const kArgs[] = {
    ".0",
    ".1",
    ".x",
    ".source",
    "x = .0",
    ".0.len()",
    "self.0",
    "a = 1, b = 2",
    "f(.0)",
    ".0 as u8",
    "&.1",
    "-.0",
    ".0[1]",
    "{ .0 }",
    "|| .0",
    ".0?",
    "x = \"a\"",
    ".r#type",
    ".0u8",
    ".1.0",
    "match .0 { _ => 1 }",
    "if .0 { 1 } else { 2 }",
    "width = 4",
    "prec = 2",
    "0 = 1",
    ".0 .1",
    "..",
    ".0,",
    "Self::X",
    "<T as Tr>::f(.0)",
    "'a: loop { break 'a 1 }",
    "[.0; 2]",
    "(.0, .1)",
    "*.0",
    "!.0",
    ".0 + .1 * 2",
    "x.await",
    "async { .0 }",
    ".",
    ".0.",
    "..=.0",
    "move || .0",
    "unsafe { .0 }",
    "#[a] .0",
    "r#type = 1",
};

// Each entry brings its own angle brackets and is inserted directly after the item's name. An item
// that already has parameters therefore ends up with two lists, as in `A<T><U>`.
const char* const kGenerics[] = {
    "<T>",
    "<T: Debug>",
    "<'a>",
    "<'a, T: 'a>",
    "<T = u8>",
    "<const N: usize>",
    "<T, U>",
    "<T: std::error::Error + 'static>",
    "<E>",
    "<T: ?Sized>",
    "<'a, 'b: 'a>",
    "<>",
    "<T: Iterator<Item = u8>>",
    "<#[cfg(x)] T>",
    "<T: for<'a> Fn(&'a u8)>",
    "<const N: usize = 3>",
    "<T,>",
};

const char* const kWhere[] = {
    "where T: Debug",
    "where T: Debug,",
    "where for<'a> &'a T: Display",
    "where Self: Sized",
    "where T: 'static, U: Clone",
    "where",
    "where [u8; N]: Sized",
    "where T: Tr<{ N }>",
    "where 'a: 'b",
};

const char* const kTypes[] = {
    "T",
    "Option<T>",
    "Box<dyn std::error::Error + Send + Sync>",
    "std::backtrace::Backtrace",
    "Backtrace",
    "Option<Backtrace>",
    "&'a str",
    "[u8; N]",
    "Vec<T>",
    "fn(T) -> U",
    "<T as Trait>::Assoc",
    "impl Trait",
    "dyn Tr",
    "!",
    "_",
    "m!()",
    "std::io::Error",
    "Option<std::io::Error>",
    "String",
    "(T, U)",
    "()",
    "(T,)",
    "*const T",
    "&'a mut T",
    "Option<Box<T>>",
    "core::option::Option<T>",
    "::std::option::Option<T>",
    "E<'a, T>",
    "Self",
    "u8",
    "Box<T>",
    "Option<Option<T>>",
    "T::Assoc",
    "[T]",
};

const char* const kIdents[] = {
    "T",      "U",          "source",      "from",       "backtrace", "error",  "transparent",
    "Option", "Box",        "Backtrace",   "self",       "Self",      "r#type", "_",
    "x",      "_0",         "crate",       "r#source",   "E",         "Error",  "Display",
    "Debug",  "as_display", "__formatter", "workaround", "union",
};

// Each entry ends in a comma because it is inserted at the very start of an enum's braces, in
// front of whatever variant is already there.
const char* const kVariants[] = {
    "#[error(\"v\")] V,",
    "V(#[from] std::io::Error),",
    "#[error(transparent)] T(E),",
    "#[error(\"{0}\")] W(u8, u16),",
    "#[error(\"{a}\")] N { a: u8, #[source] b: E },",
    "U = 3,",
    "#[error(\"{}\", 1)] Unit,",
    "B { backtrace: Backtrace },",
    "#[error(\"x\")] F(#[from] #[backtrace] E),",
    "#[error(\"{0:?}\")] G(Option<T>),",
};

const char* const kFieldNames[] = {"x", "source", "backtrace", "r#type", "a", "b", "from"};

// One token tree of the text, as a byte range, with its place among its siblings.
struct Site {
  // Byte offsets into the lexed text, end exclusive. For a group the edits count on the range
  // including both delimiters, one byte each.
  uint32_t begin = 0;
  uint32_t end = 0;
  // Points into the token stream given to collect, which must outlive the Sites and stay
  // unmodified.
  const syntax::TokenTree* tree = nullptr;
  int parent = -1;  // index of the enclosing group's site, -1 at the top level
};

// Sites are numbered in pre-order. For `struct A { x: u8 }` the sites are 0 `struct`, 1 `A`, 2 the
// braces, 3 `x`, 4 `:`, 5 `u8`; children[0] is {0, 1, 2} and children[3], the list of site 2, is
// {3, 4, 5}.
struct Sites {
  std::vector<Site> sites;
  std::vector<std::vector<int>> children;  // [0]: top level; [g + 1]: children of site g
};

Sites collect(const syntax::TokenStream& tokens, const syntax::SourceMap& map) {
  Sites out;
  out.children.emplace_back();
  struct Frame {
    const syntax::TokenStream* stream;
    size_t index;
    int site;
  };
  // An explicit stack replaces recursion, so nesting depth costs heap and not call stack.
  std::vector<Frame> stack{{&tokens, 0, -1}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.index == frame.stream->trees.size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the group is entered, so the parent frame resumes at the next
    // sibling once the group's frame is popped.
    const syntax::TokenTree& tree = frame.stream->trees[frame.index++];
    syntax::SourceMap::Range r = map.range(tree.span);
    int id = static_cast<int>(out.sites.size());
    int parent = frame.site;
    out.sites.push_back({r.begin, r.end, &tree, parent});
    out.children[static_cast<size_t>(parent + 1)].push_back(id);
    // Added for every site, not just groups, so that children[id + 1] exists for any id; for a
    // token that is no group it stays empty.
    out.children.emplace_back();
    // This push may reallocate the stack and leave `frame` dangling, so it has to stay the last
    // step of the loop body.
    if (tree.is_group()) stack.push_back({&tree.stream, 0, id});
  }
  return out;
}

std::string string_literal(std::string_view value, Rng& rng) {
  // The raw form is used for about one value in eight, and only without quotes and backslashes: a
  // quote could end the literal early, and an escape such as \n would lose its meaning in a raw
  // string.
  if (rng() % 8 == 0 && value.find('"') == std::string_view::npos &&
      value.find('\\') == std::string_view::npos) {
    return "r#\"" + std::string(value) + "\"#";
  }
  return "\"" + std::string(value) + "\"";
}

std::string make_template(Rng& rng) {
  std::string value;
  int pieces = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < pieces; ++i)
    value += pick(rng, kTemplatePieces);
  return string_literal(value, rng);
}

// The trailing comma separates the new field from one that follows, so the result can be inserted
// right after an opening delimiter or after an existing comma.
std::string make_field(Rng& rng, bool named) {
  std::string field;
  if (rng() % 2) field += std::string(pick(rng, kAttrs)) + " ";
  if (named) field += std::string(pick(rng, kFieldNames)) + ": ";
  field += pick(rng, kTypes);
  return field + ", ";
}

// The sibling list that holds site `i`.
const std::vector<int>& siblings(const Sites& s, int i) {
  return s.children[static_cast<size_t>(s.sites[static_cast<size_t>(i)].parent + 1)];
}

// Callers pass the list that siblings returned for the same site, so the search succeeds and the
// final 0 is not reached. The scan is linear, which makes predicates that call it for each site
// quadratic in the number of siblings.
size_t position_in(const std::vector<int>& list, int i) {
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k] == i) return k;
  }
  return 0;
}

// The body group of the item (or of a variant): a brace or parenthesis group at the top
// level, or right after a variant's name inside the top-level brace group.
bool is_body(const Sites& s, int i) {
  const Site& site = s.sites[static_cast<size_t>(i)];
  if (!site.tree->is_group(syntax::Delimiter::Brace) &&
      !site.tree->is_group(syntax::Delimiter::Parenthesis)) {
    return false;
  }
  if (site.parent == -1) return true;
  const Site& parent = s.sites[static_cast<size_t>(site.parent)];
  // Only groups directly inside a top-level brace group qualify. In `enum E { #[error("x")] V(u8)
  // }` this rejects `("x")`, whose parent is the attribute's brackets, while `(u8)` goes on to the
  // test for a preceding identifier.
  if (parent.parent != -1 || !parent.tree->is_group(syntax::Delimiter::Brace)) return false;
  const auto& sib = siblings(s, i);
  size_t k = position_in(sib, i);
  return k > 0 && s.sites[static_cast<size_t>(sib[k - 1])].tree->is_ident();
}

// Applies one structural edit. False when the text does not lex or no edit applies.
bool mutate_once(std::string& text, Rng& rng) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(text, map);
  // The emptiness check also protects any_site, which takes a remainder by the number of sites.
  if (!tokens.ok() || tokens->empty()) return false;
  Sites s = collect(*tokens, map);
  const int n = static_cast<int>(s.sites.size());
  auto site = [&](int i) -> const Site& { return s.sites[static_cast<size_t>(i)]; };
  auto any_site = [&]() { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // A random site satisfying `pred`, or -1.
  auto find_site = [&](auto pred) {
    std::vector<int> hits;
    for (int i = 0; i < n; ++i) {
      if (pred(i)) hits.push_back(i);
    }
    return hits.empty() ? -1 : hits[rng() % hits.size()];
  };
  // An edit shifts the text behind it, while the ranges in `s` still describe the text as it was
  // lexed. Each case therefore finishes after its edit, and a case with two edits makes the later
  // one in the text first.
  auto insert_at = [&](uint32_t at, const std::string& what) { text.insert(at, what); };
  auto replace = [&](uint32_t begin, uint32_t end, const std::string& what) {
    text.replace(begin, end - begin, what);
  };

  // Values 0 to 10 have their own case and 11 is the default. A case that finds no suitable place
  // returns false without trying another, and that ends the caller's rounds.
  switch (rng() % 12) {
    case 0: {  // an attribute where a field, a variant or the item starts
      // The first token of any group qualifies too, so attributes also land inside argument lists
      // and other attributes.
      int i = find_site([&](int k) {
        const auto& sib = siblings(s, k);
        size_t p = position_in(sib, k);
        return p == 0 || site(sib[p - 1]).tree->is_punct(',');
      });
      if (i < 0) return false;
      insert_at(site(i).begin, std::string(pick(rng, kAttrs)) + " ");
      return true;
    }
    case 1: {  // a new message template
      int i = find_site([&](int k) {
        const syntax::TokenTree* t = site(k).tree;
        // The first character selects plain and raw strings and leaves out numbers, characters and
        // byte strings.
        return t->is_literal() && !t->text.empty() && (t->text[0] == '"' || t->text[0] == 'r');
      });
      if (i < 0) return false;
      replace(site(i).begin, site(i).end, make_template(rng));
      return true;
    }
    case 2: {  // an argument after a template
      // Requiring a parent keeps the comma and argument inside a group: `#[error("{0}")]` can
      // become `#[error("{0}", .1)]`.
      int i = find_site([&](int k) { return site(k).tree->is_literal() && site(k).parent >= 0; });
      if (i < 0) return false;
      insert_at(site(i).end, std::string(", ") + pick(rng, kArgs));
      return true;
    }
    case 3: {  // generic parameters after the item's name
      int i = find_site([&](int k) {
        if (site(k).parent != -1 || !site(k).tree->is_ident()) return false;
        const auto& sib = siblings(s, k);
        size_t p = position_in(sib, k);
        if (p == 0) return false;
        const syntax::TokenTree* kw = site(sib[p - 1]).tree;
        return kw->is_ident("struct") || kw->is_ident("enum") || kw->is_ident("union");
      });
      if (i < 0) return false;
      insert_at(site(i).end, pick(rng, kGenerics));
      return true;
    }
    case 4: {  // a where clause before the body or the final `;`
      int i = find_site([&](int k) {
        // Accepting `;` serves tuple and unit structs: `struct A(T);` becomes `struct A(T) where
        // T: Debug ;`, with the clause after the parentheses.
        return site(k).parent == -1 &&
               (site(k).tree->is_group(syntax::Delimiter::Brace) || site(k).tree->is_punct(';'));
      });
      if (i < 0) return false;
      insert_at(site(i).begin, std::string(" ") + pick(rng, kWhere) + " ");
      return true;
    }
    case 5: {  // a field at the start of a body or after a comma in it
      int body = find_site([&](int k) { return is_body(s, k); });
      if (body < 0) return false;
      // Braces below the top level belong to a variant and take named fields; parentheses take
      // unnamed ones at either level. The item's own braces are decided below.
      bool named = site(body).tree->is_group(syntax::Delimiter::Brace) && site(body).parent != -1;
      if (site(body).parent == -1 && site(body).tree->is_group(syntax::Delimiter::Brace)) {
        // The item's own braces: an enum's variants or a struct's named fields.
        bool is_enum = false;
        for (int top : s.children[0]) {
          if (site(top).tree->is_ident("enum")) is_enum = true;
        }
        if (is_enum) {
          insert_at(site(body).begin + 1, std::string(" ") + pick(rng, kVariants) + " ");
          return true;
        }
        named = true;
      }
      const auto& inner = s.children[static_cast<size_t>(body + 1)];
      // The first spot lies just behind the opening delimiter and works for an empty body as well.
      // For `(u8, u16)` there are two spots, after `(` and after the comma.
      std::vector<uint32_t> spots{site(body).begin + 1};
      for (int k : inner) {
        if (site(k).tree->is_punct(',')) spots.push_back(site(k).end);
      }
      insert_at(spots[rng() % spots.size()], " " + make_field(rng, named));
      return true;
    }
    case 6: {  // a field type: everything after a lone `:` up to the next `,`
      int i = find_site([&](int k) {
        const syntax::TokenTree* t = site(k).tree;
        // Joint spacing rules out the first colon of `::`, and the check of the preceding sibling
        // rules out the second, so paths are not mistaken for field types.
        if (!t->is_punct(':') || t->spacing == syntax::Spacing::Joint || site(k).parent < 0) {
          return false;
        }
        const auto& sib = siblings(s, k);
        size_t p = position_in(sib, k);
        return p > 0 && !site(sib[p - 1]).tree->is_punct(':') && p + 1 < sib.size();
      });
      if (i < 0) return false;
      const auto& sib = siblings(s, i);
      size_t p = position_in(sib, i) + 1;
      // p and q are the first and last tree to replace. In `{ x: Vec<u8>, y: u8 }` with the first
      // colon chosen, p is `Vec` and q stops at `>`, so the comma and `y` survive.
      size_t q = p;
      while (q + 1 < sib.size() && !site(sib[q + 1]).tree->is_punct(','))
        ++q;
      replace(site(sib[p]).begin, site(sib[q]).end, std::string(" ") + pick(rng, kTypes));
      return true;
    }
    case 7: {  // delete one to three sibling trees
      int i = any_site();
      const auto& sib = siblings(s, i);
      size_t p = position_in(sib, i);
      // Draws zero to two further siblings and stops at the last one, so a deletion does not reach
      // past the enclosing group's closing delimiter.
      size_t q = std::min(sib.size() - 1, p + rng() % 3);
      replace(site(i).begin, site(sib[q]).end, "");
      return true;
    }
    case 8: {  // duplicate one or two sibling trees (an attribute is `#` plus `[...]`)
      int i = any_site();
      const auto& sib = siblings(s, i);
      size_t p = position_in(sib, i);
      size_t q = std::min(sib.size() - 1, p + rng() % 2);
      // Copied before the insertion, while the offsets still match the text. Starting at the `#`
      // of `#[from]` with one extra sibling yields `#[from] #[from]`.
      std::string copy = text.substr(site(i).begin, site(sib[q]).end - site(i).begin);
      insert_at(site(sib[q]).end, " " + copy);
      return true;
    }
    case 9: {  // another identifier
      // Keywords count as identifiers here, so `struct` itself may turn into `union`.
      int i = find_site([&](int k) { return site(k).tree->is_ident(); });
      if (i < 0) return false;
      replace(site(i).begin, site(i).end, pick(rng, kIdents));
      return true;
    }
    case 10: {  // wrap a tree in a group, or unwrap a group
      int i = any_site();
      const Site& t = site(i);
      if (t.tree->is_group() && rng() % 2 && t.end - t.begin >= 2) {
        // The closing delimiter goes first; removing the opening one first would shift the closing
        // one by a byte.
        replace(t.end - 1, t.end, "");
        replace(t.begin, t.begin + 1, "");
        return true;
      }
      static const char* const kWraps[][2] = {{"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"}};
      const auto& w = kWraps[rng() % 4];
      // Same order as for unwrapping: inserting at the end leaves t.begin valid.
      insert_at(t.end, w[1]);
      insert_at(t.begin, w[0]);
      return true;
    }
    default: {  // another variant or field copied from elsewhere in the item
      int i = any_site();
      int j = any_site();
      const auto& sib = siblings(s, j);
      size_t p = position_in(sib, j);
      // The copy is a single token tree, such as one identifier or a whole group, and it may be
      // the same tree that it is placed in front of.
      std::string copy = text.substr(site(i).begin, site(i).end - site(i).begin);
      uint32_t at = site(sib[p]).begin;
      insert_at(at, copy + " ");
      return true;
    }
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  // The generator is seeded from the argument alone, so the same bytes and seed lead to the same
  // structural edits.
  Rng rng(seed);
  if (rng() % 10 == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string original = text;
  int rounds = 1 + static_cast<int>(rng() % 3);
  for (int r = 0; r < rounds; ++r) {
    // A failed round keeps the edits of the earlier ones. An edit that leaves the text unlexable
    // thus stops the loop, yet its text is still handed on as near-miss input.
    if (!mutate_once(text, rng)) break;
  }
  // `data` has not been written yet, so the fallback starts from the original input. The size
  // check must come before the copy because the buffer holds only max_size bytes.
  if (text == original || text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}

// Texts that do not lex return early from run_derive without a report; a failed check aborts the
// process, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mishap_fuzz::run_derive("fuzz_structured",
                          std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
