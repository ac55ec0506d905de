// The own Ed25519 verification against libsodium's, the host's: the two
// must accept and refuse the same signatures, RFC 8032's among them, and
// every kind of broken and crafted one.
#include "crypto/ed25519.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using key = std::array<unsigned char, 32>;
using signature = std::array<unsigned char, 64>;

bytes from_hex(const std::string& hex) {
    bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

template <std::size_t N>
std::array<unsigned char, N> array_of(const std::string& hex) {
    std::array<unsigned char, N> out{};
    const bytes b = from_hex(hex);
    EXPECT_EQ(b.size(), N) << hex;
    std::memcpy(out.data(), b.data(), N < b.size() ? N : b.size());
    return out;
}

bool ours(const signature& s, const bytes& m, const key& k) { return ed25519_verify(s.data(), m.data(), m.size(), k.data()); }
bool theirs(const signature& s, const bytes& m, const key& k) {
    return crypto_sign_ed25519_verify_detached(s.data(), m.data(), m.size(), k.data()) == 0;
}

// Both verdicts, which must agree; the verdict.
bool verdict(const signature& s, const bytes& m, const key& k, const std::string& label) {
    const bool lib = theirs(s, m, k);
    EXPECT_EQ(ours(s, m, k), lib) << label;
    return lib;
}

class Ed25519 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

// RFC 8032, section 7.1: secret key, public key, message, signature.
struct rfc_vector {
    const char *secret, *public_key, *message, *signature;
};
const rfc_vector RFC8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    // TEST SHA(abc): the message is SHA-512("abc").
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST_F(Ed25519, AcceptsTheVectorsOfRfc8032AndRefusesThemChanged) {
    for (const rfc_vector& v : RFC8032) {
        SCOPED_TRACE(v.public_key);
        const key k = array_of<32>(v.public_key);
        const signature s = array_of<64>(v.signature);
        bytes m = from_hex(v.message);
        // The public key is the secret key's.
        unsigned char derived[32], expanded[64];
        crypto_sign_seed_keypair(derived, expanded, array_of<32>(v.secret).data());
        EXPECT_EQ(std::memcmp(derived, k.data(), 32), 0);
        EXPECT_TRUE(verdict(s, m, k, "as given"));
        m.push_back(0);
        EXPECT_FALSE(verdict(s, m, k, "a byte added"));
        m.pop_back();
        if (!m.empty()) {
            m.pop_back();
            EXPECT_FALSE(verdict(s, m, k, "a byte cut"));
        }
    }
}

TEST_F(Ed25519, AgreesOnRandomKeysMessagesAndEveryFlippedBit) {
    int accepted = 0;
    for (int n = 0; n < 12; ++n) {
        unsigned char pk[32], sk[64];
        crypto_sign_keypair(pk, sk);
        bytes m(1 + randombytes_uniform(400));
        randombytes_buf(m.data(), m.size());
        key k;
        signature s;
        std::memcpy(k.data(), pk, 32);
        crypto_sign_detached(s.data(), nullptr, m.data(), m.size(), sk);
        accepted += verdict(s, m, k, "signed");
        // Every bit of the signature, eight bits of the key, a bit of the message.
        for (int bit = 0; bit < 512; bit += (n < 2 ? 1 : 7)) {
            signature t = s;
            t[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
            EXPECT_FALSE(verdict(t, m, k, "signature bit " + std::to_string(bit)));
        }
        for (int bit = 3; bit < 256; bit += 31) {
            key j = k;
            j[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
            EXPECT_FALSE(verdict(s, m, j, "key bit " + std::to_string(bit)));
        }
        if (!m.empty()) {
            bytes changed = m;
            changed[randombytes_uniform(static_cast<std::uint32_t>(m.size()))] ^= 0x20;
            EXPECT_FALSE(verdict(s, changed, k, "message bit"));
        }
    }
    EXPECT_EQ(accepted, 12);
}

TEST_F(Ed25519, TakesTheMessageInAnyPieces) {
    unsigned char pk[32], sk[64], s[64];
    crypto_sign_keypair(pk, sk);
    bytes m(70000);
    randombytes_buf(m.data(), m.size());
    crypto_sign_detached(s, nullptr, m.data(), m.size(), sk);
    for (std::size_t piece : {1u, 7u, 128u, 4096u, 69999u}) {
        ed25519_check c;
        ed25519_start(c, pk, s);
        for (std::size_t at = 0; at < m.size(); at += piece)
            ed25519_update(c, m.data() + at, m.size() - at < piece ? m.size() - at : piece);
        EXPECT_TRUE(ed25519_finish(c)) << piece;
    }
}

// ---- crafted signatures -----------------------------------------------------
// Points and scalars through libsodium's own arithmetic, for signatures that
// a signer with the key's scalar could make: some of them valid by the
// equation but refused for their small-order R or A.

constexpr unsigned char L_BYTES[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};

// The encodings of the points of order 1, 2, 4 and 8 that have canonical y,
// and the non-canonical ones (y + p) of y = 0 and y = 1.
std::vector<key> small_order_points() {
    std::vector<key> out;
    key k{};
    k[0] = 1;  // identity (0, 1)
    out.push_back(k);
    k = {};  // y = 0: order 4
    out.push_back(k);
    k.fill(0xff);  // y = p - 1: order 2
    k[0] = 0xec;
    k[31] = 0x7f;
    out.push_back(k);
    k[0] = 0xed;  // y = p, that is 0
    out.push_back(k);
    k[0] = 0xee;  // y = p + 1, that is 1
    out.push_back(k);
    // Order 8: the two y of d y^4 + 2 y^2 - 1 = 0.
    out.push_back(array_of<32>("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"));
    out.push_back(array_of<32>("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"));
    return out;
}

key base_times(const unsigned char scalar[32]) {
    key out;
    EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(out.data(), scalar), 0);
    return out;
}

key add_points(const key& a, const key& b) {
    key out;
    EXPECT_EQ(crypto_core_ed25519_add(out.data(), a.data(), b.data()), 0);
    return out;
}

// h = SHA-512(R || A || M) mod L
std::array<unsigned char, 32> challenge(const key& r, const key& a, const bytes& m) {
    crypto_hash_sha512_state st;
    unsigned char wide[64];
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, r.data(), 32);
    crypto_hash_sha512_update(&st, a.data(), 32);
    crypto_hash_sha512_update(&st, m.data(), m.size());
    crypto_hash_sha512_final(&st, wide);
    std::array<unsigned char, 32> h;
    crypto_core_ed25519_scalar_reduce(h.data(), wide);
    return h;
}

signature join(const key& r, const unsigned char s[32]) {
    signature out;
    std::memcpy(out.data(), r.data(), 32);
    std::memcpy(out.data() + 32, s, 32);
    return out;
}

// A signature with S = r + h a for the key scalar `a` and the public key
// `a_point` as given (which may differ from a B), R = r B.
signature sign_with(const unsigned char a[32], const key& a_point, const bytes& m) {
    unsigned char r[32], ha[32], s[32];
    crypto_core_ed25519_scalar_random(r);
    const key rp = base_times(r);
    const auto h = challenge(rp, a_point, m);
    crypto_core_ed25519_scalar_mul(ha, h.data(), a);
    crypto_core_ed25519_scalar_add(s, r, ha);
    return join(rp, s);
}

bytes message_number(int i) {
    const std::string text = "message " + std::to_string(i);
    return bytes(text.begin(), text.end());
}

TEST_F(Ed25519, RefusesAnSThatIsNotBelowTheGroupOrder) {
    unsigned char pk[32], sk[64];
    crypto_sign_keypair(pk, sk);
    key k;
    std::memcpy(k.data(), pk, 32);
    for (int i = 0; i < 16; ++i) {
        const bytes m = message_number(i);
        signature s;
        crypto_sign_detached(s.data(), nullptr, m.data(), m.size(), sk);
        EXPECT_TRUE(verdict(s, m, k, "signed"));
        // S + L is the same scalar: refused for its form alone.
        signature t = s;
        unsigned carry = 0;
        for (int j = 0; j < 32; ++j) {
            carry += t[32 + j] + L_BYTES[j];
            t[32 + j] = static_cast<unsigned char>(carry);
            carry >>= 8;
        }
        EXPECT_FALSE(verdict(t, m, k, "S + L"));
        t = s;
        t[63] |= 0xE0;
        EXPECT_FALSE(verdict(t, m, k, "top bits of S"));
    }
    // L itself, and L - 1 (canonical, so refused only because it does not verify).
    signature s{};
    std::memcpy(s.data(), pk, 32);
    std::memcpy(s.data() + 32, L_BYTES, 32);
    EXPECT_FALSE(verdict(s, {}, k, "S = L"));
    s[32] -= 1;
    EXPECT_FALSE(verdict(s, {}, k, "S = L - 1"));
}

TEST_F(Ed25519, RefusesSmallOrderAndNonCanonicalPointsAlike) {
    unsigned char pk[32], sk[64];
    crypto_sign_keypair(pk, sk);
    key k;
    std::memcpy(k.data(), pk, 32);
    const bytes m = message_number(1);
    signature good;
    crypto_sign_detached(good.data(), nullptr, m.data(), m.size(), sk);
    for (key p : small_order_points()) {
        for (int sign = 0; sign < 2; ++sign) {
            p[31] = static_cast<unsigned char>((p[31] & 0x7F) | (sign << 7));
            signature t = good;
            std::memcpy(t.data(), p.data(), 32);
            EXPECT_FALSE(verdict(t, m, k, "small-order R"));
            EXPECT_FALSE(verdict(good, m, p, "small-order A"));
        }
    }
    // Every non-canonical y (p to 2^255 - 1), with either sign, as R and as A.
    for (int low = 0xed; low <= 0xff; ++low)
        for (int sign = 0; sign < 2; ++sign) {
            key p;
            p.fill(0xff);
            p[0] = static_cast<unsigned char>(low);
            p[31] = static_cast<unsigned char>(0x7f | (sign << 7));
            signature t = good;
            std::memcpy(t.data(), p.data(), 32);
            EXPECT_FALSE(verdict(t, m, k, "non-canonical R"));
            EXPECT_FALSE(verdict(good, m, p, "non-canonical A"));
        }
    // y with no x (u / v not a square), as A.
    int not_on_curve = 0;
    for (unsigned char y = 2; not_on_curve < 4 && y < 60; ++y) {
        key p{};
        p[0] = y;
        if (crypto_core_ed25519_is_valid_point(p.data())) continue;
        ++not_on_curve;
        EXPECT_FALSE(verdict(good, m, p, "no point"));
    }
}

TEST_F(Ed25519, RefusesSignaturesThatHoldOnlyThroughASmallOrderROrA) {
    unsigned char a[32];
    crypto_core_ed25519_scalar_random(a);
    const key a_point = base_times(a);
    const std::vector<key> small = small_order_points();
    // R the identity with S = h a: R' = S B - h A is the identity too.
    for (const key& identity : {small[0], small[4]}) {
        const bytes m = message_number(7);
        const auto h = challenge(identity, a_point, m);
        unsigned char s[32];
        crypto_core_ed25519_scalar_mul(s, h.data(), a);
        EXPECT_FALSE(verdict(join(identity, s), m, a_point, "identity R"));
    }
    // A of small order T, R = s B, S = s: the equation holds where T's order divides h.
    for (const key& t : small) {
        int held = 0;
        for (int i = 0; i < 64 && held < 2; ++i) {
            const bytes m = message_number(i);
            unsigned char s[32];
            crypto_core_ed25519_scalar_random(s);
            const key r = base_times(s);
            const auto h = challenge(r, t, m);
            if (h[0] % 8 != 0) continue;
            ++held;
            EXPECT_FALSE(verdict(join(r, s), m, t, "small-order A"));
        }
        EXPECT_EQ(held, 2);
    }
}

TEST_F(Ed25519, AgreesOnKeysWithASmallOrderPart) {
    // A = a B + T (T of order 8): S = r + h a satisfies S B = R + h A exactly
    // when h T is the identity. Neither side multiplies by the cofactor, so
    // both accept those and refuse the rest.
    unsigned char a[32];
    crypto_core_ed25519_scalar_random(a);
    const key mixed = add_points(base_times(a), small_order_points()[5]);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 48; ++i) {
        const bytes m = message_number(i);
        (verdict(sign_with(a, mixed, m), m, mixed, "mixed key") ? accepted : refused) += 1;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    // The signer's own key, unchanged, for contrast: all accepted.
    const key plain = base_times(a);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(verdict(sign_with(a, plain, message_number(i)), message_number(i), plain, "plain"));
}

}  // namespace
