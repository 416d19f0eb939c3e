/*
 * Drives ParseStream, Lookahead and TokenBuffer over small token trees made from quote templates.
 * Input flattens the trees into a buffer and hands out streams over it; forks and the inner
 * streams of groups then move on their own. Tokens are numbered after quoting, so a test can tell
 * which one an error points at. Many cases turn on invisible groups, those with Delimiter::None:
 * token-level reads look through them, while tree-level reads see them as one tree.
 */
#include "syntax/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/quote.h"
#include "syntax/wire.h"

namespace syntax {
namespace {

// Gives every token (and every group's whole, open and close span) its own id, in
// source order from 1, so that errors can be checked for the token they point at.
void number_spans(TokenStream& stream, uint32_t& next) {
  for (TokenTree& tree : stream.trees) {
    tree.span = Span{next++};
    if (tree.is_group()) {
      // A group takes a number for its whole span, one for the opening delimiter, then its
      // contents, and the closing delimiter last. In `a (b) [c]` a is 1, the first group is 2 with
      // delimiters 3 and 5 around b at 4, and the second group starts at 6.
      tree.span_open = Span{next++};
      number_spans(tree.stream, next);
      tree.span_close = Span{next++};
    }
  }
}

// type_identity_t keeps tmpl out of deduction, so Names comes from args alone and a plain string
// can convert to the Template.
template <QuoteName... Names>
TokenStream tokens(std::type_identity_t<Template<Names...>> tmpl, NamedArg<Names>... args) {
  TokenBuffer answer;
  quote(answer, tmpl, args...);
  TokenStream out = answer;
  // Numbering walks the finished trees, so a stream spliced in through args loses the numbers from
  // its own tokens() call and gets new ones in the outer order.
  uint32_t next = 1;
  number_spans(out, next);
  return out;
}

TokenStream invisible(TokenStream inner) {
  TokenStream out;
  out.push(make_group(Delimiter::None, std::move(inner)));
  return out;
}

TokenStream literal(std::string text) {
  TokenStream out;
  out.push(TokenTree(Literal{std::move(text), Span{}}));
  return out;
}

// Far above the ids that the small inputs get, so an error at the end of input cannot be mistaken
// for one at a token.
constexpr Span kEnd{9999};

// Owns the tokens and the buffer that streams read.
struct Input {
  TokenStream tokens;
  // Must stay declared after tokens: members are initialised in declaration order, and this one is
  // built from tokens.
  TokenBuffer buffer{tokens};
  explicit Input(TokenStream t) : tokens(std::move(t)) {}
  ParseStream stream() const { return ParseStream(buffer, kEnd); }
};

// Takes the stream by reference and leaves it at the first token that is not an identifier, so the
// caller can check that nothing remains.
std::string idents(ParseStream& s) {
  std::string out;
  while (s.peek_ident()) {
    if (!out.empty()) out += ' ';
    out += s.parse_any_ident()->text;
  }
  return out;
}

TEST(ParseStream, ForkIsIndependentUntilAdvanced) {
  Input in(tokens("a b c"));
  ParseStream s = in.stream();
  ParseStream fork = s.fork();
  ASSERT_TRUE(fork.parse_ident().ok());
  ASSERT_TRUE(fork.parse_ident().ok());
  EXPECT_EQ(s.peek_token().text(), "a");
  // The range runs from where s stands to where the fork stands, which also shows that reading
  // from the fork did not move s.
  EXPECT_EQ(to_canonical_string(TokenStream(fork.tokens_since(s))), "a b");
  s.advance_to(fork);
  // advance_to has carried s past the two tokens read by the fork, so c is next.
  EXPECT_EQ(s.parse_ident()->text, "c");
  EXPECT_TRUE(s.is_empty());
  EXPECT_FALSE(s.peek_token());
  EXPECT_FALSE(s.peek_tree());
}

TEST(ParseStream, LooksThroughNestedAndEmptyInvisibleGroups) {
  // a ⟦b ⟦c⟧ ⟦⟧⟧ ⟦⟧ d
  Input in(tokens("a #inner #empty d",
                  arg<"inner">(invisible(tokens("b #c #e", arg<"c">(invisible(tokens("c"))),
                                                arg<"e">(invisible({}))))),
                  arg<"empty">(invisible({}))));
  {
    ParseStream s = in.stream();
    EXPECT_EQ(idents(s), "a b c d");
    EXPECT_TRUE(s.is_empty());
  }
  {
    ParseStream s = in.stream();
    EXPECT_EQ(s.peek_nth(0).text(), "a");
    EXPECT_EQ(s.peek_nth(1).text(), "b");
    EXPECT_EQ(s.peek_nth(2).text(), "c");
    // peek_nth counts tokens, not trees: the two empty groups between c and d use up no index.
    EXPECT_EQ(s.peek_nth(3).text(), "d");
    EXPECT_FALSE(s.peek_nth(4));
  }
  {
    // Tree-level reads see the invisible group whole.
    ParseStream s = in.stream();
    s.skip_tree();
    EXPECT_TRUE(s.peek_any_group());
    EXPECT_TRUE(s.peek_group(Delimiter::None));
    auto tree = s.parse_token_tree();
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ((*tree)->delimiter, Delimiter::None);
    TokenTree whole = tree_at(tree->buffer(), tree->index());
    ASSERT_EQ(whole.stream.size(), 3u);  // b ⟦c⟧ ⟦⟧
    EXPECT_TRUE(whole.stream.trees[0].is_ident("b"));
    // An empty invisible group is still a tree, but holds no token.
    EXPECT_TRUE(s.peek_tree()->is_group(Delimiter::None));
    EXPECT_EQ(s.peek_token().text(), "d");
  }
}

TEST(ParseStream, StepsOutOfInvisibleGroupsAtTheirEnd) {
  Input in(tokens("#g x", arg<"g">(invisible(tokens("a b")))));
  ParseStream s = in.stream();
  ParseStream start = s.fork();
  ASSERT_TRUE(s.parse_ident().ok());
  // Inside the group: tree-level reads see its remaining tokens.
  EXPECT_EQ(s.peek_tree().text(), "b");
  // The range starts before the group but ends inside it, so it cannot hold the group as one tree
  // and gives just the token read so far.
  EXPECT_EQ(to_canonical_string(TokenStream(s.tokens_since(start))), "a");
  ParseStream middle = s.fork();
  // The rest runs on past the end of the group, taking b from inside and x from outside. It is
  // read from a fork so that middle stays at b for the last check of this test.
  EXPECT_EQ(to_canonical_string(TokenStream(middle.fork().parse_rest())), "b x");
  ASSERT_TRUE(s.parse_ident().ok());
  EXPECT_EQ(s.peek_tree().text(), "x");
  // Once consumed whole, the group is kept as one tree.
  TokenStream whole(s.tokens_since(start));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole.trees[0].is_group(Delimiter::None));
  // This range begins inside the group, so b comes out loose, unlike the range from start above,
  // which holds the group whole.
  EXPECT_EQ(to_canonical_string(TokenStream(s.tokens_since(middle))), "b");
}

TEST(ParseStream, OnlyInvisibleGroupLeftIsNoToken) {
  Input in(tokens("#e", arg<"e">(invisible({}))));
  ParseStream s = in.stream();
  // is_empty goes by trees and peek_token by tokens, so a lone empty invisible group leaves a
  // stream that is not empty yet has no token. Code that wants a token must ask for one and not
  // rely on is_empty.
  EXPECT_FALSE(s.is_empty());
  EXPECT_FALSE(s.peek_token());
  SyntaxError e = s.parse_ident().take_error();
  EXPECT_EQ(e.message, "unexpected end of input, expected identifier");
  EXPECT_EQ(e.start, kEnd);
}

TEST(ParseStream, DelimitedGroupsThroughInvisibleOnes) {
  Input in(tokens("#g", arg<"g">(invisible(tokens("(x) [y]")))));
  ParseStream s = in.stream();
  EXPECT_TRUE(s.peek_group(Delimiter::Parenthesis));
  EXPECT_FALSE(s.peek_group(Delimiter::Bracket));
  // Only a starting value; a successful parse_group overwrites it with a stream over the contents.
  ParseStream inner = s;
  auto group = s.parse_group(Delimiter::Parenthesis, &inner);
  ASSERT_TRUE(group.ok());
  // The invisible group around `(x) [y]` does not count: only the parenthesis adds to the depth.
  EXPECT_EQ(inner.depth(), 1);
  EXPECT_EQ(inner.parse_ident()->text, "x");
  SyntaxError e = inner.parse_ident().take_error();
  EXPECT_EQ(e.message, "unexpected end of input, expected identifier");
  // The end of a group's contents is reported at its closing delimiter, not at the end of the
  // whole input.
  EXPECT_EQ(e.start, (*group)->span_close());
  // A refused parse_group consumes nothing, so the bracket is still there for the next line.
  EXPECT_EQ(s.parse_group(Delimiter::Brace, &inner).take_error().message, "expected curly braces");
  ASSERT_TRUE(s.parse_group(Delimiter::Bracket, &inner).ok());
  EXPECT_TRUE(s.is_empty());
}

TEST(ParseStream, PunctuationJointness) {
  struct Case {
    Template<> tmpl;
    const char* op;
    bool prefix;  // peek_punct
  };
  // Only the characters within the operator must be joint; what follows the last one is not looked
  // at. So `=` matches at the start of `==` and `=>`, while `: :` is no `::`. Code that must tell
  // `=` from `==` has to ask for the longer operator first.
  const Case cases[] = {
      {"::", "::", true}, {": :", "::", false}, {"..=", "..", true},  {"..=", "..=", true},
      {"==", "=", true},  {"=>", "=", true},    {"= =", "=", true},   {"=-", "=", true},
      {"!=", "!", true},  {"<<=", "<<", true},  {"<<=", "<<=", true}, {"< <=", "<<", false},
      {"->", "-", true},  {"-", "->", false},   {"...", "..", true},  {"&&", "&", true},
  };
  for (const Case& c : cases) {
    Input in(tokens(c.tmpl));
    ParseStream s = in.stream();
    EXPECT_EQ(s.peek_punct(c.op), c.prefix) << c.tmpl.checked.text << " / " << c.op;
  }
}

TEST(ParseStream, ParsePunctConsumesExactlyTheOperator) {
  Input in(tokens("..= x"));
  ParseStream s = in.stream();
  auto dots = s.parse_punct("..");
  ASSERT_TRUE(dots.ok());
  EXPECT_EQ(dots->ch, '.');
  EXPECT_EQ(dots->spacing, Spacing::Joint);
  // The result carries the span of the first dot. The second dot is 2, so the `=` left over is 3,
  // which is where the next error starts.
  EXPECT_EQ(dots->span, Span{1});
  EXPECT_TRUE(s.peek_punct("="));
  SyntaxError e = s.parse_punct("::").take_error();
  EXPECT_EQ(e.message, "expected `::`");
  EXPECT_EQ(e.start, Span{3});
}

TEST(ParseStream, Identifiers) {
  struct Case {
    Template<> tmpl;
    bool non_keyword;
    const char* ident_error;  // parse_ident, empty when it succeeds
  };
  const Case cases[] = {
      {"name", true, ""},
      {"r#type", true, ""},
      {"type", false, "expected identifier, found keyword `type`"},
      {"self", false, "expected identifier, found keyword `self`"},
      {"_", false, "expected identifier"},
      {"union", true, ""},
      {"(x)", false, "expected identifier"},
      {"", false, "unexpected end of input, expected identifier"},
  };
  for (const Case& c : cases) {
    Input in(tokens(c.tmpl));
    ParseStream s = in.stream();
    EXPECT_EQ(s.peek_non_keyword_ident(), c.non_keyword) << c.tmpl.checked.text;
    // Parses on a fork, so that the parse_any_ident check below starts from the same token.
    auto ident = s.fork().parse_ident();
    EXPECT_EQ(ident.ok() ? "" : ident.error().message, c.ident_error) << c.tmpl.checked.text;
    // parse_any_ident must succeed for any identifier token, keywords included. Testing peek_token
    // first keeps the empty row from dereferencing nothing.
    bool any = s.peek_token() && s.peek_token()->is_ident();
    EXPECT_EQ(s.fork().parse_any_ident().ok(), any) << c.tmpl.checked.text;
  }
  Input raw(tokens("r#type type"));
  ParseStream s = raw.stream();
  // A raw name keeps its text without the r#, so text alone would match here; the raw flag is what
  // makes it no keyword.
  EXPECT_FALSE(s.peek_keyword("type"));
  Ident r = *s.parse_ident();
  EXPECT_TRUE(r.raw);
  EXPECT_EQ(r.text, "type");
  // The failed parse_keyword leaves its token in place, so `type` can still be read on the next
  // line.
  EXPECT_EQ(s.parse_keyword("self").take_error().message, "expected `self`");
  EXPECT_TRUE(s.parse_keyword("type").ok());
}

TEST(ParseStream, Literals) {
  struct Case {
    const char* text;
    bool string;
  };
  // Plain and raw strings count as string literals. Byte strings and C strings are literals, but
  // not string ones.
  const Case cases[] = {{"\"a\"", true},   {"r\"a\"", true}, {"r#\"a\"#", true}, {"b\"a\"", false},
                        {"c\"a\"", false}, {"'c'", false},   {"1u8", false},     {"1.5", false}};
  for (const Case& c : cases) {
    Input in(tokens("#lit", arg<"lit">(literal(c.text))));
    ParseStream s = in.stream();
    EXPECT_TRUE(s.peek_literal()) << c.text;
    EXPECT_EQ(s.peek_string_literal(), c.string) << c.text;
    // Works on a fork, so the literal is still unread for parse_literal at the end of the loop.
    auto lit = s.fork().parse_string_literal();
    EXPECT_EQ(lit.ok(), c.string) << c.text;
    if (!c.string) {
      EXPECT_EQ(lit.error().message, "expected string literal");
    }
    EXPECT_EQ(s.parse_literal()->text, c.text);
  }
  Input through(tokens("#g", arg<"g">(invisible(literal("\"msg\"")))));
  ParseStream s = through.stream();
  EXPECT_EQ(s.parse_string_literal()->text, "\"msg\"");
  EXPECT_TRUE(s.is_empty());
}

TEST(ParseStream, Lifetimes) {
  Input in(tokens("'a ' b 'static"));
  ParseStream s = in.stream();
  auto a = s.parse_lifetime();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->to_string(), "'a");
  EXPECT_EQ(a->apostrophe, Span{1});
  // A lifetime is two tokens, a joint apostrophe and an identifier, so `'a` covers spans 1 and 2.
  EXPECT_EQ(a->ident.span, Span{2});
  EXPECT_FALSE(s.peek_lifetime());  // the apostrophe is not joint
  EXPECT_EQ(s.parse_lifetime().take_error().message, "expected lifetime");
  // Steps over the loose apostrophe and b, which are two separate trees.
  s.skip_tree();
  s.skip_tree();
  // static is a keyword, yet it is accepted as the name of a lifetime.
  EXPECT_EQ(s.parse_lifetime()->ident.text, "static");
}

