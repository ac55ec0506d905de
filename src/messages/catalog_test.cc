/*
 * Tests the message catalog from its number and escape parsers up to whole files found through
 * LANG and NLSPATH. The file tests write catalogs into a scratch drive, open them by the base name
 * MOVRA and look records up with a marker as the default, so a missing record is visible. The open
 * flag and the record table are global and survive catalog_close, so the fixture clears both
 * before most opens. Further tests cover the size and record limits, the search order and the
 * rejection of texts whose conversions differ from the default's.
 */
#include "messages/messages.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scratch.h"

// Pieces of the loader, not part of the module's interface.
int parse_fixed_number(const char* text, int base, int count);
void catalog_unescape(char* text);

namespace {

// Passed as the default of a lookup, it comes back when the table has no such record. That keeps a
// missing record apart from one whose text is empty.
constexpr const char* NOT_FOUND = "<default>";

// Starts each test with LANG set to de and one search directory, C:\NLS, so that a test has to
// write just NLS/de/MOVRA to be found.
class CatalogFiles : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        forget();
        setenv("LANG", "de", 1);
        setenv("NLSPATH", "C:\\NLS", 1);
    }
    void TearDown() override {
        forget();
        unsetenv("LANG");
        unsetenv("NLSPATH");
        ScratchDos::TearDown();
    }
    // catalog_close resets only the open flag, so the records are cleared by hand; otherwise texts
    // from an earlier catalog could still be found.
    static void forget() {
        catalog_close();
        for (catalog_entry& e : catalog_table) e = catalog_entry{0, 0, nullptr};
    }
    // Closes and opens again with the current environment.
    static int reopen() {
        // Needed before every repeated open: while the flag is set, catalog_open returns -1
        // without looking at the environment or the files.
        forget();
        return catalog_open("MOVRA");
    }
    static std::string text(int set, int number) { return catalog_get(set, number, NOT_FOUND); }
};

// The count is exact: "123" with count 2 gives 12, and "1" with count 2 fails at the terminator.
// Letters continue the digits, so zz in base 36 is 35 * 36 + 35 = 1295. Values wrap to 16 bits at
// each digit: 65537 is 6553 * 10 + 7, which becomes 1. A count of 0 reads nothing and gives 0,
// which is why an empty number field is accepted in a catalog line.
TEST(CatalogPieces, ParseFixedNumberReadsExactlyCountCharacters) {
    struct Case {
        const char* text;
        int base, count, want;
    } cases[] = {
        {"41", 16, 2, 0x41}, {"4a", 16, 2, 0x4A}, {"4G", 16, 2, -1},  {"777", 8, 3, 511},
        {"8", 8, 1, -1},     {"zz", 36, 2, 1295}, {"", 10, 0, 0},     {"123", 10, 2, 12},
        {"1", 10, 2, -1},  // stops at the terminator
        {"32768", 10, 5, -32768},  // wraps in 16 bits
        {"65537", 10, 5, 1},       {"-1", 10, 2, -1}, {" 1", 10, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_fixed_number(c.text, c.base, c.count), c.want) << c.text << " base " << c.base;
}

// The text is rewritten in place, which works because an escape never grows: \x41 turns four
// characters into one. In \777 the octal value 511 is cut to its low 8 bits, 255. An incomplete
// escape keeps its backslash and the characters after it are copied as they are.
TEST(CatalogPieces, UnescapeReplacesTheTableAndKeepsStrayBackslashes) {
    struct Case {
        const char* in;
        std::string want;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\\\\b", "a\\b"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\x41\\101", "AA"},
        {"\\x4a\\x4A", "JJ"},
        {"\\777", "\xFF"},            // low 8 bits
        {"\\0101", "\b1"},            // exactly three octal digits
        {"\\x4", "\\x4"},             // one hex digit
        {"\\x", "\\x"},
        {"\\xg1", "\\xg1"},
        {"\\12", "\\12"},             // two octal digits
        {"\\18", "\\18"},
        {"\\q", "\\q"},
        {"end\\", "end\\"},
        {"\\\\x41", "\\x41"},         // an escaped backslash, then plain text
        {"\\x00after", ""},           // a zero byte ends the text
    };
    for (const Case& c : cases) {
        // Exactly as long as the text, so reading past its end is caught.
        std::string in = c.in;
        std::vector<char> buf(in.begin(), in.end());
        buf.push_back('\0');
        catalog_unescape(buf.data());
        EXPECT_EQ(std::string(buf.data()), c.want) << c.in;
    }
}

