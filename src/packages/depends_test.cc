#include "packages/packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "package_tree.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// DOSDIR at C:\DOS, archives looked for in C:\PKGS (current) and the
// PKGDIRS folder D:\REPO; a stand-in unzip records each install.
class Depends : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        make_standin("BIN", "unzip", log_);
        make_dir("DOS/packages/FOO");
        use_repo();
        work_in("PKGS");
    }
    // An empty folder is enough: the check asks only whether the package's folder exists and
    // whether its install is unfinished.
    void installed(const std::string& name) { make_dir("DOS/packages/" + name); }
    // The archives that the stand-in unzip was asked to list.
    std::vector<std::string> listed() const {
        std::vector<std::string> archives;
        // Only calls that list an archive count, not those that unpack it. The prefix is 12
        // characters long, so substr(12) leaves the archive's path.
        for (const auto& line : log_lines(log_))
            if (line.rfind("ARGS: -Z|-1|", 0) == 0) archives.push_back(line.substr(12));
        return archives;
    }
    // Only depends.txt is replaced. `keys` holds one letter for each question expected, in order.
    int check(const std::string& depends, const std::string& keys, std::string* output) {
        write_file("DOS/packages/FOO/depends.txt", depends);
        return answered(keys, output, [] { return check_dependencies("FOO"); });
    }
};

// The question as it appears on the screen, with the key echoed after it.
std::string ask_need(const std::string& name, char key) {
    return "This package needs \"" + name + "\" installed\nInstall (Y/N)? " + key + "\n\r";
}

TEST_F(Depends, HandlesEachKindOfStatement) {
    installed("HAVE");
    installed("OLDA");
    // As long as one piece of a line. Of 29 N's and a Q, the first piece is met by this folder and
    // the Q becomes a statement of its own, which is asked for.
    installed(std::string(29, 'N'));
    // The 13 characters that are left of ABCDEFGHIJKLMNOP once the alternative is cut.
    installed("ABCDEFGHIJKLM");
    // Cases with no keys must ask nothing. "A || B || C" is split at its first separator only, so
    // the second question is for "B || C". An unmet statement sets the result to 1, but the
    // statements after it are still handled.
    struct Case {
        const char* what;
        std::string depends;
        std::string keys;
        int result;
        std::string output;
    } cases[] = {
        {"empty list", "", "", 0, ""},
        {"conflict, not installed", "!GONE\n", "", 0, ""},
        {"conflict answered no", "!OLDA\n", "n", 1,
         "This package conflicts with \"OLDA\"\nRemove (Y/N)? n\n\r"},
        {"recommendation, missing", "&REC\n", "", 0, "This package recommends \"REC\"\n"},
        {"recommendation, present", "&HAVE\n", "", 0, ""},
        {"need, present", "HAVE\n", "", 0, ""},
        {"alternative present", "MISSING || HAVE\n", "", 0, ""},
        {"need answered no", "MISSING\n", "n", 1, ask_need("MISSING", 'n')},
        {"both names refused", "A || B || C\n", "nn", 1, ask_need("A", 'n') + ask_need("B || C", 'n')},
        {"a leading space belongs to the name", " HAVE\n", "n", 1, ask_need(" HAVE", 'n')},
        {"line of 29 characters", std::string(29, 'N') + "\n", "", 0, ""},
        {"longer line in pieces", std::string(29, 'N') + "Q\n", "n", 1, ask_need("Q", 'n')},
        {"alternative cut to 13", "MISSING || ABCDEFGHIJKLMNOP\n", "", 0, ""},
        {"unmet lines do not stop the rest", "MISSING\n\n&REC\nHAVE\n", "n", 1,
         ask_need("MISSING", 'n') + "This package recommends \"REC\"\n"},
        {"CR LF", "&REC\r\nHAVE\r\n", "", 0, "This package recommends \"REC\"\n"},
        {"a device's name is never installed", "!CON\n&nul\n", "", 0, "This package recommends \"nul\"\n"},
        {"nor does it meet a need", "AUX || HAVE\nPRN\n", "n", 1, ask_need("PRN", 'n')},
    };
    // On the host these are ordinary folders, so only the test for device names keeps them from
    // counting as installed.
    for (const char* device : {"CON", "nul", "AUX", "PRN"}) installed(device);
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(check(c.depends, c.keys, &output), c.result) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
    }
    // Needs were either met or refused, so no archive may have been opened.
    EXPECT_TRUE(listed().empty());
    // A package without depends.txt, or without even a folder, has no needs and passes.
    fs::remove(host("DOS/packages/FOO/depends.txt"));
    EXPECT_EQ(check_dependencies("FOO"), 0);
    EXPECT_EQ(check_dependencies("NOSUCH"), 0);
}

