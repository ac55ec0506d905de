/*
 * Runs parse_option on single words and compares its result, its printed text and the four shared
 * settings with expected values. The settings are globals that outlive a call, so the fixture
 * resets them around each test and the loops set them again before each word. Output is captured
 * per word, which lets the help texts be compared character for character. The help cases also
 * feed keys, because the extended help waits for one.
 */
#include "driver/driver.h"
#include "messages/messages.h"
#include "packages/packages.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

// Must equal the built-in help messages 0.0 to 0.17 exactly, tabs included; a change to one of
// those messages has to be repeated here.
const char* const SHORT_HELP =
    "MOVRA v0.21 - package manager for the Corvane DOS distribution\n"
    "Installs Corvane packages both in specialized format and regular format.\n"
    "Syntax: MOVRA [/INSTALL] [/REMOVE] [/CHECK] [/CONFIGURE] [/E] PKGX.ZIP ...\n"
    "   /INSTALL\t   Installation mode; install package (default)\n"
    "   /REMOVE\t\tRemoval mode; remove package\n"
    "   /CHECK\t\t Checking mode; check dependencies of package\n"
    "   /CONFIGURE\t Configuration mode; configure package\n"
    "   /DESC[:FIELD]  View the description from an LSM.  Field (optional) would\n"
    "\t\t\t\t  be field of the LSM to print.  LSMs are searched for in\n"
    "\t\t\t\t  the current directory first, otherwise in %DOSDIR%\\APPINFO\n"
    "   /DISPLAY\t   List all installed packages matching argument\n"
    "   /E\t\t\t Extract only, do not check dependencies (unless already\n"
    "\t\t\t\t  installed), do not configure\n"
    "   /B\t\t\t Be backwards compatible with movra.bat\n"
    "   /S[:|=]ARG\t Switch ARG's backslashes to forward slashes\n"
    "   /[-]F|/[-]Y\tForce; Don't ask questions (POSSIBLY DANGEROUS)\n"
    "   /?[E]|/H[E]\tThis help; /?E or /HE prints extended help\n"
    "   PKGX.ZIP\t   The package to install; multiple names / wildcards accepted\n";

// The second part of the extended help, messages 0.18 to 0.31. The numeric results in the tables
// below are the codes listed here.
const char* const EXIT_CODE_HELP =
    "Exit codes:\n"
    "   255\t\t\tInvalid path\n"
    "   0\t\t\t  No problems\n"
    "   1\t\t\t  Unresolved dependencies\n"
    "   2\t\t\t  Invalid name\n"
    "   3\t\t\t  Invalid environment variables\n"
    "   4\t\t\t  Invalid options or arguments\n"
    "   5\t\t\t  Aborted by user\n"
    "   6\t\t\t  Unpacker not in path\n"
    "   7\t\t\t  Insufficient memory\n"
    "   8\t\t\t  Not all files could be removed\n"
    "   9\t\t\t  Failure extracting\n"
    "   10\t\t\t Switch successful\n"
    "   11\t\t\t Switch failed\n";

// A snapshot of the four globals that parse_option may change. Its defaults are the state the
// fixture resets to, so a table row names just the leading fields that differ: {MODE_REMOVE, 1}
// means removal with force on, extract off and no field.
struct option_state {
    int mode = MODE_INSTALL;
    int force = 0;
    int extract = 0;
    std::string desc = "";
};

class Options : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        set_state(option_state{});
    }
    // Resets the globals again so that no mode or flag set by the last word reaches a later test
    // in the same program.
    void TearDown() override {
        set_state(option_state{});
        ScratchDos::TearDown();
    }
    static void set_state(const option_state& s) {
        run_mode = s.mode;
        force = s.force;
        extract_only = s.extract;
        std::snprintf(desc_field, sizeof desc_field, "%s", s.desc.c_str());
    }
};

