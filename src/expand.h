// Expansion: the driver (derive, try_expand, fallback), the generators of the Error,
// Display and From implementations, and the helpers they share.
#pragma once

#include <vector>

#include "src/ast.h"
#include "src/lib.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap {

// Driver.
syntax::TokenBuffer derive(const syntax::DeriveInput& input, const Options& options);
syntax::Result<syntax::TokenBuffer> try_expand(const syntax::DeriveInput& input,
                                               const Options& options);
syntax::TokenBuffer fallback(const syntax::DeriveInput& input, syntax::SyntaxError error);
// `::core::compile_error! { "message" }` located from start to end span, resolving at
// the call site.
syntax::TokenBuffer error_tokens(const syntax::SyntaxError& error);

// Generators. `options.provide_supported` false leaves out `provide` methods, which
// name the unstable `std::error::Request`.
syntax::TokenBuffer impl_struct(const Struct& input, const Options& options);
syntax::TokenBuffer impl_enum(const Enum& input, const Options& options);

// Helpers.
syntax::TokenBuffer fields_pat(const std::vector<Field>& fields);
syntax::TokenBuffer use_as_display(bool uses_as_display);
syntax::TokenBuffer from_initializer(const Field& from_field, const Field* backtrace_field);
bool type_is_option(const syntax::Type& ty);
syntax::TokenBuffer unoptional_type(const syntax::Type& ty);
const syntax::Type* type_parameter_of_option(const syntax::Type& ty);

}  // namespace mishap
