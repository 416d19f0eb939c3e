// Field roles: source, `#[from]` and backtrace fields, source spans, and what an enum
// has as a whole.
#include "src/prop.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "src/span.h"

namespace mishap {
namespace {

using testing::Item;

// Members are initialised in declaration order, so `item` has to stay above `model`, which is
// built from `item.input()`. The EXPECT in the constructor records a failed build but cannot end
// the test, so users check `model.ok()` before they call `s()` or `e()`.
struct Built {
  Item item;
  syntax::Result<Input> model;
  explicit Built(std::string_view source)
      : item(source), model(testing::build_model(item.input())) {
    EXPECT_TRUE(model.ok()) << source << ": " << (model ? "" : model.error().message);
  }
  const Struct& s() const { return model->struct_; }
  const Enum& e() const { return model->enum_; }
  // The name (or position) of a field found by a query, "-" for none.
  static std::string name(const Field* field) {
    if (field == nullptr) return "-";
    // A tuple field has no identifier and is shown by its index, so the second field of `struct
    // S(u8, E)` gives "1".
    return field->member.named ? field->member.ident.to_string()
                               : std::to_string(field->member.index);
  }
};

TEST(Roles, PerStructQueries) {
  struct Case {
    const char* source;
    const char* source_field;
    const char* from_field;
    const char* backtrace_field;
    const char* distinct_backtrace_field;
  };
  // The rows set candidates against each other. `#[source]` beats `#[from]`, which beats a field
  // merely named `source`. A `#[backtrace]` field is taken over one of type `Backtrace`, and of
  // two such types the first wins. The distinct query gives none when the `#[from]` field is
  // itself the backtrace field, as in `#[from] #[backtrace] a: E`.
  const Case cases[] = {
      {"struct S { a: u8 }", "-", "-", "-", "-"},
      {"struct S { source: E, #[from] b: E }", "b", "b", "-", "-"},
      {"struct S { #[source] a: E, #[from] b: E }", "a", "b", "-", "-"},
      {"struct S { a: u8, source: E }", "source", "-", "-", "-"},
      // Compared as written: a raw `r#source` is not the name `source`.
      {"struct S { r#source: E }", "-", "-", "-", "-"},
      {"struct S(u8, E);", "-", "-", "-", "-"},
      {"struct S(u8, #[source] E);", "1", "-", "-", "-"},
      {"struct S { #[backtrace] a: String, b: Backtrace }", "-", "-", "a", "a"},
      {"struct S { a: std::backtrace::Backtrace, b: Backtrace }", "-", "-", "a", "a"},
      {"struct S { a: Option<Backtrace> }", "-", "-", "-", "-"},
      {"struct S { #[from] #[backtrace] a: E }", "a", "a", "a", "-"},
      {"struct S(#[from] E, Backtrace);", "0", "0", "1", "1"},
      {"struct S { #[source] a: E, #[backtrace] b: Option<Backtrace> }", "a", "-", "b", "b"},
  };
  for (const Case& c : cases) {
    Built b(c.source);
    // The constructor has already reported the failed build with its source text, so this row is
    // skipped and the others still run.
    if (!b.model.ok()) continue;
    const Struct& s = b.s();
    EXPECT_EQ(Built::name(s.source_field()), c.source_field) << c.source;
    EXPECT_EQ(Built::name(s.from_field()), c.from_field) << c.source;
    EXPECT_EQ(Built::name(s.backtrace_field()), c.backtrace_field) << c.source;
    EXPECT_EQ(Built::name(s.distinct_backtrace_field()), c.distinct_backtrace_field) << c.source;
  }
}

TEST(Roles, VariantQueriesMatchTheStructOnes) {
  Built b("enum E { A { source: X, #[from] b: Y, t: Backtrace }, B(#[backtrace] #[from] X) }");
  ASSERT_TRUE(b.model.ok());
  const Variant& a = b.e().variants[0];
  EXPECT_EQ(Built::name(a.source_field()), "b");
  EXPECT_EQ(Built::name(a.from_field()), "b");
  EXPECT_EQ(Built::name(a.backtrace_field()), "t");
  EXPECT_EQ(Built::name(a.distinct_backtrace_field()), "t");
  // Both attributes of `B` sit on field 0, so it is the backtrace field but not a distinct one.
  const Variant& v = b.e().variants[1];
  EXPECT_EQ(Built::name(v.backtrace_field()), "0");
  EXPECT_EQ(Built::name(v.distinct_backtrace_field()), "-");
}

TEST(Roles, TypeIsBacktraceLooksOnlyAtThePlainLastSegment) {
  struct Case {
    const char* ty;
    bool expected;
  };
  // What stands before the last segment makes no difference, even `other::` or `<X as Tr>::`.
  // Generic arguments on that segment, or type syntax around the path, even bare parentheses, turn
  // the answer to false.
  const Case cases[] = {
      {"Backtrace", true},
      {"std::backtrace::Backtrace", true},
      {"::std::backtrace::Backtrace", true},
      {"other::Backtrace", true},
      {"<X as Tr>::Backtrace", true},
      {"Backtrace<T>", false},
      {"Box<Backtrace>", false},
      {"Option<Backtrace>", false},
      {"Backtrace::Inner", false},
      {"&Backtrace", false},
      {"(Backtrace)", false},
      {"(Backtrace,)", false},
      {"[Backtrace; 1]", false},
      {"dyn Backtrace", false},
      {"Backtraces", false},
  };
  for (const Case& c : cases) {
    // The type becomes the sole tuple field, so `fields[0]` is the one under test; parsing is
    // enough here and no model is built.
    Item item(std::string("struct S(") + c.ty + ");");
    ASSERT_TRUE(item.ok()) << c.ty;
    EXPECT_EQ(type_is_backtrace(item.input().fields.fields[0].ty), c.expected) << c.ty;
  }
}

TEST(Roles, SourceSpan) {
  // Field 0 carries both attributes and points at `source`, although `#[from]` is written first.
  // Field 2 has neither attribute nor name, so its span falls back to the message literal of the
  // struct.
  Built b("#[error(\"m\")] struct S(#[from] #[source] A, #[from] B, C);");
  ASSERT_TRUE(b.model.ok());
  const std::vector<Field>& f = b.s().fields;
  EXPECT_EQ(b.item.covered(f[0].source_span()), "source");
  EXPECT_EQ(b.item.covered(f[1].source_span()), "from");
  EXPECT_EQ(b.item.covered(f[2].source_span()), "\"m\"");
  EXPECT_EQ(b.item.covered(member_span(f[2].member)), "\"m\"");

  Built named("struct S { cause: E }");
  ASSERT_TRUE(named.model.ok());
  EXPECT_EQ(named.item.covered(named.s().fields[0].source_span()), "cause");
}

TEST(Roles, EnumWideQueries) {
  struct Case {
    const char* source;
    bool has_source, has_backtrace, has_display;
  };
  // For display, one variant with a message is enough, but one transparent variant beside a plain
  // one is not; with both transparent, or the attribute on the enum, it holds. An empty enum
  // counts as having display. A transparent variant also counts as having a source.
  const Case cases[] = {
      {"enum E {}", false, false, true},
      {"enum E { A, B(u8) }", false, false, false},
      {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, false, true},
      {"enum E { #[error(transparent)] A(X), B(Y) }", true, false, false},
      {"#[error(transparent)] enum E { A(X), B(Y) }", true, false, true},
      {"#[error(\"e\")] enum E { A, B }", false, false, true},
      {"enum E { A, #[error(\"b\")] B }", false, false, true},
      {"enum E { A { source: X }, B }", true, false, false},
      {"enum E { A(#[source] X), B(Backtrace) }", true, true, false},
      {"enum E { A { #[backtrace] t: u8 } }", false, true, false},
  };
  for (const Case& c : cases) {
    Built b(c.source);
    if (!b.model.ok()) continue;
    EXPECT_EQ(b.e().has_source(), c.has_source) << c.source;
    EXPECT_EQ(b.e().has_backtrace(), c.has_backtrace) << c.source;
    EXPECT_EQ(b.e().has_display(), c.has_display) << c.source;
  }
}

}  // namespace
}  // namespace mishap