// A line is stored when it starts with a digit, has a dot before its first colon, has two valid
// decimal fields and ends in a line feed. "1.2.3" fails because the number field would be "2.3",
// so the empty text of "1.2:" stands. Set 256 is reduced to its low byte, 0, while 65536 has
// already wrapped to 0 during parsing; 32768 wraps to a negative value and is dropped. Only a
// carriage return directly before the line feed is removed.
TEST_F(CatalogFiles, LoadsMessageLinesAndSkipsEverythingElse) {
    write_file("NLS/de/MOVRA",
               "# comment\n"
               "\n"
               "1.0:Umgebung ung\\x81ltig.\\n\n"
               " 1.1:leading blank\n"
               "3.8:Entpacke\r\n"
               "3.6:cr\rinside\n"
               "2.:zwei-null\n"
               "1.2:\n"
               "1.2.3:two dots\n"
               "1.x:letter\n"
               "256.3:wrapped to set 0\n"
               "0003.0016:zeros\n"
               "3.15 no colon\n"
               "3:no dot\n"
               "3.12:a:b.c\n"
               "65536.1:wraps to zero\n"
               "32768.2:negative\n"
               "3.14:last line without a line feed");
    ASSERT_EQ(reopen(), 1);
    struct Case {
        int set, number;
        std::string want;
    } cases[] = {
        {1, 0, "Umgebung ung\x81ltig.\n"},
        {1, 1, NOT_FOUND},
        {3, 8, "Entpacke"},
        {3, 6, "cr\rinside"},
        {2, 0, "zwei-null"},
        {1, 2, ""},
        {0, 3, "wrapped to set 0"},
        {3, 16, "zeros"},
        {3, 15, NOT_FOUND},
        {3, 12, "a:b.c"},
        {0, 1, "wraps to zero"},
        {0, 2, NOT_FOUND},
        {3, 14, NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.set, c.number), c.want) << c.set << "." << c.number;

    CaptureStdout out;
    msg_print(MSG_NO_DIRECTORY);  // 1.2: an empty text prints nothing
    msg_print(MSG_INSTALLED);     // not in the catalog
    EXPECT_EQ(out.text(), "Package installed.\n");
}

TEST_F(CatalogFiles, AZeroByteEndsTheCatalog) {
    write_file("NLS/de/MOVRA", std::string("3.8:vorher\n3.9:mit\0null\n3.6:danach\n", 36));
    ASSERT_EQ(reopen(), 1);
    EXPECT_EQ(text(3, 8), "vorher");
    EXPECT_EQ(text(3, 9), NOT_FOUND);
    EXPECT_EQ(text(3, 6), NOT_FOUND);
}

// With 125 fillers the three lines become records 126, 127 and 128, so all fit. With 126 the line
// for 3.8 would be the 129th and is dropped; with 127 just the first 3.9 fits, and with 128 none
// of them does. The second 3.9 is stored when there is room, but the lookup returns the earlier
// one.
TEST_F(CatalogFiles, FirstLineWinsAndOnly128LinesAreStored) {
    // The three lines looked up come after the fillers; the third is found
    // while it is the 128th message line or earlier.
    struct Case {
        int fillers;
        bool found;
    } cases[] = {{0, true}, {125, true}, {126, false}, {127, false}, {128, false}};
    for (const Case& c : cases) {
        std::string file;
        for (int i = 0; i < c.fillers; ++i) file += "9." + std::to_string(i) + ":filler\n";
        file += "3.9:erste\n3.9:zweite\n3.8:dritte\n";
        write_file("NLS/de/MOVRA", file);
        ASSERT_EQ(reopen(), 1);
        EXPECT_EQ(text(3, 9), c.fillers <= 127 ? "erste" : NOT_FOUND) << c.fillers;
        EXPECT_EQ(text(3, 8), c.found ? "dritte" : NOT_FOUND) << c.fillers;
    }
}

