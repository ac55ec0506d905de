// EATMEM for the DOS tests: runs a program with little conventional memory.
//   EATMEM KB PROGRAM [WORD...]
//   EATMEM NP PROGRAM [WORD...]
// Takes memory from DOS (INT 21h 48h) until the largest free block holds KB
// kilobytes (or N paragraphs of 16 bytes), then runs PROGRAM with the words (INT 21h 4B00h, found as DOS
// finds programs; a .BAT through COMSPEC). DOS copies the environment for
// the program out of those KB too.
// Exit code: the program's; 255 after "EATMEM: PROGRAM did not start"
// when DOS refused to start it, or after the usage on a bad command line.
#include "crt/int21.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int FAILED = 255;
constexpr unsigned PARAGRAPHS_PER_KB = 64;
constexpr unsigned long PARAGRAPHS_MAX = 640 * PARAGRAPHS_PER_KB;

// The paragraphs of the largest free block: 48h asked for all of memory
// fails and says how much there is.
unsigned largest_free() {
    const dos::regs r = dos::call(0x4800, 0xFFFF);
    return r.carry ? r.bx : 0xFFFF;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long keep = argc >= 3 ? std::strtoul(argv[1], &end, 10) : 0;
    if (end && (*end == 'P' || *end == 'p')) ++end;
    else keep *= PARAGRAPHS_PER_KB;
    if (argc < 3 || !end || *end || end == argv[1] || keep > PARAGRAPHS_MAX) {
        std::printf("usage: EATMEM KB|NP PROGRAM [WORD...]\n");
        return FAILED;
    }
    // Everything this program needs from its own heap is taken before the
    // memory above it is.
    std::vector<std::string> words(argv + 3, argv + argc);
    words.reserve(words.size());
    const unsigned free_now = largest_free();
    // DOS keeps one paragraph of its own in front of every block.
    if (free_now > keep + 1 && dos::call(0x4800, free_now - keep - 1).carry) {
        std::printf("EATMEM: DOS gave no memory\n");
        return FAILED;
    }
    const int code = dos_run(argv[2], words);
    if (code < 0) {
        std::printf("EATMEM: %s did not start\n", argv[2]);
        return FAILED;
    }
    return code;
}
