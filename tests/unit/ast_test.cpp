// Building the input model: members and their spans, attributes of every node, enum
// messages handed down to variants, and the first error stopping the build.
#include "src/ast.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

using testing::Item;

struct Built {
  // Declared before `model` because members are initialised in declaration order and the model is
  // built from `item.input()`. The model also points back into that input, as the address
  // comparisons below show, so the two live in one object.
  Item item;
  syntax::Result<Input> model;
  explicit Built(std::string_view source)
      : item(source), model(testing::build_model(item.input())) {}
  // Neither accessor checks the result, so a test asserts `model.ok()` first and picks the
  // accessor that fits the kind of item it parsed.
  const Struct& s() const { return model->struct_; }
  const Enum& e() const { return model->enum_; }
};

// Goes through the same `to_tokens` that prints a member into an answer, so a raw name comes back
// with its prefix: the field `r#type` gives `r#type`, not `type`.
std::string member_text(const Member& member) {
  syntax::TokenBuffer out;
  to_tokens(out, member);
  return syntax::to_source_string(out);
}

TEST(Model, UnitStructAndNamedFields) {
  Built unit("struct S;");
  ASSERT_TRUE(unit.model.ok());
  EXPECT_EQ(unit.model->kind, Input::Kind::Struct);
  EXPECT_TRUE(unit.s().fields.empty());
  EXPECT_EQ(unit.s().ident.text, "S");
  // Compared by address: the model refers to the generics of the parsed item and holds no copy of
  // them.
  EXPECT_EQ(unit.s().generics, &unit.item.input().generics);

  Built named("struct S { pub path: String, #[source] r#type: io::Error }");
  ASSERT_TRUE(named.model.ok());
  const std::vector<Field>& f = named.s().fields;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f[0].member.named);
  EXPECT_EQ(named.item.covered(f[0].member.ident.span), "path");
  EXPECT_EQ(member_text(f[1].member), "r#type");
  EXPECT_EQ(f[0].node, &named.item.input().fields.fields[0]);
  EXPECT_EQ(f[1].ty, &named.item.input().fields.fields[1].ty);
  EXPECT_EQ(f[1].attrs.source, &named.item.input().fields.fields[1].attrs[0]);
  EXPECT_EQ(named.item.covered(named.s().ident.span), "S");
}

// An index such as `1` has no token in the declaration to take a span from, so each tuple member
// borrows that of the message literal. `covered` turns a span back into the source text under it.
TEST(Model, TupleMembersTakeTheSpanOfTheNodesMessage) {
  Built with("#[error(\"{0} and {1}\")] struct S(A, B);");
  ASSERT_TRUE(with.model.ok());
  ASSERT_EQ(with.s().fields.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const Member& m = with.s().fields[i].member;
    EXPECT_FALSE(m.named);
    EXPECT_EQ(m.index, i);
    EXPECT_EQ(with.item.covered(m.span), "\"{0} and {1}\"");
  }
  // The member prints as a single unsuffixed literal. For the second field that is `1`, still
  // carrying the borrowed span of the message.
  syntax::TokenBuffer answer;
  to_tokens(answer, with.s().fields[1].member);
  const syntax::TokenStream printed = answer;
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_TRUE(printed.trees[0].is_literal());
  EXPECT_EQ(printed.trees[0].text, "1");
  EXPECT_EQ(with.item.covered(printed.trees[0].span), "\"{0} and {1}\"");

  // With no message there is no span to borrow, and the members fall back to the call site.
  Built without("struct S(A, B);");
  ASSERT_TRUE(without.model.ok());
  for (const Field& f : without.s().fields)
    EXPECT_TRUE(f.member.span.is_call_site());

  // A transparent node has no template, so the word `transparent` inside the attribute lends its
  // span.
  Built transparent("#[error(transparent)] struct S(A);");
  ASSERT_TRUE(transparent.model.ok());
  EXPECT_EQ(transparent.item.covered(transparent.s().fields[0].member.span), "transparent");
}

// A variant's own message or marker comes first and the enum's is the fallback: `A` has neither
// and takes `"enum"`, while `B` and `C` use their own. `N` has a named field, which keeps the span
// of its identifier whatever the messages are.
TEST(Model, VariantMembersFallBackToTheEnumsMessage) {
  Built b(
      "#[error(\"enum\")] enum E {"
      "  A(u8),"
      "  #[error(transparent)] B(X),"
      "  #[error(\"own\")] C(u8, u8),"
      "  D,"
      "  N { x: u8 },"
      "}");
  ASSERT_TRUE(b.model.ok());
  const std::vector<Variant>& v = b.e().variants;
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(b.item.covered(v[0].fields[0].member.span), "\"enum\"");
  EXPECT_EQ(b.item.covered(v[1].fields[0].member.span), "transparent");
  EXPECT_EQ(b.item.covered(v[2].fields[1].member.span), "\"own\"");
  EXPECT_TRUE(v[3].fields.empty());
  EXPECT_EQ(b.item.covered(v[4].fields[0].member.ident.span), "x");
  EXPECT_EQ(v[2].node, &b.item.input().variants[2]);
  EXPECT_EQ(b.item.covered(v[2].ident.span), "C");
}

