// The C entry that the proc-macro crate calls: one buffer in, one buffer out.
//
// Nothing may escape this function: a C++ exception unwinding into Rust aborts the
// compiler. Every failure, std::bad_alloc included, becomes a `::core::compile_error!`
// at the call site that names the derive and asks for the input to be reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bridge/ffi.h"
#include "src/expand.h"
#include "src/lib.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace {

namespace wire = syntax::wire;

std::string expand_buffer(std::string_view input) {
  syntax::Result<wire::DecodedInput> decoded = wire::decode_input(input);
  if (!decoded) return wire::encode_output(mishap::error_tokens(decoded.error()));
  uint32_t flags = decoded->flags;
  if (flags & wire::kFlagTestThrow) throw std::runtime_error("test hook");
  if (flags & wire::kFlagTestThrowUnknown) throw 42;
  if (flags & wire::kFlagTestThrowBadAlloc) throw std::bad_alloc();
  mishap::Options options;
  options.provide_supported = (flags & wire::kFlagProvideSupported) != 0;
  return wire::encode_output(mishap::derive_error(decoded->tokens, options));
}

// The answer to a failure inside the engine; false when even that cannot be built.
bool internal_error(std::string_view what, std::string& answer) noexcept {
  try {
    answer = wire::encode_output(mishap::error_tokens(syntax::error_at(
        syntax::Span::call_site(), syntax::diag(syntax::Diag::InternalError, what))));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" int mishap_expand(const uint8_t* in, size_t len, uint8_t** out,
                             size_t* out_len) noexcept {
  std::string answer;
  bool ok = true;
  try {
    answer = expand_buffer(std::string_view(reinterpret_cast<const char*>(in), len));
  } catch (const std::bad_alloc&) {
    ok = internal_error(syntax::diagnostic_text(syntax::Diag::OutOfMemory), answer);
  } catch (const std::exception& e) {
    ok = internal_error(e.what(), answer);
  } catch (...) {
    ok = internal_error(syntax::diagnostic_text(syntax::Diag::UnknownException), answer);
  }
  if (!ok) return 1;
  auto* buffer = static_cast<uint8_t*>(std::malloc(answer.empty() ? 1 : answer.size()));
  if (!buffer) return 1;
  std::memcpy(buffer, answer.data(), answer.size());
  *out = buffer;
  *out_len = answer.size();
  return 0;
}

extern "C" void mishap_free(uint8_t* buffer, size_t /*len*/) noexcept {
  std::free(buffer);
}
