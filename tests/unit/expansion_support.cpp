/*
 * Compares two token streams in step and returns a text that locates and describes the first
 * mismatch, or an empty string when there is none. The public entry point starts the recursion
 * with an empty path; each nested group adds one index to it, and the tokens on both sides are
 * rendered for the message. Spans are not compared, so streams from different sources can agree.
 */
#include "tests/unit/expansion_support.h"

#include <algorithm>

namespace expansion_test {

namespace {

using syntax::Spacing;
using syntax::TokenTree;

std::string describe(const TokenTree& tree) {
  switch (tree.kind) {
    case TokenTree::Kind::Ident:
      return "identifier `" + tree.as_ident().to_string() + "`";
    case TokenTree::Kind::Literal:
      return "literal `" + tree.text + "`";
    case TokenTree::Kind::Punct:
      return std::string("punct `") + tree.ch + "`" +
             (tree.spacing == Spacing::Joint ? " (joint)" : " (alone)");
    case TokenTree::Kind::Group:
      break;
  }
  // Indexed by the numeric value of the delimiter, so the order must follow the Delimiter
  // enumerators, and a new enumerator needs an entry here.
  static constexpr const char* kNames[] = {"( ... )", "{ ... }", "[ ... ]", "invisible group"};
  return std::string("group ") + kNames[static_cast<int>(tree.delimiter)];
}

std::string difference(const syntax::TokenStream& expected, const syntax::TokenStream& actual,
                       const std::string& where) {
  // Walking to the longer length reports surplus and missing tokens too: with two expected and
  // three actual tokens, index 2 gives "/2: unexpected ...".
  const size_t n = std::max(expected.size(), actual.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string at = where + "/" + std::to_string(i);
    if (i >= expected.size()) return at + ": unexpected " + describe(actual.trees[i]);
    if (i >= actual.size()) return at + ": missing " + describe(expected.trees[i]);
    const TokenTree& e = expected.trees[i];
    const TokenTree& a = actual.trees[i];
    // Spacing only matters where another punctuation character follows, and in the
    // apostrophe of a lifetime.
    const bool spacing_matters =
        e.is_punct() &&
        (e.ch == '\'' || (i + 1 < expected.size() && expected.trees[i + 1].is_punct()));
    bool same = e.kind == a.kind;
    if (same && e.is_ident()) same = e.text == a.text && e.raw == a.raw;
    if (same && e.is_literal()) same = e.text == a.text;
    if (same && e.is_punct()) same = e.ch == a.ch && (!spacing_matters || e.spacing == a.spacing);
    if (same && e.is_group()) same = e.delimiter == a.delimiter;
    if (!same) return at + ": expected " + describe(e) + ", got " + describe(a);
    if (e.is_group()) {
      // Both sides are groups with equal delimiters by now. A path such as "/3/0" means the first
      // token inside the fourth top-level one.
      std::string inner = difference(e.stream, a.stream, at);
      if (!inner.empty()) return inner;
    }
  }
  return "";
}

}  // namespace

std::string first_difference(const syntax::TokenStream& expected,
                             const syntax::TokenStream& actual) {
  return difference(expected, actual, "");
}

}  // namespace expansion_test
