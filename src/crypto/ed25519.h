// Ed25519 signature verification (RFC 8032), the message fed a piece at a
// time. It accepts and refuses exactly as the host's library does: S must
// lie below the group order, R and A must not be of small order, A must be
// a canonical encoding of a point, and the R recomputed from S, A and the
// message (without the cofactor) must encode to the very bytes of R.
#pragma once

#include <cstddef>

#include "crypto/sha512.h"

inline constexpr std::size_t ED25519_KEY_BYTES = 32;
inline constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

// Twenty-five and a half bits a limb: 2^255 - 19 in ten 32-bit limbs.
struct fe25519 {
    std::uint32_t v[10];
};

// One check under way.
struct ed25519_check {
    sha512_state hash;                            // of R, A and the message
    unsigned char signature[ED25519_SIGNATURE_BYTES];
    fe25519 ax, ay;                               // the key's point, negated
    bool refused;                                 // known bad before the message
};

// Starts checking `signature` by public key `key`. What can be refused
// without the message is refused here, and the message then goes unhashed.
void ed25519_start(ed25519_check& c, const unsigned char key[ED25519_KEY_BYTES],
                   const unsigned char signature[ED25519_SIGNATURE_BYTES]);
// The next piece of the message.
void ed25519_update(ed25519_check& c, const void* data, std::size_t size);
// True when the signature is valid for the whole message given.
bool ed25519_finish(ed25519_check& c);

// The same for a message in memory.
bool ed25519_verify(const unsigned char signature[ED25519_SIGNATURE_BYTES], const void* message,
                    std::size_t size, const unsigned char key[ED25519_KEY_BYTES]);
