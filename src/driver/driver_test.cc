/*
 * Runs movra_main in-process with whole command lines and checks what a caller would see: the exit
 * code, the standard output and the directory left current. A fake process_package records the
 * package name, mode, option flags and directory it is called with, so the tests can tell what the
 * driver handed on. Files and drives live in a scratch tree set up by the base fixture. The
 * options, dosdir, comspec and the call record are process-wide, so the fixture resets them around
 * a test and the table loops reset what their cases change.
 */
#include "driver/driver.h"
#include "driver/testing/fake_process_package.h"
#include "messages/messages.h"
#include "packages/packages.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

// These are compared with the program's output character by character, so wording, spelling and
// the closing newline must follow the message texts exactly.
constexpr const char* HELP_FIRST_LINE = "MOVRA v0.21 - package manager for the Corvane DOS distribution\n";
constexpr const char* INSUFFICIENT = "Insufficient arguments.\n";
constexpr const char* INVALID_ENV = "Invalid environment variables.\n";
constexpr const char* NO_DIRECTORY = "Drive or directory nonexistant.\n";
constexpr const char* NO_DOWNLOAD = "Could not download package from internet.\n";

struct run_output {
    int code;
    std::string out;
};

// Counts newline characters, so a last line without one is not counted.
std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class Driver : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        // The download test replaces PATH, which TearDown below does not unset with the other
        // variables.
        keep_env("PATH");
        run_mode = MODE_INSTALL;
        force = 0;
        extract_only = 0;
        desc_field[0] = '\0';
        reset_package_calls();
        setenv("DOSDIR", "C:\\DOS", 1);
        setenv("COMSPEC", "C:\\COMMAND.COM", 1);
        make_dir("DOS");
        make_dir("WORK");
        // The driver saves this directory at the start of a run and returns to it after a package.
        // The tests take it as their starting point, so a failure here ends the test at once.
        ASSERT_EQ(dos_chdir("C:\\WORK"), 0);
    }
    void TearDown() override {
        // A value left behind would change later tests: MOVRA is read as options in a run, and
        // PKGDIRS can redirect a package that is not found locally.
        for (const char* v : {"DOSDIR", "COMSPEC", "TEMP", "PKGDIRS", "MOVRA"}) unsetenv(v);
        dosdir = comspec = nullptr;
        run_mode = MODE_INSTALL;
        force = extract_only = 0;
        reset_package_calls();
        ScratchDos::TearDown();
    }
    // Takes the words by value because movra_main edits its arguments in place: it turns slashes
    // into backslashes, and /S changes its word.
    static run_output run(std::vector<std::string> args) {
        // The program name goes in before any pointer is taken, since inserting later could move
        // the strings that argv points to.
        args.insert(args.begin(), "MOVRA.EXE");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // The closing null follows the argv convention and is not counted in argc, which comes
        // from args.size().
        argv.push_back(nullptr);
        CaptureStdout out;
        const int code = movra_main(static_cast<int>(args.size()), argv.data());
        return {code, out.text()};
    }
    static const std::vector<package_call>& calls() { return package_calls(); }
};

