/*
 * Checks the binary token format in both directions, the text runs that shorten answers, and the C
 * entry that takes and returns such buffers. Small builders make token streams by hand; `dump`
 * flattens a stream to a string so that two can be compared with spans and spacing included.
 * `encode` writes inputs and `encode_output` writes answers, in which stretches of call-site
 * tokens may be packed as source text. `decode` reads both, but accepts text records only when
 * given a lexer such as `lex_at_call_site`, so answers have to be decoded with one. `records`
 * walks the bytes by itself to show where the encoder placed its runs.
 */
#include "syntax/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/ffi.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"

namespace syntax::wire {
namespace {

// In these builders span 0 is the call site, and it is the default. That choice matters in the
// text-run tests: a token with another span can't be part of a run.
TokenTree ident(const char* t, uint32_t span = 0, bool raw = false) {
  return Ident{t, raw, Span{span}};
}
TokenTree punct(char c, Spacing s = Spacing::Alone, uint32_t span = 0) {
  return Punct{c, s, Span{span}};
}
// The text is the literal's source form, quotes included, so the string msg is passed as
// `"\"msg\""`.
TokenTree literal(const char* t, uint32_t span = 0) {
  return Literal{t, Span{span}};
}
// The three spans go in the order whole, open, close, which is also their order on the wire.
TokenTree group(Delimiter d, TokenStream s, uint32_t whole = 0, uint32_t open = 0,
                uint32_t close = 0) {
  return Group{d, Span{whole}, Span{open}, Span{close}, std::move(s)};
}
TokenStream stream(std::vector<TokenTree> trees) {
  TokenStream out;
  for (TokenTree& tree : trees)
    out.push(std::move(tree));
  return out;
}

// Every field the format carries, in pre-order, spans included.
void dump(const TokenStream& s, std::string& out) {
  // Each token ends with a space and carries its span after `@`. For example, a joint colon with
  // span 200 gives `P::j@200 `, and a raw identifier x with span 1 gives `R:x@1 `.
  for (const TokenTree& t : s.trees) {
    switch (t.kind) {
      case TokenTree::Kind::Group:
        // All three spans are written separately, so an encoder that mixed up the opening and
        // closing span would produce a different dump.
        out += "G" + std::to_string(static_cast<int>(t.delimiter)) + "@" +
               std::to_string(t.span.id) + "/" + std::to_string(t.span_open.id) + "/" +
               std::to_string(t.span_close.id) + "[";
        dump(t.stream, out);
        out += "]";
        break;
      case TokenTree::Kind::Ident:
        out += (t.raw ? "R:" : "I:") + t.text + "@" + std::to_string(t.span.id);
        break;
      case TokenTree::Kind::Punct:
        out += std::string("P:") + t.ch + (t.spacing == Spacing::Joint ? "j" : "a") + "@" +
               std::to_string(t.span.id);
        break;
      case TokenTree::Kind::Literal:
        out += "L:" + t.text + "@" + std::to_string(t.span.id);
        break;
    }
    out += " ";
  }
}
std::string dump(const TokenStream& s) {
  std::string out;
  dump(s, out);
  return out;
}

// `struct r#E<'a> { x: Vec<&'a u8>, }` with a distinct span for every token, an
// invisible group, a literal, a multi-byte varint span id and a located call-site one.
TokenStream sample() {
  // The spans differ so that a swap between any two tokens shows up. Span 300000 is above 16383,
  // the largest value two varint bytes can hold, and so takes three.
  return stream({
      punct('#', Spacing::Alone, 1),
      group(Delimiter::Bracket,
            stream({ident("error", 3),
                    group(Delimiter::Parenthesis, stream({literal("\"oops {0}\"", 5)}), 6, 7, 8)}),
            2, 9, 10),
      ident("struct", 11),
      ident("E", 12, true),
      punct('<', Spacing::Alone, 13),
      punct('\'', Spacing::Joint, 14),
      ident("a", 15),
      punct('>', Spacing::Alone, 16),
      group(Delimiter::Brace,
            stream({ident("x", 17), punct(':', Spacing::Alone, 18),
                    group(Delimiter::None,
                          stream({ident("Vec", 19), punct('<', Spacing::Alone, 20),
                                  punct('&', Spacing::Alone, 21), punct('\'', Spacing::Joint, 22),
                                  ident("a", 23), ident("u8", 24),
                                  punct('>', Spacing::Alone, 300000)}),
                          25, 26, 27),
                    punct(',', Spacing::Alone, located_at_call_site(Span{28}).id)}),
            29, 30, 31),
  });
}

TEST(Wire, RoundTripKeepsEveryFieldAndFlags) {
  TokenStream in = sample();
  // The last value sets all 32 bits and needs five varint bytes, while the first fits in one.
  // Flags have to come back unchanged, including bits without a known meaning.
  for (uint32_t flags : {0u, kFlagProvideSupported, 0xffffffffu}) {
    std::string bytes = encode(in, flags);
    Result<Decoded> out = decode(bytes);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->flags, flags);
    EXPECT_EQ(dump(out->tokens), dump(in));
  }
  // Without text runs the output encoding is the same format.
  Result<Decoded> out = decode(encode_output(in, false));
  // `decode` gets no lexer here and would refuse a text record, so success also shows that passing
  // false turned the runs off.
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(dump(out->tokens), dump(in));
}

TEST(Wire, ByteLayoutIsTheOneTheRustSideWrites) {
  TokenStream in = stream({ident("x", 1, true), punct(':', Spacing::Joint, 200),
                           group(Delimiter::Brace, stream({literal("1", 0)}), 2, 3, 4)});
  // The tags are spelled as numbers rather than through `Tag`, so a change to the values fails
  // here instead of passing unnoticed on both ends. Span 200 becomes two bytes: the low seven bits
  // are 0x48, with the continuation bit 0xc8, followed by 200 >> 7 = 1. The top level has no end
  // marker; only the group is closed by a 0.
  std::string expected = {
      1, 3,                    // version, flags (varint)
      3, 1,   1,      'x',     // raw ident, span 1, len 1
      5, ':', '\xc8', 1,       // joint punct, span 200 as varint
      1, 1,   2,      3,   4,  // brace group, spans
      6, 0,   1,      '1',     // literal at the call site
      0,                       // end of group
  };
  EXPECT_EQ(encode(in, 3), expected);
}

TEST(Wire, InputGroupsPastTheCapArriveEmpty) {
  // Builds the bytes directly, in a loop, because encoding a tree 100000 levels deep would first
  // require such a tree.
  auto nested = [](int depth) {
    std::string bytes = {static_cast<char>(kVersion), 0};
    // The group at index i gets span i % 100 + 1, so index 0 has span 1, index 99 has 100 and
    // index 100 starts again at 1.
    for (int i = 0; i < depth; ++i) {
      bytes += static_cast<char>(Tag::Group);
      bytes += static_cast<char>(Delimiter::Parenthesis);
      // span ids 1.. (two-byte varints past 127 are fine; keep them one byte here)
      bytes += static_cast<char>(i % 100 + 1);
      bytes += '\0';
      bytes += '\0';
    }
    // The groups hold nothing but each other, so all closing tags come together at the end, one
    // per level.
    bytes.append(static_cast<size_t>(depth), static_cast<char>(Tag::End));
    return bytes;
  };
  // The group one past the cap is kept with its spans and without its content, however
  // deep the content goes.
  for (int depth : {kMaxNestingDepth, kMaxNestingDepth + 1, kMaxNestingDepth + 2, 100000}) {
    Result<Decoded> decoded = decode(nested(depth));
    ASSERT_TRUE(decoded.ok()) << depth;
    const TokenTree* innermost = &decoded->tokens.trees[0];
    int levels = 1;
    // Follows the first child until a group is empty, counting the outermost as level 1. A group
    // emptied by the cap looks the same here as one that was empty in the input.
    for (; !innermost->stream.empty(); ++levels)
      innermost = &innermost->stream.trees[0];
    // At the cap all levels survive. At one past it the last group was empty anyway, and for
    // anything deeper the count stays at cap + 1.
    EXPECT_EQ(levels, std::min(depth, kMaxNestingDepth + 1));
    // The innermost group reached has index `levels - 1`, because indices start at 0. Its span
    // shows that it is the real group from that depth and not a placeholder.
    EXPECT_EQ(innermost->span.id, static_cast<uint32_t>((levels - 1) % 100 + 1));
    EXPECT_TRUE(innermost->is_group(Delimiter::Parenthesis));
  }
  // Content past the cap is still checked: a truncated one is malformed.
  std::string truncated = nested(kMaxNestingDepth + 3);
  // The buffer ends in cap + 3 closing bytes, of which this removes cap + 2. The one left closes
  // the innermost group, so the others stay open, including one inside the content that is
  // dropped.
  truncated.resize(truncated.size() - kMaxNestingDepth - 2);
  EXPECT_FALSE(decode(truncated).ok());
  // Answers may lie deeper, by the engine's own groups around the user's tokens.
  EXPECT_TRUE(decode(nested(kMaxAnswerNestingDepth), lex_at_call_site).ok());
  // Past its own, larger cap an answer is refused, whereas an input has the group emptied and
  // decodes.
  Result<Decoded> answer = decode(nested(100000), lex_at_call_site);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, kNestingTooDeepMessage);
  // The first group over the cap has zero-based index `kMaxAnswerNestingDepth`, so the error
  // points at the span built from that index.
  EXPECT_EQ(answer.error().start.id, static_cast<uint32_t>(kMaxAnswerNestingDepth % 100 + 1));
}

