#include "syntax/quote.h"

#include <array>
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
void to_tokens(TokenStream& out, const TokenRange& tokens) {
  tokens.append_to(out);
}
void to_tokens(TokenStream& out, const Path& path) {
  path.tokens.append_to(out);
}
void to_tokens(TokenStream& out, const Type& type) {
  type.tokens.append_to(out);
}
void to_tokens(TokenStream& out, const Attribute& attr) {
  attr.tokens.append_to(out);
}

namespace {

// The helpers are inlined even in unoptimised builds: this runs over every template of
// every answer.
//
// Templates are checked as they compile (check_template): what quote lexes is
// balanced, holds only characters it lexes and has an argument for every placeholder.
// Nothing here needs to report an error.

[[gnu::always_inline]] inline bool is_open(unsigned char c) {
  return c == '(' || c == '{' || c == '[';
}
[[gnu::always_inline]] inline bool is_close(unsigned char c) {
  return c == ')' || c == '}' || c == ']';
}

// The lexer of template text behind quote. Tokens are built in place in their final
// stream: a group goes into its parent when it opens and is filled there (its parent
// does not grow while it is open), and each argument is written straight into the
// stream of its placeholder.
class TemplateLexer {
 public:
  [[gnu::always_inline]] TemplateLexer(TokenStream& out, Span span, std::string_view tmpl)
      : out_(out),
        target_(&out),
        span_(span),
        tmpl_(tmpl),
        text_(reinterpret_cast<const unsigned char*>(tmpl.data())),
        n_(tmpl.size()) {
    out.reserve_more(tmpl.size() / 4);
  }

  void run(const uint8_t* slots, const QuoteArg* args);

 private:
  [[gnu::always_inline]] uint8_t cls(size_t i) const { return i < n_ ? class_[text_[i]] : 0; }
  [[gnu::always_inline]] void word(size_t start, uint8_t cls);
  [[gnu::always_inline]] void open_group(unsigned char c);
  [[gnu::always_inline]] void close_group();
  [[gnu::always_inline]] void placeholder(const QuoteArg& arg, bool last_use);
  [[gnu::always_inline]] void punct(unsigned char c);

  TokenStream& out_;
  std::vector<TokenTree*> open_;  // groups opened and not yet closed, innermost last
  TokenStream* target_;
  Span span_;
  std::string_view tmpl_;
  const unsigned char* text_;
  const uint8_t* class_ = kAsciiClass.data();  // plain indexing: unoptimised builds call operator[]
  size_t n_;
  size_t i_ = 0;
};

void TemplateLexer::run(const uint8_t* slots, const QuoteArg* args) {
  size_t next_slot = 0;
  while (i_ < n_) {
    const unsigned char c = text_[i_];
    const uint8_t c_cls = class_[c];
    if (c_cls & kAsciiSpace) {
      ++i_;
      continue;
    }
    const bool is_placeholder = c == '#' && (cls(i_ + 1) & kAsciiIdentStart);
    if (c_cls & (kAsciiIdentStart | kAsciiDigit)) {
      word(i_, c_cls);
    } else if (is_open(c)) {
      open_group(c);
    } else if (is_close(c)) {
      close_group();
    } else if (is_placeholder) {
      const uint8_t slot = slots[next_slot++];
      placeholder(args[slot & ~CheckedTemplate::kLastUse], slot & CheckedTemplate::kLastUse);
    } else {
      punct(c);
    }
  }
}

inline void TemplateLexer::word(size_t start, uint8_t c_cls) {
  bool raw = false;
  if (text_[start] == 'r' && start + 2 < n_ && text_[start + 1] == '#' &&
      (class_[text_[start + 2]] & kAsciiIdentStart)) {
    raw = true;
    start += 2;
  }
  i_ = start;
  while (i_ < n_ && (class_[text_[i_]] & (kAsciiIdentStart | kAsciiDigit)))
    ++i_;
  TokenTree& t = target_->trees.emplace_back();
  t.kind = c_cls & kAsciiDigit ? TokenTree::Kind::Literal : TokenTree::Kind::Ident;
  t.text.assign(tmpl_.data() + start, i_ - start);
  t.raw = raw;
  t.span = span_;
}

inline void TemplateLexer::open_group(unsigned char c) {
  TokenTree& group = target_->trees.emplace_back();
  group.kind = TokenTree::Kind::Group;
  group.delimiter = delimiter_of(static_cast<char>(c));
  group.span = group.span_open = group.span_close = span_;
  ++i_;
  if (i_ < n_ && !is_close(text_[i_])) group.stream.trees.reserve(8);
  open_.push_back(&group);
  target_ = &group.stream;
}

inline void TemplateLexer::close_group() {
  if (!open_.empty()) open_.pop_back();
  target_ = open_.empty() ? &out_ : &open_.back()->stream;
  ++i_;
}

inline void TemplateLexer::placeholder(const QuoteArg& arg, bool last_use) {
  ++i_;
  while (i_ < n_ && (class_[text_[i_]] & (kAsciiIdentStart | kAsciiDigit)))
    ++i_;
  arg.append_to(*target_, last_use);
}

inline void TemplateLexer::punct(unsigned char c) {
  ++i_;
  Spacing spacing = Spacing::Alone;
  if (c == '\'' && (cls(i_) & kAsciiIdentStart)) {
    // A lifetime: the apostrophe is joint with the name that follows.
    spacing = Spacing::Joint;
  } else if (i_ < n_ && wire::is_punct_char(static_cast<char>(text_[i_])) &&
             !((text_[i_] == '#' || text_[i_] == '\'') && (cls(i_ + 1) & kAsciiIdentStart))) {
    // Joint when punctuation follows directly. A placeholder is not punctuation, and
    // neither is a lifetime, which the compiler lexes as one token.
    spacing = Spacing::Joint;
  }
  TokenTree& t = target_->trees.emplace_back();
  t.kind = TokenTree::Kind::Punct;
  t.ch = static_cast<char>(c);
  t.spacing = spacing;
  t.span = span_;
}

}  // namespace

void quote_args(TokenStream& out, Span span, const CheckedTemplate& tmpl, const QuoteArg* args) {
  TemplateLexer(out, span, tmpl.text).run(tmpl.slots, args);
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