// A switch result that is not 0 ends the run, but "Insufficient arguments." is added only when no
// word is left and the result is below EXIT_SWITCH_OK. So "/" alone gives 4 and both messages, "-
// X.ZIP" gives 4 and one, and "/?" gives 255 without it. The first word that is not a switch ends
// the scan: in the last case the second /F is a path, becomes \F and is handed on as package F.
TEST_F(Driver, StartUpAndSwitchScan) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;  // the whole output, or "HELP" for the short help
        std::vector<std::string> packages;
    } cases[] = {
        {{}, 4, INSUFFICIENT, {}},
        {{"/?"}, 255, "HELP", {}},
        {{"-h"}, 255, "HELP", {}},
        {{"/?", "X.ZIP"}, 255, "HELP", {}},
        {{"/S:X"}, 10, "SET X\n", {}},
        {{"/S:C:\\DOS\\BIN"}, 10, "SET C:/DOS/BIN\n", {}},
        {{"/S:X", "/?", "Y.ZIP"}, 10, "SET X\n", {}},  // the scan stops at the next switch
        {{"/"}, 4, std::string("Invalid option in \n") + INSUFFICIENT, {}},
        {{"-", "X.ZIP"}, 4, "Invalid option in \n", {}},
        {{"/DESC:" + std::string(15, 'F')}, 4, "Invalid LSM field : FFFFFFFFFFFFFFF\n" + std::string(INSUFFICIENT), {}},
        {{"/B", "/?"}, 4, "HELP", {}},  // help, then the legacy form finds no words
        {{"/B"}, 4, "", {}},
        {{"/B", "X", "configure", "FOO"}, 0, "", {"FOO"}},
        {{"/PKGS/X.ZIP"}, 10, "SET /X.ZIP\n", {}},  // a leading '/' makes a switch
        {{"X.ZIP"}, 0, "", {"X.ZIP"}},
        {{"/F", "/E", "X.ZIP", "/F", "Y.ZIP"}, 0, "", {"X.ZIP", "F", "Y.ZIP"}},
    };
    // The fixture resets only once per test. Without this reset a /B case would leave run_mode at
    // MODE_LEGACY and send the next case to the legacy form.
    for (const Case& c : cases) {
        reset_package_calls();
        run_mode = MODE_INSTALL;
        force = extract_only = 0;
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        const run_output r = run(c.args);
        EXPECT_EQ(r.code, c.code) << label;
        if (c.out == "HELP") {
            // Help is checked by its line count and first line, so rewording its other lines does
            // not break the test, while adding or dropping one does.
            EXPECT_EQ(count_lines(r.out), 18u) << label;
            EXPECT_EQ(r.out.rfind(HELP_FIRST_LINE, 0), 0u) << label;
            EXPECT_EQ(r.out.find(INSUFFICIENT), std::string::npos) << label;
        } else {
            EXPECT_EQ(r.out, c.out) << label;
        }
        std::vector<std::string> packages;
        for (const package_call& p : calls()) packages.push_back(p.package);
        // Comparing whole lists checks number and order together; an empty list means that no
        // package was handed on.
        EXPECT_EQ(packages, c.packages) << label;
    }
}

// With a variable missing the stop code is 3 before the switches are scanned, so neither /? nor /B
// takes effect. With no words at all, 3 is still below EXIT_SWITCH_OK, so the second message
// follows and the code becomes 4.
TEST_F(Driver, MissingEnvironmentStopsEverything) {
    struct Case {
        const char* unset;
        std::vector<std::string> args;
        int code;
        std::string out;
    } cases[] = {
        {"DOSDIR", {"X.ZIP"}, 3, INVALID_ENV},
        {"COMSPEC", {"X.ZIP"}, 3, INVALID_ENV},
        {"DOSDIR", {}, 4, std::string(INVALID_ENV) + INSUFFICIENT},
        {"DOSDIR", {"/?"}, 3, INVALID_ENV},  // the switch is not parsed
        {"DOSDIR", {"/B", "X", "configure", "FOO"}, 3, INVALID_ENV},
    };
    for (const Case& c : cases) {
        // Both are set again because the previous case removed one; each case then lacks exactly
        // one variable.
        setenv("DOSDIR", "C:\\DOS", 1);
        setenv("COMSPEC", "C:\\COMMAND.COM", 1);
        unsetenv(c.unset);
        reset_package_calls();
        run_mode = MODE_INSTALL;
        const run_output r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.unset << " " << c.args.size();
        EXPECT_EQ(r.out, c.out) << c.unset << " " << c.args.size();
        EXPECT_TRUE(calls().empty());
        // Shows that /B was not parsed, as it would have set MODE_LEGACY.
        EXPECT_EQ(run_mode, MODE_INSTALL);
    }
}