TEST(ParseStream, ErrorsPointAtTheNextTokenOrTheScopeEnd) {
  Input in(tokens("a (b) [c]"));
  ParseStream s = in.stream();
  SyntaxError at_ident = s.error(Diag::ExpectedLiteral);
  EXPECT_EQ(at_ident.message, "expected literal");
  EXPECT_EQ(at_ident.start, Span{1});
  EXPECT_EQ(at_ident.end, Span{1});
  s.skip_tree();
  EXPECT_EQ(s.error(Diag::ExpectedLiteral).start, Span{2});  // a group: its whole span
  EXPECT_EQ(s.span(), Span{2});
  ParseStream inner = s;
  TokenView paren = *s.parse_group(Delimiter::Parenthesis, &inner);
  EXPECT_EQ(inner.end_span(), paren->span_close());
  inner.skip_tree();
  // With b skipped, inner has nothing left, so the message gains the end-of-input prefix and
  // points at the closing parenthesis.
  SyntaxError at_close = inner.error(diag(Diag::ExpectedQuoted, ","));
  EXPECT_EQ(at_close.message, "unexpected end of input, expected `,`");
  EXPECT_EQ(at_close.start, paren->span_close());
  EXPECT_EQ(inner.span(), paren->span_close());
  // parse_group moved s past the whole of `(b)`, and reading from inner did not affect it, so only
  // `[c]` remains.
  TokenStream rest(s.parse_rest());
  EXPECT_EQ(to_canonical_string(rest), "[ c ]");
  EXPECT_EQ(s.error(Diag::ExpectedLiteral).start, kEnd);
  EXPECT_EQ(s.parse_token_tree().take_error().message,
            "unexpected end of input, expected token tree");
}

