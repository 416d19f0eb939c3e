#include "syntax/parse.h"

#include <utility>

namespace syntax {

// ---------------------------------------------------------------- TokenBuffer

TokenBuffer::TokenBuffer(const TokenStream& stream) {
  // Each group takes two entries; count first so that the vector never reallocates.
  size_t count = 1;
  {
    std::vector<WalkFrame> pending;
    pending.reserve(16);
    pending.push_back(walk_frame(stream, nullptr));
    while (!pending.empty()) {
      WalkFrame level = pending.back();
      pending.pop_back();
      count += static_cast<size_t>(level.end - level.next);
      for (const TokenTree* tree = level.next; tree != level.end; ++tree) {
        if (tree->is_group()) {
          ++count;
          pending.push_back(walk_frame(tree->stream, tree));
        }
      }
    }
  }
  entries_.reserve(count);

  // Each frame's mark is the index of its group's begin entry.
  std::vector<WalkFrame> stack;
  stack.reserve(16);
  stack.push_back(walk_frame(stream, nullptr));
  while (true) {
    WalkFrame& frame = stack.back();
    if (frame.next == frame.end) {
      uint32_t begin = frame.mark;
      stack.pop_back();
      if (stack.empty()) break;
      auto end = static_cast<uint32_t>(entries_.size());
      entries_[begin].match = end;
      entries_.push_back({BufferEntry::Kind::GroupEnd, entries_[begin].tree, begin});
      continue;
    }
    const TokenTree& tree = *frame.next++;
    if (tree.is_group()) {
      auto begin = static_cast<uint32_t>(entries_.size());
      entries_.push_back({BufferEntry::Kind::GroupBegin, &tree, 0});
      stack.push_back(walk_frame(tree.stream, &tree, begin));
    } else {
      entries_.push_back({BufferEntry::Kind::Token, &tree, 0});
    }
  }
  // The end of the root scope: no tree, matched with itself.
  auto last = static_cast<uint32_t>(entries_.size());
  entries_.push_back({BufferEntry::Kind::GroupEnd, nullptr, last});
}

// ---------------------------------------------------------------- ParseStream

namespace {

bool is_invisible_begin(const BufferEntry* p) {
  return p->kind == BufferEntry::Kind::GroupBegin && p->tree->delimiter == Delimiter::None;
}

bool is_string_literal_text(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '"') return true;
  return text.size() >= 2 && text[0] == 'r' && (text[1] == '"' || text[1] == '#');
}

std::string backquoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

const char* delimiter_name(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "parentheses";
    case Delimiter::Brace:
      return "curly braces";
    case Delimiter::Bracket:
      return "square brackets";
    case Delimiter::None:
      return "invisible group";
  }
  return "group";
}

}  // namespace

ParseStream::ParseStream(const TokenBuffer& buffer, Span end_span)
    : begin_(buffer.entries().data()),
      ptr_(buffer.entries().data()),
      scope_(buffer.entries().data() + buffer.entries().size() - 1),
      close_span_(end_span),
      depth_(0) {
  normalize();
}

ParseStream::ParseStream(const BufferEntry* begin, const BufferEntry* ptr, const BufferEntry* scope,
                         Span close_span, int depth)
    : begin_(begin), ptr_(ptr), scope_(scope), close_span_(close_span), depth_(depth) {
  normalize();
}

void ParseStream::normalize() {
  // The only ends met before the scope's own are those of invisible groups that a
  // token-level parse entered implicitly.
  while (ptr_ != scope_ && ptr_->kind == BufferEntry::Kind::GroupEnd)
    ++ptr_;
}

const BufferEntry* ParseStream::skip_none(const BufferEntry* p) const {
  while (p != scope_) {
    if (p->kind == BufferEntry::Kind::GroupEnd || is_invisible_begin(p)) {
      ++p;
    } else {
      break;
    }
  }
  return p;
}

const BufferEntry* ParseStream::next_after(const BufferEntry* p) const {
  if (p->kind == BufferEntry::Kind::GroupBegin) return begin_ + p->match + 1;
  return p + 1;
}

bool ParseStream::is_empty() const {
  return ptr_ == scope_;
}

const TokenTree* ParseStream::peek_tree() const {
  return ptr_ == scope_ ? nullptr : ptr_->tree;
}

const TokenTree* ParseStream::peek_token() const {
  const BufferEntry* p = skip_none(ptr_);
  return p == scope_ ? nullptr : p->tree;
}

const TokenTree* ParseStream::peek_nth(size_t n) const {
  const BufferEntry* p = skip_none(ptr_);
  for (size_t i = 0; i < n; ++i) {
    if (p == scope_) return nullptr;
    p = skip_none(next_after(p));
  }
  return p == scope_ ? nullptr : p->tree;
}

bool ParseStream::peek_punct(std::string_view op) const {
  if (op.empty()) return false;
  const BufferEntry* p = skip_none(ptr_);
  for (size_t i = 0; i < op.size(); ++i) {
    if (p == scope_ || p->kind != BufferEntry::Kind::Token) return false;
    const TokenTree* t = p->tree;
    if (!t->is_punct(op[i])) return false;
    if (i + 1 < op.size() && t->spacing != Spacing::Joint) return false;
    p = skip_none(p + 1);
  }
  return true;
}

