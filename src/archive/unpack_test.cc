#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/base.h"
#include "platform/platform.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree with DOSDIR at C:\DOS and stand-in unpackers in C:\BIN.
class Unpack : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        make_dir("DOS/packages");
        make_dir("BIN");
        dosdir = "C:\\DOS";
        log_ = host("calls.log");
        use_bin_path();
    }
    void TearDown() override {
        dosdir = nullptr;
        ScratchDos::TearDown();
    }
    // Both unpackers get the same body and write to the same log, so one call sets the exit code
    // for a ZIP and a 7Z case alike.
    void standins(const std::string& body) {
        make_standin("BIN", "unzip", log_, body);
        make_standin("BIN", "7za", log_, body);
    }
    // Files of the current folder and the store that look like temporary names.
    std::vector<std::string> temp_names() const {
        // The pattern must match the whole name: one small letter, five digits and perhaps .TMP,
        // as in a00001.TMP. FOO.lst and calls.log therefore do not count.
        std::vector<std::string> found;
        for (const std::string& folder : {root_, root_ + "/DOS/packages"})
            for (const auto& e : fs::directory_iterator(folder))
                if (std::regex_match(e.path().filename().string(), std::regex("[a-z][0-9]{5}(\\.TMP)?")))
                    found.push_back(e.path());
        return found;
    }
    std::string log_;
};

