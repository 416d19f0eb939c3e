/*
 * Splits the text of one Rust literal token into prefix, body and suffix, then decodes, checks or
 * converts the body. Framing comes first: frame_at picks a scanner by the leading characters, and
 * the scanner fills a Frame of byte offsets. The later steps read the body and suffix through that
 * Frame, so they rely on its offsets being set. Functions that take a whole token go through
 * frame_token, while scan_literal frames in the middle of a source text and leaves the contents
 * unchecked. Decoding appends to a Decoded value and stops at the first error. The quoting
 * functions go the other way, from a value to literal text.
 */
#include "syntax/literal.h"

#include "syntax/unicode.h"

namespace syntax {

std::string shown_char(uint32_t c) {
  std::string out;
  if (c >= 0x20 && c < 0x7F) {
    out += char(c);
  } else if (c == '\n') {
    out = "\\n";
  } else if (c == '\r') {
    out = "\\r";
  } else if (c == '\t') {
    out = "\\t";
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    for (uint32_t v = c; v != 0 || digits.empty(); v >>= 4)
      digits.insert(digits.begin(), kHex[v & 15]);
    out = "\\u{" + digits + "}";
  }
  return out;
}

namespace {

constexpr size_t kNpos = std::string_view::npos;

bool is_dec_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_dec_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Takes a full code point rather than a char, so a non-ASCII character cannot be narrowed into a
// value that looks like a digit. Returns -1 for anything that is not a hex digit.
int hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

// Reads as NUL past the end, so scanners can look ahead without bounds checks. A real NUL in the
// text looks the same, so code that must recognize the end compares the index with the size as
// well.
char at(std::string_view t, size_t i) {
  return i < t.size() ? t[i] : '\0';
}

// Length of the identifier starting at `pos` (a literal suffix), 0 when none does.
size_t ident_length(std::string_view t, size_t pos) {
  DecodedChar first = decode_utf8(t, pos);
  if (first.length == 0 || !is_id_start(first.code)) return 0;
  size_t i = pos + first.length;
  for (;;) {
    DecodedChar d = decode_utf8(t, i);
    if (d.length == 0 || !is_xid_continue(d.code)) break;
    i += d.length;
  }
  return i - pos;
}

// The offsets are stored as given. Framing code passes offsets from the start of the literal;
// decoding code passes offsets into the token text.
LiteralError make_error(DiagText message, size_t begin, size_t end) {
  return LiteralError{std::string(message.view()), uint32_t(begin), uint32_t(end)};
}

// ---------------------------------------------------------------------------------
// Framing: where the parts of one literal token lie.

enum class Mode : uint8_t { Str, ByteStr, CStr, Char, Byte };

// The body and suffix offsets are positions in the scanned text, but `length` and the offsets in
// `error` count from the start of the literal. The two differ when the literal does not start at
// 0, as in `-5`, where the body begins at 1 and the length is 1.
struct Frame {
  LiteralKind kind = LiteralKind::Invalid;
  size_t length = 0;
  std::optional<LiteralError> error;  // unterminated or bad delimiter
  // Quoted forms: the characters between the quotes. Numbers: the digits after the
  // base prefix (integers) or the number without suffix (floats).
  size_t body_begin = 0;
  size_t body_end = 0;
  size_t suffix_begin = 0;
  bool raw = false;
  // Only quoted forms set and use this; numbers keep the default.
  Mode mode = Mode::Str;
  // Numbers.
  int base = 10;
  // A base prefix without a digit after it, as in `0x` or `0b_`.
  bool empty_int = false;
  // An `e` without a digit after it, as in `1e` or `1e+`.
  bool empty_exponent = false;
};

// Returns the position after the suffix, which is `i` itself when there is none.
size_t eat_suffix(std::string_view t, size_t i) {
  return i + ident_length(t, i);
}

// Decimal digits and underscores; reports whether a digit was met.
bool eat_decimal_digits(std::string_view t, size_t& i) {
  bool digits = false;
  for (;; ++i) {
    char c = at(t, i);
    if (c == '_') continue;
    if (!is_dec_digit(c)) break;
    digits = true;
  }
  return digits;
}

// Underscores are consumed but do not count as digits, so `__` advances `i` by two and still
// returns false.
bool eat_hex_digits(std::string_view t, size_t& i) {
  bool digits = false;
  for (;; ++i) {
    char c = at(t, i);
    if (c == '_') continue;
    if (!is_hex_digit(c)) break;
    digits = true;
  }
  return digits;
}

// Expects `i` just after the `e`. At most one sign is taken, and the result says whether a digit
// followed.
bool eat_exponent(std::string_view t, size_t& i) {
  if (at(t, i) == '-' || at(t, i) == '+') ++i;
  return eat_decimal_digits(t, i);
}

// Requires a decimal digit at `start`. The kind begins as Int and turns to Float only when a
// fraction point or an exponent is met.
void frame_number(std::string_view t, size_t start, Frame& f) {
  size_t i = start + 1;
  f.kind = LiteralKind::Int;
  f.body_begin = start;
  if (t[start] == '0') {
    char c = at(t, i);
    if (c == 'b' || c == 'o' || c == 'x') {
      f.base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
      ++i;
      f.body_begin = i;
      // Binary and octal bodies take every decimal digit, so `0b102` stays one token and
      // check_literal can point at the `2`. Stopping at the first wrong digit would split the
      // token instead.
      bool digits = f.base == 16 ? eat_hex_digits(t, i) : eat_decimal_digits(t, i);
      if (!digits) {
        // Returns before the fraction and exponent tests, so the token stays an integer. In `0xg`
        // the body is empty, the suffix is `g` and the length is 3.
        f.empty_int = true;
        f.body_end = f.suffix_begin = i;
        f.length = eat_suffix(t, i) - start;
        return;
      }
    } else if (is_dec_digit(c) || c == '_') {
      eat_decimal_digits(t, i);
    }
  } else {
    eat_decimal_digits(t, i);
  }
  char c = at(t, i);
  // The point belongs to the number unless another point or an identifier follows. `1..2`
  // therefore leaves a range operator after `1`, and `1.max` leaves a method name, while `1.` and
  // `1.5` are floats.
  if (c == '.' && at(t, i + 1) != '.' && !is_id_start(decode_utf8(t, i + 1).code)) {
    f.kind = LiteralKind::Float;
    ++i;
    if (is_dec_digit(at(t, i))) {
      eat_decimal_digits(t, i);
      if (at(t, i) == 'e' || at(t, i) == 'E') {
        ++i;
        f.empty_exponent = !eat_exponent(t, i);
      }
    }
  } else if (c == 'e' || c == 'E') {
    // Reached for `1e5`, and also for `0b1e3`, whose base stays 2 so that check_literal can refuse
    // it. In a hex number the `e` was already taken as a digit.
    f.kind = LiteralKind::Float;
    ++i;
    f.empty_exponent = !eat_exponent(t, i);
  }
  // A float's body covers the whole number, so the start moves back over any base prefix.
  if (f.kind == LiteralKind::Float) f.body_begin = start;
  // Whatever identifier follows becomes the suffix: `1f32` has the body `1`, the suffix `f32` and
  // the length 4, and it remains an Int.
  f.body_end = f.suffix_begin = i;
  f.length = eat_suffix(t, i) - start;
}

// `"..."` with the opening quote at `quote`.
void frame_double_quoted(std::string_view t, size_t start, size_t quote, Frame& f,
                         DiagText unterminated) {
  size_t i = quote + 1;
  f.body_begin = i;
  while (i < t.size()) {
    char c = t[i];
    if (c == '"') {
      f.body_end = i;
      f.suffix_begin = i + 1;
      f.length = eat_suffix(t, i + 1) - start;
      return;
    }
    // Only `\\` and `\"` must be skipped as pairs, since no other escape can hide the closing
    // quote. In `"a\"b"` the quote after the backslash is passed over and the last one closes the
    // body. Stepping by bytes works because UTF-8 never uses these ASCII bytes inside a longer
    // character.
    i += (c == '\\' && (at(t, i + 1) == '\\' || at(t, i + 1) == '"')) ? 2 : 1;
  }
  // The error marks just the prefix and the opening quote, while the length takes in the rest of
  // the text.
  f.error = make_error(unterminated, 0, quote + 1 - start);
  f.length = t.size() - start;
}

// `r#"..."#` with the first `#` or the quote at `i`.
void frame_raw(std::string_view t, size_t start, size_t i, Frame& f) {
  // Raw bodies have no escapes; this flag tells decode_body to take backslashes literally.
  f.raw = true;
  size_t hashes_begin = i;
  while (at(t, i) == '#')
    ++i;
  size_t hashes = i - hashes_begin;
  if (i >= t.size()) {
    // The end of the text stands where the opening quote should.
    f.error =
        make_error(diag(Diag::InvalidRawStringDelimiter, shown_char(0)), i - start, i - start);
    f.length = i - start;
    return;
  }
  if (t[i] != '"') {
    DecodedChar bad = decode_utf8(t, i);
    f.error = make_error(diag(Diag::InvalidRawStringDelimiter, shown_char(bad.code)), i - start,
                         i - start + bad.length);
    // The length covers the prefix and the hashes but not the bad character. A raw identifier such
    // as `r#abc` also ends here, with the error at byte 2, so identifiers must be told apart
    // before a literal is scanned for.
    f.length = i - start;
    return;
  }
  f.body_begin = i + 1;
  size_t j = f.body_begin;
  for (;;) {
    // A quote closes the string only when as many hashes follow as opened it. In `r##"a"#b"##` the
    // second quote has one hash of the two needed, so the search goes on after it and the third
    // quote ends the body.
    size_t q = t.find('"', j);
    if (q == kNpos) {
      f.error = make_error(Diag::UnterminatedRawString, 0, f.body_begin - start);
      f.length = t.size() - start;
      return;
    }
    size_t k = q + 1;
    while (k - (q + 1) < hashes && at(t, k) == '#')
      ++k;
    if (k - (q + 1) == hashes) {
      // The body and length are still filled in after this error, so a scanner can continue after
      // the closing hashes.
      if (hashes > 255) {
        f.error = make_error(diag(Diag::TooManyRawStringHashes, std::to_string(hashes)), 0,
                             f.body_begin - start);
      }
      f.body_end = q;
      f.suffix_begin = k;
      f.length = eat_suffix(t, k) - start;
      return;
    }
    j = k;
  }
}

// `'...'` with the opening quote at `quote`, scanned like the compiler: a one-character
// body, or up to the next quote (escapes skipped), stopping at `/`, a line break not
// followed by a quote, or the end.
void frame_single_quoted(std::string_view t, size_t start, size_t quote, Frame& f,
                         DiagText unterminated) {
  size_t i = quote + 1;
  f.body_begin = i;
  DecodedChar first = decode_utf8(t, i);
  // This test must come before the loop: it lets `'/'` through, where the loop would stop at the
  // slash, and it frames `'''` as a body of one quote, which decode_body then rejects.
  if (first.length != 0 && first.code != '\\' && at(t, i + first.length) == '\'') {
    f.body_end = i + first.length;
  } else {
    for (;;) {
      char c = at(t, i);
      // An unterminated literal ends here instead of running on: `'ab // x` gives length 4,
      // leaving the comment outside.
      if (i >= t.size() || c == '/' || (c == '\n' && at(t, i + 1) != '\'')) {
        f.error = make_error(unterminated, 0, quote + 1 - start);
        f.length = i - start;
        return;
      }
      if (c == '\'') break;
      // The backslash and the character after it are skipped together, so the middle quote of
      // `'\''` does not end the body.
      if (c == '\\') {
        ++i;
        // A backslash as the last byte goes back to the test at the top of the loop, which reports
        // the missing quote.
        if (i >= t.size()) continue;
      }
      i += decode_utf8(t, i).length;
    }
    f.body_end = i;
  }
  f.suffix_begin = f.body_end + 1;
  f.length = eat_suffix(t, f.suffix_begin) - start;
}

// Frames the literal starting at `start`; kind Invalid (length 0) when none does.
Frame frame_at(std::string_view t, size_t start) {
  // The letter prefixes count only when a quote or `#` follows in the right place, so words such
  // as `bar` or `break` match no branch and keep length 0.
  Frame f;
  char c0 = at(t, start);
  char c1 = at(t, start + 1);
  char c2 = at(t, start + 2);
  if (is_dec_digit(c0)) {
    frame_number(t, start, f);
  } else if (c0 == '"') {
    f.kind = LiteralKind::Str;
    frame_double_quoted(t, start, start, f, Diag::UnterminatedDoubleQuoteString);
  } else if (c0 == '\'') {
    f.kind = LiteralKind::Char;
    f.mode = Mode::Char;
    frame_single_quoted(t, start, start, f, Diag::UnterminatedCharacterLiteral);
  } else if (c0 == 'r' && (c1 == '"' || c1 == '#')) {
    f.kind = LiteralKind::Str;
    frame_raw(t, start, start + 1, f);
  } else if (c0 == 'b' && c1 == '\'') {
    f.kind = LiteralKind::Byte;
    f.mode = Mode::Byte;
    frame_single_quoted(t, start, start + 1, f, Diag::UnterminatedByteConstant);
  } else if (c0 == 'b' && c1 == '"') {
    f.kind = LiteralKind::ByteStr;
    f.mode = Mode::ByteStr;
    frame_double_quoted(t, start, start + 1, f, Diag::UnterminatedDoubleQuoteByteString);
  } else if (c0 == 'c' && c1 == '"') {
    f.kind = LiteralKind::CStr;
    f.mode = Mode::CStr;
    frame_double_quoted(t, start, start + 1, f, Diag::UnterminatedCString);
  } else if ((c0 == 'b' || c0 == 'c') && c1 == 'r' && (c2 == '"' || c2 == '#')) {
    f.kind = c0 == 'b' ? LiteralKind::ByteStr : LiteralKind::CStr;
    f.mode = c0 == 'b' ? Mode::ByteStr : Mode::CStr;
    frame_raw(t, start, start + 2, f);
  }
  // The error and length survive, so scan_literal can report them, while callers that look only at
  // the kind see no usable literal.
  if (f.error) f.kind = LiteralKind::Invalid;
  return f;
}

// Frames a whole token text; kind Invalid unless the text is exactly one literal. A
// leading `-` is accepted before a number.
Frame frame_token(std::string_view t) {
  if (t.empty() || utf8_error_offset(t) != kNpos) return Frame{};
  // The sign is accepted only directly before a digit, so `-"a"` is not a literal. For `-5`
  // framing starts at 1 with length 1, and the sum matches the text size.
  size_t start = (t[0] == '-' && t.size() > 1 && is_dec_digit(t[1])) ? 1 : 0;
  Frame f = frame_at(t, start);
  // A fresh Frame is returned, so offsets from a partial match, such as `1` in `1 + 2`, never
  // reach a caller.
  if (f.kind == LiteralKind::Invalid || start + f.length != t.size()) return Frame{};
  return f;
}

// ---------------------------------------------------------------------------------
// Escapes.

struct Decoded {
  std::string value;  // UTF-8 text, or raw bytes for byte and C strings
  // decode_frame uses this count to require exactly one character in character and byte literals.
  // Line continuations add nothing to it.
  size_t units = 0;   // characters (bytes for byte literals) decoded
  // Not an error by itself; is_plain_string_literal refuses the text because of it.
  bool underscore_in_unicode_escape = false;  // `\u{1_0}`
};

bool allows_continuation(Mode m) {
  return m == Mode::Str || m == Mode::ByteStr || m == Mode::CStr;
}
bool is_byte_mode(Mode m) {
  return m == Mode::Byte || m == Mode::ByteStr;
}

// Called for the byte modes alone, which is why C strings have no case here.
DiagText non_ascii_message(Mode m, bool raw) {
  if (m == Mode::Byte) return Diag::NonAsciiInByteLiteral;
  if (raw) return Diag::NonAsciiInRawByteString;
  return Diag::NonAsciiInByteString;
}

// Decodes one escape whose backslash is at `i`; advances `i` past it.
std::optional<LiteralError> decode_escape(std::string_view t, size_t& i, size_t end, Mode mode,
                                          Decoded& out) {
  // Kept so that most errors can span the whole escape from its backslash. Errors about a single
  // wrong character point at that character instead.
  size_t begin = i;
  ++i;  // the backslash
  DecodedChar e = decode_utf8(t, i);
  if (i >= end)
    return make_error(diag(Diag::UnknownCharacterEscape, "\\"), begin, i);  // not framed
  i += e.length;
  auto simple = [&](char c) -> std::optional<LiteralError> {
    if (c == 0 && mode == Mode::CStr) return make_error(Diag::NulInCString, begin, i);
    out.value += c;
    ++out.units;
    return std::nullopt;
  };
  switch (e.code) {
    case 'n':
      return simple('\n');
    case 'r':
      return simple('\r');
    case 't':
      return simple('\t');
    case '\\':
      return simple('\\');
    case '0':
      return simple('\0');
    case '\'':
      return simple('\'');
    case '"':
      return simple('"');
    case 'x': {
      int digits[2];
      // Exactly two digits are read, so `\x414` decodes to `A` followed by a plain `4`. Reaching
      // `end` early, as in `"\x4"`, means the escape is too short.
      for (int& d : digits) {
        if (i >= end) return make_error(Diag::NumericEscapeTooShort, begin, i);
        DecodedChar h = decode_utf8(t, i);
        d = hex_value(h.code);
        if (d < 0)
          return make_error(diag(Diag::InvalidCharInNumericEscape, shown_char(h.code)), i,
                            i + h.length);
        i += h.length;
      }
      int value = digits[0] * 16 + digits[1];
      // Text modes stop at 0x7F because a larger value would be a lone byte and not valid UTF-8.
      // Byte and C strings accept up to 0xFF and store that raw byte.
      if (value > 0x7F && (mode == Mode::Str || mode == Mode::Char))
        return make_error(Diag::OutOfRangeHexEscape, begin, i);
      if (value == 0 && mode == Mode::CStr) return make_error(Diag::NulInCString, begin, i);
      out.value += char(value);
      ++out.units;
      return std::nullopt;
    }
    case 'u': {
      if (at(t, i) != '{' || i >= end) return make_error(Diag::IncorrectUnicodeEscape, begin, i);
      ++i;
      if (i >= end) return make_error(Diag::UnterminatedUnicodeEscape, begin, i);
      DecodedChar first = decode_utf8(t, i);
      // The first character is examined apart from the loop because an underscore or a closing
      // brace is an error here but accepted later on.
      if (first.code == '_')
        return make_error(Diag::UnderscoreStartsUnicodeEscape, i, i + first.length);
      if (first.code == '}') return make_error(Diag::EmptyUnicodeEscape, begin, i + 1);
      if (hex_value(first.code) < 0)
        return make_error(diag(Diag::InvalidCharInUnicodeEscape, shown_char(first.code)), i,
                          i + first.length);
      uint32_t value = uint32_t(hex_value(first.code));
      int n_digits = 1;
      i += first.length;
      for (;;) {
        if (i >= end) return make_error(Diag::UnterminatedUnicodeEscape, begin, i);
        DecodedChar d = decode_utf8(t, i);
        i += d.length;
        if (d.code == '_') {
          out.underscore_in_unicode_escape = true;
          continue;
        }
        if (d.code == '}') break;
        int v = hex_value(d.code);
        if (v < 0)
          return make_error(diag(Diag::InvalidCharInUnicodeEscape, shown_char(d.code)),
                            i - d.length, i);
        // Only the first six digits enter the value, which keeps it below 2^24 and free of
        // overflow. Further digits are just counted, so the overlong error can cover the complete
        // escape.
        if (++n_digits <= 6) value = value * 16 + uint32_t(v);
      }
      if (n_digits > 6) return make_error(Diag::OverlongUnicodeEscape, begin, i);
      // Checked after the escape has been read to its closing brace, so a malformed escape in a
      // byte string gets the error about its form first.
      if (is_byte_mode(mode)) return make_error(Diag::UnicodeEscapeInByteString, begin, i);
      // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no UTF-8
      // encoding.
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return make_error(Diag::InvalidUnicodeCharacterEscape, begin, i);
      if (value == 0 && mode == Mode::CStr) return make_error(Diag::NulInCString, begin, i);
      append_utf8(out.value, value);
      ++out.units;
      return std::nullopt;
    }
    case '\n':
    case '\r':
      // Accepts a backslash before LF or CRLF in the string modes. A backslash before a lone CR
      // falls through and is reported as an unknown escape.
      if (allows_continuation(mode) && (e.code == '\n' || at(t, i) == '\n')) {
        // A line continuation: the line break and the ASCII whitespace after it vanish.
        while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r'))
          ++i;
        return std::nullopt;
      }
      [[fallthrough]];
    default:
      return make_error(diag(Diag::UnknownCharacterEscape, shown_char(e.code)), begin, i);
  }
}

std::optional<LiteralError> decode_body(std::string_view t, size_t begin, size_t end, Mode mode,
                                        bool raw, Decoded& out) {
  // The position moves forward on every round: by a plain run, by decode_escape, or by the single
  // character handled below.
  size_t i = begin;
  const bool single = mode == Mode::Char || mode == Mode::Byte;
  while (i < end) {
    // A run of ASCII that stands for itself is taken whole; every mode but a character
    // constant lets it through unchanged.
    if (!single) {
      size_t plain = i;
      while (plain < end) {
        const auto b = static_cast<unsigned char>(t.data()[plain]);
        // The run stops at bytes that need a decision: NUL for C strings, non-ASCII for byte
        // strings, CR for line ends, and a backslash unless the string is raw.
        if (b == 0 || b >= 0x80 || b == '\r' || (b == '\\' && !raw)) break;
        ++plain;
      }
      if (plain > i) {
        out.value.append(t.data() + i, plain - i);
        out.units += plain - i;
        i = plain;
        continue;
      }
    }
    DecodedChar d = decode_utf8(t, i);
    uint32_t c = d.code;
    if (c == '\\' && !raw) {
      if (auto error = decode_escape(t, i, end, mode, out)) return error;
      continue;
    }
    if (c == '\r') {
      // Only the CR is dropped here; the LF is appended on the next round, so the pair adds one
      // unit.
      if (at(t, i + 1) == '\n' && i + 1 < end && allows_continuation(mode)) {
        // A CRLF line end counts as one line feed, as in source files.
        ++i;
        continue;
      }
      if (mode == Mode::Char || mode == Mode::Byte)
        return make_error(diag(Diag::CharacterMustBeEscaped, shown_char(c)), i, i + 1);
      if (raw) return make_error(Diag::BareCrInRawString, i, i + 1);
      return make_error(Diag::BareCrInString, i, i + 1);
    }
    // A bare quote gets this far through `'''`, which framing accepts as a one-character body.
    if ((mode == Mode::Char || mode == Mode::Byte) && (c == '\n' || c == '\t' || c == '\'')) {
      return make_error(diag(Diag::CharacterMustBeEscaped, shown_char(c)), i, i + 1);
    }
    if (is_byte_mode(mode) && c >= 0x80)
      return make_error(non_ascii_message(mode, raw), i, i + d.length);
    if (mode == Mode::CStr && c == 0) return make_error(Diag::NulInCString, i, i + 1);
    out.value.append(t.substr(i, d.length));
    ++out.units;
    i += d.length;
  }
  return std::nullopt;
}

// Decodes the value of a framed quoted literal.
std::optional<LiteralError> decode_frame(std::string_view t, const Frame& f, Decoded& out) {
  // Content errors come before the count check, so `'\q'` reports the unknown escape and not a
  // wrong length.
  if (auto error = decode_body(t, f.body_begin, f.body_end, f.mode, f.raw, out)) return error;
  if (f.mode == Mode::Char || f.mode == Mode::Byte) {
    // `''` decodes to no units and `'ab'` to two; framing lets both through, so the count is
    // enforced here.
    if (out.units == 0) return make_error(Diag::EmptyCharacterLiteral, 0, t.size());
    if (out.units > 1) return make_error(Diag::CharacterLiteralOneCodepoint, 0, t.size());
  }
  return std::nullopt;
}

// Gives nullopt for a different kind and for a body that fails to decode. The suffix is ignored,
// so `"a"x` still yields `a`.
std::optional<std::string> value_of(const Literal& literal, LiteralKind kind) {
  Frame f = frame_token(literal.text);
  if (f.kind != kind) return std::nullopt;
  Decoded out;
  if (decode_frame(literal.text, f, out)) return std::nullopt;
  return std::move(out.value);
}

// Appends `digit` (0..base-1) to the decimal number in `dec`, most significant first.
void mul_add(std::string& dec, int base, int digit) {
  int carry = digit;
  for (size_t k = dec.size(); k-- > 0;) {
    int v = (dec[k] - '0') * base + carry;
    dec[k] = char('0' + v % 10);
    carry = v / 10;
  }
  while (carry > 0) {
    dec.insert(dec.begin(), char('0' + carry % 10));
    carry /= 10;
  }
}

// Bounds the digits converted from bases other than ten. Each mul_add walks the whole number built
// so far, so the work grows with the square of the digit count.
constexpr size_t kMaxConvertedDigits = 512;

std::string escape_for_literal(std::string_view value, bool escape_single_quote) {
  std::string out = "\"";
  out.reserve(value.size() + 2);
  size_t i = 0;
  while (i < value.size()) {
    // Printable ASCII other than quotes and backslash stays as it is, a run at a time.
    size_t plain = i;
    while (plain < value.size()) {
      const char c = value.data()[plain];
      // Bytes from 0x80 up leave the run whether char is signed or not: as negative values they
      // are below 0x20, otherwise above 0x7e.
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\' || (c == '\'' && escape_single_quote))
        break;
      ++plain;
    }
    if (plain > i) {
      out.append(value.data() + i, plain - i);
      i = plain;
      continue;
    }
    if (utf8_sequence_length(value, i) == 0) {
      out += "\\u{fffd}";
      // Only one byte is skipped, so decoding resumes at the next byte and two stray bytes give
      // two replacements.
      ++i;
      continue;
    }
    DecodedChar d = decode_utf8(value, i);
    uint32_t c = d.code;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        // Rust has no octal escapes, so a digit that follows in the value cannot merge with this
        // one.
        out += "\\0";
        break;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        break;
      default:
        if (is_escaped_in_debug(c))
          out += shown_char(c);
        else
          out.append(value.substr(i, d.length));
    }
    i += d.length;
  }
  out += '"';
  return out;
}

}  // namespace

