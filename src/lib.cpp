// The entry of the derive.
#include "src/lib.h"

#include "src/expand.h"
#include "syntax/tree.h"

namespace mishap {

syntax::TokenStream derive_error(const syntax::TokenStream& input, const Options& options) {
  syntax::Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(input);
  // No item is known, so there is nothing to write stubs for.
  syntax::TokenStream out = parsed ? derive(*parsed, options) : error_tokens(parsed.error());
  if (!options.template_text) syntax::expand_text(out);
  return out;
}

}  // namespace mishap
