#include "packages/packages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "package_tree.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Stand-in interpreters in C:\BIN, the only folder on PATH; the command
// interpreter runs `/c FILE` with /bin/sh.
class Scripts : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        set_env("PATH", host("BIN"));
        make_dir("DOS/packages/FOO");
        for (const char* name : {"perl", "python", "rexx"}) make_standin("BIN", name, log_, "exit 3");
    }
    // FBC stand-in: makes the program named after -x, which records its run.
    void make_fbc() {
        // Expects the arguments source, -x, program. The log's path is written into the program as
        // it is made, and chmod needs its full path because PATH holds BIN alone.
        make_standin("BIN", "fbc", log_,
                     "[ \"$2\" = -x ] || exit 1\nprintf '#!/bin/sh\\necho RAN >> %s\\nexit 7\\n' '" + log_ +
                         "' > \"$3\"\n/bin/chmod +x \"$3\"");
    }
    // Looks in the root folder itself, not below it, for a letter, five digits and .EXE, such as
    // a00042.EXE.
    bool temp_program_left() const {
        for (const auto& e : fs::directory_iterator(root_))
            if (std::regex_match(e.path().filename().string(), std::regex("[a-z][0-9]{5}\\.EXE"))) return true;
        return false;
    }
};

TEST_F(Scripts, PicksTheInterpreterByExtension) {
    // Two separate files whose names differ only in case, so the host's file system must tell case
    // apart; statuses 4 and 5 show which one ran.
    write_file("DOS/packages/FOO/install.bat", "echo \"BATCH $0\" >> '" + log_ + "'\nexit 4\n");
    write_file("DOS/packages/FOO/INSTALL.BAT", "exit 5\n");
    const std::string dir = root_ + "/DOS/packages/FOO/";
    struct Case {
        const char* script;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {"install.bat", 4, {"ARGS: /c|" + dir + "install.bat", "BATCH " + dir + "install.bat"}},
        {"INSTALL.BAT", 5, {"ARGS: /c|" + dir + "INSTALL.BAT"}},
        {"install.pl", 3, {"ARGS: " + dir + "install.pl"}},
        {"INSTALL.PY", 3, {"ARGS: " + dir + "INSTALL.PY"}},
        {"install.rex", 3, {"ARGS: " + dir + "install.rex"}},
        {"install.cmd", 3, {"ARGS: " + dir + "install.cmd"}},
        {"install.txt", 3, {"ARGS: " + dir + "install.txt"}},
        {"INSTALL", 3, {"ARGS: " + dir + "INSTALL"}},
        {"install.batch", 3, {"ARGS: " + dir + "install.batch"}},
    };
    for (const auto& c : cases) {
        fs::remove(log_);
        std::string path = std::string("C:\\DOS\\packages\\FOO\\") + c.script;
        EXPECT_EQ(run_script(path.c_str(), 0, 0), c.result) << c.script;
        EXPECT_EQ(log_lines(log_), c.log) << c.script;
    }
    // A '.' in a folder name is no extension of the script.
    make_dir("DOS/packages/A.BAT");
    fs::remove(log_);
    EXPECT_EQ(run_script("C:\\DOS\\packages\\A.BAT\\SETUP", 0, 0), 3);
    EXPECT_EQ(log_lines(log_), std::vector<std::string>{"ARGS: " + root_ + "/DOS/packages/A.BAT/SETUP"});
}

TEST_F(Scripts, ReportsProgramsThatCannotStart) {
    fs::remove(host("BIN/perl"));
    EXPECT_EQ(run_script("C:\\X.PL", 1, 1), -1);
    comspec = "C:\\NOWHERE\\COMMAND.COM";
    EXPECT_EQ(run_script("C:\\X.BAT", 1, 0), -1);
}

TEST_F(Scripts, CompilesBasicWithFbcAndRunsTheProgram) {
    make_fbc();
    make_standin("BIN", "bwbasic", log_, "exit 9");
    // The second pass shows that the first left nothing behind that stops a new compilation.
    // Status 7 comes from the compiled program; 9 would mean bwbasic ran although fbc was there.
    for (int run = 0; run < 2; ++run) {
        fs::remove(log_);
        EXPECT_EQ(run_script("C:\\DOS\\packages\\FOO\\INSTALL.BAS", 1, 0), 7);
        std::vector<std::string> lines = log_lines(log_);
        // Must stop the test here, since the checks below index both lines.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex("ARGS: " + root_ + "/DOS/packages/FOO/INSTALL\\.BAS\\|-x\\|" +
                                                          root_ + "/[a-z][0-9]{5}\\.EXE")))
            << lines[0];
        EXPECT_EQ(lines[1], "RAN");
        EXPECT_FALSE(temp_program_left());
    }
}

