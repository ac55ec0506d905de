/*
 * Checks how a PKGDIRS value is cut into entries, which entries count as mirrors of one
 * repository, and which place a file gets in an entry. The tables pair an input with its expected
 * result, and a helper turns a whole walk into strings so that one comparison covers the order and
 * the parsed fields.
 */
#include "archive/repository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each entry as "TEXT|REPO|LOCATION|remote or folder".
std::vector<std::string> entries(const char* value) {
    std::vector<std::string> got;
    pkgdirs_walk walk = pkgdirs_begin(value);
    pkgdirs_entry e;
    // The text and location run on into the rest of the value, so they are copied by length; repo
    // has its own terminator. One entry serves the whole walk, so a field left over from the entry
    // before would show in the strings.
    while (pkgdirs_next(walk, e))
        got.push_back(std::string(e.text, e.length) + "|" + e.repo + "|" + std::string(e.location, e.location_length) +
                      "|" + (e.remote ? "remote" : "folder"));
    return got;
}

TEST(Pkgdirs, EntriesInTheirOrder) {
    // A '=' alone does not make a repository: in "C:\A=B" the part before it is no valid name, so
    // the whole entry stays a folder. "A=B=C" splits at the first '=' and keeps "B=C" as its
    // location.
    struct Case {
        const char* value;
        std::vector<std::string> entries;
    } cases[] = {
        {"CORVANE=http://mirror.example/corvane/;CORVANE=D:\\CORVANE;C:\\MINE",
         {"CORVANE=http://mirror.example/corvane/|CORVANE|http://mirror.example/corvane/|remote",
          "CORVANE=D:\\CORVANE|CORVANE|D:\\CORVANE|folder", "C:\\MINE||C:\\MINE|folder"}},
        {"C:\\A=B", {"C:\\A=B||C:\\A=B|folder"}},
        {"/srv/a=b", {"/srv/a=b||/srv/a=b|folder"}},
        {"a_b-9=ftp://h/x", {"a_b-9=ftp://h/x|a_b-9|ftp://h/x|remote"}},
        {"r=HTTPS://H/", {"r=HTTPS://H/|r|HTTPS://H/|remote"}},
        {"R=httpx://h", {"R=httpx://h|R|httpx://h|folder"}},
        {"R=http:/h", {"R=http:/h|R|http:/h|folder"}},
        {"A=B=C", {"A=B=C|A|B=C|folder"}},
        {"R=", {"R=|R||folder"}},
        {"=X", {"=X||=X|folder"}},
        {"TOOLONGNM=X", {"TOOLONGNM=X||TOOLONGNM=X|folder"}},
        {"R R=X", {"R R=X||R R=X|folder"}},
        {"CON=X", {"CON=X|CON|X|folder"}},
        {"A;;B", {"A||A|folder", "|||folder", "B||B|folder"}},
        {";A", {"|||folder", "A||A|folder"}},
        {"A;", {"A||A|folder"}},
        {"A;;", {"A||A|folder", "|||folder"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(entries(c.value), c.entries) << (c.value ? c.value : "(unset)");
}

TEST(Pkgdirs, MirrorsAndFiles) {
    pkgdirs_walk walk = pkgdirs_begin("corvane=D:\\A;CORVANE=http://h/c;C:\\X;C:\\X;corvane2=E:\\");
    pkgdirs_entry e[5];
    for (pkgdirs_entry& entry : e) ASSERT_TRUE(pkgdirs_next(walk, entry));
    // The finished walk returns before it writes to the entry, so e[0] still holds the first one
    // for the comparisons below.
    EXPECT_FALSE(pkgdirs_next(walk, e[0]));
    EXPECT_TRUE(same_repository(e[0], e[1]));
    EXPECT_FALSE(same_repository(e[1], e[4]));
    EXPECT_FALSE(same_repository(e[2], e[3])) << "plain folders are no repository";
    EXPECT_FALSE(same_repository(e[0], e[2]));

    struct Case {
        const char* value;
        const char* file;
        const char* place;  // nullptr: none
    } cases[] = {
        {"R=http://h/x", "INDEX.TXT", "http://h/x/INDEX.TXT"},
        {"R=http://h/x/", "INDEX.TXT", "http://h/x/INDEX.TXT"},
        {"R=ftp://h", "greet.7z", "ftp://h/greet.7z"},
        {"R=http://h/x\\", "INDEX.SIG", "http://h/x\\/INDEX.SIG"},
        {"R=D:\\REPO", "INDEX.TXT", "D:\\REPO\\INDEX.TXT"},
        {"R=D:\\REPO\\", "INDEX.TXT", "D:\\REPO\\INDEX.TXT"},
        {"R=/srv/repo/", "INDEX.TXT", "/srv/repo/INDEX.TXT"},
        {"R=D:", "INDEX.TXT", "D:\\INDEX.TXT"},
        {"R=", "INDEX.TXT", nullptr},
    };
    for (const Case& c : cases) {
        // The walk and e[0] are reused; each case starts a new walk over its own value.
        walk = pkgdirs_begin(c.value);
        ASSERT_TRUE(pkgdirs_next(walk, e[0]));
        char out[PATH_BUF_SIZE];
        const bool made = repository_file(e[0], c.file, out, sizeof out);
        EXPECT_EQ(made, c.place != nullptr) << c.value;
        // EXPECT_EQ does not stop the test, so this guard keeps a failed call's buffer, or a null
        // expectation, out of the string comparison.
        if (made && c.place) {
            EXPECT_STREQ(out, c.place) << c.value;
        }
    }
    walk = pkgdirs_begin("R=D:\\REPO");
    ASSERT_TRUE(pkgdirs_next(walk, e[0]));
    // Seven characters of folder, one separator and nine of file name make 17, and the terminator
    // fills the 18th byte. The longer name needs 19 and must be refused, not cut.
    char small[18];  // "D:\\REPO\\INDEX.TXT" and its zero
    EXPECT_TRUE(repository_file(e[0], "INDEX.TXT", small, sizeof small));
    EXPECT_FALSE(repository_file(e[0], "INDEX.TXTX", small, sizeof small));
}

}  // namespace
