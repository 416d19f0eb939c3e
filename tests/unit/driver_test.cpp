// The expansion driver: the entry on unparsable input, the compile error and stub
// implementations of the fallback, and routing of valid items to the generators.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "src/expand.h"
#include "src/lib.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

using testing::Item;
using testing::Source;

// Expected and actual code both go through this printer, so the comparisons ignore the layout of
// the expected text. Spans are not part of the output and need checks of their own.
std::string printed(const syntax::TokenStream& tokens) {
  return syntax::to_source_string(tokens);
}
std::string printed(std::string_view text) {
  return printed(Source(text).tokens);
}

// Counts whole identifier tokens at every depth of nesting. A name inside a string literal does
// not count, so the wording of an error message cannot disturb the totals.
size_t count_ident(const syntax::TokenStream& tokens, std::string_view name) {
  size_t n = 0;
  for (const syntax::TokenTree& tree : tokens.trees) {
    if (tree.is_ident(name)) ++n;
    if (tree.is_group()) n += count_ident(tree.stream, name);
  }
  return n;
}

// The two stub impls expected for an item named `S` without generics. Tests append this to the
// expected compile error and pass the whole through `printed`, so the spacing here is free.
constexpr const char* kStubsNonGeneric =
    "#[allow(unused_qualifications)] #[automatically_derived]"
    " impl std::error::Error for S where for<'workaround> S : ::core::fmt::Debug, {}"
    " #[allow(unused_qualifications)] #[automatically_derived]"
    " impl ::core::fmt::Display for S {"
    "   fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
    "     ::core::unreachable!()"
    "   }"
    " }";

// The first eight trees of the output: `::core::compile_error!` located at the start of
// the error's range, the braced message at its end, every token resolving at the call
// site (so that the path means the same in every edition of the user's crate).
void expect_compile_error(const syntax::TokenStream& out, const std::string& message,
                          syntax::Span start, syntax::Span end) {
  // A failed ASSERT leaves only this helper, not the calling test. Callers that index into the
  // output afterwards therefore check its size themselves.
  ASSERT_GE(out.size(), 8u);
  const syntax::TreeVector& t = out.trees;
  // A `::` is two `:` tokens, the first Joint to show that the second follows directly, the second
  // Alone.
  EXPECT_TRUE(t[0].is_punct(':') && t[0].spacing == syntax::Spacing::Joint);
  EXPECT_TRUE(t[1].is_punct(':') && t[1].spacing == syntax::Spacing::Alone);
  EXPECT_TRUE(t[2].is_ident("core"));
  EXPECT_TRUE(t[3].is_punct(':') && t[3].spacing == syntax::Spacing::Joint);
  EXPECT_TRUE(t[4].is_punct(':') && t[4].spacing == syntax::Spacing::Alone);
  EXPECT_TRUE(t[5].is_ident("compile_error"));
  EXPECT_TRUE(t[6].is_punct('!') && t[6].spacing == syntax::Spacing::Alone);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(t[i].span, syntax::located_at_call_site(start)) << i;
  ASSERT_TRUE(t[7].is_group(syntax::Delimiter::Brace));
  // The path and `!` carry the start of the range, while the braces and the literal carry its end.
  // Together they let the reported error stretch over the whole range.
  EXPECT_EQ(t[7].span, syntax::located_at_call_site(end));
  ASSERT_EQ(t[7].stream.size(), 1u);
  const syntax::TokenTree& lit = t[7].stream.trees[0];
  ASSERT_TRUE(lit.is_literal());
  EXPECT_EQ(lit.span, syntax::located_at_call_site(end));
  // The literal's text is its escaped source form with quotes, so the plain message has to pass
  // through `make_string_literal` before it can be compared.
  EXPECT_EQ(lit.text, syntax::make_string_literal(message).text);
}

TEST(DeriveError, UnparsableInputGetsTheCompileErrorAlone) {
  // An empty input, an item that is no type definition, and a complete struct followed by a stray
  // token.
  for (const char* text : {"", "fn f() {}", "struct S { a: u8 } extra"}) {
    Source source(text);
    const syntax::TokenBuffer source_tokens_buffer(source.tokens);
    syntax::Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(source_tokens_buffer);
    ASSERT_FALSE(parsed.ok()) << text;
    syntax::TokenStream out = derive_error(source_tokens_buffer, Options{});
    // Exactly eight trees: the compile error and no stubs after it. The message and both ends of
    // its range must be those of the parser's own error.
    EXPECT_EQ(out.size(), 8u) << text << ": " << printed(out);
    expect_compile_error(out, parsed.error().message, parsed.error().start, parsed.error().end);
  }
}

