// Handles, text files, renames, temporary names, deletes, folders and
// stamps over DOS's calls.
#include "crt/int21.h"
#include "crt/stream.h"
#include "crt/start.h"
#include "crt/string_ops.h"
#include "platform/dos/paths.h"
#include "platform/dos/signals.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

int dos_dup(int handle) {
    const dos::path_result r = dos::dup(static_cast<unsigned>(handle));
    return r.carry ? -1 : static_cast<int>(r.ax);
}

int dos_dup2(int handle, int target) {
    unsigned info;
    if (handle == target) return dos::get_device_info(static_cast<unsigned>(handle), info) ? 0 : -1;
    return dos::dup2(static_cast<unsigned>(handle), static_cast<unsigned>(target)) ? 0 : -1;
}

int dos_close(int handle) { return dos::close(static_cast<unsigned>(handle)) ? 0 : -1; }

namespace {

// Opens (to read) or creates a file: a handle, or -1.
int open_handle(bool create, const char* path) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    if (!p) return -1;
    const dos::path_result r = create ? dos::create(p) : dos::open(p);
    return r.carry ? -1 : static_cast<int>(r.ax);
}

// The line's end among the bytes held (at most `room` of them), as nearly
// every line has it: LF, or CR LF read as LF; a CR elsewhere is a byte of
// the line. The line up to it goes to `to`, which n counts on; false when the
// bytes held have no line end within the room.
[[gnu::always_inline]] inline bool take_line_end(crt::stream* s, char* to, std::size_t room, std::size_t& n) {
    const char* from = s->buffer + s->next;
    const std::size_t held = s->held - s->next;
    const char* feed = crt::find_byte(from, '\n', held < room ? held : room);
    if (!feed) return false;
    std::size_t plain = static_cast<std::size_t>(feed - from);
    s->next += static_cast<unsigned>(plain) + 1;
    if (plain > 0 && from[plain - 1] == '\r') --plain;
    crt::copy_bytes(to, from, plain);
    to[plain] = '\n';
    n += plain + 1;
    return true;
}

}  // namespace

int dos_handle_is_file(int handle) {
    // IOCTL's device information: bit 7 set for a device.
    unsigned info;
    return dos::get_device_info(static_cast<unsigned>(handle), info) && !(info & 0x80) ? 1 : 0;
}

int dos_open_write(const char* path) { return open_handle(true, path); }
int dos_open_read(const char* path) { return open_handle(false, path); }

long dos_read(int handle, void* buf, unsigned long size) {
    char* p = static_cast<char*>(buf);
    unsigned long done = 0;
    while (done < size) {
        const unsigned piece = size - done > 0x8000 ? 0x8000u : static_cast<unsigned>(size - done);
        const dos::path_result r = dos::read(static_cast<unsigned>(handle), p + done, piece);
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
        const dos::path_result r = dos::write(static_cast<unsigned>(handle), p + done, piece);
        if (r.carry || r.ax == 0) return done ? static_cast<long>(done) : -1;
        done += r.ax;
    }
    return static_cast<long>(done);
}

void dos_put_line(const char* text, std::size_t length) { crt::put_line(text, length, true); }

std::FILE* dos_fopen(const char* path, const char* mode) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    return p ? std::fopen(p, mode) : nullptr;
}

