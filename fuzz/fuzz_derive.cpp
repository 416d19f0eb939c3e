// The whole derive on arbitrary text: lex, expand, print. The answer must have one of
// the three shapes that check_answer describes and carry only spans that came in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/derive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mishap_fuzz::run_derive("fuzz_derive",
                          std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
