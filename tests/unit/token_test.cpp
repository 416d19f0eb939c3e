#include "syntax/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "syntax/lexer.h"

namespace syntax {
namespace {

TokenTree punct(char c, Spacing s = Spacing::Alone) {
  return Punct{c, s, Span{}};
}
TokenTree ident(const char* t) {
  return Ident{t, false, Span{}};
}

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

std::string names(const TreeVector& trees) {
  std::string out;
  for (const TokenTree& tree : trees)
    out += tree.is_group() ? "(" + names(tree.stream.trees) + ")" : tree.text;
  return out;
}

// Every member that can reallocate is given trees of its own vector, which must be
// taken before the storage moves; long names live outside their strings, so that a
// tree moved or freed wrongly shows under AddressSanitizer.
TEST(TreeVector, KeepsTreesWhenAnArgumentIsOneOfItsOwn) {
  const std::string long_name(40, 'n');
  TreeVector v;
  v.push_back(ident("a"));
  v.push_back(Ident{long_name, false, Span{}});
  while (v.size() < v.capacity())
    v.push_back(ident("b"));
  v.push_back(v[1]);  // full: the copy is taken before the trees move
  EXPECT_EQ(v.back().text, long_name);
  while (v.size() < v.capacity())
    v.push_back(ident("c"));
  v.emplace_back(std::move(v[1]));  // full again, the argument moved from
  EXPECT_EQ(v.back().text, long_name);

  TreeVector w;
  w.push_back(ident("x"));
  w.push_back(ident("y"));
  Group g;
  g.delimiter = Delimiter::Parenthesis;
  g.stream.push(Ident{long_name, false, Span{}});
  w.push_back(TokenTree(std::move(g)));
  w.insert(w.begin() + 1, w.begin(), w.end());  // a range of its own
  EXPECT_EQ(names(w), "xxy(" + long_name + ")y(" + long_name + ")");
  w.assign(w.begin() + 2, w.begin() + 4);
  EXPECT_EQ(names(w), "y(" + long_name + ")");
  w.insert(w.begin(), ident("z"));
  w.erase(w.begin() + 1);
  EXPECT_EQ(names(w), "z(" + long_name + ")");
  w.erase(w.begin(), w.end());
  EXPECT_TRUE(w.empty());

  TreeVector copy = v;
  const TreeVector& same = v;
  v = same;  // assigning a vector to itself keeps its trees
  EXPECT_EQ(names(v), names(copy));

  TreeVector r;
  r.push_back(ident("a"));
  r.push_back(Ident{long_name, false, Span{}});
  r.push_back(ident("b"));
  r.resize(2);
  EXPECT_EQ(names(r), "a" + long_name);
  r.resize(3);
  EXPECT_TRUE(r.back().is_punct());  // a default tree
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

// `_` cannot be raw but is no path segment; other keywords may be raw.
TEST(Keywords, PathKeywordsAndRawReservedNames) {
  struct Case {
    const char* word;
    bool path_keyword;
    bool raw_reserved;
  };
  for (const Case& c :
       {Case{"self", true, true}, Case{"Self", true, true}, Case{"super", true, true},
        Case{"crate", true, true}, Case{"_", false, true}, Case{"$crate", false, false},
        Case{"type", false, false}, Case{"selfish", false, false}, Case{"supe", false, false},
        Case{"", false, false}}) {
    EXPECT_EQ(is_path_keyword(c.word), c.path_keyword) << c.word;
    EXPECT_EQ(is_raw_reserved(c.word), c.raw_reserved) << c.word;
  }
}

}  // namespace
}  // namespace syntax
