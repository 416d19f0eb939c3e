/*
 * Runs tables of literal texts through the functions that read, classify, quote, check and scan
 * literals. Each row pairs a text with its expected value, kind, digits, error or extent, and the
 * loops print the text with a failure so that a broken row names itself. The round-trip test feeds
 * quoted output back into string_value and check_literal, which holds the writer to the same rules
 * as the reader. Positions, where they matter, are byte offsets into the text.
 */
#include "syntax/literal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace syntax {
namespace {

// Builds the token directly, with no lexer in between, so a row can hold text that is not one
// well-formed literal, such as an open string or two strings side by side.
Literal lit(std::string text) {
  return Literal{std::move(text), Span{}};
}

struct ValueCase {
  const char* text;
  // nullopt means that string_value refuses the text. That differs from an empty string, which is
  // a present value, as the row for `""` shows.
  std::optional<std::string> value;
};

TEST(LiteralValue, StringsProcessEscapesAndContinuations) {
  const ValueCase cases[] = {
      {R"("a\nb")", "a\nb"},
      {R"("\x41\u{1F600}\u{1_0}\u{e9}")", "A\xF0\x9F\x98\x80\x10\xC3\xA9"},
      {R"("\'\"\\\0\t\r")", std::string("'\"\\\0\t\r", 6)},
      {"\"a\\\n   b\"", "ab"},
      {"\"a\\\n\n  \t b\"", "ab"},  // every ASCII whitespace after the break goes
      {"\"a\\\r\n  b\"", "ab"},
      {"\"a\r\nb\"", "a\nb"},  // a CRLF line end is a line feed
      {"\"tab\tand\nnewline\"", "tab\tand\nnewline"},
      {R"("é 日本")", "é 日本"},
      {R"("x"suffix)", "x"},
      {R"(r"a\nb")", "a\\nb"},
      {R"(r#"a"b"#)", "a\"b"},
      {R"(r##"a"#b"##)", "a\"#b"},
      {R"("")", ""},
      // Not strings, or not valid ones.
      {R"(b"x")", std::nullopt},
      {R"(c"x")", std::nullopt},
      {"'a'", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("\x80")", std::nullopt},
      {R"("\u{d800}")", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {R"("a" "b")", std::nullopt},
      {"\"a\rb\"", std::nullopt},
  };
  // Comparing the optionals checks refusal and value in one step, since a nullopt on one side
  // alone is a mismatch.
  for (const ValueCase& c : cases)
    EXPECT_EQ(string_value(lit(c.text)), c.value) << c.text;
}

TEST(LiteralValue, Kinds) {
  struct Case {
    const char* text;
    LiteralKind kind;
  };
  // In 0x1e5 the e is a hex digit, so there is no exponent and the kind is Int, while 1e5f64 has
  // one and is Float. A leading minus belongs to the literal only when a number follows: -12i64 is
  // Int, -x is Invalid.
  const Case cases[] = {
      {"1", LiteralKind::Int},
      {"1u8", LiteralKind::Int},
      {"1f32", LiteralKind::Int},  // an integer token with a float suffix
      {"0xffu8", LiteralKind::Int},
      {"0x1f32", LiteralKind::Int},  // hex digits all the way
      {"0x1e5", LiteralKind::Int},
      {"0b1_u8", LiteralKind::Int},
      {"-12i64", LiteralKind::Int},
      {"1.0f32", LiteralKind::Float},
      {"1e5f64", LiteralKind::Float},
      {"1E+3_f32", LiteralKind::Float},
      {"1.", LiteralKind::Float},
      {"-1.5", LiteralKind::Float},
      {R"("a"suf)", LiteralKind::Str},
      {R"(r#"a"#x)", LiteralKind::Str},
      {R"(b"a")", LiteralKind::ByteStr},
      {R"(br"a"y)", LiteralKind::ByteStr},
      {R"(c"a")", LiteralKind::CStr},
      {R"(cr#"a"#)", LiteralKind::CStr},
      {"'c'y", LiteralKind::Char},
      {"b'b'z", LiteralKind::Byte},
      {"abc", LiteralKind::Invalid},
      {"", LiteralKind::Invalid},
      {"1 2", LiteralKind::Invalid},
      {"1.0.1", LiteralKind::Invalid},
      {"-x", LiteralKind::Invalid},
      {R"("open)", LiteralKind::Invalid},
      {"\"\xff\"", LiteralKind::Invalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(literal_kind(lit(c.text)), c.kind) << c.text;
}

TEST(LiteralValue, IntegersInEveryBase) {
  struct Case {
    const char* text;
    const char* digits;  // nullptr: not an integer
    const char* suffix;
  };
  // Digits are normalised to base 10, without prefix, underscores or leading zeros: 0x1f32 is 4096
  // + 3840 + 48 + 2 = 7986 and has no suffix left. The value is not held to the range of its
  // suffix, as 170 with i8 shows, nor to 128 bits, as the last decimal row is 2^128.
  const Case cases[] = {
      {"0", "0", ""},
      {"007", "7", ""},
      {"1_000u32", "1000", "u32"},
      {"0xff", "255", ""},
      {"0xffu8", "255", "u8"},
      {"0x1f32", "7986", ""},
      {"0o777", "511", ""},
      {"0b1010_1010i8", "170", "i8"},
      {"0x_0", "0", ""},
      {"1f32", "1", "f32"},
      {"-12", "-12", ""},
      {"0xFFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF", "340282366920938463463374607431768211455", ""},
      {"340282366920938463463374607431768211456", "340282366920938463463374607431768211456", ""},
      {"0x", nullptr, ""},
      {"0b102", nullptr, ""},
      {"0o8", nullptr, ""},
      {"1.0", nullptr, ""},
      {"1e3", nullptr, ""},
      {R"("1")", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::optional<IntLiteral> v = int_literal(lit(c.text));
    // Refused rows stop here, so their suffix column is not compared.
    if (!c.digits) {
      EXPECT_FALSE(v.has_value()) << c.text;
      continue;
    }
    // Has to be an ASSERT, because the next lines dereference v.
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->base10_digits, c.digits) << c.text;
    EXPECT_EQ(v->suffix, c.suffix) << c.text;
  }
  // Long decimal literals pass through; huge non-decimal ones are refused, not ground
  // through quadratic conversion.
  std::string long_decimal(10000, '7');
  EXPECT_EQ(int_literal(lit(long_decimal))->base10_digits, long_decimal);
  // The table above accepts 32 hex digits and this line wants 100000 refused, so the exact limit
  // in between is left open by the test.
  EXPECT_FALSE(int_literal(lit("0x" + std::string(100000, 'f'))).has_value());
}

TEST(QuoteString, EscapesAsTheCompilersLiteralString) {
  // Expected texts as `proc_macro::Literal::string` produces them.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", R"("plain")"},
      {"it's \"q\"", R"("it's \"q\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there nl\nx cr\rx", R"("tab\there nl\nx cr\rx")"},
      {"del\x7f esc\x1b[0m", R"("del\u{7f} esc\u{1b}[0m")"},
      {"é ü 日本 \xF0\x9F\xA6\x80 {}", "\"é ü 日本 \xF0\x9F\xA6\x80 {}\""},
      {"e\xCC\x81", R"("e\u{301}")"},                                       // grapheme extender
      {"\xE2\x80\x8B\xC2\xAD\xEF\xBB\xBF", R"("\u{200b}\u{ad}\u{feff}")"},  // invisible
      {"\xE2\x80\xA8\xC2\x85", R"("\u{2028}\u{85}")"},
      {"bad\xFFutf8", R"("bad\u{fffd}utf8")"},
  };
  for (const auto& [value, quoted] : cases)
    EXPECT_EQ(quote_string(value), quoted) << value;
  // Stands outside the table because a const char* would stop at the NUL; the length 5 carries it
  // and the x behind it into the string.
  EXPECT_EQ(quote_string(std::string("nul\0x", 5)), R"("nul\0x")");
  // The doc form escapes the single quote too, which quote_string leaves bare in the table above.
  EXPECT_EQ(quote_doc_string("it's"), R"("it\'s")");
}

TEST(QuoteString, ValueRoundTrips) {
  // The fixed seed gives the same 2000 strings on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Each piece is a whole UTF-8 sequence, so joining them in any order stays valid. A \r piece
  // followed by \n must come back as two characters, although a bare CRLF inside a literal reads
  // as one line feed; writing both as escapes keeps them apart.
  const char* const pieces[] = {
      "a", "\"",   "\\",   "'", "\n",       "\r",           "\t",
      "{", "\x01", "\x7f", "é", "\xCC\x81", "\xE2\x80\x8B", "\xF0\x9F\xA6\x80",
      " "};
  for (int iter = 0; iter < 2000; ++iter) {
    std::string value;
    // Draws 0 to 11 pieces, so the empty string can come up as well.
    for (int i = int(rng() % 12); i > 0; --i)
      value += pieces[rng() % std::size(pieces)];
    EXPECT_EQ(string_value(lit(quote_string(value))), value) << value;
    EXPECT_EQ(string_value(lit(quote_doc_string(value))), value) << value;
    EXPECT_FALSE(check_literal(quote_string(value)).has_value()) << value;
  }
}

TEST(CheckLiteral, ReportsTheOffendingBytes) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: valid
    // begin and end form a half-open byte range over the whole text, prefix and quotes included.
    // In `"a\qb"` the quote is byte 0 and a is byte 1, so `\q` spans 2 to 4.
    uint32_t begin;
    uint32_t end;
  };
  const Case cases[] = {
      {R"('\u{10FFFF}')", nullptr, 0, 0},
      {R"(c"\xff")", nullptr, 0, 0},
      {R"(b'\x80')", nullptr, 0, 0},
      {R"("\x7f")", nullptr, 0, 0},
      {"1foo", nullptr, 0, 0},
      {R"("a"b)", nullptr, 0, 0},
      {R"(r"a\q")", nullptr, 0, 0},
      {R"("a\qb")", "unknown character escape: `q`", 2, 4},
      {"'\\\n'", "unknown character escape: `\\n`", 1, 3},
      {R"("\x4")", "numeric character escape is too short", 1, 4},
      {R"("\xg0")", "invalid character in numeric character escape: `g`", 3, 4},
      {R"("\x80")", "out of range hex escape", 1, 5},
      {R"("\u12")", "incorrect unicode escape sequence", 1, 3},
      {R"("\u{}")", "empty unicode escape", 1, 5},
      {R"("\u{_1}")", "invalid start of unicode escape: `_`", 4, 5},
      {R"("\u{1x}")", "invalid character in unicode escape: `x`", 5, 6},
      {R"("\u{12")", "unterminated unicode escape", 1, 6},
      {R"("\u{1234567}")", "overlong unicode escape", 1, 12},
      {R"("\u{110000}")", "invalid unicode character escape", 1, 11},
      {R"(b"\u{41}")", "unicode escape in byte string", 2, 8},
      {"b'\xC3\xA9'", "non-ASCII character in byte literal", 2, 4},
      {"br\"\xC3\xA9\"", "non-ASCII character in raw byte string literal", 3, 5},
      {R"(c"\u{0}")", "null characters in C string literals are not supported", 2, 7},
      {"r\"a\rb\"", "bare CR not allowed in raw string", 3, 4},
      {"'\n'", "character constant must be escaped: `\\n`", 1, 2},
      {"'''", "character constant must be escaped: `'`", 1, 2},
      {"'ab'", "character literal may only contain one codepoint", 0, 4},
      {"b''", "empty character literal", 0, 3},
      {"0o19", "invalid digit for a base 8 literal", 3, 4},
      {"0b", "no valid digits found for number", 0, 2},
      {"2.0em", "expected at least one digit in exponent", 0, 5},
      {"0b1e1", "binary float literal is not supported", 0, 5},
      {"0o7.0", "octal float literal is not supported", 0, 5},
      {R"('a'_)", "underscore literal suffix is not allowed", 3, 4},
      {"x", "invalid literal", 0, 1},
  };
  for (const Case& c : cases) {
    std::optional<LiteralError> error = check_literal(c.text);
    if (!c.message) {
      EXPECT_FALSE(error.has_value()) << c.text << ": " << (error ? error->message : "");
      continue;
    }
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->message, c.message) << c.text;
    EXPECT_EQ(error->begin, c.begin) << c.text;
    EXPECT_EQ(error->end, c.end) << c.text;
  }
  // Six bytes: c, r, quote, a, NUL, quote. The explicit length is needed because the table's const
  // char* would be cut at the NUL.
  std::string nul_in_raw_c("cr\"a\0\"", 6);
  ASSERT_TRUE(check_literal(nul_in_raw_c).has_value());
  EXPECT_EQ(check_literal(nul_in_raw_c)->message,
            "null characters in C string literals are not supported");
}

TEST(ScanLiteral, FindsTheExtentInSource) {
  struct Case {
    const char* source;
    size_t offset;
    // Zero without an error means that no literal starts at the offset, as for `ident`. Rows with
    // an error do not have their length compared.
    size_t length;
    const char* error;
  };
  // The suffix counts towards the extent: six bytes of string and three of `suf` make 9. In `1..2`
  // the dots are not part of the number, so it ends after 1 byte, and in the r## row a quote with
  // a single # behind it does not close the string.
  const Case cases[] = {
      {R"(x = "a\"b"suf;)", 4, 9, nullptr},
      {"1..2", 0, 1, nullptr},
      {"1.0.1", 0, 3, nullptr},
      {R"(r##"a"#"## + 1)", 0, 10, nullptr},
      {"'a' b", 0, 3, nullptr},
      {"'a/'", 0, 0, "unterminated character literal"},
      {R"(br#"x)", 0, 0, "unterminated raw string"},
      {"ident", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    LiteralScan scan = scan_literal(c.source, c.offset);
    if (c.error) {
      ASSERT_TRUE(scan.error.has_value()) << c.source;
      EXPECT_EQ(scan.error->message, c.error) << c.source;
    } else {
      EXPECT_FALSE(scan.error.has_value()) << c.source;
      EXPECT_EQ(scan.length, c.length) << c.source;
    }
  }
}

}  // namespace
}  // namespace syntax
