// Files and folders: made, removed, opened, read and written through
// handles or as text, renamed, and temporary names.
#include "base/text.h"
#include "platform/platform.h"
#include "platform/read_line.h"
#include "platform/posix/cleanup.h"
#include "platform/posix/copy.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/fault.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/resolve.h"
#include "platform/posix/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the standard handles reach a program MOVRA starts: a saved copy of
// standard output or an open list would keep a pipe open behind a program
// that outlives MOVRA.
int inherited_only_if_standard(int fd) {
    // Clears close-on-exec, which every opener here sets at creation. A failed open's negative
    // value passes straight through with errno untouched, so callers can wrap the open call
    // itself.
    if (fd >= 0 && fd <= STDERR_HANDLE) (void)fcntl(fd, F_SETFD, 0);
    return fd;
}

// Runs a host operation on the exact spelling first, and on the spelling
// found without case only when that names nothing.
template <class Op>
int exact_first(const char* path, posix::change kind, Op op) {
    std::string host = posix::exact(path);
    if (host.empty()) return -1;
    if (op(host.c_str()) != 0) {
        // Only a missing name or path part is worth a second look; a refusal such as EACCES or
        // ENOTEMPTY concerns an entry that was found, so it is final. `op` must therefore return
        // nonzero and set errno on failure.
        if (errno != ENOENT && errno != ENOTDIR) return -1;
        std::string real = posix::resolve(path);
        // The same spelling would only fail again.
        if (real == host || op(real.c_str()) != 0) return -1;
        // The journal must get the spelling that was acted on, not the one that named nothing.
        host = std::move(real);
    }
    posix::entry_changed(host, kind);
    return 0;
}

}  // namespace

int dos_mkdir(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve(path);
    if (host.empty() || mkdir(host.c_str(), 0777) != 0) return -1;
    posix::entry_changed(host, posix::change::folder_made);
    return 0;
}

int dos_rmdir(const char* path) {
    FAULT_POINT(-1);
    return exact_first(path, posix::change::folder_removed, [](const char* h) { return rmdir(h); });
}

int dos_unlink(const char* path) {
    FAULT_POINT(-1);
    // Asked while the name still exists; the entry is dropped only once the unlink has succeeded.
    const std::string temporary = posix::cleanup_host(path);
    const int r = exact_first(path, posix::change::file_removed, [](const char* h) { return unlink(h); });
    if (r == 0 && !temporary.empty()) posix::cleanup_forget(temporary);
    return r;
}

int dos_exists(const char* path) {
    FAULT_POINT(-1);
    std::string host;
    struct stat st;
    return posix::lstat_dos(path, host, st) ? 0 : -1;
}

int dos_dup(int handle) {
    FAULT_POINT(-1);
    // The lowest free number is taken, so with handle 1 closed the copy becomes 1 and is then made
    // inheritable.
    return inherited_only_if_standard(fcntl(handle, F_DUPFD_CLOEXEC, 0));
}

int dos_dup2(int handle, int target) {
    FAULT_POINT(-1);
    // dup3 refuses equal handles with EINVAL, so this case only checks that the handle is open.
    if (handle == target) return fcntl(handle, F_GETFD) < 0 ? -1 : 0;
    return dup3(handle, target, target > STDERR_HANDLE ? O_CLOEXEC : 0) < 0 ? -1 : 0;
}

int dos_close(int handle) {
    FAULT_POINT(-1);
    return close(handle) == 0 ? 0 : -1;
}

