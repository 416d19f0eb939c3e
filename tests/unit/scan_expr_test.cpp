/*
 * Checks the expression scanner from two sides: by running scan_expr over token streams, and by
 * reading the state tables that scanner::all_states exposes. The behaviour tests turn text or
 * quoted templates into a TokenBuffer, scan through a ParseStream, and then inspect the status and
 * where the stream stands. The table tests render rules as short strings and compare them with a
 * written-out copy, so a change to any rule has to be repeated here. One test also counts heap
 * allocations, using thread-local state shared with the global operator new replacement that
 * follows the namespaces.
 */
#include "src/scan_expr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/quote.h"

namespace mishap {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void. A
// lexing error is therefore recorded as a failure and the caller carries on with an empty stream.
syntax::TokenStream lex_source(std::string_view source) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(source, map);
  EXPECT_TRUE(tokens.ok()) << source;
  return tokens.ok() ? std::move(tokens).value() : syntax::TokenStream{};
}

// Shared by two tests, so an entry must scan both with ", END" after it and with nothing after it.
// Commas are fine where they belong to the expression, as in "|a, b| a + b" or "x.f::<A, B>()".
// Some entries pin how joined symbols split: "|| 1" has to open and close an empty parameter list,
// and "&&x" is two references.
const char* const kAccepted[] = {
    "a + b",
    "if x { 1 } else { 2 }",
    "if a { 1 } else if b { 2 } else { 3 }",
    "if let Some(x) = y { x } else { 0 }",
    "if p { a } else { b }.len()",
    "if x == (S { a: 1 }) { 1 } else { 2 }",
    "Point { x: 1 }",
    "|a, b| a + b",
    "|| 1",
    "|x| -> u8 { x }",
    "move |x| x",
    "async move { 1 }",
    "async || 1",
    "static move || 1",
    "for<'a> |x: &'a u8| x",
    "const { 1 }",
    "unsafe { f() }",
    "x as Kind",
    "x as u8 as i32",
    "a.get::<T>(1)",
    "a.b.c(d)[0]",
    "x.r#type",
    "x.await",
    "x.0",
    "x.0.1",
    "x?",
    "-1",
    "!flag",
    "*p",
    "&mut v[0]",
    "a = b",
    "a += 1",
    "a == b",
    "a != b",
    "a << b >= c && d",
    "..",
    "..=y",
    "x..y",
    "x..",
    "'a: loop { break 'a 5 }",
    "loop { break }",
    "break 'a",
    "continue 'a",
    "return",
    "return 5",
    "yield x",
    "&raw const x",
    "&raw mut x",
    "&raw",
    "for x in v { }",
    "while i < n { i += 1 }",
    "match v { _ => 0 }",
    "let Some(x) = y",
    "#[attr] x",
    "<T as Tr>::f(x)",
    "::std::mem::take(x)",
    "vec![1, 2]",
    "true",
    "'c'",
    "b\"x\"",
    "1.5e3f32",
    "_",
    "(a, b)",
    "[a; 3]",
    "break",
    "break 5",
    "break { 1 }",
    "while let Some(x) = it.next() { }",
    "async move |x| x",
    "x as *const u8",
    "<Vec<u8>>::new()",
    "S { a } == S { b }",
    "match x { A => 1, B => 2 }.f()",
    "&&x",
    "-1.5",
    "x.f::<A, B>()",
    "mac!(a, b) + 1",
    "'b: { 1 }",
};

TEST(ScanExpr, StopsExactlyBeforeTheArgumentsComma) {
  for (const char* expr : kAccepted) {
    // END is a sentinel that tells the right comma from an earlier one. For "|a, b| a + b", a scan
    // that stopped after "|a" would still find a comma next, but then b instead of END.
    const std::string source = std::string(expr) + ", END";
    syntax::TokenStream tokens = lex_source(source);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    syntax::Status status = scan_expr(stream);
    ASSERT_TRUE(status.ok()) << expr << ": " << status.error().message;
    ASSERT_TRUE(stream.parse_punct(",").ok()) << expr;
    ASSERT_TRUE(stream.peek_keyword("END")) << expr;
  }
}

// The same expressions with no comma after them: the end of the stream must finish an argument
// just as a comma does, and no token may be left over.
TEST(ScanExpr, AcceptsAtTheEndOfTheStream) {
  for (const char* expr : kAccepted) {
    syntax::TokenStream tokens = lex_source(expr);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    syntax::Status status = scan_expr(stream);
    ASSERT_TRUE(status.ok()) << expr << ": " << status.error().message;
    EXPECT_TRUE(stream.is_empty()) << expr;
  }
}

