/*
 * Runs the seen records through real files in a scratch DOS tree, then tries the decision and the
 * day rules on values in memory. The fixture points the global dosdir at the scratch store, which
 * seen_read and seen_write use to find their files. Because a failed read shows only as day 0, the
 * cases for bad records look at the date alone.
 */
#include "archive/repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/base.h"
#include "platform/platform.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

const unsigned char KEY[KEY_NUMBER_BYTES] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// Differs from KEY in the last byte only, so a comparison that stopped short of all eight bytes
// would take the two for one.
const unsigned char OTHER[KEY_NUMBER_BYTES] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xee};

class Seen : public ScratchDos {
protected:
    // The base comes first, since make_dir works in the tree it sets up.
    void SetUp() override {
        ScratchDos::SetUp();
        make_dir("DOS/packages");
        dosdir = "C:\\DOS";
    }
    void TearDown() override {
        // dosdir is global and would otherwise still name this test's store afterwards.
        dosdir = nullptr;
        ScratchDos::TearDown();
    }
    std::vector<std::string> store() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(host("DOS/packages"))) names.push_back(e.path().filename());
        // A directory iterator gives no fixed order. The list takes in every name, so a temporary
        // file left behind would show up too.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Seen, WritesOneLineAndReadsItBack) {
    ASSERT_EQ(seen_write("corvane", KEY, 20240501), 0);
    EXPECT_EQ(store(), std::vector<std::string>{"CORVANE.SEE"});
    EXPECT_EQ(read_file("DOS/packages/CORVANE.SEE"), "0123456789ABCDEF 2024-05-01\n");
    seen_record r;
    // Another spelling of the name finds the same file, because the name is folded to capitals on
    // writing and reading alike.
    seen_read("Corvane", r);
    EXPECT_EQ(r.date, 20240501u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.key), 8), std::string(reinterpret_cast<const char*>(KEY), 8));
    // A newer one takes its place; no temporary file stays.
    ASSERT_EQ(seen_write("CORVANE", OTHER, 20250101), 0);
    EXPECT_EQ(store(), std::vector<std::string>{"CORVANE.SEE"});
    EXPECT_EQ(read_file("DOS/packages/CORVANE.SEE"), "0123456789ABCDEE 2025-01-01\n");
}

TEST_F(Seen, WhatReadsAsNoRecord) {
    struct Case {
        const char* what;
        std::string text;
        unsigned long date;
    } cases[] = {
        {"as written", "0123456789ABCDEF 2024-05-01\n", 20240501},
        {"small letters, CR LF", "0123456789abcdef 2024-05-01\r\n", 20240501},
        {"no line end", "0123456789ABCDEF 2024-05-01", 20240501},
        {"more lines after it", "0123456789ABCDEF 2024-05-01\nmore\n", 20240501},
        {"empty", "", 0},
        {"a short key", "0123456789ABCDE 2024-05-01\n", 0},
        {"a long key", "0123456789ABCDEF0 2024-05-01\n", 0},
        {"not hex", "0123456789ABCDEG 2024-05-01\n", 0},
        {"not hex, next to the letters", "0123456789ABCDE@ 2024-05-01\n", 0},
        {"two blanks", "0123456789ABCDEF  2024-05-01\n", 0},
        {"a tab", "0123456789ABCDEF\t2024-05-01\n", 0},
        {"no day", "0123456789ABCDEF 2023-02-29\n", 0},
        {"more on the line", "0123456789ABCDEF 2024-05-01 x\n", 0},
        {"a trailing blank", "0123456789ABCDEF 2024-05-01 \n", 0},
    };
    for (const Case& c : cases) {
        write_file("DOS/packages/R.SEE", c.text);
        // Left uninitialised: seen_read itself must clear the record before anything can fail.
        seen_record r;
        seen_read("r", r);
        EXPECT_EQ(r.date, c.date) << c.what;
    }
    seen_record r;
    seen_read("NONE", r);
    EXPECT_EQ(r.date, 0u);
    make_dir("DOS/packages/DIR.SEE");
    seen_read("DIR", r);
    EXPECT_EQ(r.date, 0u) << "a folder";
    // This is a good record at the very place where the name below would lead from DOS\packages,
    // so day 0 comes from the refused name and not from a missing file.
    write_file("X.SEE", "0123456789ABCDEF 2024-05-01\n");
    seen_read("..\\..\\X", r);
    EXPECT_EQ(r.date, 0u) << "no repository name";
    EXPECT_EQ(seen_write("..\\..\\X", KEY, 20240501), -1);
    EXPECT_EQ(seen_write("TOOLONGNM", KEY, 20240501), -1);
    // format_day's text for 30 February does not parse back, so seen_write gives up before it
    // makes any file.
    EXPECT_EQ(seen_write("R", KEY, 20240230), -1) << "no day";
    EXPECT_EQ(seen_write("R", KEY, 0), -1);
}