// Unlike the inputs of the previous test, a union still yields stub impls after the error.
TEST(DeriveError, UnionGetsTheErrorOverTheWholeItemAndStubs) {
  Source source("pub union S { a: u8 }");
  syntax::TokenStream out = derive_error(syntax::TokenBuffer(source.tokens), Options{});
  EXPECT_EQ(
      printed(out),
      printed(std::string("::core::compile_error! { \"union as errors are not supported\" } ") +
              kStubsNonGeneric));
  ASSERT_GE(out.size(), 8u);
  expect_compile_error(out, "union as errors are not supported", source.tokens.trees.front().span,
                       source.tokens.trees.back().span);
  // Maps the spans back to the text: the first tree lies at `pub` and the eighth at the closing
  // brace group, so the error covers the item from end to end.
  EXPECT_EQ(source.covered(out.trees[0].span, out.trees[7].span), "pub union S { a: u8 }");
  // The item's name keeps its span; everything else of the template is at the call
  // site.
  for (size_t i = 8; i < out.size(); ++i) {
    const syntax::TokenTree& tree = out.trees[i];
    if (tree.is_ident("S")) {
      EXPECT_EQ(source.covered(tree.span), "S");
    } else {
      EXPECT_TRUE(tree.span.is_call_site()) << i << " " << tree.text;
    }
  }
  // Two in the Error stub, as the implementing type and in the Debug bound, and one in the Display
  // stub.
  EXPECT_EQ(count_ident(out, "S"), 3u);
}

// `#[source]` on the struct itself is what forces the fallback. The generics must then appear in
// two forms: the impl header keeps the bounds but drops the default `= 3`, which Rust does not
// allow there, while the type is written with bare names as `S<'a, T, N>`. The Debug bound follows
// the user's own predicates, and only in the Error stub.
TEST(Fallback, GenericItemWithWhereClause) {
  Item item(
      "#[source] struct S<'a, T: Clone + 'a, const N: usize = 3> where T: Copy, [u8; N]: Sized "
      "{ a: &'a T }");
  ASSERT_TRUE(item.ok());
  syntax::TokenStream out = derive(item.input(), Options{});
  const char* expected =
      "::core::compile_error! { \"not expected here; the #[source] attribute belongs on a "
      "specific field\" }"
      " #[allow(unused_qualifications)] #[automatically_derived]"
      " impl<'a, T: Clone + 'a, const N: usize> std::error::Error for S<'a, T, N>"
      " where T: Copy, [u8; N]: Sized, for<'workaround> S<'a, T, N> : ::core::fmt::Debug, {}"
      " #[allow(unused_qualifications)] #[automatically_derived]"
      " impl<'a, T: Clone + 'a, const N: usize> ::core::fmt::Display for S<'a, T, N>"
      " where T: Copy, [u8; N]: Sized {"
      "   fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
      "     ::core::unreachable!()"
      "   }"
      " }";
  EXPECT_EQ(printed(out), printed(expected));
  // One where clause for each stub impl.
  EXPECT_EQ(count_ident(out, "where"), 2u);
  EXPECT_EQ(count_ident(out, "compile_error"), 1u);
  ASSERT_GE(out.size(), 8u);
  // The error range is the attribute alone, not the whole struct.
  EXPECT_EQ(item.covered(out.trees[0].span, out.trees[7].span), "#[source]");
}

// Two edge cases of joining the user's where clause with the added Debug bound: a `where` with
// nothing after it, and a list that already ends in a comma.
TEST(Fallback, WhereClauseWithoutPredicatesAndTrailingComma) {
  Item empty("#[source] struct S<T> where { a: T }");
  ASSERT_TRUE(empty.ok());
  syntax::TokenStream out = derive(empty.input(), Options{});
  std::string text = printed(out);
  // The Error stub needs its where clause even here, because the Debug bound is always added to
  // it.
  EXPECT_NE(text.find(printed("where for<'workaround> S<T> : ::core::fmt::Debug, {}")),
            std::string::npos)
      << text;
  // The Display stub has no where clause at all.
  EXPECT_EQ(count_ident(out, "where"), 1u) << text;

  Item trailing("#[source] struct S<T> where T: Copy, { a: T }");
  ASSERT_TRUE(trailing.ok());
  text = printed(derive(trailing.input(), Options{}));
  // The user's trailing comma must serve as the separator; a second one would make the clause
  // invalid Rust.
  EXPECT_NE(text.find(printed("where T: Copy, for<'workaround>")), std::string::npos) << text;
}

