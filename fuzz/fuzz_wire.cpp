// The wire decoder on arbitrary bytes, read as an input and as an answer: it answers
// tokens or an error, never crashes; what it decodes encodes back (as an input, or as
// an answer with call-site runs as text) to tokens that decode alike. Decoded streams are token
// shapes the lexer never makes (invisible groups, any punctuation spacing), so they
// also go through the derive, whose answer is checked as in fuzz_derive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/derive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool answer : {false, true}) {
    syntax::Result<syntax::wire::Decoded> decoded =
        syntax::wire::decode(bytes, answer ? syntax::lex_at_call_site : nullptr);
    if (!decoded.ok()) continue;
    std::string bad = answer ? mishap_check::check_answer_encoding(decoded->tokens)
                             : mishap_check::check_input_transport(decoded->tokens, decoded->flags);
    if (!bad.empty()) mishap_fuzz::fail("fuzz_wire", bad, bytes);
    mishap::Options options;
    options.provide_supported = (decoded->flags & syntax::wire::kFlagProvideSupported) != 0;
    syntax::TokenStream out = mishap::derive_error(syntax::TokenBuffer(decoded->tokens), options);
    bad = mishap_check::check_answer(decoded->tokens, out);
    if (!bad.empty()) mishap_fuzz::fail("fuzz_wire", bad, bytes);
  }
  return 0;
}
