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
// Templates are checked as they compile (check_template), and text pieces are cut from
// them: what quote lexes is balanced, holds only characters it lexes and has an
// argument for every placeholder. Nothing here needs to report an error.

[[gnu::always_inline]] inline bool is_open(unsigned char c) {
  return is_open_char(static_cast<char>(c));
}
[[gnu::always_inline]] inline bool is_close(unsigned char c) {
  return is_close_char(static_cast<char>(c));
}

// The fewest tokens kept as a piece of text; the wire encoder's runs take as many.
constexpr size_t kMinPieceLeaves = 4;

// The end of the piece of template text that starts at `i` and can stay text: tokens
// and groups without a placeholder, up to the next placeholder, group with a
// placeholder or closing delimiter of the enclosing group (`i` itself when the first
// group holds a placeholder). `worth` tells whether the piece holds a group or at least
// kMinPieceLeaves tokens: a shorter one is cheaper to the compiler as its tokens.
size_t text_piece_end(std::string_view tmpl, size_t i, bool& worth) {
  // Characters compared inline: this runs over most of every template, and unoptimised
  // builds call even the smallest helper.
  const auto* text = reinterpret_cast<const unsigned char*>(tmpl.data());
  const uint8_t* char_class = kAsciiClass.data();
  const size_t n = tmpl.size();
  size_t depth = 0;  // groups open inside the piece
  size_t piece_end = i;
  size_t leaves = 0;  // tokens up to here, a group counting as kMinPieceLeaves
  worth = false;
  while (i < n) {
    ++leaves;
    const unsigned char c = text[i];
    const uint8_t cls = char_class[c];
    if (cls & (kAsciiIdentStart | kAsciiDigit)) {
      if (c == 'r' && i + 2 < n && text[i + 1] == '#' &&
          (char_class[text[i + 2]] & kAsciiIdentStart))
        i += 2;
      while (i < n && (char_class[text[i]] & (kAsciiIdentStart | kAsciiDigit)))
        ++i;
    } else if (cls & kAsciiSpace) {
      --leaves;
      ++i;
      continue;
    } else if (c == '#' && i + 1 < n && (char_class[text[i + 1]] & kAsciiIdentStart)) {
      return piece_end;  // a placeholder
    } else if (is_open(c)) {
      leaves += kMinPieceLeaves;
      ++depth;
      ++i;
      continue;
    } else if (is_close(c)) {
      if (depth == 0) return piece_end;
      --depth;
      ++i;
    } else {
      ++i;  // punctuation
    }
    if (depth == 0) {
      piece_end = i;
      worth = leaves >= kMinPieceLeaves;
    }
  }
  return piece_end;
}

// The lexer of template text behind quote. Tokens are built in place in their final
// stream: a group goes into its parent when it opens and is filled there (its parent
// does not grow while it is open), and each argument is written straight into the
// stream of its placeholder. At the call site, with `pieces`, runs of template text
// that hold no placeholder are kept as Text trees instead of tokens.
class TemplateLexer {
 public:
  [[gnu::always_inline]] TemplateLexer(TokenStream& out, Span span, std::string_view tmpl,
                                       bool pieces)
      : out_(out),
        target_(&out),
        span_(span),
        tmpl_(tmpl),
        text_(reinterpret_cast<const unsigned char*>(tmpl.data())),
        n_(tmpl.size()),
        pieces_(pieces && span.is_call_site()) {
    out.reserve_more(pieces_ ? 4 : tmpl.size() / 4);
    glued_ = !out.trees.empty() && out.trees.back().is_punct() &&
             out.trees.back().spacing == Spacing::Joint;
    quote_mark_ = glued_ && out.trees.back().ch == '\'';
  }

  void run(const uint8_t* slots, const QuoteArg* args);