TEST_F(Scripts, FallsBackToBwbasic) {
    make_standin("BIN", "bwbasic", log_, "exit 9");
    EXPECT_EQ(run_script("C:\\DOS\\packages\\FOO\\install.bas", 1, 0), 9);
    EXPECT_EQ(log_lines(log_), std::vector<std::string>{"ARGS: " + root_ + "/DOS/packages/FOO/install.bas"});
    fs::remove(host("BIN/bwbasic"));
    EXPECT_EQ(run_script("C:\\DOS\\packages\\FOO\\install.bas", 1, 0), -1);
    // FBC that makes no program: the program cannot start.
    make_standin("BIN", "fbc", log_, "exit 0");
    EXPECT_EQ(run_script("C:\\DOS\\packages\\FOO\\install.bas", 1, 0), -1);
    EXPECT_FALSE(temp_program_left());
}

TEST_F(Scripts, KeepsOutputOffTheConsoleAsAsked) {
    write_file("S.BAT", "echo out; echo err >&2\n");
    // Text still buffered must reach the real standard error before the handle is pointed at the
    // file.
    std::fflush(stderr);
    int original_err = dos_dup(STDERR_HANDLE);
    int err_file = dos_open_write("C:\\ERR.TXT");
    ASSERT_GE(err_file, 0);
    dos_dup2(err_file, STDERR_HANDLE);
    // The duplicate on STDERR_HANDLE keeps the file open until the original is put back below.
    dos_close(err_file);
    struct Case {
        int quiet_err, quiet_out;
        const char* out;
    } cases[] = {{0, 0, "out\n"}, {1, 0, "out\n"}, {1, 1, ""}, {0, 1, ""}};
    std::string errors;
    for (const auto& c : cases) {
        CaptureStdout out;
        EXPECT_EQ(run_script("C:\\S.BAT", c.quiet_err, c.quiet_out), 0);
        // The mark shows that standard output works again after a quiet run: for 1, 1 the capture
        // holds just "-".
        std::printf("-\n");
        EXPECT_EQ(out.text(), std::string(c.out) + "-\n") << c.quiet_err << c.quiet_out;
    }
    dos_dup2(original_err, STDERR_HANDLE);
    dos_close(original_err);
    // Cases 0, 0 and 0, 1 each add one "err".
    EXPECT_EQ(read_file("ERR.TXT"), "err\nerr\n");  // only where standard error stayed
}

TEST_F(Scripts, ConfiguresWithTheFirstInstallScript) {
    CaptureStdout none;
    EXPECT_EQ(configure_package("FOO"), 0);
    EXPECT_EQ(configure_package("NOSUCH"), 0);
    EXPECT_EQ(none.text(), "");

    write_file("DOS/packages/FOO/INSTALL.BAT", "echo configured; exit 3\n");
    write_file("DOS/packages/FOO/install.py", "");
    CaptureStdout out;
    EXPECT_EQ(configure_package("FOO"), 1);  // the script's status plays no part
    const std::string shown = out.text();
    // Only the first script of the search runs.
    const std::vector<std::string> ran = log_lines(log_);
    ASSERT_EQ(ran.size(), 1u);
    // Either script may come first in the search. "/c|" in the log means the batch file ran, and
    // only that one prints a line of its own.
    if (ran[0].find("/c|") != std::string::npos) EXPECT_EQ(shown, "Configuring....\nconfigured\n");
    else EXPECT_EQ(shown, "Configuring....\n");

    make_dir("DOS/packages/BAR/install.dir");  // folders are not scripts
    write_file("DOS/packages/BAR/INSTALL.PL", "");
    fs::remove(host("BIN/perl"));
    CaptureStdout cannot;
    // The heading appears before the start fails, and the result is 0, not the 1 given for a
    // script that ran.
    EXPECT_EQ(configure_package("BAR"), 0);
    EXPECT_EQ(cannot.text(), "Configuring....\n");
}

}  // namespace