// Builds a catalog of exactly `size` bytes: one message line, then comment lines of 62 bytes. When
// fewer than 62 bytes remain, line feeds fill them. For 8191 bytes and the marker "A", 6 bytes are
// followed by 132 comment lines and one line feed. The size must be at least that of the message
// line, which is never cut.
std::string catalog_of_size(std::size_t size, const std::string& marker) {
    std::string file = "3.9:" + marker + "\n";
    while (file.size() < size) {
        std::string line = "#" + std::string(std::min<std::size_t>(60, size - file.size() - 1), '-') + "\n";
        if (line.size() > size - file.size()) line = std::string(size - file.size(), '\n');
        file += line;
    }
    return file;
}

// 8190 bytes is the largest file accepted. The loader asks for at most 8191, so a read that full
// may have been cut short and counts as too large. Oversized and empty files are passed over
// without ending the search, and B/MOVRA.de is loaded instead.
TEST_F(CatalogFiles, SizeLimitsPassOnToTheNextCandidate) {
    setenv("NLSPATH", "C:\\A;C:\\B", 1);
    write_file("B/MOVRA.de", "3.9:B\n");
    struct Case {
        std::size_t size;
        std::string want;
    } cases[] = {{8190, "A"}, {8191, "B"}, {20000, "B"}, {0, "B"}};
    for (const Case& c : cases) {
        std::string file = c.size ? catalog_of_size(c.size, "A") : "";
        ASSERT_EQ(file.size(), c.size);
        write_file("A/de/MOVRA", file);
        ASSERT_EQ(reopen(), 1) << c.size;
        EXPECT_EQ(text(3, 9), c.want) << c.size;
    }
}

// The bits of `present` choose which of the four candidates exist. For 12, binary 1100, those are
// candidates 2 and 3, and 2 has to win. Counting starts at 1 because with no file at all the open
// would fail.
TEST_F(CatalogFiles, TriesBothNamesOfEachDirectoryInOrder) {
    map_drive('D', "ddrive");
    setenv("NLSPATH", "C:\\A;D:\\B", 1);
    const char* candidates[] = {"A/de/MOVRA", "A/MOVRA.de", "ddrive/B/de/MOVRA", "ddrive/B/MOVRA.de"};
    // Whichever candidates exist, the first of them in order loads.
    for (unsigned present = 1; present < 16; ++present) {
        int first = -1;
        for (int i = 0; i < 4; ++i) {
            std::string rel = candidates[i];
            if (present & (1u << i)) {
                write_file(rel, "3.9:" + std::to_string(i) + "\n");
                if (first < 0) first = i;
            } else if (host_exists(rel)) {
                // Removes what an earlier round left behind; an old file earlier in the order
                // would otherwise be loaded instead of the expected one.
                std::remove(host(rel).c_str());
            }
        }
        ASSERT_EQ(reopen(), 1) << present;
        EXPECT_EQ(text(3, 9), std::to_string(first)) << present;
    }
}

