// MOVRASIG.EXE's checks, compiled for the host, against the host's own
// (platform/verify.h, libsodium): the same result for every case, the
// checks in the same order.
#include "movrasig/checks.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>

#include "crypto/sha512.h"
#include "platform/verify.h"
#include "scratch.h"

namespace {

// Three bytes become four letters. A last group of one or two bytes is filled up with zero bits
// and ends in "==" or "=". The 42 bytes of a public key file make 56 letters without padding, the
// 74 of a signature file 100 characters with one "=".
std::string base64(const unsigned char* p, std::size_t n) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        // The first byte goes highest in a 24-bit number that is then cut into four values of 6
        // bits. The two bytes "Ed" alone give 0x456400, so 17, 22, 16 and a pad: "RWQ=".
        const unsigned v = (p[i] << 16) | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += letters[v >> 18];
        out += letters[(v >> 12) & 63];
        out += i + 1 < n ? letters[(v >> 6) & 63] : '=';
        out += i + 2 < n ? letters[v & 63] : '=';
    }
    return out;
}

std::string hex(const unsigned char* p, std::size_t n) {
    std::string out;
    // Two digits and the NUL that snprintf adds.
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

// A signify key pair: the number, the public key file's text, the secret key.
struct signer {
    unsigned char number[8], pk[32], sk[64];
    explicit signer(unsigned char first) {
        crypto_sign_keypair(pk, sk);
        // Numbers count up from `first`: 0x10 gives 0x10 to 0x17, so signers made from 0x10 and
        // 0x20 never share one.
        for (int i = 0; i < 8; ++i) number[i] = static_cast<unsigned char>(first + i);
    }
    // The 42 bytes are "Ed", the 8 of the number and the 32 of the key. A `key` passed in replaces
    // the last part alone, so the file keeps this signer's number with another's key.
    std::string public_file(const unsigned char* key = nullptr) const {
        unsigned char b[42] = {'E', 'd'};
        std::memcpy(b + 2, number, 8);
        std::memcpy(b + 10, key ? key : pk, 32);
        return "untrusted comment: signify public key\n" + base64(b, sizeof b) + "\n";
    }
    // The 74 bytes are "Ed", the number and the 64 of the signature. Lines end in CR LF here and
    // in LF in the public key file, so both line ends are read.
    std::string signature_file(const std::string& message) const {
        unsigned char b[74] = {'E', 'd'};
        std::memcpy(b + 2, number, 8);
        crypto_sign_detached(b + 10, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        return "untrusted comment: verify with key.pub\r\n" + base64(b, sizeof b) + "\r\n";
    }
};

class Checks : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        // sodium_init gives 1 when it has already run in this process, so only a negative result
        // is a failure.
        ASSERT_GE(sodium_init(), 0);
    }

    // Both implementations' results, which must agree; that result.
    int signature_result(const char* key, const char* data, const char* sig, const std::string& label) {
        // Both buffers start as zeros, so they still agree when a check ends before it writes a
        // number, and differ when just one of the two writes one.
        unsigned char ours[8] = {}, theirs[8] = {};
        const int own = check_signature(key, data, sig, ours);
        const int host = dos_verify_signature(key, data, sig, theirs);
        EXPECT_EQ(own, host) << label;
        EXPECT_EQ(std::memcmp(ours, theirs, 8), 0) << label;
        return host;
    }
    // The own check takes the digest as bytes, the host's as text. The conversion's result is
    // ignored, so `digest_hex` must be 128 valid digits; malformed ones go to dos_verify_file
    // directly.
    int file_result(const char* path, unsigned long size, const std::string& digest_hex, const std::string& label) {
        unsigned char digest[SHA512_BYTES] = {};
        (void)sha512_from_hex(digest_hex.data(), digest_hex.size(), digest);
        const int own = check_file(path, size, digest);
        const int host = dos_verify_file(path, size, digest_hex.c_str());
        EXPECT_EQ(own, host) << label;
        return host;
    }
};

