// Values of literal tokens, decoded from their source text.
#pragma once

#include <optional>
#include <string>

#include "syntax/token.h"

namespace syntax {

enum class LiteralKind : uint8_t { Str, ByteStr, CStr, Char, Byte, Int, Float, Invalid };

LiteralKind literal_kind(const Literal& literal);

// The value of a string literal ("..." or r#"..."#, escapes and line continuations
// processed), nullopt for any other literal. Byte and C strings are not strings here.
std::optional<std::string> string_value(const Literal& literal);

// The bytes of a byte string (b"...", br"...") or C string (c"...", cr"..."), escapes
// processed (C strings: UTF-8 of the text, no trailing NUL); the character of a char
// literal as UTF-8; the byte of a byte literal. nullopt when the kind differs.
std::optional<std::string> byte_string_value(const Literal& literal);
std::optional<std::string> c_string_value(const Literal& literal);
std::optional<std::string> char_value(const Literal& literal);
std::optional<uint8_t> byte_value(const Literal& literal);

// The suffix of any literal (`u8` in `1u8`, `f32` in `1.0f32`), empty when none.
std::string literal_suffix(const Literal& literal);

struct IntLiteral {
  std::string base10_digits;  // the value in decimal, without underscores or prefix
  std::string suffix;
};
// An integer literal (any base, underscores allowed), nullopt otherwise.
std::optional<IntLiteral> int_literal(const Literal& literal);

// The text of a float literal without its suffix, nullopt for non-floats.
std::optional<std::string> float_text(const Literal& literal);

// Escapes `value` into the text of a string literal token: `"..."`.
std::string quote_string(std::string_view value);

}  // namespace syntax
