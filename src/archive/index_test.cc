/*
 * Feeds index texts, written as files into a scratch DOS drive, to the reader and compares what
 * comes back with tables of expected verdicts. The fixture owns one reader and one header. A test
 * opens a text, walks or searches the offers, and closes the reader before opening the next text
 * in a loop. The tables hold small variations of a good header or stanza, so a failing row names
 * the rule that changed. The line meter is checked against the reader over the same texts, and the
 * field rules that need no file are called directly at the end.
 */
#include "archive/index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "scratch.h"

namespace {

// Ends with its last field's line end but no empty line, so a test can append further header
// fields. The "\n" that the tests put after it makes the empty line that closes the header.
const std::string HEADER = "Format: 1\nOrigin: CORVANE\nDate: 2024-05-01\n";
// Two digits a byte: 128 digits give the 64 of SHA512_BYTES.
const std::string HASH(128, 'a');

// A stanza with each required field once. `extra` lands in the same stanza, so a field given there
// a second time breaks it. No empty line follows: the caller puts "\n" between stanzas. File is
// built from `name`, so a bad name spoils the File line too.
std::string stanza(const std::string& name, const std::string& version = "1.0", const std::string& extra = "") {
    return "Package: " + name + "\nVersion: " + version + "\nFile: " + name + ".zip\nSize: 10\nSHA512: " + HASH +
           "\n" + extra;
}

class Index : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        // On the heap because of the reader's size. Its `file` starts as nullptr, so TearDown may
        // close it even when the test opened nothing.
        reader_ = std::make_unique<index_reader>();
    }
    void TearDown() override {
        // Closed before the base class tears down, so a test that stops at a failed ASSERT, or
        // ends without closing, still gives its stream back.
        index_close(*reader_);
        ScratchDos::TearDown();
    }

    // Replaces INDEX.TXT and starts the reader over on it. It does not close what the reader held
    // before; tests that loop call index_close first.
    int open(const std::string& text) {
        write_file("INDEX.TXT", text);
        return index_open(*reader_, "C:\\INDEX.TXT", header_);
    }

    // Every offer as "NAME" or "NAME (repeat)", then the code that ended the walk.
    std::vector<std::string> walk(const std::string& text) {
        // A failed open is reported by EXPECT only and the walk goes on; index_next then gives
        // INDEX_END and the list comes back empty.
        std::vector<std::string> got;
        EXPECT_EQ(open(text), INDEX_OK);
        int r;
        while ((r = index_next(*reader_)) == INDEX_OFFER) {
            // Asked before the next index_next, since the answer concerns the last offer only.
            const int repeated = index_repeated(*reader_);
            // A negative answer, a failed look back, shows as " ?" and so matches no expected
            // name.
            got.push_back(std::string(reader_->offer.name) + (repeated == 1 ? " (repeat)" : repeated == 0 ? "" : " ?"));
        }
        // A normal end adds nothing; a failure adds its code, so a line too long shows as "end
        // -2".
        if (r != INDEX_END) got.push_back("end " + std::to_string(r));
        return got;
    }

    std::unique_ptr<index_reader> reader_;
    // Filled by open(). After INDEX_MALFORMED its fields mean nothing and must not be compared.
    index_header header_;
};

