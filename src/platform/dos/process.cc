// Programs: found along the current directory and PATH as COMMAND.COM
// finds them, started with INT 21h 4B00h, their exit code from 4Dh. And
// MOVRA's own stack.
#include "base/text.h"
#include "crt/far.h"
#include "crt/int21.h"
#include "crt/runtime.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* EXTENSIONS[] = {".COM", ".EXE", ".BAT"};
// What the deepest work below one package operation takes of the stack,
// calls of the C library and DOS's Ctrl-C clean-up included, which runs on
// it too; a nested package operation asks again for its own. From the
// link's stack use (-fstack-usage): a removal 5.2 KB below the check (its
// folder list 2 KB), the 7z listing's conversion 5.1 KB (its 4 KB line),
// Ctrl-C's clean-up 1.0 KB, and room for an interrupt handler that keeps to
// the stack it finds.
constexpr unsigned STACK_RESERVE = 7168;
// DOS's command tail: a count byte, at most 126 characters, a carriage return.
constexpr std::size_t TAIL_MAX = 126;
using path_buffer = char[dos::PATH_BYTES];

bool is_file(const char* path) {
    const unsigned a = dos_get_attributes(path);
    return a != ATTR_UNREADABLE && !(a & ATTR_DIRECTORY);
}

bool has_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && !std::strpbrk(dot, "\\:");
}

// The file that `dir` (may be empty) and `name` start: as given when the
// name has an extension, else the first of NAME.COM, NAME.EXE, NAME.BAT.
bool program_file(std::string_view dir, const char* name, path_buffer& out) {
    const bool separate = !dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':';
    // Joined by hand: this runs for every folder of PATH, and a format costs
    // many times the two copies.
    const std::size_t length = std::strlen(name);
    const std::size_t n = dir.size() + (separate ? 1 : 0) + length;
    if (n + 5 > sizeof out) return false;
    if (!dir.empty()) std::memcpy(out, dir.data(), dir.size());
    if (separate) out[dir.size()] = '\\';
    std::memcpy(out + n - length, name, length + 1);
    if (has_extension(name)) return is_file(out);
    for (const char* ext : EXTENSIONS) {
        std::strcpy(out + n, ext);
        if (is_file(out)) return true;
    }
    return false;
}

bool find_program(const char* program, path_buffer& out) {
    path_buffer name;
    if (!*program || !dos::dos_form(program, name)) return false;
    if (std::strpbrk(name, "\\:")) return program_file({}, name, out);
    if (program_file({}, name, out)) return true;
    const char* path = dos_getenv("PATH");
    for (std::string_view list(path ? path : ""); !list.empty();) {
        const std::size_t end = list.find(';');
        const std::string_view dir = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!dir.empty() && program_file(dir, name, out)) return true;
    }
    return false;
}

struct [[gnu::packed]] exec_block {
    unsigned short environment;
    unsigned short tail_offset, tail_segment;
    unsigned short fcb1_offset, fcb1_segment;
    unsigned short fcb2_offset, fcb2_segment;
};

}  // namespace

int dos_run(const char* program, const std::vector<std::string>& args) {
    path_buffer file;
    if (!find_program(program, file)) return -1;
    char command[TAIL_MAX + 3];
    std::size_t used = 1;
    auto add = [&](const char* word) {
        const std::size_t n = std::strlen(word);
        if (used + 1 + n > TAIL_MAX + 1) return false;
        command[used++] = ' ';
        std::memcpy(command + used, word, n);
        used += n;
        return true;
    };
    if (ends_nocase(file, ".BAT")) {
        // A batch file runs through the command interpreter.
        const char* shell = dos_getenv("COMSPEC");
        path_buffer interpreter;
        if (!shell || !find_program(shell, interpreter) || !add("/C") || !add(file)) return -1;
        std::memcpy(file, interpreter, sizeof file);
    }
    for (const std::string& a : args)
        if (!add(a.c_str())) return -1;
    command[0] = static_cast<char>(used - 1);
    command[used] = '\r';
    // Two unopened FCBs: drive 0, blank names.
    static char fcb[2][37];
    for (auto& f : fcb) {
        std::memset(f, 0, sizeof f);
        std::memset(f + 1, ' ', 11);
    }
    const unsigned short ds = static_cast<unsigned short>(dos::data_segment());
    exec_block block{0,
                     static_cast<unsigned short>(dos::offset_of(command)), ds,
                     static_cast<unsigned short>(dos::offset_of(fcb[0])), ds,
                     static_cast<unsigned short>(dos::offset_of(fcb[1])), ds};
    std::fflush(stdout);
    std::fflush(stderr);
    ++dos::names_epoch;
    const int started = dos::exec(file, &block);
    dos::find_record_lost();
    if (started < 0) return -1;
    return static_cast<int>(dos::get_return_code());
}

// DOS runs one program at a time and cannot stop it: the run waits.
int dos_run_timed(const char* program, const std::vector<std::string>& args, unsigned, const char*, unsigned long) {
    return dos_run(program, args);
}

int dos_program_exists(const char* path) {
    path_buffer file;
    return find_program(path, file) ? 0 : -1;
}

// DOS remembers nothing of folders for MOVRA: the same run.
int dos_run_within(const char*, const char* program, const std::vector<std::string>& args) {
    return dos_run(program, args);
}

void dos_check_stack() {
    std::uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    if ((sp & 0xFFFF) >= reinterpret_cast<std::uintptr_t>(__stack_limit) + STACK_RESERVE) return;
    std::fflush(stdout);  // what was said before, then why it ends
    crt::out_of_memory();
}
