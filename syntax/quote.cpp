#include "syntax/quote.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "syntax/literal.h"
#include "syntax/unicode.h"
#include "syntax/wire.h"

namespace syntax {

void to_tokens(TokenStream& out, const TokenStream& tokens) {
  out.append(tokens);
}
void to_tokens(TokenStream& out, TokenStream&& tokens) {
  out.append(std::move(tokens));
}
void to_tokens(TokenStream& out, const TokenTree& tree) {
  out.push(tree);
}
void to_tokens(TokenStream& out, const Ident& ident) {
  out.push(TokenTree(ident));
}
void to_tokens(TokenStream& out, const Literal& literal) {
  out.push(TokenTree(literal));
}
void to_tokens(TokenStream& out, const Punct& punct) {
  out.push(TokenTree(punct));
}
void to_tokens(TokenStream& out, const Lifetime& lifetime) {
  out.push(TokenTree(Punct{'\'', Spacing::Joint, lifetime.apostrophe}));
  out.push(TokenTree(lifetime.ident));
}
void to_tokens(TokenStream& out, const Path& path) {
  out.append(path.tokens);
}
void to_tokens(TokenStream& out, const Type& type) {
  out.append(type.tokens);
}
void to_tokens(TokenStream& out, const Attribute& attr) {
  out.append(attr.tokens);
}

namespace {

Delimiter open_delimiter(char c) {
  return c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace;
}

[[noreturn]] void template_error(std::string_view tmpl, const char* what) {
  std::string message = "quote: ";
  message += what;
  message += " in template `";
  message += tmpl;
  message += '`';
  throw std::logic_error(message);
}

// Writes the argument with this index into a stream.
using Splice = void (*)(void* args, size_t index, TokenStream& into);

// The end of the piece of template text that starts at `i` and can stay text: tokens
// and groups without a placeholder, up to the next placeholder, group with a
// placeholder or closing delimiter of the enclosing group (`i` itself when the first
// group holds a placeholder). Checks what the piece holds as the token lexer does.
size_t text_piece_end(std::string_view tmpl, size_t i) {
  // Characters compared inline: this runs over most of every template, and unoptimised
  // builds call even the smallest helper.
  const auto* text = reinterpret_cast<const unsigned char*>(tmpl.data());
  const uint8_t* char_class = kAsciiClass.data();
  const size_t n = tmpl.size();
  char expected[64];  // closing delimiters of the groups open inside the piece
  size_t depth = 0;
  size_t piece_end = i;
  while (i < n) {
    const unsigned char c = text[i];
    const uint8_t cls = char_class[c];
    if (cls & (kAsciiIdentStart | kAsciiDigit)) {
      if (c == 'r' && i + 2 < n && text[i + 1] == '#' &&
          (char_class[text[i + 2]] & kAsciiIdentStart))
        i += 2;
      while (i < n && (char_class[text[i]] & (kAsciiIdentStart | kAsciiDigit)))
        ++i;
    } else if (cls & kAsciiSpace) {
      ++i;
      continue;
    } else if (c == '#' && i + 1 < n && (char_class[text[i + 1]] & kAsciiIdentStart)) {
      return piece_end;  // a placeholder
    } else if (cls & kAsciiPunct) {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == sizeof expected) template_error(tmpl, "groups nested too deep");
      expected[depth++] = c == '(' ? ')' : c == '[' ? ']' : '}';
      ++i;
      continue;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return piece_end;
      if (expected[depth - 1] != static_cast<char>(c)) template_error(tmpl, "unbalanced delimiter");
      --depth;
      ++i;
    } else {
      template_error(tmpl, "unsupported character");
    }
    if (depth == 0) piece_end = i;
  }
  if (depth != 0) template_error(tmpl, "unclosed delimiter");
  return piece_end;
}

// The lexer of template text behind quote. Tokens are built in place
// in their final stream: a group goes into its parent when it opens and is filled
// there (its parent does not grow while it is open), and each argument is written
// straight into the stream of its placeholder. At the call site, with `pieces`, runs
// of template text that hold no placeholder are kept as Text trees instead of tokens.
void quote_core(TokenStream& out, Span span, std::string_view tmpl, void* args, size_t count,
                Splice splice, bool pieces) {
  std::vector<TokenTree*> open;  // groups opened and not yet closed, innermost last
  TokenStream* target = &out;
  size_t next_arg = 0;
  pieces = pieces && span.is_call_site();
  out.reserve_more(pieces ? 4 : tmpl.size() / 4);
  // What was last written: joint punctuation or an argument (`glued`), the apostrophe
  // of a lifetime (`quote_mark`).
  bool glued = !out.trees.empty() && out.trees.back().is_punct() &&
               out.trees.back().spacing == Spacing::Joint;
  bool quote_mark = glued && out.trees.back().ch == '\'';

  // Plain pointers and indexing: unoptimised builds call every accessor.
  const auto* text = reinterpret_cast<const unsigned char*>(tmpl.data());
  const uint8_t* char_class = kAsciiClass.data();
  const size_t n = tmpl.size();
  size_t i = 0;
  while (i < n) {
    auto c = static_cast<char>(text[i]);
    uint8_t cls = char_class[text[i]];
    if (cls & kAsciiSpace) {
      ++i;
      continue;
    }
    // A piece does not start with punctuation that would have to be glued to what was
    // written before it, nor with the name of a lifetime whose apostrophe is written.
    const bool word = (cls & (kAsciiIdentStart | kAsciiDigit)) != 0;
    const bool punct = (cls & kAsciiPunct) != 0;
    const bool placeholder = c == '#' && i + 1 < n && (char_class[text[i + 1]] & kAsciiIdentStart);
    if (pieces && !placeholder && c != ')' && c != ']' && c != '}' && !(glued && punct) &&
        !(quote_mark && word)) {
      size_t end = text_piece_end(tmpl, i);
      if (end > i) {
        TokenTree& t = target->trees.emplace_back();
        t.kind = TokenTree::Kind::Text;
        t.text.assign(tmpl.data() + i, end - i);
        t.span = span;
        i = end;
        glued = quote_mark = false;
        continue;
      }
    }
    if (word) {
      size_t start = i;
      bool raw = false;
      if (c == 'r' && i + 2 < n && text[i + 1] == '#' &&
          (char_class[text[i + 2]] & kAsciiIdentStart)) {
        raw = true;
        start = i + 2;
      }
      i = start;
      while (i < n && (char_class[text[i]] & (kAsciiIdentStart | kAsciiDigit)))
        ++i;
      TokenTree& t = target->trees.emplace_back();
      t.kind = cls & kAsciiDigit ? TokenTree::Kind::Literal : TokenTree::Kind::Ident;
      t.text.assign(tmpl.data() + start, i - start);
      t.raw = raw;
      t.span = span;
      glued = quote_mark = false;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      TokenTree& group = target->trees.emplace_back();
      group.kind = TokenTree::Kind::Group;
      group.delimiter = open_delimiter(c);
      group.span = group.span_open = group.span_close = span;
      glued = quote_mark = false;
      ++i;
      if (i < n && text[i] != ')' && text[i] != ']' && text[i] != '}')
        group.stream.trees.reserve(8);
      open.push_back(&group);
      target = &group.stream;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      Delimiter d = c == ')'   ? Delimiter::Parenthesis
                    : c == ']' ? Delimiter::Bracket
                               : Delimiter::Brace;
      if (open.empty() || open.back()->delimiter != d) template_error(tmpl, "unbalanced delimiter");
      open.pop_back();
      target = open.empty() ? &out : &open.back()->stream;
      glued = quote_mark = false;
      ++i;
      continue;
    }
    if (placeholder) {
      i += 1;
      while (i < n && (char_class[text[i]] & (kAsciiIdentStart | kAsciiDigit)))
        ++i;
      if (next_arg >= count) template_error(tmpl, "more placeholders than arguments");
      splice(args, next_arg++, *target);
      glued = true;
      quote_mark = false;
      continue;
    }
    if (punct) {
      ++i;
      Spacing spacing = Spacing::Alone;
      if (c == '\'' && i < n && (char_class[text[i]] & kAsciiIdentStart)) {
        // A lifetime: the apostrophe is joint with the name that follows.
        spacing = Spacing::Joint;
      } else if (i < n && wire::is_punct_char(static_cast<char>(text[i])) &&
                 !((text[i] == '#' || text[i] == '\'') && i + 1 < n &&
                   (char_class[text[i + 1]] & kAsciiIdentStart))) {
        // Joint when punctuation follows directly. A placeholder is not punctuation,
        // and neither is a lifetime, which the compiler lexes as one token.
        spacing = Spacing::Joint;
      }
      TokenTree& t = target->trees.emplace_back();
      t.kind = TokenTree::Kind::Punct;
      t.ch = c;
      t.spacing = spacing;
      t.span = span;
      // Punctuation right after an argument keeps the next piece of text from starting
      // before the next word, as does joint punctuation.
      glued = glued || spacing == Spacing::Joint;
      quote_mark = c == '\'' && spacing == Spacing::Joint;
      continue;
    }
    template_error(tmpl, "unsupported character");
  }
  if (!open.empty()) template_error(tmpl, "unclosed delimiter");
  if (next_arg != count) template_error(tmpl, "fewer placeholders than arguments");
}

void splice_arg(void* all, size_t index, TokenStream& into) {
  static_cast<const QuoteArg*>(all)[index].append_to(into);
}

}  // namespace

