// EATFILES for the DOS tests: runs a program with only so many entries of
// DOS's system file table free, as CONFIG.SYS's FILES= leaves them (DOSBox
// has no FILES= and a table of its own size).
//   EATFILES N PROGRAM [WORD...]
// Opens its own program file, not to be inherited, until DOS refuses, closes
// N of them again, then runs PROGRAM with the words (INT 21h 4B00h, found as
// DOS finds programs; a .BAT through COMSPEC): every file the program and
// what it runs open takes one of those N.
// Exit code: the program's; 255 after "EATFILES: ..." when fewer than N
// entries were free, when DOS refused to start the program, or after the
// usage on a bad command line.
#include "crt/int21.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int FAILED = 255;
// Handles a program may have at most (INT 21h 67h): a handle is a byte.
constexpr unsigned HANDLES_MAX = 255;
// Open for reading (AL bits 0-2 = 0), not inherited by programs run (bit 7).
constexpr unsigned OPEN_PRIVATE = 0x3D80;

unsigned handles[HANDLES_MAX];

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long keep = argc >= 3 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc < 3 || !end || *end || end == argv[1] || keep > HANDLES_MAX) {
        std::printf("usage: EATFILES N PROGRAM [WORD...]\n");
        return FAILED;
    }
    std::vector<std::string> words(argv + 3, argv + argc);
    words.reserve(words.size());
    // Room for more handles than DOS has entries, so that the table runs out first.
    if (dos::call(0x6700, HANDLES_MAX).carry) {
        std::printf("EATFILES: DOS gave no room for more handles\n");
        return FAILED;
    }
    unsigned opened = 0;
    while (opened < HANDLES_MAX) {
        const dos::path_result r = dos::path_call(OPEN_PRIVATE, argv[0]);
        if (r.carry) break;
        handles[opened++] = r.ax;
    }
    if (opened < keep) {
        std::printf("EATFILES: only %u entries were free\n", opened);
        return FAILED;
    }
    for (unsigned i = 0; i < keep; ++i) (void)dos_close(static_cast<int>(handles[--opened]));
    const int code = dos_run(argv[2], words);
    if (code < 0) {
        std::printf("EATFILES: %s did not start\n", argv[2]);
        return FAILED;
    }
    return code;
}