TEST(Lookahead, ComposesItsMessageFromTheNamesAskedFor) {
  struct Case {
    // How many of the five peeks below are made; they run in a fixed order, which is the order of
    // the names in the message.
    int names;
    const char* message;
  };
  const Case cases[] = {
      {0, "unexpected token"},
      {1, "expected string literal"},
      {2, "expected string literal or `transparent`"},
      {3, "expected one of string literal, `transparent`, `::`"},
      {5, "expected one of string literal, `transparent`, `::`, lifetime, parentheses"},
  };
  Input in(tokens("+"));
  for (const Case& c : cases) {
    // Each row needs a fresh lookahead, because the names asked for pile up in it. error() joins
    // them: two with `or`, three or more as a list after `one of`.
    Lookahead look = in.stream().lookahead();
    if (c.names > 0) {
      EXPECT_FALSE(look.peek_string_literal());
    }
    if (c.names > 1) {
      EXPECT_FALSE(look.peek_keyword("transparent"));
    }
    if (c.names > 2) {
      EXPECT_FALSE(look.peek_punct("::"));
    }
    if (c.names > 3) {
      EXPECT_FALSE(look.peek_lifetime());
    }
    if (c.names > 4) {
      EXPECT_FALSE(look.peek_group(Delimiter::Parenthesis));
    }
    SyntaxError e = look.error();
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.start, Span{1});
  }
}

