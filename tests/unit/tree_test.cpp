/*
 * Checks the parser that turns Rust tokens into syntax tree nodes, by giving it source text and
 * comparing the nodes with expected kinds, token texts, spans and error messages. Source text is
 * lexed into a token stream, put into a token buffer, and read through a parse stream or by the
 * derive input parser. Texts are compared in canonical form, so that spacing in the expected
 * source does not matter. A span is only an id, so it must be looked up in the source map that
 * served the lexing, together with the text it came from. Parsed nodes hold token ranges that
 * point into a buffer, so a buffer has to outlive the nodes read from it.
 */
#include "syntax/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "tests/unit/buffer_support.h"

namespace syntax {
namespace {

// ---------------------------------------------------------------- helpers

TokenStream lex_or_fail(std::string_view source, SourceMap& map) {
  Result<TokenStream> lexed = lex(source, map);
  if (!lexed) {
    // A fatal assertion would need a function that returns void, so the failure is only recorded.
    // The caller goes on with an empty stream and may report further failures that follow from
    // this one.
    ADD_FAILURE() << "lexing failed: " << lexed.error().message << " in " << source;
    return TokenStream{};
  }
  return std::move(lexed).value();
}

// Canonical text of Rust source, for comparing printed tokens with expected source.
std::string canon(std::string_view source) {
  // The map is dropped at once because canonical text contains no spans. Passing the expected
  // source through the lexer as well makes `Vec<Vec<T>>` and `Vec< Vec<T> >` both come out as `Vec
  // < Vec < T > >`.
  SourceMap map;
  return to_canonical_string(lex_or_fail(source, map));
}

std::string canon(const TokenStream& tokens) {
  return to_canonical_string(tokens);
}

// A range is only a view into a buffer, so it is first turned into a token stream, the form that
// the canonical printer takes.
std::string canon(const TokenRange& tokens) {
  return to_canonical_string(TokenStream(tokens));
}

using test_support::kept;

// The source text under a span ("<call site>" for span 0).
std::string text_at(std::string_view source, const SourceMap& map, Span span) {
  // This test has to come first: the call site is no place in the source, so there is no text to
  // cut out for it. For other spans the end is exclusive: the `;` of `union U;` has the range 7 to
  // 8, which gives one character.
  if (span.is_call_site()) return "<call site>";
  SourceMap::Range range = map.range(span);
  return std::string(source.substr(range.begin, range.end - range.begin));
}

// Parses the whole of `source` with `parser`; leftover tokens are an error.
template <class T>
Result<T> parse_all(std::string_view source, Result<T> (*parser)(ParseStream&),
                    SourceMap* map_out = nullptr) {
  // The local map serves callers that do not look at spans. Callers that do must pass their own,
  // because this one is gone when the function returns.
  SourceMap local;
  SourceMap& map = map_out != nullptr ? *map_out : local;
  // The buffer goes through `kept` since the result is used after this function has returned, and
  // its token ranges still point into the buffer then.
  ParseStream input(kept(lex_or_fail(source, map)));
  Result<T> result = parser(input);
  // A parser stops where its construct ends and does not mind what follows, so success alone does
  // not show that the whole text was read. With `&dyn Tr + Send` the type parser succeeds on `&dyn
  // Tr`, and the `+` left over becomes the error here. An error from the parser itself is passed
  // on unchanged.
  if (result && !input.is_empty()) return input.error(Diag::UnexpectedToken);
  return result;
}

// For tests that look at the structure of a type only: it hands out no source map, so spans in the
// result cannot be turned back into text. A failed parse is recorded and yields a default type.
Type type_of(std::string_view source) {
  Result<Type> ty = parse_all(source, parse_type);
  if (!ty) {
    ADD_FAILURE() << source << ": " << ty.error().message;
    return Type{};
  }
  return std::move(ty).value();
}

// Unlike `parse_all` this has no check for leftover tokens, as the item parser takes the whole
// buffer and itself refuses what follows the item, such as the `x` in `struct S {} x`. Pass a map
// when the test looks up spans of the result.
DeriveInput derive_of(std::string_view source, SourceMap* map = nullptr) {
  SourceMap local;
  Result<DeriveInput> input =
      parse_derive_input(kept(lex_or_fail(source, map != nullptr ? *map : local)));
  if (!input) {
    ADD_FAILURE() << source << ": " << input.error().message;
    return DeriveInput{};
  }
  return std::move(input).value();
}

// The raw prefix is part of the answer, so a segment `r#type` gives `r#type`. An empty path gives
// an empty string, since `back()` on an empty vector is undefined.
std::string last_ident(const Path& path) {
  return path.segments.empty() ? "" : path.segments.back().ident.to_string();
}

// Builds by hand the group in which a `$t:ty` fragment arrives. Tests use it to replace one token
// of a lexed stream, while `interpolate` does the same for fragments that are marked in the source
// text.
TokenTree invisible(TokenStream stream) {
  Group group;
  group.delimiter = Delimiter::None;
  group.stream = std::move(stream);
  return group;
}

// In test sources `$[...]` marks a fragment that a declarative macro interpolated
// (`$v:vis`, `$m:meta`, `$t:ty`, `$e:expr`): the bracketed tokens become an invisible
// group, as the compiler hands them over.
void interpolate(TokenStream& stream) {
  // The result is collected in a new vector, because each marker turns two trees, the `$` and the
  // bracket group, into one. `$[pub] struct S;` goes in as five trees and comes out as four: the
  // invisible group, `struct`, `S` and `;`.
  TreeVector out;
  for (size_t i = 0; i < stream.trees.size(); ++i) {
    TokenTree& tree = stream.trees[i];
    // Ordinary groups are entered before they are moved to the output, so that markers inside
    // parentheses, braces or attributes are found too, as in `struct S($[pub(crate)] u8);`.
    if (tree.is_group()) interpolate(tree.stream);
    // The bound is tested before the next tree is read, so a `$` at the very end is kept as a
    // plain token, and so is one that no bracket group follows.
    if (tree.is_punct('$') && i + 1 < stream.trees.size() &&
        stream.trees[i + 1].is_group(Delimiter::Bracket)) {
      // The increment steps over the bracket group, so the loop does not meet it again as an
      // ordinary slice. Only the delimiter is changed below: the group keeps the span of the
      // written `[...]`, which `canon_range` depends on.
      TokenTree fragment = std::move(stream.trees[++i]);
      interpolate(fragment.stream);
      fragment.delimiter = Delimiter::None;
      out.push_back(std::move(fragment));
      continue;
    }
    out.push_back(std::move(tree));
  }
  stream.trees = std::move(out);
}

// The canonical text of the source that a span range covers, a fragment marked
// `$[...]` interpolated as in the parsed input.
std::string canon_range(std::string_view source, const SourceMap& map, Span start, Span end) {
  // A field that begins with a fragment starts at the span of its bracket, one character after the
  // `$`. In `struct S { $[pub] a: u8 }` the bracket is at offset 12 and the `$` at 11, so the
  // start moves back by one. Without that, the text would be lexed as a bracket group and would
  // not be interpolated.
  uint32_t begin = map.range(start).begin;
  if (begin > 0 && source[begin - 1] == '$') --begin;
  // The piece of text is lexed anew and gets spans of its own, which must not be mixed with those
  // of the caller's map. They are not needed, as just the canonical text is returned.
  SourceMap local;
  TokenStream tokens = lex_or_fail(source.substr(begin, map.range(end).end - begin), local);
  interpolate(tokens);
  return canon(tokens);
}

// Every token of `tokens` (descending into groups) carries a span of the user's source
// whose text is the token itself.
void expect_user_spans(std::string_view source, const SourceMap& map, const TokenStream& tokens) {
  // For a group only the content is checked, not the span of the group itself.
  for (const TokenTree& tree : tokens.trees) {
    if (tree.is_group()) {
      expect_user_spans(source, map, tree.stream);
      continue;
    }
    // The text is rebuilt as it was written: a raw identifier needs its `r#` back, because the
    // span covers the prefix while the token's text does not hold it.
    std::string expected = tree.is_punct()   ? std::string(1, tree.ch)
                           : tree.is_ident() ? tree.as_ident().to_string()
                                             : tree.text;
    std::string text = text_at(source, map, tree.span);
    // Both tokens of a lifetime carry the span of the whole lifetime.
    bool lifetime_part =
        text.size() > 1 && text[0] == '\'' && (expected == "'" || text.substr(1) == expected);
    // For `'a` the span text is `'a` for both tokens: the quote matches as `'`, and the name
    // matches once the first character is cut off. A token that the parser made up itself would
    // carry the call site and fail here.
    EXPECT_TRUE(text == expected || lifetime_part)
        << text << " vs " << expected << " in " << source;
  }
}

void expect_user_spans(std::string_view source, const SourceMap& map, const TokenRange& tokens) {
  expect_user_spans(source, map, TokenStream(tokens));
}

// ---------------------------------------------------------------- types

TEST(Type, KindsAndRoundTrip) {
  // Each type must be read to its end, get the right kind, and print back as the same tokens.
  struct Case {
    const char* source;
    Type::Kind kind;
  };
  // Several pairs differ in one token only. `(A,)` is a tuple because of its comma, while `(T)` is
  // a parenthesised type; `(Tr) + Send` begins like the latter, but the `+` makes it a trait
  // object. `[T; N + 1]` is an array and `[T]` a slice. `for<'a>` may open a function pointer or a
  // bare trait object, depending on what comes after it.
  const Case cases[] = {
      {"u8", Type::Kind::Path},
      {"::std::vec::Vec<T>", Type::Kind::Path},
      {"Vec::<u8>", Type::Kind::Path},
      {"<T as Iterator>::Item", Type::Kind::Path},
      {"<T>::Assoc", Type::Kind::Path},
      {"self::T", Type::Kind::Path},
      {"crate::a::B<'a, Self>", Type::Kind::Path},
      {"&'a mut [u8]", Type::Kind::Reference},
      {"&&str", Type::Kind::Reference},
      {"*const T", Type::Kind::Ptr},
      {"*mut *const T", Type::Kind::Ptr},
      {"()", Type::Kind::Tuple},
      {"(A,)", Type::Kind::Tuple},
      {"(A, B<C>, (),)", Type::Kind::Tuple},
      {"(T)", Type::Kind::Paren},
      {"(dyn Error + Send)", Type::Kind::Paren},
      {"[T; N + 1]", Type::Kind::Array},
      {"[u8; { 3 * 4 }]", Type::Kind::Array},
      {"[T]", Type::Kind::Slice},
      {"dyn Error + Send + Sync + 'static", Type::Kind::TraitObject},
      {"dyn for<'a> Fn(&'a u8) -> &'a u8 + Send", Type::Kind::TraitObject},
      {"Error + Send", Type::Kind::TraitObject},
      {"'a + Error", Type::Kind::TraitObject},
      {"for<'a> Tr<'a>", Type::Kind::TraitObject},
      {"(Tr) + Send", Type::Kind::TraitObject},
      {"impl Iterator<Item = u8> + '_", Type::Kind::ImplTrait},
      {"impl Sized + use<'a, T>", Type::Kind::ImplTrait},
      {"impl async Fn() + [const] Tr + !Unpin", Type::Kind::ImplTrait},
      {"dyn const async Fn(u8) + ~const Tr", Type::Kind::TraitObject},
      {"fn()", Type::Kind::BareFn},
      {"fn(u8) -> !", Type::Kind::BareFn},
      {"for<'a> unsafe extern \"C\" fn(x: &'a u8, _: i32, ...) -> i32", Type::Kind::BareFn},
      {"extern fn(#[a] x: u8,)", Type::Kind::BareFn},
      {"!", Type::Kind::Never},
      {"_", Type::Kind::Infer},
      {"m!(a b c)", Type::Kind::Macro},
      {"a::m![x]", Type::Kind::Macro},
      {"Box<dyn Fn(A, B) -> C + Send + 'static>", Type::Kind::Path},
      {"HashMap<K, V, S>", Type::Kind::Path},
      {"Foo<3, -1, { N }, true, 'x', N>", Type::Kind::Path},
      {"Foo<Item = u8, N = 3, Item: Clone + Send, Item<'x> = &'x str>", Type::Kind::Path},
      {"<<T as A>::B as C<D>>::E", Type::Kind::Path},
      {"r#type::r#fn", Type::Kind::Path},
  };
  for (const Case& c : cases) {
    SourceMap map;
    Result<Type> ty = parse_all(c.source, parse_type, &map);
    // The assertion is fatal, since the lines below read the type out of the result, which holds
    // none after an error.
    ASSERT_TRUE(ty) << c.source << ": " << ty.error().message;
    EXPECT_EQ(ty->kind, c.kind) << c.source;
    // The node's tokens must cover the whole source, so details without a field of their own, such
    // as the trailing comma of `(A,)`, are not lost when the type is printed.
    EXPECT_EQ(canon(ty->tokens), canon(c.source)) << c.source;
    expect_user_spans(c.source, map, ty->tokens);
  }
}

TEST(Type, PathSegmentsAndArguments) {
  // One argument list with ten arguments, so that each has to be told from its neighbours by what
  // follows its first token: a lone `T` is a type, `Item = u8` an associated type, `K = 3` an
  // associated constant because a literal stands after the `=`, and `Item: Clone + Send` a
  // constraint.
  Type ty = type_of(
      "a::b::C<'a, T, 3, -1, { N }, true, Item = u8, K = 3, Item: Clone + Send, "
      "Item<'x> = &'x str>");
  ASSERT_EQ(ty.kind, Type::Kind::Path);
  EXPECT_FALSE(ty.qself);
  EXPECT_FALSE(ty.path.leading_colon);
  ASSERT_EQ(ty.path.segments.size(), 3u);
  EXPECT_EQ(last_ident(ty.path), "C");
  EXPECT_EQ(ty.path.segments[0].arguments.kind, PathArguments::Kind::None);
  const PathArguments& args = ty.path.segments[2].arguments;
  ASSERT_EQ(args.kind, PathArguments::Kind::AngleBracketed);
  using K = GenericArgument::Kind;
  // The kinds in the order of the arguments above. The four constants in a row are `3`, `-1`, `{ N
  // }` and `true`.
  const K kinds[] = {K::Lifetime, K::Type,      K::Const,      K::Const,      K::Const,
                     K::Const,    K::AssocType, K::AssocConst, K::Constraint, K::AssocType};
  ASSERT_EQ(args.args.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(args.args[i].kind, kinds[i]) << i;
  EXPECT_EQ(args.args[0].lifetime.ident.text, "a");
  // The minus sign and the digit are two tokens but one argument, so both must be in its range.
  EXPECT_EQ(canon(args.args[3].tokens), canon("-1"));
  EXPECT_EQ(args.args[6].ident.text, "Item");
  // The type of an argument sits in a vector, here with one element. Its size is asserted before
  // it is indexed.
  ASSERT_EQ(args.args[6].ty.size(), 1u);
  EXPECT_EQ(last_ident(args.args[6].ty[0].path), "u8");
  EXPECT_EQ(args.args[7].ident.text, "K");
  // The tokens of an associated item or a constraint begin at its name, not after the `:` or `=`.
  EXPECT_EQ(canon(args.args[8].tokens), canon("Item: Clone + Send"));
  EXPECT_EQ(canon(args.args[9].tokens), canon("Item<'x> = &'x str"));
  EXPECT_EQ(args.args[9].ty[0].kind, Type::Kind::Reference);
}

TEST(Type, QualifiedSelf) {
  // The trait's segments and those after the `>` are joined in one path: `a`, `Trait`, `Assoc`,
  // `X`. The position tells them apart: the first two stood inside the angle brackets, so it is 2.
  // A printer needs that number to put the `>` back in the right place.
  Type as_trait = type_of("<Vec<T> as a::Trait<U>>::Assoc::X");
  ASSERT_TRUE(as_trait.qself);
  EXPECT_EQ(as_trait.qself->position, 2u);
  ASSERT_EQ(as_trait.qself->ty.size(), 1u);
  EXPECT_EQ(canon(as_trait.qself->ty[0].tokens), canon("Vec<T>"));
  ASSERT_EQ(as_trait.path.segments.size(), 4u);
  EXPECT_EQ(as_trait.path.segments[1].ident.text, "Trait");
  EXPECT_EQ(last_ident(as_trait.path), "X");

  // Without `as` no segment belongs to a trait, so the position is 0 and the path holds only what
  // follows the `>`.
  Type bare = type_of("<T>::X");
  ASSERT_TRUE(bare.qself);
  EXPECT_EQ(bare.qself->position, 0u);
  ASSERT_EQ(bare.path.segments.size(), 1u);
  EXPECT_EQ(bare.path.get_ident(), nullptr);  // a qualified path is never a plain name
}

TEST(Type, ReferencesPointersAndContainers) {
  // The lifetime and `mut` are stored beside the referent and are not part of it, so the element
  // prints as `Vec<T>` alone.
  Type r = type_of("&'a mut Vec<T>");
  ASSERT_TRUE(r.lifetime);
  EXPECT_EQ(r.lifetime->ident.text, "a");
  EXPECT_TRUE(r.mutability);
  ASSERT_EQ(r.elems.size(), 1u);
  EXPECT_EQ(canon(r.elems[0].tokens), canon("Vec<T>"));

  Type plain = type_of("&T");
  EXPECT_FALSE(plain.lifetime);
  EXPECT_FALSE(plain.mutability);

  // `&&` makes two nested references, not one of a special kind. The lifetime belongs to the inner
  // one, next to which it is written, and the outer one has none.
  Type double_ref = type_of("&&'static str");
  ASSERT_EQ(double_ref.elems.size(), 1u);
  EXPECT_FALSE(double_ref.lifetime);
  EXPECT_EQ(double_ref.elems[0].kind, Type::Kind::Reference);
  ASSERT_TRUE(double_ref.elems[0].lifetime);
  EXPECT_EQ(double_ref.elems[0].lifetime->ident.text, "static");

  // A raw pointer must spell out `const` or `mut`, and the same flag as for references records
  // which of them it was.
  EXPECT_FALSE(type_of("*const T").mutability);
  EXPECT_TRUE(type_of("*mut T").mutability);

  // A trailing comma adds no element: `(A,)` has one and `(A, B,)` has two. The empty tuple has
  // none.
  EXPECT_EQ(type_of("()").elems.size(), 0u);
  EXPECT_EQ(type_of("(A,)").elems.size(), 1u);
  EXPECT_EQ(type_of("(A, B,)").elems.size(), 2u);
  // Nested parentheses stay two nodes instead of collapsing to the inner type, so the source can
  // be printed as written.
  Type paren = type_of("((A))");
  ASSERT_EQ(paren.kind, Type::Kind::Paren);
  EXPECT_EQ(paren.elems[0].kind, Type::Kind::Paren);

  // The length is an expression and is kept as tokens, while the element is parsed as a type.
  Type array = type_of("[Option<T>; 2 * N]");
  EXPECT_EQ(canon(array.elems[0].tokens), canon("Option<T>"));
  EXPECT_EQ(canon(array.len), canon("2 * N"));
}

TEST(Type, BoundsOfTraitObjectsAndImplTypes) {
  // Bounds keep their written order, and lifetimes stand in the same list as traits, so the kind
  // of an entry must be looked at before its path or its lifetime is used.
  Type object = type_of("dyn std::error::Error + Send + 'a");
  ASSERT_EQ(object.bounds.size(), 3u);
  EXPECT_EQ(object.bounds[0].kind, TypeParamBound::Kind::Trait);
  EXPECT_EQ(last_ident(object.bounds[0].path), "Error");
  EXPECT_EQ(object.bounds[2].kind, TypeParamBound::Kind::Lifetime);
  EXPECT_EQ(object.bounds[2].lifetime.ident.text, "a");

  // No `dyn` is needed for a trait object: the `+` after the first path decides. Modifiers and
  // `for<...>` binders are kept in a bound's tokens but not in its path, so `?Sized` has the
  // tokens `?Sized` and the path `Sized`.
  Type bare = type_of("Error + ?Sized + for<'x> Fn(&'x u8)");
  ASSERT_EQ(bare.kind, Type::Kind::TraitObject);
  ASSERT_EQ(bare.bounds.size(), 3u);
  EXPECT_EQ(canon(bare.bounds[0].tokens), canon("Error"));
  EXPECT_EQ(canon(bare.bounds[1].tokens), canon("?Sized"));
  EXPECT_EQ(last_ident(bare.bounds[1].path), "Sized");
  EXPECT_EQ(canon(bare.bounds[2].tokens), canon("for<'x> Fn(&'x u8)"));

  Type fn = type_of("Box<dyn Fn(A, B) -> C + Send>");
  // The way down goes from the segment `Box` to its first argument and the type in it. The first
  // bound of that type is `Fn`, whose arguments are in the parenthesised form, with two inputs and
  // at most one output.
  const Type& arg = fn.path.segments[0].arguments.args[0].ty[0];
  ASSERT_EQ(arg.kind, Type::Kind::TraitObject);
  const PathArguments& sugar = arg.bounds[0].path.segments[0].arguments;
  ASSERT_EQ(sugar.kind, PathArguments::Kind::Parenthesized);
  EXPECT_EQ(sugar.inputs.size(), 2u);
  ASSERT_EQ(sugar.output.size(), 1u);
  EXPECT_EQ(last_ident(sugar.output[0].path), "C");

  // `'a + Tr` in argument position is a bare trait object, not a lifetime argument.
  Type lifetime_first = type_of("Box<'a + Tr, 'b>");
  const PathArguments& box_args = lifetime_first.path.segments[0].arguments;
  ASSERT_EQ(box_args.args.size(), 2u);
  ASSERT_EQ(box_args.args[0].kind, GenericArgument::Kind::Type);
  EXPECT_EQ(box_args.args[0].ty[0].kind, Type::Kind::TraitObject);
  EXPECT_EQ(box_args.args[1].kind, GenericArgument::Kind::Lifetime);

  // A `use<...>` capture list is neither a trait nor a lifetime, so it is kept verbatim: its
  // tokens are all there is to read.
  Type capture = type_of("impl Sized + use<'a, T>");
  ASSERT_EQ(capture.bounds.size(), 2u);
  EXPECT_EQ(capture.bounds[1].kind, TypeParamBound::Kind::Verbatim);
  EXPECT_EQ(canon(capture.bounds[1].tokens), canon("use<'a, T>"));

  // Parentheses around a bound are looked through for its kind and path but stay in its tokens.
  Type paren_bound = type_of("dyn (Tr) + ('a)");
  ASSERT_EQ(paren_bound.bounds.size(), 2u);
  EXPECT_EQ(last_ident(paren_bound.bounds[0].path), "Tr");
  EXPECT_EQ(canon(paren_bound.bounds[0].tokens), canon("(Tr)"));
  EXPECT_EQ(paren_bound.bounds[1].kind, TypeParamBound::Kind::Lifetime);
}

TEST(Type, WithoutBoundsStopsBeforePlus) {
  // Without top-level bounds the `+` is left over; nested positions still allow it.
  for (const char* source : {"Tr + Send", "dyn Tr + Send", "impl Tr + Send", "&dyn Tr + Send"}) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(source, map);
    // The stream is set up by hand instead of through `parse_all`, because the leftover tokens are
    // the point of the test and `parse_all` would turn them into an error.
    TokenBuffer buffer(tokens);
    ParseStream input(buffer);
    Result<Type> ty = parse_type_no_bounds(input);
    ASSERT_TRUE(ty) << source << ": " << ty.error().message;
    EXPECT_TRUE(input.peek_punct("+")) << source;
    // What was consumed plus the leftover must give the source again. For `&dyn Tr + Send` the
    // type prints as `& dyn Tr`, and adding ` + Send` gives the canonical form of the whole.
    EXPECT_EQ(canon(ty->tokens) + " + Send", canon(source)) << source;
  }
  // Angle brackets lift the restriction for what is inside them. As `parse_all` refuses leftovers,
  // success means that `+ Send` was read as part of the argument.
  Result<Type> nested = parse_all("Box<dyn Tr + Send>", parse_type_no_bounds);
  ASSERT_TRUE(nested) << nested.error().message;
  // `&` takes a type without bounds: `&Tr + Send` leaves `+ Send` even for parse_type.
  EXPECT_FALSE(parse_all("&dyn Tr + Send", parse_type));
}

TEST(Type, InvisibleGroups) {
  // `Vec<$t>` with `$t:ty` = `&'a str`, and `Foo<$n>` with `$n:literal` = `3`.
  SourceMap map;
  // One map serves several texts in this test. Offsets count from the start of the text that was
  // lexed, so a span must be looked up with the very text it came from.
  TokenStream inner = lex_or_fail("&'a str", map);
  TokenStream tokens = lex_or_fail("Vec<X>", map);
  // The trees of `Vec<X>` are `Vec`, `<`, `X` and `>`, so index 2 is the placeholder.
  tokens.trees[2] = invisible(inner);
  {
    // The scope ends the buffer and the type that refers to it before the placeholder is replaced
    // again below. The changed tokens then get a new buffer.
    TokenBuffer buffer(tokens);
    ParseStream input(buffer);
    Result<Type> ty = parse_type(input);
    ASSERT_TRUE(ty) << ty.error().message;
    EXPECT_TRUE(input.is_empty());
    const GenericArgument& arg = ty->path.segments[0].arguments.args[0];
    ASSERT_EQ(arg.kind, GenericArgument::Kind::Type);
    // The group is a node of its own with the interpolated type as its single element. Code that
    // asks for the kind of a type must therefore step through `Group` to reach the reference.
    EXPECT_EQ(arg.ty[0].kind, Type::Kind::Group);
    ASSERT_EQ(arg.ty[0].elems.size(), 1u);
    EXPECT_EQ(arg.ty[0].elems[0].kind, Type::Kind::Reference);
    const TokenStream written(arg.ty[0].tokens);
    ASSERT_EQ(written.size(), 1u);  // the group itself, kept whole
    EXPECT_TRUE(written.trees[0].is_group(Delimiter::None));
  }
  tokens.trees[2] = invisible(lex_or_fail("3", map));
  {
    TokenBuffer buffer(tokens);
    ParseStream input(buffer);
    Result<Type> ty = parse_type(input);
    ASSERT_TRUE(ty) << ty.error().message;
    // The parser looks inside the group to tell constants from types: the outer form is the same
    // as before, and only the `3` in it makes the argument a constant.
    EXPECT_EQ(ty->path.segments[0].arguments.args[0].kind, GenericArgument::Kind::Const);
  }
  // A whole field type interpolated, and an invisible group that is not one type.
  TokenStream item = lex_or_fail("struct S { a: X }", map);
  // In `struct S { a: X }` the braces are tree 2 of the item, and inside them `X` is again tree 2,
  // after `a` and `:`.
  item.trees[2].stream.trees[2] = invisible(lex_or_fail("Option<u8>", map));
  const TokenBuffer item_buffer(item);
  Result<DeriveInput> input = parse_derive_input(item_buffer);
  ASSERT_TRUE(input) << input.error().message;
  EXPECT_EQ(input->fields.fields[0].ty.kind, Type::Kind::Group);
  EXPECT_EQ(last_ident(input->fields.fields[0].ty.elems[0].path), "Option");
  item.trees[2].stream.trees[2] = invisible(lex_or_fail("u8 u16", map));
  const TokenBuffer bad_buffer(item);
  Result<DeriveInput> bad = parse_derive_input(bad_buffer);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unexpected token");
  // An invisible group standing for a type must hold one type and nothing else. `u8` is read, and
  // the error is put on the first token that is left, not on the group.
  EXPECT_EQ(text_at("u8 u16", map, bad.error().start), "u16");
}

TEST(Path, IsIdentAndGetIdent) {
  struct Case {
    const char* source;
    const char* ident;  // nullptr: not a plain identifier
  };
  // A plain identifier is one segment without a leading `::` and without arguments, so `Fn()` is
  // none although its parentheses are empty.
  const Case cases[] = {{"error", "error"},    {"r#error", "r#error"}, {"::error", nullptr},
                        {"a::error", nullptr}, {"error<T>", nullptr},  {"Fn()", nullptr}};
  for (const Case& c : cases) {
    Result<Path> path = parse_all(c.source, parse_type_path);
    ASSERT_TRUE(path) << c.source << ": " << path.error().message;
    const Ident* ident = path->get_ident();
    if (c.ident == nullptr) {
      EXPECT_EQ(ident, nullptr) << c.source;
      EXPECT_FALSE(path->is_ident("error")) << c.source;
    } else {
      ASSERT_NE(ident, nullptr) << c.source;
      EXPECT_EQ(ident->to_string(), c.ident);
      // The comparison includes the raw prefix: `r#error` is a plain identifier but is not equal
      // to `error`.
      EXPECT_EQ(path->is_ident("error"), std::string(c.ident) == "error") << c.source;
    }
  }
}

TEST(Type, AngleBracketedArgumentsAfterTurbofish) {
  SourceMap map;
  TokenStream tokens = lex_or_fail("<u8, 'a, N = 3>", map);
  TokenBuffer buffer(tokens);
  ParseStream input(buffer);
  // The parser starts at the `<`. No `::` was read before it, so the turbofish flag stays false.
  Result<PathArguments> args = parse_angle_bracketed_arguments(input);
  ASSERT_TRUE(args) << args.error().message;
  EXPECT_TRUE(input.is_empty());
  EXPECT_EQ(args->kind, PathArguments::Kind::AngleBracketed);
  EXPECT_FALSE(args->turbofish);
  EXPECT_EQ(args->args.size(), 3u);
  EXPECT_EQ(canon(args->tokens), canon("<u8, 'a, N = 3>"));
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* source;
  const char* message;
  const char* at;  // source text under the error's start, or "<call site>"
};

// Runs each case through the item parser and checks both the text and the place of the error. The
// texts are compared in full, so a changed wording in a message has to be changed in these tables
// too.
void expect_derive_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(c.source, map);
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    ASSERT_FALSE(input) << c.source;
    EXPECT_EQ(input.error().message, c.message) << c.source;
    EXPECT_EQ(text_at(c.source, map, input.error().start), c.at) << c.source;
    // These errors point at a single token or group, so the start and the end are the same span.
    // An error that covers a whole attribute is different, as `ErrorSpansTheWholeAttribute` shows.
    EXPECT_EQ(input.error().start, input.error().end) << c.source;
  }
}

