#include "syntax/token.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(Keywords, AreRecognisedExactly) {
  for (const char* kw : {"self", "Self", "type", "yield", "abstract", "typeof"})
    EXPECT_TRUE(is_keyword(kw)) << kw;
  for (const char* word : {"union", "default", "Self_", "selfish", "_", "macro_rules"})
    EXPECT_FALSE(is_keyword(word)) << word;
}

}  // namespace
}  // namespace syntax
