#include "packages/packages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "package_tree.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// DOSDIR at C:\DOS, archives in C:\PKGS (current) and in the PKGDIRS folder
// D:\REPO, a command interpreter stand-in.
class Dispatch : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        make_dir("DOS/packages");
        make_dir("DOS/appinfo");
        use_repo();
        // An argument without a folder is searched for from here, both for archives and for the
        // LSM file beside one.
        work_in("PKGS");
    }
    // The output of each run replaces that of the one before, so a test can pass the same string
    // again and again.
    int run(const std::string& argument, int mode, const std::string& keys, std::string* output) {
        return answered(keys, output, [&] { return process_package(argument.c_str(), mode); });
    }
    // Zips `files` into host folder `dir` as `archive`.
    void pack(const std::string& dir, const std::string& archive, const Files& files) {
        const std::string src = host("SRC-" + archive);
        for (const auto& [path, content] : files) write_file("SRC-" + archive + "/" + path, content);
        const std::string saved = dos_getcwd();
        ASSERT_EQ(dos_chdir(src.c_str()), 0);
        // Zipping "." from inside the source folder gives members such as packages/A/depends.txt,
        // with no SRC- folder in front, which is how the install expects a package's records.
        ASSERT_EQ(dos_run("zip", {"-q", "-r", host(dir + "/" + archive), "."}), 0);
        // The tests name their archives relative to the current directory, so it has to be put
        // back.
        ASSERT_EQ(dos_chdir(saved.c_str()), 0);
        fs::remove_all(src);
    }
    // An installed package as the store records it.
    void installed(const std::string& name, const Files& files = {}) {
        make_dir("DOS/packages/" + name);
        // An empty list is enough: install_package takes a package for installed when its list
        // exists, while the other modes find it by its folder.
        write_file("DOS/packages/" + name + ".lst", "");
        for (const auto& [path, content] : files) write_file("DOS/packages/" + name + "/" + path, content);
    }
};

TEST_F(Dispatch, ReportsArgumentsThatMatchNothing) {
    // MODE_DESC cuts the argument to NOPE.lsm and looks both here and in appinfo, yet the message
    // still shows the argument as it was given.
    for (int mode : {MODE_REMOVE, MODE_CHECK, MODE_CONFIGURE, MODE_DISPLAY, MODE_INSTALL, MODE_DESC}) {
        std::string output;
        EXPECT_EQ(run("NOPE.ZIP", mode, "", &output), EXIT_INVALID_NAME) << mode;
        EXPECT_EQ(output, "No package found: NOPE.ZIP\n") << mode;
    }
    // A pattern too long for its path is a name that matches nothing.
    installed("FOO");
    // 3 + 140 + 4 = 147 characters, before the store's own path is put in front: store_path
    // refuses it, and first_match returns -1 without searching.
    const std::string argument = "..\\" + std::string(140, '.') + "\\FOO";
    std::string output;
    EXPECT_EQ(run(argument, MODE_DISPLAY, "", &output), EXIT_INVALID_NAME);
    EXPECT_EQ(output, "No package found: " + argument + "\n");
}

TEST_F(Dispatch, DisplaysInstalledPackagesOnly) {
    installed("FOO");
    installed("BAR");
    write_file("DOS/packages/STRAY.TXT", "");
    std::string output;
    EXPECT_EQ(run("*", MODE_DISPLAY, "", &output), EXIT_OK);
    EXPECT_EQ(output, "BAR\nFOO\n");
    EXPECT_EQ(run("f*", MODE_DISPLAY, "", &output), EXIT_OK);
    EXPECT_EQ(output, "FOO\n");
    // Only the files FOO.lst and BAR.lst match. The search for folders finds nothing, the second
    // one finds the files, and first_match returns 1: a silent EXIT_OK rather than "No package
    // found".
    EXPECT_EQ(run("*.lst", MODE_DISPLAY, "", &output), EXIT_OK);
    EXPECT_EQ(output, "");
}