TEST_F(Unpack, GivesEachUnpackerItsExactWords) {
    standins("exit 0");
    write_file("PKGS/FOO.ZIP", "");
    write_file("PKGS/FOO.7Z", "");
    const std::string dos = root_ + "/DOS";
    const std::string zip = root_ + "/PKGS/FOO.ZIP";
    // The 7-Zip words are built from a lower-cased archive name, so the capitals expected here
    // come from the file on disk. FOO.7Z has to exist for that.
    const std::string sz = root_ + "/PKGS/FOO.7Z";  // found from its lower-case name
    struct Case {
        const char* archive;
        int step;
        std::string words;
    } cases[] = {
        {"PKGS\\FOO.ZIP", UNPACK_LIST, "ARGS: -Z|-1|" + zip},
        {"PKGS\\FOO.ZIP", UNPACK_ALL, "ARGS: -qq|-o|-C|-d|" + dos + "|" + zip},
        {"PKGS\\FOO.ZIP", UNPACK_METADATA, "ARGS: -qq|-o|-C|-d|" + dos + "|" + zip + "|packages/*"},
        {"PKGS\\FOO.ZIP", UNPACK_CONTENT, "ARGS: -qq|-o|-C|-d|" + dos + "|" + zip + "|-x|packages/*"},
        {"PKGS\\FOO.ZIP", 7, "ARGS: -qq|-o|-C|-d|" + dos + "|" + zip + "|-x|packages/*"},
        {"PKGS\\FOO.7Z", UNPACK_LIST, "ARGS: l|" + sz},
        {"PKGS\\FOO.7Z", UNPACK_ALL, "ARGS: x|-y|-aoa|-o" + dos + "|" + sz + "|-ssc-"},
        {"PKGS\\FOO.7Z", UNPACK_METADATA, "ARGS: x|-y|-aoa|-o" + dos + "|" + sz + "|-i!PACKAGES|-ssc-"},
        {"PKGS\\FOO.7Z", UNPACK_CONTENT, "ARGS: x|-y|-aoa|-o" + dos + "|" + sz + "|-x!PACKAGES|-ssc-"},
        {"C:\\PKGS\\FOO.7Z", UNPACK_ALL, "ARGS: x|-y|-aoa|-o" + dos + "|" + sz + "|-ssc-"},
    };
    for (const auto& c : cases) {
        // With the log removed, the comparison below also proves that the unpacker ran exactly
        // once for this case.
        fs::remove(log_);
        EXPECT_EQ(unpack_package(c.archive, c.step, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
        EXPECT_EQ(log_lines(log_), std::vector<std::string>{c.words}) << c.archive << " step " << c.step;
    }
    // The 7-Zip list step makes a temporary file for its conversion even when there is nothing to
    // convert, and must delete it again.
    EXPECT_TRUE(temp_names().empty());
}

// On the common scale 2 is a warning and 3 or more a failure. Unzip's code is taken as it is,
// while 7-Zip's is raised by one: its 1 becomes 2 and warns, its 2 becomes 3 and fails. The list
// and metadata steps return EXIT_OK and print nothing, whatever the code.
TEST_F(Unpack, JudgesExitCodesOnOneScale) {
    struct Case {
        const char* archive;
        int step;
        int exit_code;
        int result;
        std::string output;
    } cases[] = {
        {"FOO.ZIP", UNPACK_CONTENT, 0, EXIT_OK, ""},
        {"FOO.ZIP", UNPACK_CONTENT, 1, EXIT_OK, ""},
        {"FOO.ZIP", UNPACK_CONTENT, 2, EXIT_OK, "Warnings extracting FOO.ZIP.\n"},
        {"FOO.ZIP", UNPACK_CONTENT, 9, EXIT_EXTRACT_FAILED, "Unpackaging failed for FOO.ZIP.\n"},
        {"foo.zip", UNPACK_ALL, 3, EXIT_EXTRACT_FAILED, "Unpackaging failed for foo.zip.\n"},
        {"FOO.ZIP", UNPACK_METADATA, 9, EXIT_OK, ""},
        {"FOO.ZIP", UNPACK_LIST, 9, EXIT_OK, ""},
        {"FOO.7Z", UNPACK_ALL, 0, EXIT_OK, ""},
        {"FOO.7Z", UNPACK_ALL, 1, EXIT_OK, "Warnings extracting FOO.7Z.\n"},
        {"FOO.7Z", UNPACK_ALL, 2, EXIT_EXTRACT_FAILED, "Unpackaging failed for FOO.7Z.\n"},
        {"FOO.7Z", UNPACK_METADATA, 2, EXIT_OK, ""},
    };
    for (const auto& c : cases) {
        standins("exit " + std::to_string(c.exit_code));
        // A new capture for each case keeps one case's message out of the next one's text.
        CaptureStdout out;
        EXPECT_EQ(unpack_package(c.archive, c.step, "C:\\DOS\\packages\\FOO.lst"), c.result)
            << c.archive << " step " << c.step << " exit " << c.exit_code;
        EXPECT_EQ(out.text(), c.output) << c.archive << " step " << c.step << " exit " << c.exit_code;
    }
}

// The return value is EXIT_OK for every case in the table, so only the flag tells a failed listing
// from a good one. It is true for a status below 3: 7-Zip's 1 becomes 2 and passes, its 2 becomes
// 3 and does not. FOO.TAR has no unpacker, which counts as 3.
TEST_F(Unpack, TellsWhetherTheArchiveWasListed) {
    struct Case {
        const char* archive;
        int exit_code;
        bool listed;
    } cases[] = {
        {"FOO.ZIP", 0, true}, {"FOO.ZIP", 2, true},  {"FOO.ZIP", 9, false}, {"FOO.ZIP", 3, false},
        {"FOO.7Z", 0, true},  {"FOO.7Z", 1, true},   {"FOO.7Z", 2, false},  {"FOO.TAR", 0, false},
    };
    for (const auto& c : cases) {
        standins("exit " + std::to_string(c.exit_code));
        CaptureStdout out;
        // Starts as the opposite of what is expected, so that a flag left unset fails the case.
        bool listed = !c.listed;
        EXPECT_EQ(unpack_package(c.archive, UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst", &listed), EXIT_OK);
        EXPECT_EQ(listed, c.listed) << c.archive << " exit " << c.exit_code;
        EXPECT_EQ(out.text(), "");
    }
    // A list that cannot be written runs nothing: the list would stand there empty.
    fs::remove(log_);
    // A folder with the list's name keeps the output from being sent there.
    make_dir("DOS/packages/BAD.lst");
    CaptureStdout out;
    bool listed = true;
    EXPECT_EQ(unpack_package("FOO.ZIP", UNPACK_LIST, "C:\\DOS\\packages\\BAD.lst", &listed), EXIT_EXTRACT_FAILED);
    // The flag is set to false on entry for a list step, so the early return leaves it right.
    EXPECT_FALSE(listed);
    EXPECT_EQ(out.text(), "Unpackaging failed for FOO.ZIP.\n");
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Unpack, AnUnpackerThatWillNotStartHasFailed) {
    // Found along PATH, but no program the host can start.
    for (const char* name : {"unzip", "7za"}) {
        // The literal is in two parts because a hex escape takes in every hex digit that follows:
        // in one piece, the E of ELF would become part of the number.
        write_file(std::string("BIN/") + name, "\x7f" "ELF not really");
        // The files are made executable, so that it is their contents and not their permissions
        // that keep them from starting.
        fs::permissions(host(std::string("BIN/") + name), fs::perms::owner_all, fs::perm_options::add);
    }
    for (const char* archive : {"FOO.ZIP", "FOO.7Z"}) {
        CaptureStdout out;
        EXPECT_EQ(unpack_package(archive, UNPACK_METADATA), EXIT_OK) << archive;
        EXPECT_EQ(unpack_package(archive, UNPACK_CONTENT), EXIT_EXTRACT_FAILED) << archive;
        // Both calls fail inside, but the metadata step keeps quiet about it, so there is one
        // message and not two.
        EXPECT_EQ(out.text(), "Unpackaging failed for " + std::string(archive) + ".\n");
    }
}

TEST_F(Unpack, SevenZipWordsThatDoNotFitRunNothingAndFail) {
    // An output folder or an archive name longer than the unpacker's words
    // may be: nothing runs, and an extraction says that it failed. (An
    // install never gets here: the package's records would not fit first.)
    standins("exit 0");
    const std::string long_dosdir = "C:\\" + std::string(PATH_MAX_CHARS - 4, 'D');  // "-o" makes it 145
    // Each name is one character too long. The folder has 3 + (PATH_MAX_CHARS - 4) characters and
    // "-o" adds 2; the archive has (PATH_MAX_CHARS - 2) + 3. Both come to PATH_MAX_CHARS + 1.
    const std::string long_archive = std::string(PATH_MAX_CHARS - 2, 'A') + ".7z";
    struct Case {
        std::string dos;
        std::string archive;
        int step;
        int result;
    } cases[] = {
        {long_dosdir, "FOO.7Z", UNPACK_ALL, EXIT_EXTRACT_FAILED},
        {long_dosdir, "FOO.7Z", UNPACK_CONTENT, EXIT_EXTRACT_FAILED},
        {long_dosdir, "FOO.7Z", UNPACK_METADATA, EXIT_OK},
        {"C:\\DOS", long_archive, UNPACK_CONTENT, EXIT_EXTRACT_FAILED},
    };
    for (const auto& c : cases) {
        // dosdir only borrows the characters of c.dos. The table outlives the loop, and TearDown
        // clears the pointer before anything reads it again.
        dosdir = c.dos.c_str();
        CaptureStdout out;
        // When the words do not fit, the status stays at its starting value of 3. That fails an
        // extraction, while the metadata step passes over it in silence.
        EXPECT_EQ(unpack_package(c.archive.c_str(), c.step), c.result) << c.archive << " step " << c.step;
        EXPECT_EQ(out.text(), c.result == EXIT_OK ? "" : "Unpackaging failed for " + c.archive + ".\n");
    }
    EXPECT_FALSE(fs::exists(log_));
}

// Calls the judging function by itself, with statuses already on the common scale. A negative
// status is neither a warning nor a failure, so it passes quietly. Step 4 has no name and is
// judged like an extraction.
TEST_F(Unpack, ReportsStatusByStep) {
    struct Case {
        int step;
        int status;
        int result;
        bool message;
    } cases[] = {
        {UNPACK_LIST, 5, EXIT_OK, false},     {UNPACK_METADATA, 5, EXIT_OK, false},
        {UNPACK_ALL, -1, EXIT_OK, false},     {UNPACK_ALL, 1, EXIT_OK, false},
        {UNPACK_ALL, 2, EXIT_OK, true},       {UNPACK_CONTENT, 3, EXIT_EXTRACT_FAILED, true},
        {4, 3, EXIT_EXTRACT_FAILED, true},
    };
    for (const auto& c : cases) {
        CaptureStdout out;
        EXPECT_EQ(report_unpack_status("X.ZIP", c.step, c.status), c.result) << c.step << "/" << c.status;
        // Only the presence of a message matters here; JudgesExitCodesOnOneScale compares the
        // wording.
        EXPECT_EQ(!out.text().empty(), c.message) << c.step << "/" << c.status;
    }
}

TEST_F(Unpack, RunsNothingForOtherExtensions) {
    standins("exit 0");
    for (const char* archive : {"FOO.TAR", "FOO", "FOO.ZIP.BAK"}) {
        CaptureStdout out;
        EXPECT_EQ(unpack_package(archive, UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
        EXPECT_EQ(unpack_package(archive, UNPACK_METADATA), EXIT_OK);
        EXPECT_EQ(unpack_package(archive, UNPACK_CONTENT), EXIT_EXTRACT_FAILED);
        EXPECT_EQ(out.text(), "Unpackaging failed for " + std::string(archive) + ".\n");
        EXPECT_TRUE(host_exists("DOS/packages/FOO.lst"));
        // The list is opened for output before the extension is looked at, so it exists and is
        // empty although no program ran.
        EXPECT_EQ(read_file("DOS/packages/FOO.lst"), "");
    }
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Unpack, ComplainsWhenTheUnpackerIsNotInPath) {
    setenv("PATH", host("BIN").c_str(), 1);  // holds neither unpacker
    // The old contents show that the list is already emptied by the time the search for the
    // unpacker fails.
    write_file("DOS/packages/FOO.lst", "old contents\n");
    for (const char* archive : {"FOO.ZIP", "FOO.7Z"}) {
        CaptureStdout out;
        EXPECT_EQ(unpack_package(archive, UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_NO_UNPACKER);
        EXPECT_EQ(unpack_package(archive, UNPACK_CONTENT), EXIT_NO_UNPACKER);
        // On this path find_in_pkgdirs, and not unpack_package, puts standard output back. This
        // line would not reach the capture if that had not happened.
        std::printf("still here\n");
        EXPECT_EQ(out.text(), "Archiver not in path.\nArchiver not in path.\nstill here\n");
        EXPECT_EQ(read_file("DOS/packages/FOO.lst"), "");
    }
}

// A stand-in 7-Zip whose listing is `listing`, for the listing step.
std::string listing_body(const std::string& listing) {
    // The quoted EOF keeps the shell from expanding anything in the listing. The listing must end
    // with a line end, or the closing EOF would not stand on a line of its own.
    return "cat <<'EOF'\n" + listing + "EOF\n";
}

// The columns are 19, 5, 12 and 12 wide with single blanks between them, which makes 51. Two more
// blanks put the name at offset 53, the column the converter cuts at.
const char* const DASHES = "------------------- ----- ------------ ------------  ------------------------\n";

// Has to keep the name at offset 53, so attr must be five characters: 20 for date and time, 5 for
// attr, 13 for each number and 2 blanks. A wider attr would leave part of the padding in the name.
std::string member(const std::string& attr, const std::string& name) {
    return "2010-11-18 10:00:00 " + attr + "            0            0  " + name + "\n";
}

TEST_F(Unpack, TurnsSevenZipListingsIntoNames) {
    const std::string members = member("D....", "BIN") + member("....A", "BIN/FOO.EXE") +
                                member("....A", "packages/foo/install.bat") + member("....A", "Doc/read me.txt");
    const std::string names = "BIN\nBIN/FOO.EXE\npackages/foo/install.bat\nDoc/read me.txt\n";
    // Reaches past the name column, so it would leave a scrap of text among the names if it were
    // not skipped. The classic pass drops the one line after the closing dashes; the other pass
    // stops at them.
    const std::string totals = "                                 25           29  3 files, 1 folders\n";
    struct Case {
        const char* what;
        // A std::string and not a C string, because one listing holds a zero byte in a name.
        std::string listing;
        std::string expected;  // empty: left untouched
    } cases[] = {
        {"separator on line 8",
         "\n7-Zip (A) 9.20  Copyright (c) 1999-2010 Igor Pavlov  2010-11-18\n"
         "p7zip Version 9.20 (locale=C,Utf16=off,HugeFiles=on,2 CPUs)\n\nListing archive: foo.7z\n\n"
         "   Date      Time    Attr         Size   Compressed  Name\n" +
             std::string(DASHES) + members + DASHES + totals,
         names},
        {"line 3 neither blank nor p: separator on line 7",
         "\n7-Zip (A) 4.42  Copyright (c) 1999-2006 Igor Pavlov  2006-05-14\nListing archive: foo.7z\n\n\n"
         "   Date      Time    Attr         Size   Compressed  Name\n" +
             std::string(DASHES) + members + DASHES + totals,
         names},
        {"this host's longer header",
         "\n7-Zip (a) [64] 16.02 : Copyright (c) 1999-2016 Igor Pavlov : 2016-05-21\n"
         "p7zip Version 16.02 (locale=C.UTF-8,Utf16=on,HugeFiles=on,64 bits,2 CPUs)\n\n"
         "Scanning the drive for archives:\n1 file, 290 bytes (1 KiB)\n\nListing archive: foo.7z\n\n--\n"
         "Path = foo.7z\nType = 7z\nPhysical Size = 290\nHeaders Size = 261\nMethod = LZMA2:12\nSolid = +\n"
         "Blocks = 1\n\n   Date      Time    Attr         Size   Compressed  Name\n" +
             std::string(DASHES) + members + DASHES + totals,
         names},
        {"member lines too short for the name column",
         "\n7-Zip (A) 9.20\np7zip\n\nListing archive: foo.7z\n\nheader\n" + std::string(DASHES) +
             "2010-11-18 10:00:00 D....  short\n" + std::string(53, ' ') + "\n" + member("....A", "KEPT.TXT") +
             DASHES + totals,
         "KEPT.TXT\n"},
        {"a zero byte in a name",
         "\n7-Zip (A) 9.20\np7zip\n\nListing archive: foo.7z\n\nheader\n" + std::string(DASHES) +
             member("....A", std::string("A\0B", 3)) + member("....A", "C.TXT") + DASHES + totals,
         std::string("A\0B\nC.TXT\n", 10)},
        {"an unzip list", "BIN/\nBIN/FOO.EXE\npackages/foo/install.bat\n", ""},
        {"a long unzip list",
         "a/\nb/\nc/\nd/\ne/\nf/\ng/\nh/\ni/\nj/\n--\nk/\n-l\nm/\n" + std::string(200, 'x') + "\n", ""},
        {"line 8 not dashes, no 7-Zip banner", "\n\n\n\n\n\n\nnot dashes\n--\n" + std::string(DASHES), ""},
    };
    for (const auto& c : cases) {
        write_file("DOS/packages/FOO.lst", c.listing);
        convert_7z_listing("C:\\DOS\\packages\\FOO.lst");
        EXPECT_EQ(read_file("DOS/packages/FOO.lst"), c.expected.empty() ? c.listing : c.expected) << c.what;
        // Holds for both outcomes: a converted list takes over the temporary file by renaming it,
        // and an untouched one has it deleted.
        EXPECT_TRUE(temp_names().empty()) << c.what;
    }
    // A listing that cannot be read is no fault.
    convert_7z_listing("C:\\DOS\\packages\\NONE.lst");
    // The converter opens the listing before it makes any file, so a missing one leaves nothing
    // behind.
    EXPECT_FALSE(host_exists("DOS/packages/NONE.lst"));
}

// Covers the whole way from the unpacker's output through the list file to the names, where the
// test above calls the converter alone.
TEST_F(Unpack, ListsThroughTheStandInAndConverts) {
    const std::string listing = "\n7-Zip (A) 9.20\np7zip\n\nListing archive: foo.7z\n\nheader\n" +
                                std::string(DASHES) + member("....A", "A.TXT") + DASHES + "totals\n";
    make_standin("BIN", "7za", log_, listing_body(listing));
    make_standin("BIN", "unzip", log_, "printf 'A.TXT\\nB/\\n'");
    EXPECT_EQ(unpack_package("FOO.7Z", UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
    EXPECT_EQ(read_file("DOS/packages/FOO.lst"), "A.TXT\n");
    EXPECT_EQ(unpack_package("FOO.ZIP", UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
    EXPECT_EQ(read_file("DOS/packages/FOO.lst"), "A.TXT\nB/\n");
    // An unzip list is never converted, whatever its seventh or eighth line.
    const std::string tail = std::string(60, 'n') + "\n-\nlast\n";
    for (const std::string& zip_list : {"1\n2\n3\n4\n5\n6\n-7\n" + tail, "1\n2\np3\n4\n5\n6\n7\n-8\n" + tail}) {
        make_standin("BIN", "unzip", log_, "cat <<'EOF'\n" + zip_list + "EOF");
        EXPECT_EQ(unpack_package("FOO.ZIP", UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
        EXPECT_EQ(read_file("DOS/packages/FOO.lst"), zip_list);
    }
}

// The real unpackers on real archives.
class RealUnpack : public Unpack {
protected:
    void SetUp() override {
        Unpack::SetUp();
        setenv("PATH", "/usr/bin:/bin", 1);
        // Packages and packages differ only in case and are two folders on the host. That lets the
        // tests see whether both are treated as metadata.
        write_file("SRC/Packages/foo/INSTALL.BAT", "echo hi\n");
        write_file("SRC/packages/foo/depends.txt", "bar\n");
        write_file("SRC/BIN/FOO.EXE", "exe");
        write_file("SRC/Doc/read me.txt", "doc");
    }
    // Packs the folders of SRC into archive `name` in C:\PKGS with `program`.
    void pack(const std::string& program, const std::vector<std::string>& words) {
        make_dir("PKGS");
        std::string saved = dos_getcwd();
        // The packer runs inside SRC so that the archive holds names relative to it, such as
        // BIN/FOO.EXE. The former folder is restored afterwards, because the tests name their
        // archives relative to it.
        ASSERT_EQ(dos_chdir("C:\\SRC"), 0);
        int quiet = silence_output("NUL", STDOUT_HANDLE);
        int code = dos_run(program.c_str(), words);
        // Output is put back before the exit code is asserted, so that a failure message is not
        // lost in NUL.
        restore_output(quiet, STDOUT_HANDLE);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(dos_chdir(saved.c_str()), 0);
    }
    std::vector<std::string> sorted_lines(const std::string& rel) const {
        std::vector<std::string> lines;
        std::string text = read_file(rel);
        // Takes only lines that have an end. For "B\nA\n" it finds the ends at 1 and 3, adds "B"
        // and "A", and stops when the search from 4 finds none.
        for (std::size_t i = 0, j; (j = text.find('\n', i)) != std::string::npos; i = j + 1)
            lines.push_back(text.substr(i, j - i));
        // Sorts by byte, capitals before small letters, so the expected lists have to be written
        // in that order too.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(RealUnpack, SevenZipListsAndSplitsMetadataInAnyCase) {
    pack("7za", {"a", "-bd", "-y", root_ + "/PKGS/FOO.7Z", "Packages", "packages", "BIN", "Doc"});
    const std::vector<std::string> expected{"BIN", "BIN/FOO.EXE", "Doc", "Doc/read me.txt", "Packages",
                                            "Packages/foo", "Packages/foo/INSTALL.BAT", "packages",
                                            "packages/foo", "packages/foo/depends.txt"};
    EXPECT_EQ(unpack_package("PKGS\\FOO.7Z", UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
    EXPECT_EQ(sorted_lines("DOS/packages/FOO.lst"), expected);
    EXPECT_TRUE(temp_names().empty());

    EXPECT_EQ(unpack_package("PKGS\\FOO.7Z", UNPACK_METADATA), EXIT_OK);
    EXPECT_TRUE(host_exists("DOS/Packages/foo/INSTALL.BAT"));
    EXPECT_TRUE(host_exists("DOS/packages/foo/depends.txt"));
    // Has to come before the content step, which creates this folder.
    EXPECT_FALSE(host_exists("DOS/BIN"));
    EXPECT_EQ(unpack_package("PKGS\\FOO.7Z", UNPACK_CONTENT), EXIT_OK);
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "exe");
    EXPECT_EQ(read_file("DOS/Doc/read me.txt"), "doc");
}

TEST_F(RealUnpack, SevenZipContentLeavesEveryPackagesFolderOut) {
    pack("7za", {"a", "-bd", "-y", root_ + "/PKGS/FOO.7Z", "Packages", "packages", "BIN"});
    EXPECT_EQ(unpack_package("PKGS\\FOO.7Z", UNPACK_CONTENT), EXIT_OK);
    EXPECT_TRUE(host_exists("DOS/BIN/FOO.EXE"));
    EXPECT_FALSE(host_exists("DOS/Packages"));
    // Looks for foo inside, since SetUp made DOS/packages itself.
    EXPECT_FALSE(host_exists("DOS/packages/foo"));
    // Extracting everything brings the folder out, so its absence above was due to the content
    // step and not to the archive.
    EXPECT_EQ(unpack_package("PKGS\\FOO.7Z", UNPACK_ALL), EXIT_OK);
    EXPECT_TRUE(host_exists("DOS/Packages/foo/INSTALL.BAT"));
}

TEST_F(RealUnpack, UnzipListsAndSplitsMetadata) {
    pack("zip", {"-q", "-r", root_ + "/PKGS/FOO.ZIP", "packages", "BIN", "Doc"});
    EXPECT_EQ(unpack_package("PKGS\\FOO.ZIP", UNPACK_LIST, "C:\\DOS\\packages\\FOO.lst"), EXIT_OK);
    // Unzip's names for folders end in a slash, unlike those of 7-Zip, and they stay that way
    // because its list is not converted.
    const std::vector<std::string> expected{"BIN/", "BIN/FOO.EXE", "Doc/", "Doc/read me.txt", "packages/",
                                            "packages/foo/", "packages/foo/depends.txt"};
    EXPECT_EQ(sorted_lines("DOS/packages/FOO.lst"), expected);
    EXPECT_EQ(unpack_package("PKGS\\FOO.ZIP", UNPACK_METADATA), EXIT_OK);
    EXPECT_TRUE(host_exists("DOS/packages/foo/depends.txt"));
    EXPECT_FALSE(host_exists("DOS/BIN"));
    EXPECT_EQ(unpack_package("PKGS\\FOO.ZIP", UNPACK_CONTENT), EXIT_OK);
    EXPECT_EQ(read_file("DOS/BIN/FOO.EXE"), "exe");
    CaptureStdout out;
    EXPECT_EQ(unpack_package("PKGS\\NOPE.ZIP", UNPACK_ALL), EXIT_EXTRACT_FAILED);
    // The message repeats the archive's name as the caller gave it, not the host path handed to
    // unzip.
    EXPECT_EQ(out.text(), "Unpackaging failed for PKGS\\NOPE.ZIP.\n");
}

}  // namespace
