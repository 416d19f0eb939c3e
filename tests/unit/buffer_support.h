// Token buffers for tests that hand parsed nodes around.
#pragma once

#include <deque>

#include "syntax/parse.h"
#include "syntax/tree_model.h"

namespace test_support {

// A buffer of `tokens` that lives as long as the test program, so that the nodes parsed
// from it, which point into it, may be returned from helpers.
inline const syntax::TokenBuffer& kept(syntax::TokenStream tokens) {
  static std::deque<syntax::TokenBuffer> buffers;
  return buffers.emplace_back(tokens);
}

}  // namespace test_support
