/*
 * Turns a Rust token stream into indented source text, judging the layout from neighbouring tokens
 * without parsing. Printer walks sibling trees in sequence(), takes the gap before each from
 * separator() and hands the token to tree(), which calls sequence() again for a group's contents.
 * Brace groups that is_block() accepts, and bodies after `fn` or `impl`, go over several lines;
 * other groups start out on one line. The text, line state and indentation are shared through the
 * whole recursion, while header and where-clause state is local to each call.
 */
#include "tools/mishap-expand/layout.h"

#include <string_view>
#include <vector>

namespace tools {

namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::TokenTree;
using syntax::TreeVector;

// The `=` must be Joint, so a separate `=` and `>` do not count as an arrow.
bool is_fat_arrow(const TreeVector& trees, size_t i) {
  return i + 1 < trees.size() && trees[i].is_punct('=') && trees[i].spacing == Spacing::Joint &&
         trees[i + 1].is_punct('>');
}

// Looks at this level only: an arrow inside a nested group does not make the outer group a match
// body.
bool has_fat_arrow(const syntax::TokenStream& stream) {
  for (size_t i = 0; i < stream.trees.size(); ++i) {
    if (is_fat_arrow(stream.trees, i)) return true;
  }
  return false;
}

// A brace group laid out over several lines: one holding statements, items,
// attributes or match arms.
bool is_block(const TokenTree& tree) {
  if (!tree.is_group(Delimiter::Brace)) return false;
  if (has_fat_arrow(tree.stream)) return true;
  // Nested braces count, but parentheses and brackets are not looked into. `{ a: 1, b: 2 }` has
  // none of these marks and stays on one line.
  for (const TokenTree& inner : tree.stream.trees) {
    if (inner.is_punct(';') || inner.is_punct('#') || inner.is_ident("fn") ||
        inner.is_ident("match") || inner.is_ident("use") || inner.is_ident("impl") ||
        is_block(inner)) {
      return true;
    }
  }
  return false;
}

bool is_word(const TokenTree& tree) {
  return tree.is_ident() || tree.is_literal();
}

bool is_plain_keyword(const TokenTree& tree) {
  return tree.is_ident() && !tree.raw && syntax::is_keyword(tree.text) &&
         !syntax::is_path_keyword(tree.text);
}

// Accepts null because the second token of a sequence has no token two places back.
bool joint(const TokenTree* tree) {
  return tree != nullptr && tree->is_punct() && tree->spacing == Spacing::Joint;
}

// What goes between two neighbouring tokens on one line. Spaces are required between
// words and after a lone punctuation character followed by another one; elsewhere they
// are chosen to read like ordinary Rust.
const char* separator(const TokenTree* before_prev, const TokenTree& prev, const TokenTree& cur) {
  // Must come first: it holds `::`, `->` and `=>` together, and a lifetime's quote to its name.
  if (joint(&prev)) return "";
  if (prev.is_punct() && cur.is_punct()) {
    // The space stops two separate operators from being read back as one; a quote cannot fuse with
    // `<` or `&`, so `&'a` closes up.
    return cur.ch == '\'' && (prev.ch == '<' || prev.ch == '&') ? "" : " ";
  }
  if (is_word(prev) && is_word(cur)) return " ";
  if (cur.is_punct(',') || cur.is_punct(';') || cur.is_punct('.') || cur.is_punct('?')) return "";
  // A keyword before a colon is followed by a path, as in `impl ::core::fmt::Display`, and keeps
  // its space; `core::fmt` and `name: T` close up.
  if (cur.is_punct(':') && !prev.is_punct()) return is_plain_keyword(prev) ? " " : "";
  if ((cur.is_punct('<') || cur.is_punct('>') || cur.is_punct('!')) && !prev.is_punct()) {
    return "";
  }
  // The `>` of `->` follows a Joint `-`, so `-> (A, B)` keeps its space while `f::<T>(x)` does
  // not.
  const bool generic_close = prev.is_punct('>') && !joint(before_prev);
  if (cur.is_group(Delimiter::Parenthesis) &&
      ((prev.is_ident() && !is_plain_keyword(prev)) || prev.is_punct('!') || generic_close)) {
    return "";
  }
  if (cur.is_group(Delimiter::Bracket) && (prev.is_punct('#') || prev.is_punct('!'))) return "";
  if (cur.is_group(Delimiter::Brace) && prev.is_punct('!')) return " ";
  if (prev.is_punct('&') || prev.is_punct('#') || prev.is_punct('*') || prev.is_punct('.') ||
      prev.is_punct('<') || prev.is_punct('!')) {
    return "";
  }
  // Matches the second colon of `::`; the single colon of `a: T` falls through to a space.
  if (prev.is_punct(':') && joint(before_prev) && before_prev->ch == ':') return "";
  return " ";
}

class Printer {
 public:
  std::string text;

