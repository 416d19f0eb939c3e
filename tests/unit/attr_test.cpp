// Helper attribute grammar, member shorthand rewriting in format arguments, and the
// token forms of a message write and of a formatting trait.
#include "src/attr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

using testing::Item;
using testing::Source;

// `get` fills a record passed to it and reports through a status. Wrapping the two in one result
// means a failed read yields its error and no half-filled record.
syntax::Result<Attrs> read(const std::vector<syntax::Attribute>& input) {
  Attrs attrs;
  SYNTAX_TRY(get(input, attrs));
  return attrs;
}

// Attributes written on a unit struct, read with `get`.
struct ItemAttrs {
  // Must precede `attrs`, which is read from it during construction and then holds pointers into
  // its attribute list.
  Item item;
  syntax::Result<Attrs> attrs;
  explicit ItemAttrs(const std::string& attrs_text)
      : item(attrs_text + " struct S;"), attrs(read(item.input().attrs)) {}
  // Returns a reference, since tests compare addresses with the recorded pointers. The index is
  // zero-based and counts ignored attributes too; `at` throws when it is out of range.
  const syntax::Attribute& attr(size_t i) const { return item.input().attrs.at(i); }
};

// Printed tokens compared without regard to source spacing.
std::string canonical(std::string_view text) {
  // Expected text is lexed and printed by the same printer as the result, so a difference in
  // layout cannot fail a comparison.
  Source source(text);
  return syntax::to_canonical_string(source.tokens);
}

// A helper attribute is recognised only by a path of one plain segment. The longer paths
// `a::error` and `error::x`, the leading `::` and the raw `r#from` all make an attribute foreign,
// and foreign attributes are passed over without an error.
TEST(Get, IgnoresForeignAttributesAndLongerPaths) {
  ItemAttrs a(
      "#[derive(Debug)] #[doc = \"x\"] #[a::error(\"m\")] #[::source] #[r#from] #[error::x]");
  ASSERT_TRUE(a.attrs.ok()) << a.attrs.error().message;
  EXPECT_FALSE(a.attrs->display);
  EXPECT_FALSE(a.attrs->transparent);
  EXPECT_EQ(a.attrs->source, nullptr);
  EXPECT_EQ(a.attrs->backtrace, nullptr);
  EXPECT_EQ(a.attrs->from, nullptr);
  EXPECT_FALSE(a.attrs->span());
}

// `from` with arguments or a value is skipped silently, so the recorded one is at index 3.
// `source` and `backtrace` are stricter: the same forms are errors for them, as the error table
// below shows.
TEST(Get, RecordsPathOnlyAttributesAndSkipsOtherFromForms) {
  ItemAttrs a("#[from(x)] #[from = 1] #[backtrace] #[from] #[source]");
  ASSERT_TRUE(a.attrs.ok()) << a.attrs.error().message;
  EXPECT_EQ(a.attrs->from, &a.attr(3));
  EXPECT_EQ(a.attrs->backtrace, &a.attr(2));
  EXPECT_EQ(a.attrs->source, &a.attr(4));
}

TEST(Get, TemplateForms) {
  struct Case {
    const char* attrs;
    const char* value;
    const char* args;  // canonical text of `args`
    bool needs_write_macro;
  };
  const Case cases[] = {
      {"#[error(\"msg\")]", "msg", "", false},
      {"#[error(\"msg\",)]", "msg", "", false},
      {"#[error(\"msg\", x)]", "msg", ", x", true},
      {"#[error(\"{}\" x)]", "{}", "x", true},
      {"#[error(\"{} {}\", .0, .limit)]", "{} {}", ", _0 , limit", true},
      {"#[error{\"braced\"}]", "braced", "", false},
      {"#[error[\"bracketed\", 1]]", "bracketed", ", 1", true},
      {"#[error(r\"a\\n\")]", "a\\n", "", false},
      {"#[error(\"a\\n\\u{e9}\")]", "a\n\xc3\xa9", "", false},
      {"#[error(\"a\" \"b\")]", "a", "\"b\"", true},
  };
  for (const Case& c : cases) {
    ItemAttrs a(c.attrs);
    ASSERT_TRUE(a.attrs.ok()) << c.attrs << ": " << a.attrs.error().message;
    ASSERT_TRUE(a.attrs->display) << c.attrs;
    const Display& d = *a.attrs->display;
    EXPECT_EQ(d.attr, &a.attr(0)) << c.attrs;
    EXPECT_EQ(d.template_.value, c.value) << c.attrs;
    EXPECT_EQ(syntax::to_canonical_string(d.args), c.args) << c.attrs;
    // In each row the macro is needed exactly when some argument tokens remain.
    EXPECT_EQ(d.needs_write_macro, c.needs_write_macro) << c.attrs;
    // `get` does not interpret placeholders. Trait records appear only when the model expands the
    // message against known fields.
    EXPECT_FALSE(d.uses_as_display);
    EXPECT_TRUE(d.field_traits.empty());
    EXPECT_EQ(a.item.covered(d.template_.span), a.item.covered(d.template_.token.span));
    EXPECT_EQ(a.item.covered(*a.attrs->span()), a.item.covered(d.template_.span));
    EXPECT_FALSE(a.attrs->transparent);
  }
}