TEST(Errors, MalformedItems) {
  // When the item itself ends too early there is no token to point at, so the error has the call
  // site. Inside a group the closing delimiter takes that role: `#[]` lacks a name and the error
  // stands on `]`. A group that is not expected is marked as a whole, as with `{}` after `struct
  // S(u8)`.
  expect_derive_errors({
      {"", "unexpected end of input, expected one of `struct`, `enum`, `union`", "<call site>"},
      {"fn f() {}", "expected one of `struct`, `enum`, `union`", "fn"},
      {"pub(crate) trait T {}", "expected one of `struct`, `enum`, `union`", "trait"},
      {"struct", "unexpected end of input, expected identifier", "<call site>"},
      {"struct type {}", "expected identifier, found keyword `type`", "type"},
      {"struct S",
       "unexpected end of input, expected one of `where`, parentheses, curly braces, `;`",
       "<call site>"},
      {"struct S = 1;", "expected one of `where`, parentheses, curly braces, `;`", "="},
      {"struct S(u8)", "unexpected end of input, expected `where` or `;`", "<call site>"},
      {"struct S(u8) {}", "expected `where` or `;`", "{}"},
      {"struct S where T: X", "unexpected end of input, expected curly braces or `;`",
       "<call site>"},
      {"struct S {} x", "unexpected token", "x"},
      {"struct S; struct T;", "unexpected token", "struct"},
      {"enum E", "unexpected end of input, expected `where` or curly braces", "<call site>"},
      {"union U;", "expected `where` or curly braces", ";"},
      {"union U(u8);", "expected `where` or curly braces", "(u8)"},
      {"# struct S;", "expected square brackets", "struct"},
      {"#[] struct S;", "unexpected end of input, expected identifier", "]"},
  });
}