TEST_F(Checks, AnswerAlikeInTheSameOrder) {
    const signer a(0x10), b(0x20);
    const std::string message = "Format: 1\nOrigin: CORVANE\nDate: 2026-12-01\n";
    write_file("INDEX.TXT", message);
    write_file("INDEX.SIG", a.signature_file(message));
    write_file("OTHER.SIG", b.signature_file(message));
    write_file("A.PUB", a.public_file());
    write_file("B.PUB", b.public_file());
    // a's number, b's key: the numbers agree, the signature does not verify.
    write_file("MIXED.PUB", a.public_file(b.pk));
    write_file("BAD.PUB", "untrusted comment: k\nnot base64\n");
    // As many characters as a real signature has, but "A" is letter 0, so they decode to zeros
    // without the leading "Ed".
    write_file("BAD.SIG", "untrusted comment: s\n" + std::string(100, 'A') + "\n");
    write_file("CHANGED.TXT", message + " ");
    make_dir("FOLDER");
    // Rows with two faults fix the order of the checks: a missing signature file answers before a
    // missing key, and a missing or malformed key before a malformed signature.
    struct row {
        const char *key, *data, *sig;
        int result;
    } rows[] = {
        {"C:\\A.PUB", "C:\\INDEX.TXT", "C:\\INDEX.SIG", VERIFY_OK},
        {"C:\\A.PUB", "C:\\CHANGED.TXT", "C:\\INDEX.SIG", VERIFY_NOT_VERIFIED},
        {"C:\\MIXED.PUB", "C:\\INDEX.TXT", "C:\\INDEX.SIG", VERIFY_NOT_VERIFIED},
        {"C:\\A.PUB", "C:\\INDEX.TXT", "C:\\OTHER.SIG", VERIFY_OTHER_KEY},
        {"C:\\B.PUB", "C:\\INDEX.TXT", "C:\\OTHER.SIG", VERIFY_OK},
        {"C:\\A.PUB", "C:\\INDEX.TXT", "C:\\BAD.SIG", VERIFY_BAD_SIGNATURE},
        {"C:\\BAD.PUB", "C:\\INDEX.TXT", "C:\\BAD.SIG", VERIFY_BAD_KEY},
        {"C:\\NONE.PUB", "C:\\INDEX.TXT", "C:\\BAD.SIG", VERIFY_NO_KEY},
        {"C:\\NONE.PUB", "C:\\INDEX.TXT", "C:\\NONE.SIG", VERIFY_UNREADABLE},
        {"C:\\A.PUB", "C:\\NONE.TXT", "C:\\INDEX.SIG", VERIFY_UNREADABLE},
        {"C:\\NONE.PUB", "C:\\NONE.TXT", "C:\\NONE.SIG", VERIFY_UNREADABLE},
        {"C:\\A.PUB", "C:\\FOLDER", "C:\\INDEX.SIG", VERIFY_UNREADABLE},
        {"C:\\A.PUB", "NUL", "C:\\INDEX.SIG", VERIFY_UNREADABLE},
        {"NUL", "C:\\INDEX.TXT", "C:\\INDEX.SIG", VERIFY_BAD_KEY},
    };
    // Each row is held against a fixed result as well, so a mistake that both implementations
    // share fails too.
    for (const row& r : rows) {
        const std::string label = std::string(r.key) + " " + r.data + " " + r.sig;
        EXPECT_EQ(signature_result(r.key, r.data, r.sig, label), r.result) << label;
    }
    // The table shows only that both give the same number; this ties it to the signer's own, 0x20
    // to 0x27.
    unsigned char number[8];
    ASSERT_EQ(dos_verify_signature("C:\\B.PUB", "C:\\INDEX.TXT", "C:\\OTHER.SIG", number), VERIFY_OK);
    EXPECT_EQ(std::memcmp(number, b.number, 8), 0);
}