TEST(Get, TemplateSpanIsTheLiteral) {
  ItemAttrs a("#[error(\"failed {0}\", .0)]");
  ASSERT_TRUE(a.attrs.ok());
  EXPECT_EQ(a.item.covered(a.attrs->display->template_.span), "\"failed {0}\"");
  // The token keeps the literal as written, quotes included, while `value` holds the decoded text.
  EXPECT_EQ(a.attrs->display->template_.token.text, "\"failed {0}\"");
}

// One node may carry both forms as far as `get` is concerned; they are recorded side by side, each
// with its own attribute.
TEST(Get, TransparentFormAndBothFormsOnOneNode) {
  ItemAttrs a("#[error(\"a\")] #[error( transparent )]");
  ASSERT_TRUE(a.attrs.ok()) << a.attrs.error().message;
  ASSERT_TRUE(a.attrs->display);
  ASSERT_TRUE(a.attrs->transparent);
  EXPECT_EQ(a.attrs->transparent->attr, &a.attr(1));
  EXPECT_EQ(a.item.covered(a.attrs->transparent->span), "transparent");
  // The template wins as the span of the node's message.
  EXPECT_EQ(a.item.covered(*a.attrs->span()), "\"a\"");

  ItemAttrs t("#[error(transparent)]");
  ASSERT_TRUE(t.attrs.ok());
  EXPECT_EQ(t.item.covered(*t.attrs->span()), "transparent");
}

TEST(Get, ErrorsWithTheirSpans) {
  struct Case {
    const char* attrs;
    const char* message;
    // Matched with its spacing: the odd spaces in `#[ source ]` show that a duplicate error covers
    // the second attribute and not the first.
    const char* covered;
  };
  // Where an error points depends on what is there: a stray token is covered itself, empty
  // arguments give the closing delimiter, and a bare `#[error]` gives the path. For `from`, the
  // middle `#[from(x)]` is ignored, so the third attribute is the duplicate. 4294967296 is 2^32,
  // one more than a 32-bit index can hold.
  const Case cases[] = {
      {"#[source] #[ source ]", "duplicate #[source] attribute", "#[ source ]"},
      {"#[backtrace] #[ backtrace ]", "duplicate #[backtrace] attribute", "#[ backtrace ]"},
      {"#[from] #[from(x)] #[ from ]", "duplicate #[from] attribute", "#[ from ]"},
      {"#[error(transparent)] #[ error(transparent) ]", "duplicate #[error(transparent)] attribute",
       "#[ error(transparent) ]"},
      {"#[error(\"a\")] #[ error(\"b\") ]", "only one #[error(...)] attribute is allowed",
       "#[ error(\"b\") ]"},
      {"#[source(x)]", "unexpected token in attribute", "("},
      {"#[backtrace = 1]", "unexpected token in attribute", "="},
      {"#[backtrace{}]", "unexpected token in attribute", "{"},
      {"#[error]", "expected attribute arguments in parentheses: #[error(...)]", "error"},
      {"#[error = \"x\"]", "expected parentheses: #[error(...)]", "="},
      {"#[error(x)]", "expected string literal or `transparent`", "x"},
      {"#[error(r#transparent)]", "expected string literal or `transparent`", "r#transparent"},
      {"#[error(b\"x\")]", "expected string literal or `transparent`", "b\"x\""},
      {"#[error(c\"x\")]", "expected string literal or `transparent`", "c\"x\""},
      {"#[error(1)]", "expected string literal or `transparent`", "1"},
      {"#[error(  )]", "unexpected end of input, expected string literal or `transparent`", ")"},
      {"#[error{}]", "unexpected end of input, expected string literal or `transparent`", "}"},
      {"#[error(transparent, x)]", "unexpected token, expected `)`", ","},
      {"#[error{transparent x}]", "unexpected token, expected `}`", "x"},
      {"#[error[transparent (y)]]", "unexpected token, expected `]`", "(y)"},
      {"#[error(\"a\", .0u8)]", "expected unsuffixed integer", "0u8"},
      {"#[error(\"a\", f(.4294967296))]", "number too large to fit in target type", "4294967296"},
      // Errors inside the arguments of a second message come before the duplicate.
      {"#[error(\"a\")] #[error(\"b\", .0u8)]", "expected unsuffixed integer", "0u8"},
      // The duplicate marker is found before the leftover tokens.
      {"#[error(transparent)] #[error(transparent, x)]",
       "duplicate #[error(transparent)] attribute", "#[error(transparent, x)]"},
      // The first error ends the list.
      {"#[source(x)] #[error]", "unexpected token in attribute", "("},
  };
  for (const Case& c : cases) {
    ItemAttrs a(c.attrs);
    ASSERT_FALSE(a.attrs.ok()) << c.attrs;
    EXPECT_EQ(a.attrs.error().message, c.message) << c.attrs;
    EXPECT_EQ(a.item.covered(a.attrs.error()), c.covered) << c.attrs;
  }
}

