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
  SourceMap map;
  TokenStream tokens;
  TokenBuffer buffer;
  explicit Input(std::string_view source) : tokens(lex_or_die(source, map)), buffer(tokens) {}
  explicit Input(TokenStream t) : tokens(std::move(t)), buffer(tokens) {}
  ParseStream stream() const { return ParseStream(buffer, kEnd); }

  static TokenStream lex_or_die(std::string_view source, SourceMap& map) {
    Result<TokenStream> lexed = lex(source, map);
    EXPECT_TRUE(lexed.ok()) << source;
    return lexed.ok() ? std::move(lexed).value() : TokenStream{};
  }
};

std::string rest(ParseStream& s) {
  return to_source_string(s.parse_rest());
}

TEST(ExprPath, ParsesAndStopsAfterThePath) {
  struct Case {
    const char* source;
    size_t segments;
    bool leading_colon;
    const char* rest;
  };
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
  EXPECT_EQ(to_canonical_string(path.tokens), ": : x : : < T > : : y");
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
  const K kinds[] = {K::Lifetime, K::Type,      K::Const,     K::Const,
                     K::Const,    K::AssocType, K::Constraint};
  ASSERT_EQ(args->args.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(args->args[i].kind, kinds[i]) << i;
  ASSERT_FALSE(args->tokens.empty());
  EXPECT_TRUE(args->tokens.trees.front().is_punct(':'));  // the `::` is part of it
  EXPECT_TRUE(args->tokens.trees.back().is_punct('>'));
  EXPECT_EQ(rest(s), "rest");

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
  Input invisible(wrapped);
  EXPECT_TRUE(can_begin_expr(invisible.stream()));
}

TEST(BinaryOperator, TakesTheLongestOperatorTheJointPunctuationSpells) {
  struct Case {
    const char* source;
    const char* op;
  };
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
    Result<std::vector<Punct>> parsed = parse_binary_op(s);
    EXPECT_EQ(parsed.ok(), *c.op != '\0') << c.source;
    if (parsed.ok()) {
      std::string spelled;
      for (const Punct& p : *parsed)
        spelled += p.ch;
      EXPECT_EQ(spelled, c.op);
    } else {
      EXPECT_EQ(s.peek_token(), in.stream().peek_token());  // nothing consumed
    }
  }
}

TEST(Expr, AcceptsAndStopsBeforeTheTopLevelComma) {
  using K = Expr::Kind;
  struct Case {
    const char* source;
    K kind;
    const char* rest;
  };
  const Case cases[] = {
      {"1", K::Lit, ""},
      {"true", K::Lit, ""},
      {"\"s\"", K::Lit, ""},
      {"x", K::Path, ""},
      {"a::b::<T>", K::Path, ""},
      {"<T as Tr>::C", K::Path, ""},
      {"#[a] x", K::Path, ""},
      {"-1", K::Unary, ""},
      {"!x.y", K::Unary, ""},
      {"*x", K::Unary, ""},
      {"- &x", K::Unary, ""},
      {"&x", K::Reference, ""},
      {"&mut x", K::Reference, ""},
      {"&&x", K::Reference, ""},
      {"&-x", K::Reference, ""},
      {"(x)", K::Paren, ""},
      {"(x,)", K::Tuple, ""},
      {"()", K::Tuple, ""},
      {"(a, b)", K::Tuple, ""},
      {"[]", K::Array, ""},
      {"[1, 2,]", K::Array, ""},
      {"[0; 4]", K::Array, ""},
      {"f()", K::Call, ""},
      {"f(a, b,)", K::Call, ""},
      {"<T as Tr>::f(x)", K::Call, ""},
      {"x.y", K::Field, ""},
      {"self.x", K::Field, ""},
      {"x.0", K::Field, ""},
      {"x.0.1", K::Field, ""},
      {"f(x)?.y", K::Field, ""},
      {"x.f()", K::MethodCall, ""},
      {"x.f::<T>(1, 2)", K::MethodCall, ""},
      {"x[0]", K::Index, ""},
      {"x[i + 1][j]", K::Index, ""},
      {"x?", K::Try, ""},
      {"x.f()?", K::Try, ""},
      {"x as u8", K::Cast, ""},
      {"-x as u8", K::Cast, ""},
      {"x as u8 as i32", K::Cast, ""},
      {"&x as *const T", K::Cast, ""},
      {"a + b * c", K::Binary, ""},
      {"-a + b", K::Binary, ""},
      {"x as u8 + 1", K::Binary, ""},
      {"a = b = c", K::Binary, ""},
      {"a += 1", K::Binary, ""},
      {"a == b && c != d", K::Binary, ""},
      {"a < b || c >= d", K::Binary, ""},
      {"(a < b) < c", K::Binary, ""},
      {"a << b >> c", K::Binary, ""},
      {"{ trait Trait {} }", K::Verbatim, ""},
      {"format!(\"{}\", x)", K::Verbatim, ""},
      {"Point { x: 1 }", K::Verbatim, ""},
      {"{ 1 } + 2", K::Binary, ""},
      {"a, b", K::Path, ", b"},
      {"f(a, b), c", K::Call, ", c"},
      {"x = 1, y = 2", K::Binary, ", y = 2"},
      {"a + b,", K::Binary, ","},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    ParseStream start = s.fork();
    Result<Expr> expr = parse_expr(s);
    ASSERT_TRUE(expr.ok()) << c.source << ": " << expr.error().message;
    EXPECT_EQ(expr->kind, c.kind) << c.source;
    EXPECT_EQ(to_source_string(expr->tokens), to_source_string(s.tokens_since(start)));
    EXPECT_EQ(rest(s), c.rest) << c.source;
  }
}