void quote_args(TokenStream& out, Span span, std::string_view tmpl,
                std::initializer_list<QuoteArg> args) {
  quote_core(out, span, tmpl, const_cast<QuoteArg*>(args.begin()), args.size(), splice_arg, false);
}

void quote_text_args(TokenStream& out, Span span, std::string_view tmpl,
                     std::initializer_list<QuoteArg> args) {
  quote_core(out, span, tmpl, const_cast<QuoteArg*>(args.begin()), args.size(), splice_arg, true);
}

TokenStream tokens_of_text(const TokenTree& text) {
  TokenStream out;
  quote_core(out, Span::call_site(), text.text, nullptr, 0, nullptr, false);
  return out;
}

void expand_text(TokenStream& tokens) {
  // Groups whose streams are still to look at (null for `tokens` itself); every stream
  // is visited once, so the walk is linear.
  std::vector<TokenTree*> pending{nullptr};
  while (!pending.empty()) {
    TokenStream* stream = pending.back() != nullptr ? &pending.back()->stream : &tokens;
    pending.pop_back();
    bool any_text = false;
    for (const TokenTree& tree : stream->trees)
      any_text = any_text || tree.is_text();
    if (any_text) {
      TokenStream expanded;
      for (TokenTree& tree : stream->trees) {
        if (tree.is_text()) {
          expanded.append(tokens_of_text(tree));
        } else {
          expanded.push(std::move(tree));
        }
      }
      *stream = std::move(expanded);
    }
    for (TokenTree& tree : stream->trees)
      if (tree.is_group()) pending.push_back(&tree);
  }
}

Ident make_ident(std::string_view text, Span span) {
  if (text.size() > 2 && text[0] == 'r' && text[1] == '#') {
    return Ident{std::string(text.substr(2)), true, span};
  }
  return Ident{std::string(text), false, span};
}

Literal make_string_literal(std::string_view value, Span span) {
  return Literal{quote_string(value), span};
}

Literal make_unsuffixed_int(uint64_t value, Span span) {
  return Literal{std::to_string(value), span};
}

TokenTree make_group(Delimiter delimiter, TokenStream stream, Span span) {
  return TokenTree(Group{delimiter, span, span, span, std::move(stream)});
}

Ident format_ident(std::string_view prefix, uint64_t n, Span span) {
  std::string digits = std::to_string(n);
  std::string text;
  text.reserve(prefix.size() + digits.size());
  text += prefix;
  text += digits;
  return make_ident(text, span);
}

}  // namespace syntax