int dos_open_write(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return -1;
    const int handle = inherited_only_if_standard(open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // O_CREAT does not tell whether the file was new, so each successful open counts as a change;
    // the NUL device adds no entry to a folder.
    if (handle >= 0 && !posix::names_nul(path)) posix::entry_changed(host, posix::change::file_made);
    return handle;
}

int dos_open_read(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return -1;
    return inherited_only_if_standard(open(host.c_str(), O_RDONLY | O_CLOEXEC));
}

int dos_handle_is_file(int handle) {
    FAULT_POINT(0);
    struct stat st;
    // A handle that cannot be examined gives 0, the same answer as a pipe or terminal.
    return fstat(handle, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

long dos_read(int handle, void* buf, unsigned long size) {
    FAULT_POINT(-1);
    ssize_t n;
    // A signal before any data arrived restarts the read. A short count is returned as it is, and
    // 0 means end of file.
    do n = read(handle, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

long dos_write(int handle, const void* buf, unsigned long size) {
    FAULT_POINT(-1);
    const char* p = static_cast<const char*>(buf);
    unsigned long done = 0;
    while (done < size) {
        ssize_t n = write(handle, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // An error after partial progress returns the count: if 600 of 1000 bytes went out before
        // the disk filled, the result is 600, not -1. Callers must compare it with `size`.
        if (n <= 0) return done ? static_cast<long>(done) : -1;
        done += static_cast<unsigned long>(n);
    }
    return static_cast<long>(done);
}

void dos_put_line(const char* text, std::size_t length) {
    (void)std::fwrite(text, 1, length, stdout);  // a failed write shows in ferror(stdout)
    (void)std::putchar('\n');
}

std::FILE* dos_fopen(const char* path, const char* mode) {
    FAULT_POINT(nullptr);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return nullptr;
    // "e": close-on-exec, as every handle MOVRA keeps for itself.
    const std::string with_cloexec = std::string(mode) + "e";
    std::FILE* file = std::fopen(host.c_str(), with_cloexec.c_str());
    if (file) (void)inherited_only_if_standard(fileno(file));
    // Any mode that can write counts, "r+" included, although that one never creates a file.
    if (file && std::strpbrk(mode, "wa+") && !posix::names_nul(path)) posix::entry_changed(host, posix::change::file_made);
    return file;
}

long dos_read_line(char* buf, std::size_t size, std::FILE* file) {
    FAULT_POINT(-1);
    // The unlocked read saves a lock per character, so no other thread may use `file` meanwhile.
    return read_text_line(buf, size, file, [](std::FILE* f) { return getc_unlocked(f); });
}

void dos_to_backslashes(char* text, std::size_t length) { slashes_to_backslashes(text, length); }

int dos_rename(const char* from, const char* to) {
    FAULT_POINT(-1);
    std::string source = posix::resolve(from);
    std::string target = posix::resolve(to);
    if (source.empty() || target.empty()) return -1;
    // An existing target file is replaced, and a move to another file system fails.
    if (std::rename(source.c_str(), target.c_str()) != 0) return -1;
    // A temporary file renamed into place is no longer one to clean up.
    posix::cleanup_forget(source);
    // Either may be a folder, with all that lies below it.
    posix::entry_changed(source, posix::change::moved);
    // Each journal entry covers one parent folder, so a move between two folders needs both
    // reports.
    posix::entry_changed(target, posix::change::moved);
    return 0;
}

int dos_copy_file(const char* from, const char* to, unsigned long limit) {
    FAULT_POINT(-1);
    int in, out;
    if (!posix::open_copy(from, to, in, out)) return -1;
    unsigned long copied;
    bool whole = posix::copy_pieces(in, out, limit, copied, [](const unsigned char*, unsigned long) {});
    (void)dos_close(in);
    // The close stands first so that it runs even after a failed copy; it can also report a write
    // error that surfaced late.
    whole = dos_close(out) == 0 && whole;
    return whole ? 0 : -1;
}

char* dos_mktemp(char* templ, const char* suffix) {
    FAULT_POINT(nullptr);
    const std::size_t len = std::strlen(templ);
    const std::size_t tail_len = std::strlen(suffix);
    // The length test comes first because it keeps both pointer subtractions inside the text. For
    // "ABXXXXXX.TMP" with suffix ".TMP", 12 >= 6 + 4 holds and `x` points at offset 2.
    if (len < 6 + tail_len || std::strcmp(templ + len - tail_len, suffix) != 0) return nullptr;
    char* x = templ + len - tail_len - 6;
    if (std::strncmp(x, "XXXXXX", 6) != 0) return nullptr;
    // Five digits at most, so letter and number fill the six X's exactly: process 1234567 tries
    // "a34567", then "b34567".
    unsigned number = static_cast<unsigned>(getpid()) % 100000u;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%c%05u", letter, number);
        // Six bytes without the terminating null, which would cut off the suffix.
        std::memcpy(x, tail, 6);
        std::string host = posix::resolve(templ);
        if (host.empty()) return nullptr;
        sigset_t old;
        // Signals are held until the new file is registered, so that no handler runs while it
        // exists unregistered.
        posix::block_signals(true, &old);
        // O_EXCL makes creation itself the test for a free name, so two processes cannot both get
        // it.
        const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Saved at once, since the calls before its use may overwrite errno.
        const int error = errno;
        if (fd >= 0) posix::cleanup_add(host, false);
        posix::block_signals(false, &old);
        if (fd >= 0) {
            // The empty file stays behind to hold the name; the caller opens it again by `templ`.
            close(fd);
            posix::entry_changed(host, posix::change::file_made);
            return templ;
        }
        // Taken by a file, a folder or a link: the next letter.
        if (error != EEXIST) return nullptr;
    }
    // All 26 names are taken. `templ` now holds the last one tried, so another call needs a fresh
    // template.
    return nullptr;
}
