// Message templates: field shorthand expansion and detection of explicit named
// arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/name_set.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace mishap {

struct Display;
struct Field;

// Rewrites field shorthand (`{path}`, `{0:?}`) in the message's template against the
// fields of its struct or variant, and records the traits it applies to them. Never
// fails.
void expand_shorthand(Display& display, const std::vector<Field>& fields);

struct FmtArguments {
  NameSet names;  // as written: `r#x` and `x` differ
};

// Names given explicitly as `name = value` in format arguments. Always succeeds and
// consumes the whole stream.
FmtArguments explicit_named_args(syntax::ParseStream& input);
// The two strategies behind it; each fills `result`, which starts empty.
syntax::Status try_explicit_named_args(syntax::ParseStream& input, FmtArguments& result);
syntax::Status fallback_explicit_named_args(syntax::ParseStream& input, FmtArguments& result);

// The run of ASCII digits at the start of `rest`; `rest` moves past it.
std::string take_int(std::string_view& rest);
// An identifier (keywords, `_` and `r#` raw names allowed) at the start of `rest`;
// nullopt when the collected text is not an identifier or a non-ASCII character
// continues it. `rest` moves past the characters used.
std::optional<syntax::Ident> take_ident(std::string_view& rest);

}  // namespace mishap