TEST_F(Index, HeaderVerdicts) {
    // "X-Note: " is 8 characters, so the whole is 8 + 4087 = 4095, the longest line allowed. One
    // more "n" makes it 4096. The field is unknown to Format 1, so its length alone can change a
    // verdict.
    const std::string long_field = "X-Note: " + std::string(INDEX_LINE_MAX_CHARS - 8, 'n');
    // The rows for a malformed header leave origin and days at "" and 0, as these are not
    // compared. An origin that breaks the name rule, such as the nine characters of CORVANE12,
    // still opens with INDEX_OK but comes back empty. Format must be 1 to the letter: "1.0" and "1
    // " both count as another format.
    struct Case {
        const char* what;
        std::string text;
        int verdict;
        const char* origin;
        unsigned long date, valid_until;
    } cases[] = {
        {"plain", HEADER, INDEX_OK, "CORVANE", 20240501, 0},
        {"valid until", HEADER + "Valid-Until: 2024-06-30\n", INDEX_OK, "CORVANE", 20240501, 20240630},
        {"CR LF, any case, blanks and tabs", "format:1\r\nORIGIN:\t corvane\r\ndAtE:  2024-05-01\r\n\r\n", INDEX_OK,
         "corvane", 20240501, 0},
        {"fields of a later format", "X-Mirror: a\nFormat: 1\nOrigin: R\nX-Mirror: b\nDate: 2024-05-01\n", INDEX_OK, "R",
         20240501, 0},
        {"empty lines before it", "\n\r\n" + HEADER, INDEX_OK, "CORVANE", 20240501, 0},
        {"no line end at the end", "Format: 1\nOrigin: R\nDate: 2024-05-01", INDEX_OK, "R", 20240501, 0},
        {"a line of 4095 characters", HEADER + long_field + "\r\n", INDEX_OK, "CORVANE", 20240501, 0},
        {"leap day", "Format: 1\nOrigin: R\nDate: 2024-02-29\nValid-Until: 2000-02-29\n", INDEX_OK, "R", 20240229,
         20000229},
        {"origin too long", "Format: 1\nOrigin: CORVANE12\nDate: 2024-05-01\n", INDEX_OK, "", 20240501, 0},
        {"origin no name", "Format: 1\nOrigin: COR VANE\nDate: 2024-05-01\n", INDEX_OK, "", 20240501, 0},
        {"origin with a trailing blank", "Format: 1\nOrigin: R \nDate: 2024-05-01\n", INDEX_OK, "", 20240501, 0},
        {"format 2", "Format: 2\nOrigin: R\nDate: 2024-05-01\n", INDEX_NEWER_FORMAT, "R", 20240501, 0},
        {"format 1.0", "Format: 1.0\nOrigin: R\nDate: 2024-05-01\n", INDEX_NEWER_FORMAT, "R", 20240501, 0},
        {"format with a trailing blank", "Format: 1 \nOrigin: R\nDate: 2024-05-01\n", INDEX_NEWER_FORMAT, "R",
         20240501, 0},
        {"format 2 and no date", "Format: 2\nOrigin: R\n", INDEX_MALFORMED, "", 0, 0},
        {"empty file", "", INDEX_MALFORMED, "", 0, 0},
        {"empty lines only", "\n\n\r\n", INDEX_MALFORMED, "", 0, 0},
        {"no format", "Origin: R\nDate: 2024-05-01\n", INDEX_MALFORMED, "", 0, 0},
        {"no origin", "Format: 1\nDate: 2024-05-01\n", INDEX_MALFORMED, "", 0, 0},
        {"no date", "Format: 1\nOrigin: R\n", INDEX_MALFORMED, "", 0, 0},
        {"header after an empty line is a stanza", "Format: 1\nOrigin: R\n\nDate: 2024-05-01\n", INDEX_MALFORMED, "", 0, 0},
        {"format twice", "Format: 1\n" + HEADER, INDEX_MALFORMED, "", 0, 0},
        {"date twice, alike", HEADER + "date: 2024-05-01\n", INDEX_MALFORMED, "", 0, 0},
        {"valid until twice", HEADER + "Valid-Until: 2024-06-01\nValid-Until: 2024-06-01\n", INDEX_MALFORMED, "", 0, 0},
        {"a line that is no field", HEADER + "just words\n", INDEX_MALFORMED, "", 0, 0},
        {"an empty field name", HEADER + ": x\n", INDEX_MALFORMED, "", 0, 0},
        {"a line of 4096 characters", HEADER + long_field + "n\n", INDEX_MALFORMED, "", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open(c.text), c.verdict) << c.what;
        // A malformed header's fields are no answer.
        if (c.verdict != INDEX_MALFORMED) {
            EXPECT_STREQ(header_.origin, c.origin) << c.what;
            EXPECT_EQ(header_.date, c.date) << c.what;
            EXPECT_EQ(header_.valid_until, c.valid_until) << c.what;
        }
        // INDEX_NEWER_FORMAT fills the header but, like the other failures, leaves the reader with
        // nothing to offer.
        if (c.verdict != INDEX_OK) {
            EXPECT_EQ(index_next(*reader_), INDEX_END) << c.what << ": offers nothing";
        }
        index_close(*reader_);
    }
    // No test text goes to this name, so the open itself fails. The reader has been through every
    // row before and must still answer correctly.
    EXPECT_EQ(index_open(*reader_, "C:\\NONE.TXT", header_), INDEX_UNREADABLE);
    EXPECT_EQ(index_next(*reader_), INDEX_END);
}

