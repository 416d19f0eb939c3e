// The C entry of the engine, called by the proc-macro crate (crates/mishap-derive).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Expands one derive input buffer (see syntax/wire.h). On success (0) `*out` holds
// `*out_len` bytes to be released with mishap_free; non-zero means no answer at all.
int mishap_expand(const uint8_t* in, size_t len, uint8_t** out, size_t* out_len) noexcept;
void mishap_free(uint8_t* buffer, size_t len) noexcept;
}