TEST(Wire, MalformedBuffersAreErrorsNotCrashes) {
  // A correct version and zero flags, put before most rows so that the failure has to come from
  // the bytes that follow.
  const std::string v = {static_cast<char>(kVersion), 0};
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the row with flags wider than 32 bits, the first four bytes supply 28 bits and the fifth is
  // shifted by 28. Its value 0x1f has five bits, so bit 32 would be set; 0x0f would be the largest
  // that fits. The single NUL is built with a count because the literal `"\0"` would convert to an
  // empty string.
  const Case cases[] = {
      {"empty", ""},
      {"wrong version", std::string{9, 0}},
      {"flags truncated", std::string{static_cast<char>(kVersion), '\x80'}},
      {"flags wider than 32 bits",
       std::string{static_cast<char>(kVersion), '\xff', '\xff', '\xff', '\xff', '\x1f'}},
      {"unknown tag", v + "\x09"},
      {"end without group", v + std::string(1, '\0')},
      {"group left open", v + std::string{1, 0, 1, 2, 3}},
      {"bad delimiter", v + std::string{1, 7, 1, 2, 3, 0}},
      {"group spans truncated", v + std::string{1, 0, 1}},
      {"ident without text", v + std::string{2, 1, 0}},
      {"ident longer than the buffer", v + std::string{2, 1, 5, 'a'}},
      {"literal truncated", v + std::string{6, 1}},
      {"punct that is not punctuation", v + std::string{4, 'a', 1}},
      {"punct NUL", v + std::string{4, 0, 1}},
      {"punct span missing", v + std::string{4, ','}},
      {"text in an input", v + std::string{7, 1, 'x'}},
      {"raw identifier that cannot be raw", v + std::string{3, 1, 4, 's', 'e', 'l', 'f'}},
      {"raw underscore", v + std::string{3, 1, 1, '_'}},
  };
  for (const Case& c : cases) {
    Result<Decoded> r = decode(c.bytes);
    EXPECT_FALSE(r.ok()) << c.what;
  }
  // Every prefix and every single-byte corruption of a valid buffer decodes or fails
  // cleanly (run under the sanitizers this also checks the bounds).
  std::string good = encode(sample(), 1);
  // The outcome isn't asserted, since some prefixes are valid: one that ends between two top-level
  // tokens is a complete buffer of its own.
  for (size_t n = 0; n < good.size(); ++n)
    (void)decode(good.substr(0, n)).ok();
  for (size_t i = 0; i < good.size(); ++i) {
    // These values hit different parts of the reader: 0x00 closes a group, 0x01 opens one, 0x07 is
    // the tag of a text record, 0x7f is the largest one-byte varint, and 0x80 and 0xff announce
    // another varint byte.
    for (int b : {0x00, 0x01, 0x07, 0x7f, 0x80, 0xff}) {
      // A fresh copy each time, so that at most one byte differs from the valid buffer.
      std::string bad = good;
      bad[i] = static_cast<char>(b);
      (void)decode(bad, lex_at_call_site).ok();
    }
  }
}