// Failures come in two kinds. "unsupported expression" means the current state has no rule for the
// next token: in "x y", x leads through PATH to POSTFIX, which has nothing for y. The other kind
// comes from a matcher that calls the parser: in "a +", the operator leads back to INIT, whose
// last rule requires a path and finds the end of the stream.
TEST(ScanExpr, RejectsWhatTheRulesDoNotForesee) {
  struct Case {
    const char* expr;
    const char* message;  // nullptr: the parser's own error
  };
  // The comma in "if x, 1" arrives while the condition is still nested, so it can't count as the
  // end of the argument. "while x" fails likewise at the end of the stream, because its body never
  // came.
  const Case cases[] = {
      {"if x, 1", "unsupported expression"},
      {"while x", "unsupported expression"},
      {"for x in v, 1", "unsupported expression"},
      {"x y", "unsupported expression"},
      {"{ 1 } 2", "unsupported expression"},
      {"'a loop {}", "unsupported expression"},
      {"x.", "unsupported expression"},
      {"|a, b", "unsupported expression"},
      {"loop x", "unsupported expression"},
      {"box x", nullptr},
      {"", nullptr},
      {", x", nullptr},
      {"a +", nullptr},
      {"&raw const", nullptr},
      {"x as", nullptr},
      {"x.f::<", nullptr},
      {"x.self", "unsupported expression"},
      {"async x", "unsupported expression"},
      {"|x| -> u8 x", "unsupported expression"},
      {"'a:", nullptr},
      {"let x", nullptr},
  };
  for (const Case& c : cases) {
    syntax::TokenStream tokens = lex_source(c.expr);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    syntax::Status status = scan_expr(stream);
    ASSERT_FALSE(status.ok()) << c.expr;
    // Where the error is the parser's, only the failure is checked, so rewording parser messages
    // doesn't break this test.
    if (c.message) {
      EXPECT_EQ(status.error().message, c.message) << c.expr;
    }
  }
}

// No time is measured here. A scan that started over for each term would do quadratic work on this
// input and show up as a very slow test.
TEST(ScanExpr, LongArgumentsScanInOnePass) {
  std::string source = "a";
  // Each term enters a nested condition at `if` and leaves it at the else block, after which
  // ".f()" and the next "+" must still be accepted. A nesting level left open in any term would
  // keep the final comma from ending the argument.
  for (int i = 0; i < 20000; ++i)
    source += " + if c { x } else { y }.f()";
  source += ", END";
  syntax::TokenStream tokens = lex_source(source);
  syntax::TokenBuffer buffer(tokens);
  syntax::ParseStream stream(buffer);
  ASSERT_TRUE(scan_expr(stream).ok());
  EXPECT_TRUE(stream.peek_punct(","));
}

// Fragments that a declarative macro interpolates arrive in invisible groups. Where
// an operand begins the group is one operand; elsewhere the rules see its tokens, and
// the scan goes on inside the group and out of it.
TEST(ScanExpr, LooksIntoInvisibleGroups) {
  struct Case {
    syntax::Template<"frag"> tmpl;  // `#frag` stands for the invisible group
    syntax::Template<> fragment;
  };
  // The first case begins with the group, so INIT's AnyGroup rule takes "a + b" whole and "* c"
  // follows it. The others put the group where an operator, keyword or label is expected: with
  // "else" inside, IF_THEN must see the word within the group and then find "{ 2 }" outside it.
  const Case cases[] = {
      {"#frag * c , END", "a + b"},  {"x #frag , END", "+ y"},
      {"x . #frag , END", "0"},      {"x #frag , END", ". await"},
      {"x #frag y , END", "=="},     {"& #frag x , END", "mut"},
      {"break #frag 5 , END", "'a"}, {"if c { 1 } #frag { 2 } , END", "else"},
  };
  for (const Case& c : cases) {
    // Built by quoting rather than with lex_source, since source text has no spelling for a group
    // without delimiters. The fragment is quoted first, wrapped in Delimiter::None, and then put
    // in place of #frag.
    syntax::TokenBuffer fragment;
    syntax::quote(fragment, c.fragment);
    syntax::TokenBuffer tokens;
    syntax::quote(tokens, c.tmpl,
                  syntax::arg<"frag">(syntax::make_group(syntax::Delimiter::None, fragment)));
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    syntax::Status status = scan_expr(stream);
    ASSERT_TRUE(status.ok()) << c.tmpl.checked.text << " / " << c.fragment.checked.text << ": "
                             << status.error().message;
    ASSERT_TRUE(stream.parse_punct(",").ok())
        << c.tmpl.checked.text << " / " << c.fragment.checked.text;
    EXPECT_TRUE(stream.peek_keyword("END"))
        << c.tmpl.checked.text << " / " << c.fragment.checked.text;
  }
}

