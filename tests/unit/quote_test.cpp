/*
 * Checks how quote templates turn into tokens, which spans those tokens carry, and how arguments
 * are spliced in at `#name` placeholders. Most tests fill a `TokenBuffer` through `quote`, flatten
 * it to one line with `describe`, and compare that line with the expected text. Since the line
 * shows spacing but no spans, spans are checked separately, through `all_spans` or by indexing
 * into the trees. The last tests cover syntax nodes that refer to ranges of a buffer, and the
 * helpers that build single tokens and groups.
 */
#include "syntax/quote.h"
#include "syntax/tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace syntax {
namespace {

// One word per token: identifiers as written (`r#x` for raw), literals as their text,
// punctuation followed by `+` when joint, groups as their delimiters around their content.
void describe(const TokenStream& stream, std::string& out) {
  for (const TokenTree& t : stream.trees) {
    // The separator goes before a token, not after it, so a closing delimiter follows its content
    // directly. `<` is not among the exceptions, which is why generics read `Vec < T >`.
    if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') out += ' ';
    switch (t.kind) {
      case TokenTree::Kind::Ident:
        out += t.as_ident().to_string();
        break;
      case TokenTree::Kind::Literal:
        out += t.text;
        break;
      case TokenTree::Kind::Punct:
        out += t.ch;
        if (t.spacing == Spacing::Joint) out += '+';
        break;
      case TokenTree::Kind::Group: {
        const char* d = t.delimiter == Delimiter::Parenthesis ? "()"
                        : t.delimiter == Delimiter::Bracket   ? "[]"
                        : t.delimiter == Delimiter::Brace     ? "{}"
                                                              : "<>";
        out += d[0];
        // The content is appended to the same string, so the check above sees the opening
        // delimiter and writes no space after it: `(x)`, not `( x)`.
        describe(t.stream, out);
        out += d[1];
        break;
      }
    }
  }
}

std::string describe(const TokenStream& stream) {
  std::string out;
  describe(stream, out);
  return out;
}

// Every span in the stream, groups with their open and close spans.
void all_spans(const TokenStream& stream, std::vector<Span>& out) {
  for (const TokenTree& t : stream.trees) {
    out.push_back(t.span);
    if (t.is_group()) {
      out.push_back(t.span_open);
      out.push_back(t.span_close);
      all_spans(t.stream, out);
    }
  }
}

TEST(Quote, TemplatesLexLikeTheCompiler) {
  struct Case {
    Template<> tmpl;
    const char* tokens;
  };
  // A punctuation character is joint when another one or a lifetime's apostrophe follows without a
  // space: `=-1` gives `=+ - 1`, but `= -1` gives `= - 1`. The second `:` of `::core` is alone,
  // because an identifier follows. A lifetime is two tokens, a joint apostrophe and its name, and
  // a minus sign is never part of the number.
  const Case cases[] = {
      {"#[allow(unused_qualifications)]", "# [allow (unused_qualifications)]"},
      {"#![doc]", "#+ ! [doc]"},
      {"::core::write!(__formatter)", ":+ : core :+ : write ! (__formatter)"},
      {"request: &mut std::error::Request<'_request>",
       "request : & mut std :+ : error :+ : Request < '+ _request >"},
      {"&'a T", "& '+ a T"},
      {"fn f() -> Self { self.0 }", "fn f () -+ > Self {self . 0}"},
      {"match x { A => 1, _ => 2 }", "match x {A =+ > 1 , _ =+ > 2}"},
      {"a..=b != c <<= d", "a .+ .+ = b !+ = c <+ <+ = d"},
      {"r#type r#match type", "r#type r#match type"},
      {"x = -1;", "x = - 1 ;"},
      {"x =-1;", "x =+ - 1 ;"},
      {"  \n\t", ""},
      {"[(){}]", "[() {}]"},
  };
  for (const Case& c : cases) {
    TokenBuffer out;
    quote(out, c.tmpl);
    EXPECT_EQ(describe(out), c.tokens) << c.tmpl.checked.text;
  }
}

TEST(Quote, EveryTemplateTokenTakesTheGivenSpan) {
  TokenBuffer out;
  quote(out, Span{7}, "impl X for Y { fn f(&self) -> [u8; 0] {} }");
  std::vector<Span> spans;
  all_spans(out, spans);
  // The outer level has four identifiers and the braces, 4 + 3 = 7 spans. Inside, the three groups
  // give 9 and the other tokens `fn f & self - > u8 ; 0` give 9 more, so 7 + 18 = 25.
  ASSERT_EQ(spans.size(), 25u);
  for (Span s : spans)
    EXPECT_EQ(s, Span{7});
  TokenBuffer at_call_site;
  quote(at_call_site, "x");
  EXPECT_TRUE(at_call_site[TokenIndex{0}].span.is_call_site());
}

TEST(Quote, PlaceholdersSpliceTheirNamedArgumentsWithTheirOwnSpans) {
  Ident ty{"Error", false, Span{3}};
  TokenBuffer generics;
  quote(generics, Span{4}, "<'a, T>");
  // The apostrophe and the name get different spans, so the check for `Span{5}` below can tell
  // which of them it reads.
  Lifetime lt{Span{5}, Ident{"a", false, Span{6}}};
  std::optional<Ident> none;
  std::optional<Ident> some = Ident{"w", false, Span{8}};
  TokenBuffer answer;
  // In any order, and once for every placeholder that names it.
  quote(answer, Span{1},
        "impl #g ::core::fmt::Display for #ty #g { fn f(&#lt self) { #none #some } }",
        arg<"some">(some), arg<"ty">(ty), arg<"g">(generics), arg<"lt">(lt), arg<"none">(none));
  const TokenStream out = answer;
  EXPECT_EQ(describe(out),
            "impl < '+ a , T > :+ : core :+ : fmt :+ : Display for Error < '+ a , T > "
            "{fn f (& '+ a self) {w}}");
  // Only top-level trees count: `impl`, six for the generics, nine for `::core::fmt::Display`,
  // `for`, `Error`, six generics again and the brace group make 25. That puts `Error` at index 17.
  ASSERT_EQ(out.trees.size(), 25u);
  const TokenTree& error_ident = out.trees[17];
  EXPECT_EQ(error_ident.text, "Error");
  EXPECT_EQ(error_ident.span, Span{3});
  EXPECT_EQ(out.trees[1].span, Span{4});
  // The last tree of the impl's braces is the function body. `#none` adds no token to it, so its
  // first tree is `w` with its own span.
  const TokenTree& body = out.trees.back().stream.trees.back();
  ASSERT_TRUE(body.is_group(Delimiter::Brace));
  EXPECT_EQ(body.stream.trees[0].span, Span{8});
  // `&` before a placeholder is not joint with it.
  const TokenTree& params = out.trees.back().stream.trees[2];
  EXPECT_EQ(params.stream.trees[0].spacing, Spacing::Alone);
  EXPECT_EQ(params.stream.trees[1].span, Span{5});
}

TEST(Quote, AppendsToWhatIsThere) {
  TokenBuffer out;
  quote(out, "a");
  quote(out, "b (#x)", arg<"x">(make_ident("c")));
  EXPECT_EQ(describe(out), "a b (c)");
}

// A stream passed as an rvalue is copied into every placeholder but its last, which
// may take it: each placeholder gets the whole stream.
TEST(Quote, AnArgumentUsedTwiceIsMovedOnlyAtItsLastPlaceholder) {
  TokenBuffer stream;
  quote(stream, Span{2}, "x y");
  TokenBuffer out;
  quote(out, "#s (#s) #s", arg<"s">(std::move(stream)));
  EXPECT_EQ(describe(out), "x y (x y) x y");
}

TEST(Quote, SyntaxNodesAppendTheirTokens) {
  // The three calls append 4, 4 and then the attribute's tokens: `a : : b` is 0 to 4 and `Vec < T
  // >` is 4 to 8, ends excluded. Changing a template here shifts the ranges below.
  TokenBuffer written;
  quote(written, Span{2}, "a::b");
  quote(written, Span{3}, "Vec<T>");
  quote(written, Span{4}, "#[source]");
  // The nodes refer to this buffer by address, so it has to outlive the `quote` call that reads
  // them.
  const TokenBuffer buffer(written);
  Path path;
  path.tokens = TokenRange{&buffer, {0}, {4}};
  Type type;
  type.tokens = TokenRange{&buffer, {4}, {8}};
  Attribute attr;
  attr.tokens = TokenRange{&buffer, {8}, buffer.end()};
  TokenBuffer out;
  quote(out, "#p #t #a", arg<"p">(path), arg<"t">(type), arg<"a">(attr));
  EXPECT_EQ(describe(out), "a :+ : b Vec < T > # [source]");
}

TEST(Quote, Constructors) {
  Ident raw = make_ident("r#type", Span{2});
  EXPECT_TRUE(raw.raw);
  EXPECT_EQ(raw.text, "type");
  EXPECT_EQ(raw.span, Span{2});
  // The prefix counts as raw only with a name after it; `r#` alone is kept whole as the text.
  EXPECT_FALSE(make_ident("r").raw);
  EXPECT_EQ(make_ident("r#").text, "r#");

  EXPECT_EQ(make_string_literal("a \"b\" \\ \n").text, R"("a \"b\" \\ \n")");
  EXPECT_EQ(make_unsuffixed_int(0).text, "0");
  EXPECT_EQ(make_unsuffixed_int(18446744073709551615u, Span{5}).text, "18446744073709551615");
  Ident local = format_ident("_", 12, Span{9});
  EXPECT_EQ(local.text, "_12");
  EXPECT_EQ(local.span, Span{9});

  TokenBuffer inner;
  quote(inner, "x");
  TokenBuffer grouped;
  // The single span given here is used for the whole group and for both of its delimiters.
  grouped.push_group(Delimiter::Bracket, inner, Span{6});
  const TokenTree group = tree_at(grouped, TokenIndex{0});
  EXPECT_EQ(group.span, Span{6});
  EXPECT_EQ(group.span_open, Span{6});
  EXPECT_EQ(group.span_close, Span{6});
  EXPECT_EQ(describe(group.stream), "x");
}

}  // namespace
}  // namespace syntax
