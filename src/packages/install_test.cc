#include "packages/packages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "package_tree.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// DOSDIR at C:\DOS, archives in C:\PKGS (current), the real unpackers, a
// command interpreter stand-in, and a canary folder beside DOSDIR.
class Install : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        plant_canary({{"canary/file", "canary"}});
        // Leaves a file on the host if it is ever run through a link into the canary folder;
        // TearDown looks for that file.
        write_file("canary/install.bat", "echo ran > '" + host("canary-ran") + "'\n");
        // Names a package that no test installs. Were it read through a link, the install would
        // report an unmet need and its output would no longer match.
        write_file("canary/depends.txt", "NEVER\n");
        work_in("PKGS");
    }
    void TearDown() override {
        // Checked after each test of this fixture, so running the canary's script fails a test
        // whose own checks all pass.
        EXPECT_FALSE(host_exists("canary-ran"));
        PackageTree::TearDown();
    }
    // Packs `files` (path, content; a content starting with "->" makes a
    // link) with `program` into C:\PKGS\archive.
    void pack(const std::string& archive, const Files& files, const std::string& program = "zip") {
        // Each archive name gets its own staging folder in the tree, removed again at the end, so
        // nothing from one packing reaches the next.
        const std::string src = host("SRC-" + archive);
        for (const auto& [path, content] : files) {
            fs::create_directories(fs::path(src + "/" + path).parent_path());
            // The link text is what follows the two marker characters and is stored as written, so
            // a relative target is resolved from the link's own folder after extraction, not from
            // here.
            if (content.rfind("->", 0) == 0) fs::create_symlink(content.substr(2), src + "/" + path);
            else if (path.back() == '/') fs::create_directories(src + "/" + path);
            else write_file("SRC-" + archive + "/" + path, content);
        }
        const std::string target = host("PKGS/" + archive);
        // zip adds to an archive that already exists. Without this, a second pack under the same
        // name would keep members that the new version no longer has, such as DOC/FOO/OLD.TXT in
        // the upgrade test.
        fs::remove(target);
        std::vector<std::string> words;
        // For zip, -y stores a link as a link instead of the file it points to, which the link
        // tests depend on. For the other program the same letter answers yes to its questions.
        if (program == "zip") words = {"-q", "-r", "-y", target, "."};
        else words = {"a", "-bd", "-y", target, "."};
        const std::string saved = dos_getcwd();
        // Packing "." from inside the staging folder gives members names relative to it, such as
        // BIN/FOO.EXE, with no host path in front.
        ASSERT_EQ(dos_chdir(src.c_str()), 0);
        int quiet = silence_output("NUL", STDOUT_HANDLE);
        int code = dos_run(program.c_str(), words);
        // Restored before the exit code is checked: a failing ASSERT_EQ returns at once and would
        // leave standard output silenced.
        restore_output(quiet, STDOUT_HANDLE);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(dos_chdir(saved.c_str()), 0);
        fs::remove_all(src);
    }
    // The keys stand for what the user types at the questions; an empty string gives no answer.
    // The text in *output belongs to this call alone, so one variable can serve several installs.
    int install(const char* archive, const char* name, const std::string& keys, std::string* output, int* stop) {
        return answered(keys, output, [&] { return install_package(archive, name, stop); });
    }
};

// The script folder is packed as packages/foo while the tests install the name FOO, so the scripts
// are found only if names match without case. The upgrade test leaves out OLD.TXT later to see it
// removed.
const Files FOO_1 = {
    {"packages/foo/install.bat", "echo configuring FOO\n"},
    {"appinfo/FOO.lsm", "Begin3\nVersion: 1.0\nTitle: Foo\n"},
    {"BIN/FOO.EXE", "one"},
    {"DOC/FOO/OLD.TXT", "old"},
};

