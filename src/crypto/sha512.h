// SHA-512 (FIPS 180-4), fed a piece at a time, so that files of any size
// are hashed through a small buffer.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t SHA512_BYTES = 64;
inline constexpr std::size_t SHA512_BLOCK_BYTES = 128;

struct sha512_state {
    std::uint64_t h[8];
    std::uint64_t length;  // bytes hashed so far
    unsigned char block[SHA512_BLOCK_BYTES];
};

void sha512_init(sha512_state& s);
void sha512_update(sha512_state& s, const void* data, std::size_t size);
// Writes the digest of everything given since sha512_init; the state is
// spent afterwards.
void sha512_final(sha512_state& s, unsigned char digest[SHA512_BYTES]);

// A digest written as 2 * SHA512_BYTES hexadecimal digits (any case), the
// whole of the `length` characters at `text`, into `digest`. False for any
// other text.
bool sha512_from_hex(const char* text, std::size_t length, unsigned char digest[SHA512_BYTES]);
