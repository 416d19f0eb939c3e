#include "src/fmt.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/ast.h"
#include "src/attr.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

using Pairs = FieldTraits;

// Tokens that the expansion creates must all be located at the template.
constexpr syntax::Span kTemplateSpan{4242};

syntax::TokenStream lex_args(std::string_view source) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(source, map);
  EXPECT_TRUE(tokens.ok()) << source;
  return tokens.ok() ? std::move(tokens).value() : syntax::TokenStream{};
}

// A field list described by members: "x" or "r#x" for a named field, "0", "1", ...
// for a tuple field (its position).
std::vector<Field> make_fields(const std::vector<std::string>& members) {
  std::vector<Field> fields;
  for (const std::string& m : members) {
    Field field;
    if (!m.empty() && m[0] >= '0' && m[0] <= '9') {
      field.member.named = false;
      field.member.index = static_cast<uint32_t>(std::stoul(m));
    } else {
      field.member.named = true;
      bool raw = m.rfind("r#", 0) == 0;
      field.member.ident = syntax::Ident{raw ? m.substr(2) : m, raw, syntax::Span{7}};
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

std::vector<std::string> tuple_fields(size_t n) {
  std::vector<std::string> members;
  for (size_t i = 0; i < n; ++i)
    members.push_back(std::to_string(i));
  return members;
}

// A record as the attribute parser leaves it.
Display make_display(const std::string& value, std::string_view args) {
  Display display;
  display.template_ =
      LitStr{value, kTemplateSpan, syntax::make_string_literal(value, kTemplateSpan)};
  display.args = syntax::TokenBuffer(lex_args(args));
  display.needs_write_macro = !display.args.empty();
  return display;
}

void expect_spans(const syntax::TokenStream& tokens, size_t from, const std::string& label) {
  for (size_t i = from; i < tokens.size(); ++i) {
    const syntax::TokenTree& tree = tokens.trees[i];
    EXPECT_EQ(syntax::location_of(tree.span).id, kTemplateSpan.id) << label << ": token " << i;
    if (tree.is_group()) expect_spans(tree.stream, 0, label);
  }
}

struct RewriteCase {
  std::string tmpl;
  std::string args;
  std::vector<std::string> fields;
  std::string want_tmpl;
  std::string want_args;
  Pairs want_pairs;
  bool want_write_macro;
  bool want_adapter;
};

TEST(ExpandShorthand, RewritesTemplatesAndArguments) {
  const std::vector<RewriteCase> cases = {
      // Escaped braces still need the formatting macro to unescape them.
      {"a {{b}} c", "", {}, "a {{b}} c", "", {}, true, false},
      {"a }} b", "", {}, "a }} b", "", {}, true, false},
      {"plain", "", {"x"}, "plain", "", {}, false, false},
      {"plain", ", 1", {"x"}, "plain", ", 1", {}, true, false},
      {"{0}", "", {"0"}, "{_0}", ", _0 = _0 . as_display ()", {{0, Trait::Display}}, true, true},
      {"{0:?} {0}",
       "",
       {"0"},
       "{_0:?} {_0}",
       ", _0 = _0",
       {{0, Trait::Debug}, {0, Trait::Display}},
       true,
       false},
      {"{x:#x}", "", {"a", "b", "x"}, "{x:#x}", ", x = x", {{2, Trait::LowerHex}}, true, false},
      {"{x} {x}",
       "",
       {"x"},
       "{x} {x}",
       ", x = x . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      {"{0:o}{1:X}{2:p}{3:b}{4:e}{5:E}{6:>5}{7:}",
       "",
       tuple_fields(8),
       "{_0:o}{_1:X}{_2:p}{_3:b}{_4:e}{_5:E}{_6:>5}{_7:}",
       ", _0 = _0 , _1 = _1 , _2 = _2 , _3 = _3 , _4 = _4 , _5 = _5 , _6 = _6 , _7 = _7",
       {{0, Trait::Octal},
        {1, Trait::UpperHex},
        {2, Trait::Pointer},
        {3, Trait::Binary},
        {4, Trait::LowerExp},
        {5, Trait::UpperExp},
        {6, Trait::Display},
        {7, Trait::Display}},
       true,
       false},
      // Only the last character counts: `x?` and `#?` are Debug.
      {"{0:x?} {1:#?}",
       "",
       {"0", "1"},
       "{_0:x?} {_1:#?}",
       ", _0 = _0 , _1 = _1",
       {{0, Trait::Debug}, {1, Trait::Debug}},
       true,
       false},
      // Leading zeros name the same field; the local has none.
      {"{007}",
       "",
       tuple_fields(8),
       "{_7}",
       ", _7 = _7 . as_display ()",
       {{7, Trait::Display}},
       true,
       true},
      // Explicit names win: no argument, no adapter, but the field is still formatted.
      {"{x}", ", x = 1", {"x"}, "{x}", ", x = 1", {{0, Trait::Display}}, true, false},
      {"{0} {1}",
       ", _0 = 5",
       {"0", "1"},
       "{_0} {_1}",
       ", _0 = 5 , _1 = _1 . as_display ()",
       {{0, Trait::Display}, {1, Trait::Display}},
       true,
       true},
      // The variable of a raw name is `r_...`: `r#x = ...` does not provide it, while
      // `r_type = ...` does.
      {"{r#x}",
       ", r#x = 1",
       {"r#x"},
       "{r_x}",
       ", r#x = 1 , r_x = r#x . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      {"{r#type}",
       ", r_type = 1",
       {"r#type"},
       "{r_type}",
       ", r_type = 1",
       {{0, Trait::Display}},
       true,
       false},
      // Names that only the tolerant detection finds still count as explicit.
      {"{x}",
       ", a = 1 2, x = 3",
       {"x"},
       "{x}",
       ", a = 1 2 , x = 3",
       {{0, Trait::Display}},
       true,
       false},
      // A named argument hidden inside a group is not explicit.
      {"{x}",
       ", f(x = 1)",
       {"x"},
       "{x}",
       ", f (x = 1) , x = x . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      // Names that are not fields pass through without adapter or pair.
      {"{y}", "", {"x"}, "{y}", ", y = y", {}, true, false},
      {"{y", "", {"x"}, "{y", ", y = y", {}, true, false},
      {"{self} {type:?}",
       "",
       {"x"},
       "{self} {type:?}",
       ", self = self , type = type",
       {},
       true,
       false},
      {"{3}", "", {"0", "1"}, "{3}", "", {}, true, false},
      {"{r#type}",
       "",
       {"r#type"},
       "{r_type}",
       ", r_type = r#type . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      {"{r#x:?}", "", {"x"}, "{r_x:?}", ", r_x = r#x", {}, true, false},
      // A name without `r#` names the field written with it, by the field's spelling.
      {"({type}) {type:?} {r#type}",
       "",
       {"r#type"},
       "({r_type}) {r_type:?} {r_type}",
       ", r_type = r#type . as_display ()",
       {{0, Trait::Debug}, {0, Trait::Display}},
       true,
       true},
      {"{x:?}", "", {"r#x"}, "{r_x:?}", ", r_x = r#x", {{0, Trait::Debug}}, true, false},
      // Not identifiers: left as written.
      {"{} {:?} { x} {\xC3\xA9}", "", {"x"}, "{} {:?} { x} {\xC3\xA9}", "", {}, true, false},
      // A name that goes on past ASCII is captured by the formatting macro itself.
      {"{gr\xC3\xB6\xC3\x9F"
       "e} {x}",
       "",
       {"x"},
       "{gr\xC3\xB6\xC3\x9F"
       "e} {x}",
       ", x = x . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      {"{r#} {r#1} {r#self} {r#Self} {r#super} {r#crate} {r#_}",
       "",
       {"x"},
       "{r#} {r#1} {r#self} {r#Self} {r#super} {r#crate} {r#_}",
       "",
       {},
       true,
       false},
      {"{{{0}}}",
       "",
       {"0"},
       "{{{_0}}}",
       ", _0 = _0 . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
      // A trailing comma is reused once.
      {"{a} {b}",
       ", x,",
       {"a", "b"},
       "{a} {b}",
       ", x , a = a . as_display () , b = b . as_display ()",
       {{0, Trait::Display}, {1, Trait::Display}},
       true,
       true},
      // Arguments without a leading comma get one before the first addition.
      {"{} {a}",
       "x",
       {"a"},
       "{} {a}",
       "x , a = a . as_display ()",
       {{0, Trait::Display}},
       true,
       true},
  };
  for (const RewriteCase& c : cases) {
    const std::string label = c.tmpl + " | " + c.args;
    Display display = make_display(c.tmpl, c.args);
    const size_t original_args = display.args.size();
    expand_shorthand(display, make_fields(c.fields));
    EXPECT_EQ(display.template_.value, c.want_tmpl) << label;
    EXPECT_EQ(syntax::string_value(display.template_.token), c.want_tmpl) << label;
    EXPECT_EQ(display.template_.span.id, kTemplateSpan.id) << label;
    EXPECT_EQ(syntax::location_of(display.template_.token.span).id, kTemplateSpan.id) << label;
    EXPECT_EQ(syntax::to_source_string(display.args), c.want_args) << label;
    EXPECT_EQ(display.field_traits, c.want_pairs) << label;
    EXPECT_EQ(display.needs_write_macro, c.want_write_macro) << label;
    EXPECT_EQ(display.uses_as_display, c.want_adapter) << label;
    expect_spans(display.args, original_args, label);
  }
}

// The leaves of `tokens` located at a token of the input whose names resolve at the call
// site, in order.
void call_site_resolved(const syntax::TokenStream& tokens, std::string& out) {
  for (const syntax::TokenTree& tree : tokens.trees) {
    if (tree.is_group()) {
      call_site_resolved(tree.stream, out);
    } else if (!tree.span.is_call_site() && syntax::resolves_at_call_site(tree.span)) {
      syntax::TokenStream leaf;
      leaf.push(tree);
      out += (out.empty() ? "" : " ") + syntax::to_source_string(leaf);
    }
  }
}

// The generated `fmt` binds `self` and the field locals at the call site, so whatever in
// the message may reach them resolves there too, located where it was written: the
// locals of fields that the rewrite adds, and in the user's arguments `self`, the
// identifiers spelled like a local (also as the name of a named argument, which the
// formatting macro matches by text) and string literals that may capture one. The names
// the rewrite adds, locals of placeholders that are no field, and other tokens keep
// their own resolution. The template itself resolves at the call site when the
// formatting macro may capture a local from it: a `$` width or precision, or a name left
// as written (non-ASCII).
TEST(ExpandShorthand, NamesThatReachTheLocalsResolveAtTheCallSite) {
  struct ResolutionCase {
    std::string tmpl;
    std::string args;
    std::vector<std::string> fields;
    std::string want;
    bool template_at_call_site;
  };
  const std::vector<ResolutionCase> cases = {
      {"{x} {y} {x:w$}",
       R"(, self.len(r#x), [("{w}", "plain", 'c', b"{w}")], z, w = w)",
       {"x", "w"},
       R"(self r#x "{w}" w w x)",
       true},
      {"{0} {1}", ", _0 + _1 + x0", {"0"}, "_0 _0", false},
      {"{0:?}", "", {"0"}, "_0", false},
      {"{y} plain", "", {"x"}, "", false},
      {"{gr\xC3\xB6\xC3\x9F"
       "e}",
       "",
       {"x"},
       "",
       true},
  };
  for (const ResolutionCase& c : cases) {
    Display display = make_display(c.tmpl, c.args);
    expand_shorthand(display, make_fields(c.fields));
    std::string got;
    call_site_resolved(display.args, got);
    EXPECT_EQ(got, c.want) << c.tmpl << " | " << c.args;
    EXPECT_EQ(display.template_.token.span,
              c.template_at_call_site ? syntax::located_at_call_site(kTemplateSpan) : kTemplateSpan)
        << c.tmpl;
  }
}

TEST(ExpandShorthand, EarlyStopsLeaveTheRecordAsItWas) {
  struct StopCase {
    std::string tmpl;
    std::string args;
    std::vector<std::string> fields;
  };
  const std::vector<StopCase> cases = {
      {"ab {", "", {}},
      {"{x} ab {", "", {"x"}},
      {"{4294967296}", "", {"0"}},
      {"{0} {99999999999999999999999}", ", 1", {"0"}},
      {"{x:?", "", {"x"}},
      {"{y} {x", ", y = 2", {"x"}},
  };
  for (const StopCase& c : cases) {
    const std::string label = c.tmpl + " | " + c.args;
    Display display = make_display(c.tmpl, c.args);
    const std::string args_before = syntax::to_source_string(display.args);
    expand_shorthand(display, make_fields(c.fields));
    EXPECT_EQ(display.template_.value, c.tmpl) << label;
    EXPECT_EQ(syntax::string_value(display.template_.token), c.tmpl) << label;
    EXPECT_EQ(syntax::to_source_string(display.args), args_before) << label;
    EXPECT_FALSE(display.uses_as_display) << label;
    EXPECT_TRUE(display.field_traits.empty()) << label;
    EXPECT_TRUE(display.needs_write_macro) << label;
  }
}

TEST(ExpandShorthand, LargestIndexStillFits) {
  Display display = make_display("{4294967295}", "");
  expand_shorthand(display, make_fields({"0"}));
  EXPECT_EQ(display.template_.value, "{4294967295}");
  EXPECT_TRUE(display.args.empty());
}

TEST(TakeInt, TakesTheDigitRun) {
  struct Case {
    std::string_view text, digits, rest;
  };
  for (const Case& c : {Case{"123}", "123", "}"}, Case{"0", "0", ""}, Case{"x1", "", "x1"},
                        Case{"007:?}", "007", ":?}"}}) {
    std::string_view rest = c.text;
    EXPECT_EQ(take_int(rest), c.digits) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(TakeIdent, AcceptsEveryWordAndRawNames) {
  struct Case {
    std::string_view text;
    const char* ident;  // as written, nullptr when not an identifier
    std::string_view rest;
  };
  const Case cases[] = {
      {"name:?}", "name", ":?}"},
      {"_}", "_", "}"},
      {"self}", "self", "}"},
      {"type", "type", ""},
      {"r#type}", "r#type", "}"},
      {"r#x1_y z", "r#x1_y", " z"},
      {"rx}", "rx", "}"},
      {"r}", "r", "}"},
      {"_0.1", "_0", ".1"},
      {"r#}", nullptr, "}"},
      {"r#1}", nullptr, "}"},
      {"r#self}", nullptr, "}"},
      {"r#_}", nullptr, "}"},
      {"r#crate}", nullptr, "}"},
      {"9a}", nullptr, "}"},
      {"}", nullptr, "}"},
      {"gr\xC3\xB6\xC3\x9F"
       "e}",
       nullptr,
       "\xC3\xB6\xC3\x9F"
       "e}"},
      {"r#x\xC3\xA9}", nullptr, "\xC3\xA9}"},
      {"x \xC3\xA9", "x", " \xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string_view rest = c.text;
    std::optional<syntax::Ident> ident = take_ident(rest);
    if (c.ident) {
      ASSERT_TRUE(ident.has_value()) << c.text;
      EXPECT_EQ(ident->to_string(), c.ident) << c.text;
    } else {
      EXPECT_FALSE(ident.has_value()) << c.text;
    }
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

}  // namespace
}  // namespace mishap
