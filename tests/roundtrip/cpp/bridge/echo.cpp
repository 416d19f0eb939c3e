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
#include <vector>

#include "syntax/wire.h"

namespace mishap_roundtrip {

constexpr uint32_t kEchoResolution = 1u << 16;
constexpr uint32_t kEchoCallSite = 1u << 17;
constexpr uint32_t kEchoDescribe = 1u << 18;

// One line per token in pre-order: `G<delimiter> <span> <open> <close>` ... `E`,
// `I <span> <raw> <text>`, `P <span> <ch><J|A>`, `L <span> <text>`.
void describe(const syntax::TokenBuffer& tokens, std::string& out) {
  std::vector<uint32_t> open;  // the ends of the groups entered, innermost last
  for (uint32_t i = 0;; ++i) {
    for (; !open.empty() && open.back() == i; open.pop_back())
      out += "E\n";
    if (i == tokens.size()) break;
    const syntax::Token& t = tokens[syntax::TokenIndex{i}];
    std::string span = std::to_string(t.span.id);
    switch (t.kind) {
      case syntax::TokenKind::Group:
        out += "G" + std::to_string(static_cast<int>(t.delimiter)) + " " + span + " " +
               std::to_string(t.span_open().id) + " " + std::to_string(t.span_close().id) + "\n";
        open.push_back(t.end.value);
        break;
      case syntax::TokenKind::Ident:
        out += "I " + span + (t.raw() ? " 1 " : " 0 ") + std::string(tokens.text(t)) + "\n";
        break;
      case syntax::TokenKind::Punct:
        out += "P " + span + " " + t.ch + (t.spacing() == syntax::Spacing::Joint ? "J\n" : "A\n");
        break;
      case syntax::TokenKind::Literal:
        out += "L " + span + " " + std::string(tokens.text(t)) + "\n";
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

void move_spans(syntax::TokenBuffer& tokens, uint32_t flags) {
  auto moved = [&](uint32_t id) {
    return (flags & kEchoCallSite) ? syntax::Span::call_site()
                                   : syntax::located_at_call_site(syntax::Span{id});
  };
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    syntax::Token& t = tokens.at(syntax::TokenIndex{i});
    if (t.is_literal() && !syntax::wire::is_run_safe_literal(tokens.text(t))) continue;
    t.span = moved(t.span.id);
    if (!t.is_group()) continue;
    t.first = moved(t.first).id;  // the opening and closing spans
    t.second = moved(t.second).id;
  }
}

}  // namespace mishap_roundtrip

extern "C" int mishap_roundtrip_echo(const uint8_t* in, size_t len, uint8_t** out,
                                     size_t* out_len) noexcept {
  try {
    auto decoded =
        syntax::wire::decode_input(std::string_view(reinterpret_cast<const char*>(in), len));
    if (!decoded.ok()) return 1;
    uint32_t flags = decoded->flags;
    if (flags & mishap_roundtrip::kEchoDescribe) {
      std::string text;
      mishap_roundtrip::describe(decoded->tokens, text);
      syntax::TokenBuffer description;
      description.push_literal(mishap_roundtrip::string_literal(text), syntax::Span::call_site());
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
