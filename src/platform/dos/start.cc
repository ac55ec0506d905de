// The C++ side of the start-up: arguments from the command tail, the
// program's own path and the environment from the PSP, constructors, then
// main.
#include "platform/dos/int21.h"
#include "platform/platform.h"

#include "base/text.h"

#include <cstdlib>
#include <new>
#include <cstring>

int main(int argc, char** argv);

extern "C" {
using constructor = void (*)();
extern constructor __init_array_start[];
extern constructor __init_array_end[];
void dos_install_handlers();
[[noreturn]] void dos_start(unsigned psp);
}

namespace dos {

unsigned psp_segment = 0;

namespace {

// DOS keeps at most 32 KB of environment.
constexpr unsigned ENVIRONMENT_MAX = 0x8000;
// The command tail holds at most 127 characters, so at most 64 words.
constexpr int ARGUMENTS_MAX = 64;

char* environment = nullptr;  // NAME=VALUE strings, an empty one last
const char* program_path = "MOVRA.EXE";

void read_environment() {
    const unsigned segment = far_word(psp_segment, 0x2C);
    unsigned size = 0;
    if (segment != 0)
        while (size + 1 < ENVIRONMENT_MAX && (far_byte(segment, size) || far_byte(segment, size + 1))) ++size;
    // The strings, their end, then a count word and the program's path (DOS 3 and later).
    unsigned path_at = size + 2, path_size = 0;
    if (segment != 0 && far_word(segment, path_at) != 0)
        while (path_at + 2 + path_size < ENVIRONMENT_MAX && far_byte(segment, path_at + 2 + path_size)) ++path_size;
    // operator new ends MOVRA with "Insufficient memory." when DOS has too little.
    environment = static_cast<char*>(::operator new(size + 3 + path_size));
    for (unsigned i = 0; i < size; ++i) environment[i] = static_cast<char>(far_byte(segment, i));
    environment[size] = environment[size + 1] = '\0';
    if (size == 0) environment[0] = '\0';
    if (path_size != 0) {
        char* path = environment + size + 2;
        for (unsigned i = 0; i < path_size; ++i) path[i] = static_cast<char>(far_byte(segment, path_at + 2 + i));
        path[path_size] = '\0';
        program_path = path;
    }
}

// The command tail split as DOS programs do: blanks and tabs separate words,
// double quotes group blanks into a word and are dropped.
int read_arguments(char** argv) {
    static char words[130];
    const unsigned length = far_byte(psp_segment, 0x80);
    int argc = 0;
    unsigned out = 0;
    bool in_word = false, quoted = false;
    for (unsigned i = 0; i < length && i < 127; ++i) {
        const char c = static_cast<char>(far_byte(psp_segment, 0x81 + i));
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

const char* environment_value(const char* name) {
    const std::size_t n = std::strlen(name);
    // Exact spelling first; DOS's SET writes names in upper case.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* s = environment; s && *s; s += std::strlen(s) + 1) {
            if (std::strlen(s) <= n || s[n] != '=') continue;
            const std::string_view key(s, n);
            if (pass == 0 ? key != name : !equals_nocase(key, name)) continue;
            // DOS cannot hold an empty value: such a string counts as unset.
            return s[n + 1] ? s + n + 1 : nullptr;
        }
    return nullptr;
}

}  // namespace dos

const char* dos_getenv(const char* name) { return dos::environment_value(name); }

extern "C" void dos_start(unsigned psp) {
    dos::psp_segment = psp;
    for (constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    dos_install_handlers();
    dos::read_environment();
    static char* argv[dos::ARGUMENTS_MAX + 2];
    argv[0] = const_cast<char*>(dos::program_path);
    const int argc = 1 + dos::read_arguments(argv + 1);
    argv[argc] = nullptr;
    std::exit(main(argc, argv));
}
