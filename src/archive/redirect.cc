#include "archive/archive.h"

#include <cstdio>

#include "platform/platform.h"

int silence_output(const char* file, int handle, bool* opened_file) {
    if (opened_file) *opened_file = false;
    // What MOVRA printed so far must not land in the file or after the
    // program's output.
    std::fflush(stdout);
    int saved = dos_dup(handle);
    // Without a copy to restore from, the handle is left as it is.
    if (saved < 0) return -1;
    dos_close(handle);
    int opened = dos_open_write(file);
    if (opened_file) *opened_file = opened >= 0;
    // A handle left closed would be taken by the next file opened (the next
    // redirection's saved copy, or a list), and MOVRA's own output with it.
    if (opened < 0) opened = dos_open_write("NUL");
    // The lowest free number is the handle just closed; should another one
    // come back, put the file onto the standard handle all the same.
    if (opened >= 0 && opened != handle) {
        if (dos_dup2(opened, handle) != 0 && opened_file) *opened_file = false;
        dos_close(opened);
    }
    return saved;
}

void restore_output(int saved, int handle) {
    std::fflush(stdout);
    if (saved < 0) return;  // silence_output changed nothing
    // dup2 replaces the handle in one step; should it fail, close the
    // handle and try once more rather than leave it on the file or NUL.
    if (dos_dup2(saved, handle) != 0) {
        dos_close(handle);
        dos_dup2(saved, handle);
    }
    dos_close(saved);
}