TEST_F(Options, WordsLettersAndTheirEdgeCases) {
    const std::string fourteen = "ABCDEFGHIJKLMN";
    struct Case {
        std::string word;
        option_state before;
        int result;
        option_state after;
        std::string output;
    } cases[] = {
        {"install", {MODE_REMOVE}, 0, {MODE_INSTALL}, ""},
        {"INSTALL", {MODE_REMOVE}, 0, {MODE_INSTALL}, ""},
        {"Install", {MODE_REMOVE}, 0, {MODE_INSTALL}, ""},
        {"INST", {MODE_REMOVE}, 10, {MODE_REMOVE}, "SET T\n"},
        {"remove", {}, 0, {MODE_REMOVE}, ""},
        {"check", {}, 0, {MODE_CHECK}, ""},
        {"CONFIGURE", {}, 0, {MODE_CONFIGURE}, ""},
        {"display", {}, 0, {MODE_DISPLAY}, ""},
        {"FREMOVE", {}, 0, {MODE_REMOVE, 1}, ""},
        {"REMOVEF", {}, 0, {MODE_INSTALL, 1, 1}, ""},
        {"CONFIG", {}, 0, {MODE_INSTALL, 1}, ""},
        {"B", {}, 0, {MODE_LEGACY}, ""},
        {"FB", {}, 0, {MODE_LEGACY, 1}, ""},
        {"FY", {}, 0, {MODE_INSTALL, 1}, ""},
        {"FE", {}, 0, {MODE_INSTALL, 1, 1}, ""},
        {"/F /E", {}, 0, {MODE_INSTALL, 1, 1}, ""},
        {"E", {}, 0, {MODE_INSTALL, 0, 1}, ""},
        {"-F", {MODE_REMOVE, 1}, 0, {MODE_REMOVE, 0}, ""},
        {"-y", {MODE_CHECK, 1, 1}, 0, {MODE_CHECK, 0, 1}, ""},
        {"-E", {MODE_INSTALL, 1, 1}, 0, {MODE_INSTALL, 1, 0}, ""},
        {"-FE", {}, 0, {MODE_INSTALL, 0, 1}, ""},
        {"--F", {}, 0, {MODE_INSTALL, 1}, ""},  // '-' takes the second '-' with it
        {"-X", {MODE_CHECK, 1, 1}, 0, {MODE_CHECK, 1, 1}, ""},
        {"-", {MODE_CHECK, 1, 1}, 0, {MODE_CHECK, 1, 1}, ""},
        {"xyz123 ./", {}, 0, {MODE_INSTALL, 1}, ""},  // only the Y counts
        {"DESC", {MODE_INSTALL, 0, 0, "Old"}, 0, {MODE_DESC}, ""},
        {"desc:Version", {}, 0, {MODE_DESC, 0, 0, "Version"}, ""},
        {"DESC:", {MODE_INSTALL, 0, 0, "Old"}, 0, {MODE_DESC}, ""},
        {"DESC:" + fourteen, {}, 0, {MODE_DESC, 0, 0, fourteen}, ""},
        {"DESC:" + fourteen + "O", {MODE_INSTALL, 0, 0, "Old"}, 4, {MODE_DESC, 0, 0, "Old"},
         "Invalid LSM field : " + fourteen + "O\n"},
        {"DESC:" + std::string(5000, 'L'), {}, 4, {MODE_DESC}, "Invalid LSM field : " + std::string(5000, 'L') + "\n"},
        {"FDESC:a:b", {}, 0, {MODE_DESC, 1, 0, "a:b"}, ""},
        {"DESC=X", {MODE_INSTALL, 0, 0, "Old"}, 0, {MODE_DESC}, ""},
        {"DESCF", {}, 0, {MODE_DESC}, ""},     // the character after DESC is not looked at
        {"DESCFF", {}, 0, {MODE_DESC, 1}, ""},
        {"DISP", {}, 10, {MODE_INSTALL}, "SET P\n"},  // falls apart: D, I, then S
        {"S:C:\\DOS\\BIN", {}, 10, {}, "SET C:/DOS/BIN\n"},
        {"S=C:\\DOS\\BIN", {}, 10, {}, "SET C:/DOS/BIN\n"},
        {"SC:\\DOS\\BIN", {}, 10, {}, "SET C:/DOS/BIN\n"},
        {"S", {}, 10, {}, "SET \n"},
        {"S::x", {}, 10, {}, "SET :x\n"},  // only one ':' is skipped
        {"FSF", {}, 10, {MODE_INSTALL, 1}, "SET F\n"},
        {"", {MODE_CHECK, 1}, 4, {MODE_CHECK, 1}, "Invalid option in \n"},
    };
    for (const Case& c : cases) {
        set_state(c.before);
        // parse_option takes writable text, and S changes it in place, so it works on a copy;
        // c.word stays intact for the failure messages.
        std::vector<char> word(c.word.begin(), c.word.end());
        word.push_back('\0');
        CaptureStdout out;
        EXPECT_EQ(parse_option(word.data()), c.result) << c.word;
        EXPECT_EQ(out.text(), c.output) << c.word;
        EXPECT_EQ(run_mode, c.after.mode) << c.word;
        EXPECT_EQ(force, c.after.force) << c.word;
        EXPECT_EQ(extract_only, c.after.extract) << c.word;
        // Checked on every row, including those without DESC, so a stray write to the field would
        // show up too.
        EXPECT_EQ(std::string(desc_field), c.after.desc) << c.word;
    }
}

