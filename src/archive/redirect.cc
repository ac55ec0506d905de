#include "archive/archive.h"

#include <cstdio>

#include "platform/platform.h"

int silence_output(const char* file, int handle) {
    // What MOVRA printed so far must not land in the file or after the
    // program's output.
    std::fflush(stdout);
    int saved = dos_dup(handle);
    dos_close(handle);
    int opened = dos_open_write(file);
    // The lowest free number is the handle just closed; should another one
    // come back, put the file onto the standard handle all the same.
    if (opened >= 0 && opened != handle) {
        dos_dup2(opened, handle);
        dos_close(opened);
    }
    return saved;
}

void restore_output(int saved, int handle) {
    std::fflush(stdout);
    dos_close(handle);
    if (saved < 0) return;  // nothing was saved: the handle stays closed
    dos_dup2(saved, handle);
    dos_close(saved);
}