TEST_F(Install, FreshInstallRunsInOrder) {
    pack("FOO.ZIP", FOO_1);
    std::string output;
    // Starts at a value that none of the checks expect, so a 0 found afterwards shows that
    // install_package set it.
    int stop = -1;
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(output, "Unpacking....\nConfiguring....\nconfiguring FOO\nPackage installed.\n");
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "one");
    EXPECT_NE(read_file("DOS/packages/FOO.lst").find("BIN/FOO.EXE\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(host("DOS/packages/foo")));
    // The mask drops the other attribute bits, so the check asks just for a hidden folder.
    EXPECT_EQ(dos_get_attributes("C:\\DOS\\PACKAGES") & (ATTR_HIDDEN | ATTR_DIRECTORY), ATTR_HIDDEN | ATTR_DIRECTORY);
}

// Two starting states of an existing store are tried. One that is hidden, read-only and system
// ends as hidden alone; one that is system but not hidden keeps that state and is not made hidden.
TEST_F(Install, KeepsTheStoreHiddenOnly) {
    make_dir("DOS/packages");
    ASSERT_EQ(dos_set_attributes("C:\\DOS\\packages", ATTR_HIDDEN | ATTR_READONLY | ATTR_SYSTEM), 0);
    pack("BARE.ZIP", {{"BARE.TXT", "x"}});
    std::string output;
    int stop = -1;
    EXPECT_EQ(install("BARE.ZIP", "BARE", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(dos_get_attributes("C:\\DOS\\packages") & (ATTR_HIDDEN | ATTR_READONLY | ATTR_SYSTEM), ATTR_HIDDEN);
    // No packages/ members: the script folder is made all the same.
    EXPECT_TRUE(fs::is_directory(host("DOS/packages/BARE")));
    EXPECT_EQ(output, "Unpacking....\nPackage installed.\n");

    ASSERT_EQ(dos_set_attributes("C:\\DOS\\packages", ATTR_SYSTEM), 0);
    EXPECT_EQ(install("BARE.ZIP", "BARE", "", &output, &stop), EXIT_OK);  // an upgrade, no LSM: goes on
    EXPECT_EQ(dos_get_attributes("C:\\DOS\\packages") & (ATTR_HIDDEN | ATTR_SYSTEM), ATTR_SYSTEM);
}

// The package's install.bat is on disk afterwards, but its text is missing from the output: with
// extract_only set, the configuration script is unpacked and not run.
TEST_F(Install, ExtractsOnlyWhenAsked) {
    pack("FOO.ZIP", FOO_1);
    extract_only = 1;
    std::string output;
    int stop = -1;
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(output, "Package extracted\n");
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "one");
    EXPECT_TRUE(host_exists("DOS/packages/foo/install.bat"));
}

// Each script prints its own text, so the output tells which ones ran. The new archive has no
// upgrade.bat, so "upgrade script" can come only from the installed version, and the old
// remove.bat stays silent beside it. The stale text must not appear, as the new upgraded.bat has
// to replace the old one before it runs. Nor does install.bat run on an upgrade.
TEST_F(Install, UpgradesThroughTheOldPackagesScripts) {
    Files old_files = FOO_1;
    old_files.push_back({"packages/foo/upgrade.bat", "echo upgrade script\n"});
    old_files.push_back({"packages/foo/remove.bat", "echo remove script\n"});
    old_files.push_back({"packages/foo/upgraded.bat", "echo stale post-upgrade\n"});
    pack("FOO.ZIP", old_files);
    std::string output;
    int stop = -1;
    ASSERT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);

    const Files new_files = {
        {"packages/foo/upgraded.bat", "echo upgraded script\n"},
        {"packages/foo/install.bat", "echo configuring FOO\n"},
        {"appinfo/FOO.lsm", "Version: 2.0\n"},
        {"BIN/FOO.EXE", "two"},
    };
    pack("FOO.ZIP", new_files);
    // check_version reads the incoming version from this file in the current folder, not from the
    // archive, so without it there would be no question to answer.
    write_file("PKGS/FOO.lsm", "Version: 2.0\n");
    EXPECT_EQ(install("FOO.ZIP", "FOO", "y", &output, &stop), EXIT_OK);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(output,
              "The version of the installed package is \"1.0\"\nand the version to be installed is \"2.0\".\n"
              "Proceed (Y/N)? y\n\rUpgrading....\nupgrade script\nPackage extracted\nupgraded script\n");
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "two");
    EXPECT_FALSE(host_exists("DOS/DOC"));  // the old version's files went

    // Forced, and without an upgrade script: the removal script runs.
    write_file("DOS/packages/foo/remove.bat", "echo remove script\n");
    // The incoming and installed versions are now both 2.0, which would stop an ordinary run as
    // the same version; force gets past that.
    force = 1;
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(output, "Upgrading....\nremove script\nPackage extracted\nupgraded script\n");
}

