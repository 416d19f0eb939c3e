// Bound inference: which field types mention a type parameter, and the where clauses
// built from inserted bounds.
#include "src/generics.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/quote.h"
#include "syntax/tree.h"
#include "tests/unit/buffer_support.h"

namespace {

using mishap::InferredBounds;
using mishap::ParamsInScope;
using mishap::Trait;
using syntax::Span;
using syntax::TokenStream;

// Lexed tokens of a source text; every lexed token gets its own span id.
struct Lexed {
  // Receives the byte range behind each span id that lexing hands out. An id means something only
  // together with the map it was registered in.
  syntax::SourceMap map;
  TokenStream tokens;
  explicit Lexed(std::string_view source) {
    auto lexed = syntax::lex(source, map);
    EXPECT_TRUE(lexed.ok()) << source;
    // A failed lex leaves the stream empty and only records a failure, so construction finishes
    // and the caller goes on with no tokens.
    if (lexed.ok()) tokens = std::move(lexed).value();
  }
};

// Parses one type and demands that nothing is left over: `T U` would yield `T` and then fail the
// emptiness check. A parse error is recorded without stopping the test, and an empty Type is
// returned in place of the result.
syntax::Type parse_type(std::string_view source) {
  Lexed lexed(source);
  syntax::ParseStream input(test_support::kept(lexed.tokens));
  auto ty = syntax::parse_type(input);
  EXPECT_TRUE(ty.ok()) << source << ": " << (ty.ok() ? "" : ty.error().message);
  EXPECT_TRUE(input.is_empty()) << source;
  return ty.ok() ? std::move(ty).value() : syntax::Type{};
}

// Comma-separated types lexed from one text, so that their spans differ.
std::vector<syntax::Type> parse_types(std::string_view source) {
  Lexed lexed(source);
  syntax::ParseStream input(test_support::kept(lexed.tokens));
  std::vector<syntax::Type> types;
  while (!input.is_empty()) {
    auto ty = syntax::parse_type(input);
    EXPECT_TRUE(ty.ok()) << source;
    // A failed parse need not have consumed anything, so going on could repeat the same error
    // forever.
    if (!ty.ok()) break;
    types.push_back(std::move(ty).value());
    // The comma is demanded only while input remains, so `A, B` and `A, B,` both give two types.
    if (!input.is_empty()) {
      EXPECT_TRUE(input.parse_punct(",").ok());
    }
  }
  return types;
}

syntax::DeriveInput parse_item(std::string_view source) {
  Lexed lexed(source);
  auto item = syntax::parse_derive_input(test_support::kept(lexed.tokens));
  EXPECT_TRUE(item.ok()) << source << ": " << (item.ok() ? "" : item.error().message);
  return item.ok() ? std::move(item).value() : syntax::DeriveInput{};
}

// Printed text of tokens, made comparable with the canonical printing of a source text.
std::string canonical(std::string_view source) {
  // Lexes without parsing, so fragments such as a lone where clause work, and an empty source
  // stands for no tokens at all.
  return syntax::to_canonical_string(Lexed(source).tokens);
}

syntax::TokenBuffer tokens(std::string_view source) {
  return syntax::TokenBuffer(Lexed(source).tokens);
}

// A path counts when it is a bare parameter or when a type argument of one of its segments counts
// in turn. `Option<Box<T>>` counts because `Box<T>` does, and that because `T` does. References,
// tuples, slices, pointers, parentheses, trait objects and function pointers end the search, so a
// `T` inside them is not found.
TEST(ParamsInScopeTest, IntersectsOnlyPathTypesNamingATypeParameter) {
  // Only `T` and `U` are type parameters here. The bound on `U` makes no difference to the result.
  const syntax::DeriveInput item = parse_item("struct S<'a, T, U: Clone, const N: usize>;");
  const ParamsInScope scope(item.generics);
  struct Case {
    const char* ty;
    bool intersects;
  };
  const Case cases[] = {
      {"T", true},
      {"U", true},
      {"Vec<T>", true},
      {"Option<Box<T>>", true},
      {"HashMap<String, Option<T>>", true},
      {"a::B<T>", true},
      {"a::B<T>::Item", true},
      {"Result<&'a str, U>", true},
      {"<X as Tr<T>>::Y", true},  // the trait's segments belong to the path
      {"String", false},
      {"&'a T", false},
      {"(T,)", false},
      {"[T]", false},
      {"[T; 4]", false},
      {"*const T", false},
      {"(T)", false},
      {"T::Assoc", false},
      {"<T as X>::Y", false},  // the qualified self type is not entered
      {"m::T", false},
      {"::T", false},
      {"Box<dyn Trait<T>>", false},
      {"Box<dyn Fn(T) -> U>", false},
      {"F<Output = T>", false},
      {"Vec<N>", false},  // a const parameter written as a type argument
      {"fn(T) -> U", false},
      {"Thing<'a>", false},
  };
  // Item and types are lexed from separate texts with separate maps, so a parameter has to be
  // recognised by its name and not by its span.
  for (const Case& c : cases) {
    EXPECT_EQ(scope.intersects(parse_type(c.ty)), c.intersects) << c.ty;
  }
}

// A type as a declarative macro hands it on: `outer` with `#t` standing for `inner` in an
// invisible group.
syntax::Type type_with_fragment(syntax::Template<"t"> outer, std::string_view inner) {
  // Source text has no spelling for an invisible group, so it is built by hand. Outer `Vec<#t>`
  // with inner `T` gives `Vec`, `<`, a None-delimited group holding `T`, and `>`.
  syntax::TokenBuffer tokens;
  syntax::quote(tokens, outer,
                syntax::arg<"t">(syntax::make_group(syntax::Delimiter::None, Lexed(inner).tokens)));
  syntax::ParseStream input(test_support::kept(tokens));
  auto ty = syntax::parse_type(input);
  EXPECT_TRUE(ty.ok() && input.is_empty()) << outer.checked.text << " with " << inner;
  return ty.ok() ? std::move(ty).value() : syntax::Type{};
}

// A group changes nothing about the answer: `#t` holding `T` counts like a plain `T`. A reference
// still ends the search, whether it lies inside the group (`#t` with `&T`) or around it (`&#t`
// with `T`).
TEST(ParamsInScopeTest, SeesThroughInvisibleGroups) {
  const syntax::DeriveInput item = parse_item("struct S<T>;");
  const ParamsInScope scope(item.generics);
  struct Case {
    syntax::Template<"t"> outer;
    const char* inner;
    bool intersects;
  };
  const Case cases[] = {
      {"#t", "T", true},      {"#t", "Vec<T>", true},
      {"Vec<#t>", "T", true}, {"Option<Box<#t>>", "T", true},
      {"#t", "&T", false},    {"#t", "m::T", false},
      {"&#t", "T", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.intersects(type_with_fragment(c.outer, c.inner)), c.intersects)
        << c.outer.checked.text << " with " << c.inner;
  }
}

TEST(ParamsInScopeTest, LifetimeAndConstParametersAreNotInScope) {
  const syntax::DeriveInput item = parse_item("struct S<'a, const N: usize>;");
  const ParamsInScope scope(item.generics);
  EXPECT_TRUE(scope.param_idents.empty());
  // All four parse as types, and `a` is spelled like the lifetime's name without its quote. They
  // would match if names of the wrong parameter kind were collected.
  for (const char* ty : {"N", "a", "Vec<N>", "Thing<'a>"}) {
    EXPECT_FALSE(scope.intersects(parse_type(ty))) << ty;
  }
}

TEST(ParamsInScopeTest, CrawlSetsTheFlagButNeverClearsIt) {
  const syntax::DeriveInput item = parse_item("struct S<T>;");
  const ParamsInScope scope(item.generics);
  bool found = false;
  mishap::crawl(scope, parse_type("String"), found);
  EXPECT_FALSE(found);
  mishap::crawl(scope, parse_type("Vec<T>"), found);
  EXPECT_TRUE(found);
  // This call finds nothing while the flag is already set. It would fail if crawl assigned its own
  // result, and callers could then no longer gather one answer over several types.
  mishap::crawl(scope, parse_type("String"), found);
  EXPECT_TRUE(found);
}

// The user's predicates come first, followed by a comma if they lack one. Each new type then takes
// its place by first insertion: the second insert for `T` adds nothing, and the two traits for
// `Self` share one predicate.
TEST(InferredBoundsTest, AugmentsTheItemsWhereClauseInInsertionOrder) {
  const syntax::DeriveInput item = parse_item("struct S<T, U> where U: Clone {}");
  InferredBounds bounds;
  bounds.insert(parse_type("T"), tokens("std::error::Error"));
  bounds.insert(parse_type("Vec<U>"), Trait::Debug);
  bounds.insert(parse_type("T"), tokens("std::error::Error"));
  syntax::TokenBuffer self_type;
  syntax::quote(self_type, "Self");
  bounds.insert(self_type, Trait::Debug);
  bounds.insert(self_type, Trait::Display);
  EXPECT_EQ(syntax::to_canonical_string(bounds.augment_where_clause(item.generics)),
            canonical("where U: Clone, T: std::error::Error, Vec<U>: ::core::fmt::Debug, "
                      "Self: ::core::fmt::Debug + ::core::fmt::Display"));
}

TEST(InferredBoundsTest, MergesBoundsPerTypeByPrintedText) {
  const syntax::DeriveInput item = parse_item("struct S<T>(T);");
  InferredBounds bounds;
  bounds.insert(parse_type("Vec<T>"), Trait::Display);
  bounds.insert(parse_type("Vec < T >"), Trait::Debug);  // same printed tokens
  bounds.insert(parse_type("Vec<T>"), Trait::Display);   // dropped
  bounds.insert(tokens("self::T"), tokens("std::error::Error + 'static"));
  bounds.insert(tokens("T"), tokens("std::error::Error + 'static"));
  // Five inserts leave three entries: `Vec<T>` with two bounds, `self::T` and `T`. Spacing in the
  // source does not matter, but a different path spelling makes a different key.
  ASSERT_EQ(bounds.entries.size(), 3u);
  EXPECT_EQ(syntax::to_canonical_string(bounds.augment_where_clause(item.generics)),
            canonical("where Vec<T>: ::core::fmt::Display + ::core::fmt::Debug, "
                      "self::T: std::error::Error + 'static, T: std::error::Error + 'static"));
}

TEST(InferredBoundsTest, EmitsTheFirstInsertedTokensWithSeparatorsAtTheCallSite) {
  const syntax::DeriveInput item = parse_item("struct S<T>(T);");
  // Both types come from one text on purpose. Two calls of parse_type would each start a fresh
  // map, and their ids could coincide.
  const std::vector<syntax::Type> types = parse_types("Vec<T>, Vec<T>");
  ASSERT_EQ(types.size(), 2u);
  const syntax::Type& first = types[0];
  const syntax::Type& second = types[1];
  const TokenStream first_tokens(first.tokens);
  // Without differing spans the checks below could not tell which of the two types was emitted.
  ASSERT_NE(first_tokens.trees[0].span, syntax::TokenStream(second.tokens).trees[0].span);
  InferredBounds bounds;
  bounds.insert(first, Trait::Debug);
  bounds.insert(second, Trait::Display);
  TokenStream where = bounds.augment_where_clause(item.generics);
  // where Vec < T > : ::core::fmt::Debug + ::core::fmt::Display
  ASSERT_GE(where.size(), 7u);
  EXPECT_TRUE(where.trees[0].is_ident("where"));
  EXPECT_TRUE(where.trees[0].span.is_call_site());
  // The type sits one place later in the clause, behind `where`: its `Vec` moves from index 0 to 1
  // and its `>` from 3 to 4.
  EXPECT_EQ(where.trees[1].span, first_tokens.trees[0].span);
  EXPECT_EQ(where.trees[4].span, first_tokens.trees[3].span);
  ASSERT_TRUE(where.trees[5].is_punct(':'));
  // The bound begins with `::`, so a joint colon would run together with it.
  EXPECT_EQ(where.trees[5].spacing, syntax::Spacing::Alone);
  // Everything from the colon on is generated, the trait paths included, so none of it may carry a
  // span of the user's type.
  for (const syntax::TokenTree& tree : std::vector(where.trees.begin() + 5, where.trees.end())) {
    EXPECT_TRUE(tree.span.is_call_site()) << syntax::to_canonical_string(tree);
  }
  int plus = 0;
  for (const syntax::TokenTree& tree : where.trees)
    plus += tree.is_punct('+') ? 1 : 0;
  // Two bounds need one separator, with none after the last.
  EXPECT_EQ(plus, 1);
}

TEST(InferredBoundsTest, KeepsTheUsersWhereClauseAsWritten) {
  struct Case {
    const char* item;
    const char* where;
  };
  // A missing clause and a bare `where` both give no tokens. Otherwise the clause is copied,
  // trailing comma included, and repeated predicates for one type are not merged.
  const Case cases[] = {
      {"struct S<T>(T);", ""},
      {"struct S<T>(T) where;", ""},
      {"struct S<T>(T) where T: Clone;", "where T: Clone"},
      {"struct S<T>(T) where T: Clone, T: Copy,;", "where T: Clone, T: Copy,"},
  };
  for (const Case& c : cases) {
    const syntax::DeriveInput item = parse_item(c.item);
    EXPECT_EQ(syntax::to_canonical_string(InferredBounds{}.augment_where_clause(item.generics)),
              canonical(c.where))
        << c.item;
  }
  // With a trailing comma of its own, the user's clause is followed directly by ours.
  const syntax::DeriveInput item = parse_item("struct S<T>(T) where T: Clone,;");
  InferredBounds bounds;
  bounds.insert(parse_type("T"), Trait::Debug);
  TokenStream where = bounds.augment_where_clause(item.generics);
  EXPECT_EQ(syntax::to_canonical_string(where), canonical("where T: Clone, T: ::core::fmt::Debug"));
  // The user's own `where` keyword is reused with its span; a call-site keyword appears only when
  // the item has no clause.
  EXPECT_EQ(where.trees[0].span, item.generics.where_clause->where_span);
}

}  // namespace