// LANG has to be two characters, alone or followed by '-', so de-DE works and de_DE does not. An
// empty NLSPATH entry is tried when a ';' follows it, but one at the end of the list stops the
// search: "C:\NONE;" fails although the root holds a catalog.
TEST_F(CatalogFiles, LanguageCodeAndPathListRules) {
    write_file("NLS/de/MOVRA", "3.9:nls\n");
    write_file("de/MOVRA", "3.9:root\n");  // an empty entry means the root of the drive
    make_dir("WORK");
    struct Case {
        const char* lang;     // nullptr: unset
        const char* nlspath;  // nullptr: unset
        int result;
        std::string want;
    } cases[] = {
        {"de", "C:\\NLS", 1, "nls"},
        {"de-DE", "C:\\NLS", 1, "nls"},
        {"DE", "C:\\NLS", 1, "nls"},  // names are found without case
        {"de_DE", "C:\\NLS", -1, NOT_FOUND},
        {"d", "C:\\NLS", -1, NOT_FOUND},
        {"", "C:\\NLS", -1, NOT_FOUND},
        {nullptr, "C:\\NLS", -1, NOT_FOUND},
        {"de", nullptr, -1, NOT_FOUND},
        {"de", "", -1, NOT_FOUND},
        {"de", ";C:\\NLS", 1, "root"},
        {"de", "C:\\NONE;;C:\\NLS", 1, "root"},
        {"de", "C:\\NONE;", -1, NOT_FOUND},  // a trailing ';' ends the list
        {"de", "C:\\NONE", -1, NOT_FOUND},
        {"fr", "C:\\NLS", -1, NOT_FOUND},
    };
    for (const Case& c : cases) {
        if (c.lang) setenv("LANG", c.lang, 1);
        else unsetenv("LANG");
        if (c.nlspath) setenv("NLSPATH", c.nlspath, 1);
        else unsetenv("NLSPATH");
        // An empty entry gives the path \de\MOVRA. From C:\WORK, which has no de directory, that
        // file is found only if the path really starts at the root.
        ASSERT_EQ(dos_chdir("C:\\WORK"), 0);
        CaptureStdout out;
        EXPECT_EQ(reopen(), c.result) << (c.lang ? c.lang : "unset") << " " << (c.nlspath ? c.nlspath : "unset");
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(text(3, 9), c.want) << (c.lang ? c.lang : "unset") << " " << (c.nlspath ? c.nlspath : "unset");
    }
}

// The overflow check adds the directory, the 5 characters of MOVRA and 6 more: 117 gives 128 and
// passes, 118 gives 129 and does not. An overflow returns 0 instead of -1 and ends the search, so
// the C:\B after it is never tried. Entries are measured only when their turn comes, so a long one
// behind a match does no harm.
TEST_F(CatalogFiles, ADirectoryTooLongForThePathBufferEndsTheSearch) {
    write_file("B/de/MOVRA", "3.9:B\n");
    // The path buffer holds a directory of 117 characters with "\\de\\MOVRA".
    const std::string fits = "C:\\" + std::string(114, 'x');
    const std::string too_long = "C:\\" + std::string(115, 'x');
    struct Case {
        std::string nlspath;
        int result;
        std::string output, want;
    } cases[] = {
        {fits + ";C:\\B", 1, "", "B"},
        {too_long + ";C:\\B", 0, "NLSPATH overflow\r\n", NOT_FOUND},
        {"C:\\B;" + too_long, 1, "", "B"},  // found before the long one
        {"C:\\NONE;" + std::string(100000, 'y'), 0, "NLSPATH overflow\r\n", NOT_FOUND},
    };
    for (const Case& c : cases) {
        setenv("NLSPATH", c.nlspath.c_str(), 1);
        CaptureStdout out;
        EXPECT_EQ(reopen(), c.result) << c.nlspath.size();
        EXPECT_EQ(out.text(), c.output) << c.nlspath.size();
        EXPECT_EQ(text(3, 9), c.want) << c.nlspath.size();
    }
}

// Beyond the first two characters only the third is checked, and only the two-letter code goes
// into the path. The length of LANG therefore never counts against the path buffer.
TEST_F(CatalogFiles, AnyLengthOfLangIsSafe) {
    write_file("NLS/de/MOVRA", "3.9:nls\n");
    setenv("LANG", ("de-" + std::string(100000, 'D')).c_str(), 1);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(text(3, 9), "nls");
}

