/*
 * Checks that paths built under DOSDIR\packages come out right in both layouts and that the length
 * limit is exact to the character. A fixture points the global dosdir at text it owns and restores
 * the old pointer afterwards, so a test may choose its DOSDIR freely. The one-call form and the
 * two-step form get the same inputs and must give the same path.
 */
#include "base/store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// DOSDIR for the length of a test.
class StorePaths : public ::testing::Test {
protected:
    void SetUp() override { saved_ = dosdir; }
    void TearDown() override { dosdir = saved_; }
    // The global is a bare pointer, so the member keeps the text alive while the test runs. The
    // pointer is taken after the assignment, which may move the string's buffer.
    void use_dosdir(const std::string& text) {
        dosdir_ = text;
        dosdir = dosdir_.c_str();
    }

private:
    const char* saved_ = nullptr;
    std::string dosdir_;
};

TEST_F(StorePaths, NamesEveryRecordInBothLayouts) {
    use_dosdir("C:\\DOS");
    struct Case {
        const char* name;
        char letter;
        const char* tail;
        const char* path;
    } cases[] = {
        {"FOO", CURRENT_LAYOUT, ".lst", "C:\\DOS\\packages\\FOO.lst"},
        {"FOO", CURRENT_LAYOUT, "", "C:\\DOS\\packages\\FOO"},
        {"FOO", CURRENT_LAYOUT, "\\remove.bat", "C:\\DOS\\packages\\FOO\\remove.bat"},
        {"FOO", legacy_letter(1), ".lst", "C:\\DOS\\packages\\FOOx.lst"},
        {"FOO", legacy_letter(0), "", "C:\\DOS\\packages\\FOOs"},
        {"FOO", 'x', "\\remove.bat", "C:\\DOS\\packages\\FOOx\\remove.bat"},
        {"*", CURRENT_LAYOUT, ".TMP", "C:\\DOS\\packages\\*.TMP"},
        {"", CURRENT_LAYOUT, "", "C:\\DOS\\packages\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char path[PATH_BUF_SIZE];
        ASSERT_TRUE(store_path(path, c.name, c.letter, c.tail));
        EXPECT_STREQ(path, c.path);
        // C:\DOS is 6 characters and its backslash the seventh, so the expected text starts at
        // packages\.
        EXPECT_STREQ(from_dosdir(path), c.path + 7);
        // The same in two halves.
        char halves[PATH_BUF_SIZE];
        const std::size_t prefix = store_prefix(halves);
        // 6 characters of C:\DOS and 10 of \packages\.
        ASSERT_EQ(prefix, 16u);
        ASSERT_TRUE(store_path_after(halves, prefix, c.name, c.letter, c.tail));
        EXPECT_STREQ(halves, c.path);
    }
    char path[PATH_BUF_SIZE];
    ASSERT_TRUE(store_path(path, "BAR", ".UNF"));
    EXPECT_STREQ(path, "C:\\DOS\\packages\\BAR.UNF");
    // The buffer still holds the longer BAR.UNF path, so this passes only if store_folder writes
    // its own zero byte.
    ASSERT_TRUE(store_folder(path));
    EXPECT_STREQ(path, "C:\\DOS\\packages");
}

TEST_F(StorePaths, APathFitsToItsLastCharacter) {
    // DOSDIR\packages\ is 10 characters more than DOSDIR; a path holds 143.
    const std::string tails[] = {"", ".lst", "\\remove.bat"};
    for (const char letter : {CURRENT_LAYOUT, 'x'}) {
        for (const std::string& tail : tails) {
            const std::size_t name_length = 4;
            const std::size_t rest = STORE_PATH_LENGTH + name_length + (letter ? 1 : 0) + tail.size();
            // One length that just fits and one that is a character too long. With no letter and
            // no tail, rest is 10 + 4 = 14: a DOSDIR of 129 gives 143 characters and fits, 130
            // gives 144 and leaves no room for the zero byte.
            for (const std::size_t dosdir_length : {PATH_MAX_CHARS - rest, PATH_MAX_CHARS - rest + 1}) {
                const bool fits = dosdir_length + rest <= PATH_MAX_CHARS;
                SCOPED_TRACE(std::to_string(dosdir_length) + " " + tail + " " + (letter ? "x" : "-"));
                use_dosdir("C:" + std::string(dosdir_length - 2, 'D'));
                char path[PATH_BUF_SIZE];
                EXPECT_EQ(store_path(path, "NAME", letter, tail.c_str()), fits);
                if (fits) {
                    EXPECT_EQ(std::string(path), dosdir + std::string(STORE_PATH) + "NAME" + (letter ? "x" : "") + tail);
                }
            }
        }
    }
    // The store's folder itself has one character fewer than its prefix.
    for (const std::size_t dosdir_length : {PATH_MAX_CHARS - 9, PATH_MAX_CHARS - 8}) {
        use_dosdir(std::string(dosdir_length, 'D'));
        char path[PATH_BUF_SIZE];
        EXPECT_EQ(store_folder(path), dosdir_length == PATH_MAX_CHARS - 9) << dosdir_length;
        // At 134 the folder takes 143 characters and fits, while the prefix with its closing
        // backslash needs 144 and must give 0.
        EXPECT_EQ(store_prefix(path) != 0, dosdir_length + STORE_PATH_LENGTH <= PATH_MAX_CHARS) << dosdir_length;
    }
    // A DOSDIR far longer than a path is not read past what a path holds.
    use_dosdir(std::string(1000, 'D'));
    char path[PATH_BUF_SIZE];
    EXPECT_FALSE(store_path(path, "FOO"));
    EXPECT_FALSE(store_folder(path));
}

}  // namespace