  // `lines`: the stream holds statements, items or arms, one per line. `arms`: it is the
  // body of a match.
  void sequence(const syntax::TokenStream& stream, bool lines, bool arms) {
    const TreeVector& trees = stream.trees;
    bool item_header = false;  // between `fn` or `impl` and the item's body
    // Inside an item's where clause, laid out one predicate per line; `angles` counts
    // the open `<` so that commas of generic arguments do not end a predicate.
    bool where_clause = false;
    int angles = 0;
    for (size_t i = 0; i < trees.size(); ++i) {
      const TokenTree& cur = trees[i];
      const bool brace = cur.is_group(Delimiter::Brace);
      if (lines && item_header && cur.is_ident("where")) {
        newline();
        write("where");
        newline();
        ++indent_;
        where_clause = true;
        angles = 0;
        continue;
      }
      // The body's brace ends the clause and returns to the indentation of the header. The newline
      // does nothing if the last predicate ended in a comma.
      if (where_clause && brace) {
        newline();
        --indent_;
        where_clause = false;
      }
      if (i > 0 && !line_start_) {
        text += separator(i > 1 ? &trees[i - 2] : nullptr, trees[i - 1], cur);
      }
      if (cur.is_ident("fn") || cur.is_ident("impl")) item_header = true;
      // An item's body is a block whatever it holds, so `fn f() { x }` takes three lines where a
      // bare `{ x }` takes one.
      const bool block = brace && (item_header || is_block(cur));
      tree(cur, block);
      if (brace) item_header = false;
      if (where_clause) {
        if (cur.is_punct('<')) ++angles;
        // Index i - 1 exists here, since an earlier `where` token set where_clause. In `T:
        // Into<Pair<A, B>>, U: Clone` the count is 2 at the first comma and 0 at the second, so
        // only the second breaks the line.
        const bool arrow = trees[i - 1].is_punct('-') && trees[i - 1].spacing == Spacing::Joint;
        if (cur.is_punct('>') && !arrow && angles > 0) --angles;
        if (cur.is_punct(',') && angles == 0) newline();
        continue;
      }
      if (!lines) continue;
      const TokenTree* next = i + 1 < trees.size() ? &trees[i + 1] : nullptr;
      const bool attribute = cur.is_group(Delimiter::Bracket) && i > 0 &&
                             (trees[i - 1].is_punct('#') || trees[i - 1].is_punct('!'));
      // Keeps `};`, `}?` and `}.f()` together; after `};` the semicolon then ends the line.
      const bool glued = next != nullptr && (next->is_punct(',') || next->is_punct(';') ||
                                             next->is_punct('.') || next->is_punct('?'));
      // A macro invoked with braces, `name! { ... }`, is a statement or item of its own.
      const bool braced_macro = brace && i > 0 && trees[i - 1].is_punct('!');
      if (cur.is_punct(';') || attribute || braced_macro || (arms && cur.is_punct(','))) {
        newline();
      } else if ((block || (arms && brace && i >= 2 && is_fat_arrow(trees, i - 2))) && !glued) {
        newline();
      }
    }
  }

 private:
  bool line_start_ = true;
  int indent_ = 0;

  // Repeated calls add no blank lines, so callers may ask for a line break without knowing whether
  // one was just made.
  void newline() {
    if (line_start_) return;
    text += '\n';
    line_start_ = true;
  }

  // Indentation is written with the first piece of a line, so the value of indent_ at that moment
  // counts, not its value at the line break.
  void write(std::string_view piece) {
    if (line_start_) text.append(static_cast<size_t>(indent_) * 4, ' ');
    line_start_ = false;
    text += piece;
  }

  void tree(const TokenTree& tree, bool block) {
    switch (tree.kind) {
      case TokenTree::Kind::Ident:
        write(tree.as_ident().to_string());
        return;
      case TokenTree::Kind::Literal:
        write(tree.text);
        return;
      case TokenTree::Kind::Punct:
        write(std::string(1, tree.ch));
        return;
      case TokenTree::Kind::Group:
        break;
    }
    switch (tree.delimiter) {
      case Delimiter::Parenthesis:
        write("(");
        sequence(tree.stream, false, false);
        write(")");
        return;
      case Delimiter::Bracket:
        write("[");
        sequence(tree.stream, false, false);
        write("]");
        return;
      // There are no delimiters to print, so the contents run on in the current line.
      case Delimiter::None:
        sequence(tree.stream, false, false);
        return;
      case Delimiter::Brace:
        break;
    }
    // Comes before the block test so that an empty item body is also `{}`.
    if (tree.stream.empty()) {
      write("{}");
    } else if (block) {
      write("{");
      newline();
      ++indent_;
      sequence(tree.stream, true, has_fat_arrow(tree.stream));
      newline();
      // Lowered before the closing brace is written, which lines it up with the line that opened
      // the block.
      --indent_;
      write("}");
    } else {
      write("{ ");
      sequence(tree.stream, false, false);
      write(" }");
    }
  }
};

}  // namespace

std::string layout(const syntax::TokenStream& tokens) {
  Printer printer;
  printer.sequence(tokens, true, false);
  // Text already ending in a newline gets no second one, and an empty stream gives an empty
  // string.
  if (!printer.text.empty() && printer.text.back() != '\n') printer.text += '\n';
  return printer.text;
}

}  // namespace tools