TEST(Errors, MalformedFieldsAndVariants) {
  // The end of the braces counts as the end of input, with the place on the `}`. In `{ a: u8,, }`
  // the first comma ends a field, so the second stands where a name should be. In `A(u8) { x: u8
  // }` the variant has its fields already, and only a comma may follow.
  expect_derive_errors({
      {"struct S { a }", "unexpected end of input, expected `:`", "}"},
      {"struct S { a u8 }", "expected `:`", "u8"},
      {"struct S { a: }", "unexpected end of input, expected type", "}"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "b"},
      {"struct S { a: u8,, }", "expected identifier", ","},
      {"struct S { fn: u8 }", "expected identifier, found keyword `fn`", "fn"},
      {"struct S { a: u8 = }", "unexpected end of input, expected expression", "}"},
      {"struct S(u8 u16);", "expected `,`", "u16"},
      {"struct S(pub(in) u8);", "unexpected end of input, expected identifier", ")"},
      {"enum E { A B }", "expected `,`", "B"},
      {"enum E { A = }", "unexpected end of input, expected expression", "}"},
      {"enum E { A = , B }", "expected expression", ","},
      {"enum E { A(u8) { x: u8 } }", "expected `,`", "{ x: u8 }"},
      {"enum E { 1 }", "expected identifier", "1"},
  });
}

