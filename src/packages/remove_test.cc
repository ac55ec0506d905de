#include "packages/packages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "package_tree.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// DOSDIR at C:\DOS, the work folder C:\WORK current, a canary folder beside
// DOSDIR that no removal may touch.
class Remove : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        make_dir("DOS/packages");
        plant_canary({{"canary/file", "canary"}, {"canary/REMOVE.BAT", "canary"}, {"x", "canary"}});
        work_in("WORK");
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        PackageTree::TearDown();
    }
    // Writes the files that a list names under DOS, and the list itself.
    void install(const std::string& list_name, const std::vector<std::string>& members) {
        std::string list;
        for (const auto& m : members) {
            list += m + "\n";
            if (m.back() == '/') make_dir("DOS/" + m);
            else write_file("DOS/" + m, m);
        }
        write_file("DOS/packages/" + list_name, list);
    }
};

TEST_F(Remove, TakesFilesFoldersAndRecordsAway) {
    install("FOO.lst", {"DOC/", "DOC/PKG/", "DOC/PKG/A.TXT", "DOC/B.TXT", "BIN/FOO.EXE", "BIN/", "packages/FOO/",
                        "PACKAGES.TXT", "NUL"});
    write_file("DOS/BIN/OTHER.EXE", "another package's");
    for (const char* f : {"REMOVE.BAT", "NEEDS.TXT", "INSTALL.BAT", "DEPENDS.BAT", "DEPENDS.TXT", "UPGRADE.BAT"})
        write_file(std::string("DOS/packages/FOO/") + f, "");
    write_file("DOS/packages/FOO/REMOVE.BAT", "echo \"removing in $(pwd)\"\n");
    CaptureStdout out;
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_EQ(out.text(), "removing in " + host("WORK") + "\n");
    for (const char* gone : {"DOS/DOC", "DOS/BIN/FOO.EXE", "DOS/NUL", "DOS/packages/FOO", "DOS/packages/FOO.lst"})
        EXPECT_FALSE(host_exists(gone)) << gone;
    EXPECT_TRUE(host_exists("DOS/BIN/OTHER.EXE"));
    EXPECT_TRUE(host_exists("DOS/PACKAGES.TXT"));  // begins with the eight letters
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    EXPECT_EQ(remove_package("FOO", 1), 0);  // a second time finds nothing
}

TEST_F(Remove, ReadsCrLfListsAndBackslashes) {
    write_file("DOS/A/B/C.TXT", "");
    write_file("DOS/packages/FOO.lst", "A\\\r\nA\\B\\\r\nA\\B\\C.TXT\r\n");
    make_dir("DOS/packages/FOO");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_FALSE(host_exists("DOS/A"));
}