// Plain help leaves run_mode alone and returns as soon as it has printed. In "F?" the F is read
// before the help and sets force; in "?F" it comes after and is never reached.
TEST_F(Options, HelpEndsTheWordWith255) {
    struct Case {
        const char* word;
        int mode_after;
    } cases[] = {{"?", MODE_INSTALL}, {"H", MODE_INSTALL}, {"h", MODE_INSTALL},
                 {"?F", MODE_INSTALL}, {"HX", MODE_INSTALL}, {"F?", MODE_INSTALL}};
    for (const Case& c : cases) {
        set_state({});
        std::string word = c.word;
        CaptureStdout out;
        EXPECT_EQ(parse_option(word.data()), EXIT_INVALID_PATH) << c.word;
        EXPECT_EQ(out.text(), SHORT_HELP) << c.word;
        EXPECT_EQ(run_mode, c.mode_after) << c.word;
        EXPECT_EQ(force, word[0] == 'F' ? 1 : 0) << c.word;  // nothing after the help counts
    }
}

// HELP belongs here because its second letter is E; the L and P after it are not read.
TEST_F(Options, ExtendedHelpAddsTheExitCodesAfterAKey) {
    for (const char* w : {"HE", "?e", "HELP"}) {
        set_state({});
        // Two keys are queued so that taking one can be told from taking two: k answers the wait
        // and z has to be left over.
        feed_keys("kz");
        std::string word = w;
        CaptureStdout out;
        EXPECT_EQ(parse_option(word.data()), EXIT_INVALID_PATH) << w;
        const std::string text = out.text();
        // The prompt has to stand between the two parts, which shows that the wait comes after the
        // short help and before the exit codes.
        EXPECT_EQ(text, std::string(SHORT_HELP) + "Press any key...\n\r" + EXIT_CODE_HELP) << w;
        EXPECT_EQ(run_mode, MODE_HELP_EXTENDED);
        // Exactly one key was taken: the next one is still waiting.
        EXPECT_EQ(dos_getch(), 'z');
        stop_keys();
    }
    // Ties the expected text to the message numbering: 0.0 to 0.17 are 18 messages, and the short
    // help has 18 lines.
    std::size_t lines = 0;
    for (const char* p = SHORT_HELP; *p; ++p) lines += *p == '\n';
    EXPECT_EQ(lines, 18u);
}

// A null text has to be refused before the slash conversion and the printing, so nothing may
// appear. parse_option itself passes a pointer into its word, so this case needs a direct call.
TEST_F(Options, SwitchArgWithoutText) {
    {
        CaptureStdout out;
        EXPECT_EQ(switch_arg(nullptr), EXIT_SWITCH_FAILED);
        EXPECT_EQ(out.text(), "");
    }
}

}  // namespace
