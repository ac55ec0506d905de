// SIGCASES for the tests: the repository checks of platform/verify.h over a
// file of cases, one a line, built for DOS (testkit/SIGCASES.EXE, which runs
// MOVRASIG.EXE beside it) and for the host (build/movra-verify, libsodium):
//   V KEY DATA SIGNATURE      dos_verify_signature
//   F FILE SIZE SHA512        dos_verify_file
// Prints one line per case: its result, and after a signature that
// verifies the key number in hexadecimal. Exit code 0, or 1 after the usage
// or for a case line of another form ("? LINE" is printed for it).
#include "platform/platform.h"
#include "platform/verify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t LINE_CHARS = 512;
constexpr int WORDS_MAX = 4;

int split(char* line, char* words[WORDS_MAX + 1]) {
    int n = 0;
    for (char* word = std::strtok(line, " \t\r\n"); word; word = std::strtok(nullptr, " \t\r\n")) {
        if (n == WORDS_MAX + 1) return -1;
        words[n++] = word;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::FILE* cases = argc == 2 ? dos_fopen(argv[1], "r") : nullptr;
    if (!cases) {
        std::printf("usage: SIGCASES CASES\n");
        return 1;
    }
    static char line[LINE_CHARS];
    int status = 0;
    while (dos_read_line(line, sizeof line, cases) > 0) {
        char copy[LINE_CHARS];
        std::strcpy(copy, line);
        char* words[WORDS_MAX + 1];
        const int n = split(line, words);
        if (n == 4 && std::strcmp(words[0], "V") == 0) {
            unsigned char number[VERIFY_KEY_NUMBER_BYTES];
            const int result = dos_verify_signature(words[1], words[2], words[3], number);
            std::printf("%d", result);
            if (result == VERIFY_OK) {
                std::printf(" ");
                for (unsigned char b : number) std::printf("%02x", b);
            }
            std::printf("\n");
        } else if (n == 4 && std::strcmp(words[0], "F") == 0) {
            std::printf("%d\n", dos_verify_file(words[1], std::strtoul(words[2], nullptr, 10), words[3]));
        } else {
            std::printf("? %s", copy);
            status = 1;
        }
    }
    std::fclose(cases);
    return status;
}
