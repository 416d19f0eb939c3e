/*
 * Runs one table of argument lists through two strategies for finding explicit named arguments,
 * and through the function that picks between them. The exact strategy parses the whole list and
 * fails on what it cannot parse; the tolerant one succeeds on each row but may report extra names.
 * Each test lexes the text afresh into a token buffer and reads it through a stream, which must be
 * at its end after a success.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/fmt.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"

namespace mishap {
namespace {

using Names = std::set<std::string>;

// Turns the numbered names into a sorted set, so the tests do not depend on the order in which
// names were found.
Names names_of(const NameSet& set) {
  return Names(set.names().begin(), set.names().end());
}

// Uses EXPECT and an empty fallback stream because a gtest ASSERT cannot be used in a function
// that returns a value.
syntax::TokenStream lex_args(std::string_view source) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(source, map);
  EXPECT_TRUE(tokens.ok()) << source;
  return tokens.ok() ? std::move(tokens).value() : syntax::TokenStream{};
}

struct Case {
  const char* args;
  std::optional<Names> exact;  // nullopt: the exact strategy fails
  Names tolerant;
  // Equals exact where that is present and tolerant otherwise. The closure row is the only one
  // where both succeed with different names.
  Names answer;  // what explicit_named_args returns
};

const std::vector<Case>& cases() {
  // `a == b` names nothing, since `==` is not `=`, and the x in `f(x = 1)` is hidden inside a
  // group. Without its leading comma, `x = 1` gives the tolerant strategy no name, while `, a =`
  // gives it one even though the value is absent.
  static const std::vector<Case> table = {
      {"", Names{}, {}, {}},
      {", a = 1, b", Names{"a"}, {"a"}, {"a"}},
      {", a == b", Names{}, {}, {}},
      {", a = 1,", Names{"a"}, {"a"}, {"a"}},
      {", f(x = 1), y = 2", Names{"y"}, {"y"}, {"y"}},
      {", type = 1, _ = 2", Names{"type", "_"}, {"type", "_"}, {"type", "_"}},
      {", r#type = 1, typ = r#type", Names{"r#type", "typ"}, {"r#type", "typ"}, {"r#type", "typ"}},
      // A comma inside a closure's parameters does not end the argument for the exact
      // strategy; the tolerant one sees `, b =` at the top level.
      {", x = |a, b = 3| a", Names{"x"}, {"x", "b"}, {"x"}},
      {", a = if c { 1 } else { 2 }, b = match v { _ => 0 }",
       Names{"a", "b"},
       {"a", "b"},
       {"a", "b"}},
      {", a = S { x: 1 }, b = x.get::<T>(1)?", Names{"a", "b"}, {"a", "b"}, {"a", "b"}},
      {", a = b == c, d = 1", Names{"a", "d"}, {"a", "d"}, {"a", "d"}},
      {", a = x as HashMap<K, V>, b = vec![1, 2]", Names{"a", "b"}, {"a", "b"}, {"a", "b"}},
      // The exact strategy fails; the tolerant one answers.
      {"x = 1", std::nullopt, {}, {}},
      {", a = 1 2", std::nullopt, {"a"}, {"a"}},
      {", a = if c, b = 2", std::nullopt, {"a", "b"}, {"a", "b"}},
      {", a =", std::nullopt, {"a"}, {"a"}},
      {", , b = 1", std::nullopt, {"b"}, {"b"}},
  };
  return table;
}

TEST(NamedArgs, ExactStrategy) {
  for (const Case& c : cases()) {
    syntax::TokenStream tokens = lex_args(c.args);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    FmtArguments result;
    syntax::Status status = try_explicit_named_args(stream, result);
    if (c.exact) {
      ASSERT_TRUE(status.ok()) << c.args << ": " << status.error().message;
      EXPECT_EQ(names_of(result.names), *c.exact) << c.args;
      EXPECT_TRUE(stream.is_empty()) << c.args;
    } else {
      // Where the stream stands after a failure is not checked here. explicit_named_args, tested
      // below, must still leave it empty for these rows.
      EXPECT_FALSE(status.ok()) << c.args;
    }
  }
}

TEST(NamedArgs, TolerantStrategy) {
  for (const Case& c : cases()) {
    syntax::TokenStream tokens = lex_args(c.args);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    FmtArguments result;
    // Success is required for the malformed rows too, as this strategy supplies the answer when
    // the exact one fails.
    ASSERT_TRUE(fallback_explicit_named_args(stream, result).ok()) << c.args;
    EXPECT_EQ(names_of(result.names), c.tolerant) << c.args;
    EXPECT_TRUE(stream.is_empty()) << c.args;
  }
}

TEST(NamedArgs, ExactAnswerWinsElseTolerantAndTheStreamIsConsumed) {
  for (const Case& c : cases()) {
    syntax::TokenStream tokens = lex_args(c.args);
    syntax::TokenBuffer buffer(tokens);
    syntax::ParseStream stream(buffer);
    EXPECT_EQ(names_of(explicit_named_args(stream).names), c.answer) << c.args;
    EXPECT_TRUE(stream.is_empty()) << c.args;
  }
}

}  // namespace
}  // namespace mishap