// --- parse_token_expr

struct Rewritten {
  // Kept beside the result because the spans of the output are resolved through it, and declared
  // first because `result` is computed from its tokens.
  Source source;
  syntax::Result<syntax::TokenStream> result;
  Rewritten(std::string_view text, bool begin_expr)
      : source(text), result(run(source.tokens, begin_expr)) {}

  // Takes tokens instead of text so that a test can pass a stream it assembled by hand.
  // `begin_expr` says whether the very first token stands where an expression may start.
  static syntax::Result<syntax::TokenStream> run(const syntax::TokenStream& tokens,
                                                 bool begin_expr) {
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream input(buffer);
    syntax::TokenBuffer out;
    syntax::Status status = parse_token_expr(input, begin_expr, out);
    if (!status.ok()) return std::move(status).failure();
    // Reached only on success, when the rewrite must have consumed the whole input. It is an
    // EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(input.is_empty());
    return syntax::TokenStream(out);
  }
};

TEST(ParseTokenExpr, RewritesMemberShorthandAtExpressionStarts) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The dot is dropped only where an expression can start: after a comma, an operator, certain
  // keywords or an opening delimiter. After an operand, `?`, `:` or `#` it stays. `.0.1` arrives
  // as a dot and the float `0.1`, which is split into `_0 . 1`; floats that are not two plain
  // indices, such as `0e1`, are left alone. An index is named by its value, so `0x10` gives `_16`
  // and `1_0` gives `_10`. Keywords and `_` are no members, but `r#type` is.
  const Case cases[] = {
      {"", ""},
      {", .x", ", x"},
      {", .0", ", _0"},
      {", .0.1", ", _0 . 1"},
      {", .0.1.2", ", _0 . 1 . 2"},
      {", a.b", ", a.b"},
      {", .x.y", ", x.y"},
      {", f(.x).y", ", f(x).y"},
      {", f(.x)", ", f(x)"},
      {", [.0]", ", [_0]"},
      {", {.x}", ", {x}"},
      {", (.a, .b)", ", (a, b)"},
      {", -.x", ", -x"},
      {", !.flag", ", !flag"},
      {", &.x", ", &x"},
      {", *.x", ", *x"},
      {", x == .y", ", x == y"},
      {", a && .b || .c", ", a && b || c"},
      {", a => .b", ", a => b"},
      {", name = .value", ", name = value"},
      {", if .a { .b } else { .c }", ", if a { b } else { c }"},
      {", match .m { _ => .n }", ", match m { _ => n }"},
      {", mut .x; return .y; in .z; break .w; continue .v; while .u",
       ", mut x; return y; in z; break w; continue v; while u"},
      {", a + .b - .c * .d / .e % .f ^ .g | .h < .i > .j",
       ", a + b - c * d / e % f ^ g | h < i > j"},
      {".x", ".x"},
      {", .self", ", .self"},
      {", .type", ", .type"},
      {", ._", ", ._"},
      {", .r#type", ", r#type"},
      {", .0e1", ", .0e1"},
      {", .0.1f32", ", .0.1f32"},
      {", .0x10", ", _16"},
      {", .1_0", ", _10"},
      {", .4294967295", ", _4294967295"},
      {", a? .b", ", a? .b"},
      {", a: .b", ", a: .b"},
      {", #.b", ", #.b"},
      {", x .y", ", x .y"},
      {", \"s\" .y", ", \"s\" .y"},
      {", ..x", ", ..x"},
      {", f() .x", ", f() .x"},
  };
  for (const Case& c : cases) {
    // With false, the leading comma of a row is what opens the expression; the row `.x` has none
    // and stays unchanged.
    Rewritten r(c.input, false);
    ASSERT_TRUE(r.result.ok()) << c.input << ": " << r.result.error().message;
    EXPECT_EQ(syntax::to_canonical_string(*r.result), canonical(c.expected)) << c.input;
  }
}