// Calls `fallback` directly with an error whose spans are default-made. The output must then lie
// at the call site at both ends, which is what the last check states.
TEST(Fallback, FromAHandMadeErrorWithoutSpans) {
  Item item("struct S;");
  ASSERT_TRUE(item.ok());
  syntax::TokenStream out = fallback(item.input(), syntax::SyntaxError{"boom", {}, {}});
  EXPECT_EQ(printed(out),
            printed(std::string("::core::compile_error! { \"boom\" } ") + kStubsNonGeneric));
  expect_compile_error(out, "boom", syntax::Span::call_site(), syntax::Span::call_site());
}

TEST(ErrorTokens, EscapesTheMessage) {
  // The message contains quotes, which must reach the generated literal as `\"`; otherwise the
  // literal would end early. The result is the eight trees of the compile error without stubs,
  // since `error_tokens` is given no item.
  syntax::TokenStream out = error_tokens(syntax::SyntaxError{"missing #[error(\"...\")]", {}, {}});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.trees[7].stream.trees[0].text, "\"missing #[error(\\\"...\\\")]\"");
}

TEST(Derive, OnlyTheFirstErrorIsReported) {
  // Three mistakes at once: two attributes that do not belong on the struct, and a repeated one on
  // its field. One compile error must come out.
  Item item("#[backtrace] #[source] struct S(#[source] #[source] E);");
  ASSERT_TRUE(item.ok());
  syntax::TokenStream out = derive(item.input(), Options{});
  EXPECT_EQ(count_ident(out, "compile_error"), 1u);
  ASSERT_GE(out.size(), 8u);
  // The duplicate on the field is found while the model is built, before validation.
  EXPECT_EQ(out.trees[7].stream.trees[0].text, "\"duplicate #[source] attribute\"");

  // With the duplicate gone the model can be built, and validation reports next. It names
  // `#[source]` although `#[backtrace]` is written first, so the order of the checks decides and
  // not the order in the source.
  Item mended("#[backtrace] #[source] struct S(#[source] E);");
  ASSERT_TRUE(mended.ok());
  out = derive(mended.input(), Options{});
  EXPECT_EQ(count_ident(out, "compile_error"), 1u);
  EXPECT_EQ(out.trees[7].stream.trees[0].text,
            "\"not expected here; the #[source] attribute belongs on a specific field\"");
}

// Builds the model separately, calls the generator on it directly, and requires `derive` to give
// the same code. This is repeated for options made from true and from false.
TEST(Derive, ValidItemsGoToTheirGenerator) {
  Item s("#[error(\"failed {0}\")] struct S(#[source] E);");
  Item e("enum E { #[error(\"a\")] A(#[from] X), #[error(transparent)] B(Y) }");
  ASSERT_TRUE(s.ok() && e.ok());
  for (Options options : {Options{true}, Options{false}}) {
    syntax::TokenStream from_struct = derive(s.input(), options);
    Struct model;
    ASSERT_TRUE(Struct::from_syn(s.input(), model).ok());
    EXPECT_EQ(printed(from_struct), printed(impl_struct(model, options)));
    // Without this check the test could not tell real output from a fallback that happened to
    // match.
    EXPECT_EQ(count_ident(from_struct, "compile_error"), 0u);
    EXPECT_FALSE(from_struct.empty());

    syntax::TokenStream from_enum = derive(e.input(), options);
    Enum enum_model;
    ASSERT_TRUE(Enum::from_syn(e.input(), enum_model).ok());
    EXPECT_EQ(printed(from_enum), printed(impl_enum(enum_model, options)));
    EXPECT_EQ(count_ident(from_enum, "compile_error"), 0u);
    // The `#[from]` on variant `A` must lead to at least one mention of `From` in the output.
    EXPECT_GE(count_ident(from_enum, "From"), 1u);
  }
}

}  // namespace
}  // namespace mishap