// A matching version ends with EXIT_OK and a refusal with EXIT_ABORTED, but both set stop.
// Versions are compared as text for equality alone, so the older 0.9 asks the same question a
// newer one would.
TEST_F(Install, StopsOnTheSameVersionOrARefusal) {
    pack("FOO.ZIP", FOO_1);
    std::string output;
    int stop = -1;
    ASSERT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    write_file("PKGS/FOO.lsm", "Version: 1.0\n");
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(output, "Version to be installed is the same as installed package.\n");
    write_file("PKGS/FOO.lsm", "Version: 0.9\n");
    EXPECT_EQ(install("FOO.ZIP", "FOO", "n", &output, &stop), EXIT_ABORTED);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "one");
}

// Answering n to the missing need undoes the install: list, script folder and contents are all
// absent afterwards. The question comes before any "Unpacking...." line, and stop stays 0 although
// the result is an error.
TEST_F(Install, TakesThePackageBackWhenNeedsAreUnmet) {
    Files files = FOO_1;
    files.push_back({"packages/foo/depends.txt", "MISSING\n"});
    pack("FOO.ZIP", files);
    std::string output;
    int stop = -1;
    EXPECT_EQ(install("FOO.ZIP", "FOO", "n", &output, &stop), EXIT_UNRESOLVED_DEPS);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(output, "This package needs \"MISSING\" installed\nInstall (Y/N)? n\n\r");
    EXPECT_FALSE(host_exists("DOS/packages/FOO.lst"));
    EXPECT_FALSE(host_exists("DOS/packages/foo"));
    EXPECT_FALSE(host_exists("DOS/BIN"));
}

TEST_F(Install, FailsWithoutAnUnpacker) {
    pack("FOO.ZIP", FOO_1);
    setenv("PATH", host("BIN").c_str(), 1);
    std::string output;
    int stop = -1;
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_UNRESOLVED_DEPS);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(output, "Archiver not in path.\nArchiver not in path.\nUnpacking....\nArchiver not in path.\n");
    EXPECT_EQ(read_file("DOS/packages/FOO.lst"), "");
    // Unfinished: marked, with an empty script folder for the removal to find.
    EXPECT_TRUE(unfinished("FOO"));
    EXPECT_TRUE(fs::is_empty(host("DOS/packages/FOO")));
    // With the unpacker back, the same install goes the whole fresh road.
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK);
    EXPECT_EQ(output, "Unpacking....\nConfiguring....\nconfiguring FOO\nPackage installed.\n");
    EXPECT_FALSE(unfinished("FOO"));
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "one");
}

