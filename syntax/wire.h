// The byte format in which token streams cross between the proc-macro crate and the
// engine: one buffer in, one buffer out, no per-token calls across the boundary.
//
// Layout (all integers little-endian; `varint` is unsigned LEB128, at most 5 bytes
// for a 32-bit value):
//
//   buffer  := version:u8 flags:varint record*
//   record  := GROUP delimiter:u8 span:varint open:varint close:varint record* END
//            | IDENT span:varint len:varint utf8[len]       (RAW_IDENT for `r#x`, text `x`)
//            | PUNCT_ALONE ch:u8 span:varint | PUNCT_JOINT ch:u8 span:varint
//            | LITERAL span:varint len:varint utf8[len]     (the literal's source text)
//            | TEXT len:varint utf8[len]                    (output only, see below)
//
// Records are the token trees in pre-order. Span ids index the table of real compiler
// spans kept by the Rust side; id 0 is the macro's call site. In an answer, an id with
// Span::kCallSiteResolution set names the call site located at the span of the other
// bits. Input flags carry facts about the compiler (kFlagProvideSupported) and
// test-only hooks; output buffers carry no flags (0).
//
// A TEXT record is a maximal run of consecutive sibling token trees that are all at
// the call site (groups with every token inside them), written as source text that
// lexes back to exactly those tokens. The Rust side rebuilds a whole run with one
// `TokenStream::from_str`, which is far cheaper than one constructor per token, and
// holds it in an invisible group among the stream's other trees, so a run never
// starts or ends between a joint punctuation and the token it is glued to. The encoder
// alone chooses the runs: one that holds a group, or at least four leaves; fewer go as
// records. Only tokens whose text is certain to lex cleanly go into a run (see
// is_run_safe_literal); everything else is sent as its own record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/parse.h"
#include "syntax/token.h"

namespace syntax::wire {

inline constexpr uint8_t kVersion = 1;

// Input flags.
inline constexpr uint32_t kFlagProvideSupported = 1u << 0;
// Test-only hooks that make the bridge throw after decoding, so that the catch at the
// boundary can be exercised through the real entry.
inline constexpr uint32_t kFlagTestThrow = 1u << 1;          // a std::runtime_error
inline constexpr uint32_t kFlagTestThrowUnknown = 1u << 2;   // a non-std exception
inline constexpr uint32_t kFlagTestThrowBadAlloc = 1u << 3;  // std::bad_alloc

enum class Tag : uint8_t {
  End = 0,
  Group = 1,
  Ident = 2,
  RawIdent = 3,
  PunctAlone = 4,
  PunctJoint = 5,
  Literal = 6,
  Text = 7,
};

// The deepest group nesting of an answer. The engine places user tokens (at most
// kMaxNestingDepth deep) inside a bounded number of groups of its own (an impl body, a
// method body, a match, an arm, a macro call), so answers to inputs within the cap stay
// within this one; the Rust side rebuilds answers up to the same depth.
inline constexpr int kMaxAnswerNestingDepth = kMaxNestingDepth + 64;

// Encodes `tokens` with `flags`: one record per token tree, or, with `text_runs`, runs
// of call-site tokens as TEXT records. (The Rust side writes input buffers itself;
// this is its C++ twin.)
std::string encode(const TokenBuffer& tokens, uint32_t flags, bool text_runs = false);
// Encodes an output buffer with text runs, walking the buffer once.
std::string encode_output(const TokenBuffer& tokens);

// A decoded buffer: its flags and its tokens in one flat buffer.
struct DecodedInput {
  uint32_t flags = 0;
  TokenBuffer tokens;
};

// Appends the call-site tokens that the text of a TEXT record lexes to, as the
// compiler's `TokenStream::from_str` does, with the `lexer` handed to decode_buffer.
// The engine itself only ever decodes inputs, so it does not carry a lexer.
using TextRun = Status (*)(const void* lexer, std::string_view text, TokenBuffer& out);

// Decodes a buffer, reading its records straight into the tokens. Robust against any
// bytes: truncation, unknown tags or delimiters, an END without a group, groups left
// open and empty texts are errors ("malformed token buffer"). No tree deeper than the
// cap is ever built: in an input, a group more than kMaxNestingDepth deep is kept
// without its content (the Rust side sends such groups empty); in an answer, a group
// more than kMaxAnswerNestingDepth deep stops decoding with kNestingTooDeepMessage at
// that group. With `text_run` the buffer is read as an answer, whose TEXT records it
// lexes.
Result<DecodedInput> decode_buffer(std::string_view bytes, TextRun text_run, const void* lexer);
inline Result<DecodedInput> decode_input(std::string_view bytes) {
  return decode_buffer(bytes, nullptr, nullptr);
}

// Characters that a proc-macro punctuation token may hold.
bool is_punct_char(char ch);

// A literal text that certainly lexes as exactly one literal token: a string literal
// (plain with valid escapes, or raw) or an integer literal, each with an optional
// suffix. Conservative: false means only "not proven", never "invalid Rust".
bool is_run_safe_literal(std::string_view text);

}  // namespace syntax::wire
