/*
 * Checks that silence_output and restore_output move a standard handle away and back, both for a
 * child program's output and for text still in this process's stdio buffer. The two calls form a
 * pair: the duplicate that the first returns is used up and closed by the second.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "scratch.h"

namespace {

class Redirect : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        use_bin_path();
        // One distinct line on each stream shows which handle was moved.
        make_standin("BIN", "chatty", host("calls.log"), "echo out; echo err >&2");
    }
};

TEST_F(Redirect, SilencesAProgramAndWhatWasPrintedMeanwhile) {
    CaptureStdout out;
    std::printf("before\n");  // still buffered when the handle moves
    int saved = silence_output("NUL", STDOUT_HANDLE);
    EXPECT_GE(saved, 0);
    EXPECT_EQ(dos_run("CHATTY", {}), 0);
    // Stays in the buffer until restore_output flushes it, which happens while the handle is still
    // on NUL.
    std::printf("hidden\n");
    restore_output(saved, STDOUT_HANDLE);
    std::printf("after\n");
    EXPECT_EQ(out.text(), "before\nafter\n");
}

TEST_F(Redirect, SendsOutputIntoAFile) {
    // Longer than the new output, so a file that was not emptied first would show a remainder.
    write_file("OUT.TXT", "old contents that must go\n");
    CaptureStdout out;
    int saved = silence_output("C:\\OUT.TXT", STDOUT_HANDLE);
    EXPECT_EQ(dos_run("CHATTY", {}), 0);
    restore_output(saved, STDOUT_HANDLE);
    EXPECT_EQ(read_file("OUT.TXT"), "out\n");
    EXPECT_EQ(out.text(), "");
}

TEST_F(Redirect, PutsBothHandlesBack) {
    // Standard error into a file of ours first, so that what reaches it shows.
    std::fflush(stderr);
    int original_err = dos_dup(STDERR_HANDLE);
    int err_file = dos_open_write("C:\\ERR.TXT");
    ASSERT_GE(err_file, 0);
    ASSERT_EQ(dos_dup2(err_file, STDERR_HANDLE), 0);
    dos_close(err_file);
    {
        CaptureStdout out;
        int saved_err = silence_output("NUL", STDERR_HANDLE);
        int saved_out = silence_output("NUL", STDOUT_HANDLE);
        EXPECT_EQ(dos_run("CHATTY", {}), 0);
        restore_output(saved_err, STDERR_HANDLE);
        restore_output(saved_out, STDOUT_HANDLE);
        // The first run was silenced on both handles, so exactly one line in each place must come
        // from this one.
        EXPECT_EQ(dos_run("CHATTY", {}), 0);
        EXPECT_EQ(out.text(), "out\n");
    }
    dos_dup2(original_err, STDERR_HANDLE);
    dos_close(original_err);
    EXPECT_EQ(read_file("ERR.TXT"), "err\n");
}

}  // namespace
