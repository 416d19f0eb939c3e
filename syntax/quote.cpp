#include "syntax/quote.h"

#include <array>
#include <string>
#include <utility>

#include "syntax/literal.h"
#include "syntax/unicode.h"
#include "syntax/wire.h"

namespace syntax {

void to_tokens(TokenBuffer& out, const TokenBuffer& tokens) {
  out.append(tokens);
}
void to_tokens(TokenBuffer& out, TokenBuffer&& tokens) {
  out.append(std::move(tokens));
}
void to_tokens(TokenBuffer& out, const Ident& ident) {
  out.push(ident);
}
void to_tokens(TokenBuffer& out, const Literal& literal) {
  out.push(literal);
}
void to_tokens(TokenBuffer& out, const Punct& punct) {
  out.push(punct);
}
void to_tokens(TokenBuffer& out, const Lifetime& lifetime) {
  out.push_punct('\'', Spacing::Joint, lifetime.apostrophe);
  out.push(lifetime.ident);
}
void to_tokens(TokenBuffer& out, const TokenRange& tokens) {
  tokens.append_to(out);
}
void to_tokens(TokenBuffer& out, const Path& path) {
  path.tokens.append_to(out);
}
void to_tokens(TokenBuffer& out, const Type& type) {
  type.tokens.append_to(out);
}
void to_tokens(TokenBuffer& out, const Attribute& attr) {
  attr.tokens.append_to(out);
}

namespace {

// The helpers are inlined even in unoptimised builds: this runs over every template of
// every answer.
//
// Templates are checked as they compile (check_template): what quote lexes is
// balanced, holds only characters it lexes and has an argument for every placeholder.
// Nothing here needs to report an error.

// The lexer of template text behind quote. Tokens are appended to the answer as they
// are lexed: a group's record goes in when it opens and gets its end when it closes,
// and each argument is appended at its placeholder.
class TemplateLexer {
 public:
  [[gnu::always_inline]] TemplateLexer(TokenBuffer& out, Span span, std::string_view tmpl)
      : out_(out),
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

  TokenBuffer& out_;
  // Groups opened and not yet closed, innermost last; check_template bounds the depth.
  TokenIndex open_[CheckedTemplate::kMaxDepth];
  size_t depth_ = 0;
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
    } else if (is_open_char(static_cast<char>(c))) {
      open_group(c);
    } else if (is_close_char(static_cast<char>(c))) {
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
  const std::string_view text(tmpl_.data() + start, i_ - start);
  if (c_cls & kAsciiDigit) {
    out_.push_literal(text, span_);
  } else {
    out_.push_ident(text, raw, span_);
  }
}

inline void TemplateLexer::open_group(unsigned char c) {
  open_[depth_++] = out_.open_group(delimiter_of(static_cast<char>(c)), span_);
  ++i_;
}

inline void TemplateLexer::close_group() {
  if (depth_ != 0) out_.close_group(open_[--depth_], span_, span_);
  ++i_;
}

inline void TemplateLexer::placeholder(const QuoteArg& arg, bool last_use) {
  ++i_;
  while (i_ < n_ && (class_[text_[i_]] & (kAsciiIdentStart | kAsciiDigit)))
    ++i_;
  arg.append_to(out_, last_use);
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
  out_.push_punct(static_cast<char>(c), spacing, span_);
}

}  // namespace

void quote_args(TokenBuffer& out, Span span, const CheckedTemplate& tmpl, const QuoteArg* args) {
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

Ident format_ident(std::string_view prefix, uint64_t n, Span span) {
  std::string digits = std::to_string(n);
  std::string text;
  text.reserve(prefix.size() + digits.size());
  text += prefix;
  text += digits;
  return make_ident(text, span);
}

}  // namespace syntax
