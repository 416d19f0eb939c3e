// A readable layout of emitted Rust tokens, used by mishap-expand when rustfmt is not
// at hand and by the golden expansion tests.
#pragma once

#include <string>

#include "syntax/tree_model.h"

namespace tools {

// Blocks on their own indented lines, one statement, attribute or match arm per line,
// spacing as the punctuation's jointness requires. Lexing the layout gives back the
// same tokens. Ends with a newline unless `tokens` is empty.
std::string layout(const syntax::TokenStream& tokens);

}  // namespace tools