TEST_F(Driver, GlobalsComeFromTheEnvironmentAndTheOptions) {
    setenv("MOVRA", "F", 1);
    write_file("WORK/X.ZIP", "zip");
    // MOVRA is parsed before the command line, so force goes to 1 from "F" and back to 0 from
    // "/-F".
    run_output r = run({"/-F", "/remove", "X.ZIP"});
    EXPECT_EQ(r.code, 0);
    EXPECT_STREQ(dosdir, "C:\\DOS");
    EXPECT_STREQ(comspec, "C:\\COMMAND.COM");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].force, 0);
    EXPECT_EQ(calls()[0].mode, MODE_REMOVE);

    struct Case {
        std::string movra;
        std::string out;
        int force, extract;
    } cases[] = {
        {"/F /E", "", 1, 1},
        {"FE", "", 1, 1},
        {"?", "HELP", 0, 0},                       // help, and the run goes on
        {"S:C:\\X", "SET C:/X\n", 0, 0},
        {"", "", 0, 0},                            // set but empty: as unset, as on DOS
        {std::string(100000, 'Y'), "", 1, 0},
    };
    // The result of parsing MOVRA is dropped, so "?" and "S:" print their text and X.ZIP still
    // runs with code 0. As command-line switches they would end the run.
    for (const Case& c : cases) {
        setenv("MOVRA", c.movra.c_str(), 1);
        reset_package_calls();
        // The option words leave their flags set, so "/F /E" would otherwise show through in the
        // later cases that expect 0.
        force = extract_only = 0;
        run_mode = MODE_INSTALL;
        r = run({"X.ZIP"});
        EXPECT_EQ(r.code, 0) << c.movra.substr(0, 10);
        if (c.out == "HELP") EXPECT_EQ(count_lines(r.out), 18u);
        else EXPECT_EQ(r.out, c.out) << c.movra.substr(0, 10);
        ASSERT_EQ(calls().size(), 1u) << c.movra.substr(0, 10);
        EXPECT_EQ(calls()[0].force, c.force) << c.movra.substr(0, 10);
        EXPECT_EQ(calls()[0].extract_only, c.extract) << c.movra.substr(0, 10);
    }
}

// The order of the cases matters: "A:X.ZIP" names no directory, so it runs in the one that earlier
// cases left current on drive A. "C:\PKGS\" loses its last separator and gives an empty name,
// while "C:\" keeps its lone one. The long name is cut to eight characters and its extension to
// the dot and three.
TEST_F(Driver, EachPackageRunsInItsDirectoryAndTheSavedOneComesBack) {
    map_drive('A', "floppy");
    write_file("floppy/PKGS/X.ZIP", "zip");
    write_file("PKGS/Y.ZIP", "zip");
    write_file("WORK/Z.ZIP", "zip");
    write_file("REPO/R.ZIP", "zip");
    write_file("WORK/SUB/S.ZIP", "zip");
    setenv("PKGDIRS", "C:\\NONE;C:\\REPO", 1);
    struct Case {
        std::string arg;
        std::string package, cwd;
    } cases[] = {
        {"A:\\PKGS\\X.ZIP", "X.ZIP", "A:\\PKGS"},
        {"a:\\pkgs\\x.zip", "x.zip", "A:\\PKGS"},
        {"C:/PKGS/Y.ZIP", "Y.ZIP", "C:\\PKGS"},
        {"C:\\PKGS\\", "", "C:\\PKGS"},
        {"\\PKGS\\Y.ZIP", "Y.ZIP", "C:\\PKGS"},
        {"Z.ZIP", "Z.ZIP", "C:\\WORK"},
        {"SUB\\S.ZIP", "S.ZIP", "C:\\WORK\\SUB"},
        {"R.ZIP", "R.ZIP", "C:\\REPO"},            // found through PKGDIRS
        {"*.ZIP", "*.ZIP", "C:\\WORK"},            // the dispatcher expands it
        {"C:\\PKGS\\*.ZIP", "*.ZIP", "C:\\PKGS"},
        {"NONE.ZIP", "NONE.ZIP", "C:\\WORK"},      // found nowhere: handed on as it is
        {"ABCDEFGHIJ.ZIPX", "ABCDEFGH.ZIP", "C:\\WORK"},
        {"A:X.ZIP", "X.ZIP", "A:\\PKGS"},  // drive A's own directory, from the cases above
        {"C:\\", "", "C:\\"},
        {"FOO", "FOO", "C:\\WORK"},
    };
    for (const Case& c : cases) {
        reset_package_calls();
        const run_output r = run({c.arg});
        EXPECT_EQ(r.code, 0) << c.arg;
        EXPECT_EQ(r.out, "") << c.arg;
        ASSERT_EQ(calls().size(), 1u) << c.arg;
        EXPECT_EQ(calls()[0].package, c.package) << c.arg;
        EXPECT_EQ(calls()[0].mode, MODE_INSTALL) << c.arg;
        EXPECT_EQ(calls()[0].cwd, c.cwd) << c.arg;
        // run_package leaves the package's directory current, so this holds only because the
        // driver restores the saved one afterwards.
        EXPECT_EQ(dos_getcwd(), "C:\\WORK") << c.arg;
        dos_set_drive(0);
        dos_set_drive(2);
    }
    // Drive A keeps its own directory from the last package on it.
    run({"A:\\PKGS\\X.ZIP"});
    // Drives are numbered from A as 0, so 2 is C. Restoring C:\WORK must not disturb the directory
    // that drive A remembers.
    dos_set_drive(0);
    EXPECT_EQ(dos_getcwd(), "A:\\PKGS");
    dos_set_drive(2);
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
}