TEST(Errors, MalformedTypes) {
  // Angle brackets are plain tokens and not groups, so a missing `>` does not show in the lexer.
  // In `{ a: Vec<u8 }` the argument list runs into the end of the surrounding braces, and the
  // error lands on the `}`.
  expect_derive_errors({
      {"struct S { a: [u8 3] }", "expected `;`", "3"},
      {"struct S { a: [u8;] }", "unexpected end of input, expected expression", "]"},
      {"struct S { a: *u8 }", "expected `const` or `mut`", "u8"},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,` or `>`", "}"},
      {"struct S { a: Vec<u8 u16> }", "expected `,` or `>`", "u16"},
      {"struct S { a: <T as Tr::X }", "unexpected end of input, expected `>`", "}"},
      {"struct S { a: <T Tr>::X }", "expected `as` or `>`", "Tr"},
      {"struct S { a: <T>X }", "expected `::`", "X"},
      {"struct S { a: fn u8 }", "expected parentheses", "u8"},
      {"struct S { a: (u8 u16) }", "expected `,`", "u16"},
      {"struct S { a: a:: }", "unexpected end of input, expected identifier", "}"},
      {"struct S { a: a::fn }", "expected identifier, found keyword `fn`", "fn"},
      {"struct S { a: = }", "expected type", "="},
      {"struct S { a: for<'a> }", "unexpected end of input, expected identifier", "}"},
      {"struct S { a: for<T> fn() }", "expected lifetime", "T"},
      {"struct S { a: fn(...u8) }", "unexpected token", "u8"},
  });
}

TEST(Errors, MalformedGenerics) {
  // Here the parameter list is followed by more tokens at the same level, so an unclosed `<` is
  // reported at the next token: for `struct S<T {}` that is the `{}`. A lifetime takes only
  // lifetimes as bounds, so in `'a: T` the list ends before `T` and a comma or `>` is expected
  // there.
  expect_derive_errors({
      {"struct S<T {}", "expected `,` or `>`", "{}"},
      {"struct S<#[a]> {}", "expected one of lifetime, `const`, identifier", ">"},
      {"struct S<1> {}", "expected one of lifetime, `const`, identifier", "1"},
      {"struct S<const N> {}", "expected `:`", ">"},
      {"struct S<const N: usize = > {}", "expected expression", ">"},
      {"struct S<T = > {}", "expected type", ">"},
      {"struct S<'a: T> {}", "expected `,` or `>`", "T"},
      {"struct S<T> where , {}", "expected lifetime or type", ","},
  });
}

TEST(Errors, MalformedAttributes) {
  // `#![inner]` is not taken as an outer attribute. The attribute parser stops without an error,
  // and the item parser then finds a `#` where `struct`, `enum` or `union` has to stand.
  expect_derive_errors({
      {"#[a(b) c] struct S;", "unexpected token", "c"},
      {"#[a b] struct S;", "unexpected token", "b"},
      {"#[a =] struct S;", "unexpected end of input, expected expression", "]"},
      {"#[a::] struct S;", "unexpected end of input, expected identifier", "]"},
      {"#[unsafe(a) b] struct S;", "unexpected token", "b"},
      {"#![inner] struct S;", "expected one of `struct`, `enum`, `union`", "#"},
  });
}

// ---------------------------------------------------------------- attributes

TEST(Attribute, MetaForms) {
  struct Case {
    const char* source;
    Attribute::Meta meta;
    const char* path;
    Delimiter delimiter;
    const char* inner;  // list tokens or value
  };
  // The delimiter and the inner text are compared only where the form has them: the delimiter for
  // lists, the inner text for lists and values. In rows for a bare path both are fillers and have
  // no effect.
  const Case cases[] = {
      {"#[source]", Attribute::Meta::Path, "source", Delimiter::Parenthesis, ""},
      {"#[a::b::c]", Attribute::Meta::Path, "a::b::c", Delimiter::Parenthesis, ""},
      {"#[error(\"x {0}\", .0)]", Attribute::Meta::List, "error", Delimiter::Parenthesis,
       "\"x {0}\", .0"},
      {"#[error{transparent}]", Attribute::Meta::List, "error", Delimiter::Brace, "transparent"},
      {"#[error[]]", Attribute::Meta::List, "error", Delimiter::Bracket, ""},
      {"#[doc = \"text\"]", Attribute::Meta::NameValue, "doc", Delimiter::Parenthesis, "\"text\""},
      {"#[path = a::b + 1]", Attribute::Meta::NameValue, "path", Delimiter::Parenthesis,
       "a::b + 1"},
      {"#[unsafe(no_mangle)]", Attribute::Meta::Path, "no_mangle", Delimiter::Parenthesis, ""},
      {"#[unsafe(export_name = \"f\")]", Attribute::Meta::NameValue, "export_name",
       Delimiter::Parenthesis, "\"f\""},
      {"#[r#type(x)]", Attribute::Meta::List, "r#type", Delimiter::Parenthesis, "x"},
      {"#[macro_use]", Attribute::Meta::Path, "macro_use", Delimiter::Parenthesis, ""},
      {"#[crate::self]", Attribute::Meta::Path, "crate::self", Delimiter::Parenthesis, ""},
  };
  for (const Case& c : cases) {
    SourceMap map;
    Result<std::vector<Attribute>> attrs = parse_all(c.source, parse_outer_attributes, &map);
    ASSERT_TRUE(attrs) << c.source << ": " << attrs.error().message;
    ASSERT_EQ(attrs->size(), 1u) << c.source;
    const Attribute& attr = (*attrs)[0];
    EXPECT_EQ(attr.meta, c.meta) << c.source;
    // The `unsafe(...)` wrapper is looked through: the path of `#[unsafe(no_mangle)]` is
    // `no_mangle` and its form is a bare path. The attribute's tokens still hold the wrapper, so
    // it prints back as written.
    EXPECT_EQ(canon(attr.path.tokens), canon(c.path)) << c.source;
    EXPECT_EQ(canon(attr.tokens), canon(c.source)) << c.source;
    EXPECT_EQ(text_at(c.source, map, attr.pound), "#");
    std::string source = c.source;
    // The bracket span covers everything after the `#`. Cutting off one character gives that text
    // because no source above has a space after the `#`.
    EXPECT_EQ(text_at(c.source, map, attr.bracket), source.substr(1)) << c.source;
    if (c.meta == Attribute::Meta::List) {
      EXPECT_EQ(attr.list_delimiter, c.delimiter) << c.source;
      EXPECT_EQ(canon(attr.list_tokens), canon(c.inner)) << c.source;
      const char* open = c.delimiter == Delimiter::Parenthesis ? "("
                         : c.delimiter == Delimiter::Brace     ? "{"
                                                               : "[";
      EXPECT_EQ(text_at(c.source, map, attr.list_open), open) << c.source;
      // The list's closing delimiter is the last character but one, since the `]` of the attribute
      // follows it. For `#[error[]]` that is the first of the two final `]`. A new list case must
      // keep that shape, without a space in between.
      EXPECT_EQ(text_at(c.source, map, attr.list_close), source.substr(source.size() - 2, 1));
    }
    if (c.meta == Attribute::Meta::NameValue) {
      EXPECT_EQ(canon(attr.value), canon(c.inner)) << c.source;
      EXPECT_EQ(text_at(c.source, map, attr.eq), "=");
    }
  }
}

TEST(Attribute, OuterSequences) {
  SourceMap map;
  const char* source = "#![allow(x)] #[a] #[b(c)] struct";
  TokenStream tokens = lex_or_fail(source, map);
  TokenBuffer buffer(tokens);
  ParseStream input(buffer);
  Result<std::vector<Attribute>> outer_first = parse_outer_attributes(input);
  ASSERT_TRUE(outer_first);
  EXPECT_TRUE(outer_first->empty());  // `#!` is not an outer attribute
  // The inner attribute is three trees: `#`, `!` and the bracket group. They are skipped one by
  // one to bring the stream to the `#` of `#[a]`.
  input.skip_tree();
  input.skip_tree();
  input.skip_tree();
  Result<std::vector<Attribute>> outer = parse_outer_attributes(input);
  ASSERT_TRUE(outer) << outer.error().message;
  ASSERT_EQ(outer->size(), 2u);
  EXPECT_TRUE((*outer)[1].path.is_ident("b"));
  // The parser must stop in front of the first token that starts no attribute and leave it unread
  // for the caller.
  EXPECT_TRUE(input.peek_keyword("struct"));
}

TEST(Attribute, RequirePathOnly) {
  struct Case {
    const char* source;
    const char* at;  // nullptr: accepted
  };
  // The error is put on the first token past the path. For a list that is the opening delimiter
  // alone, not the whole group, and for a value it is the `=`.
  const Case cases[] = {
      {"#[source]", nullptr}, {"#[source(x)]", "("}, {"#[source{}]", "{"}, {"#[source = 1]", "="}};
  for (const Case& c : cases) {
    SourceMap map;
    Result<std::vector<Attribute>> attrs = parse_all(c.source, parse_outer_attributes, &map);
    // All four forms are valid attributes, so parsing succeeds. Refusing arguments is a separate
    // step that the user of an attribute takes when it wants the bare path.
    ASSERT_TRUE(attrs) << c.source;
    Status status = require_path_only((*attrs)[0]);
    if (c.at == nullptr) {
      EXPECT_TRUE(status) << c.source;
      continue;
    }
    ASSERT_FALSE(status) << c.source;
    EXPECT_EQ(status.error().message, "unexpected token in attribute");
    EXPECT_EQ(text_at(c.source, map, status.error().start), c.at) << c.source;
    EXPECT_EQ(status.error().start, status.error().end);
  }
}

TEST(Attribute, ErrorSpansTheWholeAttribute) {
  SourceMap map;
  const char* source = "#[error(transparent)]";
  Result<std::vector<Attribute>> attrs = parse_all(source, parse_outer_attributes, &map);
  ASSERT_TRUE(attrs);
  // The range runs from the `#` to the bracket group, whose span reaches to the closing `]`, so
  // start and end differ here.
  SyntaxError error = (*attrs)[0].error(Diag::DuplicateFromAttribute);
  EXPECT_EQ(text_at(source, map, error.start), "#");
  EXPECT_EQ(text_at(source, map, error.end), "[error(transparent)]");
}

// ---------------------------------------------------------------- visibility

TEST(Visibility, RestrictionsVersusTupleTypes) {
  struct Case {
    const char* source;
    Visibility::Kind kind;
    const char* vis;
    const char* ty;
  };
  // Parentheses after `pub` may be a restriction or the start of a tuple type. `(crate)`, `(self)`
  // and `(super)` restrict only when the keyword stands alone in them: in `pub (crate::A)` a `::`
  // follows, so the field is public and its type is the parenthesised `crate::A`. A longer path
  // needs `in` to be a restriction.
  const Case cases[] = {
      {"struct S(u8);", Visibility::Kind::Inherited, "", "u8"},
      {"struct S(pub u8);", Visibility::Kind::Public, "pub", "u8"},
      {"struct S(pub(crate) u8);", Visibility::Kind::Restricted, "pub(crate)", "u8"},
      {"struct S(pub(self) u8);", Visibility::Kind::Restricted, "pub(self)", "u8"},
      {"struct S(pub(super) u8);", Visibility::Kind::Restricted, "pub(super)", "u8"},
      {"struct S(pub(in crate::a) u8);", Visibility::Kind::Restricted, "pub(in crate::a)", "u8"},
      {"struct S(pub (A, B));", Visibility::Kind::Public, "pub", "(A, B)"},
      {"struct S(pub (crate::A));", Visibility::Kind::Public, "pub", "(crate::A)"},
      {"struct S(pub (self::A, u8));", Visibility::Kind::Public, "pub", "(self::A, u8)"},
      {"struct S(pub(crate) (A));", Visibility::Kind::Restricted, "pub(crate)", "(A)"},
      {"struct S(pub ());", Visibility::Kind::Public, "pub", "()"},
  };
  for (const Case& c : cases) {
    DeriveInput input = derive_of(c.source);
    // Exactly one field is asserted before it is read. The count also shows that the comma in `(A,
    // B)` separates the elements of the type and not two fields.
    ASSERT_EQ(input.fields.fields.size(), 1u) << c.source;
    const Field& field = input.fields.fields[0];
    EXPECT_EQ(field.vis.kind, c.kind) << c.source;
    EXPECT_EQ(canon(field.vis.tokens), canon(c.vis)) << c.source;
    EXPECT_EQ(canon(field.ty.tokens), canon(c.ty)) << c.source;
  }
  DeriveInput item = derive_of("pub(crate) struct S;");
  EXPECT_EQ(item.vis.kind, Visibility::Kind::Restricted);
}

// ---------------------------------------------------------------- derive input

// Visibilities, attribute metas, types, paths, lifetimes and expressions interpolated by
// a declarative macro arrive as invisible groups; the parsers look through them and keep
// the group whole in the node's tokens.
TEST(DeriveInput, InterpolatedFragmentsAreLookedThrough) {
  struct Case {
    const char* source;
    Visibility::Kind vis;
    const char* summary;  // canonical texts: attribute paths, fields, generics, discriminants
  };
  // An empty `$[]` stands for a `vis` fragment that matched nothing: the item has inherited
  // visibility, as if the group were not there. The other rows put fragments into attributes,
  // fields, bounds, discriminants and lifetimes.
  const Case cases[] = {
      {"$[pub] struct S;", Visibility::Kind::Public, ""},
      {"$[pub(crate)] struct S;", Visibility::Kind::Restricted, ""},
      {"$[pub(in crate::a)] struct S;", Visibility::Kind::Restricted, ""},
      {"$[] struct S;", Visibility::Kind::Inherited, ""},
      {"#[$[error(\"x {0}\", .0)]] struct S;", Visibility::Kind::Inherited,
       "attr error list \"x {0}\" , . 0"},
      {"#[$[doc = \"d\"]] #[$[non_exhaustive]] struct S;", Visibility::Kind::Inherited,
       "attr doc value \"d\" | attr non_exhaustive path"},
      {"struct S($[pub(crate)] u8, $[] $[Vec<u8>]);", Visibility::Kind::Inherited,
       "field pub ( crate ) u8 | field Vec < u8 >"},
      {"struct S { $[pub] a: $[&'static str] }", Visibility::Kind::Inherited,
       "field pub a : & 'static str"},
      {"struct S<T: $[Clone] + $[std::fmt::Debug]>(T);", Visibility::Kind::Inherited,
       "field T | impl < T : Clone + std : : fmt : : Debug >"},
      {"enum E { A = $[1 + 2], B }", Visibility::Kind::Inherited, "variant A = 1 + 2 | variant B"},
      // `$l:lifetime` fragments are wrapped as well.
      {"struct S<$['a]: $['b], T: $['a] + Clone>(&$['a] T);", Visibility::Kind::Inherited,
       "field & 'a T | impl < 'a : 'b , T : 'a + Clone >"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(c.source, map);
    // The markers must become groups before the buffer is made, as `$[...]` itself is not
    // something the parser knows. The spans still belong to the source text.
    interpolate(tokens);
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    ASSERT_TRUE(input) << c.source << ": " << input.error().message;
    EXPECT_EQ(input->vis.kind, c.vis) << c.source;
    // The visibility is kept as the one invisible group and not as its content. The inherited rows
    // are left out: for `$[]` there is no `pub` to find, and the others have no visibility at all.
    if (input->vis.kind != Visibility::Kind::Inherited) {
      const TokenStream vis(input->vis.tokens);
      ASSERT_EQ(vis.size(), 1u) << c.source;
      EXPECT_TRUE(vis.trees[0].is_group(Delimiter::None)) << c.source;
    }
    // The parts found are written into one line, so that a row can state attributes, fields,
    // variants and generics together. Parts that do not occur add nothing, hence the empty summary
    // for a plain `struct S;`.
    std::vector<std::string> parts;
    for (const Attribute& attr : input->attrs) {
      const char* meta = attr.meta == Attribute::Meta::Path   ? " path"
                         : attr.meta == Attribute::Meta::List ? " list "
                                                              : " value ";
      parts.push_back("attr " + canon(attr.path.tokens) + meta +
                      canon(attr.meta == Attribute::Meta::List ? attr.list_tokens : attr.value));
      // A list or value label ends in a space, which would be left over if nothing followed it.
      while (!parts.back().empty() && parts.back().back() == ' ')
        parts.back().pop_back();
    }
    for (const Field& field : input->fields.fields)
      parts.push_back("field " + canon_range(c.source, map, field.span_start, field.span_end));
    for (const Variant& variant : input->variants)
      parts.push_back("variant " +
                      canon_range(c.source, map, variant.span_start, variant.span_end));
    // Generics are compared through the split form, which prints the parsed parameters themselves.
    // Fields and variants above are compared through their spans, so both ways of getting back to
    // the source are covered.
    SplitGenerics split = split_for_impl(input->generics);
    if (!split.impl_generics.empty()) parts.push_back("impl " + canon(split.impl_generics));
    std::string summary;
    for (const std::string& part : parts)
      summary += (summary.empty() ? "" : " | ") + part;
    EXPECT_EQ(summary, c.summary) << c.source;
  }
}

TEST(DeriveInput, Shapes) {
  struct Case {
    const char* source;
    DeriveInput::Data data;
    Fields::Kind fields;
    size_t count;  // fields, or variants of an enum
  };
  // Counting finds commas that were taken wrongly. In `b: Vec<u8> = f::<u8, u16>(1, 2)` one comma
  // stands between angle brackets, which form no group, and must not end the default value: the
  // struct has three fields, not four. In enum rows the count is that of the variants, and the
  // kind of fields is not compared.
  const Case cases[] = {
      {"struct S;", DeriveInput::Data::Struct, Fields::Kind::Unit, 0},
      {"struct S {}", DeriveInput::Data::Struct, Fields::Kind::Named, 0},
      {"struct S();", DeriveInput::Data::Struct, Fields::Kind::Unnamed, 0},
      {"struct S { a: u8, b: Vec<u8>, }", DeriveInput::Data::Struct, Fields::Kind::Named, 2},
      {"pub struct S(pub u8, String);", DeriveInput::Data::Struct, Fields::Kind::Unnamed, 2},
      {"struct S<T>(T) where T: Clone;", DeriveInput::Data::Struct, Fields::Kind::Unnamed, 1},
      {"struct S<T> where T: Clone;", DeriveInput::Data::Struct, Fields::Kind::Unit, 0},
      {"struct S<T> where T: Clone { t: T }", DeriveInput::Data::Struct, Fields::Kind::Named, 1},
      {"#[derive(Error)] #[error(\"x\")] struct r#S { r#type: u8 }", DeriveInput::Data::Struct,
       Fields::Kind::Named, 1},
      {"union U { a: u8, b: f32 }", DeriveInput::Data::Union, Fields::Kind::Named, 2},
      {"union U<T> where T: Copy { a: T }", DeriveInput::Data::Union, Fields::Kind::Named, 1},
      {"enum E {}", DeriveInput::Data::Enum, Fields::Kind::Unit, 0},
      {"enum E { A, B(u8), C { x: u8 }, }", DeriveInput::Data::Enum, Fields::Kind::Unit, 3},
      {"enum E<T> where T: Debug { A(T) }", DeriveInput::Data::Enum, Fields::Kind::Unit, 1},
      // Default field values and unsafe fields.
      {"struct S { a: u8 = 3, b: Vec<u8> = f::<u8, u16>(1, 2), pub unsafe c: u8 }",
       DeriveInput::Data::Struct, Fields::Kind::Named, 3},
      {"struct S(u8 = 3, u16);", DeriveInput::Data::Struct, Fields::Kind::Unnamed, 2},
      {"enum E { A { a: u8 = 1 }, B(u8 = { 2 }) }", DeriveInput::Data::Enum, Fields::Kind::Unit, 2},
  };
  for (const Case& c : cases) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(c.source, map);
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    ASSERT_TRUE(input) << c.source << ": " << input.error().message;
    EXPECT_EQ(input->data, c.data) << c.source;
    // The item's range goes from its first tree to its last. For `struct S {}` the end is the span
    // of the brace group, and for a leading attribute the start is its `#`.
    EXPECT_EQ(input->span_start, tokens.trees.front().span) << c.source;
    EXPECT_EQ(input->span_end, tokens.trees.back().span) << c.source;
    if (c.data == DeriveInput::Data::Enum) {
      EXPECT_EQ(input->variants.size(), c.count) << c.source;
    } else {
      EXPECT_EQ(input->fields.kind, c.fields) << c.source;
      EXPECT_EQ(input->fields.fields.size(), c.count) << c.source;
    }
  }
}

TEST(DeriveInput, FieldsKeepTheirPartsAndTokens) {
  SourceMap map;
  const char* source =
      "#[error(\"e\")] pub(crate) struct Error<'a, T> {\n"
      "  #[source] #[doc = \"d\"] pub cause: Box<dyn Error + 'a>,\n"
      "  pub(super) path: T,\n"
      "  raw: &'a str\n"
      "}";
  DeriveInput input = derive_of(source, &map);
  EXPECT_EQ(input.ident.text, "Error");
  EXPECT_EQ(text_at(source, map, input.ident.span), "Error");
  ASSERT_EQ(input.attrs.size(), 1u);
  EXPECT_TRUE(input.attrs[0].path.is_ident("error"));
  ASSERT_EQ(input.fields.fields.size(), 3u);
  const Field& cause = input.fields.fields[0];
  EXPECT_EQ(cause.attrs.size(), 2u);
  EXPECT_EQ(cause.vis.kind, Visibility::Kind::Public);
  ASSERT_TRUE(cause.ident);
  EXPECT_EQ(cause.ident->text, "cause");
  // A field's range takes in its attributes and visibility but not the comma after it. Its type
  // has a narrower range of its own, checked below.
  EXPECT_EQ(canon_range(source, map, cause.span_start, cause.span_end),
            canon("#[source] #[doc = \"d\"] pub cause: Box<dyn Error + 'a>"));
  EXPECT_EQ(canon(cause.ty.tokens), canon("Box<dyn Error + 'a>"));
  const Field& path = input.fields.fields[1];
  const Field& raw = input.fields.fields[2];
  EXPECT_EQ(canon_range(source, map, path.span_start, path.span_end), canon("pub(super) path: T"));
  EXPECT_EQ(canon_range(source, map, raw.span_start, raw.span_end), canon("raw: &'a str"));
  // The span range of a field runs from its first token through the last of its type.
  EXPECT_EQ(text_at(source, map, cause.span_start), "#");
  EXPECT_EQ(text_at(source, map, cause.span_end), ">");
  expect_user_spans(source, map, cause.ty.tokens);
  // The span of the fields is that of the whole brace group, so its text begins with the brace.
  // For a tuple it covers the parentheses in the same way.
  EXPECT_EQ(text_at(source, map, input.fields.span).substr(0, 1), "{");

  const char* tuple_source = "struct S(#[from] io::Error, pub Backtrace);";
  SourceMap tuple_map;
  DeriveInput tuple = derive_of(tuple_source, &tuple_map);
  ASSERT_EQ(tuple.fields.fields.size(), 2u);
  // Tuple fields have no name: the identifier is empty, so code must test it before reading it.
  EXPECT_FALSE(tuple.fields.fields[0].ident);
  const Field& from = tuple.fields.fields[0];
  const Field& trace = tuple.fields.fields[1];
  EXPECT_EQ(canon_range(tuple_source, tuple_map, from.span_start, from.span_end),
            canon("#[from] io::Error"));
  EXPECT_EQ(canon_range(tuple_source, tuple_map, trace.span_start, trace.span_end),
            canon("pub Backtrace"));
  EXPECT_EQ(text_at(tuple_source, tuple_map, tuple.fields.span),
            "(#[from] io::Error, pub Backtrace)");
}

// Items that the compiler's parser accepts, one per corner of the grammar: each parses,
// and every field and split generics piece prints back with the user's spans.
TEST(DeriveInput, ItemsTheCompilerAcceptsParse) {
  // The corners include missing spaces, as in `&'a()` and `T:Tr{t:T}`, and lists that are empty
  // after a colon, as in `where [(); N]: {`. In the discriminant `if A < B { 1 } else { 2 }` the
  // `<` is a comparison and must not be taken for the start of generic arguments.
  const char* sources[] = {
      "struct S<T>where T:Tr{t:T}",
      "struct S<T:Tr<u8>>(T);",
      "struct S<T=Vec<u8>, F: Fn()->u8>(T, F);",
      "struct S<'a>{a:&'a u8,b:&'a()}",
      "struct S(pub(crate)u8);",
      "struct S<T: Tr<{N}>, const N:usize=3>(T);",
      "struct S<T> where Self: Sized, T: ?Sized, 'a: 'b + 'c, for<'x> T: Tr<'x>, T::A: Clone, "
      "<T as Tr>::X: Y, [T; 2]: Sized, (): Tr, fn(): Tr, &'a T: Fn() -> u8 + Send { t: T }",
      "enum E { A = m!(x), B = { let x = 1; x }, C = Self::A as isize + (|| 1)(), "
      "D = [1, 2][0], E = size_of::<Vec<u8>>() as isize, F = if A < B { 1 } else { 2 } }",
      "struct S<'a, T> { a: Pin<Box<dyn Future<Output = ()> + Send + 'a>>, b: Option<fn()>, "
      "c: [u8; size_of::<u64>()], d: [u8; Self::N], e: PhantomData<fn(T) -> T>, f: m!{x} }",
      "pub(in super::super) struct S<T, U = T>(T, U);",
      "struct S { a: dyn Tr<Assoc = dyn Tr2 + Send>, b: <T as Tr>::X<'a, u8>, c: T::X::Y<u8>::Z }",
      "struct S<#[cfg(x)] T, #[cfg(y)] 'a, #[cfg(z)] const N: u8>(T, &'a u8);",
      "enum E { #[cfg(x)] A, #[doc = \"b\"] B(#[cfg(y)] u8) = 1, C { a: u8 } = 2, }",
      "struct S(#[a] pub u8, #[b] pub(crate) (u8, u16), #[c] u32,);",
      "struct S { pub r#type: u8, pub r#struct: u8 }",
      "struct S<const N: usize> where [(); N]: { a: [u8; N] }",
      "struct S { a: Tr<(), Output = ()>, b: fn() -> fn() -> u8, c: &'static mut [&'a mut u8] }",
      "struct S { a: dyn Fn() + Send + Sync + 'static, b: dyn (Fn()) + Send, c: dyn 'static + Tr }",
      "struct S { a: <u8 as Tr>::X, b: <[u8] as Tr>::X, c: <&T as Tr>::X, d: <fn() as Tr>::X }",
      "struct S { a: Vec::<u8>, b: Foo<3, { N }, -1, true, 'x', \"s\", b'b'> }",
      "struct S { a: Foo<Item<'a> = u8, N = 3, Assoc<T> = Vec<T>>, b: Fn() -> u8 + Send }",
      "struct S<'a: , T: , const N: u8 = { N }>(T) where;",
      "union U<T: Copy> { a: ManuallyDrop<T>, b: u8 }",
      "#[a = 1] #[a(b)] #[a[b]] #[a{b}] #[a::b = \"x\"] #[doc = include_str!(\"x\")] #[a()] "
      "#[unsafe(no_mangle)] struct S;",
  };
  for (const char* source : sources) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(source, map);
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    ASSERT_TRUE(input) << source << ": " << input.error().message;
    for (const Field& field : input->fields.fields) {
      expect_user_spans(source, map, field.ty.tokens);
      // Range ends at the call site would mean that the parser lost the position, and an error
      // about the field could not be shown in the source.
      EXPECT_FALSE(field.span_start.is_call_site()) << source;
      EXPECT_FALSE(field.span_end.is_call_site()) << source;
    }
    for (const Variant& variant : input->variants) {
      // A variant without a discriminant has an empty one, for which this check passes with
      // nothing to compare.
      expect_user_spans(source, map, variant.discriminant);
      EXPECT_FALSE(variant.span_start.is_call_site()) << source;
      EXPECT_FALSE(variant.span_end.is_call_site()) << source;
    }
    SplitGenerics split = split_for_impl(input->generics);
    expect_user_spans(source, map, split.impl_generics);
    expect_user_spans(source, map, split.where_clause);
  }
}

// `async`, `await`, `dyn` and `try` are names in an edition 2015 crate: wherever a name
// stands they are taken as one, while `dyn` before bounds stays a trait object.
TEST(DeriveInput, EditionTwentyFifteenNames) {
  // `try` and `async` serve as parameter names, field names and types at once, and `dyn` as a
  // field name, so the parser cannot refuse them by their spelling alone.
  DeriveInput named = derive_of("pub struct S<async, try> { pub try: async, await: try, dyn: u8 }");
  ASSERT_EQ(named.fields.fields.size(), 3u);
  EXPECT_EQ(named.fields.fields[0].ident->text, "try");
  EXPECT_EQ(named.fields.fields[1].ident->text, "await");
  EXPECT_EQ(named.fields.fields[2].ident->text, "dyn");
  ASSERT_EQ(named.generics.params.size(), 2u);
  EXPECT_EQ(named.generics.params[0].ident.text, "async");

  DeriveInput variants = derive_of("enum async { await, try(u8), dyn { r#try: u8 } }");
  EXPECT_EQ(variants.ident.text, "async");
  ASSERT_EQ(variants.variants.size(), 3u);
  EXPECT_EQ(variants.variants[1].ident.text, "try");

  // What follows `dyn` decides. With nothing after it, or with a comma as in `try::Tr<dyn,
  // async>`, it is a path. Before something that can start a bound (a name, a lifetime, `(`, `?`
  // or `::`) it introduces a trait object.
  const std::pair<const char*, Type::Kind> types[] = {
      {"dyn", Type::Kind::Path},
      {"dyn::Tr", Type::Kind::TraitObject},  // `dyn ::Tr` from edition 2018 on
      {"dyn Tr", Type::Kind::TraitObject},
      {"dyn 'a + Tr", Type::Kind::TraitObject},
      {"dyn (Tr)", Type::Kind::TraitObject},
      {"dyn ?Sized", Type::Kind::TraitObject},
      {"try::Tr<dyn, async>", Type::Kind::Path},
  };
  for (auto [source, kind] : types)
    EXPECT_EQ(type_of(source).kind, kind) << source;
  // Both readings occur in one item: the first `dyn` is followed by `>` and is a type name, the
  // second by `Tr` and starts a trait object.
  DeriveInput generic = derive_of("struct S(Vec<dyn>, Box<dyn Tr + Send>);");
  ASSERT_EQ(generic.fields.fields.size(), 2u);
  EXPECT_EQ(generic.fields.fields[1].ty.path.segments[0].arguments.args[0].ty[0].kind,
            Type::Kind::TraitObject);
}

TEST(DeriveInput, VariantsKeepAttributesFieldsAndDiscriminants) {
  // Variant `D` is the hard one. Its discriminant has a comma between angle brackets, `f::<fn() ->
  // u8, B>`, and the `>` of the `->` before it must not count as the closing one. If either went
  // wrong the variant would end too early. It also has a `pub`, which the parser accepts.
  const char* source =
      "enum E {\n"
      "  #[error(\"a\")] A(#[from] io::Error) ,\n"
      "  B { #[source] x: X, y: u8 },\n"
      "  C = 1 << 2,\n"
      "  pub D = size_of::<(A, B)>() + f::<fn() -> u8, B>(1, 2),\n"
      "  #[doc = \"e\"] E\n"
      "}";
  SourceMap map;
  DeriveInput input = derive_of(source, &map);
  ASSERT_EQ(input.variants.size(), 5u);
  const Variant& a = input.variants[0];
  EXPECT_EQ(a.ident.text, "A");
  EXPECT_EQ(a.attrs.size(), 1u);
  EXPECT_EQ(a.fields.kind, Fields::Kind::Unnamed);
  // The source has a space and a comma after the closing parenthesis. Neither is part of the
  // variant, and the range ends with the fields.
  EXPECT_EQ(canon_range(source, map, a.span_start, a.span_end),
            canon("#[error(\"a\")] A(#[from] io::Error)"));
  EXPECT_TRUE(a.discriminant.empty());
  const Variant& b = input.variants[1];
  EXPECT_EQ(b.fields.kind, Fields::Kind::Named);
  ASSERT_EQ(b.fields.fields.size(), 2u);
  EXPECT_EQ(b.fields.fields[0].attrs.size(), 1u);
  EXPECT_EQ(canon_range(source, map, b.span_start, b.span_end),
            canon("B { #[source] x: X, y: u8 }"));
  EXPECT_EQ(canon(input.variants[2].discriminant), canon("1 << 2"));
  EXPECT_EQ(canon_range(source, map, input.variants[2].span_start, input.variants[2].span_end),
            canon("C = 1 << 2"));
  EXPECT_EQ(canon(input.variants[3].discriminant),
            canon("size_of::<(A, B)>() + f::<fn() -> u8, B>(1, 2)"));
  EXPECT_EQ(input.variants[4].fields.kind, Fields::Kind::Unit);
  // A unit variant has no field group to point at, so the span of its fields is the call site and
  // must not be used to place an error.
  EXPECT_TRUE(input.variants[4].fields.span.is_call_site());
  EXPECT_EQ(canon_range(source, map, input.variants[4].span_start, input.variants[4].span_end),
            canon("#[doc = \"e\"] E"));
  EXPECT_EQ(text_at(source, map, b.span_start), "B");
  // The last tree of the variant is the brace group, so the end span covers all of it and not just
  // the `}`.
  EXPECT_EQ(text_at(source, map, b.span_end), "{ #[source] x: X, y: u8 }");
}

// ---------------------------------------------------------------- generics

TEST(Generics, ParametersBoundsAndDefaults) {
  SourceMap map;
  // Nine parameters that mix defaults, an empty bound list (`W:`), an attribute and a trailing
  // comma. In the bound of `V` the `>` of `->` and two closing `>` in a row must be told from the
  // one that ends the whole list.
  const char* source =
      "struct S<'a, 'b: 'a + 'static, #[cfg(x)] T: Clone + ?Sized + 'a = Vec<u8>, U,"
      " const N: usize = 3, V: for<'x> Fn(&'x u8) -> Box<dyn A<B>> = (), const M: u8 = { 1 + 2 },"
      " W:, const K: i8 = -1,>;";
  DeriveInput input = derive_of(source, &map);
  const std::vector<GenericParam>& params = input.generics.params;
  ASSERT_EQ(params.size(), 9u);
  using K = GenericParam::Kind;
  // The kinds in source order: `'a`, `'b`, `T`, `U`, `N`, `V`, `M`, `W` and `K`.
  const K kinds[] = {K::Lifetime, K::Lifetime, K::Type, K::Type, K::Const,
                     K::Type,     K::Const,    K::Type, K::Const};
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(params[i].kind, kinds[i]) << i;
  EXPECT_EQ(params[1].ident.text, "b");
  EXPECT_EQ(params[1].lifetime.ident.text, "b");
  // The bounds leave out the colon, and the default value leaves out the `=`.
  EXPECT_EQ(canon(params[1].bounds), canon("'a + 'static"));
  EXPECT_EQ(params[2].attrs.size(), 1u);
  EXPECT_EQ(canon(params[2].bounds), canon("Clone + ?Sized + 'a"));
  EXPECT_EQ(canon(params[2].default_value), canon("Vec<u8>"));
  // A parameter is kept in three forms. The impl form has attributes and bounds but no default, as
  // defaults are not allowed on an `impl`. The name form is for naming the type, and the full form
  // is the source as written.
  EXPECT_EQ(canon(params[2].impl_tokens), canon("#[cfg(x)] T: Clone + ?Sized + 'a"));
  EXPECT_EQ(canon(params[2].name_tokens), canon("T"));
  EXPECT_EQ(canon(params[2].tokens), canon("#[cfg(x)] T: Clone + ?Sized + 'a = Vec<u8>"));
  EXPECT_TRUE(params[3].bounds.empty());
  EXPECT_TRUE(params[3].default_value.empty());
  ASSERT_EQ(params[4].const_ty.size(), 1u);
  EXPECT_EQ(last_ident(params[4].const_ty[0].path), "usize");
  EXPECT_EQ(canon(params[4].default_value), canon("3"));
  EXPECT_EQ(canon(params[4].impl_tokens), canon("const N: usize"));
  EXPECT_EQ(canon(params[5].bounds), canon("for<'x> Fn(&'x u8) -> Box<dyn A<B>>"));
  EXPECT_EQ(canon(params[5].default_value), canon("()"));
  EXPECT_EQ(canon(params[6].default_value), canon("{ 1 + 2 }"));
  // The colon is part of the impl form even when no bound follows it, as the tokens are kept as
  // written.
  EXPECT_EQ(canon(params[7].impl_tokens), canon("W:"));
  EXPECT_EQ(canon(params[8].default_value), canon("-1"));
  // There is one comma entry for each parameter, so the two lists can be walked with the same
  // index. The last entry is set only because this source ends in `-1,>`.
  EXPECT_EQ(input.generics.commas.size(), params.size());
  EXPECT_TRUE(input.generics.commas.back());  // the trailing comma as written
  // The four are `T`, `U`, `V` and `W`. Lifetimes and constants do not count.
  EXPECT_EQ(input.generics.type_param_count(), 4u);
}

TEST(Generics, TypeParamCount) {
  struct Case {
    const char* source;
    size_t count;
  };
  const Case cases[] = {{"struct S;", 0},
                        {"struct S<>;", 0},
                        {"struct S<'a, const N: usize>;", 0},
                        {"struct S<'a, T, const N: usize, U = u8>;", 2}};
  for (const Case& c : cases)
    EXPECT_EQ(derive_of(c.source).generics.type_param_count(), c.count);
}

TEST(Generics, SplitForImpl) {
  struct Case {
    const char* source;
    const char* impl_generics;
    const char* ty_generics;
    const char* where_clause;
  };
  // The first text belongs after `impl`, the second after the type's name. For `<'a, T: 'a + Clone
  // = u8, const N: usize = 3>` the first loses the two defaults, and the second comes down to
  // `<'a, T, N>`, without bounds, `const` or attributes. `struct S<>` gives nothing at all instead
  // of empty brackets, and a `where` without predicates disappears. Trailing commas stay.
  const Case cases[] = {
      {"struct S;", "", "", ""},
      {"struct S<>;", "", "", ""},
      {"struct S<T> where {}", "<T>", "<T>", ""},
      {"struct S<T = ()>(T);", "<T>", "<T>", ""},
      {"struct S<'a, T: 'a + Clone = u8, const N: usize = 3> where T: Debug { t: &'a [T; N] }",
       "<'a, T: 'a + Clone, const N: usize>", "<'a, T, N>", "where T: Debug"},
      {"struct S<'a: 'b, 'b,>(&'a u8, &'b u8) where 'b: 'a, ;", "<'a: 'b, 'b,>", "<'a, 'b,>",
       "where 'b: 'a,"},
      {"enum E<#[cfg(a)] T: ?Sized, U> where T: Fn() -> U, U: Iterator<Item = (u8, T)>, "
       "[u8; 2]: Sized { A }",
       "<#[cfg(a)] T: ?Sized, U>", "<T, U>",
       "where T: Fn() -> U, U: Iterator<Item = (u8, T)>, [u8; 2]: Sized"},
      {"struct S<T> where for<'a> &'a T: Into<Box<dyn Fn(&'a u8) -> u8 + 'a>>, T: Clone;", "<T>",
       "<T>", "where for<'a> &'a T: Into<Box<dyn Fn(&'a u8) -> u8 + 'a>>, T: Clone"},
      {"union U<T: Copy> where T: Clone { t: T }", "<T: Copy>", "<T>", "where T: Clone"},
      // Bound modifiers, stable and unstable, are kept as written.
      {"struct S<T: [const] A + ~const B + const C + ?Sized + for<'a> async Fn(&'a u8) + "
       "!Unpin>(T);",
       "<T: [const] A + ~const B + const C + ?Sized + for<'a> async Fn(&'a u8) + !Unpin>", "<T>",
       ""},
  };
  for (const Case& c : cases) {
    SourceMap map;
    DeriveInput input = derive_of(c.source, &map);
    SplitGenerics split = split_for_impl(input.generics);
    EXPECT_EQ(canon(split.impl_generics), canon(c.impl_generics)) << c.source;
    EXPECT_EQ(canon(split.ty_generics), canon(c.ty_generics)) << c.source;
    EXPECT_EQ(canon(split.where_clause), canon(c.where_clause)) << c.source;
    // The pieces are made of the user's own tokens, commas and angle brackets included. A piece
    // with a token added by the splitter would fail here.
    expect_user_spans(c.source, map, split.impl_generics);
    expect_user_spans(c.source, map, split.ty_generics);
    expect_user_spans(c.source, map, split.where_clause);
  }
}

TEST(Generics, WherePredicatesKeepTheirCommas) {
  SourceMap map;
  const char* source =
      "struct S<T, U> where T: A<fn() -> u8, C>, U: Fn(u8, u8) -> Vec<u8>, <T as X>::Y: Z<{ N }>, "
      "{}";
  DeriveInput input = derive_of(source, &map);
  ASSERT_TRUE(input.generics.where_clause);
  const WhereClause& clause = *input.generics.where_clause;
  EXPECT_EQ(text_at(source, map, clause.where_span), "where");
  ASSERT_EQ(clause.predicates.size(), 3u);
  EXPECT_EQ(canon(clause.predicates[0].tokens), canon("T: A<fn() -> u8, C>"));
  EXPECT_EQ(canon(clause.predicates[1].tokens), canon("U: Fn(u8, u8) -> Vec<u8>"));
  EXPECT_EQ(canon(clause.predicates[2].tokens), canon("<T as X>::Y: Z<{ N }>"));
  for (const WherePredicate& predicate : clause.predicates) {
    // The source has a comma after the last predicate too, so all three have one.
    ASSERT_TRUE(predicate.comma);
    EXPECT_EQ(text_at(source, map, predicate.comma->span), ",");
  }
  DeriveInput last = derive_of("struct S<T>(T) where T: A;");
  ASSERT_EQ(last.generics.where_clause->predicates.size(), 1u);
  // The comma is stored as it was or was not written. The missing one after a last predicate stays
  // empty here, and it is the printing of the clause that deals with gaps.
  EXPECT_FALSE(last.generics.where_clause->predicates[0].comma);
}

TEST(Generics, WhereClauseTokensSupplyMissingCommas) {
  SourceMap map;
  WhereClause clause;
  // An arbitrary id, which does not come from the map, just to find it again on the `where` token
  // of the output.
  clause.where_span = Span{7};
  const TokenBuffer& written = kept(lex_or_fail("T: A U: B", map));
  // The text has six tokens, `T : A U : B`. The ranges are half open, 0 to 3 and 3 to 6, and
  // neither predicate has a comma, a state that parsed source does not produce between two
  // predicates.
  clause.predicates.push_back({TokenRange{&written, {0}, {3}}, std::nullopt});
  clause.predicates.push_back({TokenRange{&written, {3}, {6}}, std::nullopt});
  TokenStream tokens = where_clause_tokens(clause);
  EXPECT_EQ(canon(tokens), canon("where T: A, U: B"));
  EXPECT_EQ(tokens.trees[0].span, Span{7});
  // The output is `where`, `T`, `:`, `A`, `,`, `U`, `:`, `B`, so the added comma is tree 4. It was
  // never in the source, hence its call site span. None is added after the last predicate.
  ASSERT_TRUE(tokens.trees[4].is_punct(','));
  EXPECT_TRUE(tokens.trees[4].span.is_call_site());
  // Without predicates even the `where` is left out, and a missing clause is treated the same way.
  EXPECT_TRUE(where_clause_tokens(WhereClause{}).empty());
  EXPECT_TRUE(where_clause_tokens(std::nullopt).empty());
}

// ---------------------------------------------------------------- depth and bad input

std::string repeat(std::string_view piece, int n) {
  // A count of zero or less gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i)
    out += piece;
  return out;
}

TEST(Nesting, DeepInputsStopWithAnError) {
  // Angle brackets, `&`, `*const` and `->` form no groups, so these texts are flat for the lexer
  // and pass its own depth limit. Only the parser recurses on them, and it has to count the levels
  // itself before its stack runs out.
  const std::string cases[] = {
      "struct S { a: " + repeat("Vec<", 1100) + "u8" + repeat(">", 1100) + " }",
      "struct S { a: " + repeat("&", 5000) + "u8 }",
      "struct S { a: " + repeat("*const ", 2000) + "u8 }",
      "struct S { a: " + repeat("<", 1100) + "T" + repeat(">::X", 1100) + " }",
      "struct S<T: " + repeat("Fn() -> ", 2000) + "u8>;",
  };
  for (const std::string& source : cases) {
    SourceMap map;
    TokenStream tokens = lex_or_fail(source, map);
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    // Only the first 40 characters are printed, as the sources are thousands of characters long.
    ASSERT_FALSE(input) << source.substr(0, 40);
    EXPECT_EQ(input.error().message, kNestingTooDeepMessage) << source.substr(0, 40);
    EXPECT_FALSE(input.error().start.is_call_site());
  }
  // Groups nested deeper than the lexer would accept, as a bridge could hand them over:
  // parenthesised types, slices and invisible groups.
  for (Delimiter delimiter : {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::None}) {
    SourceMap map;
    TokenStream ty = lex_or_fail("u8", map);
    for (int i = 0; i < 2000; ++i) {
      Group group;
      group.delimiter = delimiter;
      // The ids are distinct and start at 1, because 0 is the call site and the test below wants
      // an error with a real place. They are not looked up in the map.
      group.span = Span{static_cast<uint32_t>(i + 1)};
      group.stream = std::move(ty);
      // After the move the old stream is set to a known empty state and then receives the new
      // group. After 2000 rounds `u8` is at the centre of 2000 groups.
      ty = TokenStream{};
      ty.push(std::move(group));
    }
    TokenStream item = lex_or_fail("struct S(X);", map);
    // Tree 2 of `struct S(X);` is the parentheses, whose content is replaced as a whole.
    item.trees[2].stream = std::move(ty);
    const TokenBuffer item_buffer(item);
    Result<DeriveInput> input = parse_derive_input(item_buffer);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().message, kNestingTooDeepMessage);
    EXPECT_FALSE(input.error().start.is_call_site());
  }
  // Reasonable depths parse.
  DeriveInput ok = derive_of("struct S { a: " + repeat("Vec<", 1000) + "u8" + repeat(">", 1000) +
                             ", b: " + repeat("&", 1000) + "u8 }");
  // A depth of 1000 is accepted and 1100 refused above, so the limit lies between them. Both
  // fields parse although their depths add up to 2000: the count goes down again when a type is
  // finished.
  EXPECT_EQ(ok.fields.fields.size(), 2u);
}