TEST_F(Remove, HandlesBothLayoutsLegacyFirst) {
    install("FOOx.lst", {"OLD/", "OLD/FILE"});
    install("FOO.lst", {"NEW/", "NEW/FILE"});
    write_file("DOS/packages/FOOx/REMOVE.BAT", "echo legacy >> '" + log_ + "'\n");
    write_file("DOS/packages/FOO/REMOVE.BAT", "echo current >> '" + log_ + "'\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    std::vector<std::string> lines = log_lines(log_);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "legacy");
    EXPECT_EQ(lines[3], "current");
    for (const char* gone : {"DOS/OLD", "DOS/NEW", "DOS/packages/FOOx", "DOS/packages/FOO", "DOS/packages/FOOx.lst"})
        EXPECT_FALSE(host_exists(gone)) << gone;
}

TEST_F(Remove, FindsEitherRecordOfTheOlderLayoutAlone) {
    // Its list without its folder, and its folder without its list.
    install("FOOx.lst", {"OLD/", "OLD/FILE"});
    EXPECT_EQ(remove_package("FOO", 1), 0);
    for (const char* gone : {"DOS/OLD", "DOS/packages/FOOx.lst"}) EXPECT_FALSE(host_exists(gone)) << gone;
    write_file("DOS/packages/FOOx/REMOVE.BAT", "echo legacy >> '" + log_ + "'\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_EQ(log_lines(log_).size(), 2u);
    EXPECT_FALSE(host_exists("DOS/packages/FOOx"));
}

TEST_F(Remove, SaysWhenSomethingStayed) {
    // A script folder that stays, legacy or current, makes the removal
    // incomplete: the package is still found there.
    write_file("DOS/packages/FOOx/UPGRADED.BAT", "");
    EXPECT_EQ(remove_package("FOO", 1), -1);
    fs::remove_all(host("DOS/packages/FOOx"));
    write_file("DOS/packages/FOO/INSTALL.PY", "");
    write_file("DOS/packages/FOO/DEPENDS.TXT", "");
    EXPECT_EQ(remove_package("FOO", 1), -1);
    EXPECT_TRUE(host_exists("DOS/packages/FOO/INSTALL.PY"));
    EXPECT_FALSE(host_exists("DOS/packages/FOO/DEPENDS.TXT"));
    fs::remove_all(host("DOS/packages/FOO"));
    // A listed file too long a name to delete stays, and the removal says so.
    std::string deep;
    for (int i = 0; i < 5; ++i) deep += std::string(30, 'd') + "/";
    install("BAR.lst", {deep + "FILE.TXT", "SHORT.TXT"});
    EXPECT_EQ(remove_package("BAR", 1), -1);
    EXPECT_TRUE(host_exists("DOS/" + deep + "FILE.TXT"));
    EXPECT_FALSE(host_exists("DOS/SHORT.TXT"));
}

TEST_F(Remove, DosdirWrittenInAnotherCase) {
    // DOSDIR names the folder only when matched without case: the scripts
    // are still found inside it, and go.
    install("FOO.lst", {"BIN/", "BIN/FOO.EXE"});
    write_file("DOS/packages/FOO/DEPENDS.TXT", "");
    dosdir = "c:\\dos";
    EXPECT_EQ(remove_package("FOO", 1), 0);
    for (const char* gone : {"DOS/BIN", "DOS/packages/FOO", "DOS/packages/FOO.lst"})
        EXPECT_FALSE(host_exists(gone)) << gone;
}

// However many folders a list names, far more than the removal keeps in
// its folder list, they all go once their files are gone, inner ones first,
// whichever order the list names them in; none through a link out of DOSDIR
// that another made.
TEST_F(Remove, RemovesEveryListedFolderHoweverMany) {
    make_dir("canary/EMPTY");
    fs::create_directory_symlink(host("canary"), host("DOS/LINK"));
    for (const bool parents_first : {true, false}) {
        SCOPED_TRACE(parents_first ? "parents first" : "inner ones first");
        std::vector<std::string> members;
        for (int i = 0; i < 300; ++i) {
            const std::string dir = "SHARE/FOLDER" + std::to_string(1000 + i) + "/";
            std::vector<std::string> folders = {dir, dir + "SUB/"};
            if (!parents_first) std::swap(folders[0], folders[1]);
            members.insert(members.end(), folders.begin(), folders.end());
            members.push_back(dir + "SUB/F.TXT");
        }
        members.insert(members.begin(), "SHARE/");
        install("FOO.lst", members);
        write_file("DOS/packages/FOO.lst", read_file("DOS/packages/FOO.lst") + "LINK/EMPTY/\n");
        EXPECT_EQ(remove_package("FOO", 1), 0);
        EXPECT_FALSE(host_exists("DOS/SHARE"));
        EXPECT_TRUE(host_exists("canary/EMPTY"));
        // The folders that did not fit were kept aside in the store for the
        // second try; nothing of that stays.
        for (const auto& left : fs::directory_iterator(host("DOS/packages"))) ADD_FAILURE() << left.path();
    }
}

TEST_F(Remove, StaysInsideDosdir) {
    make_dir("DOS/SUB");
    write_file("DOS/..\\x", "a plain name on this host");
    const std::string piece(LIST_PIECE_CHARS - 1, 'a');
    const std::vector<std::string> hostile = {
        "../canary/file", "..\\canary\\file", "../canary/", "/canary/file", "\\canary\\file", "C:\\canary\\file",
        "C:canary/file", "c:/canary/REMOVE.BAT", "SUB/../../canary/file", "..", "../", "..\\x",
        piece + "/../canary/file",   // the second piece begins with a separator
        piece + "//../canary/file",  // ... and this one with ..
        piece + "a../canary/file",   // ... and this one climbs
        "/" + root_ + "/canary/file",
    };
    std::string list;
    for (const auto& h : hostile) list += h + "\n";
    write_file("DOS/packages/FOO.lst", list);
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_TRUE(host_exists("DOS/..\\x"));
    EXPECT_TRUE(host_exists("canary"));
}

TEST_F(Remove, TheRestOfAnOverlongLineNamesNothing) {
    // The tail of a line too long for one read would name DOS\README,
    // which belongs to another package.
    write_file("DOS/README", "another package's");
    install("FOO.lst", {"BIN/", "BIN/FOO.EXE"});
    write_file("DOS/packages/FOO.lst", read_file("DOS/packages/FOO.lst") + std::string(LIST_PIECE_CHARS, 'a') +
                                           "README\n" + std::string(2 * LIST_PIECE_CHARS, 'b') + "README\n");
    remove_package("FOO", 1);
    EXPECT_TRUE(host_exists("DOS/README"));
    EXPECT_FALSE(host_exists("DOS/BIN"));
    // Also when the list ends inside that line.
    write_file("DOS/packages/BAR.lst", std::string(LIST_PIECE_CHARS, 'a') + "README");
    EXPECT_EQ(remove_package("BAR", 1), 0);
    EXPECT_TRUE(host_exists("DOS/README"));
    EXPECT_FALSE(host_exists("DOS/packages/BAR.lst"));
}

TEST_F(Remove, AZeroByteNamesNoFileAndSwallowsNoEntry) {
    // The text before the zero byte would name DOS\X, another package's.
    write_file("DOS/X", "another package's");
    write_file("DOS/BIN/OK.EXE", "");
    write_file("DOS/packages/FOO.lst", std::string("X\0Y\nBIN\\OK.EXE\n", 15));
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_TRUE(host_exists("DOS/X"));
    EXPECT_FALSE(host_exists("DOS/BIN/OK.EXE"));
}

TEST_F(Remove, AListNotReadToItsEndStaysWithItsScripts) {
    // A list that reads with an error (here: a folder of that name) may
    // name more than was read: it stays, with the script folder, and the
    // removal says it is incomplete.
    make_dir("DOS/packages/FOO.lst");
    write_file("DOS/packages/FOO/DEPENDS.TXT", "");
    EXPECT_EQ(remove_package("FOO", 1), -1);
    EXPECT_TRUE(host_exists("DOS/packages/FOO.lst"));
    EXPECT_TRUE(host_exists("DOS/packages/FOO/DEPENDS.TXT"));
}

TEST_F(Remove, AnUnfinishedInstallsMarkGoesLast) {
    // Its removal script runs only where its configuration had begun, or
    // while its own install goes on; the mark goes once nothing else of the
    // package is recorded.
    struct Case {
        const char* what;
        const char* mark;
        bool in_progress;
        bool list_unreadable;
        const char* output;
        int result;
    } cases[] = {
        {"before its configuration", "", false, false, "", 0},
        {"in its configuration", "configured\r\n", false, false, "removing\n", 0},
        {"its own install taking it back", "", true, false, "removing\n", 0},
        {"a list not read to its end", "", false, true, "", -1},
    };
    for (const auto& c : cases) {
        fs::remove_all(host("DOS"));
        if (c.list_unreadable) make_dir("DOS/packages/FOO.lst");
        else install("FOO.lst", {"BIN/FOO.EXE", "BIN/"});
        write_file("DOS/packages/FOO/REMOVE.BAT", "echo removing\n");
        write_file("DOS/packages/FOO.UNF", c.mark);
        CaptureStdout out;
        int result;
        if (c.in_progress) {
            const install_in_progress self("FOO");
            result = remove_package("FOO", 1);
        } else {
            result = remove_package("FOO", 1);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(out.text(), c.output) << c.what;
        EXPECT_EQ(unfinished("FOO"), c.list_unreadable) << c.what;
        EXPECT_EQ(host_exists("DOS/packages/FOO"), c.list_unreadable) << c.what;
    }
    // Before an upgrade the mark stays.
    fs::remove_all(host("DOS"));
    install("FOO.lst", {"BIN/FOO.EXE"});
    write_file("DOS/packages/FOO.UNF", "configured\r\n");
    EXPECT_EQ(remove_old_version("FOO", 1), 0);
    EXPECT_TRUE(unfinished("FOO"));
}

TEST_F(Remove, FollowsNoLinkOutOfDosdir) {
    make_dir("DOS/BIN");
    fs::create_directory_symlink(host("canary"), host("DOS/LINK"));
    fs::create_symlink(host("canary/file"), host("DOS/BIN/EVIL"));
    write_file("DOS/BIN/OWN", "");
    fs::create_symlink("OWN", host("DOS/BIN/ALIAS"));
    write_file("DOS/packages/FOO.lst", "LINK/file\nLINK/REMOVE.BAT\nLINK/\nBIN/EVIL\nBIN/ALIAS\nBIN/OWN\nBIN/\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    // The package's own links go, never what they point at.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/LINK"))));
    EXPECT_FALSE(host_exists("DOS/BIN"));
}