bool ParseStream::peek_ident() const {
  const TokenTree* t = peek_token();
  return t != nullptr && t->is_ident();
}

bool ParseStream::peek_non_keyword_ident() const {
  const TokenTree* t = peek_token();
  if (t == nullptr || !t->is_ident()) return false;
  if (t->raw) return true;
  return t->text != "_" && (!is_keyword(t->text) || is_name_keyword(t->text));
}

bool ParseStream::peek_keyword(std::string_view word) const {
  const TokenTree* t = peek_token();
  return t != nullptr && t->is_ident(word);
}

bool ParseStream::peek_literal() const {
  const TokenTree* t = peek_token();
  return t != nullptr && t->is_literal();
}

bool ParseStream::peek_string_literal() const {
  const TokenTree* t = peek_token();
  return t != nullptr && t->is_literal() && is_string_literal_text(t->text);
}

bool ParseStream::peek_lifetime() const {
  const TokenTree* quote = peek_token();
  if (quote == nullptr || !quote->is_punct('\'') || quote->spacing != Spacing::Joint) return false;
  const TokenTree* name = peek_nth(1);
  return name != nullptr && name->is_ident();
}

bool ParseStream::peek_group(Delimiter delimiter) const {
  if (delimiter == Delimiter::None) return ptr_ != scope_ && is_invisible_begin(ptr_);
  const TokenTree* t = peek_token();
  return t != nullptr && t->is_group(delimiter);
}

bool ParseStream::peek_any_group() const {
  return ptr_ != scope_ && ptr_->kind == BufferEntry::Kind::GroupBegin;
}

Result<Ident> ParseStream::parse_ident() {
  const TokenTree* t = peek_token();
  if (t == nullptr || !t->is_ident() || (!t->raw && t->text == "_")) {
    return error(Diag::ExpectedIdentifier);
  }
  if (!t->raw && is_keyword(t->text) && !is_name_keyword(t->text)) {
    return error(diag(Diag::ExpectedIdentifierFoundKeyword, t->text));
  }
  return parse_any_ident();
}

Result<Ident> ParseStream::parse_any_ident() {
  const BufferEntry* p = skip_none(ptr_);
  if (p == scope_ || p->kind != BufferEntry::Kind::Token || !p->tree->is_ident()) {
    return error(Diag::ExpectedIdentifier);
  }
  ptr_ = p + 1;
  normalize();
  return p->tree->as_ident();
}

Result<Ident> ParseStream::parse_keyword(std::string_view word) {
  if (!peek_keyword(word)) return error(diag(Diag::ExpectedQuoted, word));
  return parse_any_ident();
}

Result<std::vector<Punct>> ParseStream::parse_punct(std::string_view op) {
  if (!peek_punct(op)) return error(diag(Diag::ExpectedQuoted, op));
  std::vector<Punct> out;
  out.reserve(op.size());
  for (size_t i = 0; i < op.size(); ++i) {
    const BufferEntry* p = skip_none(ptr_);
    out.push_back(p->tree->as_punct());
    ptr_ = p + 1;
    normalize();
  }
  return out;
}

Result<Literal> ParseStream::parse_literal() {
  if (!peek_literal()) return error(Diag::ExpectedLiteral);
  const BufferEntry* p = skip_none(ptr_);
  ptr_ = p + 1;
  normalize();
  return p->tree->as_literal();
}

Result<Literal> ParseStream::parse_string_literal() {
  if (!peek_string_literal()) return error(Diag::ExpectedStringLiteral);
  return parse_literal();
}

Result<Lifetime> ParseStream::parse_lifetime() {
  if (!peek_lifetime()) return error(Diag::ExpectedLifetime);
  const BufferEntry* quote = skip_none(ptr_);
  Span apostrophe = quote->tree->span;
  ptr_ = quote + 1;
  normalize();
  SYNTAX_ASSIGN(Ident ident, parse_any_ident());
  return Lifetime{apostrophe, std::move(ident)};
}

Result<TokenTree> ParseStream::parse_token_tree() {
  if (ptr_ == scope_) return error(Diag::ExpectedTokenTree);
  const TokenTree& tree = *ptr_->tree;
  skip_tree();
  return tree;
}

Result<const TokenTree*> ParseStream::parse_group(Delimiter delimiter, ParseStream* inner) {
  const BufferEntry* p = delimiter == Delimiter::None ? ptr_ : skip_none(ptr_);
  if (p == scope_ || p->kind != BufferEntry::Kind::GroupBegin || p->tree->delimiter != delimiter) {
    return error(diag(Diag::Expected, delimiter_name(delimiter)));
  }
  if (depth_ >= kMaxNestingDepth) return error_at(p->tree->span, Diag::NestingTooDeep);
  const BufferEntry* end = begin_ + p->match;
  if (inner != nullptr) *inner = ParseStream(begin_, p + 1, end, p->tree->span_close, depth_ + 1);
  ptr_ = end + 1;
  normalize();
  return p->tree;
}

