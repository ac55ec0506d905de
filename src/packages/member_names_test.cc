#include "packages/packages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MemberNames, TakesWhatLandsAsListedAndKeepsTheStoreOwn) {
    // 's': taken when a backslash separates folders (DOS) and where it is
    // part of a name (a host); 'd': on DOS only; '-': on neither.
    struct Case {
        std::string line;
        char taken;
    } cases[] = {
        // Members as packages hold them.
        {"BIN/FOO.EXE", 's'},
        {"bin/", 's'},
        {"doc/foo/read me.txt", 's'},
        {"appinfo/FOO.LSM", 's'},
        {"READ_ME.TXT", 's'},
        {"A^1.TXT", 's'},           // a caret before no character of unzip's signs
        {"a^a.txt", 's'},           // nor before a lower-case letter
        {"caf\xc3\xa9.txt", 's'},
        {"packages/", 's'},
        {"packages/FOO/", 's'},
        {"PACKAGES/foo/DEPENDS.TXT", 's'},
        {"Packages/Foo/sub/install.bat", 's'},
        {"PACKAGES.TXT", 's'},        // no part of the store
        {"packagesx/foo.lst", 's'},
        {"doc/packages/x.lst", 's'},
        {"BIN\\FOO.EXE", 'd'},      // 7-Zip's separator in DOS, part of a name elsewhere
        {"bin\\", 'd'},
        {"packages\\FOO\\REMOVE.BAT", 'd'},
        // Names the unpackers write elsewhere than listed.
        {"", '-'},
        {"/", '-'},
        {"/up", '-'},
        {"../up", '-'},
        {"BIN/../up", '-'},
        {"bin/..", '-'},
        {"./dot", '-'},
        {"x/./y", '-'},
        {"a//b", '-'},
        {"bin//", '-'},
        {"...", '-'},
        {"bin/.../x", '-'},
        {"C:up", '-'},
        {"C:/DOS/x", '-'},
        {"bin/a:b", '-'},
        {"\\up", '-'},
        {"..\\up", '-'},
        {"up\x01", '-'},
        {std::string("a\0b", 3), '-'},
        {"tab\tname", '-'},
        {"del\x7fname", '-'},
        {"cr\rname", '-'},
        {"hi\xff", '-'},
        {"up^A", '-'},              // unzip's sign for a control character, which it drops
        {"A^@B", '-'},
        {"A^_B", '-'},
        {"A^[B", '-'},
        {"A^B.TXT", '-'},           // as unzip lists "A", 0x02, ".TXT"
        // The store: only the package's own script folder.
        {"packages/FOO.lst", '-'},
        {"PACKAGES/foo.LST", '-'},
        {"packages/BAR.lst", '-'},
        {"packages/BAR/DEPENDS.TXT", '-'},
        {"packages/FOOX/REMOVE.BAT", '-'},
        {"packages/FO/x", '-'},
        {"packages/A12345.TMP", '-'},
        {"packages/MOVRA.LCK", '-'},
        {"packages/../EVIL", '-'},
        {"./packages/FOO.lst", '-'},
        {"packages\\BAR\\x", '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(member_name_safe(c.line, "FOO", true), c.taken != '-') << "DOS";
        EXPECT_EQ(member_name_safe(c.line, "FOO", false), c.taken == 's') << "host";
    }
}

}  // namespace