TEST_F(Checks, CompareSizeAndDigest) {
    // More than 65535 bytes: a size cut to 16 bits would be 4464 and not match.
    const std::string content(70000, 'z');
    write_file("A.ZIP", content);
    write_file("EMPTY.ZIP", "");
    unsigned char d[crypto_hash_sha512_BYTES], e[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(d, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    crypto_hash_sha512(e, nullptr, 0);
    std::string digest = hex(d, sizeof d), empty = hex(e, sizeof e);
    EXPECT_EQ(file_result("C:\\A.ZIP", 70000, digest, "match"), VERIFY_OK);
    // hex writes small letters. The digest stays in capitals for the rest of the test.
    for (char& c : digest) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(file_result("C:\\A.ZIP", 70000, digest, "capitals"), VERIFY_OK);
    EXPECT_EQ(file_result("C:\\EMPTY.ZIP", 0, empty, "empty"), VERIFY_OK);
    // The digest is right in these two cases, so the size alone must make them fail, one byte off
    // either way.
    EXPECT_EQ(file_result("C:\\A.ZIP", 69999, digest, "longer than said"), VERIFY_MISMATCH);
    EXPECT_EQ(file_result("C:\\A.ZIP", 70001, digest, "shorter than said"), VERIFY_MISMATCH);
    EXPECT_EQ(file_result("C:\\A.ZIP", 70000, empty, "another digest"), VERIFY_MISMATCH);
    EXPECT_EQ(file_result("C:\\NONE.ZIP", 0, empty, "missing"), VERIFY_UNREADABLE);
    // NUL reads as an empty file, so size 0 and the digest of nothing would both match if it were
    // opened like one.
    EXPECT_EQ(file_result("NUL", 0, empty, "a device"), VERIFY_UNREADABLE);
    // Text of 127 digits, then 128 characters with a "g" at the end. check_file takes bytes and
    // has no such case.
    EXPECT_EQ(dos_verify_file("C:\\A.ZIP", 70000, digest.substr(1).c_str()), VERIFY_USAGE);
    EXPECT_EQ(dos_verify_file("C:\\A.ZIP", 70000, (digest.substr(1) + "g").c_str()), VERIFY_USAGE);
}

TEST_F(Checks, ReadTheWholeCheckListBeforeAnyFile) {
    write_file("A.ZIP", "aaa");
    write_file("B.ZIP", "bbbb");
    unsigned char a[64], b[64];
    crypto_hash_sha512(a, reinterpret_cast<const unsigned char*>("aaa"), 3);
    crypto_hash_sha512(b, reinterpret_cast<const unsigned char*>("bbbb"), 4);
    // Neither line has its end, so each row chooses one. Both sizes are a single digit, so
    // substr(1) with another digit in front changes the size alone: "9" claims 9 bytes for the 3
    // of A.ZIP.
    const std::string line_a = "3 " + hex(a, 64) + " C:\\A.ZIP", line_b = "4 " + hex(b, 64) + " C:\\B.ZIP";
    // The mismatch followed by a bad line proves the order: checking files while reading would
    // answer VERIFY_MISMATCH. The size of twenty nines is beyond even 64 bits, which end near
    // 1.8e19.
    struct row {
        const char* what;
        std::string list;
        int result;
    } rows[] = {
        {"two files", line_a + "\r\n" + line_b + "\r\n", VERIFY_OK},
        {"no last line end", line_a + "\n" + line_b, VERIFY_OK},
        {"the second does not match", line_a + "\n" + "5" + line_b.substr(1) + "\n", VERIFY_MISMATCH},
        {"the first is missing", "3 " + hex(a, 64) + " C:\\NONE.ZIP\n" + line_b + "\n", VERIFY_UNREADABLE},
        {"a mismatch, then a line of another form", "9" + line_a.substr(1) + "\nbad\n", VERIFY_USAGE},
        {"an empty line", line_a + "\n\n" + line_b + "\n", VERIFY_USAGE},
        {"two blanks", "3  " + hex(a, 64) + " C:\\A.ZIP\n", VERIFY_USAGE},
        {"no file", "3 " + hex(a, 64) + " \n", VERIFY_USAGE},
        {"a size too large", "99999999999999999999 " + hex(a, 64) + " C:\\A.ZIP\n", VERIFY_USAGE},
        {"too long a line", line_a + std::string(300, 'x') + "\n", VERIFY_USAGE},
        {"nothing", "", VERIFY_USAGE},
    };
    for (const row& r : rows) {
        write_file("LIST.CHK", r.list);
        EXPECT_EQ(check_list("C:\\LIST.CHK"), r.result) << r.what;
    }
    // A list that is not there differs from an empty one, which is VERIFY_USAGE above.
    EXPECT_EQ(check_list("C:\\NONE.CHK"), VERIFY_UNREADABLE);
}

}  // namespace