 private:
  [[gnu::always_inline]] uint8_t cls(size_t i) const { return i < n_ ? class_[text_[i]] : 0; }
  [[gnu::always_inline]] bool starts_piece(unsigned char c, uint8_t cls, bool placeholder) const;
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
  size_t tokens_until_ = 0;  // the end of a piece too short to stay text
  bool pieces_;
  // What was last written: joint punctuation or an argument (`glued_`), the apostrophe
  // of a lifetime (`quote_mark_`).
  bool glued_ = false;
  bool quote_mark_ = false;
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
    if (pieces_ && i_ >= tokens_until_ && starts_piece(c, c_cls, is_placeholder)) {
      bool worth = false;
      const size_t end = text_piece_end(tmpl_, i_, worth);
      if (!worth) {
        tokens_until_ = end;
      } else {
        TokenTree& t = target_->trees.emplace_back();
        t.kind = TokenTree::Kind::Text;
        t.text.assign(tmpl_.data() + i_, end - i_);
        t.span = span_;
        i_ = end;
        glued_ = quote_mark_ = false;
        continue;
      }
    }
    if (c_cls & (kAsciiIdentStart | kAsciiDigit)) {
      word(i_, c_cls);
    } else if (is_open(c)) {
      open_group(c);
    } else if (is_close(c)) {
      close_group();
    } else if (is_placeholder) {
      // Text pieces hold no placeholder, so tokens_of_text never gets here.
      const uint8_t slot = slots[next_slot++];
      placeholder(args[slot & ~CheckedTemplate::kLastUse], slot & CheckedTemplate::kLastUse);
    } else {
      punct(c);
    }
  }
}

// A piece does not start with punctuation that would have to be glued to what was
// written before it, nor with the name of a lifetime whose apostrophe is written.
inline bool TemplateLexer::starts_piece(unsigned char c, uint8_t c_cls, bool is_placeholder) const {
  const bool word = (c_cls & (kAsciiIdentStart | kAsciiDigit)) != 0;
  const bool punct = (c_cls & kAsciiPunct) != 0;
  return !is_placeholder && !is_close(c) && !(glued_ && punct) && !(quote_mark_ && word);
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
  glued_ = quote_mark_ = false;
}

inline void TemplateLexer::open_group(unsigned char c) {
  TokenTree& group = target_->trees.emplace_back();
  group.kind = TokenTree::Kind::Group;
  group.delimiter = delimiter_of(static_cast<char>(c));
  group.span = group.span_open = group.span_close = span_;
  glued_ = quote_mark_ = false;
  ++i_;
  if (i_ < n_ && !is_close(text_[i_])) group.stream.trees.reserve(8);
  open_.push_back(&group);
  target_ = &group.stream;
}

inline void TemplateLexer::close_group() {
  if (!open_.empty()) open_.pop_back();
  target_ = open_.empty() ? &out_ : &open_.back()->stream;
  glued_ = quote_mark_ = false;
  ++i_;
}

inline void TemplateLexer::placeholder(const QuoteArg& arg, bool last_use) {
  ++i_;
  while (i_ < n_ && (class_[text_[i_]] & (kAsciiIdentStart | kAsciiDigit)))
    ++i_;
  arg.append_to(*target_, last_use);
  glued_ = true;
  quote_mark_ = false;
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
  // Punctuation right after an argument keeps the next piece of text from starting
  // before the next word, as does joint punctuation.
  glued_ = glued_ || spacing == Spacing::Joint;
  quote_mark_ = c == '\'' && spacing == Spacing::Joint;
}

}  // namespace

void quote_args(TokenStream& out, Span span, const CheckedTemplate& tmpl, const QuoteArg* args) {
  TemplateLexer(out, span, tmpl.text, false).run(tmpl.slots, args);
}

void quote_text_args(TokenStream& out, Span span, const CheckedTemplate& tmpl,
                     const QuoteArg* args) {
  TemplateLexer(out, span, tmpl.text, true).run(tmpl.slots, args);
}

TokenStream tokens_of_text(const TokenTree& text) {
  TokenStream out;
  TemplateLexer(out, Span::call_site(), text.text, false).run(nullptr, nullptr);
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