TEST_F(Driver, DirectoriesThatCannotBeMadeCurrentAreRefused) {
    // The same path exists on C, so Q:\PKGS\Y.ZIP would find a package there if the driver went on
    // after failing to change drive.
    write_file("PKGS/Y.ZIP", "zip");
    // A directory of 130 characters whose first 129 name another existing
    // directory: cutting it would hand on the wrong package.
    const std::string fits = "\\" + std::string(128, 'L');
    // The directory part holds 130 bytes with its terminator: 129 characters fit, and this one has
    // 130.
    const std::string too_long = fits + "L";
    write_file(fits.substr(1) + "/X.ZIP", "zip");
    write_file(too_long.substr(1) + "/X.ZIP", "zip");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::vector<std::string> packages;
    } cases[] = {
        {{"C:\\NOSUCH\\X.ZIP"}, 255, NO_DIRECTORY, {}},
        {{"C:\\NOSUCH\\X.ZIP", "Y.ZIP"}, 0, NO_DIRECTORY, {"Y.ZIP"}},
        {{"Y.ZIP", "C:\\NOSUCH\\X.ZIP"}, 255, NO_DIRECTORY, {"Y.ZIP"}},
        {{"Q:\\PKGS\\Y.ZIP"}, 255, NO_DIRECTORY, {}},  // an unmapped drive is no drive
        {{"Q:Y.ZIP"}, 255, NO_DIRECTORY, {}},
        {{too_long + "\\X.ZIP"}, 255, NO_DIRECTORY, {}},
        {{"C:" + fits + "\\X.ZIP"}, 0, "", {"X.ZIP"}},  // 129 and the separator fit
        {{"C:\\" + std::string(3000, 'd') + "\\X.ZIP"}, 255, NO_DIRECTORY, {}},
    };
    for (const Case& c : cases) {
        reset_package_calls();
        const run_output r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0].substr(0, 20);
        EXPECT_EQ(r.out, c.out) << c.args[0].substr(0, 20);
        std::vector<std::string> packages;
        for (const package_call& p : calls()) packages.push_back(p.package);
        EXPECT_EQ(packages, c.packages) << c.args[0].substr(0, 20);
        // The saved directory must be current after a refusal too, since a later relative word
        // such as Y.ZIP is resolved from it.
        EXPECT_EQ(dos_getcwd(), "C:\\WORK") << c.args[0].substr(0, 20);
    }
}

