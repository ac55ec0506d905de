// Handles, text files, temporary names and the environment.
#include "platform/platform.h"
#include "platform/posix_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Handles pass straight to POSIX calls, with results narrowed to the DOS layer's values. Paths
// first go through posix::resolve_for_open, whose empty answer ends the open as a failure. An open
// that may create a file then reports posix::folders_changed, but only once it has succeeded.
int dos_dup(int handle) {
    FAULT_POINT(-1);
    return dup(handle);
}

int dos_dup2(int handle, int target) {
    FAULT_POINT(-1);
    // dup2 answers the target handle, so dup2(5, 1) gives 1, which callers must see as 0.
    return dup2(handle, target) < 0 ? -1 : 0;
}

int dos_close(int handle) {
    FAULT_POINT(-1);
    return close(handle) == 0 ? 0 : -1;
}

int dos_open_write(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return -1;
    int handle = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (handle >= 0) posix::folders_changed();
    return handle;
}

int dos_open_read(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return -1;
    return open(host.c_str(), O_RDONLY);
}

long dos_read(int handle, void* buf, unsigned long size) {
    FAULT_POINT(-1);
    ssize_t n;
    do n = read(handle, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// Repeats after short writes. If 60 of 100 bytes go out before an error, the answer is 60; -1
// means nothing was written.
long dos_write(int handle, const void* buf, unsigned long size) {
    FAULT_POINT(-1);
    const char* p = static_cast<const char*>(buf);
    unsigned long done = 0;
    while (done < size) {
        ssize_t n = write(handle, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<long>(done) : -1;
        done += static_cast<unsigned long>(n);
    }
    return static_cast<long>(done);
}

std::FILE* dos_fopen(const char* path, const char* mode) {
    FAULT_POINT(nullptr);
    std::string host = posix::resolve_for_open(path);
    if (host.empty()) return nullptr;
    std::FILE* file = std::fopen(host.c_str(), mode);
    // The plus sign makes "r+" count as a change too.
    if (file && std::strpbrk(mode, "wa+")) posix::folders_changed();
    return file;
}

char* dos_fgets(char* buf, int size, std::FILE* file) {
    FAULT_POINT(nullptr);
    if (size <= 0 || !std::fgets(buf, size, file)) return nullptr;
    const std::size_t full = static_cast<std::size_t>(size) - 1;
    std::size_t n = std::strlen(buf);
    if (!(n > 0 && buf[n - 1] == '\n') && n != full) {
        // A zero byte inside the text, or its end. At the end no CR LF
        // follows; otherwise fgets stopped after the first line feed, or
        // with the buffer full.
        if (std::feof(file)) return buf;
        // With size 10 and the line "ab", zero, "c", line feed, strlen gives 2, but the line feed
        // at index 4 makes n 5.
        const void* line_feed = std::memchr(buf, '\n', full);
        n = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - buf) + 1 : full;
    }
    // A CR LF reads as LF; a CR that ends a full piece may stand before one.
    if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
        buf[n - 2] = '\n';
        buf[n - 1] = '\0';
    } else if (n >= 1 && buf[n - 1] == '\r') {
        // With size 4, "ab" CR LF arrives as "ab" CR; taking the waiting LF here keeps it from
        // reading as an empty line next time. Another byte is put back.
        int next = getc_unlocked(file);
        if (next == '\n') buf[n - 1] = '\n';
        else if (next != EOF) ungetc(next, file);
    }
    return buf;
}

char* dos_mktemp(char* templ) {
    FAULT_POINT(nullptr);
    std::size_t len = std::strlen(templ);
    if (len < 6 || std::strcmp(templ + len - 6, "XXXXXX") != 0) return nullptr;
    // The remainder keeps the number to five digits, so letter and number fill exactly the six X:
    // process 123456 tries a23456 first.
    unsigned number = static_cast<unsigned>(getpid()) % 100000u;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%c%05u", letter, number);
        std::memcpy(templ + len - 6, tail, 6);
        if (dos_exists(templ) != 0) return templ;
    }
    // All 26 names are taken, and templ keeps the last one tried.
    return nullptr;
}

const char* dos_getenv(const char* name) { return std::getenv(name); }