Result<const TokenTree*> ParseStream::parse_any_group(ParseStream* inner) {
  if (!peek_any_group()) return error(Diag::ExpectedGroup);
  return parse_group(ptr_->tree->delimiter, inner);
}

TokenStream ParseStream::parse_rest() {
  TokenStream out;
  for (const BufferEntry* p = ptr_; p != scope_;) {
    if (p->kind == BufferEntry::Kind::GroupEnd) {
      ++p;  // the end of an invisible group entered implicitly
    } else {
      out.push(*p->tree);
      p = next_after(p);
    }
  }
  ptr_ = scope_;
  return out;
}

void ParseStream::skip_tree() {
  if (ptr_ == scope_) return;
  ptr_ = next_after(ptr_);
  normalize();
}

SyntaxError ParseStream::error(DiagText message) const {
  if (const TokenTree* t = peek_token()) return error_at(t->span, message);
  return error_at(close_span_, diag(Diag::UnexpectedEndOfInputThen, message.view()));
}

Span ParseStream::span() const {
  const TokenTree* t = peek_token();
  return t != nullptr ? t->span : close_span_;
}

Lookahead ParseStream::lookahead() const {
  return Lookahead(*this);
}

const TokenTree* ParseStream::next_consumed(const BufferEntry*& p) const {
  while (p < ptr_) {
    switch (p->kind) {
      case BufferEntry::Kind::GroupEnd:
        ++p;
        break;
      case BufferEntry::Kind::Token:
        return (p++)->tree;
      case BufferEntry::Kind::GroupBegin: {
        const BufferEntry* end = begin_ + p->match;
        if (end < ptr_) {
          const TokenTree* whole = p->tree;
          p = end + 1;
          return whole;
        }
        ++p;  // consumed in part: keep the tokens, drop the invisible delimiters
        break;
      }
    }
  }
  return nullptr;
}

TokenStream ParseStream::tokens_since(const ParseStream& start) const {
  TokenStream out;
  if (start.begin_ != begin_ || start.ptr_ > ptr_) return out;
  // Counted first, so that each tree is copied straight into place.
  size_t count = 0;
  for (const BufferEntry* p = start.ptr_; next_consumed(p) != nullptr;)
    ++count;
  out.trees.reserve(count);
  const BufferEntry* p = start.ptr_;
  while (const TokenTree* whole = next_consumed(p))
    out.trees.push_back(*whole);
  return out;
}

std::pair<Span, Span> ParseStream::span_range_since(const ParseStream& start) const {
  std::pair<Span, Span> range{Span::call_site(), Span::call_site()};
  if (start.begin_ != begin_ || start.ptr_ > ptr_) return range;
  const BufferEntry* p = start.ptr_;
  if (const TokenTree* first = next_consumed(p)) range.first = range.second = first->span;
  while (const TokenTree* whole = next_consumed(p))
    range.second = whole->span;
  return range;
}

// ---------------------------------------------------------------- Lookahead

namespace {

void add_name(std::string& names, size_t& count, std::string_view name) {
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('\n', at);
    if (names.compare(at, end - at, name) == 0) return;
    at = end + 1;
  }
  names += name;
  names += '\n';
  ++count;
}

}  // namespace

bool Lookahead::peek_punct(std::string_view op) {
  add_name(names_, name_count_, backquoted(op));
  return stream_.peek_punct(op);
}

bool Lookahead::peek_keyword(std::string_view word) {
  add_name(names_, name_count_, backquoted(word));
  return stream_.peek_keyword(word);
}

bool Lookahead::peek_ident() {
  add_name(names_, name_count_, "identifier");
  return stream_.peek_non_keyword_ident();
}

bool Lookahead::peek_literal() {
  add_name(names_, name_count_, "literal");
  return stream_.peek_literal();
}

bool Lookahead::peek_string_literal() {
  add_name(names_, name_count_, "string literal");
  return stream_.peek_string_literal();
}

bool Lookahead::peek_lifetime() {
  add_name(names_, name_count_, "lifetime");
  return stream_.peek_lifetime();
}

bool Lookahead::peek_group(Delimiter delimiter) {
  add_name(names_, name_count_, delimiter_name(delimiter));
  return stream_.peek_group(delimiter);
}

bool Lookahead::peek(bool matches, std::string_view name) {
  add_name(names_, name_count_, name);
  return matches;
}

SyntaxError Lookahead::error() const {
  if (name_count_ == 0) {
    if (stream_.peek_token() == nullptr) {
      return error_at(stream_.end_span(), Diag::UnexpectedEndOfInput);
    }
    return stream_.error(Diag::UnexpectedToken);
  }
  // "expected A", "expected A or B", "expected one of A, B, C".
  std::string names;
  const char* separator = name_count_ == 2 ? " or " : ", ";
  for (size_t at = 0; at < names_.size();) {
    size_t end = names_.find('\n', at);
    if (at > 0) names += separator;
    names.append(names_, at, end - at);
    at = end + 1;
  }
  if (name_count_ > 2) return stream_.error(diag(Diag::ExpectedOneOf, names));
  return stream_.error(diag(Diag::Expected, names));
}

}  // namespace syntax