// The head of an item nested too deep: read when only the body goes too deep, refused
// when the generics do. A group past the cap is not copied into the head.
TEST(Nesting, HeadOfAnItemNestedTooDeep) {
  const std::string deep = repeat("(", 5000) + "u8" + repeat(")", 5000);
  const std::string angled = repeat("Vec<", 1100) + "u8" + repeat(">", 1100);
  struct Case {
    std::string source;
    const char* generics;  // "" when the head cannot be read
  };
  // In the first three rows the excess is in an attribute, in the tuple body or in a variant, none
  // of which the head needs. The second row also has its `where` after the body, so the head
  // parser must step over the deep group to get there. In the last three rows the excess is in a
  // default or in a predicate, which belong to the generics.
  const Case cases[] = {
      {"#[error(\"{}\", " + deep + ")] pub struct S<T: Tr>(T) where T: Send;", "<T: Tr>"},
      {"struct S<'a, const N: usize>(" + deep + ") where [u8; N]: Sized;", "<'a, const N: usize>"},
      {"enum E<T> where T: Tr { A(" + angled + ") }", "<T>"},
      {"struct S<T = " + deep + ">(T);", ""},
      {"struct S<T = " + angled + ">(T);", ""},
      {"struct S<T>(T) where " + deep + ": Sized;", ""},
  };
  for (const Case& c : cases) {
    SourceMap map;
    // The higher limit lets 5000 nested parentheses through the lexer, so that it is the parser
    // that refuses them.
    Result<TokenStream> lexed = lex(c.source, map, 10000);
    ASSERT_TRUE(lexed) << lexed.error().message;
    const TokenStream& tokens = *lexed;
    const TokenBuffer tokens_buffer(tokens);
    Result<DeriveInput> input = parse_derive_input(tokens_buffer);
    ASSERT_FALSE(input) << c.source.substr(0, 40);
    EXPECT_EQ(input.error().message, kNestingTooDeepMessage);
    // The head is read from the same buffer, after the full parse has failed on it.
    Result<DeriveInput> head = parse_derive_head(tokens_buffer);
    // The first character is the terminating zero exactly when the expected text is empty, which
    // marks the rows whose head cannot be read.
    EXPECT_EQ(head.ok(), *c.generics != 0) << c.source.substr(0, 40);
    if (!head || !*c.generics) continue;
    SplitGenerics split = split_for_impl(head->generics);
    EXPECT_EQ(canon(split.impl_generics), canon(c.generics));
    // Position 0 means that the source starts with `enum`. The first row starts with an attribute
    // and contains no `enum`, so it falls to `S`.
    EXPECT_EQ(head->ident.text, c.source.find("enum") == 0 ? "E" : "S");
  }
}

