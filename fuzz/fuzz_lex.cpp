// Lexer on arbitrary bytes: it answers tokens or an error inside the text, and the
// tokens it answers are the ones the text spells (see check_lexed).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/answer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(source, map);
  std::string bad = tokens.ok() ? mishap_check::check_lexed(source, *tokens, map)
                                : mishap_check::check_lex_error(source, tokens.error(), map);
  if (!bad.empty()) {
    std::fprintf(stderr, "fuzz_lex: %s\n", bad.c_str());
    std::abort();
  }
  return 0;
}
