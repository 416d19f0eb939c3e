// The shipped C entry, mishap_expand, on arbitrary bytes. Bytes that do not decode are
// answered with exactly the decoder's compile error at its span, and the test hooks with
// an internal error. Bytes that decode are sent again as the proc-macro crate sends an
// input (its span numbering, only the flags it knows); that answer must decode with the
// crate's limits, be what the derive answers in process, token for token and span for
// span, pass check_answer and hold only tokens that the crate can rebuild.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ffi.h"
#include "fuzz/derive_target.h"

namespace {

namespace wire = syntax::wire;

constexpr uint32_t kTestHooks =
    wire::kFlagTestThrow | wire::kFlagTestThrowUnknown | wire::kFlagTestThrowBadAlloc;

// The decoded answer of the entry to `input`; fails the run when there is none.
syntax::TokenStream expand(std::string_view input, std::string_view fuzz_input) {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (mishap_expand(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &out, &out_len) !=
      0) {
    mishap_fuzz::fail("fuzz_bridge", "the entry gave no answer", fuzz_input);
  }
  std::string answer(reinterpret_cast<const char*>(out), out_len);
  mishap_free(out, out_len);
  syntax::Result<wire::Decoded> decoded = wire::decode(answer, syntax::lex_at_call_site);
  if (!decoded.ok()) {
    mishap_fuzz::fail("fuzz_bridge", "answer does not decode: " + decoded.error().message,
                      fuzz_input);
  }
  if (decoded->flags != 0) mishap_fuzz::fail("fuzz_bridge", "answer with flags", fuzz_input);
  return std::move(decoded->tokens);
}

// The answer must be the one compile error `error` and nothing else.
void expect_only_error(const syntax::TokenStream& out, const syntax::SyntaxError& error,
                       std::string_view fuzz_input) {
  std::string message, why;
  syntax::Span start, end;
  bool found = mishap_check::detail::leading_compile_error(out, &message, &start, &end, &why);
  if (!found || !why.empty() || out.size() != 8 || message != error.message ||
      start != error.start || end != error.end) {
    mishap_fuzz::fail("fuzz_bridge", "answer is not only \"" + error.message + "\" " + why,
                      fuzz_input);
  }
}

// The proc-macro crate's span ids: 0 is the call site, then one per token in pre-order
// and three per group (whole, open, close). Decoded inputs nest at most
// kMaxNestingDepth deep, which bounds the recursion.
void number_spans(syntax::TokenStream& stream, uint32_t& next) {
  for (syntax::TokenTree& tree : stream.trees) {
    tree.span = syntax::Span{next++};
    if (!tree.is_group()) continue;
    tree.span_open = syntax::Span{next++};
    tree.span_close = syntax::Span{next++};
    number_spans(tree.stream, next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  syntax::Result<wire::Decoded> decoded = wire::decode(bytes);
  if (!decoded.ok()) {
    expect_only_error(expand(bytes, bytes), decoded.error(), bytes);
    return 0;
  }
  if (decoded->flags & kTestHooks) {
    std::string message, why;
    syntax::Span start, end;
    syntax::TokenStream out = expand(bytes, bytes);
    bool internal =
        mishap_check::detail::leading_compile_error(out, &message, &start, &end, &why) &&
        why.empty() && out.size() == 8 && start.is_call_site() &&
        message.rfind("internal error in #[derive(Error)]: ", 0) == 0;
    if (!internal) mishap_fuzz::fail("fuzz_bridge", "test hook without internal error", bytes);
  }

  syntax::TokenStream input = std::move(decoded->tokens);
  uint32_t next = 1;
  number_spans(input, next);
  uint32_t flags = decoded->flags & wire::kFlagProvideSupported;
  syntax::TokenStream out = expand(wire::encode(input, flags), bytes);

  mishap::Options options;
  options.provide_supported = flags != 0;
  std::string bad =
      mishap_check::compare_streams(out, mishap::derive_error(syntax::TokenBuffer(input), options));
  if (!bad.empty()) bad = "answer differs from the derive's " + bad;
  if (bad.empty()) bad = mishap_check::check_answer(input, out);
  if (bad.empty()) bad = mishap_check::check_answer_rebuildable(input, out);
  if (!bad.empty()) mishap_fuzz::fail("fuzz_bridge", bad, bytes);
  return 0;
}
