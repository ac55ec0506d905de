// The package store's lock and the clean-up that only its holder may do;
// the marks of installs that have not reached their end.
#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "platform/platform.h"

unsigned store_wait_seconds = STORE_WAIT_SECONDS;

namespace {

int store_lock = -1;     // the held lock's handle, -1 while none is held
bool gave_up = false;    // another run kept the store past the wait

// True for a name that dos_mktemp made of STORE_TEMP_TEMPLATE.
bool store_temp_name(std::string_view name) {
    const std::size_t stem = std::strlen(STORE_TEMP_TEMPLATE) - std::strlen(STORE_TEMP_SUFFIX);
    if (name.size() != stem + std::strlen(STORE_TEMP_SUFFIX)) return false;
    if (!equals_nocase(name.substr(stem), STORE_TEMP_SUFFIX)) return false;
    if (!is_letter(name[0])) return false;
    for (std::size_t i = 1; i < stem; ++i)
        if (!is_digit(name[i])) return false;
    return true;
}

// A run that ended before it could delete its temporary files (killed, or
// the power went) left them in the store; no record has such a name. Every
// other run that could still be using its own waits for the lock, so the
// holder takes them away, before it makes any of its own.
void sweep_store() {
    char pattern[PATH_BUF_SIZE];
    if (!store_path(pattern, "*", STORE_TEMP_SUFFIX)) return;
    dos_find match;
    if (dos_findfirst(pattern, MASK_FILES, &match) != 0) return;
    do {
        char path[PATH_BUF_SIZE];
        if (store_temp_name(std::string_view(match.name, match.name_length)) &&
            store_path(path, match.name))
            dos_unlink(path);
    } while (dos_findnext(&match) == 0);
    // An older MOVRA's lock file is no record, and a store emptied by
    // removals is empty. It left the file empty: one with content is not
    // its own.
    char old_lock[PATH_BUF_SIZE];
    if (!store_path(old_lock, OLD_LOCK_NAME)) return;
    // A folder of that name reads with an error, so it is no empty file.
    if (file_empty(old_lock)) dos_unlink(old_lock);
}

}  // namespace

bool file_empty(const char* path) {
    std::FILE* file = dos_fopen(path, "r");
    if (!file) return false;
    const bool empty = std::fgetc(file) == EOF && !std::ferror(file);
    std::fclose(file);
    return empty;
}

int hold_store() {
    if (store_lock >= 0) return 0;
    if (gave_up) return -1;
    char store[PATH_BUF_SIZE];
    if (!store_folder(store)) return 0;
    // The install that makes the store takes the lock right after.
    if (dos_exists(store) != 0) return 0;
    int lock = dos_lock_folder(store, 0);
    if (lock == LOCK_BUSY) {
        msg_print(MSG_WAITING_FOR_STORE, store);
        std::fflush(stdout);  // said before the wait, also into a pipe
        lock = dos_lock_folder(store, store_wait_seconds);
    }
    if (lock == LOCK_BUSY) {
        gave_up = true;
        return -1;
    }
    if (lock < 0) return 0;
    store_lock = lock;
    sweep_store();
    return 0;
}

void release_store() {
    dos_unlock_folder(store_lock);
    store_lock = -1;
    gave_up = false;
}

namespace {

const install_in_progress* innermost = nullptr;
// What the mark holds while the package in place is configured.
constexpr char CONFIGURED[] = "configured\r\n";

// NAME's mark into `path`; false when it does not fit.
bool mark_path(char (&path)[PATH_BUF_SIZE], const char* name) {
    return store_path(path, name, UNFINISHED_MARK);
}

}  // namespace

bool unfinished(const char* name) {
    char path[PATH_BUF_SIZE];
    if (!mark_path(path, name)) return false;
    // A folder of that name is another package's (FOO.UNF, made on a host).
    const unsigned attributes = dos_get_attributes(path);
    return attributes != ATTR_UNREADABLE && !(attributes & ATTR_DIRECTORY);
}

void mark_unfinished(const char* name, bool configured) {
    char path[PATH_BUF_SIZE];
    const int mark = mark_path(path, name) ? dos_open_write(path) : -1;
    if (mark < 0) return;
    // A line that could not be written says less: a later run then takes
    // the package for one whose configuration never began.
    if (configured) (void)dos_write(mark, CONFIGURED, sizeof CONFIGURED - 1);
    (void)dos_close(mark);
}

void forget_unfinished(const char* name) {
    char path[PATH_BUF_SIZE];
    if (mark_path(path, name)) dos_unlink(path);
}

bool never_configured(const char* name) {
    char path[PATH_BUF_SIZE];
    return !in_progress(name) && mark_path(path, name) && file_empty(path);
}

install_in_progress::install_in_progress(const char* name) : name(name), outer(innermost) { innermost = this; }

install_in_progress::~install_in_progress() { innermost = outer; }

bool in_progress(const char* name) {
    for (const install_in_progress* install = innermost; install; install = install->outer)
        if (equals_nocase(install->name, name)) return true;
    return false;
}