// ThreadSanitizer brings its own global operator new, so the counting replacement
// below is left out of that build.
#if defined(__SANITIZE_THREAD__)
#define MISHAP_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature check has an #if of its own because a preprocessor without __has_feature can't parse
// the call, even behind a false `defined(...) &&`.
#define MISHAP_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef MISHAP_COUNTS_ALLOCATIONS
// The macro must end up as 0 or 1 in every build, since it is read both by a plain `if` in the
// test and by the #if around the operators.
#define MISHAP_COUNTS_ALLOCATIONS 1
#endif

// Allocations made on this thread while `counting` is set.
thread_local bool counting = false;
// Being thread-local, the count isn't disturbed by other threads. Both variables have constant
// initialisers, so operator new can use them even when it runs before main.
thread_local size_t allocations = 0;

TEST(ScanExpr, AllocatesNothingOutsideTheParserBackedMatchers) {
  // A run-time check rather than an #if, so the body is still compiled in builds that skip it.
  if (!MISHAP_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted in this build";
  // Operands here are literals, groups and keywords, so no path or type is parsed.
  const char* const exprs[] = {
      "|a, b: Vec<u8>| -1 + (2) * [3][0] .. 4",
      "if true { 1 } else if false { 2 } else { 3 }.0",
      "'outer: loop { break 'outer 5 }",
      "&raw const 1 <<= 0x1234567890abcdef1234567890abcdefu128",
      "move || async move { \"a string literal long enough to leave the small buffer\" }",
      "(1).method_with_a_long_enough_name().await? != 'c'",
      "for _ in 0..10 { } ..= -1",
  };
  // The parameter type in "|a, b: Vec<u8>|" is no exception to the rule above: CLOSURE_ARGS steps
  // over it one token tree at a time until the closing `|`. The long name, number and string are
  // there so that copying a token's text into a std::string would need the heap and be counted.
  for (const char* expr : exprs) {
    syntax::TokenStream tokens = lex_source(std::string(expr) + ", END");
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    // Only scan_expr may run while counting is set. Lexing, building the buffer and gtest's own
    // messages allocate, so they must stay outside these lines.
    allocations = 0;
    counting = true;
    syntax::Status status = scan_expr(stream);
    counting = false;
    ASSERT_TRUE(status.ok()) << expr << ": " << status.error().message;
    EXPECT_TRUE(stream.peek_punct(",")) << expr;
    EXPECT_EQ(allocations, 0u) << expr;
  }
}

// ---------------------------------------------------------------- the tables

const char* matcher_name(scanner::Matcher m) {
  using scanner::Matcher;
  // Has no default, so compilers that warn about unhandled enumerators point here when a matcher
  // is added. Until it gets a case, such a matcher prints as "?".
  switch (m) {
    case Matcher::Word:
      return "Word";
    case Matcher::Symbol:
      return "Symbol";
    case Matcher::AnyTree:
      return "AnyTree";
    case Matcher::BinaryOperator:
      return "BinaryOperator";
    case Matcher::BraceGroup:
      return "BraceGroup";
    case Matcher::AnyGroup:
      return "AnyGroup";
    case Matcher::PlainIdent:
      return "PlainIdent";
    case Matcher::LifetimeToken:
      return "LifetimeToken";
    case Matcher::LiteralToken:
      return "LiteralToken";
    case Matcher::NestedBraceGroup:
      return "NestedBraceGroup";
    case Matcher::RequirePath:
      return "RequirePath";
    case Matcher::OptionalTurbofish:
      return "OptionalTurbofish";
    case Matcher::RequireType:
      return "RequireType";
    case Matcher::ExprStart:
      return "ExprStart";
    case Matcher::Always:
      return "Always";
    case Matcher::ArgumentEnd:
      return "ArgumentEnd";
  }
  return "?";
}

// A rule written as `Matcher text -> STATE` (or `-> Nest`, `-> Unnest`, `-> Accept`).
std::string describe(const scanner::Rule& rule) {
  std::string out = matcher_name(rule.matcher);
  // Text is present only for Word and Symbol rules. It is printed raw, so the rule for the token
  // `->` reads "Symbol -> -> CLOSURE_RET_TYPE", where the first arrow is the token.
  if (!rule.text.empty()) out += " " + std::string(rule.text);
  out += " -> ";
  switch (rule.step) {
    case scanner::Step::Goto:
      // A missing target prints as "null" so that a broken table can still be described in a
      // failure message.
      out += rule.target ? std::string(rule.target->name) : "null";
      break;
    case scanner::Step::Nest:
      out += "Nest";
      break;
    case scanner::Step::Unnest:
      out += "Unnest";
      break;
    case scanner::Step::Accept:
      out += "Accept";
      break;
  }
  return out;
}

// Keeps the rules of each state in table order. Two states with the same name would run together
// into one list; the uniqueness check in AreClosedAndShapedAsDesigned reports that case directly.
std::map<std::string, std::vector<std::string>> described_states() {
  std::map<std::string, std::vector<std::string>> states;
  for (const scanner::State* state : scanner::all_states()) {
    std::vector<std::string>& rules = states[std::string(state->name)];
    for (const scanner::Rule& rule : *state)
      rules.push_back(describe(rule));
  }
  return states;
}

// Closed means that every Goto leads to a state listed in all_states, compared by address and not
// by name. The other steps must carry no target. The totals of 26 states and 108 rules are fixed
// on purpose, so adding or removing either means updating them along with the expected table
// below.
TEST(ScannerTables, AreClosedAndShapedAsDesigned) {
  const scanner::StateList states = scanner::all_states();
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(states.size, 26u);
  EXPECT_EQ(states.items[0]->name, "INIT");
  std::set<const scanner::State*> known(states.begin(), states.end());
  std::set<std::string_view> names;
  // Counts, per state, the Goto rules that lead to it. Nest, Unnest and Accept name no target and
  // so add nothing.
  std::map<const scanner::State*, int> entries;
  size_t rules = 0;
  for (const scanner::State* state : states) {
    EXPECT_TRUE(names.insert(state->name).second) << state->name;
    EXPECT_GT(state->size, 0u) << state->name;
    for (const scanner::Rule& rule : *state) {
      ++rules;
      // These two matchers compare against a given text and need one; on any other matcher a text
      // would have no use, so it must be empty.
      const bool has_text =
          rule.matcher == scanner::Matcher::Word || rule.matcher == scanner::Matcher::Symbol;
      EXPECT_EQ(!rule.text.empty(), has_text) << describe(rule);
      if (rule.step == scanner::Step::Goto) {
        EXPECT_EQ(known.count(rule.target), 1u) << state->name << ": " << describe(rule);
        ++entries[rule.target];
      } else {
        EXPECT_EQ(rule.target, nullptr) << describe(rule);
      }
    }
  }
  EXPECT_EQ(rules, 108u);
  // The four single-rule states are each entered from one rule only.
  for (const scanner::State* state : states) {
    const std::string_view n = state->name;
    if (n == "ATTRIBUTE" || n == "LABEL" || n == "CAST" || n == "CLOSURE_RET_TYPE") {
      EXPECT_EQ(state->size, 1u) << n;
      EXPECT_EQ(entries[state], 1) << n;
    }
  }
}

// Order is part of the behaviour, since earlier rules get the first chance. `..=` stands before
// `..`, and `..` before `.`, so the longer symbol is tried first. In POSTFIX, NestedBraceGroup
// stands before AnyGroup, so the brace in "if x { 1 }" opens the block, while in "S { a } == S { b
// }" it belongs to the operand.
TEST(ScannerTables, RulesAppearInTheirOrder) {
  const auto states = described_states();
  // Always takes no token and matches anything, so it can only be the last rule of a state: in
  // CLOSURE_RET it hands the first token of the body on to INIT. The Require matchers also come
  // last, because they report the parser's error instead of letting a later rule try.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"INIT",
       {"AnyGroup -> POSTFIX",      "Word async -> ASYNC",       "Word break -> BREAK_LABEL",
        "Word const -> CONST",      "Word continue -> CONTINUE", "Word for -> FOR",
        "Word if -> Nest",          "Word let -> PATTERN",       "Word loop -> BLOCK",
        "Word match -> Nest",       "Word move -> CLOSURE",      "Word return -> RETURN",
        "Word static -> CLOSURE",   "Word unsafe -> BLOCK",      "Word while -> Nest",
        "Word yield -> RETURN",     "Word _ -> POSTFIX",         "Symbol ! -> INIT",
        "Symbol # -> ATTRIBUTE",    "Symbol & -> REFERENCE",     "Symbol * -> INIT",
        "Symbol - -> INIT",         "Symbol ..= -> INIT",        "Symbol .. -> RANGE",
        "Symbol | -> CLOSURE_ARGS", "LifetimeToken -> LABEL",    "LiteralToken -> POSTFIX",
        "RequirePath -> PATH"}},
      {"POSTFIX",
       {"Word as -> CAST", "Symbol ..= -> INIT", "Symbol .. -> RANGE", "Symbol . -> DOT",
        "Symbol ? -> POSTFIX", "BinaryOperator -> INIT", "Symbol = -> INIT",
        "NestedBraceGroup -> IF_THEN", "AnyGroup -> POSTFIX", "ArgumentEnd -> Accept"}},
      {"PATTERN",
       {"AnyGroup -> PATTERN", "Word box -> PATTERN", "Word in -> Nest", "Word mut -> PATTERN",
        "Word ref -> PATTERN", "Word _ -> PATTERN", "Symbol ! -> PATTERN", "Symbol & -> PATTERN",
        "Symbol ..= -> PATTERN", "Symbol .. -> PATTERN", "Symbol = -> INIT", "Symbol @ -> PATTERN",
        "Symbol | -> PATTERN", "LiteralToken -> PATTERN", "RequirePath -> PATTERN"}},
      {"RANGE",
       {"Symbol ..= -> INIT", "Symbol .. -> RANGE", "Symbol . -> DOT",
        "NestedBraceGroup -> IF_THEN", "ArgumentEnd -> Accept", "Always -> INIT"}},
      {"CLOSURE",
       {"Word async -> CLOSURE", "Word move -> CLOSURE", "Symbol , -> CLOSURE",
        "Symbol > -> CLOSURE", "Symbol | -> CLOSURE_ARGS", "LifetimeToken -> CLOSURE"}},
      {"BREAK_VALUE", {"NestedBraceGroup -> IF_THEN", "ExprStart -> INIT", "Always -> POSTFIX"}},
      {"IF_ELSE", {"Word if -> INIT", "BraceGroup -> Unnest"}},
      {"IF_THEN", {"Word else -> IF_ELSE", "Always -> Unnest"}},
      {"PATH",
       {"Symbol != -> INIT", "Symbol ! -> INIT", "NestedBraceGroup -> IF_THEN",
        "Always -> POSTFIX"}},
      {"DOT", {"Word await -> POSTFIX", "PlainIdent -> METHOD", "LiteralToken -> POSTFIX"}},
      {"METHOD", {"OptionalTurbofish -> POSTFIX"}},
      {"CLOSURE_RET_TYPE", {"RequireType -> BLOCK"}},
      {"ASYNC", {"Word move -> ASYNC", "Symbol | -> CLOSURE_ARGS", "BraceGroup -> POSTFIX"}},
      {"BLOCK", {"BraceGroup -> POSTFIX"}},
      {"BREAK_LABEL", {"LifetimeToken -> BREAK_VALUE", "Always -> BREAK_VALUE"}},
      {"CLOSURE_ARGS", {"Symbol | -> CLOSURE_RET", "AnyTree -> CLOSURE_ARGS"}},
      {"CLOSURE_RET", {"Symbol -> -> CLOSURE_RET_TYPE", "Always -> INIT"}},
      {"CONST", {"Symbol | -> CLOSURE_ARGS", "BraceGroup -> POSTFIX"}},
      {"CONTINUE", {"LifetimeToken -> POSTFIX", "Always -> POSTFIX"}},
      {"FOR", {"Symbol < -> CLOSURE", "Always -> PATTERN"}},
      {"RAW", {"Word const -> INIT", "Word mut -> INIT", "Always -> POSTFIX"}},
      {"REFERENCE", {"Word mut -> INIT", "Word raw -> RAW", "Always -> INIT"}},
      {"RETURN", {"ExprStart -> INIT", "Always -> POSTFIX"}},
      {"ATTRIBUTE", {"AnyGroup -> INIT"}},
      {"LABEL", {"Symbol : -> INIT"}},
      {"CAST", {"RequireType -> POSTFIX"}},
  };
  // The first loop catches states that are new or whose rules changed; the second catches expected
  // states that have gone from the tables. Neither finds both.
  for (const auto& [name, rules] : states) {
    auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << name;
    EXPECT_EQ(rules, found->second) << name;
  }
  for (const auto& [name, rules] : expected)
    EXPECT_EQ(states.count(name), 1u) << name;
}

}  // namespace
}  // namespace mishap

#if MISHAP_COUNTS_ALLOCATIONS
// Counts the allocations of the thread that asked for it; everything else passes through.
void* operator new(std::size_t size) {
  if (mishap::counting) ++mishap::allocations;
  // malloc(0) may return null, which would look like running out of memory, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Must be replaced together with operator new: the memory comes from malloc and has to go back
// through free.
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized form, which compilers may call when they know the object's size; free has no need of
// it.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#endif