TEST(BadInput, EveryTruncationAndDeletionYieldsValueOrError) {
  // Dropping any one token, or cutting the token list short, at any level of a real
  // input must give a value or an error, never a crash.
  const char* sources[] = {
      "#[derive(Error)] #[error(\"{0}\")] pub struct E<'a, T: Fmt + 'a = u8, const N: usize = 3>"
      "(#[from] pub(crate) Box<dyn Fn(&'a T) -> [u8; N] + Send>, <T as Tr>::X, fn(u8) -> !)"
      " where T: Clone, for<'b> &'b T: Into<u8>;",
      "pub enum E<T> where T: Debug { #[error(\"a\")] A { #[source] s: io::Error, b: &'static str "
      "},"
      " B(#[from] T) = 1 << 2, C = f::<A, B>(), pub D, } ",
      "union U { a: *const u8, b: (impl Tr, m!(x), _, Vec::<u8>), }",
  };
  for (const char* source : sources) {
    SourceMap map;
    TokenStream full = lex_or_fail(source, map);
    // Paths to every token stream inside: the root and each group's stream.
    std::vector<std::vector<size_t>> streams{{}};
    // The list grows while it is walked, so the loop goes by index: an iterator would be invalid
    // after `push_back`. A path is the tree index to follow at each level. If tree 3 of the root
    // is a group, it gives the path 3, and a group at index 1 in it then gives 3, 1.
    for (size_t s = 0; s < streams.size(); ++s) {
      TokenStream* stream = &full;
      for (size_t index : streams[s])
        stream = &stream->trees[index].stream;
      for (size_t i = 0; i < stream->size(); ++i) {
        if (!stream->trees[i].is_group()) continue;
        // The path is copied before the list grows, since a reference into it could dangle
        // afterwards.
        std::vector<size_t> path = streams[s];
        path.push_back(i);
        streams.push_back(path);
      }
    }
    for (const std::vector<size_t>& path : streams) {
      // The count comes from the full input, because the copies below are changed and cannot tell
      // how many positions there are.
      size_t count = 0;
      {
        const TokenStream* stream = &full;
        for (size_t index : path)
          stream = &stream->trees[index].stream;
        count = stream->size();
      }
      // The upper bound is included for truncation, where keeping all `count` trees is the
      // unchanged input. Deletion has no tree at that index and skips it. A stream of 3 trees is
      // therefore tried 7 times: 4 truncations and 3 deletions.
      for (size_t i = 0; i <= count; ++i) {
        for (bool truncate : {false, true}) {
          if (!truncate && i == count) continue;
          // Each try starts from a new copy, so exactly one change is in effect at a time. The
          // recorded paths hold for the copy as well, as they are indices and not pointers.
          TokenStream copy = full;
          TokenStream* stream = &copy;
          for (size_t index : path)
            stream = &stream->trees[index].stream;
          if (truncate) {
            stream->trees.resize(i);
          } else {
            stream->trees.erase(stream->trees.begin() + static_cast<std::ptrdiff_t>(i));
          }
          const TokenBuffer copy_buffer(copy);
          Result<DeriveInput> input = parse_derive_input(copy_buffer);
          // Success is as good as an error here, because some changes leave a valid item, such as
          // the loss of a trailing comma. An error must at least say something.
          if (!input) {
            EXPECT_FALSE(input.error().message.empty());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace syntax