TEST_F(Install, ExtractsNothingWhenTheUnpackerRanShortOfMemory) {
    // Unzips short of memory for one step, as an unpacker in DOS may be.
    // The install then ends as a failed extraction ends, with nothing
    // extracted and the list kept for the next run to mend.
    struct Case {
        const char* what;
        const char* script;
        const char* list;  // the list left behind, or null for the whole one
    } cases[] = {
        {"a listing that failed half-way", "if [ \"$1\" = -Z ]; then echo BIN/FOO.EXE; exit 5; fi\n",
         "BIN/FOO.EXE\n"},
        {"the package's records not extracted",
         "case \" $* \" in *' -x '*) ;; *'packages/*'*) exit 5;; esac\n", nullptr},
    };
    for (const Case& c : cases) {
        fs::remove_all(host("DOS"));
        make_dir("DOS");
        pack("FOO.ZIP", FOO_1);
        write_file("CUT/unzip", std::string("#!/bin/sh\n") + c.script + "exec /usr/bin/unzip \"$@\"\n");
        fs::permissions(host("CUT/unzip"), fs::perms::owner_all);
        setenv("PATH", (host("CUT") + ":/usr/bin:/bin").c_str(), 1);
        std::string output;
        int stop = -1;
        EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_UNRESOLVED_DEPS) << c.what;
        EXPECT_EQ(stop, 0) << c.what;
        EXPECT_EQ(output, "Unpacking....\nUnpackaging failed for FOO.ZIP.\n") << c.what;
        EXPECT_FALSE(host_exists("DOS/BIN")) << c.what;
        EXPECT_FALSE(host_exists("DOS/appinfo")) << c.what;
        EXPECT_FALSE(host_exists("DOS/packages/foo/install.bat")) << c.what;
        if (c.list) EXPECT_EQ(read_file("DOS/packages/FOO.lst"), c.list) << c.what;
        else EXPECT_TRUE(host_exists("DOS/packages/FOO.lst")) << c.what;
        // Left unfinished: the next run installs afresh.
        EXPECT_TRUE(unfinished("FOO")) << c.what;
        setenv("PATH", "/usr/bin:/bin", 1);
        EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_OK) << c.what;
        EXPECT_EQ(output, "Unpacking....\nConfiguring....\nconfiguring FOO\nPackage installed.\n") << c.what;
        EXPECT_FALSE(unfinished("FOO")) << c.what;
    }
}

TEST_F(Install, StopsWhenTheStoreCannotBeMade) {
    pack("FOO.ZIP", FOO_1);
    // The first folder is gone by the time of the install. The second is made and stays, so what
    // is left to refuse it is its length, 3 + 130 = 133 characters.
    for (const std::string& dir : std::vector<std::string>{"C:\\NOWHERE\\DOS", "C:\\" + std::string(130, 'd')}) {
        make_dir(dir.substr(3));
        if (dir.find("NOWHERE") != std::string::npos) fs::remove_all(host("NOWHERE"));
        dosdir = dir.c_str();
        std::string output;
        int stop = -1;
        EXPECT_EQ(install("FOO.ZIP", "FOO", "", &output, &stop), EXIT_INVALID_ENV) << dir;
        EXPECT_EQ(stop, 1);
        EXPECT_EQ(output, "Invalid %DOSDIR% variable.\n");
    }
}