// Each text is tried as the required Date and as the optional Valid-Until. A bad Valid-Until must
// fail the header and not pass for one that was left out. 1900 is no leap year, being divisible by
// 100 but not by 400. "+024-05-01" has the right length, so only a check for digits at each place
// refuses it.
TEST_F(Index, DaysThatAreNoDays) {
    for (const char* day : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-05-00",
                            "2024-5-01", "24-05-01", "2024/05/01", "2024-05-01 ", "2024-05-1x",
                            "+024-05-01", ""}) {
        EXPECT_EQ(open("Format: 1\nOrigin: R\nDate: " + std::string(day) + "\n"), INDEX_MALFORMED) << day;
        index_close(*reader_);
        EXPECT_EQ(open(HEADER + "Valid-Until: " + day + "\n"), INDEX_MALFORMED) << day;
        index_close(*reader_);
    }
    unsigned long day = 0;
    // The ends of the range. 0000-01-01 becomes the number 101, which stays distinct from the 0
    // that stands for no day.
    for (const char* good : {"0000-01-01", "9999-12-31", "2000-02-29", "2024-12-31", "2023-11-30"})
        EXPECT_TRUE(parse_day(good, 10, day)) << good;
    char text[DAY_TEXT_SIZE];
    format_day(20240301, text);
    EXPECT_STREQ(text, "2024-03-01");
    // 10101 is year 1, month 1, day 1: each part must be padded with zeros to its full width.
    format_day(10101, text);
    EXPECT_STREQ(text, "0001-01-01");
}