// The counterpart of the `.x` row above: with true, the first dot is treated as if a comma came
// before it.
TEST(ParseTokenExpr, BeginExpressionAppliesToTheFirstToken) {
  Rewritten r(".x + .0", true);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(syntax::to_canonical_string(*r.result), "x + _0");
}

TEST(ParseTokenExpr, SpansOfRewrittenTokens) {
  Rewritten r(", .12, .3.4, g(.x)", false);
  ASSERT_TRUE(r.result.ok());
  const syntax::TreeVector& t = r.result->trees;
  // The nine trees are `,` `_12` `,` `_3` `.` `4` `,` `g` and the parenthesised group, at indices
  // 0 to 8.
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[1].text, "_12");
  EXPECT_EQ(r.source.covered(t[1].span), "12");
  EXPECT_EQ(t[3].text, "_3");
  EXPECT_TRUE(t[4].is_punct('.'));
  EXPECT_EQ(t[4].spacing, syntax::Spacing::Alone);
  EXPECT_TRUE(t[5].is_literal());
  EXPECT_EQ(t[5].text, "4");
  // The three tokens split from the float `3.4` have no narrower span of their own, so all of them
  // cover the whole literal.
  for (int i = 3; i <= 5; ++i)
    EXPECT_EQ(r.source.covered(t[i].span), "3.4") << i;
  EXPECT_EQ(r.source.covered(t[0].span), ",");
  ASSERT_TRUE(t[8].is_group(syntax::Delimiter::Parenthesis));
  EXPECT_EQ(r.source.covered(t[8].span), "(.x)");
  ASSERT_EQ(t[8].stream.size(), 1u);
  // A rewritten name keeps the span of its identifier, without the dot that was dropped.
  EXPECT_EQ(r.source.covered(t[8].stream.trees[0].span), "x");
}

TEST(ParseTokenExpr, InvisibleGroupsAreCopiedWhole) {
  Source source(", .x .y");
  // `, ⟦.x⟧ .y`: the group stands where a declarative macro interpolated a fragment.
  syntax::TokenStream tokens;
  // The lexed trees are `,` `.` `x` `.` `y`, at indices 0 to 4; the second and third move into the
  // group.
  tokens.push(source.tokens.trees[0]);
  syntax::TokenStream inner;
  inner.push(source.tokens.trees[1]);
  inner.push(source.tokens.trees[2]);
  // A group without a delimiter has no spelling in source text, so it has to be assembled by hand.
  tokens.push(syntax::make_group(syntax::Delimiter::None, inner));
  tokens.push(source.tokens.trees[3]);
  tokens.push(source.tokens.trees[4]);
  syntax::Result<syntax::TokenStream> out = Rewritten::run(tokens, false);
  ASSERT_TRUE(out.ok());
  // The four trees are the comma, the group, the dot and `y`. The dot inside the group follows no
  // rewriting even though a comma precedes the group.
  ASSERT_EQ(out->size(), 4u);
  ASSERT_TRUE(out->trees[1].is_group(syntax::Delimiter::None));
  EXPECT_EQ(syntax::to_canonical_string(out->trees[1].stream), ". x");
  // The token after the group does not begin an expression.
  EXPECT_TRUE(out->trees[2].is_punct('.'));
}

TEST(ParseTokenExpr, ErrorsAtTheIntegerLiteral) {
  struct Case {
    const char* input;
    const char* message;
    const char* covered;
  };
  // The error covers the literal without its dot, and it also surfaces from inside nested groups,
  // as in the last row. 4294967296 is the first value refused; 4294967295 is accepted in the
  // rewriting table above.
  const Case cases[] = {
      {", .0u8", "expected unsuffixed integer", "0u8"},
      {", .1i32 + 1", "expected unsuffixed integer", "1i32"},
      {", .4294967296", "number too large to fit in target type", "4294967296"},
      {", [(.99999999999999999999999)]", "number too large to fit in target type",
       "99999999999999999999999"},
  };
  for (const Case& c : cases) {
    Rewritten r(c.input, false);
    ASSERT_FALSE(r.result.ok()) << c.input;
    EXPECT_EQ(r.result.error().message, c.message) << c.input;
    EXPECT_EQ(r.source.covered(r.result.error()), c.covered) << c.input;
  }
}