TEST(Wire, RunSafeLiterals) {
  for (const char* ok : {"\"\"",
                         "\"plain\"",
                         "\"a {0} b\"",
                         "\"\\n\\r\\t\\\\\\0\\'\\\"\"",
                         "\"\\x7f\"",
                         "\"\\u{1F600}\"",
                         "\"\\u{0}\"",
                         "\"line \\\n   next\"",
                         "\"\xc3\xa9\"",
                         "\"x\"suffix",
                         "r\"raw \\q\"",
                         "r#\"has \" quote\"#",
                         "r##\"a\"#b\"##",
                         "\"\\\\u{1_0}\"",  // an escaped backslash, then text
                         "0",
                         "42",
                         "1_000",
                         "7u8",
                         "0x1F",
                         "0xffusize",
                         "0o17",
                         "0b1010_i32"}) {
    EXPECT_TRUE(is_run_safe_literal(ok)) << ok;
  }
  for (const char* bad : {"",
                          "\"",
                          "\"abc",
                          "\"\\q\"",
                          "\"\\x80\"",
                          "\"\\x7\"",
                          "\"\\u{}\"",
                          "\"\\u{D800}\"",
                          "\"\\u{110000}\"",
                          "\"\\u{1234567}\"",
                          "\"\\u1234\"",
                          "\"cr\rlf\"",
                          "\"\xff\"",
                          "\"\xc3\"",
                          "\"x\"_",
                          "\"x\"1",
                          "\"a\" \"b\"",
                          "r\"open",
                          "r#\"x\"",
                          "r#x",
                          "-1",
                          "1e5",
                          "1.5",
                          "0x",
                          "0b2",
                          "0o8",
                          "1foo",
                          "'a'",
                          "b\"x\"",
                          "c\"x\"",
                          "1 ",
                          " 1",
                          "1 // c"}) {
    EXPECT_FALSE(is_run_safe_literal(bad)) << bad;
  }
  // Valid literals outside the plain form that the proc-macro crate checks for itself.
  for (const char* unchecked : {"\"crlf\r\n\"", "r\"crlf\r\n\"", "\"line \\\r\n next\"",
                                "\"\\u{1_0}\"", "\"x\"_y", "\"x\"\xc3\xa9"}) {
    // A false result from `check_literal` therefore doesn't prove that a literal is invalid, only
    // that it isn't in the plain form.
    EXPECT_FALSE(check_literal(unchecked)) << unchecked;
    EXPECT_FALSE(is_run_safe_literal(unchecked)) << unchecked;
  }
}

