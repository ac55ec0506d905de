/*
 * Checks the signify readers with one genuine key and signature as the sound input. Two helpers
 * reduce a parse to its verdict and throw the parsed parts away. The cases mostly build variants
 * of the same two Base64 lines, changing one property at a time, so that a wrong verdict points to
 * the rule concerned. The first test also compares decoded bytes, so a reader that accepts a file
 * but cuts it at the wrong offsets fails as well.
 */
#include "crypto/signify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A key and a signature of "hello\n" that signify-openbsd made.
const std::string KEY_LINE = "RWQZ4OTEaqgmKceUKvj8TH+ZPo+opkaE/Zc0fthVD0Vif7YfQJbrLQfK";
// Built from KEY_LINE, which must stay defined above it: objects of one source file are
// initialized in the order of their definitions.
const std::string KEY = "untrusted comment: signify public key\n" + KEY_LINE + "\n";
// 74 bytes are 592 bits, so 99 letters and one '=' make the 100 characters; the 42 bytes of a key
// fill 56 letters with no padding.
const std::string SIGNATURE_LINE =
    "RWQZ4OTEaqgmKUOkCC4Kjua6/fOnj2PnshMf0KRdmjrlkqJgeoCRUOCUuxEbfFo4+j61qZpEsI6AV4HbD1pRrRIrXW/6C1nH1w0=";
const std::string SIGNATURE = "untrusted comment: verify with k.pub\n" + SIGNATURE_LINE + "\n";
// The key number, the public key's first bytes and the signature's last.
const unsigned char NUMBER[8] = {0x19, 0xe0, 0xe4, 0xc4, 0x6a, 0xa8, 0x26, 0x29};

// Passes the string's own size, so text holding a NUL reaches the reader whole.
bool key_parses(const std::string& text) {
    signify_key k;
    return signify_parse_key(text.data(), text.size(), k);
}
bool signature_parses(const std::string& text) {
    signify_signature s;
    return signify_parse_signature(text.data(), text.size(), s);
}

TEST(Signify, ReadsTheFilesThatSignifyWrites) {
    signify_key k;
    ASSERT_TRUE(signify_parse_key(KEY.data(), KEY.size(), k));
    EXPECT_EQ(std::memcmp(k.number, NUMBER, 8), 0);
    // The first byte after "Ed" and the eight number bytes. The letters KceU decode to 29 c7 94,
    // so the number's last byte and the key's first share one Base64 group.
    EXPECT_EQ(k.key[0], 0xc7);
    EXPECT_EQ(k.key[31], 0xca);
    signify_signature s;
    ASSERT_TRUE(signify_parse_signature(SIGNATURE.data(), SIGNATURE.size(), s));
    EXPECT_EQ(std::memcmp(s.number, NUMBER, 8), 0);
    EXPECT_EQ(s.signature[0], 0x43);
    // The last group, 1w0=, decodes to d7 0d.
    EXPECT_EQ(s.signature[63], 0x0d);
    // Neither passes for the other.
    EXPECT_FALSE(key_parses(SIGNATURE));
    // The payload length decides here: 56 letters are not the 100 that a signature needs, so no
    // letter is decoded.
    EXPECT_FALSE(signature_parses(KEY));
    unsigned char number[8];
    ASSERT_TRUE(signify_key_number(KEY.data(), KEY.size(), number));
    EXPECT_EQ(std::memcmp(number, NUMBER, 8), 0);
    // The size is tested before the text is searched, so a null pointer with size 0 is never read.
    EXPECT_FALSE(signify_key_number(nullptr, 0, number));
    // The first line takes 38 bytes with its LF, so 40 bytes leave two letters of the 16 needed.
    EXPECT_FALSE(signify_key_number(KEY.data(), 40, number));
}