TEST_F(Dispatch, ChecksAndConfiguresEachPackage) {
    installed("BAD", {{"depends.txt", "&REC\nMISSING\n"}});
    installed("GOOD", {{"INSTALL.BAT", "echo configuring; exit 5\n"}});
    std::string output;
    // A later success does not take the failure back.
    EXPECT_EQ(run("*", MODE_CHECK, "n", &output), EXIT_UNRESOLVED_DEPS);
    // The one key answers for MISSING; the line with "&" only recommends and asks nothing.
    EXPECT_EQ(output,
              "This package recommends \"REC\"\nThis package needs \"MISSING\" installed\nInstall (Y/N)? n\n\r"
              "Dependencies aren't met.\nDependencies met or there aren't dependencies.\n");
    EXPECT_EQ(run("*", MODE_CONFIGURE, "", &output), EXIT_OK);
    // BAD has no INSTALL.BAT, so nothing is run for it. The exit code 5 of GOOD's script changes
    // neither the message nor the result.
    EXPECT_EQ(output, "Configuration unnecessary.\nConfiguring....\nconfiguring\nConfiguration complete.\n");
}

TEST_F(Dispatch, RemovesAfterAskingAndAbortsOnNo) {
    installed("BAR");
    installed("FOO");
    std::string output;
    // The "n" for BAR sets *stop, so the loop returns at once: FOO is never asked about and both
    // "y" keys stay unread.
    EXPECT_EQ(run("*", MODE_REMOVE, "nyy", &output), EXIT_ABORTED);
    EXPECT_EQ(output, "Are you sure? Remove the BAR (Y/N)? n\n\rAborting....\n");
    EXPECT_TRUE(host_exists("DOS/packages/BAR"));
    EXPECT_TRUE(host_exists("DOS/packages/FOO"));

    EXPECT_EQ(run("*", MODE_REMOVE, "yy", &output), EXIT_OK);
    EXPECT_EQ(output, "Are you sure? Remove the BAR (Y/N)? y\n\rAre you sure? Remove the FOO (Y/N)? y\n\r");
    EXPECT_FALSE(host_exists("DOS/packages/BAR"));
    EXPECT_FALSE(host_exists("DOS/packages/FOO"));

    // Forced: no question. A legacy script folder that stays: incomplete.
    installed("FOO");
    write_file("DOS/packages/FOOx/KEEP.TXT", "");
    force = 1;
    // The folder that stays makes remove_package return -1, which remove_asked turns into the
    // message and this code.
    EXPECT_EQ(run("FOO", MODE_REMOVE, "", &output), EXIT_REMOVE_INCOMPLETE);
    EXPECT_EQ(output, "Some files couldn't be removed\n");
}

TEST_F(Dispatch, DescribesFromBesideTheArchiveOrTheStore) {
    write_file("DOS/appinfo/FOO.lsm", "Description: installed foo\nVersion: 1\n");
    write_file("DOS/appinfo/FOOBAR.lsm", "Version: 2\n");
    write_file("PKGS/BAR.LSM", "Description: bar here\n  and more\n");
    std::string output;
    // No BAR.ZIP exists and none is needed: the argument is cut at its last '.', and BAR.lsm
    // matches BAR.LSM whatever the case.
    EXPECT_EQ(run("BAR.ZIP", MODE_DESC, "", &output), EXIT_OK);
    EXPECT_EQ(output, "bar here\nand more\n");
    // FOO*.lsm matches nothing in PKGS, so appinfo is searched. It gives two files, hence one key
    // between them; the message for FOOBAR.lsm, which has no description, shows the argument and
    // not the file.
    EXPECT_EQ(run("FOO*.ZIP", MODE_DESC, "k", &output), EXIT_OK);
    EXPECT_EQ(output, "installed foo\nPress any key...\n\rCouldn't get \"description\" field for: FOO*.ZIP\n");
    std::strcpy(desc_field, "Version");
    EXPECT_EQ(run("FOO*", MODE_DESC, "k", &output), EXIT_OK);
    EXPECT_EQ(output, "1\nPress any key...\n\r2\n");
    // Found beside the archive: the store is not asked, field or not.
    write_file("PKGS/FOO.LSM", "Title: here\n");
    EXPECT_EQ(run("FOO.ZIP", MODE_DESC, "", &output), EXIT_OK);
    EXPECT_EQ(output, "Couldn't get \"Version\" field for: FOO.ZIP\n");
}