TEST_F(Driver, TheLastPackageDecidesTheExitCode) {
    write_file("WORK/A.ZIP", "zip");
    write_file("WORK/B.ZIP", "zip");
    struct Case {
        std::vector<int> results;
        // {8, 5} giving 5 rules out both the first and the highest result as the rule.
        int code;
    } cases[] = {{{1, 0}, 0}, {{0, 1}, 1}, {{0, 2}, 2}, {{8, 5}, 5}};
    for (const Case& c : cases) {
        reset_package_calls(c.results);
        EXPECT_EQ(run({"A.ZIP", "B.ZIP"}).code, c.code);
        // A failing package does not stop the ones after it.
        EXPECT_EQ(calls().size(), 2u);
    }
}

TEST_F(Driver, DownloadsRunFromTempAndAreDeletedAfterwards) {
    const std::string log = host("wget.log");
    // The script takes the output file as its second argument and the URL as its third, and fails
    // for a URL containing "fail".
    make_standin("bin", "wget", log, "case \"$3\" in *fail*) exit 1;; esac\nprintf zip > \"$2\"");
    // PATH holds only this folder, so the script is found instead of an installed wget.
    setenv("PATH", host("bin").c_str(), 1);
    make_dir("TMP");
    setenv("TEMP", "C:\\TMP", 1);

    run_output r = run({"http://127.0.0.1/fail.zip", "FTP://127.0.0.1/pkgs/ok.zip"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, NO_DOWNLOAD);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].package, "ok.zip");
    // A private folder of eight characters in TEMP, gone afterwards.
    EXPECT_EQ(calls()[0].cwd.rfind("C:\\TMP\\", 0), 0u) << calls()[0].cwd;
    EXPECT_EQ(calls()[0].cwd.size(), std::string("C:\\TMP\\").size() + 8) << calls()[0].cwd;
    // The package ran inside the download folder, so the driver has to leave that folder before
    // deleting it.
    EXPECT_TRUE(std::filesystem::is_empty(host("TMP")));
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    EXPECT_EQ(log_lines(log).size(), 2u);

    reset_package_calls();
    r = run({"HTTP://127.0.0.1/ok.zip", "http://127.0.0.1/fail.zip"});
    // A failed download counts as a result like a package's: last in line it decides the code,
    // while in the run before a later success replaced it.
    EXPECT_EQ(r.code, EXIT_EXTRACT_FAILED);
    EXPECT_EQ(r.out, NO_DOWNLOAD);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(host("TMP")));

    reset_package_calls();
    r = run({"HTTPS://127.0.0.1/ok.zip"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(host("TMP")));

    // Only these schemes download; anything else is a local path.
    reset_package_calls();
    r = run({"httpx://127.0.0.1/ok.zip"});
    EXPECT_EQ(r.code, EXIT_INVALID_PATH);
    EXPECT_EQ(r.out, NO_DIRECTORY);
    EXPECT_TRUE(calls().empty());
    // Two runs with two downloads and one with a single one make five; the httpx word added none.
    EXPECT_EQ(log_lines(log).size(), 5u);
}

TEST_F(Driver, ACurrentDirectoryThatCannotBeToldEndsTheRun) {
    make_dir("GONE");
    ASSERT_EQ(dos_chdir("C:\\GONE"), 0);
    // The directory is removed while current, so dos_getcwd has no path to give. X.ZIP does exist,
    // which leaves the lost directory as the reason for the refusal.
    std::filesystem::remove(host("GONE"));
    write_file("X.ZIP", "zip");
    const run_output r = run({"C:\\X.ZIP"});
    EXPECT_EQ(r.code, EXIT_INVALID_PATH);
    EXPECT_EQ(r.out, NO_DIRECTORY);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
