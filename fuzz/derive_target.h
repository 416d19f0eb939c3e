// The body shared by the derive fuzz targets: lex the text, expand it as a derive input
// (with and without `provide` support), and check the answer and its transport.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/answer_check.h"
#include "src/lib.h"

namespace mishap_fuzz {

[[noreturn]] inline void fail(const char* target, const std::string& what, std::string_view text) {
  std::fprintf(stderr, "%s: %s\n  input: %.*s\n", target, what.c_str(),
               static_cast<int>(text.size() < 400 ? text.size() : 400), text.data());
  std::abort();
}

inline void run_derive(const char* target, std::string_view text) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> input = syntax::lex(text, map);
  if (!input.ok()) return;
  std::string bad =
      mishap_check::check_input_transport(*input, syntax::wire::kFlagProvideSupported);
  if (!bad.empty()) fail(target, bad, text);
  for (bool provide : {true, false}) {
    mishap::Options options;
    options.provide_supported = provide;
    syntax::TokenStream out = mishap::derive_error(syntax::TokenBuffer(*input), options);
    bad = mishap_check::check_answer(*input, out);
    if (bad.empty()) bad = mishap_check::check_answer_transport(out);
    if (!bad.empty()) fail(target, bad, text);
  }
}

}  // namespace mishap_fuzz