// Shows which stanzas offer a package and that a refused one is skipped without ending the walk.
TEST_F(Index, WhatAStanzaOffers) {
    const std::string h = "SHA512: " + HASH + "\n";
    const std::string base = "Version: 1\nSize: 10\n" + h;  // with Package and File
    // The Size rows turn on the value, not the digit count: 4294967295 fits 32 bits, 4294967296
    // does not, and 24 digits that come to 12 do. The bad SHA512 digits are the neighbours of the
    // valid ranges: "/" and ":" around 0 to 9, "@" and "G" around A to F, "`" and "g" around a to
    // f. The byte E6 is negative where char is signed. The File with a zero byte is built with its
    // length, 11, or the string would end at greet.zip and be a good one.
    struct Case {
        const char* what;
        std::string text;
        bool offered;
    } cases[] = {
        {"every field", stanza("greet", "1.0", "Description: Says hello.\n"), true},
        {"no description", stanza("greet"), true},
        {"fields in any order and case", "sha512: " + HASH + "\nFILE: GREET.7Z\nsize:0\nVERSION:\nPackage: greet\n",
         true},
        {"fields of a later format, twice", stanza("greet", "1", "X-Tag: a\nX-Tag: b\n"), true},
        {"CR LF", "Package: greet\r\nVersion: 1\r\nFile: greet.zip\r\nSize: 1\r\n" + h, true},
        {"no package", "File: greet.zip\n" + base, false},
        {"no version", "Package: greet\nFile: greet.zip\nSize: 10\n" + h, false},
        {"no file", "Package: greet\n" + base, false},
        {"no size", "Package: greet\nFile: greet.zip\nVersion: 1\n" + h, false},
        {"no sha512", "Package: greet\nFile: greet.zip\nVersion: 1\nSize: 10\n", false},
        {"version twice", stanza("greet", "1", "Version: 1\n"), false},
        {"description twice", stanza("greet", "1", "Description: a\ndescription: a\n"), false},
        {"package twice", stanza("greet", "1", "Package: greet\n"), false},
        {"a line that is no field", stanza("greet", "1", "continued\n"), false},
        {"a continuation line", stanza("greet", "1", "Description: a\n b\n"), false},
        {"name of nine", stanza("greetings"), false},
        {"name with a dot", stanza("gr.et"), false},
        {"name with a blank", "Package: gr et\nFile: gr et.zip\n" + base, false},
        {"name with a trailing blank", "Package: greet \nFile: greet.zip\n" + base, false},
        {"empty name", "Package:\nFile: .zip\n" + base, false},
        {"device CON", stanza("CON"), false},
        {"device nul", stanza("nul"), false},
        {"device com1", stanza("com1"), false},
        {"device LPT3", stanza("LPT3"), false},
        {"COM5 is no device", stanza("COM5"), true},
        {"LPT4 is no device", stanza("LPT4"), true},
        {"CONS is no device", stanza("CONS"), true},
        {"file in capitals", "Package: greet\nFile: GREET.ZIP\n" + base, true},
        {"file of another package", "Package: greet\nFile: other.zip\n" + base, false},
        {"file in a folder", "Package: greet\nFile: ..\\..\\greet.zip\n" + base, false},
        {"file on a drive", "Package: greet\nFile: C:\\greet.zip\n" + base, false},
        {"file with a slash", "Package: greet\nFile: x/greet.zip\n" + base, false},
        {"file of another kind", "Package: greet\nFile: greet.rar\n" + base, false},
        {"file without extension", "Package: greet\nFile: greet\n" + base, false},
        {"file with two extensions", "Package: greet\nFile: greet.7z.zip\n" + base, false},
        {"file with a trailing blank", "Package: greet\nFile: greet.zip \n" + base, false},
        {"file too long", "Package: greet\nFile: greet.zip.zip.zip\n" + base, false},
        {"file with a zero byte", "Package: greet\nFile: " + std::string("greet.zip\0x", 11) + "\n" + base, false},
        {"size 0", "Package: a\nFile: a.zip\nVersion: 1\nSize: 0\n" + h, true},
        {"size of 32 bits", "Package: a\nFile: a.zip\nVersion: 1\nSize: 4294967295\n" + h, true},
        {"size past 32 bits", "Package: a\nFile: a.zip\nVersion: 1\nSize: 4294967296\n" + h, false},
        {"size far past", "Package: a\nFile: a.zip\nVersion: 1\nSize: 99999999999999999999999\n" + h, false},
        {"size with leading zeros", "Package: a\nFile: a.zip\nVersion: 1\nSize: 000000000000000000000012\n" + h,
         true},
        {"size negative", "Package: a\nFile: a.zip\nVersion: 1\nSize: -1\n" + h, false},
        {"size with a sign", "Package: a\nFile: a.zip\nVersion: 1\nSize: +1\n" + h, false},
        {"size in hex", "Package: a\nFile: a.zip\nVersion: 1\nSize: 0x10\n" + h, false},
        {"size with a trailing blank", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1 \n" + h, false},
        {"size empty", "Package: a\nFile: a.zip\nVersion: 1\nSize:\n" + h, false},
        {"sha512 in capitals", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(128, 'F') + "\n",
         true},
        {"sha512 of 127", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "\n",
         false},
        {"sha512 of 129", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(129, 'f') + "\n",
         false},
        {"sha512 not hex", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "g\n",
         false},
        {"sha512 with at", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "@\n",
         false},
        {"sha512 with grave", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "`\n",
         false},
        {"sha512 with colon", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + ":\n",
         false},
        {"sha512 with G", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "G\n",
         false},
        {"sha512 with slash", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "/\n",
         false},
        {"sha512 with a code page letter", "Package: a\nFile: a.zip\nVersion: 1\nSize: 1\nSHA512: " + std::string(127, 'f') + "\xe6\n",
         false},
    };
    for (const Case& c : cases) {
        // A good stanza follows the one under test, so LAST must come out in each row. After LPT4,
        // LAST sorts below the greatest name seen, so that row also makes index_repeated look
        // back.
        const std::string text = HEADER + "\n" + c.text + "\n" + stanza("LAST") + "\n";
        std::vector<std::string> want{"LAST"};
        if (c.offered) {
            // The name its Package line gives.
            const std::size_t at = c.text.find("Package: ") + 9;
            // Skips the 9 characters of "Package: " and stops at CR or LF, so the row with CR LF
            // line ends expects "greet" and not "greet\r". Searched for, as Package need not be
            // the first field.
            want.insert(want.begin(), c.text.substr(at, c.text.find_first_of("\r\n", at) - at));
        }
        EXPECT_EQ(walk(text), want) << c.what;
        index_close(*reader_);
    }
}

TEST_F(Index, AnOffersTexts) {
    // Runs of small and capital digits, so both cases must give the same bytes.
    const std::string digest =
        "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100"
        "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
    // An escape, a delete and a zero byte, which the reader must hand on unchanged. The zero is
    // appended as a char because a literal would be cut there.
    std::string description = "Hello \x1b[2J world\x7f";
    description += '\0';
    description += "end";
    // Three empty lines in a row separate as one does. The blanks after the version belong to its
    // value, while the tab and blank before the description do not. The last stanza is ended by
    // the end of the file.
    ASSERT_EQ(open(HEADER + "\n\n\nPackage: Greet\nVersion: 2.0~rc1  \nFile: GREET.7z\nSize: 4294967295\nSHA512: " +
                   digest + "\nDescription:\t " + description + "\n\nPackage: b\nVersion:\nFile: b.zip\nSize: 7\n" +
                   "SHA512: " + HASH + "\nDescription:\n"),
              INDEX_OK);
    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    // Refers to the offer inside the reader, so the second index_next below refills it in place
    // and `o` then shows package b.
    const index_offer& o = reader_->offer;
    EXPECT_STREQ(o.name, "Greet");
    EXPECT_STREQ(o.file, "GREET.7z");
    EXPECT_EQ(o.size, 4294967295u);
    EXPECT_EQ(std::string(o.version, o.version_length), "2.0~rc1  ");
    EXPECT_EQ(o.version[o.version_length], '\0');
    // Compared by length: a comparison up to the first zero would miss "end".
    EXPECT_EQ(std::string(o.description, o.description_length), description);
    const unsigned char want[SHA512_BYTES] = {
        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
        0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00,
        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    // Compared as strings of 64 bytes, because the digest begins with a zero byte and holds more
    // of them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.sha512), SHA512_BYTES),
              std::string(reinterpret_cast<const char*>(want), SHA512_BYTES));

    // Shown, the text cannot drive the console.
    std::string shown(o.description, o.description_length);
    // Works in place and keeps the length: escape, delete and zero become one "?" each.
    mask_control_chars(shown.data(), shown.size());
    EXPECT_EQ(shown, "Hello ?[2J world??end");

    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    // Version is required but may be empty: the field's presence is what counts.
    EXPECT_EQ(o.version_length, 0u);
    EXPECT_STREQ(o.version, "");
    EXPECT_EQ(o.description_length, 0u) << "an empty description is none";
    EXPECT_STREQ(o.description, "");
    EXPECT_EQ(index_next(*reader_), INDEX_END);
    // The end is lasting: asking again does not start the index over.
    EXPECT_EQ(index_next(*reader_), INDEX_END);
}

TEST_F(Index, ANameCountsAtItsFirstStanza) {
    // In the out of order row, c is the greatest name at first. The first a and b sort below it,
    // so the index is searched back and neither is found. The second a is found there, C equals c
    // once folded, d is greater than all before it, and the last b is found by looking back from
    // d. In the row of folded names, b counts as B (42 hex) and so stands before "_" (5F hex).
    struct Case {
        const char* what;
        std::vector<std::string> names;  // one stanza each; "!" before a name breaks the stanza
        std::vector<std::string> walked;
    } cases[] = {
        {"in order", {"a", "b", "b", "c"}, {"a", "b", "b (repeat)", "c"}},
        {"in another case", {"foo", "FOO", "Foo"}, {"foo", "FOO (repeat)", "Foo (repeat)"}},
        {"out of order", {"c", "a", "b", "a", "C", "d", "b"},
         {"c", "a", "b", "a (repeat)", "C (repeat)", "d", "b (repeat)"}},
        {"a broken stanza offers nothing", {"!x", "x", "!x", "x"}, {"x", "x (repeat)"}},
        {"a broken stanza first, out of order", {"z", "!y", "y", "y"}, {"z", "y", "y (repeat)"}},
        {"order of the folded names", {"-", "0", "A", "b", "_"}, {"-", "0", "A", "b", "_"}},
    };
    for (const Case& c : cases) {
        std::string text = HEADER;
        // The "!" is cut off and a second Size added to the stanza's own, which makes it offer
        // nothing. Its name must then not count as a first appearance.
        for (const std::string& n : c.names)
            text += "\n" + (n[0] == '!' ? stanza(n.substr(1), "1", "Size: 2\n") : stanza(n));
        EXPECT_EQ(walk(text), c.walked) << c.what;
        index_close(*reader_);
    }
}

TEST_F(Index, FindsTheFirstStanza) {
    // Unsorted, with versions that tell the two foo stanzas apart.
    const std::string text = HEADER + "\n" + stanza("b", "1") + "\n" + stanza("FOO", "first") + "\n" +
                             stanza("foo", "second") + "\n" + stanza("a", "3");
    for (const char* name : {"foo", "FOO", "Foo"}) {
        ASSERT_EQ(open(text), INDEX_OK);
        ASSERT_EQ(index_find(*reader_, name), INDEX_OFFER) << name;
        EXPECT_STREQ(reader_->offer.name, "FOO");
        EXPECT_STREQ(reader_->offer.version, "first");
        // The walk goes on from there.
        ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
        // This offer is the stanza of version "second". The find must have left its own offer on
        // record for it to count as a repeat.
        EXPECT_EQ(index_repeated(*reader_), 1);
        index_close(*reader_);
    }
    ASSERT_EQ(open(text), INDEX_OK);
    EXPECT_EQ(index_find(*reader_, "a"), INDEX_OFFER);
    // The search for "a" has read past b, and this one runs on to the end; the index is opened
    // again before the next search.
    EXPECT_EQ(index_find(*reader_, "b"), INDEX_END) << "only from where the reader stands";
    index_close(*reader_);
    ASSERT_EQ(open(text), INDEX_OK);
    EXPECT_EQ(index_find(*reader_, "none"), INDEX_END);
}

TEST_F(Index, LooksBackOnlyWhenTheOrderBreaks) {
    // In name order every answer comes from the names seen: the index may
    // be gone meanwhile. Out of order, the look back reads it again.
    ASSERT_EQ(open(HEADER + "\n" + stanza("a") + "\n" + stanza("b") + "\n" + stanza("B") + "\n" + stanza("a")),
              INDEX_OK);
    // Only the name goes: on POSIX systems the open stream can still read the file. Where an open
    // file cannot be removed, this assertion fails.
    ASSERT_EQ(std::remove(host("INDEX.TXT").c_str()), 0);
    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    EXPECT_EQ(index_repeated(*reader_), 0);
    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    EXPECT_EQ(index_repeated(*reader_), 0);
    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    // B equals the greatest name so far, so no second stream is needed.
    EXPECT_EQ(index_repeated(*reader_), 1);
    ASSERT_EQ(index_next(*reader_), INDEX_OFFER);
    // The second a sorts below b, so the index must be opened again by its path. The failure is
    // passed on, and not taken for 0, "not repeated".
    EXPECT_EQ(index_repeated(*reader_), INDEX_UNREADABLE);
}

// A line too long ends the whole reading, unlike a broken stanza, which is only skipped.
TEST_F(Index, ALineTooLongEndsTheReading) {
    const std::string longest = "X-Note: " + std::string(INDEX_LINE_MAX_CHARS - 8, 'n');
    // The empty end puts the 4095 characters right at the end of the file. In the longer text the
    // separating "\n" then ends the line.
    for (const char* end : {"\n", "\r\n", ""}) {
        EXPECT_EQ(walk(HEADER + "\n" + stanza("a", "1", longest + end)), std::vector<std::string>{"a"})
            << "4095 characters";
        index_close(*reader_);
        // b has all its required fields before the long line and is still not offered, and c is
        // never reached.
        EXPECT_EQ(walk(HEADER + "\n" + stanza("a") + "\n" + stanza("b", "1", longest + "n" + end) + "\n" + stanza("c")),
                  (std::vector<std::string>{"a", "end " + std::to_string(INDEX_MALFORMED)}))
            << "4096 characters";
        EXPECT_EQ(index_next(*reader_), INDEX_END);
        index_close(*reader_);
    }
    // A CR that ends no line is a character.
    EXPECT_EQ(walk(HEADER + "\n" + stanza("a", "1", longest + "\r\r\n")),
              (std::vector<std::string>{"end " + std::to_string(INDEX_MALFORMED)}));
}

TEST_F(Index, TheMeterAgreesWithTheReader) {
    // 4094 characters, one below the limit: n + "x" just fits and n + "xy" is one too many.
    const std::string n(INDEX_LINE_MAX_CHARS - 1, 'n');
    // A CR counts as a character unless an LF follows it directly. So n + "x\r\n" is 4095
    // characters, but n + "x\r" ending there is 4096. In n + "\r\r\n" the first CR counts and the
    // second belongs to the line end: 4095 again.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"", true},
        {"a\nb\r\n\n", true},
        {n + "x\n", true},
        {n + "x\r\n", true},
        {n + "x", true},
        {n + "\r", true},
        {n + "xy\n", false},
        {n + "xy", false},
        {n + "x\r", false},
        {n + "x\r\r\n", false},
        {n + "\r\r\n", true},
        {"a\n" + n + n + "\nb\n", false},
    };
    for (const Case& c : cases) {
        // Fed whole and in every split around the end of the long line.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, n.size(), n.size() + 1, n.size() + 2, c.text.size()}) {
            // Texts shorter than the cut are skipped, as the size of the second piece would wrap
            // around below zero.
            if (cut > c.text.size()) continue;
            index_line_meter meter;
            index_meter(meter, c.text.data(), cut);
            // With the cut at n.size() + 2, n + "x\r\n" is split between CR and LF, so the meter
            // has to remember the CR from one call to the next.
            index_meter(meter, c.text.data() + cut, c.text.size() - cut);
            EXPECT_EQ(index_meter_ok(meter), c.ok) << c.text.size() << " bytes, cut at " << cut;
        }
        // The reader, over the same text after a stanza.
        const std::vector<std::string> walked = walk(HEADER + "\n" + stanza("a") + "\n" + c.text);
        // The text itself offers no package, since its lines are no fields. Only a line too long
        // can change how the walk ends.
        const std::vector<std::string> want =
            c.ok ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "end " + std::to_string(INDEX_MALFORMED)};
        EXPECT_EQ(walked, want) << c.text.size() << " bytes";
        index_close(*reader_);
    }
}