TEST_F(Seen, AFailedWriteLeavesTheRecord) {
    ASSERT_EQ(seen_write("R", KEY, 20240501), 0);
    {
        // A record takes 28 bytes: 16 digits, a blank, 10 for the day and the line end. It cannot
        // be written whole under a limit of 10.
        FileSizeLimit full(10);
        EXPECT_EQ(seen_write("R", KEY, 20240601), -1);
    }
    EXPECT_EQ(read_file("DOS/packages/R.SEE"), "0123456789ABCDEF 2024-05-01\n");
    EXPECT_EQ(store(), std::vector<std::string>{"R.SEE"});
    // This folder was never made, so no temporary file can be created in it.
    dosdir = "C:\\NOSTORE";
    EXPECT_EQ(seen_write("R", KEY, 20240601), -1);
}

TEST(SeenDecision, OlderRefusedNewKeyAfresh) {
    seen_record none{};
    seen_record at{};
    std::memcpy(at.key, KEY, sizeof KEY);
    at.date = 20240501;
    struct Case {
        // The cases refer to none and at instead of copying them, so both must be filled in before
        // the table is used.
        const seen_record& recorded;
        const unsigned char (&key)[KEY_NUMBER_BYTES];
        unsigned long date;
        int decision;
    } cases[] = {
        {none, KEY, 20240501, SEEN_RECORD}, {at, KEY, 20240501, SEEN_KEEP},    {at, KEY, 20240502, SEEN_RECORD},
        {at, KEY, 20240430, SEEN_REFUSE},   {at, OTHER, 20240430, SEEN_RECORD}, {at, OTHER, 20240501, SEEN_RECORD},
    };
    // With the same key, 20240430, 20240501 and 20240502 give refuse, keep and record. With the
    // other key even the older day is recorded.
    for (const Case& c : cases) EXPECT_EQ(seen_decide(c.recorded, c.key, c.date), c.decision) << c.date;
}

TEST(Days, TodayAndExpiry) {
    const unsigned long system = dos_today();
    char text[DAY_TEXT_SIZE];
    format_day(system, text);
    unsigned long parsed = 0;
    ASSERT_TRUE(parse_day(text, 10, parsed)) << text;
    EXPECT_EQ(parsed, system);
    EXPECT_GE(system, 20240101u);

    seen_record stopped_clock{};
    // DOS dates begin with this day, so the system's date is the later one and wins.
    stopped_clock.date = 19800101;
    EXPECT_EQ(repository_today(stopped_clock), system);
    seen_record ahead{};
    ahead.date = 99991231;
    EXPECT_EQ(repository_today(ahead), 99991231u) << "a clock behind the newest index seen";

    index_header h{};
    // The index's own day has no part in expiry; only valid_until decides.
    h.date = 20240501;
    EXPECT_FALSE(index_expired(h, 99991231)) << "no Valid-Until";
    h.valid_until = 20240531;
    EXPECT_FALSE(index_expired(h, 20240530));
    EXPECT_FALSE(index_expired(h, 20240531)) << "good through its last day";
    EXPECT_TRUE(index_expired(h, 20240601));
    EXPECT_TRUE(index_expired(h, 20250101));
}

}  // namespace