TEST(Lookahead, AtTheEndOfAGroupPointsAtItsClosingDelimiter) {
  Input in(tokens("()"));
  ParseStream s = in.stream();
  ParseStream inner = s;
  TokenView group = *s.parse_group(Delimiter::Parenthesis, &inner);
  Lookahead look = inner.lookahead();
  EXPECT_FALSE(look.peek_string_literal());
  EXPECT_FALSE(look.peek_keyword("transparent"));
  SyntaxError e = look.error();
  EXPECT_EQ(e.message, "unexpected end of input, expected string literal or `transparent`");
  EXPECT_EQ(e.start, group->span_close());
  EXPECT_EQ(e.end, group->span_close());

  // Nothing was asked of this lookahead, so the message has no expected part.
  SyntaxError none = inner.lookahead().error();
  EXPECT_EQ(none.message, "unexpected end of input");
  EXPECT_EQ(none.start, group->span_close());
}

TEST(Lookahead, NamesEachKindOfToken) {
  Input in(tokens("x"));
  Lookahead look = in.stream().lookahead();
  EXPECT_FALSE(look.peek_literal());
  EXPECT_FALSE(look.peek_group(Delimiter::Brace));
  EXPECT_FALSE(look.peek_group(Delimiter::Bracket));
  // The caller passes the outcome and the name itself; the name goes into the message as given,
  // without the backquotes that keywords and operators get.
  EXPECT_FALSE(look.peek(false, "type"));
  EXPECT_FALSE(look.peek_literal());  // asked twice, named once
  // A peek that matches is recorded too, so identifier also appears in the message below.
  EXPECT_TRUE(look.peek_ident());
  EXPECT_EQ(look.error().message,
            "expected one of literal, curly braces, square brackets, type, identifier");
  // A keyword is not an identifier for the lookahead.
  Input kw(tokens("type"));
  EXPECT_FALSE(kw.stream().lookahead().peek_ident());
}