// Output buffers as a list of records: "T:<text>" for runs, "*" for any other record.
std::vector<std::string> records(const std::string& bytes) {
  // Reads the bytes without `decode`, which would turn a text run back into tokens and hide where
  // the runs begin and end. Nesting is shown in the flat list by "(" and ")", whatever the
  // delimiter.
  std::vector<std::string> out;
  size_t i = 2;  // version, flags 0
  // Seven bits per byte, lowest first, with the high bit set when more follow. The bytes 0xc8 0x01
  // give 0x48 + (1 << 7) = 72 + 128 = 200.
  auto varint = [&]() {
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      auto b = static_cast<uint8_t>(bytes[i++]);
      v |= static_cast<uint32_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  };
  while (i < bytes.size()) {
    auto tag = static_cast<Tag>(bytes[i++]);
    switch (tag) {
      case Tag::End:
        out.push_back(")");
        break;
      case Tag::Group:
        // Skips the delimiter byte, then the three spans.
        i += 1;
        varint();
        varint();
        varint();
        out.push_back("(");
        break;
      case Tag::Ident:
      case Tag::RawIdent:
      case Tag::Literal: {
        // The span comes first and is dropped; the next varint is the length of the text.
        varint();
        uint32_t n = varint();
        out.push_back(std::string(tag == Tag::Literal ? "L:" : "I:") + bytes.substr(i, n));
        i += n;
        break;
      }
      case Tag::PunctAlone:
      case Tag::PunctJoint:
        out.push_back(std::string("P:") + bytes[i]);
        i += 1;
        varint();
        break;
      case Tag::Text: {
        // A text record has a length but no span, because everything in a run sits at the call
        // site.
        uint32_t n = varint();
        out.push_back("T:" + bytes.substr(i, n));
        i += n;
        break;
      }
    }
  }
  return out;
}