TEST_F(Depends, RemovesAConflictThroughTheDispatcher) {
    installed("OLDA");
    write_file("DOS/packages/OLDA/REMOVE.BAT", "echo removing OLDA\n");
    std::string output;
    // The first key answers the conflict, the second the removal's own question.
    EXPECT_EQ(check("!OLDA\n", "yy", &output), 0);
    EXPECT_EQ(output,
              "This package conflicts with \"OLDA\"\nRemove (Y/N)? y\n\r"
              "Are you sure? Remove the OLDA (Y/N)? y\n\rremoving OLDA\n");
    EXPECT_FALSE(host_exists("DOS/packages/OLDA"));
    installed("OLDA");
    // Agreeing to the removal is not enough: the conflict is settled only when process_package
    // ends with EXIT_OK, so refusing its question gives 1.
    EXPECT_EQ(check("!OLDA\n", "yn", &output), 1);  // the removal itself refused
    EXPECT_TRUE(host_exists("DOS/packages/OLDA"));
}

TEST_F(Depends, InstallsNeedsFromPkgdirsOrTheCurrentDirectory) {
    write_file("d/REPO/NEED.zip", "");
    write_file("PKGS/B.zip", "");
    std::string output;
    EXPECT_EQ(check("NEED\n&REC\n", "y", &output), 0);
    EXPECT_EQ(output, ask_need("NEED", 'y') + "Unpacking....\nPackage installed.\nThis package recommends \"REC\"\n");
    EXPECT_EQ(listed(), std::vector<std::string>{host("d/REPO/NEED.zip")});
    EXPECT_TRUE(host_exists("DOS/packages/NEED"));

    // A fresh log, so that listed() tells of the next check only.
    fs::remove(log_);
    // A is refused and B accepted; B.zip lies only in the current directory.
    EXPECT_EQ(check("A || B\n", "ny", &output), 0);
    EXPECT_EQ(listed(), std::vector<std::string>{host("PKGS/B.zip")});
    EXPECT_TRUE(host_exists("DOS/packages/B"));

    fs::remove(log_);
    EXPECT_EQ(check("NOWHERE\n", "y", &output), 1);
    EXPECT_EQ(output, ask_need("NOWHERE", 'y') + "No package found: NOWHERE.zip\n");
    EXPECT_TRUE(listed().empty());

    // An archive named after a device is not looked for: DOS would open the device.
    write_file("d/REPO/CON.zip", "");
    write_file("PKGS/LPT1.X.zip", "");
    // Both archives exist, so the refusal comes from the name alone. In LPT1.X the part before the
    // dot is the device. Each "y" is still asked for, since the name is tested only when the
    // install begins.
    EXPECT_EQ(check("CON\nLPT1.X\n", "yy", &output), 1);
    EXPECT_EQ(output, ask_need("CON", 'y') + "No package found: CON.zip\n" + ask_need("LPT1.X", 'y') +
                          "No package found: LPT1.X.zip\n");
    EXPECT_TRUE(listed().empty());
}

// The check lets go of its list while a need installs, and reads on where
// it stood: DOS gives a program few files, nowhere near one a level of a
// chain of needs. The unpacker of the needed package finds it closed.
TEST_F(Depends, HoldsNoListOpenWhileANeedInstalls) {
    make_standin("BIN", "unzip", log_,
                 "for fd in /proc/$PPID/fd/*; do\n"
                 "  case $(readlink \"$fd\") in *depends.txt) echo 'HELD' >> '" + log_ + "';; esac\n"
                 "done");
    write_file("d/REPO/NEED.zip", "");
    write_file("d/REPO/MORE.zip", "");
    std::string output;
    // The list is let go twice, at byte 5 after NEED and at byte 15 after MORE. Reading again from
    // the top would print the recommendation twice.
    EXPECT_EQ(check("NEED\n&REC\nMORE\n", "yy", &output), 0);
    EXPECT_EQ(output, ask_need("NEED", 'y') + "Unpacking....\nPackage installed.\nThis package recommends \"REC\"\n" +
                          ask_need("MORE", 'y') + "Unpacking....\nPackage installed.\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{host("d/REPO/NEED.zip"), host("d/REPO/MORE.zip")}));
    const std::vector<std::string> lines = log_lines(log_);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "HELD"), 0);
}