// A line as DOS's text mode reads it (CR LF as LF), taken from the stream's
// buffer a run at a time: a byte at a time costs the emulated program
// several times the copy, once per character of every list and LSM line.
long dos_read_line(char* buf, std::size_t size, std::FILE* file) {
    crt::stream* s = crt::as_stream(file);
    if (size == 0 || s->failed) return -1;
    // Nearly every line lies whole in the buffer (the first of a file once
    // the buffer is filled): taken before the loop is set up.
    if (s->pushed == EOF && (s->next < s->held || crt::refill(s))) {
        std::size_t n = 0;
        if (take_line_end(s, buf, size - 1, n)) {
            buf[n] = '\0';
            return static_cast<long>(n);
        }
    }
    std::size_t n = 0;
    while (n + 1 < size) {
        if (s->pushed == EOF && s->next < s->held) {
            if (take_line_end(s, buf + n, size - 1 - n, n)) break;
            // No line end yet: the run, but for a CR that ends it, which a
            // LF may follow beyond.
            const char* from = s->buffer + s->next;
            const std::size_t room = size - 1 - n;
            const std::size_t take = s->held - s->next < room ? s->held - s->next : room;
            std::size_t plain = take;
            if (from[take - 1] == '\r') --plain;
            crt::copy_bytes(buf + n, from, plain);
            n += plain;
            s->next += static_cast<unsigned>(plain);
            if (plain == take) continue;  // the buffer is spent, or the line full
        }
        int c = crt::get(s);
        if (c == EOF) break;
        if (c == '\r') {
            // A CR LF reads as LF, also when the CR ends a full buffer.
            const int next = crt::get(s);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                s->pushed = next;
                s->at_end = false;
            }
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return s->failed ? -1 : static_cast<long>(n);
}

void dos_to_backslashes(char* text, std::size_t length) {
    char* const end = text + length;
    for (char* p = text; (p = const_cast<char*>(crt::find_byte(p, '/', static_cast<std::size_t>(end - p)))); ++p)
        *p = '\\';
}

int dos_rename(const char* from, const char* to) {
    char source[dos::PATH_BYTES], target[dos::PATH_BYTES];
    if (!dos::dos_form(from, source) || !dos::dos_form(to, target)) return -1;
    if (!dos::rename(source, target)) {
        // DOS renames only onto a free name: the old file goes first, and
        // only when the source is there to take its place.
        if (dos_exists(source) != 0 || dos_exists(target) != 0 || dos_unlink(target) != 0) return -1;
        if (!dos::rename(source, target)) return -1;
    }
    dos::cleanup_forget(source);
    return 0;
}

int dos_copy_file(const char* from, const char* to, unsigned long limit) {
    // On the heap for the copy alone: the memory serves what comes after.
    constexpr unsigned PIECE = 2048;
    const int in = dos_open_read(from);
    if (in < 0) return -1;
    const int out = dos_handle_is_file(in) ? dos_open_write(to) : -1;
    bool whole = out >= 0;
    char* piece = new char[PIECE];
    long n = 0;
    for (unsigned long copied = 0; whole && copied <= limit && (n = dos_read(in, piece, PIECE)) > 0; copied += n)
        whole = dos_write(out, piece, static_cast<unsigned long>(n)) == n;
    delete[] piece;
    (void)dos_close(in);
    if (out >= 0 && dos_close(out) != 0) whole = false;
    return whole && n >= 0 ? 0 : -1;
}

char* dos_mktemp(char* templ, const char* suffix) {
    const std::size_t len = std::strlen(templ);
    const std::size_t tail_len = std::strlen(suffix);
    if (len < 6 + tail_len || std::strcmp(templ + len - tail_len, suffix) != 0) return nullptr;
    char* x = templ + len - tail_len - 6;
    if (std::strncmp(x, "XXXXXX", 6) != 0) return nullptr;
    const unsigned number = crt::psp_segment % 100000u;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%c%05u", letter, number);
        std::memcpy(x, tail, 6);
        char p[dos::PATH_BYTES];
        if (!dos::dos_form(templ, p)) return nullptr;
        // Create new: DOS refuses a name that is taken.
        const dos::path_result r = dos::create_new(p);
        if (!r.carry) {
            (void)dos::close(r.ax);
            dos::cleanup_add(p, false);
            return templ;
        }
        if (r.ax != 0x50 && r.ax != 0x05) return nullptr;  // not "file exists" or "access denied"
    }
    return nullptr;
}

int dos_unlink(const char* path) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    if (!p || !dos::delete_file(p)) return -1;
    dos::cleanup_forget(p);  // registered in this form
    return 0;
}

int dos_mkdir(const char* path) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    return p && dos::mkdir(p) ? 0 : -1;
}

int dos_rmdir(const char* path) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    return p && dos::rmdir(p) ? 0 : -1;
}

int dos_exists(const char* path) { return dos_get_attributes(path) == ATTR_UNREADABLE ? -1 : 0; }

int dos_stamp_file(const char* path, dos_stamp* stamp) {
    const int handle = dos_open_read(path);
    if (handle < 0) return -1;
    unsigned long time, size;
    // The size: the offset of the file's end.
    const bool stamped = dos::get_file_time(static_cast<unsigned>(handle), time) &&
                         dos::seek(static_cast<unsigned>(handle), 2, 0, size);
    dos_close(handle);
    if (!stamped) return -1;
    stamp->time = time;
    stamp->size = size;
    return 0;
}