TEST_F(Install, RemovesLinksLeadingOutOfDosdir) {
    // A script folder that is a link out of DOSDIR, and content links.
    pack("EVIL.ZIP", {{"packages/EVIL", "->" + host("canary")},
                      {"BIN/EVIL", "->../../canary/file"},
                      {"BIN/TOOL.EXE", "tool"},
                      {"BIN/ALIAS", "->TOOL.EXE"}});
    // The 7-Zip of this host makes no link that leads out; a stand-in does,
    // as another 7-Zip might.
    const char* const dashes = "------------------- ----- ------------ ------------  ------------------------";
    // Names start 53 characters into a line, under the last run of dashes: 19 + 1 + 5 + 1 + 12 + 1
    // + 12 + 2. The entry lines below are padded to the same column.
    std::string listing = std::string("\n7-Zip 9.20\np7zip\n\nListing archive\n\nheader\n") + dashes + "\n";
    for (const char* name : {"BIN", "BIN/ALIAS", "BIN/EVIL", "BIN/TOOL.EXE", "packages", "packages/EVIL"})
        listing += std::string("2010-11-18 10:00:00 ....A            0            0  ") + name + "\n";
    listing += std::string(dashes) + "\ntotals\n";
    // The x branch takes the target folder from its fourth argument by cutting -o, so it relies on
    // that order of arguments. With -n, ln replaces an existing link to a folder instead of
    // creating the new link inside the canary.
    make_standin("BIN", "7za", log_,
                 "case \"$1\" in\nl) cat <<'EOF'\n" + listing + "EOF\n;;\n"
                 "x) out=\"${4#-o}\"; mkdir -p \"$out/packages\" \"$out/BIN\"; echo tool > \"$out/BIN/TOOL.EXE\"\n"
                 "   ln -sfn '" + host("canary") + "' \"$out/packages/EVIL\"; ln -sfn ../../canary/file \"$out/BIN/EVIL\"\n"
                 "   ln -sfn TOOL.EXE \"$out/BIN/ALIAS\";;\nesac");
    write_file("PKGS/EVIL.7Z", "");
    for (const char* archive : {"EVIL.ZIP", "EVIL.7Z"}) {
        std::string output;
        int stop = -1;
        EXPECT_EQ(install(archive, "EVIL", "", &output, &stop), EXIT_OK) << archive;
        EXPECT_EQ(output, "Unpacking....\nPackage installed.\n") << archive;
        // symlink_status does not follow links, so this holds only if a real folder has taken the
        // link's place. The next check uses it too, to see a link itself rather than its target.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(host("DOS/packages/EVIL")))) << archive;
        EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/BIN/EVIL")))) << archive;
        EXPECT_TRUE(fs::is_symlink(host("DOS/BIN/ALIAS"))) << archive;
        force = 1;
        EXPECT_EQ(process_package("EVIL", MODE_REMOVE), EXIT_OK) << archive;
        // Put back so that the second archive is installed under the same options as the first.
        force = 0;
        EXPECT_FALSE(host_exists("DOS/BIN")) << archive;
        EXPECT_TRUE(host_exists("canary/install.bat"));
        EXPECT_TRUE(host_exists("canary/depends.txt"));
    }
}

// The member's name has 200 + 1 + (LIST_PIECE_CHARS - 200) characters, one more than a piece
// holds. The refusal comes before "Unpacking...." and removes the list, unlike a failed
// extraction, which keeps it.
TEST_F(Install, RefusesAMemberLongerThanAListPiece) {
    // The clean-up would look for the link under its name cut to one piece
    // and miss it; the removal could not delete it either.
    const std::string deep = std::string(200, 'd') + "/" + std::string(LIST_PIECE_CHARS - 200, 'l');
    pack("EVIL.ZIP", {{"BIN/TOOL.EXE", "tool"}, {deep, "->" + host("canary")}});
    std::string output;
    int stop = -1;
    EXPECT_EQ(install("EVIL.ZIP", "EVIL", "", &output, &stop), EXIT_UNRESOLVED_DEPS);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(output, "Unpackaging failed for EVIL.ZIP.\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/" + deep))));
    EXPECT_FALSE(host_exists("DOS/BIN"));
    EXPECT_FALSE(host_exists("DOS/packages/EVIL.lst"));
}

// The first version is harmless, so the link arrives only with the second install, which takes the
// upgrade path because the package is already there.
TEST_F(Install, UpgradeRoadRemovesOutwardLinksToo) {
    pack("EVIL.ZIP", {{"BIN/TOOL.EXE", "tool"}});
    std::string output;
    int stop = -1;
    ASSERT_EQ(install("EVIL.ZIP", "EVIL", "", &output, &stop), EXIT_OK);
    pack("EVIL.ZIP", {{"BIN/EVIL", "->../../canary/file"}, {"BIN/TOOL.EXE", "tool"}});
    force = 1;
    EXPECT_EQ(install("EVIL.ZIP", "EVIL", "", &output, &stop), EXIT_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(host("DOS/BIN/EVIL"))));
}

}  // namespace