TEST_F(CatalogFiles, ASecondOpenKeepsTheLoadedCatalogUntilClosed) {
    write_file("NLS/de/MOVRA", "3.9:erste\n");
    ASSERT_EQ(reopen(), 1);
    // The file is replaced while the first catalog is loaded, so the text found later tells
    // whether it was read again.
    write_file("NLS/de/MOVRA", "3.9:zweite\n");
    {
        CaptureStdout out;
        std::printf("buffered ");  // the diagnostic bypasses the stream's buffer
        EXPECT_EQ(catalog_open("MOVRA"), -1);
        EXPECT_EQ(out.text(), "cat already open\r\nbuffered ");
    }
    EXPECT_EQ(text(3, 9), "erste");
    catalog_close();
    EXPECT_EQ(text(3, 9), "erste");  // closing leaves the records
    // Calls catalog_open directly, not reopen, which would clear the table itself; here the open
    // has to replace the old records on its own.
    EXPECT_EQ(catalog_open("MOVRA"), 1);
    EXPECT_EQ(text(3, 9), "zweite");
}

// A catalog text is kept only when it reads the same arguments in the same order as the built-in
// one. Width and flags written as digits and signs are free, but "%*s" takes an extra integer and
// is refused. The comparison runs after the escapes are replaced, so \045s, where octal 45 is '%',
// counts as %s. In this table NOT_FOUND only marks the rows that expect the default; the lookup is
// given the real default text.
TEST_F(CatalogFiles, TextsThatReadOtherArgumentsThanTheDefaultAreReplaced) {
    struct Case {
        const char* line;
        int set, number;
        std::string want;  // NOT_FOUND: the built-in default is used
    } cases[] = {
        {"3.4:Kein Paket: %s\\n", 3, 4, "Kein Paket: %s\n"},
        {"3.4:[%-20s]", 3, 4, "[%-20s]"},          // width and flags read nothing
        {"3.4:\\x25s", 3, 4, "%s"},               // a conversion made by an escape counts
        {"3.9:100%% fertig", 3, 9, "100%% fertig"},
        {"3.10:%s / %s", 3, 10, "%s / %s"},
        {"3.4:Kein Paket", 3, 4, NOT_FOUND},        // one conversion fewer
        {"3.4:%s %s", 3, 4, NOT_FOUND},
        {"3.4:%d", 3, 4, NOT_FOUND},
        {"3.4:%n", 3, 4, NOT_FOUND},
        {"3.4:%*s", 3, 4, NOT_FOUND},
        {"3.4:%1$s", 3, 4, NOT_FOUND},
        {"3.9:%s", 3, 9, NOT_FOUND},
        {"3.9:\\045s", 3, 9, NOT_FOUND},
        {"3.9:50%", 3, 9, NOT_FOUND},               // a lone % at the end
        {"1.3:%", 1, 3, NOT_FOUND},
        {"4.0:%sJ", 4, 0, NOT_FOUND},
    };
    for (const Case& c : cases) {
        write_file("NLS/de/MOVRA", std::string(c.line) + "\n");
        ASSERT_EQ(reopen(), 1) << c.line;
        const char* def = message_default(c.set, c.number);
        const char* got = catalog_get(c.set, c.number, def);
        // Compares pointers, not characters: the default text itself has to come back, not a
        // catalog text that happens to read the same.
        if (c.want == NOT_FOUND) EXPECT_EQ(got, def) << c.line;
        else EXPECT_EQ(std::string(got), c.want) << c.line;
    }
    // The first line would read four arguments where msg_print is given one, and the second would
    // read one of two. Both have to print their defaults with the arguments in the right places.
    write_file("NLS/de/MOVRA", "3.4:%s%s%s%s\n3.10:%s\n");
    ASSERT_EQ(reopen(), 1);
    CaptureStdout out;
    msg_print(MSG_NO_PACKAGE, "FOO");
    msg_print(MSG_NO_FIELD, "Version", "BAR");
    EXPECT_EQ(out.text(), "No package found: FOO\nCouldn't get \"Version\" field for: BAR\n");
}

}  // namespace
