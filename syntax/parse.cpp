/*
 * Stores tokens in one flat array and parses them through cursors that move over it by index. Each
 * token's end index lets a whole group be stepped over at once, and it is filled in when the token
 * is pushed or, for a group, when it is closed. Parse methods test first and move the position
 * only on success, so a failed parse leaves the stream where it was. Errors point at the next
 * visible token, or at the scope's closing span when none is left. Consumed stretches are handed
 * out as index ranges into the same buffer, which must therefore outlive its streams and ranges.
 */
#include "syntax/parse.h"

#include <utility>

namespace syntax {

// ---------------------------------------------------------------- TokenBuffer

// One record and one text append per leaf, built in place: quote adds most of an
// answer's tokens through here, and unoptimised builds call every container member.
void TokenBuffer::push_leaf(TokenKind kind, std::string_view text, Span span, uint8_t bits,
                            char ch) {
  // The index is taken before the push, so the leaf's end is the slot right after it. The text
  // offset is likewise read before the text is appended below; swapping these steps would make the
  // leaf point past its own text.
  const uint32_t at = static_cast<uint32_t>(tokens_.size());
  const Token t{kind,
                bits,
                Delimiter::None,
                ch,
                span,
                static_cast<uint32_t>(text_.size()),
                static_cast<uint32_t>(text.size()),
                TokenIndex{at + 1}};
  tokens_.push_back(t);
  if (!text.empty()) text_.append(text.data(), text.size());
}

void TokenBuffer::push_ident(std::string_view text, bool raw, Span span) {
  push_leaf(TokenKind::Ident, text, span, raw ? Token::kRaw : 0, 0);
}

void TokenBuffer::push_literal(std::string_view text, Span span) {
  push_leaf(TokenKind::Literal, text, span, 0, 0);
}

void TokenBuffer::push_punct(char ch, Spacing spacing, Span span) {
  push_leaf(TokenKind::Punct, {}, span, spacing == Spacing::Joint ? Token::kJoint : 0, ch);
}

// Gives back an index, not a reference, because pushing the contents may reallocate the array.
// Until close_group runs, the record's end is still 0, so the group must not be walked or copied
// before then.
TokenIndex TokenBuffer::open_group(Delimiter delimiter, Span open) {
  TokenIndex at = end();
  Token& t = tokens_.emplace_back();
  t.kind = TokenKind::Group;
  t.delimiter = delimiter;
  t.first = open.id;
  return at;
}

// Everything pushed since open_group becomes the contents, so nested groups must be closed
// innermost first. For `[(a)]` the records sit at 0, 1 and 2, and both closes store end 3.
void TokenBuffer::close_group(TokenIndex group, Span whole, Span close) {
  Token& t = tokens_[group.value];
  t.span = whole;
  t.second = close.id;
  t.end = end();
}

TokenBuffer::TokenBuffer(TokenBuffer&& other) noexcept = default;
TokenBuffer& TokenBuffer::operator=(TokenBuffer&& other) noexcept = default;
TokenBuffer::~TokenBuffer() = default;

// The range must hold whole trees, or a copied group's end would reach past the copied tokens.
// `other` must be a different buffer, since `first` and `last` point into its array while this one
// may reallocate.
void TokenBuffer::append(const TokenBuffer& other, TokenIndex begin, TokenIndex end) {
  if (begin == end) return;
  // Leaves are pushed with their text at the end of the text, so the leaves of a run
  // have theirs in one piece, in order: it is copied at once, and every text offset and
  // end index moves by one amount (unsigned arithmetic: a shift may wrap).
  const Token* first = other.tokens_.data() + begin.value;
  const Token* last = other.tokens_.data() + end.value;
  uint32_t text_begin = 0, text_end = 0;
  bool any_leaf = false;
  for (const Token* t = first; t != last; ++t) {
    if (t->is_group()) continue;
    if (!any_leaf) text_begin = t->first;
    any_leaf = true;
    text_end = t->first + t->second;
  }
  const uint32_t base = static_cast<uint32_t>(tokens_.size());
  // With 2 tokens here and a run starting at 5, the shift is 2 - 5, which wraps; adding it to an
  // end of 6 wraps back and gives 3, as wanted.
  const uint32_t shift = base - begin.value;
  const uint32_t text_shift = static_cast<uint32_t>(text_.size()) - text_begin;
  reserve_more(end.value - begin.value);
  tokens_.insert(tokens_.end(), first, last);
  // A run of groups alone, such as `()`, has no text, and text_begin was never set from a leaf.
  if (any_leaf) text_.append(other.text_, text_begin, text_end - text_begin);
  Token* t = tokens_.data() + base;
  Token* const stop = tokens_.data() + tokens_.size();
  for (; t != stop; ++t) {
    t->end.value += shift;
    // In a group `first` holds the id of the opening span, not a text offset, so shifting it would
    // corrupt the span.
    if (!t->is_group()) t->first += text_shift;
  }
}

// Reserving just `need` each time could reallocate on every small append. With size 7 and capacity
// 8, room for 2 more reserves 16, while room for 20 more reserves 27.
void TokenBuffer::reserve_more(size_t tokens) {
  const size_t need = tokens_.size() + tokens;
  const size_t doubled = 2 * tokens_.capacity();
  if (need > tokens_.capacity()) tokens_.reserve(need > doubled ? need : doubled);
}

void TokenBuffer::append(TokenBuffer&& other) {
  if (empty()) {
    *this = std::move(other);
  } else {
    // A named rvalue reference is an lvalue, so this picks the copying overload and does not call
    // itself.
    append(other);
  }
}

void TokenBuffer::push_group(Delimiter delimiter, const TokenBuffer& contents, Span span) {
  const TokenIndex group = open_group(delimiter, span);
  append(contents);
  close_group(group, span, span);
}

// ---------------------------------------------------------------- ParseStream

namespace {

bool is_invisible(const Token& t) {
  return t.is_group(Delimiter::None);
}

// Looks at the prefix alone: `"` for plain strings, `r"` or `r#` for raw ones. Byte and C strings
// start with another letter and are turned down.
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

// The scope is fixed here, so tokens pushed to the buffer later are not seen by this stream.
ParseStream::ParseStream(const TokenBuffer& buffer, Span end_span)
    : buffer_(&buffer), pos_(0), scope_(buffer.end().value), close_span_(end_span), depth_(0) {}

ParseStream::ParseStream(const TokenRange& range, Span end_span)
    : buffer_(range.buffer),
      pos_(range.begin.value),
      scope_(range.end.value),
      close_span_(end_span),
      depth_(0) {}

ParseStream::ParseStream(const TokenBuffer* buffer, uint32_t pos, uint32_t scope, Span close_span,
                         int depth)
    : buffer_(buffer), pos_(pos), scope_(scope), close_span_(close_span), depth_(depth) {}

// Loops because invisible groups can nest or be empty. `p` must not be past scope_, since the loop
// stops only on equality.
uint32_t ParseStream::skip_none(uint32_t p) const {
  // The contents of an invisible group follow it; the token after them is the one
  // after the group.
  while (p != scope_ && is_invisible(at(p)))
    ++p;
  return p;
}

// Compares the raw position, so a stream with just an empty invisible group left is not empty,
// although peek_token finds nothing in it.
bool ParseStream::is_empty() const {
  return pos_ == scope_;
}

TokenView ParseStream::peek_tree() const {
  return view(pos_);
}

TokenView ParseStream::peek_token() const {
  return view(skip_none(pos_));
}

// Steps by each token's end, so a delimited group counts once: in `a (b) c` the records are a at
// 0, the group at 1 with end 3, and c at 3, and n = 2 gives c.
TokenView ParseStream::peek_nth(size_t n) const {
  uint32_t p = skip_none(pos_);
  for (size_t i = 0; i < n; ++i) {
    if (p == scope_) return TokenView();
    p = skip_none(at(p).end.value);
  }
  return view(p);
}

bool ParseStream::peek_punct(std::string_view op) const {
  if (op.empty()) return false;
  uint32_t p = skip_none(pos_);
  for (size_t i = 0; i < op.size(); ++i) {
    if (p == scope_) return false;
    const Token& t = at(p);
    if (!t.is_punct(op[i])) return false;
    // Only characters before the last need to be joint: `: :` does not match `::`, but `::`
    // matches whatever follows it.
    if (i + 1 < op.size() && t.spacing() != Spacing::Joint) return false;
    // Invisible groups are skipped between characters too, so an operator may begin inside one and
    // finish outside it.
    p = skip_none(p + 1);
  }
  return true;
}

bool ParseStream::peek_ident() const {
  TokenView t = peek_token();
  return t && t->is_ident();
}

// A raw identifier is accepted before the keyword test, as the raw mark is what lets a keyword
// serve as a name. `_` arrives as an identifier token and has to be ruled out by its text.
bool ParseStream::peek_non_keyword_ident() const {
  TokenView t = peek_token();
  if (!t || !t->is_ident()) return false;
  if (t->raw()) return true;
  return t.text() != "_" && (!is_keyword(t.text()) || is_name_keyword(t.text()));
}

bool ParseStream::peek_keyword(std::string_view word) const {
  TokenView t = peek_token();
  return t && t.is_ident(word);
}

bool ParseStream::peek_literal() const {
  TokenView t = peek_token();
  return t && t->is_literal();
}

bool ParseStream::peek_string_literal() const {
  TokenView t = peek_token();
  return t && t->is_literal() && is_string_literal_text(t.text());
}

// A lifetime is two tokens here, a joint apostrophe and an identifier. Any identifier will do,
// keywords included.
bool ParseStream::peek_lifetime() const {
  TokenView quote = peek_token();
  if (!quote || !quote->is_punct('\'') || quote->spacing() != Spacing::Joint) return false;
  TokenView name = peek_nth(1);
  return name && name->is_ident();
}

bool ParseStream::peek_group(Delimiter delimiter) const {
  // The invisible group has to be sought at the raw position, because peek_token would step into
  // it and never report it.
  if (delimiter == Delimiter::None) return pos_ != scope_ && is_invisible(at(pos_));
  TokenView t = peek_token();
  return t && t->is_group(delimiter);
}

bool ParseStream::peek_any_group() const {
  return pos_ != scope_ && at(pos_).is_group();
}

// Tells a keyword apart from other wrong tokens to give the more precise message. Once both tests
// pass, parse_any_ident cannot fail.
Result<Ident> ParseStream::parse_ident() {
  TokenView t = peek_token();
  if (!t || !t->is_ident() || (!t->raw() && t.text() == "_")) {
    return error(Diag::ExpectedIdentifier);
  }
  if (!t->raw() && is_keyword(t.text()) && !is_name_keyword(t.text())) {
    return error(diag(Diag::ExpectedIdentifierFoundKeyword, t.text()));
  }
  return parse_any_ident();
}

Result<Ident> ParseStream::parse_any_ident() {
  uint32_t p = skip_none(pos_);
  if (p == scope_ || !at(p).is_ident()) return error(Diag::ExpectedIdentifier);
  // If the identifier was inside an invisible group, the position now lies within that group or
  // just after its contents; there is no closing token to consume.
  pos_ = p + 1;
  return view(p).as_ident();
}

Result<Ident> ParseStream::parse_keyword(std::string_view word) {
  if (!peek_keyword(word)) return error(diag(Diag::ExpectedQuoted, word));
  return parse_any_ident();
}

Result<Punct> ParseStream::parse_punct(std::string_view op) {
  if (!peek_punct(op)) return error(diag(Diag::ExpectedQuoted, op));
  Punct first = view(skip_none(pos_)).as_punct();
  // Repeats the walk peek_punct has just checked, so no end test is needed. For `->` at 4 and 5
  // the position ends at 6, and the `-` is returned.
  for (size_t i = 0; i < op.size(); ++i)
    pos_ = skip_none(pos_) + 1;
  return first;
}

Result<Literal> ParseStream::parse_literal() {
  if (!peek_literal()) return error(Diag::ExpectedLiteral);
  uint32_t p = skip_none(pos_);
  pos_ = p + 1;
  return view(p).as_literal();
}

Result<Literal> ParseStream::parse_string_literal() {
  if (!peek_string_literal()) return error(Diag::ExpectedStringLiteral);
  return parse_literal();
}

Result<Lifetime> ParseStream::parse_lifetime() {
  if (!peek_lifetime()) return error(Diag::ExpectedLifetime);
  uint32_t quote = skip_none(pos_);
  Span apostrophe = at(quote).span;
  pos_ = quote + 1;
  // peek_lifetime has already seen this identifier, so the parse cannot fail after the apostrophe
  // is consumed.
  SYNTAX_ASSIGN(Ident ident, parse_any_ident());
  return Lifetime{apostrophe, std::move(ident)};
}

Result<TokenView> ParseStream::parse_token_tree() {
  if (pos_ == scope_) return error(Diag::ExpectedTokenTree);
  TokenView tree = view(pos_);
  skip_tree();
  return tree;
}

// For a delimited group, invisible groups in front are entered first; for None the group must
// start right at the position. `inner` may be null when only the group itself is wanted, and must
// not be this stream, whose position is set afterwards.
Result<TokenView> ParseStream::parse_group(Delimiter delimiter, ParseStream* inner) {
  uint32_t p = delimiter == Delimiter::None ? pos_ : skip_none(pos_);
  if (p == scope_ || !at(p).is_group(delimiter)) {
    return error(diag(Diag::Expected, delimiter_name(delimiter)));
  }
  const Token& group = at(p);
  // Checked before anything moves, so a group that is too deep stays unconsumed and the error
  // covers it.
  if (depth_ >= kMaxNestingDepth) return error_at(group.span, Diag::NestingTooDeep);
  // For a group at 3 with end 7, the inner stream covers 4 up to 7 and this one goes on at 7. The
  // two then advance independently.
  if (inner != nullptr)
    *inner = ParseStream(buffer_, p + 1, group.end.value, group.span_close(), depth_ + 1);
  pos_ = group.end.value;
  return view(p);
}

Result<TokenView> ParseStream::parse_any_group(ParseStream* inner) {
  if (!peek_any_group()) return error(Diag::ExpectedGroup);
  // The raw position already holds a group, so parse_group takes this very one: it has no
  // invisible group to skip when the delimiter is a visible one.
  return parse_group(at(pos_).delimiter, inner);
}

TokenRange ParseStream::parse_rest() {
  TokenRange rest{buffer_, {pos_}, {scope_}};
  pos_ = scope_;
  return rest;
}

void ParseStream::skip_tree() {
  if (pos_ != scope_) pos_ = at(pos_).end.value;
}

SyntaxError ParseStream::error(DiagText message) const {
  // Trailing empty invisible groups yield no token, so they count as the end of input.
  if (TokenView t = peek_token()) return error_at(t->span, message);
  return error_at(close_span_, diag(Diag::UnexpectedEndOfInputThen, message.view()));
}

Span ParseStream::span() const {
  TokenView t = peek_token();
  return t ? t->span : close_span_;
}

// The Lookahead keeps its own copy of the stream, so its error still points here after this stream
// moves on.
Lookahead ParseStream::lookahead() const {
  return Lookahead(*this);
}

TokenRange ParseStream::tokens_since(const ParseStream& start) const {
  // A start from another buffer, or one ahead of this stream, gives an empty range at the current
  // position instead of a reversed one.
  if (start.buffer_ != buffer_ || start.pos_ > pos_) return TokenRange{buffer_, {pos_}, {pos_}};
  return TokenRange{buffer_, {start.pos_}, {pos_}};
}

// ---------------------------------------------------------------- TokenRange

bool TokenRange::next(TokenIndex& p, TokenIndex& tree) const {
  // A token whose end passes the range's end is a group that was only entered. With an invisible
  // group at 0 ending at 3 and the range [0, 2), index 0 is stepped over and the tree at 1 is
  // returned.
  while (p < end) {
    const Token& t = (*buffer)[p];
    if (t.end <= end) {
      tree = p;
      p = t.end;
      return true;
    }
    ++p.value;  // an invisible group consumed in part: keep the tokens, drop the delimiters
  }
  return false;
}

// Comparing begin with end would not do: a range may hold just the record of a partly consumed
// group, which yields no tree.
bool TokenRange::empty() const {
  TokenIndex p = begin, tree;
  return !next(p, tree);
}

void TokenRange::append_to(TokenBuffer& out) const {
  // Whole trees side by side are appended as one run.
  TokenIndex tree, run = begin, run_end = begin;
  // run_end moves up after each tree, `continue` included, so a tree starting elsewhere means a
  // group record was dropped in between. The run so far is then flushed and a new one begins; the
  // last is flushed after the loop.
  for (TokenIndex p = begin; next(p, tree); run_end = p) {
    if (tree == run_end) continue;
    if (run != run_end) out.append(*buffer, run, run_end);
    run = tree;
  }
  if (run != run_end) out.append(*buffer, run, run_end);
}

std::pair<Span, Span> TokenRange::span_range() const {
  std::pair<Span, Span> range{Span::call_site(), Span::call_site()};
  TokenIndex p = begin, tree;
  // Sets both ends, so a range of one tree gives that tree's span twice.
  if (next(p, tree)) range.first = range.second = (*buffer)[tree].span;
  while (next(p, tree))
    range.second = (*buffer)[tree].span;
  return range;
}

SyntaxError error_spanned(const TokenRange& tokens, DiagText message) {
  const std::pair<Span, Span> range = tokens.span_range();
  return error_over(range.first, range.second, message);
}

// ---------------------------------------------------------------- Lookahead

namespace {

// Compares whole entries, so "literal" is still added when "string literal" is already there. Each
// stored name ends with a newline, so the search for one always succeeds.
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

// Like the other peeks here, records the name whether or not it matches, so the order of the
// questions is the order in the error message.
bool Lookahead::peek_punct(std::string_view op) {
  add_name(names_, name_count_, backquoted(op));
  return stream_.peek_punct(op);
}

bool Lookahead::peek_keyword(std::string_view word) {
  add_name(names_, name_count_, backquoted(word));
  return stream_.peek_keyword(word);
}

// Uses the stricter test, so a reserved keyword does not match although the stream's own
// peek_ident would accept it.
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
    // With no names there is nothing to put after "unexpected end of input", so the end is
    // reported directly instead of through stream_.error, which would add a second part.
    if (!stream_.peek_token()) {
      return error_at(stream_.end_span(), Diag::UnexpectedEndOfInput);
    }
    return stream_.error(Diag::UnexpectedToken);
  }
  // "expected A", "expected A or B", "expected one of A, B, C".
  std::string names;
  // Two names read "A or B"; three or more are joined by commas under the "one of" message. With
  // one name the separator is never used.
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