using Records = std::vector<std::string>;

TEST(WireTextRuns, CallSiteRunsBecomeOneTextRecord) {
  // ::core::compile_error! { "msg" } entirely at the call site.
  TokenStream all_call_site = stream({
      punct(':', Spacing::Joint),
      punct(':'),
      ident("core"),
      punct(':', Spacing::Joint),
      punct(':'),
      ident("compile_error"),
      punct('!'),
      group(Delimiter::Brace, stream({literal("\"msg\"")})),
  });
  // The expected string is the prefix `T:` followed by the text `:: core ...`, hence three colons
  // in a row. A joint punct is followed by no space, an alone one is, which is how spacing
  // survives as text.
  EXPECT_EQ(records(encode_output(all_call_site)),
            (Records{"T::: core :: compile_error ! {\"msg\"}"}));

  // A user-span ident splits the run; call-site leaves too few for a run of their own
  // (fewer than four) are plain records, while a call-site group is a run at any size.
  TokenStream mixed = stream({
      ident("impl"),
      punct('<'),
      punct('\'', Spacing::Joint),
      ident("a"),
      punct('>'),
      ident("Error", 7),
      ident("for"),
      ident("E", 8),
      group(Delimiter::Brace,
            stream({ident("pub"), ident("fn"), ident("f", 9), group(Delimiter::Parenthesis, {})}),
            0, 0, 0),
  });
  // `impl < ' a >` has five leaves and becomes a run, while `for` is a single leaf between user
  // spans. The brace group has call-site spans but contains `f` with span 9, so it is opened into
  // records; the empty parentheses inside it still form a run.
  EXPECT_EQ(records(encode_output(mixed)), (Records{"T:impl < 'a >", "I:Error", "I:for", "I:E", "(",
                                                    "I:pub", "I:fn", "I:f", "T:()", ")"}));
}