TEST_F(Dispatch, InstallsArchivesButNotTheirLsmFiles) {
    make_standin("BIN", "unzip", log_);
    write_file("PKGS/FOO.ZIP", "");
    write_file("PKGS/FOO.LSM", "");
    write_file("PKGS/ONLY.lsm", "");
    write_file("d/REPO/SUB/BAR.ZIP", "");
    std::string output;
    // Both LSM files match the pattern and are passed over, so no archive is handled and the
    // result stays EXIT_OK. A missing log shows that the unpacker never ran.
    EXPECT_EQ(run("*.lsm", MODE_INSTALL, "", &output), EXIT_OK);
    EXPECT_EQ(output, "");
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_EQ(run("*.*", MODE_INSTALL, "", &output), EXIT_OK);
    EXPECT_EQ(output, "Unpacking....\nPackage installed.\n");
    // The first call of the unpacker is the listing, which comes before any extraction.
    EXPECT_EQ(log_lines(log_).front(), "ARGS: -Z|-1|" + host("PKGS/FOO.ZIP"));
    // The archive keeps the directory part of the argument.
    fs::remove(log_);
    EXPECT_EQ(run("D:\\REPO\\SUB\\B*.ZIP", MODE_INSTALL, "", &output), EXIT_OK);
    EXPECT_EQ(log_lines(log_).front(), "ARGS: -Z|-1|" + host("d/REPO/SUB/BAR.ZIP"));
    EXPECT_TRUE(host_exists("DOS/packages/BAR"));
}

TEST_F(Dispatch, AnArchiveWhosePathDoesNotFitIsNoPackage) {
    // The pattern fits, the folder with the name it matched does not; the
    // shorter name beside it still installs.
    make_standin("BIN", "unzip", log_);
    std::string folder, on_host;  // 135 characters
    for (int i = 0; i < 4; ++i) folder += std::string(32, 'f') + "\\";
    folder += "ab\\";
    for (char c : folder) on_host += c == '\\' ? '/' : c;
    write_file("PKGS/" + on_host + "LONGNAME.ZIP", "");
    // The pattern has 135 + 6 = 141 characters and is searched for; with the matched name it would
    // be 135 + 12 = 147, which install_match refuses before the unpacker is called.
    const std::string argument = folder + "L*.ZIP";
    std::string output;
    EXPECT_EQ(run(argument, MODE_INSTALL, "", &output), EXIT_INVALID_NAME);
    EXPECT_EQ(output, "No package found: " + argument + "\n");
    EXPECT_FALSE(fs::exists(log_));
    write_file("PKGS/" + on_host + "A.ZIP", "");
    // A.ZIP makes 135 + 5 = 140 characters and installs. The refusal of LONGNAME.ZIP sets no stop,
    // and its code is what the whole run returns.
    EXPECT_EQ(run(folder + "*.ZIP", MODE_INSTALL, "", &output), EXIT_INVALID_NAME);
    EXPECT_TRUE(host_exists("DOS/packages/A"));
    EXPECT_FALSE(host_exists("DOS/packages/LONGNAME"));
}

TEST_F(Dispatch, InstallsAFolderNamedLikeAnArchiveAsAFailure) {
    make_dir("PKGS/DIR.ZIP");
    std::string output;
    // The install's search takes folders too, so DIR.ZIP gets as far as install_package and fails
    // there, not as a name that matched nothing.
    EXPECT_EQ(run("DIR.ZIP", MODE_INSTALL, "", &output), EXIT_UNRESOLVED_DEPS);
    EXPECT_EQ(output, "Unpacking....\nUnpackaging failed for DIR.ZIP.\n");
}

