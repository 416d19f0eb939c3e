/*
 * Turns source text into tokens whose spans are indexes into the byte ranges of a SourceMap.
 * lex_buffer() checks the size and the UTF-8, then runs one Lexer, which skips a byte order mark
 * and a shebang and calls next_token() until the text ends. A handler starts at `pos` and, on
 * success, moves it past what it read and appends the resulting tokens to `out`; an error ends the
 * scan at once. Groups still open wait on a stack for their closing delimiter. The functions at
 * the end wrap this for token trees or build and append trees.
 */
#include "syntax/lexer.h"

#include <array>
#include <cstring>
#include <limits>

#include "syntax/literal.h"
#include "syntax/unicode.h"

namespace syntax {

Span SourceMap::add(uint32_t begin, uint32_t end) {
  // A span's id is the index of its range, so ranges may only be appended: removing or reordering
  // them would make spans already handed out point at other text.
  ranges.push_back(Range{begin, end});
  return Span{uint32_t(ranges.size() - 1)};
}

SourceMap::Range SourceMap::range(Span span) const {
  const uint32_t id = location_of(span).id;
  // An id beyond the table falls back to the first range, or to a default one when the table is
  // empty.
  if (id >= ranges.size()) return ranges.empty() ? Range{} : ranges[0];
  return ranges[id];
}

std::pair<uint32_t, uint32_t> SourceMap::line_col(std::string_view source, uint32_t offset) const {
  size_t end = offset < source.size() ? offset : source.size();
  uint32_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (source[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  uint32_t col = 1;
  for (size_t i = line_start; i < end; ++i) {
    if (!is_utf8_continuation(source[i])) ++col;  // characters, not bytes
  }
  return {line, col};
}

namespace {

// The characters lexed as `Punct` on their own; `'` starts a lifetime or a literal.
bool is_punct_char(char c) {
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  return c != '\'' && (kAsciiClass[static_cast<unsigned char>(c)] & kAsciiPunct) != 0;
}
bool is_digit(uint32_t c) {
  return c >= '0' && c <= '9';
}

// Kept from the opening to the closing delimiter: `begin` gives the whole group's span, `group`
// tells the buffer which group to close, and `open` is where run() reports a group left unclosed.
struct OpenGroup {
  Delimiter delimiter;
  uint32_t begin;
  Span open;
  TokenIndex group;
};

// One pass over the source with an explicit stack of open groups: no recursion per
// nesting level, constant work per byte.
struct Lexer {
  std::string_view src;
  SourceMap& map;
  size_t pos = 0;
  TokenBuffer out;
  std::vector<OpenGroup> open;
  size_t max_depth = kMaxNestingDepth;

  // Past the end this yields NUL, so lookahead needs no bounds checks of its own.
  char at(size_t i) const { return i < src.size() ? src[i] : '\0'; }
  DecodedChar char_at(size_t i) const { return decode_utf8(src, i); }

  Span span(size_t begin, size_t end) { return map.add(uint32_t(begin), uint32_t(end)); }

  SyntaxError error(size_t begin, size_t end, DiagText message) {
    return error_at(span(begin, end), message);
  }
  // A literal's problem, its offsets taken from `begin`.
  SyntaxError literal_error(size_t begin, LiteralError&& e) {
    Span sp = span(begin + e.begin, begin + e.end);
    return SyntaxError{std::move(e.message), sp, sp};
  }

  // Joint exactly when the next character is punctuation that starts a token (a
  // comment in between, or anything else, makes the punct alone).
  Spacing spacing_at(size_t next) const {
    char c = at(next);
    if (!is_punct_char(c)) return Spacing::Alone;
    // In `+=` the `+` is joint, but in `+//x` it is alone, because the `/` starts a comment.
    if (c == '/' && (at(next + 1) == '/' || at(next + 1) == '*')) return Spacing::Alone;
    return Spacing::Joint;
  }

  size_t ident_end(size_t i) const {
    for (;;) {
      DecodedChar d = char_at(i);
      if (d.length == 0 || !is_xid_continue(d.code)) return i;
      i += d.length;
    }
  }

  void skip_shebang() {
    if (src.substr(pos, 2) != "#!") return;
    // `#![` (after whitespace and plain comments) opens an inner attribute instead.
    size_t i = pos + 2;
    for (;;) {
      DecodedChar d = char_at(i);
      if (d.length != 0 && is_rust_whitespace(d.code)) {
        i += d.length;
      } else if (at(i) == '/' && at(i + 1) == '/' &&
                 !(at(i + 2) == '!' || (at(i + 2) == '/' && at(i + 3) != '/'))) {
        size_t nl = src.find('\n', i);
        i = nl == std::string_view::npos ? src.size() : nl;
      } else if (at(i) == '/' && at(i + 1) == '*' &&
                 !(at(i + 2) == '!' ||
                   (at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/'))) {
        size_t close = block_comment_end(i);
        i = close == 0 ? src.size() : close;
      } else {
        break;
      }
    }
    // With a `[` the `#!` belongs to an attribute, so `pos` stays and the tokens are read
    // normally. Otherwise the first line is dropped up to its line feed.
    if (at(i) == '[') return;
    size_t nl = src.find('\n', pos);
    pos = nl == std::string_view::npos ? src.size() : nl;
  }

  // The end of the (nested) block comment starting at `begin`, 0 when unterminated.
  size_t block_comment_end(size_t begin) const {
    size_t depth = 1;
    size_t i = begin + 2;
    while (i < src.size()) {
      if (src[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (src[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) return i;
      } else {
        ++i;
      }
    }
    return 0;
  }

  // `#[doc = "..."]` or `#![doc = "..."]`, every token at the comment's span. Line
  // ends inside the text read as in a source file: CRLF is one line feed.
  Status doc_comment(size_t begin, size_t end, size_t text_begin, size_t text_end, bool inner) {
    std::string text;
    text.reserve(text_end - text_begin);
    for (size_t i = text_begin; i < text_end; ++i) {
      if (src[i] == '\r') {
        // Skips only the carriage return; the next turn copies the line feed.
        if (at(i + 1) == '\n' && i + 1 < text_end) continue;
        return error(i, i + 1, Diag::BareCrInDocComment);
      }
      text += src[i];
    }
    Span sp = span(begin, end);
    out.push_punct('#', Spacing::Alone, sp);
    if (inner) out.push_punct('!', Spacing::Alone, sp);
    TokenIndex group = out.open_group(Delimiter::Bracket, sp);
    out.push_ident("doc", false, sp);
    out.push_punct('=', Spacing::Alone, sp);
    out.push_literal(quote_doc_string(text), sp);
    out.close_group(group, sp, sp);
    return ok_status();
  }

  Status line_comment() {
    size_t begin = pos;
    size_t nl = src.find('\n', pos);
    size_t end = nl == std::string_view::npos ? src.size() : nl;
    pos = end;
    // Drops the carriage return of a CRLF line end, which doc_comment() would otherwise report as
    // a bare one. `pos` already stands at the line feed, which run() skips as whitespace.
    if (end > begin && src[end - 1] == '\r') --end;
    bool inner = at(begin + 2) == '!';
    // `///` is a doc comment, while `////` is a plain one.
    bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
    if (!inner && !outer) return ok_status();
    return doc_comment(begin, end, begin + 3, end, inner);
  }

  Status block_comment() {
    size_t begin = pos;
    bool inner = at(begin + 2) == '!';
    bool outer = at(begin + 2) == '*' && at(begin + 3) != '*' && at(begin + 3) != '/';
    size_t end = block_comment_end(begin);
    if (end == 0) {
      if (inner || outer) return error(begin, begin + 2, Diag::UnterminatedBlockDocComment);
      return error(begin, begin + 2, Diag::UnterminatedBlockComment);
    }
    pos = end;
    if (!inner && !outer) return ok_status();
    return doc_comment(begin, end, begin + 3, end - 2, inner);
  }

  Status literal() {
    size_t begin = pos;
    // scan_literal() finds the extent and check_literal() then judges that text. `pos` moves only
    // when both succeed.
    LiteralScan scan = scan_literal(src, begin);
    if (scan.error) return literal_error(begin, std::move(*scan.error));
    std::string_view text = src.substr(begin, scan.length);
    if (std::optional<LiteralError> bad = check_literal(text))
      return literal_error(begin, std::move(*bad));
    pos = begin + scan.length;
    out.push_literal(text, span(begin, pos));
    return ok_status();
  }

  Status ident() {
    size_t begin = pos;
    // The first character is skipped untested because next_token() has already found that it can
    // start an identifier.
    pos = ident_end(pos + char_at(pos).length);
    std::string_view text = src.substr(begin, pos - begin);
    char next = at(pos);
    // Rejects text such as `foo"x"`. The literal prefixes beginning with `r`, `b` and `c` do not
    // get here, since next_token() sends them to literal() first.
    if (next == '#' || next == '"' || next == '\'')
      return error(begin, pos, diag(Diag::UnknownPrefix, text));
    out.push_ident(text, false, span(begin, pos));
    return ok_status();
  }

  Status raw_ident() {
    size_t begin = pos;
    size_t name_begin = pos + 2;
    pos = ident_end(name_begin + char_at(name_begin).length);
    std::string_view name = src.substr(name_begin, pos - name_begin);
    if (is_raw_reserved(name)) return error(begin, pos, diag(Diag::CannotBeRawIdentifier, name));
    // The buffer gets the name without `r#` and the raw flag instead, while the span covers the
    // prefix too.
    out.push_ident(name, true, span(begin, pos));
    return ok_status();
  }

  // A lifetime or label (`'a`, `'r#a`) becomes a joint `'` and an identifier, both at
  // the span of the whole lifetime; anything else after `'` is a character literal.
  Status lifetime_or_char() {
    size_t begin = pos;
    DecodedChar first = char_at(pos + 1);
    DecodedChar second = char_at(pos + 1 + first.length);
    // The character after the first one decides: `'a'` is a literal, `'a,` a lifetime. Digits are
    // let through so that `'1a` gets its own error below.
    bool can_be_lifetime = first.length != 0 && !(second.length != 0 && second.code == '\'') &&
                           (is_id_start(first.code) || is_digit(first.code));
    if (!can_be_lifetime) return literal();
    if (first.code == 'r' && second.code == '#' && is_id_start(char_at(pos + 3).code)) {
      size_t name_begin = pos + 3;
      pos = ident_end(name_begin + char_at(name_begin).length);
      std::string_view name = src.substr(name_begin, pos - name_begin);
      // `'r#a'` reads as a character literal, which cannot hold `r#a`.
      if (at(pos) == '\'') return error(begin, pos + 1, Diag::CharacterLiteralOneCodepoint);
      if (is_raw_reserved(name)) return error(begin, pos, diag(Diag::CannotBeRawLifetime, name));
      Span sp = span(begin, pos);
      out.push_punct('\'', Spacing::Joint, sp);
      out.push_ident(name, true, sp);
      return ok_status();
    }
    size_t end = ident_end(pos + 1 + first.length);
    if (at(end) == '\'') return literal();  // `'ab'`: a (bad) character literal
    std::string_view name = src.substr(pos + 1, end - pos - 1);
    if (is_digit(first.code)) return error(begin, end, Diag::LifetimeStartsWithNumber);
    if (at(end) == '#')
      return error(begin, end, diag(Diag::UnknownPrefix, "'" + std::string(name)));
    pos = end;
    Span sp = span(begin, end);
    out.push_punct('\'', Spacing::Joint, sp);
    out.push_ident(name, false, sp);
    return ok_status();
  }

  Status open_group(Delimiter d) {
    Span sp = span(pos, pos + 1);
    // Tested before the push, so with a limit of 2 the third nested group fails, and with 0 the
    // first one does.
    if (open.size() >= max_depth) return error_at(sp, Diag::NestingTooDeep);
    open.push_back(OpenGroup{d, uint32_t(pos), sp, out.open_group(d, sp)});
    ++pos;
    return ok_status();
  }

  Status close_group(char c) {
    std::string_view shown(&c, 1);
    if (open.empty()) return error(pos, pos + 1, diag(Diag::UnexpectedClosingDelimiter, shown));
    if (close_char(open.back().delimiter) != c)
      return error(pos, pos + 1, diag(Diag::MismatchedClosingDelimiter, shown));
    // Copied, because pop_back() destroys the entry.
    OpenGroup g = open.back();
    open.pop_back();
    Span close = span(pos, pos + 1);
    ++pos;
    Span whole = span(g.begin, pos);
    out.close_group(g.group, whole, close);
    return ok_status();
  }

  SyntaxError unknown_start(DecodedChar d) {
    return error(pos, pos + d.length, diag(Diag::UnknownStartOfToken, shown_char(d.code)));
  }

  Status next_token() {
    char c = src[pos];
    char c1 = at(pos + 1);
    char c2 = at(pos + 2);
    switch (c) {
      case '(':
        return open_group(Delimiter::Parenthesis);
      case '[':
        return open_group(Delimiter::Bracket);
      case '{':
        return open_group(Delimiter::Brace);
      case ')':
      case ']':
      case '}':
        return close_group(c);
      case '\'':
        return lifetime_or_char();
      case '"':
        return literal();
      case '/':
        if (c1 == '/') return line_comment();
        if (c1 == '*') return block_comment();
        break;
      case 'r':
        // Raw identifiers must be tried before literals, as `r#a` and `r#"a"#` share their first
        // two characters.
        if (c1 == '#' && is_id_start(char_at(pos + 2).code)) return raw_ident();
        if (c1 == '#' || c1 == '"') return literal();
        return ident();
      case 'b':
        if (c1 == '\'' || c1 == '"' || (c1 == 'r' && (c2 == '"' || c2 == '#'))) return literal();
        return ident();
      case 'c':
        if (c1 == '"' || (c1 == 'r' && (c2 == '"' || c2 == '#'))) return literal();
        return ident();
      default:
        break;
    }
    if (is_digit(uint8_t(c))) return literal();
    if (is_punct_char(c)) {
      // `pos` moves first, so spacing_at() looks at the following character and the span begins at
      // `pos - 1`.
      ++pos;
      out.push_punct(c, spacing_at(pos), span(pos - 1, pos));
      return ok_status();
    }
    DecodedChar d = char_at(pos);
    if (is_id_start(d.code)) return ident();
    return unknown_start(d);
  }

  Result<TokenBuffer> run() {
    if (src.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    skip_shebang();
    // Each turn either advances `pos` or returns an error, so the loop ends.
    while (pos < src.size()) {
      DecodedChar d = char_at(pos);
      if (is_rust_whitespace(d.code)) {
        pos += d.length;
        continue;
      }
      SYNTAX_TRY(next_token());
    }
    // The top of the stack is the innermost open group, so its opening delimiter gets the error.
    if (!open.empty()) return error_at(open.back().open, Diag::UnclosedDelimiter);
    return std::move(out);
  }
};

}  // namespace

Result<TokenBuffer> lex_buffer(std::string_view source, SourceMap& map, int max_depth) {
  // Offsets are stored as uint32_t; this bound keeps the casts in span() from cutting them off.
  if (source.size() >= std::numeric_limits<uint32_t>::max())
    return error_at(Span::call_site(), Diag::SourceTooLarge);
  size_t bad = utf8_error_offset(source);
  if (bad != std::string_view::npos)
    return error_at(map.add(uint32_t(bad), uint32_t(bad + 1)), Diag::InvalidUtf8);
  // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge one.
  Lexer lexer{source, map, 0, {}, {}, static_cast<size_t>(max_depth < 0 ? 0 : max_depth)};
  return lexer.run();
}

Result<TokenStream> lex(std::string_view source, SourceMap& map, int max_depth) {
  SYNTAX_ASSIGN(TokenBuffer tokens, lex_buffer(source, map, max_depth));
  return TokenStream(tokens);
}

Result<TokenStream> lex_at_call_site(std::string_view source) {
  SourceMap map;
  SYNTAX_ASSIGN(TokenStream tokens, lex(source, map));
  // The map dies with this function, so no span may keep an index into it. The walk uses its own
  // stack instead of recursion, and the stored pointers stay valid because only spans are changed,
  // not the tree vectors.
  std::vector<TokenStream*> stack{&tokens};
  while (!stack.empty()) {
    TokenStream* s = stack.back();
    stack.pop_back();
    for (TokenTree& t : s->trees) {
      t.span = t.span_open = t.span_close = Span::call_site();
      if (t.is_group()) stack.push_back(&t.stream);
    }
  }
  return tokens;
}

void to_tokens(TokenBuffer& out, const TokenStream& trees) {
  append_trees(out, trees);
}

void to_tokens(TokenBuffer& out, const TokenTree& tree) {
  TokenStream one;
  one.push(tree);
  append_trees(out, one);
}

TokenTree make_group(Delimiter delimiter, TokenStream stream, Span span) {
  // The whole group and both of its delimiters share the one span.
  return TokenTree(Group{delimiter, span, span, span, std::move(stream)});
}

}  // namespace syntax
