/*
 * Runs the one-key questions against fed keys and compares both the result and the exact screen
 * output. Some tests use the built-in texts; others write a small catalog file and load it through
 * catalog_open, so that the question and the yes letter come from there. The catalog records and
 * the environment are shared by the whole process, so the fixture resets them around each test.
 */
#include "messages/messages.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch.h"

namespace {

class Prompts : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        forget_catalog();
    }
    void TearDown() override {
        forget_catalog();
        unsetenv("LANG");
        unsetenv("NLSPATH");
        ScratchDos::TearDown();
    }
    // Closing alone would leave the records in place, so they are cleared as well.
    static void forget_catalog() {
        catalog_close();
        for (catalog_entry& e : catalog_table) e = catalog_entry{0, 0, nullptr};
    }
    // A failed ASSERT here only leaves this helper; the calling test carries on.
    void load_catalog(const std::string& content) {
        write_file("NLS/MOVRA.de", content);
        setenv("LANG", "de", 1);
        setenv("NLSPATH", "C:\\NLS", 1);
        // Drops the records of the previous case, so that a catalog without 4.0 really falls back
        // to the default Y.
        forget_catalog();
        ASSERT_EQ(catalog_open("MOVRA"), 1);
    }
};

TEST_F(Prompts, YesOnlyForTheYesLetterInEitherCase) {
    struct Case {
        // A std::string can tell a single zero byte from no key at all.
        std::string key;
        int want;
    } cases[] = {
        {"y", 1}, {"Y", 1}, {"n", 5}, {"N", 5}, {"\r", 5}, {"\x1b", 5}, {"1", 5},
        {"", 5},  // end of input
        {std::string(1, '\0'), 5},
    };
    for (const Case& c : cases) {
        feed_keys(c.key);
        CaptureStdout out;
        EXPECT_EQ(msg_ask(1, 5, MSG_ASK_REMOVE, "FOO"), c.want) << int(c.key.empty() ? -1 : c.key[0]);
        // Neither the end of input nor a zero key is expected to leave an echo.
        const std::string echo = c.key.empty() || c.key[0] == '\0' ? "" : c.key;
        EXPECT_EQ(out.text(), "Are you sure? Remove the FOO (Y/N)? " + echo + "\n\r");
    }
}

TEST_F(Prompts, EachQuestionTakesTheNextKey) {
    feed_keys("yn");
    CaptureStdout out;
    EXPECT_EQ(msg_ask(1, 0, MSG_ASK_NEED, "BAR"), 1);
    // The second question must still find n, so the test relies on fed keys not counting as typed
    // ahead.
    EXPECT_EQ(msg_ask(1, 0, 3, 1, message_default(3, 1), "BAZ"), 0);
    EXPECT_EQ(out.text(),
              "This package needs \"BAR\" installed\nInstall (Y/N)? y\n\r"
              "This package conflicts with \"BAZ\"\nRemove (Y/N)? n\n\r");
}

TEST_F(Prompts, TheCatalogGivesTheQuestionAndTheYesLetter) {
    struct Case {
        const char* yes_line;
        const char* key;
        int want;
    } cases[] = {
        {"4.0:Ja\n", "J", 1}, {"4.0:Ja\n", "j", 1}, {"4.0:Ja\n", "Y", 0}, {"4.0:ja\n", "j", 0},
        {"4.0:ja\n", "J", 0},  // a lower-case letter never matches
        {"4.0:\n", "", 0},     // an empty text: not even the end of input is yes
        {"", "y", 1},          // no 4.0: the default Y
    };
    for (const Case& c : cases) {
        load_catalog(std::string("3.11:Entfernen %s (J/N)? \n") + c.yes_line);
        feed_keys(c.key);
        CaptureStdout out;
        EXPECT_EQ(msg_ask(1, 0, MSG_ASK_REMOVE, "FOO"), c.want) << c.yes_line << c.key;
        // The echo shows the key as typed; folding to upper case affects only the comparison.
        EXPECT_EQ(out.text(), std::string("Entfernen FOO (J/N)? ") + c.key + "\n\r");
    }
}

TEST_F(Prompts, WaitForKeyTakesOneKeyWithoutEcho) {
    feed_keys("ab");
    CaptureStdout out;
    wait_for_key();
    // Had wait_for_key taken both keys or none, the echo after this question would not be b.
    EXPECT_EQ(msg_ask(1, 0, MSG_ASK_NEED, "X"), 0);  // the next key is b
    EXPECT_EQ(out.text(), "Press any key...\n\rThis package needs \"X\" installed\nInstall (Y/N)? b\n\r");
}

TEST_F(Prompts, WaitForKeyReturnsAtTheEndOfInput) {
    feed_keys("");
    CaptureStdout out;
    wait_for_key();
    EXPECT_EQ(out.text(), "Press any key...\n\r");
}

}  // namespace