TEST_F(Dispatch, StopsTheWholeArgumentOnTheSameVersion) {
    pack("PKGS", "A.ZIP", {{"appinfo/A.lsm", "Version: 1\n"}, {"A.TXT", "a"}});
    pack("PKGS", "B.ZIP", {{"B.TXT", "b"}});
    write_file("PKGS/A.lsm", "Version: 1\n");
    std::string output;
    ASSERT_EQ(run("A.ZIP", MODE_INSTALL, "", &output), EXIT_OK);
    // check_version does not answer 1 for A, so install_package sets *stop and install_matches
    // returns before it reaches B.ZIP. The code is EXIT_OK all the same.
    EXPECT_EQ(run("*.ZIP", MODE_INSTALL, "", &output), EXIT_OK);
    EXPECT_EQ(output, "Version to be installed is the same as installed package.\n");
    EXPECT_FALSE(host_exists("DOS/packages/B"));
}

// DOS takes these for its devices in any folder, with any extension, in
// any case: neither an argument nor a match of a search names a package
// then, and the others of the search are handled all the same.
TEST_F(Dispatch, NamesOfDevicesAreNoPackages) {
    for (const char* name : {"CON", "nul", "PRN", "Aux", "CLOCK$", "COM1", "com4", "LPT1", "LPT3"}) installed(name);
    // Near misses, a character more or less or a number past the devices', which must still count
    // as packages.
    for (const char* name : {"COM5", "LPT4", "NULL", "CO", "CLOCK", "AUXX"}) installed(name);
    write_file("DOS/appinfo/NUL.LSM", "Description: a device\n");
    write_file("DOS/appinfo/NULL.LSM", "Description: no device\n");
    std::string output;
    // Only the part after the last separator or colon counts, and its extension does not:
    // C:\X\Com1.zip is COM1. process_package refuses these before any search, so the "y" is never
    // read.
    for (const char* argument : {"CON", "nul.txt", "C:\\X\\Com1.zip", "D:lpt2", "clock$.lsm", "AUX.A.B"}) {
        for (int mode : {MODE_REMOVE, MODE_CHECK, MODE_CONFIGURE, MODE_DISPLAY, MODE_INSTALL, MODE_DESC}) {
            EXPECT_EQ(run(argument, mode, "y", &output), EXIT_INVALID_NAME) << argument << " " << mode;
            EXPECT_EQ(output, std::string("No package found: ") + argument + "\n") << argument << " " << mode;
        }
    }
    EXPECT_EQ(run("*", MODE_DISPLAY, "", &output), EXIT_INVALID_NAME);
    EXPECT_EQ(output,
              "No package found: Aux\nAUXX\nCLOCK\nNo package found: CLOCK$\nCO\nNo package found: COM1\n"
              "No package found: com4\nCOM5\nNo package found: CON\nNo package found: LPT1\n"
              "No package found: LPT3\nLPT4\nNo package found: nul\nNULL\nNo package found: PRN\n");
    // The wait comes between two matches even when the first was refused, so one key is used.
    EXPECT_EQ(run("*", MODE_DESC, "kk", &output), EXIT_INVALID_NAME);
    EXPECT_EQ(output, "No package found: NUL.LSM\nPress any key...\n\rno device\n");
    force = 1;
    EXPECT_EQ(run("*", MODE_REMOVE, "", &output), EXIT_INVALID_NAME);
    for (const char* gone : {"COM5", "LPT4", "NULL", "CO", "CLOCK", "AUXX"})
        EXPECT_FALSE(host_exists(std::string("DOS/packages/") + gone)) << gone;
    for (const char* kept : {"CON", "nul", "CLOCK$", "LPT3"}) EXPECT_TRUE(host_exists(std::string("DOS/packages/") + kept));
    // An archive named after a device is passed over; the others install.
    pack("PKGS", "CON.ZIP", {{"CON.TXT", "con"}});
    pack("PKGS", "B.ZIP", {{"B.TXT", "b"}});
    EXPECT_EQ(run("*.ZIP", MODE_INSTALL, "", &output), EXIT_INVALID_NAME);
    // B comes first and installs; the refusal of CON.ZIP then sets the result without undoing B.
    EXPECT_EQ(output, "Unpacking....\nPackage installed.\nNo package found: CON.ZIP\n");
    EXPECT_TRUE(host_exists("DOS/B.TXT"));
    EXPECT_FALSE(host_exists("DOS/CON.TXT"));
}