// The same `{0}` stands for a `u8` in `A`, a `String` in `B` and an `i64` in `C`, so each variant
// needs its own arguments and trait records. Expanding the enum's record in place would mix them.
TEST(Model, EnumMessageIsCopiedAndExpandedPerVariant) {
  Built b(
      "#[error(\"x {0}\")] enum E {"
      "  A(u8),"
      "  B(String, u8),"
      "  C(i64),"
      "}");
  ASSERT_TRUE(b.model.ok());
  const Enum& e = b.e();
  ASSERT_TRUE(e.attrs.display);
  // The enum's own record stays as parsed.
  EXPECT_TRUE(e.attrs.display->args.empty());
  EXPECT_TRUE(e.attrs.display->field_traits.empty());
  for (const Variant& v : e.variants) {
    ASSERT_TRUE(v.attrs.display) << v.ident.text;
    // The copy still points at the enum's attribute, so its origin is known after it is handed
    // down.
    EXPECT_EQ(v.attrs.display->attr, e.attrs.display->attr);
    EXPECT_FALSE(v.attrs.display->args.empty()) << v.ident.text;
    EXPECT_TRUE(v.attrs.display->needs_write_macro);
    // `{0}` has no format type, which selects Display, and it names field 0, hence the pair (0,
    // Display).
    EXPECT_TRUE(v.attrs.display->field_traits.contains(0, Trait::Display)) << v.ident.text;
    EXPECT_FALSE(v.attrs.transparent);
  }
}

TEST(Model, StructMessageIsExpandedAgainstItsFields) {
  Built b("#[error(\"{b:?}\")] struct S { a: u8, b: u8 }");
  ASSERT_TRUE(b.model.ok());
  ASSERT_TRUE(b.s().attrs.display);
  // `b` is the second field, index 1, and `:?` selects Debug.
  EXPECT_TRUE(b.s().attrs.display->field_traits.contains(1, Trait::Debug));
}

TEST(Model, EnumTransparentMarkerReachesOnlyVariantsWithoutAMessage) {
  Built b(
      "#[error(transparent)] enum E {"
      "  A(X),"
      "  #[error(\"b\")] B(Y),"
      "  #[error(transparent)] C(Z),"
      "}");
  ASSERT_TRUE(b.model.ok());
  const Enum& e = b.e();
  ASSERT_TRUE(e.attrs.transparent);
  const std::vector<Variant>& v = e.variants;
  ASSERT_TRUE(v[0].attrs.transparent);
  // `A` inherits the marker together with the address of the enum's attribute, whereas `C` below
  // keeps a pointer to its own.
  EXPECT_EQ(v[0].attrs.transparent->attr, e.attrs.transparent->attr);
  EXPECT_FALSE(v[0].attrs.display);
  EXPECT_FALSE(v[1].attrs.transparent);
  EXPECT_TRUE(v[1].attrs.display);
  ASSERT_TRUE(v[2].attrs.transparent);
  EXPECT_EQ(v[2].attrs.transparent->attr, &b.item.input().variants[2].attrs[0]);

  // An enum without a message hands nothing down, and the bare variant `A` is no error at this
  // stage.
  Built plain("enum E { A(X), #[error(\"b\")] B }");
  ASSERT_TRUE(plain.model.ok());
  EXPECT_FALSE(plain.e().variants[0].attrs.display);
  EXPECT_FALSE(plain.e().variants[0].attrs.transparent);
}

// Only type parameters count: `Vec<T>` is flagged, but the lifetime in `&'a str` and the const
// parameter in `[u8; N]` are not.
TEST(Model, FieldsMentioningTypeParameters) {
  Built b("struct S<'a, T, const N: usize> { a: Vec<T>, b: String, c: &'a str, d: [u8; N] }");
  ASSERT_TRUE(b.model.ok());
  const std::vector<Field>& f = b.s().fields;
  EXPECT_TRUE(f[0].contains_generic);
  EXPECT_FALSE(f[1].contains_generic);
  EXPECT_FALSE(f[2].contains_generic);
  EXPECT_FALSE(f[3].contains_generic);

  Built e("enum E<T> { A(T), B(u8) }");
  ASSERT_TRUE(e.model.ok());
  EXPECT_TRUE(e.e().variants[0].fields[0].contains_generic);
  EXPECT_FALSE(e.e().variants[1].fields[0].contains_generic);
}

TEST(Model, FirstErrorStopsTheBuild) {
  struct Case {
    const char* source;
    const char* message;
    const char* covered;
  };
  // Most rows hold several faults, and the expected one fixes the order of the build: attributes
  // of the item first, then fields or variants as written, with a variant's attributes before its
  // fields and all of one variant before the next. A union is refused before its attributes
  // matter, so the bad `#[error]` on its field goes unreported and the error spans the whole item,
  // visibility and attributes included.
  const Case cases[] = {
      {"#[error] #[source(x)] struct S { a: u8 }",
       "expected attribute arguments in parentheses: #[error(...)]", "error"},
      {"struct S { a: u8, #[source(x)] b: u8, #[error] c: u8 }", "unexpected token in attribute",
       "("},
      {"#[error(\"{0}\", .0u8)] struct S(u8);", "expected unsuffixed integer", "0u8"},
      {"enum E { A, #[error] B(#[source(x)] u8), C(#[backtrace = 1] u8) }",
       "expected attribute arguments in parentheses: #[error(...)]", "error"},
      {"enum E { A(#[error(transparent, x)] u8), #[error] B }", "unexpected token, expected `)`",
       ","},
      {"#[error(x)] enum E { #[error] A }", "expected string literal or `transparent`", "x"},
      {"pub union U { a: u8, b: u16 }", "union as errors are not supported",
       "pub union U { a: u8, b: u16 }"},
      {"#[error(\"u\")] union U { #[error] a: u8 }", "union as errors are not supported",
       "#[error(\"u\")] union U { #[error] a: u8 }"},
  };
  for (const Case& c : cases) {
    Built b(c.source);
    ASSERT_FALSE(b.model.ok()) << c.source;
    EXPECT_EQ(b.model.error().message, c.message) << c.source;
    EXPECT_EQ(b.item.covered(b.model.error()), c.covered) << c.source;
  }
}

}  // namespace
}  // namespace mishap