TEST(WireTextRuns, TokensThatWouldNotLexBackStayRecords) {
  struct Case {
    const char* what;
    TokenStream in;
    Records expected;
  };
  // Four leaves are just enough for a run, so these show that the encoder starts or resumes a run
  // right beside the token that has to stay a record.
  const TokenTree a = ident("a"), b = ident("b"), c = ident("c"), d = ident("d");
  // A joint punct at the end of a run would lex back as alone, and a quote needs its name right
  // after it, so such pairs are kept out of the text together. An invisible group has no written
  // form: its borders stay records while its content may still be a run. The same holds for a
  // group with one user span. A span made by `located_at_call_site` is not the plain call site and
  // keeps its token out as well.
  const Case cases[] = {
      {"joint punct glued to a user-span punct",
       stream({a, b, c, d, punct(':', Spacing::Joint), punct(':', Spacing::Alone, 5)}),
       {"T:a b c d", "P::", "P::"}},
      {"user-span joint punct glued to a call-site punct",
       stream({punct(':', Spacing::Joint, 5), punct(':'), a, b, c, d}),
       {"P::", "P::", "T:a b c d"}},
      {"user-span quote of a lifetime whose name is at the call site",
       stream({punct('\'', Spacing::Joint, 5), ident("x"), a, b, c, d}),
       {"P:'", "I:x", "T:a b c d"}},
      {"slashes would become a comment",
       stream({ident("x"), punct('/', Spacing::Joint), punct('/'), a, b, c, d}),
       {"I:x", "P:/", "P:/", "T:a b c d"}},
      {"invisible group",
       stream({group(Delimiter::None, stream({ident("u8"), a, b, c})), ident("y")}),
       {"(", "T:u8 a b c", ")", "I:y"}},
      {"literal with an invalid escape",
       stream({a, b, c, d, literal("\"\\q\""), a, b, c, d}),
       {"T:a b c d", "L:\"\\q\"", "T:a b c d"}},
      {"raw path keyword and non-ASCII identifier",
       stream({ident("self", 0, true), a, b, c, d, ident("\xc3\xa9t\xc3\xa9"), ident("z")}),
       {"R:self", "T:a b c d", "I:\xc3\xa9t\xc3\xa9", "I:z"}},
      {"quote without a following identifier",
       stream({punct('\'', Spacing::Joint), literal("1"), a, b, c}),
       {"P:'", "T:1 a b c"}},
      {"call-site names located at a user's token",
       stream({a, b, c, d, ident("self", located_at_call_site(Span{5}).id), a, b, c, d}),
       {"T:a b c d", "I:self", "T:a b c d"}},
      {"group whose close span is the user's",
       stream({group(Delimiter::Parenthesis, stream({a, b, c, d}), 0, 0, 4), a, b, c, d}),
       {"(", "T:a b c d", ")", "T:a b c d"}},
  };
  for (const Case& c : cases) {
    Records got = records(encode_output(c.in));
    // Raw identifiers show with the I: prefix in `records`; compare loosely on that.
    Records want = c.expected;
    for (auto& w : want)
      if (w.rfind("R:", 0) == 0) w = "I:" + w.substr(2);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(WireTextRuns, TextLexesBackToTheSameTokens) {
  // Everything at the call site, with the jointness that matters for the parse.
  TokenStream in = stream({
      ident("impl"),
      punct('<'),
      punct('\'', Spacing::Joint),
      ident("a"),
      punct(','),
      ident("T"),
      punct(':'),
      punct('\'', Spacing::Joint),
      ident("static"),
      punct('>'),
      ident("x"),
      punct('-', Spacing::Joint),
      punct('>'),
      ident("y"),
      punct('=', Spacing::Joint),
      punct('>'),
      ident("type", 0, true),
      punct('.', Spacing::Joint),
      punct('.', Spacing::Joint),
      punct('='),
      group(Delimiter::Bracket,
            stream({literal("\"a\\u{1F600}\\n\""), literal("0x1Fu8"), literal("r#\"q\"#"),
                    group(Delimiter::Brace,
                          stream({punct('&'), punct('\'', Spacing::Joint), ident("_")}))})),
  });
  // A run that begins with `#!` (found by fuzzing) must not read as a shebang line.
  TokenStream shebang = stream({punct('#', Spacing::Joint), punct('!'), punct('/'), ident("x"),
                                punct('#', Spacing::Joint), punct('!')});
  // A first line that starts with `#!` and isn't followed by `[` is skipped by Rust as a shebang,
  // which would lose the whole second stream.
  for (const TokenStream* tokens : {&in, &shebang}) {
    std::string bytes = encode_output(*tokens);
    // One record means the entire stream went out as text. With more, part of the comparison below
    // would bypass the lexer.
    ASSERT_EQ(records(bytes).size(), 1u);
    Result<Decoded> back = decode(bytes, lex_at_call_site);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The dump includes the spacing of each punct, so `->` or `..=` coming back with a changed
    // jointness fails here.
    EXPECT_EQ(dump(back->tokens), dump(*tokens));
  }
}

// --- The C entry ----------------------------------------------------------

std::string call_entry(const std::string& input) {
  // The entry allocates the answer and hands over its address and length. The bytes are copied
  // before `mishap_free` gets the same pointer and length back, so the returned string doesn't
  // depend on that buffer.
  uint8_t* out = nullptr;
  size_t len = 0;
  int status =
      mishap_expand(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &out, &len);
  // Errors in the user's input and failures inside the engine travel as tokens in the answer, so
  // the status is 0 in these tests even when the answer is a compile error.
  EXPECT_EQ(status, 0);
  if (status != 0) return {};
  std::string bytes(reinterpret_cast<const char*>(out), len);
  mishap_free(out, len);
  return bytes;
}

// The message of the single `::core::compile_error! { "..." }` of an answer, and the
// span its `compile_error` identifier carries.
std::pair<std::string, uint32_t> compile_error_of(const std::string& answer) {
  Result<Decoded> d = decode(answer, lex_at_call_site);
  EXPECT_TRUE(d.ok());
  if (!d.ok()) return {};
  const auto& t = d->tokens.trees;
  // Counts the top-level trees: two colons, `core`, two colons, `compile_error`, `!` and the brace
  // group. That puts the identifier at index 5 and the group at index 7.
  EXPECT_EQ(t.size(), 8u) << dump(d->tokens);
  // The expectation above doesn't stop the function, and ASSERT can't be used where a value is
  // returned, so this check guards the indexing below.
  if (t.size() != 8 || !t[7].is_group(Delimiter::Brace) || t[7].stream.size() != 1) return {};
  EXPECT_TRUE(t[5].is_ident("compile_error"));
  // The message is returned as literal source text, which is why the tests expect it with its
  // quotes.
  return {t[7].stream.trees[0].text, t[5].span.id};
}

TEST(Entry, FailuresInsideTheEngineBecomeACompileErrorAtTheCallSite) {
  const TokenStream input =
      stream({ident("struct", 1), ident("E", 2), punct(';', Spacing::Alone, 3)});
  struct Case {
    uint32_t flag;
    const char* detail;
  };
  // The hook is chosen by a flag in the buffer, so the same input serves all three rows. An
  // exception may not cross the C boundary; each kind is turned into a message with its own
  // detail.
  for (Case c :
       {Case{kFlagTestThrow, "test hook"}, Case{kFlagTestThrowUnknown, "unknown exception"},
        Case{kFlagTestThrowBadAlloc, "out of memory"}}) {
    auto [message, span] = compile_error_of(call_entry(encode(input, c.flag)));
    EXPECT_EQ(message, std::string("\"internal error in #[derive(Error)]: ") + c.detail +
                           "; please report this input to the mishap developers\"");
    // The input tokens have spans 1 to 3, so 0 shows that an internal failure isn't blamed on one
    // of them.
    EXPECT_EQ(span, 0u);
  }
}

TEST(Entry, UndecodableInputIsAnsweredWithItsError) {
  // The loops use `<=` and so write cap + 1 groups, just one too many. Each opening is five bytes:
  // tag 1, delimiter 0, whole span 9, then 0 for the opening and closing spans.
  std::string deep = {static_cast<char>(kVersion), 0};
  for (int i = 0; i <= kMaxNestingDepth; ++i)
    deep += std::string{1, 0, 9, 0, 0};
  for (int i = 0; i <= kMaxNestingDepth; ++i)
    deep += '\0';
  // The group past the cap arrives empty, and the engine names it.
  auto [message, span] = compile_error_of(call_entry(deep));
  EXPECT_EQ(message, "\"nesting too deep\"");
  // The error keeps the position of the group with span 9 but is resolved at the call site, so its
  // id is the derived one and not 9 itself.
  EXPECT_EQ(span, located_at_call_site(Span{9}).id);

  // Version 1 and flags 0 are valid, and 0x42 is not a known tag. No token was decoded that the
  // error could point to, so it falls back to the call site.
  auto [garbage, at] = compile_error_of(call_entry(std::string{1, 0, 0x42}));
  EXPECT_EQ(garbage, "\"malformed token buffer\"");
  EXPECT_EQ(at, 0u);
}

}  // namespace
}  // namespace syntax::wire