TEST(ParseStream, NestingDepthIsCapped) {
  TokenStream deep = tokens("x");
  // Wraps x from the inside out in ten more groups than the limit allows, so the descent below
  // must be refused before it reaches x.
  for (int i = 0; i < kMaxNestingDepth + 10; ++i) {
    TokenStream outer;
    outer.push(make_group(Delimiter::Parenthesis, std::move(deep), Span{uint32_t(i + 1)}));
    deep = std::move(outer);
  }
  Input in(std::move(deep));
  ParseStream s = in.stream();
  int entered = 0;
  while (true) {
    ParseStream inner = s;
    auto group = s.parse_group(Delimiter::Parenthesis, &inner);
    if (!group.ok()) {
      EXPECT_EQ(group.error().message, kNestingTooDeepMessage);
      // The refused group is not entered and s still stands before it, so both spans are the same.
      EXPECT_EQ(group.error().start, s.span());
      break;
    }
    // Goes on from the contents of the group; the outer stream is dropped, as only the way down
    // matters here.
    s = inner;
    ++entered;
    EXPECT_EQ(s.depth(), entered);
  }
  EXPECT_EQ(entered, kMaxNestingDepth);
}

TEST(TokenBuffer, GroupsKnowTheirEnd) {
  Input in(tokens("a (b [c]) r#d"));
  const TokenBuffer& b = in.buffer;
  // a ( b [ c ] ) r#d: one token per tree, a group before its contents.
  ASSERT_EQ(b.size(), 6u);
  // end is the index just past a token's whole tree, and closing delimiters take no slot. The
  // parenthesis at 1 holds tokens 2 to 4, so it ends at 5, while a token without contents ends at
  // its own index plus one.
  const uint32_t ends[] = {1, 5, 3, 5, 5, 6};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(b[TokenIndex{i}].end.value, ends[i]) << i;
  const Token& d = b[TokenIndex{5}];
  EXPECT_TRUE(d.is_ident() && d.raw());
  EXPECT_EQ(b.text(d), "d");
  EXPECT_EQ(b[TokenIndex{1}].delimiter, Delimiter::Parenthesis);
}

