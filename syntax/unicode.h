// Character classes and UTF-8 helpers shared by the lexer, the literal decoder, the token
// builder and the wire format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace syntax {

// Classes of ASCII bytes, one table lookup each; bytes of 0x80 and above have none.
// kAsciiPunct is every character a proc-macro punctuation token may hold (`'` included).
enum : uint8_t { kAsciiSpace = 1, kAsciiIdentStart = 2, kAsciiDigit = 4, kAsciiPunct = 8 };

constexpr std::array<uint8_t, 256> kAsciiClass = [] {
  std::array<uint8_t, 256> table{};
  for (char c : std::string_view(" \n\t\r"))
    table[static_cast<unsigned char>(c)] = kAsciiSpace;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = kAsciiIdentStart;
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = kAsciiIdentStart;
  table['_'] = kAsciiIdentStart;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = kAsciiDigit;
  for (char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?'")) {
    table[static_cast<unsigned char>(c)] = kAsciiPunct;
  }
  return table;
}();

// XID_Start and XID_Continue as the Rust lexer applies them (`_` is neither start nor
// special here; callers add it).
bool is_xid_start(uint32_t c);
bool is_xid_continue(uint32_t c);
// The first character of an identifier: XID_Start or `_`.
inline bool is_id_start(uint32_t c) {
  return c == '_' || is_xid_start(c);
}

// Characters that `char::escape_debug` prints as `\u{...}`: controls, other
// non-printable characters and grapheme extenders.
bool is_escaped_in_debug(uint32_t c);

// Pattern_White_Space: the whitespace the Rust lexer skips between tokens.
constexpr bool is_rust_whitespace(uint32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// The length of the well-formed UTF-8 sequence at `offset`, 0 when none starts there
// (at the end, or at a malformed one: overlong forms, surrogates and values above
// U+10FFFF included).
size_t utf8_sequence_length(std::string_view text, size_t offset);

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence,
// npos when valid.
size_t utf8_error_offset(std::string_view text);

// A byte that continues a UTF-8 sequence rather than starting a character.
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

struct DecodedChar {
  uint32_t code = 0;
  uint32_t length = 0;  // bytes; 0 at the end of the text
};

// Decodes the character at `offset` of text known to be valid UTF-8.
DecodedChar decode_utf8(std::string_view text, size_t offset);

void append_utf8(std::string& out, uint32_t code);

}  // namespace syntax
