// A table-driven scanner that steps over exactly one expression of a format argument
// list, stopping before its `,` or at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "syntax/parse.h"
#include "syntax/token.h"

namespace mishap {

// On success the stream stands right after one expression, before its `,` or at the
// end. On failure the stream may have moved by any amount; callers scan a fork.
syntax::Status scan_expr(syntax::ParseStream& input);

// The scanner's state tables, constant data shared by every scan. Exposed read-only
// so that their shape can be inspected.
namespace scanner {

enum class Matcher : uint8_t {
  Word,               // an identifier spelled `text` (keywords and `_` count)
  Symbol,             // punctuation spelling `text`, joint except the last character
  AnyTree,            // any one token tree
  BinaryOperator,     // a binary or compound-assignment operator, longest match
  BraceGroup,         // a `{...}` group
  AnyGroup,           // a group of any delimiter
  PlainIdent,         // an identifier that is not `_` or a keyword
  LifetimeToken,      // `'name`
  LiteralToken,       // a literal, `true`, `false`, or `-` before a number
  NestedBraceGroup,   // a `{...}` group while inside `if`/`while`/`match`/`for`
  RequirePath,        // an expression path, or the scan fails
  OptionalTurbofish,  // `::<...>` if `::` follows; always matches
  RequireType,        // a type without top-level bounds, or the scan fails
  ExprStart,          // the next token can begin an expression; consumes nothing
  Always,             // consumes nothing
  ArgumentEnd,        // the end or a `,`; consumes nothing
};

enum class Step : uint8_t {
  Goto,    // continue in `target`
  Nest,    // depth + 1, continue in INIT
  Unnest,  // depth - 1, continue in POSTFIX
  Accept,  // done when the depth is zero
};

struct State;

struct Rule {
  Matcher matcher;
  std::string_view text;  // Word and Symbol only
  Step step;
  const State* target;  // Goto only
};

struct State {
  std::string_view name;
  const Rule* rules;
  size_t size;

  const Rule* begin() const { return rules; }
  const Rule* end() const { return rules + size; }
};

struct StateList {
  const State* const* items;
  size_t size;

  const State* const* begin() const { return items; }
  const State* const* end() const { return items + size; }
};

// Every state, INIT first.
StateList all_states();

}  // namespace scanner
}  // namespace mishap
