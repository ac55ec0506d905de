/*
 * Checks the message table, the catalog lookup and the printing without reading a catalog file.
 * The tests write records straight into the global catalog_table and then compare what catalog_get
 * returns or what msg_print sends to standard output. Since that table outlives a test, the
 * fixture empties it before and after each one.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "scratch.h"

namespace {

// With each text set to nullptr the first record is already free, so lookups fall back to the
// defaults.
void clear_catalog() {
    for (catalog_entry& e : catalog_table) e = catalog_entry{0, 0, nullptr};
}

class MessagePrint : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        clear_catalog();
    }
    void TearDown() override {
        clear_catalog();
        ScratchDos::TearDown();
    }
};

TEST(MessageTable, EveryMessageHasOneKeyAndTheHelpIsComplete) {
    std::set<std::pair<int, int>> keys;
    for (const message& m : message_table) {
        // insert reports false in second when the key is already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(keys.insert({m.set, m.number}).second) << m.set << "." << m.number;
        EXPECT_EQ(message_default(m.set, m.number), m.text);
    }
    for (int n = 0; n <= 31; ++n) EXPECT_NE(message_default(0, n), nullptr) << n;
    EXPECT_EQ(message_default(0, 32), nullptr);
    EXPECT_EQ(message_default(3, 3), nullptr);  // unused number
    EXPECT_EQ(message_default(4, 1), nullptr);  // set 4 holds only the answer letter
    EXPECT_EQ(std::string(message_default(3, 9)), "Package installed.\n");
    EXPECT_EQ(std::string(message_default(4, 0)), "Y");
    const std::string banner = message_table[MSG_HELP_BANNER].text;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(banner.rfind("MOVRA v0.21", 0), 0u);
    EXPECT_EQ(banner.back(), '\n');
}

TEST_F(MessagePrint, LookupTakesTheFirstMatchingRecordUpToTheFirstFreeOne) {
    const char* def = message_default(3, 9);
    // Compares pointers, not characters: the caller gets back the pointer it passed in.
    EXPECT_EQ(catalog_get(3, 9, def), def);  // no catalog: the default itself

    catalog_table[0] = {3, 9, "erste"};
    catalog_table[1] = {3, 9, "zweite"};
    catalog_table[2] = {0, 3, "null-drei"};
    catalog_table[3] = {9, 9, "%s%s%s"};  // a message MOVRA does not have
    // Record 4 stays free, so the scan ends there and never reaches this one.
    catalog_table[5] = {1, 2, "after a free record"};
    struct Case {
        int set, number;
        const char* want;  // nullptr: the default given
    } cases[] = {
        {3, 9, "erste"},
        {0, 3, "null-drei"},
        {256, 3, nullptr},  // 256 is not 0
        {0, 259, nullptr},
        {-1, 9, nullptr},
        {3, 8, nullptr},
        {9, 9, nullptr},  // stored, never handed out
        {1, 2, nullptr},  // the free record ended the table
    };
    const char* given = "default %s";
    for (const Case& c : cases) {
        const char* got = catalog_get(c.set, c.number, given);
        // An address comparison shows that the given default came back untouched, while a catalog
        // hit is compared by content.
        if (c.want == nullptr) EXPECT_EQ(got, given) << c.set << "." << c.number;
        else EXPECT_STREQ(got, c.want) << c.set << "." << c.number;
    }
}

TEST_F(MessagePrint, PrintsTheCatalogTextOrTheDefaultWithItsArguments) {
    catalog_table[0] = {3, 8, "Entpacke....\n"};
    catalog_table[1] = {3, 4, "Kein Paket: %s\n"};
    CaptureStdout out;
    msg_print(MSG_INSTALLED);                               // not in the catalog
    msg_print(MSG_UNPACKING);                               // in it
    msg_print(MSG_NO_PACKAGE, "FOO");                       // with its argument
    // Uses the overload with set and number, which needs the default format passed in; 3.10 is not
    // in this catalog, so that default is printed.
    msg_print(3, 10, message_default(3, 10), "Version", "BAR");
    msg_print(MSG_INVALID_DOSDIR);                          // %% prints one %
    EXPECT_EQ(out.text(),
              "Package installed.\nEntpacke....\nKein Paket: FOO\n"
              "Couldn't get \"Version\" field for: BAR\nInvalid %DOSDIR% variable.\n");
}

}  // namespace