TEST(Expr, Rejects) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected end of input, expected expression"},
      {"a +", "unexpected end of input, expected expression"},
      {"a =", "unexpected end of input, expected expression"},
      {"if x { 1 } else { 2 }", "expected expression, found keyword `if`"},
      {"match x {}", "expected expression, found keyword `match`"},
      {"box x", "expected expression, found keyword `box`"},
      {"|x| x", "expected expression"},
      {"..", "expected expression"},
      {"_", "expected expression"},
      {"a b", "unexpected token"},
      {"a => b", "unexpected token"},
      {"a < b < c", "comparison operators cannot be chained"},
      {"a == b + c == d", "comparison operators cannot be chained"},
      {"x.f::<T>", "unexpected end of input, expected `(`"},
      {"x.await", "expected field name or tuple index"},
      {"x.0u8", "expected field name or tuple index"},
      {"x.1e3", "expected field name or tuple index"},
      {"f(a b)", "expected `,`"},
      {"x[1, 2]", "unexpected token"},
      {"[1; 2; 3]", "unexpected token"},
      {"(a; b)", "expected `,`"},
  };
  for (const Case& c : cases) {
    Input in(c.source);
    ParseStream s = in.stream();
    Result<Expr> expr = parse_expr(s);
    ASSERT_FALSE(expr.ok()) << c.source;
    EXPECT_EQ(expr.error().message, c.message) << c.source;
  }
}

TEST(Expr, ErrorsPointAtTheOffendingToken) {
  Input in("f(a b)");
  ParseStream s = in.stream();
  SyntaxError e = parse_expr(s).take_error();
  const TokenTree& b = in.tokens.trees[1].stream.trees[1];
  EXPECT_EQ(e.start, b.span);
  EXPECT_EQ(e.end, b.span);

  Input end("(a +)");
  ParseStream t = end.stream();
  SyntaxError at_close = parse_expr(t).take_error();
  EXPECT_EQ(at_close.start, end.tokens.trees[0].span_close);
}

TEST(Expr, InterpolatedFragmentsAreOneOperand) {
  // ⟦a + b⟧ * c: the fragment is one operand, and the whole is a binary expression.
  TokenStream sum;
  quote(sum, "a + b");
  TokenStream tokens;
  quote(tokens, "#frag * c", make_group(Delimiter::None, sum));
  Input in(tokens);
  ParseStream s = in.stream();
  Result<Expr> expr = parse_expr(s);
  ASSERT_TRUE(expr.ok()) << expr.error().message;
  EXPECT_EQ(expr->kind, Expr::Kind::Binary);
  EXPECT_TRUE(s.is_empty());

  TokenStream lit;
  lit.push(Literal{"\"msg\"", Span{}});
  TokenStream wrapped;
  wrapped.push(make_group(Delimiter::None, lit));
  Input literal(wrapped);
  ParseStream l = literal.stream();
  EXPECT_EQ(parse_expr(l)->kind, Expr::Kind::Lit);
}

TEST(Expr, DeepInputFailsOrSucceedsWithoutExhaustingTheStack) {
  TokenStream nested;
  quote(nested, "x");
  for (int i = 0; i < 2000; ++i) {
    TokenStream outer;
    outer.push(make_group(Delimiter::Parenthesis, std::move(nested)));
    nested = std::move(outer);
  }
  Input parens(nested);
  ParseStream p = parens.stream();
  Result<Expr> deep = parse_expr(p);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, kNestingTooDeepMessage);

  // Long flat chains are handled by loops, not recursion.
  std::string chain;
  std::string prefixes;
  std::string postfix = "x";
  for (int i = 0; i < 10000; ++i) {
    chain += "a = ";
    prefixes += "- ";
    postfix += ".f()?";
  }
  for (const std::string& source : {chain + "b", prefixes + "x", postfix}) {
    Input in(source);
    ParseStream s = in.stream();
    EXPECT_TRUE(parse_expr(s).ok());
    EXPECT_TRUE(s.is_empty());
  }
}

}  // namespace
}  // namespace syntax
