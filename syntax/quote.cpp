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

// The lexer of template text behind quote. Tokens are built in place
// in their final stream: a group goes into its parent when it opens and is filled
// there (its parent does not grow while it is open), and each argument is written
// straight into the stream of its placeholder.
void quote_core(TokenStream& out, Span span, std::string_view tmpl, void* args, size_t count,
                Splice splice) {
  std::vector<TokenTree*> open;  // groups opened and not yet closed, innermost last
  TokenStream* target = &out;
  size_t next_arg = 0;
  out.reserve_more(tmpl.size() / 4);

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
    if (cls & (kAsciiIdentStart | kAsciiDigit)) {
      size_t start = i;
      bool raw = false;
      if (c == 'r' && i + 2 < n && text[i + 1] == '#' && (char_class[text[i + 2]] & kAsciiIdentStart)) {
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
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      TokenTree& group = target->trees.emplace_back();
      group.kind = TokenTree::Kind::Group;
      group.delimiter = open_delimiter(c);
      group.span = group.span_open = group.span_close = span;
      ++i;
      if (i < n && text[i] != ')' && text[i] != ']' && text[i] != '}') group.stream.trees.reserve(8);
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
      ++i;
      continue;
    }
    if (c == '#' && i + 1 < n && (char_class[text[i + 1]] & kAsciiIdentStart)) {
      i += 1;
      while (i < n && (char_class[text[i]] & (kAsciiIdentStart | kAsciiDigit)))
        ++i;
      if (next_arg >= count) template_error(tmpl, "more placeholders than arguments");
      splice(args, next_arg++, *target);
      continue;
    }
    if (wire::is_punct_char(c)) {
      ++i;
      Spacing spacing = Spacing::Alone;
      if (c == '\'' && i < n && (char_class[text[i]] & kAsciiIdentStart)) {
        // A lifetime: the apostrophe is joint with the name that follows.
        spacing = Spacing::Joint;
      } else if (i < n && wire::is_punct_char(static_cast<char>(text[i])) &&
                 !((text[i] == '#' || text[i] == '\'') && i + 1 < n && (char_class[text[i + 1]] & kAsciiIdentStart))) {
        // Joint when punctuation follows directly. A placeholder is not punctuation,
        // and neither is a lifetime, which the compiler lexes as one token.
        spacing = Spacing::Joint;
      }
      TokenTree& t = target->trees.emplace_back();
      t.kind = TokenTree::Kind::Punct;
      t.ch = c;
      t.spacing = spacing;
      t.span = span;
      continue;
    }
    template_error(tmpl, "unsupported character");
  }
  if (!open.empty()) template_error(tmpl, "unclosed delimiter");
  if (next_arg != count) template_error(tmpl, "fewer placeholders than arguments");
}

}  // namespace

void quote_args(TokenStream& out, Span span, std::string_view tmpl,
                std::initializer_list<QuoteArg> args) {
  quote_core(out, span, tmpl, const_cast<QuoteArg*>(args.begin()), args.size(),
             [](void* all, size_t index, TokenStream& into) {
               static_cast<const QuoteArg*>(all)[index].append_to(into);
             });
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