// --- token forms

TEST(TokenForms, DisplayWritesWithTheMacroOrThePlainString) {
  ItemAttrs a("#[error(\"x {}\", .0)]");
  ASSERT_TRUE(a.attrs.ok());
  // A copy, so that the test can alter it below while the parsed attributes stay as they were.
  Display d = *a.attrs->display;
  syntax::TokenBuffer with_args;
  to_tokens(with_args, d);
  EXPECT_EQ(syntax::to_canonical_string(with_args),
            canonical("::core::write!(__formatter, \"x {}\", _0)"));
  // Canonical text disregards source spacing, so the form printed as source is compared as well.
  EXPECT_EQ(syntax::to_source_string(with_args),
            syntax::to_source_string(Source("::core::write!(__formatter, \"x {}\", _0)").tokens));

  // With no arguments and the flag cleared, the message becomes a direct `write_str` call. That
  // call does not interpret braces, so this form suits only text without placeholders; the `{}`
  // kept here merely shows that the literal is passed on verbatim.
  d.args = {};
  d.needs_write_macro = false;
  syntax::TokenBuffer plain;
  to_tokens(plain, d);
  EXPECT_EQ(syntax::to_canonical_string(plain), canonical("__formatter.write_str(\"x {}\")"));
  // Only the template keeps a user span.
  for (const syntax::TokenTree& tree : syntax::TokenStream(plain).trees) {
    // The only group in the plain form is the argument list of `write_str`, and its single token
    // is the template literal, which keeps its user span.
    if (tree.is_group()) {
      EXPECT_TRUE(tree.span.is_call_site());
      ASSERT_EQ(tree.stream.size(), 1u);
      EXPECT_EQ(a.item.covered(tree.stream.trees[0].span), "\"x {}\"");
    } else {
      EXPECT_TRUE(tree.span.is_call_site()) << tree.text;
    }
  }
}

TEST(TokenForms, TraitPathsAndOrder) {
  const Trait all[] = {Trait::Debug,    Trait::Display,  Trait::Octal,
                       Trait::LowerHex, Trait::UpperHex, Trait::Pointer,
                       Trait::Binary,   Trait::LowerExp, Trait::UpperExp};
  // Paired with `all` by position, so a trait added to one array needs its name at the same index
  // in the other, and the loop bound of 9 has to grow with them.
  const char* names[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                         "Pointer", "Binary",  "LowerExp", "UpperExp"};
  for (size_t i = 0; i < 9; ++i) {
    syntax::TokenBuffer out;
    to_tokens(out, all[i]);
    std::string expected = std::string("::core::fmt::") + names[i];
    EXPECT_EQ(syntax::to_source_string(out), syntax::to_source_string(Source(expected).tokens));
    for (const syntax::TokenTree& tree : syntax::TokenStream(out).trees)
      EXPECT_TRUE(tree.span.is_call_site());
    if (i > 0) {
      // Each trait must compare strictly less than the next, which pins the declaration order of
      // the enumerators; reordering them fails here.
      EXPECT_LT(all[i - 1], all[i]);
    }
  }
}

}  // namespace
}  // namespace mishap

// The proc-macro crate registers the helper attributes by name; the list there must be
// the one the engine reads, or the compiler rejects an attribute the derive expects.
TEST(HelperAttributes, RegisteredByTheProcMacroCrate) {
  // A file that cannot be opened leaves `text` empty, and the test then fails at the assertion on
  // `at` instead of comparing nothing.
  std::ifstream in(std::string(MISHAP_SOURCE_DIR) + "/crates/mishap-derive/src/lib.rs");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searched for literally, so even a change of spacing in this part of the Rust attribute makes
  // the test fail.
  const std::string open = "#[proc_macro_derive(Error, attributes(";
  size_t at = text.find(open);
  ASSERT_NE(at, std::string::npos);
  at += open.size();
  // Takes everything from the end of the marker up to the next closing parenthesis, which is the
  // list of names inside `attributes(...)`.
  std::string registered = text.substr(at, text.find(')', at) - at);
  std::string expected;
  for (std::string_view name : mishap::kHelperAttributes) {
    // Names are joined with a comma and one space and compared as one string, so their order and
    // spacing in the Rust list must match too.
    if (!expected.empty()) expected += ", ";
    expected += name;
  }
  EXPECT_EQ(registered, expected);
}