TEST(Signify, TakesOnlyTheExactForm) {
    const std::string prefix = "untrusted comment: ";
    const std::string line = SIGNATURE_LINE;
    // Most of the texts differ from a good file in one point. For the padding bits, the final 0
    // (value 52) becomes 1 (value 53): both give the last byte 0d, and only the two unused low
    // bits tell them apart.
    struct variant {
        const char* what;
        std::string text;
        bool parses;
    } variants[] = {
        {"CR LF line ends", prefix + "x\r\n" + line + "\r\n", true},
        {"an empty comment", prefix + "\n" + line + "\n", true},
        {"the longest comment", prefix + std::string(SIGNIFY_COMMENT_MAX_CHARS, 'c') + "\n" + line + "\n", true},
        {"a comment holding anything but LF", prefix + std::string("\x01\x7f\xff\r\x00z", 6) + "\n" + line + "\n", true},
        {"too long a comment", prefix + std::string(SIGNIFY_COMMENT_MAX_CHARS + 1, 'c') + "\n" + line + "\n", false},
        {"no line end after the Base64", prefix + "x\n" + line, false},
        {"a CR alone after the Base64", prefix + "x\n" + line + "\r", false},
        {"an empty line after it", prefix + "x\n" + line + "\n\n", false},
        {"more after it", prefix + "x\n" + line + "\nmore\n", false},
        {"no first line end", prefix + "x", false},
        {"the comment's prefix without its blank", "untrusted comment:x\n" + line + "\n", false},
        {"the comment's prefix in capitals", "Untrusted comment: x\n" + line + "\n", false},
        {"a blank before the Base64", prefix + "x\n " + line + "\n", false},
        {"a blank after it", prefix + "x\n" + line + " \n", false},
        {"the line in two", prefix + "x\n" + line.substr(0, 50) + "\n" + line.substr(50) + "\n", false},
        {"no padding", prefix + "x\n" + line.substr(0, 99) + "\n", false},
        {"double padding", prefix + "x\n" + line + "=\n", false},
        {"padding bits set", prefix + "x\n" + line.substr(0, 98) + "1=\n", false},
        {"a letter cut", prefix + "x\n" + line.substr(1) + "\n", false},
        {"four letters cut", prefix + "x\n" + line.substr(4) + "\n", false},
        {"four letters added", prefix + "x\n" + "AAAA" + line + "\n", false},
        {"a letter outside Base64", prefix + "x\n" + line.substr(0, 10) + "-" + line.substr(11) + "\n", false},
        {"URL-safe Base64", prefix + "x\n" + line.substr(0, 23) + "_" + line.substr(24) + "\n", false},
        {"an algorithm other than Ed", prefix + "x\nRX" + line.substr(2) + "\n", false},
        {"nothing", "", false},
        {"a comment alone", prefix + "x\n", false},
    };
    // Expects rather than asserts, so that one failing variant does not hide the others; its
    // description is printed with the failure.
    for (const variant& v : variants) EXPECT_EQ(signature_parses(v.text), v.parses) << v.what;
    // The largest file that parses is the limit.
    const std::string largest = prefix + std::string(SIGNIFY_COMMENT_MAX_CHARS, 'c') + "\r\n" + line + "\r\n";
    // 19 characters of prefix, 1024 of comment, 100 of Base64 and two CR LF pairs make 1147 bytes.
    EXPECT_EQ(largest.size(), SIGNIFY_FILE_MAX_BYTES);
    EXPECT_TRUE(signature_parses(largest));
}

TEST(Signify, RefusesAKeyOfAnotherLength) {
    // The control: the same short comment with the right payload parses, so the refusals below
    // come from the payload.
    EXPECT_TRUE(key_parses("untrusted comment: k\n" + KEY_LINE + "\n"));
    // A byte more: 43 bytes in 60 letters with one '='.
    EXPECT_FALSE(key_parses("untrusted comment: k\n" + KEY_LINE + "AAA=\n"));
    // 52 letters hold 39 bytes, three fewer than a key file needs.
    EXPECT_FALSE(key_parses("untrusted comment: k\n" + KEY_LINE.substr(0, 52) + "\n"));
    // A secret key file: the same first line, a longer payload.
    EXPECT_FALSE(key_parses("untrusted comment: signify secret key\nRWRCSwAAAAABANO4UFYeBncqUogO87Pv8CuwEILj" + KEY_LINE + "\n"));
}

}  // namespace
