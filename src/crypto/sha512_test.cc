// The own SHA-512 against libsodium's, at the lengths around a block's
// edges and past 64 KB, fed whole and in pieces.
#include "crypto/sha512.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives two lower-case digits a byte, high nibble first. The digests are compared as strings, so
// the expected literals must be lower case too.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The last piece is cut to what remains: 129 bytes in pieces of 128 make updates of 128 and 1. A
// `piece` of 0 would never advance; empty data goes from init straight to final.
std::string ours(const std::vector<unsigned char>& data, std::size_t piece) {
    sha512_state s;
    sha512_init(s);
    for (std::size_t at = 0; at < data.size(); at += piece)
        sha512_update(s, data.data() + at, data.size() - at < piece ? data.size() - at : piece);
    unsigned char d[SHA512_BYTES];
    sha512_final(s, d);
    return hex(d, sizeof d);
}

std::string theirs(const std::vector<unsigned char>& data) {
    unsigned char d[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(d, data.data(), data.size());
    return hex(d, sizeof d);
}

TEST(Sha512, KnowsTheStandardsAnswers) {
    const std::string abc = "abc";
    EXPECT_EQ(ours(std::vector<unsigned char>(abc.begin(), abc.end()), 3),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(ours({}, 1),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(Sha512, AgreesWithTheHostAroundBlockEdgesAndPast64KB) {
    ASSERT_GE(sodium_init(), 0);
    // Padding takes one 0x80 byte and 16 of length, so 111 bytes still fit one block (111 + 1 + 16
    // = 128) and 112 need a second; 239 and 240 straddle the same edge one block later.
    for (std::size_t n : {0u, 1u, 55u, 111u, 112u, 113u, 127u, 128u, 129u, 239u, 240u, 255u, 256u, 257u,
                          1000u, 65535u, 65536u, 65537u, 200003u}) {
        std::vector<unsigned char> data(n);
        if (n) randombytes_buf(data.data(), data.size());
        const std::string want = theirs(data);
        // 128 feeds whole blocks past the state's buffer, while 17 and 129 drift against the block
        // edge and leave partial blocks to be joined.
        for (std::size_t piece : {1u, 17u, 128u, 129u, 4096u, 70000u}) {
            // Drops only the one-byte run for the long inputs.
            if (n > 1000 && piece < 17) continue;
            EXPECT_EQ(ours(data, piece), want) << n << " bytes in pieces of " << piece;
        }
    }
}

TEST(Sha512, ReadsADigestFromHexadecimalOnly) {
    const std::string digits = "00112233445566778899aabbccddeeffAABBCCDDEEFF0123456789abcdef0123"
                               "456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0f1e";
    unsigned char d[SHA512_BYTES];
    ASSERT_TRUE(sha512_from_hex(digits.data(), digits.size(), d));
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0x11);
    // Characters 32 and 33, the first upper-case pair.
    EXPECT_EQ(d[16], 0xAA);
    EXPECT_EQ(d[63], 0x1E);
    // The first two fail on length alone; the rest have 128 characters and fail on a character,
    // two of them only at the last.
    for (const std::string& bad : {digits.substr(1), digits + "0", digits.substr(0, 127) + "g",
                                   digits.substr(0, 127) + " ", std::string(128, 'x')})
        EXPECT_FALSE(sha512_from_hex(bad.data(), bad.size(), d)) << bad;
}

}  // namespace
