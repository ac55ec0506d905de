#include "indexer/indexer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/index.h"
#include "scratch.h"

namespace {

class IndexerArguments : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        keep_env("SOURCE_DATE_EPOCH");
        set_env("SOURCE_DATE_EPOCH", "1714521600");  // 2024-05-01 00:00 UTC
    }
};

TEST_F(IndexerArguments, Accepted) {
    struct Case {
        std::vector<std::string> args;
        const char* origin;
        const char* folder;
        unsigned long valid_until;
    } cases[] = {
        {{"--origin", "CORVANE", "/srv/repo"}, "CORVANE", "/srv/repo", 0},
        {{"/srv/repo", "--origin=my_repo"}, "my_repo", "/srv/repo", 0},
        {{"--origin", "R", "--valid-until", "2024-06-30", "d"}, "R", "d", 20240630},
        {{"--origin", "R", "--valid-until=2024-05-01", "d"}, "R", "d", 20240501},
        {{"--origin", "R", "--valid-days", "30", "d"}, "R", "d", 20240531},
        {{"--origin", "R", "--valid-days=0", "d"}, "R", "d", 20240501},
        {{"--origin", "R", "--valid-days", "366", "d"}, "R", "d", 20250502},
    };
    for (const Case& c : cases) {
        indexer_options o;
        std::string why;
        EXPECT_EQ(parse_arguments(c.args, o, why), INDEXER_OK) << why;
        EXPECT_EQ(o.origin, c.origin);
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.date, 20240501u);
        EXPECT_EQ(o.valid_until, c.valid_until);
    }
}

