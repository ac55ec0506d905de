// The store's lock: flock on a file, which the system drops with the last
// handle of the run that took it, also when that run is killed.
#include "platform/platform.h"
#include "platform/posix/internal.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a waiting run tries again.
constexpr long RETRY_NANOSECONDS = 20L * 1000 * 1000;
// Lowest handle the lock may take: a standard handle is redirected around
// every program MOVRA runs, and replacing it would drop the lock.
constexpr int LOCK_HANDLE_MIN = 3;

int open_lock_file(const std::string& host) {
    // Close-on-exec: a program MOVRA starts (or one that it leaves running)
    // would otherwise share the lock and hold it after MOVRA ends. No link
    // is followed out of the store.
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW;
    for (;;) {
        int fd = open(host.c_str(), O_RDWR | flags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // another run made it first
            if (fd >= 0) posix::entry_changed(host, posix::change::file_made);
        }
        // A store that this user may read but not write still takes a lock.
        if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(host.c_str(), O_RDONLY | flags);
        if (fd < 0 || fd >= LOCK_HANDLE_MIN) return fd;
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, LOCK_HANDLE_MIN);
        (void)close(fd);  // the copy holds the file
        return high;
    }
}

double seconds_now() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int dos_lock_store(const char* path, unsigned wait_seconds) {
    FAULT_POINT(-1);
    const std::string host = posix::resolve(path);
    if (host.empty()) return -1;
    const int fd = open_lock_file(host);
    if (fd < 0) return -1;
    const double deadline = seconds_now() + wait_seconds;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        const int error = errno;
        if (error == EINTR) continue;
        // A file system without locks: the run goes on as it would alone.
        if (error != EWOULDBLOCK || seconds_now() >= deadline) {
            (void)close(fd);
            return error == EWOULDBLOCK ? LOCK_BUSY : -1;
        }
        const timespec pause{0, RETRY_NANOSECONDS};
        (void)nanosleep(&pause, nullptr);  // a signal cut short only shortens the wait
    }
}

void dos_unlock_store(int lock) {
    // Closing the last handle drops the lock; nothing else holds one.
    if (lock >= 0) (void)close(lock);
}
