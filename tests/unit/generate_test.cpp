// Generation: the spans that emitted code carries back to the user's tokens (and which
// of the tokens located there resolve names at the call site), the
// `provide` method's dependence on the compiler, the bounds inferred from message
// formatting traits, and the optional-type helpers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "src/ast.h"
#include "src/expand.h"
#include "syntax/parse.h"
#include "syntax/tree.h"
#include "tests/unit/buffer_support.h"
#include "tests/unit/expansion_support.h"

namespace {

using expansion_test::Resolution;
using expansion_test::Source;
using expansion_test::tokens_at;
using mishap::Trait;
using syntax::TokenStream;

std::string canonical(std::string_view text) {
  return syntax::to_canonical_string(Source(text).tokens);
}

bool contains(const TokenStream& tokens, std::string_view text) {
  return syntax::to_canonical_string(tokens).find(canonical(text)) != std::string::npos;
}

// Every identifier spelled `word` in `tokens` is at the call site.
void expect_all_at_call_site(const TokenStream& tokens, std::string_view word) {
  for (const syntax::TokenTree& tree : tokens.trees) {
    if (tree.is_group()) {
      expect_all_at_call_site(tree.stream, word);
    } else if (tree.is_ident(word)) {
      EXPECT_TRUE(tree.span.is_call_site()) << word;
    }
  }
}

// ------------------------------------------------------------------ spans
//
// The derive's own tokens located at a user's token resolve names at the call site:
// `self` and the arms' bindings must meet the `&self` and the patterns written at the
// call site, also when the user's tokens come from another macro's caller. So do the
// field locals that `fmt` binds, which the message's references meet there. The user's
// tokens elsewhere resolve as the user's tokens.

TEST(GenerateSpansTest, TransparentStructForwardsAtTheKeyword) {
  const Source src(R"(#[error(transparent)] struct Opaque { inner: io::Error })");
  const TokenStream out = src.derive();
  const std::string forward = "std : : error : : Error : : source ( self . . as_dyn_error ( ) )";
  EXPECT_EQ(tokens_at(out, src.span_of("transparent")), forward);
  EXPECT_EQ(tokens_at(out, src.span_of("transparent"), Resolution::CallSite), forward);
  // The member keeps its own span, in `source` and in `fmt`.
  EXPECT_EQ(tokens_at(out, src.span_of("inner"), Resolution::User), "inner inner");
  EXPECT_EQ(tokens_at(out, src.span_of("inner"), Resolution::CallSite), "");
}

TEST(GenerateSpansTest, TransparentVariantForwardsAtTheKeyword) {
  const Source src(R"(enum E { #[error(transparent)] Other(io::Error) })");
  const TokenStream out = src.derive();
  // The tuple member, and the `_0` local bound to it, carry the keyword's span too.
  EXPECT_EQ(tokens_at(out, src.span_of("transparent")),
            "0 std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) _0 _0");
  // The `transparent` used in the call meets the binding of the call-site pattern; the
  // `_0` of the display arm meets its own binding.
  EXPECT_EQ(tokens_at(out, src.span_of("transparent"), Resolution::CallSite),
            "std : : error : : Error : : source ( transparent . as_dyn_error ( ) ) _0 _0");
  EXPECT_EQ(tokens_at(out, src.span_of("transparent"), Resolution::User), "0");
}

TEST(GenerateSpansTest, StructSourceCallAtTheSourceSpan) {
  {
    const Source src(R"(struct S { #[source] cause: Option<io::Error> })");
    const TokenStream out = src.derive();
    EXPECT_EQ(tokens_at(out, src.span_of("source")), "self . . as_dyn_error ( )");
    EXPECT_EQ(tokens_at(out, src.span_of("source"), Resolution::CallSite),
              "self . . as_dyn_error ( )");
    EXPECT_EQ(tokens_at(out, src.span_of("cause")), "cause . as_ref ( ) ?");
    EXPECT_EQ(tokens_at(out, src.span_of("cause"), Resolution::CallSite), ". as_ref ( ) ?");
  }
  {
    const Source src(R"(struct S { #[from] cause: io::Error })");
    const TokenStream out = src.derive();
    EXPECT_EQ(tokens_at(out, src.span_of("from")), "self . . as_dyn_error ( )");
  }
  {
    const Source src(R"(struct S { source: io::Error })");
    const TokenStream out = src.derive();
    EXPECT_EQ(tokens_at(out, src.span_of("source")), "self . source . as_dyn_error ( )");
    // The field named `source` is the user's member, not the derive's token.
    EXPECT_EQ(tokens_at(out, src.span_of("source"), Resolution::User), "source");
  }
}

TEST(GenerateSpansTest, StructProvideForwardsAtTheSourceMember) {
  {
    const Source src(R"(struct S { #[source] cause: Option<Inner>, backtrace: Backtrace })");
    const TokenStream out = src.derive();
    EXPECT_EQ(tokens_at(out, src.span_of("cause")),
              "cause . as_ref ( ) ? "
              "if let : : core : : option : : Option : : Some ( source ) = & self . cause "
              "{ source . mishap_provide ( ) ; }");
    EXPECT_EQ(tokens_at(out, src.span_of("cause"), Resolution::User), "cause cause");
    expect_all_at_call_site(out, "request");
    expect_all_at_call_site(out, "provide_ref");
  }
  {
    const Source src(R"(struct S { #[from] #[backtrace] source: Inner })");
    const TokenStream out = src.derive();
    // The member in `source`, the forwarding in `provide`, the member in `From`.
    EXPECT_EQ(tokens_at(out, src.span_of("source")),
              "source self . source . mishap_provide ( ) ; source");
    EXPECT_EQ(tokens_at(out, src.span_of("source"), Resolution::CallSite),
              "self . . mishap_provide ( ) ;");
  }
}

TEST(GenerateSpansTest, EnumArmsAtTheSourceSpanAndMember) {
  {
    const Source src(
        R"(enum E { #[error("x")] V { #[source] cause: Option<Inner>, backtrace: Backtrace } })");
    const TokenStream out = src.derive();
    EXPECT_EQ(tokens_at(out, src.span_of("source"), Resolution::CallSite), ". as_dyn_error ( )");
    // The source arm's pattern and `.as_ref()?`, the provide arm's pattern and
    // forwarding (its `= source` and `request` at the call site), the display pattern.
    EXPECT_EQ(tokens_at(out, src.span_of("cause")),
              "cause . as_ref ( ) ? cause "
              "if let : : core : : option : : Option : : Some ( source ) = "
              "{ source . mishap_provide ( ) ; } cause");
    // The members in the source and provide patterns name the field as the user's
    // tokens; the display pattern's binds the local that the message uses.
    EXPECT_EQ(tokens_at(out, src.span_of("cause"), Resolution::User), "cause cause");
    expect_all_at_call_site(out, "request");
  }
  {
    const Source src(R"(enum E { #[error("x")] V { #[from] #[backtrace] source: Inner } })");
    const TokenStream out = src.derive();
    // Patterns of the source, provide and display arms, the shared-field forwarding,
    // and the member in the `From` body.
    EXPECT_EQ(tokens_at(out, src.span_of("source")),
              "source source . mishap_provide ( ) ; source source");
    EXPECT_EQ(tokens_at(out, src.span_of("source"), Resolution::CallSite),
              ". mishap_provide ( ) ; source");
  }
}

TEST(GenerateSpansTest, PositionalLocalsAtThePositionsSpan) {
  const Source src(R"(#[error("pair")] struct Pair(i32, i32);)");
  const TokenStream out = src.derive();
  EXPECT_EQ(tokens_at(out, src.span_of("\"pair\"")), "_0 _1 \"pair\"");
  // They resolve at the call site, as the message's own uses of the fields do, also when
  // the message and the fields come from different macros.
  EXPECT_EQ(tokens_at(out, src.span_of("\"pair\""), Resolution::CallSite), "_0 _1");
}

// ------------------------------------------------------------------ provide

// `tokens` without the `provide` method, which the runtime crate's `provide!` writes.
TokenStream without_provide(const TokenStream& tokens) {
  TokenStream out;
  for (size_t i = 0; i < tokens.trees.size(); ++i) {
    const syntax::TokenTree& tree = tokens.trees[i];
    if (tree.is_ident("mishap") && i + 8 < tokens.trees.size() &&
        tokens.trees[i + 6].is_ident("provide")) {
      i += 8;  // mishap : : __private : : provide ! { ... }
      continue;
    }
    syntax::TokenTree copy = tree;
    if (copy.is_group()) copy.stream = without_provide(tree.stream);
    out.push(std::move(copy));
  }
  return out;
}

// `tokens` up to the `const _` that checks the backtrace fields.
TokenStream without_backtrace_check(const TokenStream& tokens) {
  TokenStream out;
  for (const syntax::TokenTree& tree : tokens.trees) {
    if (tree.is_ident("const")) break;
    out.push(tree);
  }
  return out;
}

// The types whose references the stable output checks, in order.
std::string checked_types(const TokenStream& tokens) {
  const std::string text = syntax::to_canonical_string(tokens);
  const std::string start = canonical("|backtrace: &");
  const std::string stop = canonical("| mishap::__private::backtrace_field(&*backtrace);");
  std::string types;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    at += start.size();
    const size_t end = text.find(stop, at);
    if (end == std::string::npos) break;
    const size_t first = text.find_first_not_of(' ', at);
    const size_t last = text.find_last_not_of(' ', end - 1);
    types += (types.empty() ? "" : ", ") + text.substr(first, last + 1 - first);
  }
  return types;
}