TEST_F(Remove, DeletesNoScriptThroughALinkedScriptFolder) {
    // The link goes, as the package's record; nothing where it leads does
    // (the canary is checked after every test).
    fs::create_directory_symlink(host("canary"), host("DOS/packages/FOO"));
    write_file("DOS/packages/FOO.lst", "packages/FOO/file\npackages/FOO/REMOVE.BAT\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/packages/FOO"))));
    EXPECT_FALSE(host_exists("DOS/packages/FOO.lst"));
}

// The members of its script folder that a package's list names go with it,
// in whatever case and with either separator; what else lies there stays,
// and so does the folder, which makes the removal incomplete. Nothing of
// another package's folder goes, however a line names it.
TEST_F(Remove, TakesTheScriptFolderMembersItsListNames) {
    struct Case {
        const char* what;
        std::vector<std::string> listed;  // made under DOS, and listed
        std::vector<std::string> extra;   // made under DOS, not listed
        int result;
        std::vector<std::string> stays;   // else everything made is gone
    };
    const std::vector<Case> cases = {
        {"scripts beyond the six names", {"packages/foo/", "packages/foo/upgraded.bat", "packages/foo/install.bas"},
         {}, 0, {}},
        {"any case, backslashes", {"PACKAGES\\FOO\\UPGRADED.BAT", "Packages/Foo/Install.Bas"}, {}, 0, {}},
        {"a folder inside", {"packages/foo/data/", "packages/foo/data/a.txt", "packages/foo/data/deep/", "packages/foo/data/deep/b.txt"}, {},
         0, {}},
        {"a file a user made", {"packages/foo/upgraded.bat"}, {"packages/FOO/user.cfg"}, -1,
         {"packages/FOO/user.cfg"}},
        {"a folder a script filled", {"packages/foo/data/"}, {"packages/FOO/data/made.txt"}, -1,
         {"packages/FOO/data/made.txt"}},
        {"other packages' folders",
         {"packages/foo/../bar/a.bat", "packages/bar/b.bat", "packages/foobar/c.bat", "packages/foo/data/../../bar/d.bat",
          "packages/foo\\..\\bar\\e.bat", "packages/foo/C:/bar/f.bat"},
         {}, 0,
         {"packages/bar/a.bat", "packages/bar/b.bat", "packages/foobar/c.bat", "packages/bar/d.bat", "packages/bar/e.bat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string list;
        for (const auto& m : c.listed) list += m + "\n";
        for (auto files : {c.listed, c.extra, c.stays}) {
            for (std::string m : files) {
                for (char& ch : m)
                    if (ch == '\\') ch = '/';
                if (m.find(':') != std::string::npos) continue;
                // One folder however the list spells it, as the unpacker leaves it.
                if (starts_nocase(m, "packages/foo/")) m = "packages/FOO/" + m.substr(13);
                const std::string path = fs::path(host("DOS/" + m)).lexically_normal().string();
                if (m.back() == '/') {
                    fs::create_directories(path);
                } else {
                    fs::create_directories(fs::path(path).parent_path());
                    std::ofstream(path) << m;
                }
            }
        }
        make_dir("DOS/packages/FOO");
        write_file("DOS/packages/FOO.lst", list);
        EXPECT_EQ(remove_package("FOO", 1), c.result);
        for (const auto& m : c.stays) EXPECT_TRUE(host_exists("DOS/" + m)) << m;
        EXPECT_EQ(host_exists("DOS/packages/FOO"), c.result != 0);
        EXPECT_FALSE(host_exists("DOS/packages/FOO.lst"));
        fs::remove_all(host("DOS/packages"));
        make_dir("DOS/packages");
    }
}

TEST_F(Remove, TakesNoScriptFolderMemberThroughALink) {
    // A link inside the script folder, or the folder itself a link, leads
    // into another package's folder: nothing there goes.
    write_file("DOS/packages/BAR/a.bat", "bar's");
    write_file("DOS/packages/BAR/remove.bat", "bar's");
    make_dir("DOS/packages/FOO");
    fs::create_directory_symlink(host("DOS/packages/BAR"), host("DOS/packages/FOO/LINK"));
    write_file("DOS/packages/FOO.lst", "packages/FOO/LINK/a.bat\npackages/FOO/LINK/\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);  // the link itself is the package's
    EXPECT_TRUE(host_exists("DOS/packages/BAR/a.bat"));
    // The folder itself a link: the link goes as the package's record.
    fs::create_directory_symlink(host("DOS/packages/BAR"), host("DOS/packages/FOO"));
    write_file("DOS/packages/FOO.lst", "packages/FOO/a.bat\n");
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/packages/FOO"))));
    EXPECT_TRUE(host_exists("DOS/packages/BAR/a.bat"));
    EXPECT_TRUE(host_exists("DOS/packages/BAR/remove.bat"));
}

TEST_F(Remove, BeforeAnUpgradeTheScriptFolderKeepsAllButTheSixScripts) {
    install("FOO.lst", {"BIN/FOO.EXE", "packages/FOO/UPGRADED.BAT", "packages/FOO/INSTALL.BAT"});
    EXPECT_EQ(remove_old_version("FOO", 1), 0);
    EXPECT_TRUE(host_exists("DOS/packages/FOO/UPGRADED.BAT"));
    for (const char* gone : {"DOS/BIN/FOO.EXE", "DOS/packages/FOO/INSTALL.BAT", "DOS/packages/FOO.lst"})
        EXPECT_FALSE(host_exists(gone)) << gone;
}

TEST_F(Remove, WorksOnDosdirOfAnotherDrive) {
    // DOSDIR on another drive: that drive keeps DOSDIR as its directory,
    // the caller's drive and directory come back.
    map_drive('D', "d");
    write_file("d/DOS/APP/FILE", "");
    write_file("d/DOS/packages/FOO.lst", "APP/FILE\nAPP/\n");
    make_dir("d/DOS/packages/FOO");
    dosdir = "d:\\DOS";
    EXPECT_EQ(remove_package("FOO", 1), 0);
    EXPECT_FALSE(host_exists("d/DOS/APP"));
    EXPECT_FALSE(host_exists("d/DOS/packages/FOO"));
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
}

}  // namespace
