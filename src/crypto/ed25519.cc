// Ed25519 verification for the 386: field elements in ten limbs of 26 and
// 25 bits, products of 32 by 32 bits summed in 64, every product a loop over
// the columns of its result. The points are twisted Edwards points in
// extended coordinates; the two scalar multiplications share one chain of
// doublings, each scalar in signed digits of five bits.
#include "crypto/ed25519.h"

#include <cstring>

namespace {

using fe = fe25519;
constexpr int LIMBS = 10;

// The bits of limb i: 26 for even i, 25 for odd.
constexpr int limb_bits(int i) { return 26 - (i & 1); }

constexpr fe ONE = {{1}};

// Four-byte alignment is all the 386 needs; an eight-byte one would cost
// the frame a register.
using wide_sum = std::uint64_t __attribute__((aligned(4)));

// Constants of the curve, little-endian.
// d = -121665/121666
constexpr unsigned char CURVE_D[32] = {
    0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
    0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
// 2d
constexpr unsigned char CURVE_2D[32] = {
    0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83, 0x82, 0x9a, 0x14, 0xe0, 0x00,
    0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80, 0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24};
// A square root of -1: 2^((p-1)/4)
constexpr unsigned char SQRT_M1[32] = {
    0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f,
    0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// The base point: y = 4/5, x the even root.
constexpr unsigned char BASE_X[32] = {
    0x1a, 0xd5, 0x25, 0x8f, 0x60, 0x2d, 0x56, 0xc9, 0xb2, 0xa7, 0x25, 0x95, 0x60, 0xc7, 0x2c, 0x69,
    0x5c, 0xdc, 0xd6, 0xfd, 0x31, 0xe2, 0xa4, 0xc0, 0xfe, 0x53, 0x6e, 0xcd, 0xd3, 0x36, 0x69, 0x21};
constexpr unsigned char BASE_Y[32] = {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
// y^2 of the points of order 8 (their y is a root of d y^4 + 2 y^2 - 1).
constexpr unsigned char ORDER8_Y2[32] = {
    0x91, 0x52, 0x15, 0x9c, 0x85, 0x91, 0x47, 0xae, 0x03, 0xa1, 0xf0, 0xb4, 0x34, 0x9e, 0xdf, 0x6b,
    0x05, 0x9c, 0x60, 0xba, 0xc2, 0xeb, 0xc2, 0xc2, 0x57, 0xb2, 0xd5, 0x8b, 0x5b, 0x12, 0xb9, 0x76};
// The group order L = 2^252 + 27742317777372353535851937790883648493.
constexpr unsigned char GROUP_ORDER[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// ---- the field: integers modulo p = 2^255 - 19 ---------------------------
// Limb i weighs 2^ceil(25.5 i). Between operations every limb holds at most
// its bits plus a small carry, which every operation below accepts.

constexpr std::uint32_t MASK26 = (1u << 26) - 1, MASK25 = (1u << 25) - 1;

// Moves what each limb holds above its bits into the next; 2^255 is 19.
// Limbs go in pairs, so that every shift is by a constant.
void carry(fe& h) {
    std::uint32_t c = 0;
    for (int i = 0; i < LIMBS; i += 2) {
        h.v[i] += c;
        c = h.v[i] >> 26;
        h.v[i] &= MASK26;
        h.v[i + 1] += c;
        c = h.v[i + 1] >> 25;
        h.v[i + 1] &= MASK25;
    }
    h.v[0] += 19 * c;
}

void fe_add(fe& h, const fe& f, const fe& g) {
    for (int i = 0; i < LIMBS; ++i) h.v[i] = f.v[i] + g.v[i];
    carry(h);
}

// 2p in limbs exceeds every limb of g, so no limb goes below zero.
void fe_sub(fe& h, const fe& f, const fe& g) {
    for (int i = 0; i < LIMBS; i += 2) {
        h.v[i] = f.v[i] + 2 * MASK26 - g.v[i];
        h.v[i + 1] = f.v[i + 1] + 2 * MASK25 - g.v[i + 1];
    }
    h.v[0] -= 2 * 18;
    carry(h);
}

// Column k of f g sums f[i] g[j] over i + j = k and, times 19, over
// i + j = k + 10; where i and j are both odd the product counts twice (their
// weights add to one bit more than the column's). Both odd happens in the
// even columns only, with every odd i there: those columns take f with its
// odd limbs doubled. The row `wide` holds 19 g[u] at u < 10 and g[u - 10]
// above, so column k is the sum of f[i] wide[k + 10 - i].
void fe_mul(fe& h, const fe& f, const fe& g) {
    std::uint32_t wide[2 * LIMBS], doubled[LIMBS];
    for (int i = 0; i < LIMBS; i += 2) {
        wide[i] = 19 * g.v[i];
        wide[i + 1] = 19 * g.v[i + 1];
        wide[i + LIMBS] = g.v[i];
        wide[i + LIMBS + 1] = g.v[i + 1];
        doubled[i] = f.v[i];
        doubled[i + 1] = f.v[i + 1] << 1;
    }
    wide_sum column[LIMBS];
    for (int k = 0; k < LIMBS; ++k) {
        const std::uint32_t* a = (k & 1) ? f.v : doubled;
        const std::uint32_t* b = wide + k + LIMBS;
        std::uint64_t sum = 0;
#pragma GCC unroll 10
        for (int i = 0; i < LIMBS; ++i) sum += std::uint64_t{a[i]} * b[-i];
        column[k] = sum;
    }
    std::uint64_t c = 0;
    for (int i = 0; i < LIMBS; i += 2) {
        column[i] += c;
        c = column[i] >> 26;
        h.v[i] = static_cast<std::uint32_t>(column[i]) & MASK26;
        column[i + 1] += c;
        c = column[i + 1] >> 25;
        h.v[i + 1] = static_cast<std::uint32_t>(column[i + 1]) & MASK25;
    }
    // c is below 2^38: 19 c spills from limb 0 into limb 1 alone.
    const std::uint64_t low = h.v[0] + 19 * c;
    h.v[0] = static_cast<std::uint32_t>(low) & MASK26;
    h.v[1] += static_cast<std::uint32_t>(low >> 26);
}

void fe_sq(fe& h, const fe& f) { fe_mul(h, f, f); }

// f squared n times, then times g.
void fe_sq_mul(fe& h, const fe& f, int n, const fe& g) {
    fe t = f;
    for (int i = 0; i < n; ++i) fe_sq(t, t);
    fe_mul(h, t, g);
}

// The low 255 bits of s, little-endian.
void fe_from_bytes(fe& h, const unsigned char s[32]) {
    std::uint64_t bits = 0;
    int have = 0, limb = 0;
    for (int i = 0; i < 32; ++i) {
        bits |= std::uint64_t{s[i]} << have;
        have += 8;
        if (have >= limb_bits(limb)) {
            h.v[limb] = static_cast<std::uint32_t>(bits) & ((1u << limb_bits(limb)) - 1);
            bits >>= limb_bits(limb);
            have -= limb_bits(limb);
            ++limb;
        }
    }
    // Bit 255 is what is left.
}

// The value in [0, p), little-endian.
void fe_to_bytes(unsigned char s[32], const fe& f) {
    fe h = f;
    carry(h);
    carry(h);
    // h is now below 2^255 + 2^26: it is at least p exactly when h + 19
    // reaches 2^255.
    std::uint32_t q = (h.v[0] + 19) >> 26;
    for (int i = 1; i < LIMBS; ++i) q = (h.v[i] + q) >> limb_bits(i);
    // h - q p = h + 19 q - q 2^255: the carry out of the last limb is that
    // 2^255, and goes.
    h.v[0] += 19 * q;
    std::uint32_t c = 0;
    for (int i = 0; i < LIMBS; ++i) {
        h.v[i] += c;
        c = h.v[i] >> limb_bits(i);
        h.v[i] &= (1u << limb_bits(i)) - 1;
    }
    std::uint64_t bits = 0;
    int have = 0, at = 0;
    for (int i = 0; i < LIMBS; ++i) {
        bits |= std::uint64_t{h.v[i]} << have;
        have += limb_bits(i);
        for (; have >= 8; have -= 8, bits >>= 8) s[at++] = static_cast<unsigned char>(bits);
    }
    s[at] = static_cast<unsigned char>(bits);
}

bool fe_is_zero(const fe& f) {
    unsigned char s[32];
    fe_to_bytes(s, f);
    unsigned char any = 0;
    for (unsigned char b : s) any |= b;
    return any == 0;
}

bool fe_is_odd(const fe& f) {
    unsigned char s[32];
    fe_to_bytes(s, f);
    return s[0] & 1;
}

fe fe_constant(const unsigned char s[32]) {
    fe h;
    fe_from_bytes(h, s);
    return h;
}

// z^(2^250 - 1), and z^11 on the way.
void fe_pow_2_250_1(fe& out, fe& z11, const fe& z) {
    fe z2, z9, a, b, c;
    fe_sq(z2, z);
    fe_sq_mul(z9, z2, 2, z);         // z^9
    fe_mul(z11, z9, z2);             // z^11
    fe_sq_mul(a, z11, 1, z9);        // z^(2^5 - 1)
    fe_sq_mul(b, a, 5, a);           // z^(2^10 - 1)
    fe_sq_mul(c, b, 10, b);          // z^(2^20 - 1)
    fe_sq_mul(c, c, 20, c);          // z^(2^40 - 1)
    fe_sq_mul(b, c, 10, b);          // z^(2^50 - 1)
    fe_sq_mul(c, b, 50, b);          // z^(2^100 - 1)
    fe_sq_mul(c, c, 100, c);         // z^(2^200 - 1)
    fe_sq_mul(out, c, 50, b);        // z^(2^250 - 1)
}

// 1/z = z^(p - 2) = z^(2^255 - 21)
void fe_invert(fe& out, const fe& z) {
    fe t, z11;
    fe_pow_2_250_1(t, z11, z);
    fe_sq_mul(out, t, 5, z11);
}

// ---- points ---------------------------------------------------------------
// Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z, on -x^2 + y^2 = 1 + d x^2 y^2.
struct point {
    fe x, y, z, t;
};
// A point ready to be added: Y - X, Y + X, 2 d T, 2 Z.
struct cached {
    fe minus, plus, t2d, z2;
};

constexpr int TABLE_POINTS = 8;  // P, 3P, 5P, ... 15P

void to_cached(cached& c, const point& p) {
    fe_sub(c.minus, p.y, p.x);
    fe_add(c.plus, p.y, p.x);
    fe_mul(c.t2d, p.t, fe_constant(CURVE_2D));
    fe_add(c.z2, p.z, p.z);
}

// p = 2p. T only when an addition comes next. With a = -1, the doubling
// formula of Hisil, Wong, Carter and Dawson with its E, F, G and H negated,
// which spares the negations and leaves each product of two of them as it
// was.
void point_double(point& p, bool with_t) {
    fe a, b, c, e, f, g, h;
    fe_sq(a, p.x);
    fe_sq(b, p.y);
    fe_sq(c, p.z);
    fe_add(c, c, c);
    fe_add(h, a, b);
    fe_add(e, p.x, p.y);
    fe_sq(e, e);
    fe_sub(e, h, e);
    fe_sub(g, a, b);
    fe_add(f, g, c);
    fe_mul(p.x, e, f);
    fe_mul(p.y, g, h);
    fe_mul(p.z, f, g);
    if (with_t) fe_mul(p.t, e, h);
}

// p = p + q, or p - q when `subtract`. T only when wanted.
void point_add(point& p, const cached& q, bool subtract, bool with_t) {
    fe a, b, c, d, e, f, g, h;
    fe_sub(a, p.y, p.x);
    fe_mul(a, a, subtract ? q.plus : q.minus);
    fe_add(b, p.y, p.x);
    fe_mul(b, b, subtract ? q.minus : q.plus);
    fe_mul(c, p.t, q.t2d);
    fe_mul(d, p.z, q.z2);
    fe_sub(e, b, a);
    fe_add(h, b, a);
    if (subtract) {
        fe_add(f, d, c);
        fe_sub(g, d, c);
    } else {
        fe_sub(f, d, c);
        fe_add(g, d, c);
    }
    fe_mul(p.x, e, f);
    fe_mul(p.y, g, h);
    fe_mul(p.z, f, g);
    if (with_t) fe_mul(p.t, e, h);
}

void point_from_affine(point& p, const fe& x, const fe& y) {
    p.x = x;
    p.y = y;
    p.z = ONE;
    fe_mul(p.t, x, y);
}

// P, 3P, ... 15P.
void odd_multiples(cached table[TABLE_POINTS], const point& p) {
    point twice = p, q = p;
    point_double(twice, true);
    cached c2;
    to_cached(c2, twice);
    to_cached(table[0], q);
    for (int i = 1; i < TABLE_POINTS; ++i) {
        point_add(q, c2, false, true);
        to_cached(table[i], q);
    }
}

// ---- scalars ---------------------------------------------------------------
constexpr int SCALAR_BITS = 256;
constexpr int DIGIT_BITS = 5;

// The signed digits of s (below 2^253): each odd and below 16 in size, or
// zero, with at least four zeros after every digit that is not.
void signed_digits(signed char digits[SCALAR_BITS], const unsigned char s[32]) {
    std::uint32_t k[9] = {};
    for (int i = 0; i < 32; ++i) k[i / 4] |= std::uint32_t{s[i]} << (8 * (i % 4));
    for (int i = 0; i < SCALAR_BITS; ++i) {
        int d = 0;
        if (k[0] & 1) {
            d = static_cast<int>(k[0] & ((1u << DIGIT_BITS) - 1));
            if (d > 1 << (DIGIT_BITS - 1)) d -= 1 << DIGIT_BITS;
            // k - d: the low bits were d, so a subtraction borrows nothing
            // and an addition carries only upwards.
            if (d > 0) k[0] -= static_cast<std::uint32_t>(d);
            else
                for (int w = 0, add = -d; add && w < 9; ++w) {
                    k[w] += static_cast<std::uint32_t>(add);
                    add = k[w] < static_cast<std::uint32_t>(add) ? 1 : 0;
                }
        }
        digits[i] = static_cast<signed char>(d);
        for (int w = 0; w < 8; ++w) k[w] = (k[w] >> 1) | (k[w + 1] << 31);
        k[8] >>= 1;
    }
}

// a < b, both little-endian numbers of 32 bytes.
bool less_than(const unsigned char a[32], const unsigned char b[32]) {
    for (int i = 31; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// The 64-byte little-endian number `wide` modulo L, a bit at a time from
// the top: the remainder doubles, takes the next bit, and loses L when it
// reaches it.
void reduce_mod_order(unsigned char out[32], const unsigned char wide[64]) {
    std::uint32_t order[8], r[9] = {};
    for (int i = 0; i < 8; ++i) std::memcpy(&order[i], GROUP_ORDER + 4 * i, 4);
    for (int bit = 511; bit >= 0; --bit) {
        for (int w = 8; w > 0; --w) r[w] = (r[w] << 1) | (r[w - 1] >> 31);
        r[0] = (r[0] << 1) | ((wide[bit / 8] >> (bit % 8)) & 1);
        bool at_least = r[8] != 0;
        if (!at_least) {
            int w = 7;
            while (w > 0 && r[w] == order[w]) --w;
            at_least = r[w] >= order[w];
        }
        if (!at_least) continue;
        std::uint32_t borrow = 0;
        for (int w = 0; w < 8; ++w) {
            const std::uint64_t diff = std::uint64_t{r[w]} - order[w] - borrow;
            r[w] = static_cast<std::uint32_t>(diff);
            borrow = static_cast<std::uint32_t>(diff >> 63);
        }
        r[8] -= borrow;
    }
    std::memcpy(out, r, 32);
}

// ---- encodings ---------------------------------------------------------------

// Of order 1, 2, 4 or 8: y, taken modulo p, is 0, 1 or -1, or the y of a
// point of order 8. The sign bit does not count.
bool small_order(const unsigned char s[32]) {
    fe y, y2, t, u;
    fe_from_bytes(y, s);
    fe_sq(y2, y);
    fe_sub(t, y2, ONE);
    fe_mul(t, t, y);                         // y^3 - y: 0 at 0, 1 and -1
    fe_sub(u, y2, fe_constant(ORDER8_Y2));   // 0 at the order-8 points
    fe_mul(t, t, u);
    return fe_is_zero(t);
}

// y below p, the top bit set aside.
bool canonical(const unsigned char s[32]) {
    unsigned char y[32];
    std::memcpy(y, s, 32);
    y[31] &= 0x7F;
    static constexpr unsigned char P[32] = {
        0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    return less_than(y, P);
}

// The point that s encodes, negated: false when no point has that y.
bool decode_negated(fe& x, fe& y, const unsigned char s[32]) {
    fe y2, u, v, v3, t, check;
    fe_from_bytes(y, s);
    fe_sq(y2, y);
    fe_sub(u, y2, ONE);                       // u = y^2 - 1
    fe_mul(v, y2, fe_constant(CURVE_D));
    fe_add(v, v, ONE);                        // v = d y^2 + 1
    // x = u v^3 (u v^7)^((p - 5) / 8), a root of u / v up to a factor sqrt(-1)
    fe_sq(v3, v);
    fe_mul(v3, v3, v);
    fe_sq(t, v3);
    fe_mul(t, t, v);
    fe_mul(t, t, u);
    fe z11, p250;
    fe_pow_2_250_1(p250, z11, t);
    fe_sq_mul(t, p250, 2, t);                 // (u v^7)^(2^252 - 3)
    fe_mul(t, t, v3);
    fe_mul(x, t, u);
    fe_sq(check, x);
    fe_mul(check, check, v);
    fe_sub(t, check, u);
    if (!fe_is_zero(t)) {
        fe_add(t, check, u);
        if (!fe_is_zero(t)) return false;
        fe_mul(x, x, fe_constant(SQRT_M1));
    }
    // The sign bit names the odd x; negated, the other one.
    if (fe_is_odd(x) == ((s[31] >> 7) != 0)) {
        fe zero = {};
        fe_sub(x, zero, x);
    }
    return true;
}

}  // namespace

void ed25519_start(ed25519_check& c, const unsigned char key[ED25519_KEY_BYTES],
                   const unsigned char signature[ED25519_SIGNATURE_BYTES]) {
    std::memcpy(c.signature, signature, ED25519_SIGNATURE_BYTES);
    c.refused = !less_than(signature + 32, GROUP_ORDER) || small_order(signature) || !canonical(key) ||
                small_order(key) || !decode_negated(c.ax, c.ay, key);
    sha512_init(c.hash);
    sha512_update(c.hash, signature, 32);
    sha512_update(c.hash, key, ED25519_KEY_BYTES);
}

void ed25519_update(ed25519_check& c, const void* data, std::size_t size) {
    if (!c.refused) sha512_update(c.hash, data, size);
}

bool ed25519_finish(ed25519_check& c) {
    if (c.refused) return false;
    unsigned char digest[SHA512_BYTES], h[32];
    sha512_final(c.hash, digest);
    reduce_mod_order(h, digest);
    signed char hd[SCALAR_BITS], sd[SCALAR_BITS];
    signed_digits(hd, h);
    signed_digits(sd, c.signature + 32);

    // R' = h (-A) + S B
    point p;
    cached minus_a[TABLE_POINTS], base[TABLE_POINTS];
    point_from_affine(p, c.ax, c.ay);
    odd_multiples(minus_a, p);
    point_from_affine(p, fe_constant(BASE_X), fe_constant(BASE_Y));
    odd_multiples(base, p);
    p = point{{}, ONE, ONE, {}};
    int i = SCALAR_BITS - 1;
    while (i >= 0 && !hd[i] && !sd[i]) --i;
    for (; i >= 0; --i) {
        point_double(p, hd[i] || sd[i]);
        if (hd[i]) point_add(p, minus_a[(hd[i] < 0 ? -hd[i] : hd[i]) / 2], hd[i] < 0, sd[i] != 0);
        if (sd[i]) point_add(p, base[(sd[i] < 0 ? -sd[i] : sd[i]) / 2], sd[i] < 0, false);
    }

    fe zi, x, y;
    fe_invert(zi, p.z);
    fe_mul(x, p.x, zi);
    fe_mul(y, p.y, zi);
    unsigned char r[32];
    fe_to_bytes(r, y);
    r[31] |= static_cast<unsigned char>(fe_is_odd(x) << 7);
    return std::memcmp(r, c.signature, 32) == 0;
}

bool ed25519_verify(const unsigned char signature[ED25519_SIGNATURE_BYTES], const void* message,
                    std::size_t size, const unsigned char key[ED25519_KEY_BYTES]) {
    ed25519_check c;
    ed25519_start(c, key, signature);
    ed25519_update(c, message, size);
    return ed25519_finish(c);
}