// A chain of needs installs NEEDS_DEPTH_MAX deep, each package within the
// one before; one a level deeper is refused there, with the same message on
// both builds, and every package of it is taken off again.
TEST_F(Dispatch, NeedsNestToTheirLimitAndNoDeeper) {
    // With a limit of 3 the packages would be P0 to P4: from P0, P4 is the fourth need down and is
    // refused; from P1 it is the third and installs. Either way three questions are answered, one
    // key each.
    const int deepest = static_cast<int>(NEEDS_DEPTH_MAX) + 1;
    for (int i = 0; i <= deepest; ++i) {
        const std::string name = "P" + std::to_string(i);
        Files files = {{name + ".TXT", name}};
        if (i < deepest) files.push_back({"packages/" + name + "/depends.txt", "P" + std::to_string(i + 1) + "\n"});
        pack("PKGS", name + ".ZIP", files);
    }
    const std::string keys(NEEDS_DEPTH_MAX, 'y');
    std::string output;
    EXPECT_EQ(run("P0.ZIP", MODE_INSTALL, keys, &output), EXIT_UNRESOLVED_DEPS);
    EXPECT_NE(output.find("\"P" + std::to_string(deepest) + "\" not installed: dependencies nested more than " +
                          std::to_string(NEEDS_DEPTH_MAX) + " deep.\n"),
              std::string::npos)
        << output;
    // A new install prints this only after its dependencies are met, which no package of the chain
    // reached.
    EXPECT_EQ(output.find("Unpacking"), std::string::npos);
    // Equal to the end iterator, so the store is empty: dependencies_met removed each package on
    // the way back up.
    EXPECT_EQ(fs::directory_iterator(host("DOS/packages")), fs::directory_iterator());
    // From P1 the chain is NEEDS_DEPTH_MAX deep.
    EXPECT_EQ(run("P1.ZIP", MODE_INSTALL, keys, &output), EXIT_OK);
    for (int i = 1; i <= deepest; ++i) EXPECT_TRUE(host_exists("DOS/P" + std::to_string(i) + ".TXT")) << i;
}

TEST_F(Dispatch, NestedInstallsLeaveTheOuterSearchAlone) {
    // A needs N from PKGDIRS, which needs M beside it and C from the current
    // directory; the outer search then goes on with B and C.
    pack("PKGS", "A.ZIP", {{"packages/A/depends.txt", "N\n&REC\n"}, {"A.TXT", "a"}});
    pack("PKGS", "B.ZIP", {{"B.TXT", "b"}});
    pack("PKGS", "C.ZIP", {{"C.TXT", "c"}});
    write_file("PKGS/A.LSM", "");
    pack("d/REPO", "N.ZIP", {{"packages/N/depends.txt", "M\nC\n"}, {"N.TXT", "n"}});
    // M needs N, whose install is still under way; the expected output has no second question for
    // N, so the circle ends there.
    pack("d/REPO", "M.ZIP", {{"packages/M/depends.txt", "N\n"}, {"M.TXT", "m"}});
    force = 1;
    std::string output;
    // The three keys answer for N, M and C. C is installed as a need of N, so when the outer
    // search reaches C.ZIP it is an upgrade, and force skips the version check that could have
    // stopped the run.
    EXPECT_EQ(run("*.ZIP", MODE_INSTALL, "yyy", &output), EXIT_OK);
    const std::string need = "This package needs \"%\" installed\nInstall (Y/N)? y\n\r";
    auto ask = [&](const char* name) {
        std::string s = need;
        s.replace(s.find('%'), 1, name);
        return s;
    };
    EXPECT_EQ(output, ask("N") + ask("M") + "Unpacking....\nPackage installed.\n" + ask("C") +
                          "Unpacking....\nPackage installed.\n"      // C
                          "Unpacking....\nPackage installed.\n"      // N
                          "This package recommends \"REC\"\n"
                          "Unpacking....\nPackage installed.\n"      // A
                          "Unpacking....\nPackage installed.\n"      // B
                          "Upgrading....\nPackage extracted\n");     // C again, forced
    for (const char* file : {"A.TXT", "B.TXT", "C.TXT", "N.TXT", "M.TXT"}) EXPECT_TRUE(host_exists(std::string("DOS/") + file)) << file;
}

}  // namespace
