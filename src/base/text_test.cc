/*
 * Checks the text helpers at their edges: in-place slash changes, case folding of ASCII letters
 * only, prefix tests, and the exact length at which compose and join begin to refuse.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, SlashRoutines) {
    struct Case {
        const char* in;
        const char* slashes;
        const char* backslashes;
    } cases[] = {
        {"C:\\DOS\\BIN", "C:/DOS/BIN", "C:\\DOS\\BIN"},
        {"a/b\\c", "a/b/c", "a\\b\\c"},
        {"", "", ""},
        {"\\\\", "//", "\\\\"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each direction, since the helpers change the text in place.
        std::string a = c.in;
        backslashes_to_slashes(a.data());
        EXPECT_EQ(a, c.slashes);
        std::string b = c.in;
        slashes_to_backslashes(b.data());
        EXPECT_EQ(b, c.backslashes);
    }
}

TEST(Text, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(fold_upper('a'), 'A');
    EXPECT_EQ(fold_upper('z'), 'Z');
    EXPECT_EQ(fold_upper('{'), '{');
    // A byte outside ASCII stays as it is, whatever letter a locale sees in it.
    EXPECT_EQ(fold_upper('\xe4'), '\xe4');
    EXPECT_EQ(fold_lower('Q'), 'q');
    EXPECT_EQ(fold_lower('@'), '@');
    EXPECT_TRUE(equals_nocase("Packages", "PACKAGES"));
    EXPECT_FALSE(equals_nocase("PACKAGE", "PACKAGES"));
    EXPECT_TRUE(starts_nocase("packages\\foo", "PACKAGES"));
    // A zero-terminated text, measured only as far as the prefix goes.
    const char shorter[] = "PACK";
    // The comparison ends at the zero byte after PACK and reads nothing beyond it.
    EXPECT_FALSE(starts_nocase(shorter, std::string_view("PACKAGES")));
    EXPECT_TRUE(starts_nocase(static_cast<const char*>("pAcKaGeS\\x"), std::string_view("PACKAGES")));
}

TEST(Text, SlashesOverALength) {
    std::string text = "a/b/c";
    // Length 3 covers only "a/b", so the slash at index 3 must survive.
    slashes_to_backslashes(text.data(), 3);
    EXPECT_EQ(text, "a\\b/c");
}

TEST(Text, ComposeRefusesWhatDoesNotFit) {
    char path[PATH_BUF_SIZE];
    // With "C:\" this makes 140 + 3 = 143 characters, the longest path that fits; the added y
    // below makes 144.
    const std::string fits(PATH_MAX_CHARS - 3, 'x');
    EXPECT_TRUE(compose(path, "C:\\%s", fits.c_str()));
    EXPECT_EQ(std::string(path), "C:\\" + fits);
    EXPECT_FALSE(compose(path, "C:\\%sy", fits.c_str()));
    char small[8];
    // Seven characters and the zero byte fill all eight bytes.
    EXPECT_TRUE(compose_sized(small, sizeof small, "%s", "1234567"));
    EXPECT_FALSE(compose_sized(small, sizeof small, "%s", "12345678"));
}

// join fits and refuses exactly where compose does.
TEST(Text, JoinWritesWhatComposeWould) {
    const std::string fits(PATH_MAX_CHARS - 3, 'x');
    char joined[PATH_BUF_SIZE];
    char composed[PATH_BUF_SIZE];
    EXPECT_TRUE(join(joined, {"C:", "\\", fits.c_str()}));
    ASSERT_TRUE(compose(composed, "C:\\%s", fits.c_str()));
    EXPECT_STREQ(joined, composed);
    EXPECT_FALSE(join(joined, {"C:", "\\", fits.c_str(), "y"}));
    // Empty parts add nothing, wherever they stand.
    EXPECT_TRUE(join(joined, {"", "a", "", "b"}));
    EXPECT_STREQ(joined, "ab");
    // Without parts the buffer still becomes an empty string.
    EXPECT_TRUE(join(joined, {}));
    EXPECT_STREQ(joined, "");
}

}  // namespace