// Judges the form alone: `'ab'` is still Char and `0b12` still Int, though check_literal refuses
// both.
LiteralKind literal_kind(const Literal& literal) {
  return frame_token(literal.text).kind;
}

std::optional<std::string> string_value(const Literal& literal) {
  return value_of(literal, LiteralKind::Str);
}

// Traced on `-0x1F_u8`: the body is `1F_`, the digits build `1` and then 1*16+15=31, the sign is
// put in front, and the result is `-31` with the suffix `u8`.
std::optional<IntLiteral> int_literal(const Literal& literal) {
  const std::string& t = literal.text;
  Frame f = frame_token(t);
  if (f.kind != LiteralKind::Int || f.empty_int) return std::nullopt;
  std::string dec;
  size_t significant = 0;
  for (size_t i = f.body_begin; i < f.body_end; ++i) {
    char c = t[i];
    if (c == '_') continue;
    int v = hex_value(uint8_t(c));
    // Needed because framing lets wrong digits into binary and octal bodies, such as the `2` in
    // `0b12`.
    if (v < 0 || v >= f.base) return std::nullopt;
    // Leading zeros do not count toward the digit limit either.
    if (dec.empty() && v == 0) continue;  // leading zeros
    if (f.base == 10) {
      dec += c;
    } else {
      if (++significant > kMaxConvertedDigits) return std::nullopt;
      mul_add(dec, f.base, v);
    }
  }
  // An all-zero body leaves nothing behind, so the single `0` is restored here.
  if (dec.empty()) dec.push_back('0');
  if (t[0] == '-') dec.insert(dec.begin(), '-');
  return IntLiteral{std::move(dec), t.substr(f.suffix_begin)};
}

