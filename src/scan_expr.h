// A table-driven scanner that steps over exactly one expression of a format argument
// list, stopping before its `,` or at the end.
#pragma once

#include "syntax/parse.h"
#include "syntax/token.h"

namespace mishap {

syntax::Status scan_expr(syntax::ParseStream& input);

}  // namespace mishap
