/*
 * Tests the parts of the bridge that need no running DOSBox: sorting words and names, reading the
 * timeout and the ERRORLEVEL, writing the batch files, choosing drives and decoding a screen dump.
 * The drive tests build a small tree under the test's temporary folder and describe it to
 * prepare_job through environment variables. Those belong to the whole process, so they are unset
 * again before the next case or test. The screen tests make their dumps with a helper instead of
 * taking them from a real screen.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One slash alone may be a DOS switch such as /W, so only a second slash makes the word a host
// path.
TEST(Bridge, HostPathWords) {
    struct {
        const char* word;
        int host;
    } cases[] = {{"/W", 0}, {"/", 0}, {"/c", 0}, {"/a/b", 1}, {"/tmp/x.bat", 1},
                 {"C:\\A", 0}, {"a/b", 0}, {"//", 1}};
    for (const auto& c : cases) EXPECT_EQ(is_host_path(c.word), c.host) << c.word;
}

// The limits are met from both sides: eight characters before the dot pass and nine fail, and a
// four-letter extension fails. A dot needs something on each side of it, and a second dot is
// refused.
TEST(Bridge, DosNames) {
    struct {
        const char* part;
        int ok;
    } cases[] = {{"INSTALL.BAT", 1}, {"install.bat", 1}, {"HELLO", 1}, {"A.B", 1}, {"ABCDEFGH.COM", 1},
                 {"ABCDEFGHI.COM", 0}, {"A.BATX", 0}, {"A.B.C", 0}, {".BAT", 0}, {"A.", 0},
                 {"A B", 0}, {"A+B", 0}, {"", 0}, {"..", 0}, {"50%~$.X", 1}};
    for (const auto& c : cases) EXPECT_EQ(is_dos_name(c.part), c.ok) << c.part;
}

// A value counts only as a whole: 5x is not read as 5, and -3 must not wrap round to a huge
// unsigned number as strtoul would make it.
TEST(Bridge, TimeoutValues) {
    struct {
        const char* value;
        unsigned seconds;
    } cases[] = {{nullptr, 300}, {"", 300}, {"0", 300}, {"abc", 300}, {"5x", 300},
                 {"-3", 300}, {"2", 2}, {"600", 600}};
    // Streaming a null char pointer is undefined, hence the word printed in its place.
    for (const auto& c : cases) EXPECT_EQ(timeout_seconds(c.value), c.seconds) << (c.value ? c.value : "unset");
}

TEST(Bridge, HostTextAndErrorlevel) {
    // Only a CR directly before an LF goes; the lone one between c and d stays.
    EXPECT_EQ(host_text("a\r\nb\r\n\r\nc\rd"), "a\nb\n\nc\rd");
    // The blank after the number is the one that ECHO writes before the redirection sign. An
    // ERRORLEVEL is one byte, so 255 is the highest accepted and 256 gives -1.
    EXPECT_EQ(parse_errorlevel("RC 0 \r\n"), 0);
    EXPECT_EQ(parse_errorlevel("RC 255\r\n"), 255);
    EXPECT_EQ(parse_errorlevel("RC \r\n"), -1);
    EXPECT_EQ(parse_errorlevel("RC 256"), -1);
    EXPECT_EQ(parse_errorlevel(""), -1);
}

TEST(Bridge, RunBatchKeepsTheLineOneLine) {
    dos_job job;
    job.scratch_drive = 'Y' - 'A';
    // The line holds percent signs on purpose. In a batch file %PATH% would be replaced by its
    // value, so each sign is doubled: 50% is written as 50%%, and DOS reads it back as 50%.
    job.line = "ECHO 50% %PATH% > C:\\R.TXT";
    job.cwd = "C:\\WORK";
    job.env = {"DOSDIR=C:\\DOS", "PATH=Z:\\;C:\\DOS\\BIN"};
    // The line alone in LINE.BAT, never behind CALL (which would take a /?
    // word for itself).
    EXPECT_EQ(line_batch(job), "ECHO 50%% %%PATH%% > C:\\R.TXT\r\n");
    std::string b = run_batch(job);
    // The drive is changed before the directory because CD \WORK acts on the current drive and
    // does not switch to another.
    EXPECT_NE(b.find("\r\nY:\\STDIO.COM Y:\\OUT.TXT Y:\\IN.TXT\r\nC:\r\nCD \\WORK\r\nCALL Y:\\LINE.BAT\r\n"),
              std::string::npos)
        << b;
    // IF ERRORLEVEL n is true for n and everything above it, so an exact 254 also needs the test
    // that it is not 255.
    EXPECT_NE(b.find("IF ERRORLEVEL 254 IF NOT ERRORLEVEL 255 SET MOVRA_RC=254\r\n"), std::string::npos);
    // The screen is taken once the ERRORLEVEL is kept, before the result.
    EXPECT_NE(b.find(" SET MOVRA_RC=255\r\nY:\\SCREEN.COM Y:\\SCREEN.BIN\r\nECHO RC "), std::string::npos);
    // One redirection to the result file, at the very end.
    EXPECT_EQ(b.find("RC.TXT"), b.rfind("RC.TXT"));
    // The 32 characters are the whole last line: 30 of text, then CR and LF.
    EXPECT_EQ(b.substr(b.size() - 32), "ECHO RC %MOVRA_RC% > Y:\\RC.TXT\r\n");
}

TEST(Bridge, ImageDrives) {
    const std::string root = testing::TempDir() + "bridge_images";
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/c' && : > '" + root + "/e.img'").c_str()), 0);
    setenv("MOVRA_DRIVE_C", (root + "/c").c_str(), 1);
    setenv("MOVRA_DOS_IMAGE_E", (root + "/e.img").c_str(), 1);
    dos_job job;
    std::string why;
    ASSERT_EQ(prepare_job({"VER"}, job, why), 0) << why;
    EXPECT_EQ(job.images['E' - 'A'], root + "/e.img");
    // A drive letter has either a folder or an image; the one given as an image must leave its
    // mount empty.
    EXPECT_TRUE(job.mounts['E' - 'A'].empty());
    const std::vector<std::string> commands = startup_commands(job, "/scratch");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "IMGMOUNT E \"" + root + "/e.img\" -t floppy"),
              commands.end());
    EXPECT_EQ(job.scratch_drive, 'Y' - 'A');

    // Refused: DOSBox's own drive, a drive mapped to a folder, and no file.
    struct {
        const char* variable;
        std::string value;
    } refused[] = {{"MOVRA_DOS_IMAGE_Z", root + "/e.img"}, {"MOVRA_DOS_IMAGE_C", root + "/e.img"},
                   {"MOVRA_DOS_IMAGE_E", "e.img"}, {"MOVRA_DOS_IMAGE_E", root + "/none.img"},
                   {"MOVRA_DOS_IMAGE_E", root + "/c"}, {"MOVRA_DOS_IMAGE_E", root + "/e\".img"}};
    for (const auto& c : refused) {
        setenv(c.variable, c.value.c_str(), 1);
        // A fresh job for each case, so nothing filled in by an earlier call can affect the
        // result.
        dos_job refused_job;
        EXPECT_EQ(prepare_job({"VER"}, refused_job, why), BRIDGE_FAILED) << c.variable << "=" << c.value;
        unsetenv(c.variable);
        // The unset above may have removed the good image of E:, so it is put back. The cases for
        // Z: and C: then fail through their own variable alone.
        setenv("MOVRA_DOS_IMAGE_E", (root + "/e.img").c_str(), 1);
    }
    unsetenv("MOVRA_DOS_IMAGE_E");
    unsetenv("MOVRA_DRIVE_C");
    (void)std::system(("rm -rf '" + root + "'").c_str());
}

// A drive is a host folder as DOSBox mounts it: links followed, the
// spelling as given; an image is a file.
TEST(Bridge, DriveFoldersAsTheHostHasThem) {
    const std::string root = testing::TempDir() + "bridge_drives";
    // The folder is created as Mixed and later asked for as mixed, so a lookup that ignores case
    // would be caught. The link targets are relative and resolve from the folder that holds the
    // links.
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/c' '" + root + "/Mixed' '" + root +
                           "/real' && : > '" + root + "/e.img' && ln -s real '" + root + "/link' && ln -s e.img '" +
                           root + "/image.link'").c_str()),
              0);
    setenv("MOVRA_DRIVE_C", (root + "/c").c_str(), 1);
    struct {
        const char* variable;
        std::string value;
        int result;
    } cases[] = {
        {"MOVRA_DRIVE_D", root + "/real", 0},
        {"MOVRA_DRIVE_D", root + "/link", 0},
        {"MOVRA_DRIVE_D", root + "/link/", 0},
        {"MOVRA_DRIVE_D", root + "/mixed", BRIDGE_FAILED},
        {"MOVRA_DRIVE_D", root + "/missing", BRIDGE_FAILED},
        {"MOVRA_DRIVE_D", root + "/e.img", BRIDGE_FAILED},
        {"MOVRA_DOS_IMAGE_E", root + "/image.link", 0},
        {"MOVRA_DOS_IMAGE_E", root + "/link", BRIDGE_FAILED},
    };
    for (const auto& c : cases) {
        setenv(c.variable, c.value.c_str(), 1);
        dos_job job;
        std::string why;
        EXPECT_EQ(prepare_job({"VER"}, job, why), c.result) << c.variable << "=" << c.value << ": " << why;
        unsetenv(c.variable);
    }
    unsetenv("MOVRA_DRIVE_C");
    (void)std::system(("rm -rf '" + root + "'").c_str());
}

// A SCREEN.COM dump: BIOS data from 0040:0049 (mode, columns, cursors,
// page, rows less one), then character and colour pairs.
std::string dump(unsigned char mode, unsigned char columns, unsigned char rows, unsigned char page,
                 unsigned char cursor_row, const std::vector<std::string>& lines) {
    // The header is 0x3D bytes, and an index is the distance from 0040:0049: 0x19 is the active
    // page at 0040:0062, 0x3B the rows less one at 0040:0084. Cursor positions start at 7 with two
    // bytes a page, column then row, so the row for page 1 is at 7 + 2 + 1 = 10.
    std::string d(0x3D, '\0');
    d[0] = static_cast<char>(mode);
    d[1] = static_cast<char>(columns);
    d[0x19] = static_cast<char>(page);
    d[7 + 2 * page + 1] = static_cast<char>(cursor_row);
    d[0x3B] = static_cast<char>(rows - 1);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            // Cells beyond the given text alternate between zero and blank, so the decoder has to
            // take both as empty.
            char ch = r < lines.size() && c < lines[r].size() ? lines[r][c] : (c % 2 ? ' ' : '\0');
            d += ch;
            d += '\x07';
        }
    // No flag byte follows the cells here; a test that needs one appends it.
    return d;
}

TEST(Bridge, ScreenIsOutputOnlyWhenTheFileWasLost) {
    // The dump is 61 + 4 * 3 * 2 = 85 bytes long, so the flag is the byte at offset 85.
    const std::string lost = dump(3, 4, 3, 0, 1, {"x"}) + '\x01';
    const std::string kept = dump(3, 4, 3, 0, 1, {"x"}) + '\x00';
    EXPECT_TRUE(screen_is_output(lost));
    EXPECT_FALSE(screen_is_output(kept));
    // No flag (cut short): the text is kept as output rather than lost.
    EXPECT_TRUE(screen_is_output(dump(3, 4, 3, 0, 1, {"x"})));
    EXPECT_TRUE(screen_is_output("short"));
}

// Blanks inside a row and empty rows between others stay. A cursor on the last row sets full only
// when there is text, as the second case shows. The dump one byte short of its 80 x 50 cells gives
// no text, and neither do modes 0x13 and 7 or a width of zero.
TEST(Bridge, ScreenText) {
    struct {
        std::string dump;
        const char* text;
        int full;
    } cases[] = {
        {dump(3, 80, 50, 0, 0, {}), "", 0},
        {dump(3, 80, 50, 0, 49, {}), "", 0},
        {dump(3, 80, 50, 0, 3, {"one", "", "th ree  "}), "one\n\nth ree\n", 0},
        {dump(3, 4, 3, 0, 2, {"abcd", "e", ""}), "abcd\ne\n", 1},
        {dump(3, 4, 3, 1, 1, {"abcd", "e", ""}), "abcd\ne\n", 0},
        {dump(1, 40, 25, 0, 1, {"x"}), "x\n", 0},
        {dump(3, 80, 50, 0, 1, {"x"}).substr(0, 0x3D + 80 * 50 * 2 - 1), "", 0},
        {dump(0x13, 40, 25, 0, 1, {"x"}), "", 0},
        {dump(7, 80, 25, 0, 1, {"x"}), "", 0},
        {dump(3, 0, 25, 0, 1, {}), "", 0},
        {"short", "", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Starts at a value that is never expected, so a call that leaves it unset fails, even
        // where the text is empty.
        int full = -1;
        EXPECT_EQ(screen_text(c.dump, full), c.text) << n;
        EXPECT_EQ(full, c.full) << n;
        ++n;
    }
}

// The bytes the bridge writes are those of their sources, when nasm is here.
TEST(Bridge, DosProgramsMatchTheirSources) {
    const char* source = std::getenv("MOVRA_TEST_SOURCE");
    // Skipped as well when the variable naming the source folder is unset.
    if (!source || std::system("command -v nasm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nasm";
    struct {
        const char* name;
        const unsigned char* bytes;
        std::size_t size;
    } programs[] = {{"stdio", STDIO_COM, STDIO_COM_SIZE}, {"screen", SCREEN_COM, SCREEN_COM_SIZE}};
    for (const auto& p : programs) {
        std::string out = testing::TempDir() + p.name + "_check.com";
        std::string cmd = std::string("nasm -f bin -o '") + out + "' '" + source + "/src/bridge/" + p.name + ".asm'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << p.name;
        std::ifstream f(out, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The bytes are in memory by now, so the file can go before the comparison, whatever that
        // finds.
        std::remove(out.c_str());
        // The size is passed explicitly because a program may contain zero bytes, at which a plain
        // C string would end.
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(p.bytes), p.size)) << p.name;
    }
}

}  // namespace