TEST_F(Depends, AsksTheDependencyScript) {
    const std::string needs = host("DOS/packages/FOO/needs.txt");
    // printf turns the escapes in ANSWER into bytes, so a case can write a line end or a NUL. The
    // noise on both outputs must not reach the screen.
    write_file("DOS/packages/FOO/depends.bat", "echo noise; echo noise >&2; printf \"$ANSWER\" > '" + needs + "'\n");
    // An empty file or a lone line end names no need. A NUL as first byte does, as the length read
    // counts and not the text. An unmet statement in depends.txt keeps the result at 1 even when
    // the script names nothing.
    struct Case {
        const char* answer;
        const char* depends;
        int result;
    } cases[] = {
        {"", "", 0}, {"\\n", "", 0}, {"PKG\\n", "", 1}, {"A-NAME-LONGER-THAN-TWELVE", "", 1},
        {"", "MISSING\n", 1}, {"\\000PKG\\n", "", 1},
    };
    for (const auto& c : cases) {
        setenv("ANSWER", c.answer, 1);
        std::string output;
        EXPECT_EQ(check(c.depends, "n", &output), c.result) << c.answer;
        EXPECT_NE(output.find("Running depends.bat....\n"), std::string::npos);
        EXPECT_EQ(output.find("noise"), std::string::npos);
        // The answer is deleted once read, so the next check cannot take it for its own.
        EXPECT_FALSE(fs::exists(needs)) << c.answer;
    }
    unsetenv("ANSWER");
    // Without a dependency script an old answer is neither read nor deleted.
    fs::remove(host("DOS/packages/FOO/depends.bat"));
    write_file("DOS/packages/FOO/needs.txt", "PKG\n");
    std::string output;
    EXPECT_EQ(check("", "", &output), 0);
    EXPECT_TRUE(fs::exists(needs));
}

TEST_F(Depends, AnUnfinishedInstallMeetsOnlyItsOwnRunsNeeds) {
    // HALF's install did not reach its end: its folder is there, and so is
    // its mark. It is not there for a need or a recommendation, but for a
    // conflict it is; while its install goes on in this run, it meets the
    // needs that lead back to it.
    installed("HALF");
    // The mark is a file beside the package's folder, named after it with .UNF.
    write_file("DOS/packages/HALF.UNF", "");
    struct Case {
        const char* what;
        const char* depends;
        bool in_progress;
        int result;
        std::string output;
    } cases[] = {
        {"need", "HALF\n", false, 1, ask_need("HALF", 'n')},
        {"need, an alternative", "HALF || GONE\n", false, 1, ask_need("HALF", 'n') + ask_need("GONE", 'n')},
        {"recommendation", "&HALF\n", false, 0, "This package recommends \"HALF\"\n"},
        {"conflict", "!HALF\n", false, 1, "This package conflicts with \"HALF\"\nRemove (Y/N)? n\n\r"},
        {"need, in progress", "half\n", true, 0, ""},
    };
    for (const auto& c : cases) {
        std::string output;
        int result;
        if (c.in_progress) {
            // Both last until the end of this block, so the install counts as under way only
            // during the check. The list asks for "half" in small letters: the case of a name
            // makes no difference.
            const install_in_progress outer("OTHER");
            const install_in_progress half("HALF");
            result = check(c.depends, "nn", &output);
        } else {
            // Two refusals cover the case with an alternative; the others use one or none.
            result = check(c.depends, "nn", &output);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_TRUE(listed().empty()) << c.what;
    }
    // Leaving the block took HALF off the installs under way.
    EXPECT_FALSE(in_progress("HALF"));
    // A folder of the mark's name is another package's, and marks nothing.
    fs::remove(host("DOS/packages/HALF.UNF"));
    installed("HALF.UNF");
    std::string output;
    // With no keys to give, a result of 0 shows that HALF counts as installed again.
    EXPECT_EQ(check("HALF\n", "", &output), 0);
}

}  // namespace
