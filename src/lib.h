// The derive's entry: one token stream in, one token stream out.
#pragma once

#include "syntax/token.h"

namespace syntax {
class TokenBuffer;
}

namespace mishap {

// Facts about the compiler running the derive, supplied by the bridge.
struct Options {
  // The compiler has the unstable `error_generic_member_access` feature, so the
  // emitted `provide` methods (which name `std::error::Request`) compile.
  bool provide_supported = true;
};

// Expands one `#[derive(Error)]` item. Never fails: every problem is answered with
// `::core::compile_error!` tokens (plus stub implementations once the item's name and
// generics are known).
syntax::TokenBuffer derive_error(const syntax::TokenBuffer& input, const Options& options);

}  // namespace mishap