TEST_F(IndexerArguments, Refused) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"/srv/repo"}, "--origin REPO is required"},
        {{"--origin", "R"}, "no folder given"},
        {{"--origin"}, "--origin needs a value"},
        {{"--origin", "R", "a", "b"}, "one folder only"},
        {{"--origin", "TOOLONGNM", "d"}, "a repository's name has 1 to 8 letters, digits, _ or -, not TOOLONGNM"},
        {{"--origin", "A.B", "d"}, "a repository's name has 1 to 8 letters, digits, _ or -, not A.B"},
        {{"--origin", "con", "d"}, "a repository's name is no DOS device name, not con"},
        {{"--origin", "LPT1", "d"}, "a repository's name is no DOS device name, not LPT1"},
        {{"--origin", "R", "--valid-until", "2024-02-30", "d"}, "--valid-until takes a day as YYYY-MM-DD, not 2024-02-30"},
        {{"--origin", "R", "--valid-until", "2024-04-30", "d"}, "--valid-until 2024-04-30 is before today, 2024-05-01"},
        {{"--origin", "R", "--valid-days", "-1", "d"}, "--valid-days takes a number of days, not -1"},
        {{"--origin", "R", "--valid-days", "x", "d"}, "--valid-days takes a number of days, not x"},
        {{"--origin", "R", "--valid-days", "3000000", "d"}, "--valid-days reaches past the year 9999"},
        {{"--origin", "R", "--valid-days", "1", "--valid-until", "2024-06-01", "d"},
         "--valid-until and --valid-days exclude each other"},
        {{"--origin", "R", "--force", "d"}, "unknown option --force"},
    };
    for (const Case& c : cases) {
        indexer_options o;
        std::string why;
        EXPECT_EQ(parse_arguments(c.args, o, why), INDEXER_USAGE) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

TEST_F(IndexerArguments, Days) {
    EXPECT_EQ(indexer_today(), 20240501u);
    set_env("SOURCE_DATE_EPOCH", "1709164799");  // the last second of 2024-02-28
    EXPECT_EQ(indexer_today(), 20240228u);
    for (const char* bad : {"x", "-5", "12x", "99999999999999999999"}) {
        set_env("SOURCE_DATE_EPOCH", bad);
        EXPECT_EQ(indexer_today(), 0u) << bad;
    }
    unsetenv("SOURCE_DATE_EPOCH");
    unsigned long day = 0;
    char text[DAY_TEXT_SIZE];
    format_day(indexer_today(), text);
    EXPECT_TRUE(parse_day(text, 10, day)) << text;

    struct Case {
        unsigned long from, days, to;
    } cases[] = {
        {20240228, 1, 20240229}, {20230228, 1, 20230301}, {20241231, 1, 20250101}, {21000228, 1, 21000301},
        {20000228, 1, 20000229}, {20240501, 0, 20240501}, {20240131, 30, 20240301}, {99991231, 1, 0},
        {20240501, 365, 20250501},
    };
    for (const Case& c : cases) EXPECT_EQ(add_days(c.from, c.days), c.to) << c.from << " + " << c.days;
}

TEST(IndexerTexts, ArchiveNames) {
    struct Case {
        const char* file;
        bool archive;
        const char* name;
        const char* why;
    } cases[] = {
        {"greet.zip", true, "greet", ""},
        {"GREET.7Z", true, "GREET", ""},
        {"my-pkg_2.Zip", true, "my-pkg_2", ""},
        {"12345678.7z", true, "12345678", ""},
        {"INDEX.TXT", false, "", ""},
        {"greet.lsm", false, "", ""},
        {"greet.zip~", false, "", ""},
        {"CON.ZIP", false, "CON", "CON is a DOS device name"},
        {"lpt1.7z", false, "lpt1", "lpt1 is a DOS device name"},
        {"toolongnm.zip", false, "toolongnm", "a package's name has at most 8 characters"},
        {"gr.et.zip", false, "gr.et", "a package's name has only letters, digits, _ and -"},
        {"gr et.zip", false, "gr et", "a package's name has only letters, digits, _ and -"},
        {"gr\x1b.zip", false, "gr\x1b", "a package's name has only letters, digits, _ and -"},
        {".zip", false, "", "a package's name has only letters, digits, _ and -"},
    };
    for (const Case& c : cases) {
        std::string name, why;
        EXPECT_EQ(archive_name(c.file, name, why), c.archive) << c.file;
        if (c.archive || *c.why) {
            EXPECT_EQ(name, c.name) << c.file;
        }
        EXPECT_EQ(why, c.why) << c.file;
    }
}

TEST(IndexerTexts, VersionAndDescription) {
    const std::string longest_version(INDEX_LINE_MAX_CHARS - 9, 'v');
    const std::string longest_description(INDEX_LINE_MAX_CHARS - 13, 'd');
    struct Case {
        std::string value;
        bool ok;
        std::string text;  // or the reason
    } versions[] = {
        {"1.0", true, "1.0"},
        {"2.0~rc1  ", true, "2.0~rc1  "},
        {longest_version, true, longest_version},
        {longest_version + "v", false, "is too long for a line"},
        {"", false, "is missing"},
        {"1.0\nEnd", false, "has more than one line"},
        {"1.0\t", false, "holds a control character"},
        {"1\x1b[2J", false, "holds a control character"},
        {"1\x7f", false, "holds a control character"},
    }, descriptions[] = {
        {"Says hello.", true, "Says hello."},
        {"", true, ""},
        {"Says hello\nto the world.", true, "Says hello to the world."},
        {"\nLater lines only", true, "Later lines only"},
        {"Trailing  ", true, "Trailing  "},
        {"caf\xc3\xa9", true, "caf\xc3\xa9"},
        {longest_description, true, longest_description},
        {longest_description + "d", false, "is too long for a line"},
        {"A\ttab", false, "holds a control character"},
        {"\x1b[31mred", false, "holds a control character"},
        {"cr\r", false, "holds a control character"},
    };
    for (const Case& c : versions) {
        std::string text, why;
        EXPECT_EQ(index_version(c.value, text, why), c.ok) << c.value;
        EXPECT_EQ(c.ok ? text : why, c.text) << c.value;
    }
    for (const Case& c : descriptions) {
        std::string text, why;
        EXPECT_EQ(index_description(c.value, text, why), c.ok) << c.value;
        EXPECT_EQ(c.ok ? text : why, c.text) << c.value;
    }
}

class IndexerText : public ScratchDos {};

TEST_F(IndexerText, WhatItWritesTheReaderReads) {
    indexer_options o;
    o.origin = "CORVANE";
    o.date = 20240501;
    o.valid_until = 20240531;
    const std::string hash(128, 'c');
    std::vector<package_facts> packages = {
        {"a-b.zip", "a-b", "1.0", "First.", 12, hash},
        {"GREET.7z", "GREET", "2.0~rc1", "", 4294967295u, hash},
        {"z_z.ZIP", "z_z", "3", std::string(INDEX_LINE_MAX_CHARS - 13, 'd'), 0, hash},
    };
    const std::string text = index_text(o, packages);
    EXPECT_EQ(text.substr(0, text.find("\nPackage: GREET")),
              "Format: 1\nOrigin: CORVANE\nDate: 2024-05-01\nValid-Until: 2024-05-31\n\n"
              "Package: a-b\nVersion: 1.0\nFile: a-b.zip\nSize: 12\nSHA512: " + hash + "\nDescription: First.\n");
    write_file("INDEX.TXT", text);
    auto reader = std::make_unique<index_reader>();
    index_header h;
    ASSERT_EQ(index_open(*reader, "C:\\INDEX.TXT", h), INDEX_OK);
    EXPECT_STREQ(h.origin, "CORVANE");
    EXPECT_EQ(h.date, 20240501u);
    EXPECT_EQ(h.valid_until, 20240531u);
    for (const package_facts& p : packages) {
        ASSERT_EQ(index_next(*reader), INDEX_OFFER) << p.name;
        const index_offer& got = reader->offer;
        EXPECT_EQ(got.name, p.name);
        EXPECT_EQ(got.file, p.file);
        EXPECT_EQ(std::string(got.version, got.version_length), p.version);
        EXPECT_EQ(std::string(got.description, got.description_length), p.description);
        EXPECT_EQ(got.size, p.size);
        EXPECT_EQ(got.sha512[0], 0xcc);
        EXPECT_EQ(index_repeated(*reader), 0);
    }
    EXPECT_EQ(index_next(*reader), INDEX_END);
    index_close(*reader);
}

}  // namespace
