// The C++ side of the start-up: arguments from the command tail, the
// program's own path and the environment from the PSP, constructors, then
// main.
#include "crt/start.h"

#include "crt/far.h"

#include <cstdlib>
#include <new>

int main(int argc, char** argv);

extern "C" {
using constructor = void (*)();
extern constructor __init_array_start[];
extern constructor __init_array_end[];
[[noreturn]] void dos_start(unsigned psp);
}

namespace crt {

unsigned psp_segment = 0;

namespace {

// DOS keeps at most 32 KB of environment.
constexpr unsigned ENVIRONMENT_MAX = 0x8000;
// The command tail holds at most 127 characters, so at most 64 words.
constexpr int ARGUMENTS_MAX = 64;

char* environment = nullptr;  // NAME=VALUE strings, an empty one last
const char* program_path = "MOVRA.EXE";

void read_environment() {
    const unsigned segment = dos::far_word(psp_segment, 0x2C);
    // The strings end at the first zero byte that another follows.
    unsigned size = ENVIRONMENT_MAX - 1;
    if (segment == 0) size = 0;
    else
        for (unsigned at = 0;;) {
            const unsigned zero = dos::dos_far_zero(dos::far_address(segment, at), ENVIRONMENT_MAX - 1);
            if (zero >= ENVIRONMENT_MAX - 1) break;
            if (dos::far_byte(segment, zero + 1) == 0) {
                size = zero;
                break;
            }
            at = zero + 1;
        }
    // The strings, their end, then a count word and the program's path (DOS 3 and later).
    const unsigned path_at = size + 2;
    unsigned path_size = 0;
    if (segment != 0 && path_at + 2 < ENVIRONMENT_MAX && dos::far_word(segment, path_at) != 0)
        path_size = dos::dos_far_zero(dos::far_address(segment, path_at + 2), ENVIRONMENT_MAX) - (path_at + 2);
    // operator new ends MOVRA with "Insufficient memory." when DOS has too little.
    environment = static_cast<char*>(::operator new(size + 3 + path_size));
    if (size != 0) dos::dos_far_copy(environment, dos::far_address(segment, 0), size);
    environment[size] = environment[size + 1] = '\0';
    if (size == 0) environment[0] = '\0';
    if (path_size != 0) {
        char* path = environment + size + 2;
        dos::dos_far_copy(path, dos::far_address(segment, path_at + 2), path_size);
        path[path_size] = '\0';
        program_path = path;
    }
}

// The command tail split as DOS programs do: blanks and tabs separate words,
// double quotes group blanks into a word and are dropped.
int read_arguments(char** argv) {
    static char words[130];
    const unsigned length = dos::far_byte(psp_segment, 0x80);
    int argc = 0;
    unsigned out = 0;
    bool in_word = false, quoted = false;
    for (unsigned i = 0; i < length && i < 127; ++i) {
        const char c = static_cast<char>(dos::far_byte(psp_segment, 0x81 + i));
        if (c == '\r') break;
        if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words[out++] = '\0';
            in_word = false;
            continue;
        }
        if (!in_word && argc < ARGUMENTS_MAX) argv[argc++] = words + out;
        in_word = true;
        if (c == '"') quoted = !quoted;
        else words[out++] = c;
    }
    words[out] = '\0';
    return argc;
}

}  // namespace

const char* own_path() { return program_path; }

const char* environment_strings() { return environment; }

}  // namespace crt

extern "C" void dos_start(unsigned psp) {
    crt::psp_segment = psp;
    for (constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    crt::read_environment();
    static char* argv[crt::ARGUMENTS_MAX + 2];
    argv[0] = const_cast<char*>(crt::program_path);
    const int argc = 1 + crt::read_arguments(argv + 1);
    argv[argc] = nullptr;
    std::exit(main(argc, argv));
}