std::string quote_string(std::string_view value) {
  return escape_for_literal(value, false);
}

std::string quote_doc_string(std::string_view value) {
  return escape_for_literal(value, true);
}

std::optional<LiteralError> check_literal(std::string_view text) {
  Frame f = frame_token(text);
  if (f.kind == LiteralKind::Invalid) return make_error(Diag::InvalidLiteral, 0, text.size());
  std::string_view suffix = text.substr(f.suffix_begin);
  if (f.kind == LiteralKind::Int || f.kind == LiteralKind::Float) {
    if (f.empty_int) return make_error(Diag::NoValidDigits, 0, text.size());
    if (f.kind == LiteralKind::Float) {
      // Tested before the base, so `0b1e` reports the empty exponent and not the unsupported base.
      if (f.empty_exponent) return make_error(Diag::EmptyExponent, 0, text.size());
      if (f.base != 10) {
        const char* name = f.base == 2 ? "binary" : f.base == 8 ? "octal" : "hexadecimal";
        return make_error(diag(Diag::UnsupportedFloatBase, name), 0, text.size());
      }
    } else if (f.base == 2 || f.base == 8) {
      for (size_t i = f.body_begin; i < f.body_end; ++i) {
        if (text[i] != '_' && text[i] - '0' >= f.base)
          return make_error(diag(Diag::InvalidDigitForBase, std::to_string(f.base)), i, i + 1);
      }
    }
  } else {
    Decoded out;
    if (auto error = decode_frame(text, f, out)) return error;
  }
  // Comes last, so problems in the body are reported first. Only the exact suffix `_` is refused.
  if (suffix == "_") return make_error(Diag::UnderscoreLiteralSuffix, f.suffix_begin, text.size());
  return std::nullopt;
}

