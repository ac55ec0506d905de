// Ctrl-C and the files it must not leave behind, and private folders.
#include "platform/dos/signals.h"

#include "base/text.h"
#include "crt/far.h"
#include "crt/int21.h"
#include "crt/start.h"
#include "platform/platform.h"

#include <cstring>

#include <unistd.h>

namespace {

constexpr int PRIVATE_NAME_CHARS = 8;
constexpr int PRIVATE_DIR_TRIES = 64;
constexpr char PRIVATE_NAME_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// What Ctrl-C reports, as an interrupt signal does on the host.
constexpr int INTERRUPTED = 130;
// MOVRA keeps at most a few temporary files and one folder at a time.
constexpr int REGISTERED_MAX = 8;

struct registered {
    char path[dos::PATH_BYTES];
    bool folder;
};
registered registry[REGISTERED_MAX];
int registered_count = 0;  // records in use: while none, a delete need not look

unsigned random_number() {
    // The BIOS tick count, stirred so that tries in one tick differ.
    static unsigned state = dos::far_word(0x40, 0x6C) * 2654435761u + crt::psp_segment;
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// Everything in `dir`, then `dir` itself. DOS's search goes on past the
// entries removed behind it.
void remove_tree(const char* dir) {
    char pattern[dos::PATH_BYTES];
    if (!compose_sized(pattern, sizeof pattern, "%s\\*.*", dir)) return;
    dos_find f;
    for (int r = dos_findfirst(pattern, ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &f); r == 0; r = dos_findnext(&f)) {
        if (std::strcmp(f.name, ".") == 0 || std::strcmp(f.name, "..") == 0) continue;
        char path[dos::PATH_BYTES];
        if (!compose_sized(path, sizeof path, "%s\\%s", dir, f.name)) continue;
        if (f.attrib & ATTR_DIRECTORY) {
            remove_tree(path);
        } else {
            (void)dos_set_attributes(path, 0);
            (void)dos_unlink(path);
        }
    }
    (void)dos_rmdir(dir);
}

}  // namespace

namespace dos {

void cleanup_add(const char* path, bool folder) {
    for (registered& r : registry)
        if (!r.path[0] && std::strlen(path) < sizeof r.path) {
            std::strcpy(r.path, path);
            r.folder = folder;
            ++registered_count;
            return;
        }
}

namespace {

// Apart from the count's test: nearly every delete finds nothing registered.
[[gnu::noinline]] void forget_registered(const char* path) {
    for (registered& r : registry)
        if (r.path[0] && equals_nocase(r.path, path)) {
            r.path[0] = '\0';
            --registered_count;
        }
}

}  // namespace

void cleanup_forget(const char* path) {
    if (registered_count != 0) forget_registered(path);
}

}  // namespace dos

// Ctrl-C while MOVRA itself runs (a program MOVRA started gets DOS's own
// handling). Output not yet written is dropped rather than printed half.
extern "C" [[noreturn]] void dos_break() {
    for (registered& r : registry) {
        if (!r.path[0]) continue;
        char path[dos::PATH_BYTES];
        std::strcpy(path, r.path);
        r.path[0] = '\0';
        --registered_count;
        if (r.folder) remove_tree(path);
        else (void)dos_unlink(path);
    }
    _exit(INTERRUPTED);
}

// The handler is in place from the start.
void dos_trap_signals() {}

int dos_make_private_dir(const char* parent, char* out, std::size_t size) {
    std::size_t n = std::strlen(parent);
    while (n > 0 && (parent[n - 1] == '\\' || parent[n - 1] == '/')) --n;
    char path[dos::PATH_BYTES];
    const std::size_t length = n + 1 + PRIVATE_NAME_CHARS;  // PARENT\NAME
    if (length + 1 > sizeof path || length + 1 > size) return -1;
    std::memcpy(path, parent, n);
    path[n] = '\\';
    path[length] = '\0';
    for (int attempt = 0; attempt < PRIVATE_DIR_TRIES; ++attempt) {
        for (std::size_t i = n + 1; i < length; ++i)
            path[i] = PRIVATE_NAME_ALPHABET[random_number() % (sizeof PRIVATE_NAME_ALPHABET - 1)];
        // A new folder or none: a name that is taken is never used.
        if (dos_exists(path) == 0) continue;
        if (dos_mkdir(path) != 0) return -1;
        dos::cleanup_add(path, true);
        std::memcpy(out, path, length + 1);
        return 0;
    }
    return -1;
}

int dos_remove_private_dir(const char* path) {
    const unsigned a = dos_get_attributes(path);
    if (a == ATTR_UNREADABLE || !(a & ATTR_DIRECTORY)) return -1;
    remove_tree(path);
    dos::cleanup_forget(path);
    return dos_exists(path) == 0 ? -1 : 0;
}
