/*
 * Calls legacy_main directly with word lists and checks its result, the global options and what
 * reached the fake process_package. Going around movra_main leaves out the switch scan, so the
 * fixture sets MODE_LEGACY itself.
 */
#include "driver/driver.h"
#include "driver/testing/fake_process_package.h"
#include "packages/packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Legacy : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs before and after a test and again for each table case, because extract_only stays 1
    // once an extract case has set it.
    static void reset() {
        run_mode = MODE_LEGACY;
        force = 0;
        extract_only = 0;
        reset_package_calls();
    }
    // Builds a writable argv with a closing null that is not counted. For an empty list only that
    // null is there, and legacy_main returns on the count before reading a word.
    static int call(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return legacy_main(static_cast<int>(words.size()), argv.data());
    }
};

TEST_F(Legacy, WordsBecomeOnePackageAndMode) {
    // Both lengths fill the path to its limit once the rest is added. The refusals near the end of
    // the table use one character more, so the limit is tested from both sides.
    const std::string long_name(PATH_MAX_CHARS - 1, 'N');  // with the kind letter: 143
    const std::string long_dir(PATH_MAX_CHARS - 8, 'D');   // with "\FOO.ZIP": 143
    struct Case {
        std::vector<std::string> words;
        int result;
        std::string package;  // empty: process_package is not called
        int mode;
        int extract;
    } cases[] = {
        {{"X", "configure", "FOO"}, 0, "FOO", MODE_CONFIGURE, 0},
        {{"X", "CHECK", "FOO"}, 0, "FOO", MODE_CHECK, 0},
        {{"X", "Configure", "FOO", "more", "words"}, 0, "FOO", MODE_CONFIGURE, 0},
        {{"X", "binary", "install", "FOO.ZIP", "A:\\PKGS"}, 0, "A:\\PKGS\\FOO.ZIP", MODE_INSTALL, 0},
        {{"X", "source", "install", "FOO.ZIP", "A:\\PKGS"}, 0, "A:\\PKGS\\FOO.ZIP", MODE_INSTALL, 0},
        {{"X", "binary", "upgrade", "FOO.ZIP", "PKGS"}, 0, "PKGS\\FOO.ZIP", MODE_INSTALL, 0},
        {{"X", "source", "extract", "FOO.ZIP", "C:\\SRC"}, 0, "C:\\SRC\\FOO.ZIP", MODE_INSTALL, 1},
        {{"X", "binary", "remove", "FOO"}, 0, "FOOx", MODE_REMOVE, 0},
        {{"X", "source", "remove", "FOO"}, 0, "FOOs", MODE_REMOVE, 0},
        {{"X", "BINARY", "REMOVE", "FOO"}, 0, "FOOx", MODE_REMOVE, 0},
        {{"X", "binary", "remove", long_name}, 0, long_name + "x", MODE_REMOVE, 0},
        {{"X", "binary", "install", "FOO.ZIP", long_dir}, 0, long_dir + "\\FOO.ZIP", MODE_INSTALL, 0},
        // Refusals: result 4 and no call.
        {{}, 4, "", 0, 0},
        {{"X"}, 4, "", 0, 0},
        {{"configure", "FOO"}, 4, "", 0, 0},  // word 0 is never the kind word
        {{"X", "configure"}, 4, "", 0, 0},
        {{"X", "binary"}, 4, "", 0, 0},
        {{"X", "binary", "install", "FOO.ZIP"}, 4, "", 0, 0},
        {{"X", "binary", "extract", "FOO.ZIP"}, 4, "", 0, 1},  // extract is taken before counting
        {{"X", "binary", "remove"}, 4, "", 0, 0},
        {{"X", "binary", "erase", "FOO"}, 4, "", 0, 0},
        {{"X", "binaryx", "remove", "FOO"}, 4, "", 0, 0},
        {{"X", "bin", "remove", "FOO"}, 4, "", 0, 0},
        {{"X", "binary", "remove", long_name + "N"}, 4, "", 0, 0},
        {{"X", "binary", "install", "FOO.ZIP", long_dir + "D"}, 4, "", 0, 0},
        {{"X", "check", std::string(PATH_MAX_CHARS + 1, 'C')}, 4, "", 0, 0},
    };
    for (const Case& c : cases) {
        reset();
        std::string label;
        // Words are shortened to 20 characters to keep the long ones from flooding a failure
        // message.
        for (const std::string& w : c.words) label += w.substr(0, 20) + " ";
        EXPECT_EQ(call(c.words), c.result) << label;
        EXPECT_EQ(extract_only, c.extract) << label;
        // The mode travels as an argument to process_package; the global one must stay as it was.
        EXPECT_EQ(run_mode, MODE_LEGACY) << label;
        if (c.package.empty()) {
            EXPECT_TRUE(package_calls().empty()) << label;
            // A refused case recorded no call, so there is nothing further to compare.
            continue;
        }
        // Stops the test before the lines below index an empty record.
        ASSERT_EQ(package_calls().size(), 1u) << label;
        EXPECT_EQ(package_calls()[0].package, c.package) << label;
        EXPECT_EQ(package_calls()[0].mode, c.mode) << label;
        EXPECT_EQ(package_calls()[0].extract_only, c.extract) << label;
    }
}

// The fake returns a different failure each time, yet the legacy form gives EXIT_OK as soon as the
// words were accepted. Only badly formed words give another code.
TEST_F(Legacy, TheResultIsZeroWhateverThePackageGave) {
    for (int result : {EXIT_UNRESOLVED_DEPS, EXIT_INVALID_NAME, EXIT_INVALID_PATH}) {
        reset_package_calls({result});
        EXPECT_EQ(call({"X", "binary", "install", "FOO.ZIP", "C:\\P"}), EXIT_OK);
        EXPECT_EQ(package_calls().size(), 1u);
    }
}

}  // namespace
