// SHA-512, written for the 386's few registers: 64-bit words in pairs of
// 32-bit ones, each round's new a and e kept in a row of their own so that
// nothing moves from round to round, and the three-rotation sums as
// rotations nested in one another (each one a register pair shifted in
// place).
#include "crypto/sha512.h"

#include <cstring>

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
constexpr std::uint64_t ROUND_CONSTANTS[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Four-byte alignment is all the 386 needs; an eight-byte one would cost
// the frame a register.
using word = std::uint64_t __attribute__((aligned(4)));

// A round's new a and e, and its message word.
struct round_words {
    word a, e, w;
};
// Four rounds' a and e before the first: the state at the block's start.
constexpr int BEFORE = 4;
constexpr int ROUNDS = 80;

std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

std::uint64_t load_be(const unsigned char* p) {
    std::uint32_t hi, lo;
    std::memcpy(&hi, p, 4);
    std::memcpy(&lo, p + 4, 4);
    return (std::uint64_t{__builtin_bswap32(hi)} << 32) | __builtin_bswap32(lo);
}

void compress(std::uint64_t h[8], const unsigned char* block) {
    // In round t, b is the a of round t-2, c of t-3, d of t-4, and f, g, h
    // are the e of rounds t-2, t-3, t-4.
    round_words r[BEFORE + ROUNDS];
    for (int i = 0; i < BEFORE; ++i) {
        r[BEFORE - 1 - i].a = h[i];
        r[BEFORE - 1 - i].e = h[4 + i];
    }
    round_words* p = r + BEFORE;
    for (int t = 0; t < 16; ++t) p[t].w = load_be(block + 8 * t);
    for (int t = 16; t < ROUNDS; ++t) {
        const std::uint64_t a = p[t - 15].w, b = p[t - 2].w;
        p[t].w = p[t - 16].w + (rotr(a ^ rotr(a, 7), 1) ^ (a >> 7)) + p[t - 7].w +
                 (rotr(b ^ rotr(b, 42), 19) ^ (b >> 6));
    }
    for (const std::uint64_t* k = ROUND_CONSTANTS; p != r + BEFORE + ROUNDS; ++p, ++k) {
        const std::uint64_t e = p[-1].e, a = p[-1].a, b = p[-2].a, c = p[-3].a;
        const std::uint64_t t1 = p[-4].e + rotr(e ^ rotr(e ^ rotr(e, 23), 4), 14) +
                                 (((p[-2].e ^ p[-3].e) & e) ^ p[-3].e) + *k + p->w;
        p->e = p[-4].a + t1;
        p->a = t1 + rotr(a ^ rotr(a ^ rotr(a, 5), 6), 28) + ((a & (b | c)) | (b & c));
    }
    for (int i = 0; i < BEFORE; ++i) {
        h[i] += r[BEFORE + ROUNDS - 1 - i].a;
        h[4 + i] += r[BEFORE + ROUNDS - 1 - i].e;
    }
}

}  // namespace

void sha512_init(sha512_state& s) {
    // The first 64 bits of the fractional parts of the square roots of the
    // first eight primes.
    static constexpr std::uint64_t START[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memcpy(s.h, START, sizeof s.h);
    s.length = 0;
}

void sha512_update(sha512_state& s, const void* data, std::size_t size) {
    if (size == 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const std::size_t fill = static_cast<std::size_t>(s.length % SHA512_BLOCK_BYTES);
    s.length += size;
    if (fill) {
        const std::size_t take = size < SHA512_BLOCK_BYTES - fill ? size : SHA512_BLOCK_BYTES - fill;
        std::memcpy(s.block + fill, p, take);
        if (fill + take < SHA512_BLOCK_BYTES) return;
        compress(s.h, s.block);
        p += take;
        size -= take;
    }
    for (; size >= SHA512_BLOCK_BYTES; p += SHA512_BLOCK_BYTES, size -= SHA512_BLOCK_BYTES) compress(s.h, p);
    std::memcpy(s.block, p, size);
}

void sha512_final(sha512_state& s, unsigned char digest[SHA512_BYTES]) {
    std::size_t fill = static_cast<std::size_t>(s.length % SHA512_BLOCK_BYTES);
    s.block[fill++] = 0x80;
    // The length in bits fills the last 16 bytes of a block.
    if (fill > SHA512_BLOCK_BYTES - 16) {
        std::memset(s.block + fill, 0, SHA512_BLOCK_BYTES - fill);
        compress(s.h, s.block);
        fill = 0;
    }
    std::memset(s.block + fill, 0, SHA512_BLOCK_BYTES - fill);
    const std::uint64_t bits = s.length << 3;
    s.block[SHA512_BLOCK_BYTES - 9] = static_cast<unsigned char>(s.length >> 61);
    for (int i = 0; i < 8; ++i) s.block[SHA512_BLOCK_BYTES - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    compress(s.h, s.block);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) digest[8 * i + j] = static_cast<unsigned char>(s.h[i] >> (56 - 8 * j));
}

bool sha512_from_hex(const char* text, std::size_t length, unsigned char digest[SHA512_BYTES]) {
    if (length != 2 * SHA512_BYTES) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (i % 2 == 0) digest[i / 2] = static_cast<unsigned char>(v << 4);
        else digest[i / 2] |= static_cast<unsigned char>(v);
    }
    return true;
}