bool is_plain_string_literal(std::string_view text) {
  Frame f = frame_token(text);
  // Searches the whole text, so even a CRLF line end that decode_body would accept makes the
  // literal not plain.
  if (f.kind != LiteralKind::Str || text.find('\r') != kNpos) return false;
  std::string_view suffix = text.substr(f.suffix_begin);
  for (size_t i = 0; i < suffix.size(); ++i) {
    const uint8_t c = kAsciiClass[static_cast<unsigned char>(suffix[i])];
    // A digit is allowed from the second suffix character on; a non-ASCII letter is refused
    // anywhere.
    if (!(c & kAsciiIdentStart) && !(i > 0 && (c & kAsciiDigit))) return false;
  }
  if (!suffix.empty() && suffix[0] == '_') return false;
  Decoded out;
  // decode_body is enough here, because the one-character rule in decode_frame does not apply to
  // strings.
  return !decode_body(text, f.body_begin, f.body_end, f.mode, f.raw, out) &&
         !out.underscore_in_unicode_escape;
}

// A length of 0 without an error means that no literal starts here. With an error, the length
// tells how much text the broken literal took.
LiteralScan scan_literal(std::string_view source, size_t offset) {
  Frame f = frame_at(source, offset);
  LiteralScan scan;
  scan.length = f.length;
  scan.error = std::move(f.error);
  return scan;
}

}  // namespace syntax
