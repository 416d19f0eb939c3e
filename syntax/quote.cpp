#include "syntax/quote.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "syntax/literal.h"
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

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_continue(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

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

// Grows geometrically, so that many small appends to one stream stay linear.
void reserve_more(std::vector<TokenTree>& trees, size_t more) {
  size_t needed = trees.size() + more;
  if (needed > trees.capacity()) trees.reserve(std::max(needed, trees.capacity() * 2));
}

}  // namespace

void quote_tokens(TokenStream& out, Span span, std::string_view tmpl,
                  std::vector<TokenStream> args) {
  struct Open {
    Delimiter delimiter;
    TokenStream stream;
  };
  std::vector<Open> open;  // groups opened and not yet closed, innermost last
  size_t next_arg = 0;

  size_t spliced = 0;
  for (const TokenStream& arg : args)
    spliced += arg.size();
  reserve_more(out.trees, tmpl.size() / 3 + spliced);

  auto target = [&]() -> std::vector<TokenTree>& {
    return open.empty() ? out.trees : open.back().stream.trees;
  };

  const size_t n = tmpl.size();
  size_t i = 0;
  while (i < n) {
    char c = tmpl[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (is_ident_start(c)) {
      size_t start = i;
      bool raw = false;
      if (c == 'r' && i + 2 < n && tmpl[i + 1] == '#' && is_ident_start(tmpl[i + 2])) {
        raw = true;
        start = i + 2;
      }
      i = start;
      while (i < n && is_ident_continue(tmpl[i]))
        ++i;
      target().emplace_back(Ident{std::string(tmpl.substr(start, i - start)), raw, span});
      continue;
    }
    if (is_digit(c)) {
      size_t start = i;
      while (i < n && is_ident_continue(tmpl[i]))
        ++i;
      target().emplace_back(Literal{std::string(tmpl.substr(start, i - start)), span});
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      open.push_back({open_delimiter(c), {}});
      ++i;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      Delimiter d = c == ')'   ? Delimiter::Parenthesis
                    : c == ']' ? Delimiter::Bracket
                               : Delimiter::Brace;
      if (open.empty() || open.back().delimiter != d) template_error(tmpl, "unbalanced delimiter");
      Group group{d, span, span, span, std::move(open.back().stream)};
      open.pop_back();
      target().emplace_back(std::move(group));
      ++i;
      continue;
    }
    if (c == '#' && i + 1 < n && is_ident_start(tmpl[i + 1])) {
      i += 1;
      while (i < n && is_ident_continue(tmpl[i]))
        ++i;
      if (next_arg >= args.size()) template_error(tmpl, "more placeholders than arguments");
      TokenStream& arg = args[next_arg++];
      std::vector<TokenTree>& trees = target();
      trees.insert(trees.end(), std::make_move_iterator(arg.trees.begin()),
                   std::make_move_iterator(arg.trees.end()));
      continue;
    }
    if (wire::is_punct_char(c)) {
      ++i;
      if (c == '\'' && i < n && is_ident_start(tmpl[i])) {
        // A lifetime: the apostrophe is joint with the name that follows.
        target().emplace_back(Punct{c, Spacing::Joint, span});
        continue;
      }
      // Joint when punctuation follows directly. A placeholder is not punctuation, and
      // neither is a lifetime, which the compiler lexes as one token.
      bool joint =
          i < n && wire::is_punct_char(tmpl[i]) &&
          !((tmpl[i] == '#' || tmpl[i] == '\'') && i + 1 < n && is_ident_start(tmpl[i + 1]));
      target().emplace_back(Punct{c, joint ? Spacing::Joint : Spacing::Alone, span});
      continue;
    }
    template_error(tmpl, "unsupported character");
  }
  if (!open.empty()) template_error(tmpl, "unclosed delimiter");
  if (next_arg != args.size()) template_error(tmpl, "fewer placeholders than arguments");
}

void quote_args(TokenStream& out, Span span, std::string_view tmpl,
                std::initializer_list<QuoteArg> args) {
  std::vector<TokenStream> pieces(args.size());
  size_t i = 0;
  for (const QuoteArg& arg : args)
    arg.append_to(pieces[i++]);
  quote_tokens(out, span, tmpl, std::move(pieces));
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
