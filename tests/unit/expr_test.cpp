/*
 * Tests the expression-level parsing helpers: paths, turbofish arguments, the check whether tokens
 * can begin an expression, and binary operator lookup. Each test lexes a short source into an
 * Input, takes a stream from it and compares the parsed result or the error message. Where it
 * matters how far a parser read, the tokens left in the stream are turned back into text and
 * compared as well. The tables pair a source with its expected outcome, and the source is printed
 * on failure to identify the row.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/quote.h"
#include "syntax/tree.h"

namespace syntax {
namespace {

constexpr Span kEnd{99999};

// Lexed source with the buffer that streams read.
struct Input {
  // Declaration order matters: members are initialized in this order, lexing writes into the map,
  // and the buffer is built from the tokens.
  SourceMap map;
  TokenStream tokens;
  TokenBuffer buffer;
  explicit Input(std::string_view source) : tokens(lex_or_die(source, map)), buffer(tokens) {}
  explicit Input(TokenStream t) : tokens(std::move(t)), buffer(tokens) {}
  ParseStream stream() const { return ParseStream(buffer, kEnd); }

  static TokenStream lex_or_die(std::string_view source, SourceMap& map) {
    Result<TokenStream> lexed = lex(source, map);
    EXPECT_TRUE(lexed.ok()) << source;
    // A failed EXPECT does not end the function, so a lexing failure goes on with an empty stream
    // instead of reading a value that is not there.
    return lexed.ok() ? std::move(lexed).value() : TokenStream{};
  }
};

// Consumes the stream, so it has to come after every other check that reads from it.
std::string rest(ParseStream& s) {
  return to_source_string(TokenStream(s.parse_rest()));
}

TEST(ExprPath, ParsesAndStopsAfterThePath) {
  struct Case {
    const char* source;
    size_t segments;
    bool leading_colon;
    const char* rest;
  };
  // For a qualified path the count includes the trait's segments but not the self type: `<T as
  // ::a::Trait<U>>::f` gives a, Trait and f, and its leading colon is the trait path's, while
  // `<Vec<T>>::new` gives only new. Generic arguments need the turbofish, so `a::b<T>` stops
  // before `<`.
  const Case cases[] = {
      {"a", 1, false, ""},
      {"::a::b", 2, true, ""},
      {"self::x", 2, false, ""},
      {"Self::new(1)", 2, false, "(1)"},
      {"super::super::a", 3, false, ""},
      {"crate::a", 2, false, ""},
      {"r#type", 1, false, ""},
      {"a::<T>::b", 2, false, ""},
      {"Vec::<Vec<u8>>::new", 2, false, ""},
      {"f::<'a, 3, {N}, -1>", 1, false, ""},
      {"<T as Trait>::x", 2, false, ""},
      {"<T as ::a::Trait<U>>::f", 3, true, ""},
      {"<Vec<T>>::new", 1, false, ""},
      {"<<T as A>::B as C>::D", 2, false, ""},
      {"#[cfg(x)] a::b", 2, false, ""},
      {"a::b<T>", 2, false, "< T >"},
      {"a.b", 1, false, ". b"},
      {"a != b", 1, false, "!= b"},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    Result<Path> path = parse_expr_path(s);
    // ASSERT leaves the test on failure, which keeps the lines below from dereferencing a failed
    // result.
    ASSERT_TRUE(path.ok()) << c.source << ": " << path.error().message;
    EXPECT_EQ(path->segments.size(), c.segments) << c.source;
    EXPECT_EQ(path->leading_colon, c.leading_colon) << c.source;
    EXPECT_EQ(rest(s), c.rest) << c.source;
  }
}

TEST(ExprPath, KeepsSegmentsArgumentsAndTokens) {
  Input in("#[a] ::x::<T>::y z");
  ParseStream s = in.stream();
  Path path = *parse_expr_path(s);
  // The attribute is skipped and not kept in the path's tokens, and `z` stays unread. The
  // canonical form separates all punctuation, so `::` appears as `: :`.
  EXPECT_EQ(to_canonical_string(TokenStream(path.tokens)), ": : x : : < T > : : y");
  ASSERT_EQ(path.segments.size(), 2u);
  EXPECT_EQ(path.segments[0].ident.text, "x");
  const PathArguments& args = path.segments[0].arguments;
  EXPECT_EQ(args.kind, PathArguments::Kind::AngleBracketed);
  EXPECT_TRUE(args.turbofish);
  EXPECT_EQ(path.segments[1].arguments.kind, PathArguments::Kind::None);
}

TEST(ExprPath, Rejects) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The "unexpected end of input" prefix appears only where tokens run out: `a::` has it, while
  // `a::1` fails on a token that is present.
  const Case cases[] = {
      {"", "unexpected end of input, expected identifier"},
      {"type", "expected identifier, found keyword `type`"},
      {"box x", "expected identifier, found keyword `box`"},
      {"_", "expected identifier"},
      {"1", "expected identifier"},
      {"a::", "unexpected end of input, expected identifier"},
      {"a::1", "expected identifier"},
      {"<T as Trait>", "unexpected end of input, expected `::`"},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    Result<Path> path = parse_expr_path(s);
    ASSERT_FALSE(path.ok()) << c.source;
    EXPECT_EQ(path.error().message, c.message) << c.source;
  }
  // Malformed generic arguments fail with the parser's error, not silently.
  for (const char* source : {"a::<", "a::<T", "a::<T U>", "a::<,>"}) {
    Input in(source);
    ParseStream s = in.stream();
    EXPECT_FALSE(parse_expr_path(s).ok()) << source;
  }
}

TEST(Turbofish, ParsesAngleBracketedArguments) {
  Input in("::<'a, T, 3, {N}, -1, Item = u8, Item: Display + 'a> rest");
  ParseStream s = in.stream();
  Result<PathArguments> args = parse_turbofish(s);
  ASSERT_TRUE(args.ok()) << args.error().message;
  EXPECT_TRUE(args->turbofish);
  EXPECT_EQ(args->kind, PathArguments::Kind::AngleBracketed);
  using K = GenericArgument::Kind;
  // One kind per argument, in source order. `-1` is two tokens but a single Const argument, as is
  // the braced `{N}`.
  const K kinds[] = {K::Lifetime, K::Type,      K::Const,     K::Const,
                     K::Const,    K::AssocType, K::Constraint};
  // Must be an ASSERT, because the loop below indexes args by the length of kinds.
  ASSERT_EQ(args->args.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(args->args[i].kind, kinds[i]) << i;
  ASSERT_FALSE(args->tokens.empty());
  const TokenStream written(args->tokens);
  EXPECT_TRUE(written.trees.front().is_punct(':'));  // the `::` is part of it
  EXPECT_TRUE(written.trees.back().is_punct('>'));
  EXPECT_EQ(rest(s), "rest");

  // An empty argument list is valid and is consumed whole.
  Input empty("::<>");
  ParseStream e = empty.stream();
  ASSERT_TRUE(parse_turbofish(e).ok());
  EXPECT_TRUE(e.is_empty());
}

TEST(Turbofish, Rejects) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The `::` is required first and then the `<`, so `<T>` fails on the missing colons although its
  // brackets are well formed.
  const Case cases[] = {
      {"<T>", "expected `::`"},
      {"::T", "expected `<`"},
      {"::", "unexpected end of input, expected `<`"},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    Result<PathArguments> args = parse_turbofish(s);
    ASSERT_FALSE(args.ok()) << c.source;
    EXPECT_EQ(args.error().message, c.message) << c.source;
  }
}

TEST(CanBeginExpr, FollowsTheExpressionStartRule) {
  const char* begins[] = {
      "x",   "if",          "match", "r#as", "()",  "[]",     "{}",
      "1",   "\"s\"",       "true",  "!x",   "-1",  "*x",     "|x|",
      "||",  "&x",          "&&x",   "..",   "..=", "<T>::f", "<<T as A>::B as C>::D",
      "::a", "'a: loop {}", "#[a] x"};
  // Several rows start with a character that can begin an expression but belong to a longer
  // operator: `-1` begins one, `-=` and `->` do not. Likewise `<<T as A>::B as C>::D` is accepted
  // and `<<=` is not.
  const char* does_not[] = {"",  "as", "!=", "-=", "->", "*=", "|=", "&=", "<=", "<<=",
                            ".", ":",  ",",  ";",  "=",  "+",  "?",  ">",  "/",  "@"};
  for (const char* source : begins) {
    Input in(source);
    EXPECT_TRUE(can_begin_expr(in.stream())) << source;
  }
  for (const char* source : does_not) {
    Input in(source);
    EXPECT_FALSE(can_begin_expr(in.stream())) << source;
  }
  // An interpolated literal begins an expression through its invisible group.
  TokenStream lit;
  lit.push(Literal{"1", Span{}});
  TokenStream wrapped;
  wrapped.push(make_group(Delimiter::None, lit));
  // Built from tokens, since a group without delimiters has no spelling that could be lexed.
  Input invisible(wrapped);
  EXPECT_TRUE(can_begin_expr(invisible.stream()));
}

TEST(BinaryOperator, TakesTheLongestOperatorTheJointPunctuationSpells) {
  struct Case {
    const char* source;
    const char* op;
  };
  // Spacing decides where an operator ends: `>>= x` gives `>>=`, `>> = x` gives `>>`, and `> >= x`
  // gives only `>`. An empty string means no binary operator, as for plain `=`, `=>` and `..`.
  // `->` is not treated as a unit, so it yields `-`.
  const Case cases[] = {
      {"+ x", "+"},   {"+= x", "+="},   {"<<= x", "<<="}, {"<< x", "<<"},  {"< < x", "<"},
      {"<= x", "<="}, {">>= x", ">>="}, {">> = x", ">>"}, {"> >= x", ">"}, {"&& x", "&&"},
      {"& & x", "&"}, {"&= x", "&="},   {"== x", "=="},   {"!= x", "!="},  {"|| x", "||"},
      {"|= x", "|="}, {"^= x", "^="},   {"%= x", "%="},   {"/ x", "/"},    {"-> x", "-"},
      {"= x", ""},    {"=> x", ""},     {"! x", ""},      {".. x", ""},    {"x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    EXPECT_EQ(peek_binary_op(s), c.op) << c.source;
  }
}

}  // namespace
}  // namespace syntax
