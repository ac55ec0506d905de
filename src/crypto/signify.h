// The public key and signature files of signify (OpenBSD's signing tool,
// Debian's signify-openbsd), read strictly: a first line
// "untrusted comment: " and at most SIGNIFY_COMMENT_MAX_CHARS more
// characters, then a second line of canonical Base64 (its exact length,
// '=' padding exactly where needed, the unused bits zero), each line ended
// by LF or CR LF, and nothing after the second. The Base64 holds "Ed", the
// 8-byte key number and the 32-byte public key (42 bytes) or the 64-byte
// Ed25519 signature (74 bytes).
#pragma once

#include <cstddef>

inline constexpr std::size_t SIGNIFY_KEY_NUMBER_BYTES = 8;
inline constexpr std::size_t SIGNIFY_PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t SIGNIFY_SIGNATURE_BYTES = 64;
// signify itself refuses a comment of 1,024 characters or more.
inline constexpr std::size_t SIGNIFY_COMMENT_MAX_CHARS = 1024;
inline constexpr char SIGNIFY_COMMENT_PREFIX[] = "untrusted comment: ";
// The Base64 line of a signature file: 74 bytes in 100 letters.
inline constexpr std::size_t SIGNIFY_SIGNATURE_LINE_CHARS = 100;
// The largest file that can parse: the comment line and the Base64 of a
// signature, both ended by CR LF.
inline constexpr std::size_t SIGNIFY_FILE_MAX_BYTES =
    sizeof SIGNIFY_COMMENT_PREFIX - 1 + SIGNIFY_COMMENT_MAX_CHARS + 2 + SIGNIFY_SIGNATURE_LINE_CHARS + 2;

struct signify_key {
    unsigned char number[SIGNIFY_KEY_NUMBER_BYTES];
    unsigned char key[SIGNIFY_PUBLIC_KEY_BYTES];
};

struct signify_signature {
    unsigned char number[SIGNIFY_KEY_NUMBER_BYTES];
    unsigned char signature[SIGNIFY_SIGNATURE_BYTES];
};

// True when the `size` bytes at `text` are a whole public key file; `out`
// then holds its parts.
bool signify_parse_key(const char* text, std::size_t size, signify_key& out);
// The same for a signature file.
bool signify_parse_signature(const char* text, std::size_t size, signify_signature& out);

// The key number of a file that signify_parse_key accepts, read without its
// checks (for a program that leaves them to another). False when the file
// is too short to hold one.
bool signify_key_number(const char* text, std::size_t size, unsigned char number[SIGNIFY_KEY_NUMBER_BYTES]);
