// Validation rules: each failure with its message and underlined text, the order in
// which rules are met, and accepted inputs next to each limit.
#include "src/valid.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace mishap {
namespace {

using testing::Item;

// Runs one source string through parsing, model building and `validate`, keeping each stage for
// the test to look at. Members are initialised in declaration order, so `item` has to stay above
// `model`, which is built from `item.input()`. `status` starts as ok and stays so when no model
// could be built; an ok status therefore means "accepted" only together with `model.ok()`.
struct Checked {
  Item item;
  syntax::Result<Input> model;
  syntax::Status status = syntax::ok_status();
  explicit Checked(std::string_view source)
      : item(source), model(testing::build_model(item.input())) {
    // A failed build is reported here without stopping, as the fatal ASSERT macros return from the
    // function and can't be used in a constructor. The conditional keeps `error()` from being read
    // on a result that holds a model.
    EXPECT_TRUE(model.ok()) << source << ": " << (model ? "" : model.error().message);
    if (model) status = validate(*model);
  }
};

// Each row pairs a source with the exact message and the exact source text under the error's span,
// so moving an error to another token fails the test even if its wording stays the same.
TEST(Validate, FailuresWithTheirSpans) {
  struct Case {
    const char* source;
    const char* message;
    const char* covered;
  };
  // Where one attribute appears twice, the second is written with inner spaces, as in `#[ from ]`,
  // so the covered text tells which of the two was reported. For a wrong field count in a
  // transparent item, a struct is marked at the attribute, but a variant is marked as a whole,
  // with its own attributes. A transparent attribute on the enum reaches its variants too: `Unit`
  // fails although it has no attribute itself.
  const Case cases[] = {
      // Attributes that belong on fields, on an item or a variant.
      {"#[error(\"m\")] #[from] struct S(E);",
       "not expected here; the #[from] attribute belongs on a specific field", "#[from]"},
      {"#[source] struct S(E);",
       "not expected here; the #[source] attribute belongs on a specific field", "#[source]"},
      {"#[backtrace] struct S(E);",
       "not expected here; the #[backtrace] attribute belongs on a specific field", "#[backtrace]"},
      {"enum E { #[from] A(X) }",
       "not expected here; the #[from] attribute belongs on a specific field", "#[from]"},
      {"#[backtrace] enum E { A(X) }",
       "not expected here; the #[backtrace] attribute belongs on a specific field", "#[backtrace]"},
      {"#[error(transparent)] #[error(\"m\")] struct S(E);",
       "cannot have both #[error(transparent)] and a display attribute", "#[error(\"m\")]"},
      {"enum E { #[error(\"m\")] #[error(transparent)] A(X) }",
       "cannot have both #[error(transparent)] and a display attribute", "#[error(\"m\")]"},
      // Transparent items.
      {"#[error(transparent)] struct S(A, B);", "#[error(transparent)] requires exactly one field",
       "#[error(transparent)]"},
      {"#[error(transparent)] struct S;", "#[error(transparent)] requires exactly one field",
       "#[error(transparent)]"},
      {"enum E { #[doc = \"d\"] #[error(transparent)] A(X, Y) }",
       "#[error(transparent)] requires exactly one field",
       "#[doc = \"d\"] #[error(transparent)] A(X, Y)"},
      {"#[error(transparent)] enum E { Unit }", "#[error(transparent)] requires exactly one field",
       "Unit"},
      {"#[error(transparent)] struct S(#[source] E);",
       "transparent error struct can't contain #[source]", "#[source]"},
      {"enum E { #[error(transparent)] A { #[source] e: E } }",
       "transparent variant can't contain #[source]", "#[source]"},
      // Across the fields of one struct or variant.
      {"#[error(\"m\")] struct S { #[from] a: E, #[ from ] b: E }", "duplicate #[from] attribute",
       "#[ from ]"},
      {"#[error(\"m\")] struct S { #[source] a: E, #[ source ] b: E }",
       "duplicate #[source] attribute", "#[ source ]"},
      {"#[error(\"m\")] struct S { #[backtrace] a: Backtrace, #[ backtrace ] b: Backtrace }",
       "duplicate #[backtrace] attribute", "#[ backtrace ]"},
      {"#[error(\"m\")] struct S { #[error(transparent)] a: E }",
       "#[error(transparent)] needs to go outside the enum or struct, not on an individual field",
       "#[error(transparent)]"},
      {"#[error(\"m\")] struct S(#[source] A, #[from] B);",
       "#[from] is only supported on the source field, not any other field", "#[from]"},
      {"#[error(\"m\")] struct S(#[from] A, u8);",
       "deriving From requires no fields other than source and backtrace", "#[from]"},
      {"#[error(\"m\")] struct S(#[from] A, #[backtrace] Backtrace, u8);",
       "deriving From requires no fields other than source and backtrace", "#[from]"},
      {"#[error(\"m\")] struct S(#[from] #[backtrace] A, Backtrace);",
       "deriving From requires no fields other than source and backtrace", "#[from]"},
      {"#[error(\"m\")] struct S<'a> { #[source] pub(crate) a: &'a str }",
       "non-static lifetimes are not allowed in the source of an error, because "
       "std::error::Error requires the source is dyn Error + 'static",
       "&'a str"},
      {"#[error(\"m\")] struct S<'a>(#[from] Option<&'a E>);",
       "non-static lifetimes are not allowed in the source of an error, because "
       "std::error::Error requires the source is dyn Error + 'static",
       "Option<&'a E>"},
      {"#[error(\"m\")] struct S<'a>(#[from] #[backtrace] Cow<'a, str>);",
       "non-static lifetimes are not allowed in the source of an error, because "
       "std::error::Error requires the source is dyn Error + 'static",
       "Cow<'a, str>"},
      // On a field.
      {"#[error(\"m\")] struct S { #[error(\"f\")] a: u8 }",
       "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum "
       "variant",
       "#[error(\"f\")]"},
      // Enums.
      {"enum E { #[error(\"a\")] A, #[doc = \"b\"] B { x: u8 } }",
       "missing #[error(\"...\")] display attribute", "#[doc = \"b\"] B { x: u8 }"},
      {"enum E { #[error(\"a\")] A, B = 3 }", "missing #[error(\"...\")] display attribute",
       "B = 3"},
      {"#[error(\"m\")] enum E { A(#[from] io::Error), B { #[from] e: io::Error } }",
       "cannot derive From because another variant has the same source type",
       "#[from] e: io::Error"},
  };
  for (const Case& c : cases) {
    Checked k(c.source);
    // `Checked` has already recorded this failure, and `status` would still be ok, so going on
    // would only add a misleading second one.
    if (!k.model.ok()) continue;
    // Fatal, because the next two lines read `error()`, which needs a failed status.
    ASSERT_FALSE(k.status.ok()) << c.source;
    EXPECT_EQ(k.status.error().message, c.message) << c.source;
    EXPECT_EQ(k.item.covered(k.status.error()), c.covered) << c.source;
  }
}

// Most rows break more than one rule, or one rule in several places, and the expected message
// shows which check is reached first. Reordering checks in `validate` changes what users see and
// fails here, even when the same inputs are still rejected.
TEST(Validate, FirstRuleMetWins) {
  struct Case {
    const char* source;
    const char* message;
    const char* covered;
  };
  // In the first row the attributes are written backtrace, source, from, yet the error names
  // `#[from]`; with that one removed, the second row names `#[source]`.
  const Case cases[] = {
      // Item rules follow a fixed order, whatever the source order.
      {"#[backtrace] #[source] #[from] struct S(E);",
       "not expected here; the #[from] attribute belongs on a specific field", "#[from]"},
      {"#[backtrace] #[source] struct S(E);",
       "not expected here; the #[source] attribute belongs on a specific field", "#[source]"},
      // The count comes before the `#[source]` check in a transparent struct.
      {"#[error(transparent)] struct S(#[source] A, B);",
       "#[error(transparent)] requires exactly one field", "#[error(transparent)]"},
      // The cross-field pass runs before the per-field rule.
      {"#[error(\"m\")] struct S { #[error(\"x\")] #[error(transparent)] a: E }",
       "#[error(transparent)] needs to go outside the enum or struct, not on an individual field",
       "#[error(transparent)]"},
      {"#[error(\"m\")] struct S(#[error(\"x\")] A, #[source] B, #[source] C);",
       "duplicate #[source] attribute", "#[source]"},
      // Within one field: from, source, backtrace, transparent.
      {"#[error(\"m\")] struct S(#[from] A, #[error(transparent)] #[from] B);",
       "duplicate #[from] attribute", "#[from]"},
      // A variant's own rules before the missing message of that variant.
      {"enum E { #[error(\"a\")] A, #[source] B }",
       "not expected here; the #[source] attribute belongs on a specific field", "#[source]"},
      // Variants in order: the missing message of B before the bad field of C.
      {"enum E { #[error(\"a\")] A, B, #[error(\"c\")] C(#[error(\"f\")] u8) }",
       "missing #[error(\"...\")] display attribute", "B"},
      // The duplicate `From` type is only looked for once every variant passed.
      {"#[error(\"m\")] enum E { A(#[from] X), B(#[from] X), C(#[source] Y, #[ source ] Z) }",
       "duplicate #[source] attribute", "#[ source ]"},
      {"#[error(\"m\")] enum E { A(#[from] X), B(#[from] X), C(#[from] X) }",
       "cannot derive From because another variant has the same source type", "#[from] X"},
  };
  for (const Case& c : cases) {
    Checked k(c.source);
    if (!k.model.ok()) continue;
    ASSERT_FALSE(k.status.ok()) << c.source;
    EXPECT_EQ(k.status.error().message, c.message) << c.source;
    EXPECT_EQ(k.item.covered(k.status.error()), c.covered) << c.source;
  }
  // The later of two equal `From` types is the one underlined.
  Checked k("#[error(\"m\")] enum E { A(#[from] X), B(#[from] X) }");
  ASSERT_FALSE(k.status.ok());
  // Both variants contain the same text `#[from] X`, so comparing covered text can't tell them
  // apart. The start of the span is compared with the field of `variants[1]`, which is B.
  EXPECT_EQ(k.item.input().variants[1].fields.fields[0].span_start, k.status.error().start);
}

TEST(Validate, AcceptedInputsNextToTheLimits) {
  // Many rows differ in one detail from a rejected one. `#[from] E, Backtrace` passes, but not
  // once the `#[from]` field also has `#[backtrace]`. A plain field named `source` may hold `&'a
  // str`; the lifetime rule applies to the attributes. `io::Error` and `std::io::Error` count as
  // different types because paths are compared as written, not resolved. An enum without any
  // message is fine, whereas one message on a variant makes the others need one, unless the enum
  // itself supplies it.
  const char* cases[] = {
      "#[error(\"m\")] struct S(#[from] E);",
      "#[error(\"m\")] struct S(#[from] E, Backtrace);",
      "#[error(\"m\")] struct S { #[from] e: E, #[backtrace] b: Backtrace }",
      "#[error(\"m\")] struct S { #[from] #[backtrace] e: E }",
      "#[error(\"m\")] struct S(#[from] #[source] E);",
      "#[error(\"m\")] struct S(#[source] &'static str);",
      "#[error(\"m\")] struct S<'a>(#[source] Box<dyn Error + 'a>);",
      "#[error(\"m\")] struct S<'a> { source: &'a str }",
      "#[error(\"m\")] struct S<'a> { #[source] e: Vec<&'static str>, other: &'a str }",
      "#[error(\"m\")] struct S<'a> { #[source] e: &'static Cow<'a, str> }",
      "#[error(\"m\")] struct S<'a> { #[source] e: [&'a str; 1] }",
      "#[error(\"m\")] struct S { #[source] e: Foo<'static, N = Bar<'static>> }",
      "#[error(transparent)] struct S(E);",
      "#[error(transparent)] struct S { #[from] e: E }",
      "enum E { A, B(u8), C { x: u8 } }",
      "enum E {}",
      "#[error(\"m\")] enum E { A(#[from] io::Error), B(#[from] std::io::Error) }",
      "enum E { #[error(transparent)] A(X), #[error(\"b\")] B }",
      "#[error(transparent)] enum E { A(X), #[error(\"b\")] B }",
      "#[error(\"{0}\")] enum E { A(u8), B(u8) }",
      "#[error(\"m\")] struct S { #[from(x)] a: E, b: u8 }",
  };
  for (const char* c : cases) {
    Checked k(c);
    if (!k.model.ok()) continue;
    // The streamed part is evaluated only if the expectation fails, so `error()` isn't read on an
    // ok status.
    EXPECT_TRUE(k.status.ok()) << c << ": " << k.status.error().message;
  }
}

// The check is narrower than "mentions a lifetime". It looks at the lifetime written on an outer
// reference and at the generic arguments of a path's last segment, going down through nested
// paths.
TEST(Validate, ContainsNonStaticLifetime) {
  struct Case {
    const char* ty;
    bool expected;
  };
  // `a::B<X<Y<'a>>>` is true by recursion, and `a::B::<'a>` is true while `a::<'a>::B` is false,
  // since only the last segment counts. An elided `&str` is false but an explicit `'_` is true.
  // Tuples, slices, function types, trait bounds, associated type bindings and the self type of a
  // qualified path are not searched, so a lifetime there yields false.
  const Case cases[] = {
      {"&'a str", true},
      {"&'_ str", true},
      {"&str", false},
      {"&'static str", false},
      {"Option<&'a E>", true},
      {"Cow<'a, str>", true},
      {"Cow<'static, str>", false},
      {"a::B<X<Y<'a>>>", true},
      {"Box<dyn Error + 'a>", false},
      {"(&'a str,)", false},
      {"[&'a str]", false},
      {"fn(&'a str)", false},
      {"Fn(&'a str)", false},
      {"B<N = &'a str>", false},
      {"B<{ 1 }>", false},
      {"<X<'a> as Tr>::Y", false},
      {"a::<'a>::B", false},
      {"a::B::<'a>", true},
  };
  for (const Case& c : cases) {
    // The type is parsed as the sole field of a tuple struct: `&'a str` becomes `struct S(&'a
    // str);`. Only that field's type is handed to the function, so it doesn't matter that `'a` is
    // undeclared.
    Item item(std::string("struct S(") + c.ty + ");");
    if (!item.ok()) continue;
    EXPECT_EQ(contains_non_static_lifetime(item.input().fields.fields[0].ty), c.expected) << c.ty;
  }
}

TEST(Validate, SameMemberComparesNamesOrPositions) {
  Checked named("#[error(\"m\")] struct S { a: u8, b: u8 }");
  Checked other("#[error(\"m\")] struct T { x: u8, a: u16 }");
  // Fatal, since the lines below dereference both models. The references taken there point into
  // `named` and `other`, which have to outlive them.
  ASSERT_TRUE(named.model.ok() && other.model.ok());
  const std::vector<Field>& n = named.model->struct_.fields;
  const std::vector<Field>& o = other.model->struct_.fields;
  // Field `a` is first in S with type u8 and second in T with type u16; for named fields the name
  // alone decides.
  EXPECT_TRUE(same_member(n[0], o[1]));
  EXPECT_FALSE(same_member(n[0], n[1]));

  Checked t1("#[error(\"m\")] struct S(u8, u8);");
  Checked t2("struct T(u8);");
  ASSERT_TRUE(t1.model.ok() && t2.model.ok());
  // Spans differ (template literal vs call site); positions decide.
  EXPECT_TRUE(same_member(t1.model->struct_.fields[0], t2.model->struct_.fields[0]));
  // Both fields have type u8 and differ only in position, 0 against 1, which is enough to make
  // them different members.
  EXPECT_FALSE(same_member(t1.model->struct_.fields[0], t1.model->struct_.fields[1]));
}

}  // namespace
}  // namespace mishap
