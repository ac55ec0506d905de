#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(Bridge, HostPathWords) {
    struct {
        const char* word;
        int host;
    } cases[] = {{"/W", 0}, {"/", 0}, {"/c", 0}, {"/a/b", 1}, {"/tmp/x.bat", 1},
                 {"C:\\A", 0}, {"a/b", 0}, {"//", 1}};
    for (const auto& c : cases) EXPECT_EQ(is_host_path(c.word), c.host) << c.word;
}

TEST(Bridge, DosNames) {
    struct {
        const char* part;
        int ok;
    } cases[] = {{"INSTALL.BAT", 1}, {"install.bat", 1}, {"HELLO", 1}, {"A.B", 1}, {"ABCDEFGH.COM", 1},
                 {"ABCDEFGHI.COM", 0}, {"A.BATX", 0}, {"A.B.C", 0}, {".BAT", 0}, {"A.", 0},
                 {"A B", 0}, {"A+B", 0}, {"", 0}, {"..", 0}, {"50%~$.X", 1}};
    for (const auto& c : cases) EXPECT_EQ(is_dos_name(c.part), c.ok) << c.part;
}

TEST(Bridge, TimeoutValues) {
    struct {
        const char* value;
        unsigned seconds;
    } cases[] = {{nullptr, 300}, {"", 300}, {"0", 300}, {"abc", 300}, {"5x", 300},
                 {"-3", 300}, {"2", 2}, {"600", 600}};
    for (const auto& c : cases) EXPECT_EQ(timeout_seconds(c.value), c.seconds) << (c.value ? c.value : "unset");
}

TEST(Bridge, HostTextAndErrorlevel) {
    EXPECT_EQ(host_text("a\r\nb\r\n\r\nc\rd"), "a\nb\n\nc\rd");
    EXPECT_EQ(parse_errorlevel("RC 0 \r\n"), 0);
    EXPECT_EQ(parse_errorlevel("RC 255\r\n"), 255);
    EXPECT_EQ(parse_errorlevel("RC \r\n"), -1);
    EXPECT_EQ(parse_errorlevel("RC 256"), -1);
    EXPECT_EQ(parse_errorlevel(""), -1);
}

TEST(Bridge, RunBatchKeepsTheLineOneLine) {
    dos_job job;
    job.scratch_drive = 'Y' - 'A';
    job.line = "ECHO 50% %PATH% > C:\\R.TXT";
    job.cwd = "C:\\WORK";
    job.env = {"DOSDIR=C:\\DOS", "PATH=Z:\\;C:\\DOS\\BIN"};
    std::string b = run_batch(job);
    EXPECT_NE(b.find("\r\nCALL ECHO 50%% %%PATH%% > C:\\R.TXT\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\r\nY:\\STDIO.COM Y:\\OUT.TXT\r\nC:\r\nCD \\WORK\r\n"), std::string::npos);
    EXPECT_NE(b.find("IF ERRORLEVEL 254 IF NOT ERRORLEVEL 255 SET MOVRA_RC=254\r\n"), std::string::npos);
    // One redirection to the result file, at the very end.
    EXPECT_EQ(b.find("RC.TXT"), b.rfind("RC.TXT"));
    EXPECT_EQ(b.substr(b.size() - 32), "ECHO RC %MOVRA_RC% > Y:\\RC.TXT\r\n");
}

// The bytes the bridge writes are those of stdio.asm, when nasm is here.
TEST(Bridge, StdioComMatchesItsSource) {
    const char* source = std::getenv("MOVRA_TEST_SOURCE");
    if (!source || std::system("command -v nasm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nasm";
    std::string out = testing::TempDir() + "stdio_check.com";
    std::string cmd = std::string("nasm -f bin -o '") + out + "' '" + source + "/src/bridge/stdio.asm'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(STDIO_COM), STDIO_COM_SIZE));
}

}  // namespace
