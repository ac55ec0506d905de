// Handles, text files, renames and temporary names over INT 21h.
#include "platform/dos/int21.h"
#include "platform/dos/string_ops.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace dos {

// Out of line: wherever a path call is compiled in, a '/' is the rare case.
[[gnu::noinline]] bool dos_form(const char* path, char (&out)[128]) {
    const std::size_t n = length_of(path);
    if (n >= sizeof out) return false;
    copy_bytes(out, path, n + 1);
    dos_to_backslashes(out, n);
    return true;
}

const char* dos_path(const char* path, char (&out)[128]) {
    const std::size_t n = length_of(path);
    if (n >= sizeof out) return nullptr;
    if (!find_byte(path, '/', n)) return path;
    return dos_form(path, out) ? out : nullptr;
}

}  // namespace dos

int dos_dup(int handle) {
    dos::regs r = dos::call(0x4500, static_cast<unsigned>(handle));
    return r.carry ? -1 : static_cast<int>(r.ax);
}

int dos_dup2(int handle, int target) {
    if (handle == target) return dos::call(0x4400, static_cast<unsigned>(handle)).carry ? -1 : 0;
    return dos::call(0x4600, static_cast<unsigned>(handle), static_cast<unsigned>(target)).carry ? -1 : 0;
}

int dos_close(int handle) { return dos::handle_call(0x3E00, static_cast<unsigned>(handle)).carry ? -1 : 0; }

namespace {

// Opens or creates with INT 21h `ax` (path in DS:DX): a handle, or -1.
int open_handle(unsigned ax, const char* path) {
    char buffer[128];
    const char* p = dos::dos_path(path, buffer);
    if (!p) return -1;
    const dos::path_result r = dos::path_call(ax, p);
    return r.carry ? -1 : static_cast<int>(r.ax);
}

}  // namespace

int dos_handle_is_file(int handle) {
    // IOCTL's device information: bit 7 set for a device.
    const dos::regs r = dos::call(0x4400, static_cast<unsigned>(handle));
    return !r.carry && !(r.dx & 0x80) ? 1 : 0;
}

int dos_open_write(const char* path) { return open_handle(0x3C00, path); }
int dos_open_read(const char* path) { return open_handle(0x3D00, path); }

long dos_read(int handle, void* buf, unsigned long size) {
    char* p = static_cast<char*>(buf);
    unsigned long done = 0;
    while (done < size) {
        const unsigned piece = size - done > 0x8000 ? 0x8000u : static_cast<unsigned>(size - done);
        const dos::path_result r = dos::handle_call(0x3F00, static_cast<unsigned>(handle), piece, p + done);
        if (r.carry) return done ? static_cast<long>(done) : -1;
        done += r.ax;
        if (r.ax < piece) break;
    }
    return static_cast<long>(done);
}

long dos_write(int handle, const void* buf, unsigned long size) {
    const char* p = static_cast<const char*>(buf);
    unsigned long done = 0;
    // A write of zero bytes would cut the file at its position.
    while (done < size) {
        const unsigned piece = size - done > 0x8000 ? 0x8000u : static_cast<unsigned>(size - done);
        const dos::path_result r = dos::handle_call(0x4000, static_cast<unsigned>(handle), piece, p + done);
        if (r.carry || r.ax == 0) return done ? static_cast<long>(done) : -1;
        done += r.ax;
    }
    return static_cast<long>(done);
}

std::FILE* dos_fopen(const char* path, const char* mode) {
    char buffer[128];
    const char* p = dos::dos_path(path, buffer);
    return p ? std::fopen(p, mode) : nullptr;
}

void dos_to_backslashes(char* text, std::size_t length) {
    char* const end = text + length;
    for (char* p = text; (p = const_cast<char*>(dos::find_byte(p, '/', static_cast<std::size_t>(end - p)))); ++p)
        *p = '\\';
}

int dos_rename(const char* from, const char* to) {
    char source[128], target[128];
    if (!dos::dos_form(from, source) || !dos::dos_form(to, target)) return -1;
    dos::regs r;
    r.ax = 0x5600;
    r.dx = dos::offset_of(source);
    r.di = dos::offset_of(target);
    dos::int21(r);
    if (r.carry) {
        // DOS renames only onto a free name: the old file goes first, and
        // only when the source is there to take its place.
        if (dos_exists(source) != 0 || dos_exists(target) != 0 || dos_unlink(target) != 0) return -1;
        r = dos::regs{};
        r.ax = 0x5600;
        r.dx = dos::offset_of(source);
        r.di = dos::offset_of(target);
        dos::int21(r);
        if (r.carry) return -1;
    }
    dos::cleanup_forget(source);
    return 0;
}

char* dos_mktemp(char* templ, const char* suffix) {
    const std::size_t len = std::strlen(templ);
    const std::size_t tail_len = std::strlen(suffix);
    if (len < 6 + tail_len || std::strcmp(templ + len - tail_len, suffix) != 0) return nullptr;
    char* x = templ + len - tail_len - 6;
    if (std::strncmp(x, "XXXXXX", 6) != 0) return nullptr;
    const unsigned number = dos::psp_segment % 100000u;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%c%05u", letter, number);
        std::memcpy(x, tail, 6);
        char p[128];
        if (!dos::dos_form(templ, p)) return nullptr;
        // Create new: DOS refuses a name that is taken.
        dos::regs r = dos::call(0x5B00, 0, 0, dos::offset_of(p));
        if (!r.carry) {
            dos::call(0x3E00, r.ax);
            dos::cleanup_add(p, false);
            return templ;
        }
        if (r.ax != 0x50 && r.ax != 0x05) return nullptr;  // not "file exists" or "access denied"
    }
    return nullptr;
}
