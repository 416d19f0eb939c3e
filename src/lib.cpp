// The entry of the derive.
#include "src/lib.h"

#include <utility>

#include "src/expand.h"
#include "syntax/tree.h"

namespace mishap {

namespace {

// No item is known, so there is nothing to write stubs for; unless the input is only
// nested too deep for the parser and its name and generics can still be read, where
// the stubs keep the error the only one the user sees.
syntax::TokenBuffer answer_unparsed(const syntax::TokenBuffer& input, syntax::SyntaxError error) {
  if (error.message == syntax::kNestingTooDeepMessage) {
    syntax::Result<syntax::DeriveInput> head = syntax::parse_derive_head(input);
    if (head) return fallback(*head, std::move(error));
  }
  return error_tokens(error);
}

}  // namespace

syntax::TokenBuffer derive_error(const syntax::TokenBuffer& input, const Options& options) {
  syntax::Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(input);
  return parsed ? derive(*parsed, options) : answer_unparsed(input, parsed.take_error());
}

}  // namespace mishap