TEST(GenerateProvideTest, LeftOutExactlyWhenTheCompilerLacksRequest) {
  const char* const cases[] = {
      R"(#[error("x")] struct S { #[from] source: io::Error, backtrace: Backtrace })",
      R"(#[error("x")] struct S<T> { #[backtrace] trace: Option<Backtrace>, t: T })",
      R"(enum E { #[error("a")] A(#[from] io::Error, Backtrace), #[error("b")] B })",
  };
  for (const char* text : cases) {
    const Source src(text);
    const TokenStream with = src.derive(true);
    const TokenStream without = src.derive(false);
    EXPECT_TRUE(contains(with, "mishap::__private::provide!")) << text;
    EXPECT_TRUE(contains(with, "fn provide(self, request)")) << text;
    EXPECT_FALSE(contains(with, "Request")) << text;
    EXPECT_FALSE(contains(without, "provide")) << text;
    // Relexed, so that the derive's template text is single tokens.
    const Source relexed(expansion_test::layout(with));
    EXPECT_EQ(expansion_test::first_difference(without_provide(relexed.tokens),
                                               without_backtrace_check(without)),
              "")
        << text;
  }
}

// Without `provide`, the `#[backtrace]` fields it would hand out are checked instead:
// not a `#[backtrace]` source, which provides through its own `provide`, nor a field
// found by its type alone.
TEST(GenerateProvideTest, StableOutputChecksTheFieldsProvideWouldHandOut) {
  const struct {
    const char* text;
    const char* checked;
  } cases[] = {
      {R"(struct S { #[backtrace] line: usize })", "usize"},
      {R"(struct S<T> { #[backtrace] trace: Option<Arc<T>>, #[source] cause: Inner })",
       "Arc < T >"},
      {R"(struct S(#[from] #[backtrace] Inner);)", ""},
      {R"(struct S { #[from] source: Inner, backtrace: Backtrace })", ""},
      {R"(enum E { A(#[backtrace] u8, #[source] Inner), B(#[from] #[backtrace] Inner),
                   C(Backtrace), D { #[backtrace] trace: Option<Vec<u8>> } })",
       "u8, Vec < u8 >"},
  };
  for (const auto& c : cases) {
    const Source src(c.text);
    EXPECT_EQ(checked_types(src.derive(false)), c.checked) << c.text;
    EXPECT_FALSE(contains(src.derive(true), "backtrace_field")) << c.text;
  }
  // The check is generic over the item's parameters, with its where clause.
  const Source generic(R"(struct S<'a, T: Tr, const N: usize> where T: 'a { #[backtrace] x: T })");
  EXPECT_TRUE(contains(generic.derive(false),
                       "fn backtrace_fields<'a, T: Tr, const N: usize>() where T: 'a"));
}

// ------------------------------------------------------------------ display bounds

// Builds the model of a valid item, lets `edit` adjust it, and generates.
template <class Edit>
TokenStream generate(std::string_view text, Edit edit) {
  const Source src(text);
  const syntax::TokenBuffer src_tokens_buffer(src.tokens);
  auto item = syntax::parse_derive_input(src_tokens_buffer);
  EXPECT_TRUE(item.ok()) << text;
  if (!item.ok()) return {};
  mishap::Input input;
  const bool built = mishap::Input::from_syn(*item, input).ok();
  EXPECT_TRUE(built) << text;
  if (!built) return {};
  edit(input);
  TokenStream out = input.kind == mishap::Input::Kind::Struct
                        ? mishap::impl_struct(input.struct_, mishap::Options{})
                        : mishap::impl_enum(input.enum_, mishap::Options{});
  return out;
}

// The header of the `n`th implementation in `tokens` (from `impl` up to its body) and
// the body itself.
std::pair<std::string, TokenStream> impl_at(const TokenStream& tokens, int n) {
  TokenStream header;
  int seen = -1;
  for (const syntax::TokenTree& tree : tokens.trees) {
    if (tree.is_ident("impl")) ++seen;
    if (seen != n) continue;
    if (tree.is_group(syntax::Delimiter::Brace)) {
      return {syntax::to_canonical_string(header), tree.stream};
    }
    header.push(tree);
  }
  ADD_FAILURE() << "no implementation #" << n;
  return {};
}

TEST(GenerateDisplayBoundsTest, StructBoundsFollowTheFormattedGenericFields) {
  const TokenStream out =
      generate(R"(#[error("x")] struct S<T, U>(T, U, String);)", [](mishap::Input& input) {
        mishap::Display& display = *input.struct_.attrs.display;
        display.field_traits = {
            {2, Trait::Display}, {1, Trait::LowerHex}, {0, Trait::Display}, {0, Trait::Debug}};
        display.uses_as_display = true;
      });
  // The error implementation only gets the `Self` bounds.
  const auto [error_header, error_body] = impl_at(out, 0);
  EXPECT_EQ(error_header, canonical("impl<T, U> std::error::Error for S<T, U> "
                                    "where Self: ::core::fmt::Debug + ::core::fmt::Display"));
  EXPECT_TRUE(error_body.empty());
  const auto [display_header, display_body] = impl_at(out, 1);
  EXPECT_EQ(display_header, canonical("impl<T, U> ::core::fmt::Display for S<T, U> "
                                      "where T: ::core::fmt::Debug + ::core::fmt::Display, "
                                      "U: ::core::fmt::LowerHex"));
  EXPECT_TRUE(contains(display_body,
                       "use mishap::__private::AsDisplay as _; "
                       "#[allow(unused_variables, deprecated)] let Self(_0, _1, _2) = self;"));
}

TEST(GenerateDisplayBoundsTest, EnumMergesBoundsOfAllArmsInArmOrder) {
  const TokenStream out =
      generate(R"(enum E<T> { #[error("a")] A(T), #[error("b")] B(T), #[error("c")] C(String) })",
               [](mishap::Input& input) {
                 std::vector<mishap::Variant>& variants = input.enum_.variants;
                 variants[0].attrs.display->field_traits = {{0, Trait::Display}};
                 variants[1].attrs.display->field_traits = {{0, Trait::Debug}, {0, Trait::Display}};
                 variants[2].attrs.display->field_traits = {{0, Trait::Display}};
                 variants[1].attrs.display->uses_as_display = true;
               });
  const auto [display_header, display_body] = impl_at(out, 1);
  EXPECT_EQ(display_header, canonical("impl<T> ::core::fmt::Display for E<T> "
                                      "where T: ::core::fmt::Display + ::core::fmt::Debug"));
  EXPECT_TRUE(contains(display_body,
                       "use mishap::__private::AsDisplay as _; "
                       "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
                       "match self"));
}

// ------------------------------------------------------------------ helpers

syntax::Type parse_type(const Source& src) {
  syntax::ParseStream input(test_support::kept(src.tokens));
  auto ty = syntax::parse_type(input);
  EXPECT_TRUE(ty.ok()) << src.text;
  return ty.ok() ? std::move(ty).value() : syntax::Type{};
}

TEST(GenerateHelpersTest, OptionalTypesAndTheirParameter) {
  struct Case {
    const char* ty;
    const char* parameter;  // nullptr: not optional
  };
  const Case cases[] = {
      {"Option<T>", "T"},
      {"std::option::Option<T>", "T"},
      {"::core::option::Option<Box<dyn Error>>", "Box<dyn Error>"},
      {"other::Option<T>", "T"},
      {"<X as Tr>::Option<T>", "T"},
      {"Option", nullptr},
      {"Option<T, U>", nullptr},
      {"Option<'a>", nullptr},
      {"Option<N = T>", nullptr},
      {"Option::<T>", "T"},
      {"Option(A) -> B", nullptr},
      {"&Option<T>", nullptr},
      {"(Option<T>)", nullptr},
      {"Maybe<T>", nullptr},
      {"Option<T>::Inner", nullptr},
  };
  for (const Case& c : cases) {
    const Source src(c.ty);
    const syntax::Type ty = parse_type(src);
    const syntax::Type* parameter = mishap::type_parameter_of_option(ty);
    EXPECT_EQ(mishap::type_is_option(ty), c.parameter != nullptr) << c.ty;
    const std::string unoptional = syntax::to_canonical_string(mishap::unoptional_type(ty));
    if (c.parameter == nullptr) {
      EXPECT_EQ(parameter, nullptr) << c.ty;
      EXPECT_EQ(unoptional, canonical(c.ty)) << c.ty;
    } else {
      ASSERT_NE(parameter, nullptr) << c.ty;
      EXPECT_EQ(syntax::to_canonical_string(parameter->tokens), canonical(c.parameter)) << c.ty;
      EXPECT_EQ(unoptional, canonical(c.parameter)) << c.ty;
    }
  }
}

TEST(GenerateHelpersTest, UnoptionalTypeKeepsTheUsersSpans) {
  const Source src("Option<Box<dyn Error>>");
  const TokenStream inner = mishap::unoptional_type(parse_type(src));
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner.trees[0].span, src.span_of("Box"));
}

TEST(GenerateHelpersTest, UseAsDisplayOnlyWhenAsked) {
  EXPECT_TRUE(mishap::use_as_display(false).empty());
  EXPECT_EQ(syntax::to_canonical_string(mishap::use_as_display(true)),
            canonical("use mishap::__private::AsDisplay as _;"));
}

}  // namespace
