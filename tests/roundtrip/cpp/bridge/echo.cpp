// A second C entry, compiled only into the property run of tests/roundtrip: it answers
// a decoded input with that input itself, so that the run can compare what the
// proc-macro crate rebuilds with what it sent. Two input flags move the tokens first:
// kEchoResolution locates each token at its own span with call-site resolution (as the
// derive does for tokens that must resolve like its own), kEchoCallSite puts each at
// the call site, which makes the answer's encoder send runs of them as text. A literal
// moves only when its text is safe to rebuild, as the derive's own literals are. With
// kEchoDescribe the answer is instead one string literal describing the tokens as the
// engine decoded them (see describe), so that the run also checks what the encoder sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "syntax/wire.h"

namespace mishap_roundtrip {

constexpr uint32_t kEchoResolution = 1u << 16;
constexpr uint32_t kEchoCallSite = 1u << 17;
constexpr uint32_t kEchoDescribe = 1u << 18;

// One line per token in pre-order: `G<delimiter> <span> <open> <close>` ... `E`,
// `I <span> <raw> <text>`, `P <span> <ch><J|A>`, `L <span> <text>`.
void describe(const syntax::TokenStream& stream, std::string& out) {
  for (const syntax::TokenTree& tree : stream.trees) {
    std::string span = std::to_string(tree.span.id);
    switch (tree.kind) {
      case syntax::TokenTree::Kind::Group:
        out += "G" + std::to_string(static_cast<int>(tree.delimiter)) + " " + span + " " +
               std::to_string(tree.span_open.id) + " " + std::to_string(tree.span_close.id) + "\n";
        describe(tree.stream, out);
        out += "E\n";
        break;
      case syntax::TokenTree::Kind::Ident:
        out += "I " + span + (tree.raw ? " 1 " : " 0 ") + tree.text + "\n";
        break;
      case syntax::TokenTree::Kind::Punct:
        out +=
            "P " + span + " " + tree.ch + (tree.spacing == syntax::Spacing::Joint ? "J\n" : "A\n");
        break;
      default:
        out += "L " + span + " " + tree.text + "\n";
    }
  }
}

// `text` as a string literal: backslash, quote and control characters escaped.
std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Decoded inputs nest at most kMaxNestingDepth deep, which bounds the recursion.
void move_spans(syntax::TokenStream& stream, uint32_t flags) {
  auto moved = [&](syntax::Span span) {
    return (flags & kEchoCallSite) ? syntax::Span::call_site() : syntax::located_at_call_site(span);
  };
  for (syntax::TokenTree& tree : stream.trees) {
    if (tree.is_literal() && !syntax::wire::is_run_safe_literal(tree.text)) continue;
    tree.span = moved(tree.span);
    if (!tree.is_group()) continue;
    tree.span_open = moved(tree.span_open);
    tree.span_close = moved(tree.span_close);
    move_spans(tree.stream, flags);
  }
}

}  // namespace mishap_roundtrip

extern "C" int mishap_roundtrip_echo(const uint8_t* in, size_t len, uint8_t** out,
                                     size_t* out_len) noexcept {
  try {
    auto decoded = syntax::wire::decode(std::string_view(reinterpret_cast<const char*>(in), len));
    if (!decoded.ok()) return 1;
    uint32_t flags = decoded->flags;
    if (flags & mishap_roundtrip::kEchoDescribe) {
      std::string text;
      mishap_roundtrip::describe(decoded->tokens, text);
      syntax::TokenStream description;
      description.push(
          syntax::Literal{mishap_roundtrip::string_literal(text), syntax::Span::call_site()});
      decoded->tokens = std::move(description);
    }
    if (flags & (mishap_roundtrip::kEchoResolution | mishap_roundtrip::kEchoCallSite)) {
      mishap_roundtrip::move_spans(decoded->tokens, flags);
    }
    std::string answer = syntax::wire::encode_output(decoded->tokens);
    auto* buffer = static_cast<uint8_t*>(std::malloc(answer.empty() ? 1 : answer.size()));
    if (!buffer) return 1;
    std::memcpy(buffer, answer.data(), answer.size());
    *out = buffer;
    *out_len = answer.size();
    return 0;
  } catch (...) {
    return 1;
  }
}