TEST_F(Index, TenThousandPackages) {
    std::string text = HEADER;
    char name[16];
    for (int i = 0; i < 10000; ++i) {
        // P00000 to P09999: six characters, within the eight of a name. The padding keeps the
        // names ascending, so index_repeated answers from the names seen. Unpadded, P10 would sort
        // below P2 and cost a reading of the index up to its stanza.
        std::snprintf(name, sizeof name, "P%05d", i);
        text += "\n" + stanza(name, std::to_string(i), "Description: package number " + std::to_string(i) + "\n");
    }
    ASSERT_EQ(open(text), INDEX_OK);
    int offers = 0;
    while (index_next(*reader_) == INDEX_OFFER) {
        ASSERT_EQ(index_repeated(*reader_), 0);
        ++offers;
    }
    // The loop also stops on a failure, which only the count reveals.
    EXPECT_EQ(offers, 10000);
    index_close(*reader_);
    ASSERT_EQ(open(text), INDEX_OK);
    // The last stanza, asked for in the other case, so the search crosses the whole index.
    ASSERT_EQ(index_find(*reader_, "p09999"), INDEX_OFFER);
    EXPECT_STREQ(reader_->offer.version, "9999");
}

TEST(IndexRules, Names) {
    // The two rules part only at device names. DOS takes CON.ZIP for the device CON whatever the
    // extension, so no package may bear such a name, while a repository may. clock$ fails both
    // because "$" is not an allowed character.
    struct Case {
        const char* name;
        bool package, repo;
    } cases[] = {
        {"a", true, true},          {"GREET", true, true},     {"my_pkg-2", true, true},
        {"12345678", true, true},   {"123456789", false, false}, {"", false, false},
        {"a.b", false, false},      {"a b", false, false},     {"a\\b", false, false},
        {"a:", false, false},       {"\xe9t\xe9", false, false}, {"CON", false, true},
        {"con", false, true},       {"Aux", false, true},      {"PRN", false, true},
        {"NUL", false, true},       {"COM1", false, true},     {"com4", false, true},
        {"LPT1", false, true},      {"lpt3", false, true},     {"COM5", true, true},
        {"COM0", true, true},       {"LPT4", true, true},      {"CONX", true, true},
        {"CLOCK", true, true},      {"clock$", false, false},
    };
    for (const Case& c : cases) {
        const std::size_t n = std::strlen(c.name);
        EXPECT_EQ(valid_package_name(c.name, n), c.package) << c.name;
        EXPECT_EQ(valid_repo_name(c.name, n), c.repo) << c.name;
    }
    // Asked directly, since the "$" already bars this name from being a package.
    EXPECT_TRUE(is_device_name("CLOCK$", 6));
    EXPECT_TRUE(is_device_name("clock$", 6));
    // The length decides, not the zero byte: all four characters are CONS, no device, while the
    // first three are CON.
    EXPECT_FALSE(is_device_name("CONS", 3 + 1));
    EXPECT_TRUE(is_device_name("CONS", 3)) << "by its length";

    // As raw bytes "a" (61 hex) would come after "B" (42 hex); folded to "A" (41 hex) it comes
    // first.
    EXPECT_LT(compare_names("a", "B"), 0);
    EXPECT_EQ(compare_names("abc", "ABC"), 0);
    EXPECT_LT(compare_names("ab", "abc"), 0);
    // Holds only when folding to capitals: Z is 5A hex, below "_" at 5F, but a small z, 7A, would
    // sort after it.
    EXPECT_LT(compare_names("Z", "_"), 0);
    EXPECT_LT(compare_names("-", "0"), 0);
}

}  // namespace
