#include "syntax/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "syntax/lexer.h"

namespace syntax {
namespace {

TokenTree punct(char c, Spacing s = Spacing::Alone) { return Punct{c, s, Span{}}; }
TokenTree ident(const char* t) { return Ident{t, false, Span{}}; }

TEST(CanonicalString, IgnoresSpacingButKeepsPathSegments) {
  TokenStream joint;  // Vec<Vec<T>> as lexed: the first `>` is joint
  joint.push(ident("Vec"));
  joint.push(punct('<'));
  joint.push(ident("Vec"));
  joint.push(punct('<'));
  joint.push(ident("T"));
  joint.push(punct('>', Spacing::Joint));
  joint.push(punct('>'));
  TokenStream alone = joint;
  alone.trees[5].spacing = Spacing::Alone;
  EXPECT_EQ(to_canonical_string(joint), "Vec < Vec < T > >");
  EXPECT_EQ(to_canonical_string(joint), to_canonical_string(alone));
  EXPECT_EQ(to_source_string(joint), "Vec < Vec < T >>");
}

TEST(CanonicalString, LifetimesRawIdentsAndGroups) {
  TokenStream s;
  s.push(punct('&'));
  s.push(punct('\'', Spacing::Joint));
  s.push(ident("a"));
  s.push(Ident{"type", true, Span{}});
  Group g;
  g.delimiter = Delimiter::Parenthesis;
  g.stream.push(ident("x"));
  s.push(g);
  s.push(Group{Delimiter::Bracket, {}, {}, {}, {}});
  EXPECT_EQ(to_canonical_string(s), "& 'a r#type ( x ) [ ]");
}

TokenStream lexed(std::string_view source) {
  SourceMap map;
  Result<TokenStream> tokens = lex(source, map);
  EXPECT_TRUE(tokens.ok()) << source;
  return tokens.ok() ? std::move(tokens).value() : TokenStream{};
}

// `source` with the token trees from `first` to `last` (inclusive, top level) moved
// into an invisible group, as a declarative macro interpolates a `$t:ty` fragment.
TokenStream with_invisible(std::string_view source, size_t first, size_t last) {
  TokenStream tokens = lexed(source);
  Group group;
  group.delimiter = Delimiter::None;
  auto begin = tokens.trees.begin() + std::ptrdiff_t(first);
  auto end = tokens.trees.begin() + std::ptrdiff_t(last + 1);
  group.stream.trees.assign(begin, end);
  tokens.trees.erase(begin, end);
  tokens.trees.insert(tokens.trees.begin() + std::ptrdiff_t(first), TokenTree(std::move(group)));
  return tokens;
}

// The comparison key of types and bounds: equal exactly when the token trees are.
TEST(CanonicalString, EqualExactlyWhenTheTokensAre) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Vec<T>", "Vec < T >", true},
      {"Vec<Vec<T>>", "Vec< Vec<T> >", true},
      {"&'a mut T", "& 'a mut T", true},
      {"::std::io::Error", ":: std :: io :: Error", true},
      {"Fn(A)->B", "Fn ( A ) -> B", true},
      {"[u8;4]", "[ u8 ; 4 ]", true},
      {"T", "self::T", false},
      {"T", "::T", false},
      {"io::Error", "std::io::Error", false},
      {"Vec<T>", "Vec<(T)>", false},
      {"(T)", "[T]", false},
      {"r#type", "type", false},
      {"'a", "a", false},
      {"1", "1u8", false},
      {R"("a")", R"(r"a")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_canonical_string(lexed(c.a)) == to_canonical_string(lexed(c.b)), c.equal)
        << c.a << " / " << c.b;
  }
  EXPECT_EQ(to_canonical_string(lexed("Vec<Vec<T>>")), "Vec < Vec < T > >");
  EXPECT_EQ(to_canonical_string(lexed("<T as Tr<'a>>::X")), "< T as Tr < 'a > > : : X");
}

// An interpolated fragment prints as its tokens: `Vec<$t>` with `$t` = `u8` is the
// same type as `Vec<u8>`.
TEST(CanonicalString, InvisibleGroupsPrintAsTheirContent) {
  EXPECT_EQ(to_canonical_string(with_invisible("Vec<u8>", 2, 2)), "Vec < u8 >");
  EXPECT_EQ(to_canonical_string(with_invisible("Box<dyn Error + Send>", 2, 4)),
            to_canonical_string(lexed("Box<dyn Error + Send>")));
  EXPECT_EQ(to_canonical_string(with_invisible("& 'a str", 1, 2)), "& 'a str");
  EXPECT_EQ(to_canonical_string(with_invisible("T", 0, 0)), "T");
  EXPECT_EQ(to_canonical_string(with_invisible("(a) b", 0, 0)), "( a ) b");
}

TEST(Keywords, AreRecognisedExactly) {
  for (const char* kw : {"self", "Self", "type", "yield", "abstract", "typeof"})
    EXPECT_TRUE(is_keyword(kw)) << kw;
  for (const char* word : {"union", "default", "Self_", "selfish", "_", "macro_rules"})
    EXPECT_FALSE(is_keyword(word)) << word;
}

}  // namespace
}  // namespace syntax
