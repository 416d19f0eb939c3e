/*
 * Checks how source text turns into token trees, byte ranges and error messages. Most tests are
 * tables: the source is lexed, the tree is flattened into one line of words, and that line is
 * compared with the expected text. Byte ranges are added on request and are looked up in the map
 * filled by the same run, since a span is only an id. The error table calls the lexer directly
 * because it needs the failing span as well as the message. The later tests check general
 * properties instead: a cap on nesting, random input, and printing followed by lexing again.
 */
#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "syntax/literal.h"

namespace syntax {
namespace {

// Tokens written one per word: `id:x`, `id:r#x`, `p:+` (alone), `pj:+` (joint),
// `lit:1.0`, groups as `( ... )`; with spans, `@begin..end` after each token and the
// open and close delimiters' ranges after their characters.
void describe(const TokenStream& tokens, const SourceMap& map, bool spans, std::string& out) {
  // Ranges are half-open byte offsets, so `0..1` is the first byte.
  auto range = [&](Span s) {
    SourceMap::Range r = map.range(s);
    return std::to_string(r.begin) + ".." + std::to_string(r.end);
  };
  for (const TokenTree& t : tokens.trees) {
    // The output string is shared by the recursive calls, so this puts one space before every
    // token except the very first, inside groups too: `f(x)` becomes `id:f ( id:x )`.
    if (!out.empty()) out += ' ';
    // The range of the whole token. For a group it is printed last, behind the closing delimiter's
    // own range, so `(8..9 ... )21..22@8..22` is a group over bytes 8 to 22.
    std::string at = spans ? "@" + range(t.span) : "";
    if (t.is_ident()) {
      out += "id:" + t.as_ident().to_string() + at;
    } else if (t.is_punct()) {
      out += (t.spacing == Spacing::Joint ? "pj:" : "p:") + std::string(1, t.ch) + at;
    } else if (t.is_literal()) {
      out += "lit:" + t.text + at;
    } else {
      // Only a group is left here. A delimiter that is neither parenthesis nor bracket is shown as
      // a brace.
      const char* open = t.delimiter == Delimiter::Parenthesis ? "("
                         : t.delimiter == Delimiter::Bracket   ? "["
                                                               : "{";
      const char* close = t.delimiter == Delimiter::Parenthesis ? ")"
                          : t.delimiter == Delimiter::Bracket   ? "]"
                                                                : "}";
      out += open + (spans ? range(t.span_open) : "");
      describe(t.stream, map, spans, out);
      // The space is added unconditionally, so an empty group reads `( )`.
      out += std::string(" ") + close + (spans ? range(t.span_close) + at : "");
    }
  }
}

// A lexing error comes back as text too, so a table entry that fails to lex shows the message in
// the mismatch. The map is local, which is why ranges are turned into text before returning.
std::string lexed(std::string_view source, bool spans = false) {
  SourceMap map;
  Result<TokenStream> tokens = lex(source, map);
  if (!tokens.ok()) return "error: " + tokens.error().message;
  std::string out;
  describe(*tokens, map, spans, out);
  return out;
}

struct Case {
  const char* source;
  const char* tokens;
};

// Expected shapes are those the compiler hands to a procedural macro.
TEST(Lexer, TokensAreShapedAsTheCompilerHandsThem) {
  // A dot joins a number unless another dot or an identifier follows: `1.` before a space is one
  // literal, `1..2` is a number, two dots and a number, and `1.foo()` leaves the dot alone. A
  // second dot ends the literal, so `1.0.1` splits after `1.0`, while in `x.0.1` the part `0.1`
  // stays whole. After `0x`, letters are digits first: `0x1e5` has no exponent and `0x1f32` no
  // suffix.
  const Case cases[] = {
      // Number splits.
      {"x.0.1", "id:x p:. lit:0.1"},
      {"1.0.1", "lit:1.0 p:. lit:1"},
      {"1. + 1..2", "lit:1. p:+ lit:1 pj:. p:. lit:2"},
      {"1.foo()", "lit:1 p:. id:foo ( )"},
      {"1.e3 1._x", "lit:1 p:. id:e3 lit:1 p:. id:_x"},
      {"1e5 1E+3_f32 1_e5 0x1e5 1f32 0xffu8 0x1f32 0b1010_1010i8 0o17 1_000.5_0 2.0f32 1.5e-5f64",
       "lit:1e5 lit:1E+3_f32 lit:1_e5 lit:0x1e5 lit:1f32 lit:0xffu8 lit:0x1f32 lit:0b1010_1010i8 "
       "lit:0o17 lit:1_000.5_0 lit:2.0f32 lit:1.5e-5f64"},
      {"-1 -1.5", "p:- lit:1 p:- lit:1.5"},
      {"1.0e10.5 x.1e5 x.1.e 1...2 1.0..2.0 1e5.e",
       "lit:1.0e10 p:. lit:5 id:x p:. lit:1e5 id:x p:. lit:1 p:. id:e lit:1 pj:. pj:. p:. lit:2 "
       "lit:1.0 pj:. p:. lit:2.0 lit:1e5 p:. id:e"},
      {"00.5 09 0E0 1__2.3__4e__5 1_u8 0b1_ 0x_f",
       "lit:00.5 lit:09 lit:0E0 lit:1__2.3__4e__5 lit:1_u8 lit:0b1_ lit:0x_f"},
      // Lifetimes, labels and characters.
      {"'a 'static '_ 'r#fn", "pj:' id:a pj:' id:static pj:' id:_ pj:' id:r#fn"},
      {"'r#a 'b' 'r#é:", "pj:' id:r#a lit:'b' pj:' id:r#é p::"},
      {"&'a mut T", "p:& pj:' id:a id:mut id:T"},
      {"&&'a +'a", "pj:& p:& pj:' id:a p:+ pj:' id:a"},  // a lifetime is not punctuation
      {"'a: loop { break 'a; }", "pj:' id:a p:: id:loop { id:break pj:' id:a p:; }"},
      {R"('a' '\'' b'x' b'\\' '"')", R"(lit:'a' lit:'\'' lit:b'x' lit:b'\\' lit:'"')"},
      // Strings of every kind, suffixes.
      {R"("a\nb" r#"a"b"# br"x" b"y" c"z" cr#"w"#)",
       R"(lit:"a\nb" lit:r#"a"b"# lit:br"x" lit:b"y" lit:c"z" lit:cr#"w"#)"},
      {R"(r###"a"##"### r##"x"###)", R"(lit:r###"a"##"### lit:r##"x"## p:#)"},
      {R"("s"suffix 'c'suf 1u8suffix)", R"(lit:"s"suffix lit:'c'suf lit:1u8suffix)"},
      {"\"line\\\n   continued\"", "lit:\"line\\\n   continued\""},
      // Identifiers.
      {"r#type r#match", "id:r#type id:r#match"},
      {"é 日本語 ℘ _ _a a·b", "id:é id:日本語 id:℘ id:_ id:_a id:a·b"},
      // Punctuation spacing.
      {"a::b::<c> x->y x=>y",
       "id:a pj:: p:: id:b pj:: pj:: p:< id:c p:> id:x pj:- p:> id:y id:x "
       "pj:= p:> id:y"},
      {"x<<=y a...b", "id:x pj:< pj:< p:= id:y id:a pj:. pj:. p:. id:b"},
      {"#[derive(Debug)] #![allow(x)] $crate ?Sized",
       "p:# [ id:derive ( id:Debug ) ] pj:# p:! [ id:allow ( id:x ) ] p:$ id:crate p:? id:Sized"},
      {"a + /* c */ +b +// c\n+", "id:a p:+ p:+ id:b p:+ p:+"},
      {"+/**/+ a/**/b a//b", "p:+ p:+ id:a id:b id:a"},
      {"Vec<Vec<T>>", "id:Vec p:< id:Vec p:< id:T pj:> p:>"},
      // Comments, whitespace.
      {"a /* x /* nested */ still */ b", "id:a id:b"},
      {"a\r\n\tb\x0b\x0c c\u2028d\xC2\x85"
       "e",
       "id:a id:b id:c id:d id:e"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lexed(c.source), c.tokens) << c.source;
}

TEST(Lexer, SpansAreByteRangesOfTheSource) {
  const char* source =
      "#[derive(Debug, Error)]\n"
      "pub enum E<'a, T: ?Sized> {\n"
      "    /// Bad input.\n"
      "    #[error(\"bad {0:?}\")]\n"
      "    Bad(&'a T),\n"
      "    Io { #[from] source: io::Error },\n"
      "}";
  // Tokens made from one piece of source share its range: the quote and name of `'a` both have
  // 35..37, and every token of the doc comment's attribute, delimiters included, has 56..70. In
  // the written attribute `#[derive(...)]` each token has a range of its own.
  EXPECT_EQ(lexed(source, true),
            "p:#@0..1 [1..2 id:derive@2..8 (8..9 id:Debug@9..14 p:,@14..15 id:Error@16..21 "
            ")21..22@8..22 ]22..23@1..23 id:pub@24..27 id:enum@28..32 id:E@33..34 p:<@34..35 "
            "pj:'@35..37 id:a@35..37 p:,@37..38 id:T@39..40 p::@40..41 p:?@42..43 "
            "id:Sized@43..48 p:>@48..49 {50..51 p:#@56..70 [56..70 id:doc@56..70 p:=@56..70 "
            "lit:\" Bad input.\"@56..70 ]56..70@56..70 p:#@75..76 [76..77 id:error@77..82 "
            "(82..83 lit:\"bad {0:?}\"@83..94 )94..95@82..95 ]95..96@76..96 id:Bad@101..104 "
            "(104..105 p:&@105..106 pj:'@106..108 id:a@106..108 id:T@109..110 "
            ")110..111@104..111 p:,@111..112 id:Io@117..119 {120..121 p:#@122..123 [123..124 "
            "id:from@124..128 ]128..129@123..129 id:source@130..136 p::@136..137 "
            "id:io@138..140 pj::@140..141 p::@141..142 id:Error@142..147 }148..149@120..149 "
            "p:,@149..150 }151..152@50..152");
}

TEST(Lexer, DocCommentsBecomeDocAttributes) {
  // The kind of comment decides the shape: outer ones give `#[...]`, inner ones `#![...]`. The
  // text keeps its leading space. A carriage return right before the line feed belongs to the line
  // end and is dropped, while one inside the text is an error, as the error table shows.
  const Case cases[] = {
      {"/// outer", R"(p:# [ id:doc p:= lit:" outer" ])"},
      {"//! inner", R"(p:# p:! [ id:doc p:= lit:" inner" ])"},
      {"/** block */", R"(p:# [ id:doc p:= lit:" block " ])"},
      {"/*! inner block */", R"(p:# p:! [ id:doc p:= lit:" inner block " ])"},
      {"/** a /* nested */ b */", R"(p:# [ id:doc p:= lit:" a /* nested */ b " ])"},
      {"///", R"(p:# [ id:doc p:= lit:"" ])"},
      {"/// x\r\n", R"(p:# [ id:doc p:= lit:" x" ])"},
      // The text is escaped like the compiler's `escape_debug` of each character.
      {"/// it's \"q\" \\ \t e\u0301 \u200b \x7f é",
       R"(p:# [ id:doc p:= lit:" it\'s \"q\" \\ \t e\u{301} \u{200b} \u{7f} é" ])"},
      // Not doc comments.
      {"//// plain", ""},
      {"/***/ /**/ /*** plain */ // plain", ""},
      {"+/// d\n+", R"(p:+ p:# [ id:doc p:= lit:" d" ] p:+)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lexed(c.source), c.tokens) << c.source;
  // The seven tokens, counting the group as one token with two delimiters, all cover bytes 2 to 7,
  // the whole comment without the `x` before it.
  EXPECT_EQ(lexed("x //! y", true),
            R"(id:x@0..1 p:#@2..7 p:!@2..7 [2..7 id:doc@2..7 p:=@2..7 lit:" y"@2..7 ]2..7@2..7)");
}

TEST(Lexer, SkipsByteOrderMarkAndShebang) {
  // Skipped bytes still count in the offsets. The byte order mark takes three, so `fn` starts at
  // 3; the shebang line with its line feed takes nineteen, so there it starts at 19.
  EXPECT_EQ(lexed("\xEF\xBB\xBF"
                  "fn",
                  true),
            "id:fn@3..5");
  EXPECT_EQ(lexed("#!/usr/bin/env run\nfn", true), "id:fn@19..21");
  // `#![` is an inner attribute, also behind whitespace and plain comments.
  EXPECT_EQ(lexed("#! /* c */ [a]"), "pj:# p:! [ id:a ]");
  EXPECT_EQ(lexed(" #!/bin"), "pj:# pj:! p:/ id:bin");  // not at the very start
}

// The range is in bytes, end excluded, and may be empty when the error lies at the end of the
// input.
struct ErrorCase {
  const char* source;
  const char* message;
  uint32_t begin;
  uint32_t end;
};

TEST(Lexer, ErrorsPointAtTheOffendingBytes) {
  const ErrorCase cases[] = {
      {"x \"abc", "unterminated double quote string", 2, 3},
      {"b\"abc", "unterminated double quote byte string", 0, 2},
      {"b'a", "unterminated byte constant", 0, 2},
      {"'\\u{41}", "unterminated character literal", 0, 1},
      {"c\"x", "unterminated C string", 0, 2},
      {"r#\"abc\"", "unterminated raw string", 0, 3},
      {"r#1", "found invalid character; only `#` is allowed in raw string delimitation: 1", 2, 3},
      {"x r##", "found invalid character; only `#` is allowed in raw string delimitation: \\u{0}",
       5, 5},
      {"'r#a'", "character literal may only contain one codepoint", 0, 5},
      {"x /* a /* b */", "unterminated block comment", 2, 4},
      {"/** doc", "unterminated block doc-comment", 0, 2},
      {"(]", "mismatched closing delimiter: `]`", 1, 2},
      {"a)", "unexpected closing delimiter: `)`", 1, 2},
      {"fn f() { if x {}", "this file contains an unclosed delimiter", 7, 8},
      {"a \\ b", "unknown start of token: \\", 2, 3},
      {"x \u2192 y", "unknown start of token: \\u{2192}", 2, 5},
      {"x \x01", "unknown start of token: \\u{1}", 2, 3},
      {"\"a\\qb\"", "unknown character escape: `q`", 2, 4},
      {"'ab'", "character literal may only contain one codepoint", 0, 4},
      {"''", "empty character literal", 0, 2},
      {"'\t'", "character constant must be escaped: `\\t`", 1, 2},
      {"\"\\x80\"", "out of range hex escape", 1, 5},
      {"b\"\xC3\xA9\"", "non-ASCII character in byte string literal", 2, 4},
      {"c\"\\0\"", "null characters in C string literals are not supported", 2, 4},
      {"\"\\u{d800}\"", "invalid unicode character escape", 1, 9},
      {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 2, 3},
      {"/// a\rb", "bare CR not allowed in doc-comment", 5, 6},
      {"0b102", "invalid digit for a base 2 literal", 4, 5},
      {"x 0x", "no valid digits found for number", 2, 4},
      {"1e", "expected at least one digit in exponent", 0, 2},
      {"0x1.5", "hexadecimal float literal is not supported", 0, 5},
      {"\"a\"_", "underscore literal suffix is not allowed", 3, 4},
      {"a\"b\"", "prefix `a` is unknown", 0, 1},
      {"k#x", "prefix `k` is unknown", 0, 1},
      {"'ab#", "prefix `'ab` is unknown", 0, 3},
      {"'0", "lifetimes cannot start with a number", 0, 2},
      {"r#self", "`self` cannot be a raw identifier", 0, 6},
      {"'r#_", "`_` cannot be a raw lifetime", 0, 4},
      {"a\xFF"
       "b",
       "invalid UTF-8", 1, 2},
      {"\xED\xA0\x80", "invalid UTF-8", 0, 1},  // an encoded surrogate
  };
  for (const ErrorCase& c : cases) {
    SourceMap map;
    Result<TokenStream> tokens = lex(c.source, map);
    // Stops the whole test, because the error must not be read from a result that holds tokens.
    ASSERT_FALSE(tokens.ok()) << c.source;
    EXPECT_EQ(tokens.error().message, c.message) << c.source;
    // An error carries a start and an end span. The lexer puts the same one in both, so the range
    // of the start describes the whole error.
    EXPECT_EQ(tokens.error().start, tokens.error().end) << c.source;
    SourceMap::Range r = map.range(tokens.error().start);
    EXPECT_EQ(r.begin, c.begin) << c.source;
    EXPECT_EQ(r.end, c.end) << c.source;
  }
}

TEST(Lexer, NestingIsCappedWithoutRecursion) {
  // A depth of 3 gives `((()))`.
  auto nested = [](size_t depth) { return std::string(depth, '(') + std::string(depth, ')'); };
  SourceMap map;
  Result<TokenStream> ok = lex(nested(size_t(kMaxNestingDepth)), map);
  ASSERT_TRUE(ok.ok());
  // Descends one level per step through a pointer. The size check in the loop guards the access to
  // the only child, and after the last step the innermost group must be empty.
  const TokenStream* level = &*ok;
  for (int i = 0; i < kMaxNestingDepth; ++i) {
    ASSERT_EQ(level->size(), 1u);
    level = &level->trees[0].stream;
  }
  EXPECT_TRUE(level->empty());

  // The first depth is just over the limit. The second, about a million openers, would exhaust the
  // stack if the lexer called itself for each one.
  for (size_t depth : {size_t(kMaxNestingDepth) + 1, size_t(1) << 20}) {
    SourceMap deep_map;
    Result<TokenStream> deep = lex(nested(depth), deep_map);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, kNestingTooDeepMessage);
    // The opener for level n+1 sits at byte n, so with a limit of 3 bytes 0 to 2 would be accepted
    // and byte 3 reported.
    SourceMap::Range r = deep_map.range(deep.error().start);
    EXPECT_EQ(r.begin, uint32_t(kMaxNestingDepth));  // the first opener past the limit
    EXPECT_EQ(r.end, uint32_t(kMaxNestingDepth) + 1);
  }
}

// Whatever the bytes, lexing ends with tokens or an error inside the source, and
// every literal it produces passes the literal checks.
TEST(Lexer, SurvivesArbitraryBytes) {
  // Fragments that open, close or continue quotes, raw strings, comments, escapes and numbers.
  // Mixed at random they reach unfinished constructs far more often than plain random bytes would.
  static const char* const kPieces[] = {"'", "\"", "r", "#",  "b",  "c", "\\", "u{",   "}",
                                        "(", ")",  "[", "]",  "/",  "*", "!",  "0x",   "1",
                                        "e", ".",  "_", "\n", "\r", " ", "é",  "\xff", "a"};
  // The seed is fixed and the numbers are reduced with `%` instead of a library distribution, so
  // the same sources are built on every platform and a failure can be repeated.
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string source;
    size_t length = rng() % 20;
    for (size_t i = 0; i < length; ++i) {
      // About one piece in six is a raw byte, which brings in zero bytes and broken UTF-8.
      if (rng() % 6 == 0)
        source += char(rng() % 256);
      else
        source += kPieces[rng() % std::size(kPieces)];
    }
    SourceMap map;
    Result<TokenStream> tokens = lex(source, map);
    if (!tokens.ok()) {
      SourceMap::Range r = map.range(tokens.error().start);
      // Equality is allowed in both checks, since an error at the end of the input has an empty
      // range there.
      EXPECT_LE(r.begin, r.end) << source;
      EXPECT_LE(r.end, source.size()) << source;
      continue;
    }
    // Groups are visited through a work list instead of recursion. The pointers lead into the
    // lexed result, which stays unchanged during the walk.
    std::vector<const TokenStream*> pending{&*tokens};
    while (!pending.empty()) {
      const TokenStream* s = pending.back();
      pending.pop_back();
      for (const TokenTree& t : s->trees) {
        if (t.is_group()) pending.push_back(&t.stream);
        if (t.is_literal()) {
          // A returned value would be a complaint, so an empty optional means the literal passed.
          EXPECT_FALSE(check_literal(t.text).has_value()) << source;
          EXPECT_NE(literal_kind(t.as_literal()), LiteralKind::Invalid) << source;
        }
      }
    }
  }
}

// Printing tokens as source text and lexing that again gives the same tokens.
TEST(Lexer, SourceStringRelexesToTheSameTokens) {
  const char* sources[] = {
      ("impl<'a, T: Clone + 'static> Foo<'a, T> where T: Default { fn f(&self) -> Option<&T> "
       "{ x.0.1 += 1..=2; a::<B>::c!(#[x] y); } }"),
      "match x { 0..=9 | b'a' => {} _ if y => (), } /// doc\nstruct S;",
      "let x = r#\"raw\"# .len() >>= -1.5e3_f64 ?; 'a: loop { break 'a }",
  };
  for (const char* source : sources) {
    SourceMap map;
    Result<TokenStream> tokens = lex(source, map);
    ASSERT_TRUE(tokens.ok()) << source;
    std::string printed = to_source_string(*tokens);
    // Ranges are left out because printing may change the whitespace. Spacing is still compared,
    // so a joint mark printed apart from its neighbour would fail, as would printed text that no
    // longer lexes.
    EXPECT_EQ(lexed(printed), lexed(source)) << printed;
  }
}

TEST(SourceMap, LineAndColumnCountCharacters) {
  // By bytes: `a` 0, `b` 1, line feed 2, `ç` 3 and 4, `d` 5, line feeds 6 and 7, `x` 8. Lines and
  // columns start at 1.
  std::string source = "ab\nçd\n\nx";
  SourceMap map;
  using LC = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(map.line_col(source, 0), LC(1, 1));
  EXPECT_EQ(map.line_col(source, 2), LC(1, 3));
  EXPECT_EQ(map.line_col(source, 3), LC(2, 1));
  EXPECT_EQ(map.line_col(source, 5), LC(2, 2));  // after the two bytes of `ç`
  EXPECT_EQ(map.line_col(source, 7), LC(3, 1));
  EXPECT_EQ(map.line_col(source, 8), LC(4, 1));
  EXPECT_EQ(map.line_col(source, 100), LC(4, 2));  // clamped to the end
  // Registers a range and returns the id under which it can be looked up.
  Span s = map.add(3, 5);
  EXPECT_EQ(map.range(s).begin, 3u);
  EXPECT_EQ(map.range(Span{999}).end, 0u);  // unknown ids read as the call site
}

}  // namespace
}  // namespace syntax
