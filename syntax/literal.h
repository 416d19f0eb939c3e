// Values of literal tokens, decoded from their source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "syntax/token.h"

namespace syntax {

enum class LiteralKind : uint8_t { Str, ByteStr, CStr, Char, Byte, Int, Float, Invalid };

LiteralKind literal_kind(const Literal& literal);

// The value of a string literal ("..." or r#"..."#, escapes and line continuations
// processed), nullopt for any other literal. Byte and C strings are not strings here.
std::optional<std::string> string_value(const Literal& literal);

struct IntLiteral {
  std::string base10_digits;  // the value in decimal, without underscores or prefix
  std::string suffix;
};
// An integer literal (any base, underscores allowed), nullopt otherwise. As for the
// compiler, `1f32` is an integer token with the suffix `f32`, and in `0x1f32` every
// letter is a hex digit. A leading `-` (literals built by macros) stays in the digits.
// nullopt as well for digits outside the base and for values of more than 4096 digits.
std::optional<IntLiteral> int_literal(const Literal& literal);

// Escapes `value` into the text of a string literal token: `"..."`, as the compiler's
// `Literal::string` does (`"`, `\`, controls and non-printable characters escaped,
// other UTF-8 kept). Bytes that are not UTF-8 become `\u{fffd}`.
std::string quote_string(std::string_view value);
// The same with `'` escaped as well: the string of a doc comment's `#[doc = "..."]`.
std::string quote_doc_string(std::string_view value);

// How a character shows inside an error message: printable ASCII as itself, anything
// else as its escape (`\n`, `\u{7f}`).
std::string shown_char(uint32_t c);

// A problem in the text of a literal token, at byte offsets of that text.
struct LiteralError {
  std::string message;
  uint32_t begin = 0;
  uint32_t end = 0;
};
// Checks a literal token's text the way the compiler's lexer does: escapes, characters
// a literal may not hold, the digits of numbers, the suffix. nullopt when it is valid.
std::optional<LiteralError> check_literal(std::string_view text);

// A string literal ("..." or r#"..."#) that check_literal accepts, in the plain form
// that the proc-macro crate checks for itself: no carriage return, no `_` in a
// `\u{...}` escape, and a suffix, if any, of ASCII letters, digits and `_` starting
// with a letter.
bool is_plain_string_literal(std::string_view text);

// Scans the literal token that starts at `offset` of `source` the way the compiler's
// lexer does (a number, a string or character literal of any kind with its prefix and
// its suffix; a `'` is taken as a character literal). `length` is 0 when no literal
// starts there. `error` reports an unterminated literal or a bad raw-string delimiter,
// at offsets from `offset`; the contents are not checked (see check_literal).
struct LiteralScan {
  size_t length = 0;
  std::optional<LiteralError> error;
};
LiteralScan scan_literal(std::string_view source, size_t offset);

}  // namespace syntax
