// The store's lock: flock on the store folder's own handle, which the system
// drops with the last handle of the run that took it, also when that run is
// killed. No file stands for it, so nothing unpacked or removed can take
// its place.
#include "platform/platform.h"
#include "platform/posix/fault.h"
#include "platform/posix/resolve.h"

#include <cerrno>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a waiting run tries again.
constexpr long RETRY_NANOSECONDS = 20L * 1000 * 1000;
// Lowest handle the lock may take: a standard handle is redirected around
// every program MOVRA runs, and replacing it would drop the lock.
constexpr int LOCK_HANDLE_MIN = 3;

int open_folder(const std::string& host) {
    // Close-on-exec: a program MOVRA starts (or one that it leaves running)
    // would otherwise share the lock and hold it after MOVRA ends. Read
    // access is all that flock needs, so a store this user may not write
    // still takes it.
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fd >= LOCK_HANDLE_MIN) return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, LOCK_HANDLE_MIN);
    (void)close(fd);  // the copy holds the folder
    return high;
}

double seconds_now() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int dos_lock_folder(const char* path, unsigned wait_seconds) {
    FAULT_POINT(-1);
    const std::string host = posix::resolve(path);
    if (host.empty()) return -1;
    const int fd = open_folder(host);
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

void dos_unlock_folder(int lock) {
    // Closing the last handle drops the lock; nothing else holds one.
    if (lock >= 0) (void)close(lock);
}
