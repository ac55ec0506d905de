/*
 * Checks the LSM field reader and the version check by writing small files into the test tree and
 * comparing values, result codes and printed text exactly. The fixture adds the appinfo folder,
 * where the installed package's records are looked up. The reader's tests call get_lsm_field
 * directly; the last test reaches it through check_version, which reads the installed file and
 * then the incoming one. Files stay in the tree between the cases of a table, so each case
 * overwrites or deletes what the one before it left.
 */
#include "packages/packages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "package_tree.h"
#include "platform/platform.h"

namespace {

class Lsm : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        make_dir("DOS/appinfo");
    }
};

// A line with a colon ends the value being collected, and a line starting with the field name adds
// to it. So "twice" collects "1\n", stops at Author, adds "2\n" and loses only the last line end:
// "1\n2". "End" has no colon and therefore joins the value. "Desc" skips four letters and one
// separator, here the "r", which leaves "iption: text".
TEST_F(Lsm, ReadsFieldsAsWritten) {
    struct Case {
        const char* what;
        std::string text;
        const char* field;
        std::string value;
    } cases[] = {
        {"no blank", "Version:1.0\n", "Version", "1.0"},
        {"blanks and tabs", "Version: \t  1.0\n", "Version", "1.0"},
        {"capitals", "VERSION: 1.0\n", "Version", "1.0"},
        {"indented line does not match", "  Version: 1.0\n", "Version", ""},
        {"trailing blanks stay", "Version: 1.0  \n", "Version", "1.0  "},
        {"CR LF", "Version: 1.0\r\nAuthor: x\r\n", "Version", "1.0"},
        {"continuation lines",
         "Begin3\nDescription: first\n   second\n\tthird\nKeywords: dos\n", "Description",
         "first\nsecond\nthird"},
        {"a prefix matches the longer field", "Description: text\n", "Desc", "iption: text"},
        {"twice", "Version: 1\nAuthor: a\nVersion: 2\n", "Version", "1\n2"},
        {"closing line joins the last field", "Begin3\nVersion: 1.0\nEnd\n", "Version", "1.0\nEnd"},
        {"missing", "Title: x\n", "Version", ""},
        {"field name alone at the end", "Version", "Version", ""},
        {"no line end", "Version: 9", "Version", "9"},
        {"separator is any character", "Version=2\n", "Version", "2"},
        {"empty lines inside a value", "Description: a\n\nb\n", "Description", "a\n\nb"},
    };
    for (const auto& c : cases) {
        write_file("X.LSM", c.text);
        EXPECT_EQ(get_lsm_field("C:\\X.LSM", c.field), c.value) << c.what;
    }
    // The reader empties its buffer before opening the file, so the last case's value does not
    // show through.
    EXPECT_STREQ(get_lsm_field("C:\\NONE.LSM", "Version"), "");
    // X.LSM still exists here; the empty field name returns before the file is opened, since as a
    // prefix it would match every line.
    EXPECT_STREQ(get_lsm_field("C:\\X.LSM", ""), "");
    // A device's name is never opened: DOS would read the device.
    for (const char* name : {"CON.LSM", "nul.lsm", "Lpt1.lsm", "CLOCK$.LSM"}) {
        // The file is really there with a Version, so the empty answer comes from the name and not
        // from a missing file.
        write_file(std::string("DOS/appinfo/") + name, "Version: 1\n");
        EXPECT_STREQ(get_lsm_field((std::string("C:\\DOS\\appinfo\\") + name).c_str(), "Version"), "") << name;
    }
}

TEST_F(Lsm, KeepsTheValueInItsStorage) {
    std::string text = "Description: " + std::string(5000, 'a') + "\n";
    // With these lines the value would have 5001 + 10 * 1001 = 15011 characters, more than its
    // storage takes.
    for (int i = 0; i < 10; ++i) text += std::string(1000, 'b') + "\n";
    write_file("BIG.LSM", text);
    std::string value = get_lsm_field("C:\\BIG.LSM", "Description");
    // The last place is for the zero byte. This also needs the cut to fall inside a line: a line
    // end as the last kept character would be removed, giving one less.
    EXPECT_EQ(value.size(), LSM_VALUE_SIZE - 1);
    // The first 4095 characters of the line are one piece; the rest of it
    // is a line without a colon and so carries on the value.
    EXPECT_EQ(value.substr(0, 4082), std::string(4082, 'a'));
}

// Versions are compared as text, without order: 0.9 over 1.0 asks just as 1.1 does, and two files
// without a Version count as the same.
TEST_F(Lsm, ComparesVersionsAndAsks) {
    struct Case {
        const char* what;
        const char* installed_file;  // under DOS/appinfo, or nullptr
        const char* installed;
        const char* incoming;        // FOO.lsm beside the archive, or nullptr
        // Empty where no question comes, and in the last case, where a question left without a key
        // counts as not answered yes.
        const char* keys;
        // 1 covers both a missing LSM file and a question answered yes; the output tells them
        // apart.
        int result;
        std::string output;
    } cases[] = {
        {"same", "FOO.lsm", "Version: 1.0\n", "Version: 1.0\n", "", 0,
         "Version to be installed is the same as installed package.\n"},
        {"legacy name", "FOOx", "Version: 1.0\n", "Version: 1.0\n", "", 0,
         "Version to be installed is the same as installed package.\n"},
        {"no installed file", nullptr, "", "Version: 1.0\n", "", 1, "Couldn't get version of installed FOO.\n"},
        {"no incoming file", "FOO.lsm", "Version: 1.0\n", nullptr, "", 1,
         "Couldn't get version to be installed.\n"},
        {"both without Version", "FOO.lsm", "Title: x\n", "Title: y\n", "", 0,
         "Version to be installed is the same as installed package.\n"},
        {"different, yes", "FOO.lsm", "Version: 1.0\n", "Version: 0.9\n", "y", 1,
         "The version of the installed package is \"1.0\"\nand the version to be installed is \"0.9\".\n"
         "Proceed (Y/N)? y\n\r"},
        {"different, no", "FOO.lsm", "Version: 1.0\n", "Version: 1.1\n", "n", EXIT_ABORTED,
         "The version of the installed package is \"1.0\"\nand the version to be installed is \"1.1\".\n"
         "Proceed (Y/N)? n\n\r"},
        {"trailing blanks differ", "FOO.lsm", "Version: 1.0\n", "Version: 1.0  \n", "", EXIT_ABORTED,
         "The version of the installed package is \"1.0\"\nand the version to be installed is \"1.0  \".\n"
         "Proceed (Y/N)? \n\r"},
    };
    for (const auto& c : cases) {
        // A FOO.lsm left from the case before would be found first, and the legacy case would
        // never reach FOOx.
        std::remove(host("DOS/appinfo/FOO.lsm").c_str());
        std::remove(host("DOS/appinfo/FOOx").c_str());
        std::remove(host("FOO.lsm").c_str());
        if (c.installed_file) write_file(std::string("DOS/appinfo/") + c.installed_file, c.installed);
        if (c.incoming) write_file("FOO.lsm", c.incoming);
        feed_keys(c.keys);
        CaptureStdout out;
        // The 1 selects the legacy letter x, which is why the older record is named FOOx.
        EXPECT_EQ(check_version("FOO", 1), c.result) << c.what;
        EXPECT_EQ(out.text(), c.output) << c.what;
    }
}

}  // namespace