TEST(TokenBuffer, GivesBackTheTreesItWasFilledWith) {
  // Every kind of token with distinct spans, jointness, raw names and invisible groups.
  Input in(tokens("#[a(b)] pub r#type x<'a, T: ?Sized> -> ::c { #g } #q #s #e",
                  arg<"g">(invisible(tokens("d += [e; 2]"))), arg<"q">(literal("'q'")),
                  arg<"s">(literal("b\"s\"")), arg<"e">(invisible({}))));
  // Both sides are encoded to bytes and compared, in place of a walk over the two trees field by
  // field.
  EXPECT_EQ(wire::encode(TokenStream(in.buffer), 0), wire::encode(in.tokens, 0));
}

// Appending a range copies its text and moves its ends; the flat printers print what
// the same trees print. `#g` is an invisible group `(d) e` that a range may cut into.
TEST(TokenBuffer, AppendedRangesAndTheirTextMatchTheirTrees) {
  Input in(tokens("x<'a> #g r#y #s [z]", arg<"g">(invisible(tokens("(d) e"))),
                  arg<"s">(literal("\"s\""))));
  const TokenBuffer& b = in.buffer;
  // x < ' a > ⟨ ( d ) e ⟩ r#y "s" [ z ]
  ASSERT_EQ(b.size(), 13u);
  struct Case {
    uint32_t begin, end;
    const char* canonical;
  };
  // Indices: x 0, < 1, ' 2, a 3, > 4, the invisible group 5, ( 6, d 7, e 8, r#y 9, "s" 10, [ 11, z
  // 12. So {6, 9} takes the contents of the invisible group without the group itself, and {4, 4}
  // is an empty range.
  const Case cases[] = {
      {0, 13, "x < 'a > ( d ) e r#y \"s\" [ z ]"},
      {5, 13, "( d ) e r#y \"s\" [ z ]"},
      {6, 9, "( d ) e"},       // inside the invisible group, its delimiters dropped
      {8, 11, "e r#y \"s\""},  // from inside it to past it
      {11, 13, "[ z ]"},
      {4, 4, ""},
  };
  for (const Case& c : cases) {
    const TokenRange range{&b, TokenIndex{c.begin}, TokenIndex{c.end}};
    EXPECT_EQ(to_canonical_string(range), c.canonical) << c.begin;
    EXPECT_EQ(to_canonical_string(range), to_canonical_string(TokenStream(range))) << c.begin;
    // Appended after tokens of its own, so that text offsets and ends have to move.
    TokenBuffer out;
    quote(out, "w (v)");
    range.append_to(out);
    TokenBuffer before;
    quote(before, "w (v)");
    // Builds the expected side from trees: the same prefix, then the range added by append_trees.
    // Copying the flat range must give the same encoded bytes and the same source text.
    TokenStream expected = before;
    append_trees(expected, range);
    EXPECT_EQ(wire::encode(TokenStream(out), 0), wire::encode(expected, 0)) << c.begin;
    EXPECT_EQ(to_source_string(out), to_source_string(expected)) << c.begin;
  }
}

}  // namespace
}  // namespace syntax
