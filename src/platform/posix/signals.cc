// Ending on a signal, and the temporary files and private folders that must
// not outlive MOVRA. The handler does the whole clean-up itself with calls
// that are safe in a handler: MOVRA may be anywhere when a signal comes, and
// waiting for a safe point could mean waiting for the end of the run.
#include "platform/platform.h"
#include "platform/posix/cleanup.h"
#include "platform/posix/fault.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/resolve.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int TRAPPED[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int CLEANUP_SLOTS = 8;
constexpr std::size_t CLEANUP_PATH_SIZE = 4096;
// How long a program that was passed the signal may take to end before it is killed.
constexpr long CHILD_GRACE_MS = 2000;
constexpr long CHILD_POLL_MS = 20;
constexpr int PRIVATE_NAME_CHARS = 8;
constexpr int PRIVATE_DIR_TRIES = 100;
constexpr char PRIVATE_NAME_ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

enum : int { SLOT_FREE = 0, SLOT_FILE = 1, SLOT_FOLDER = 2 };

struct cleanup_slot {
    volatile std::sig_atomic_t kind = SLOT_FREE;
    char path[CLEANUP_PATH_SIZE] = {};
};
cleanup_slot slots[CLEANUP_SLOTS];

volatile std::sig_atomic_t child_pid = 0;
volatile std::sig_atomic_t child_own_group = 0;
volatile std::sig_atomic_t question_open = 0;
bool trapped = false;

void pause_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// A program started from the terminal got a Ctrl-C itself; one told to end
// by a signal to MOVRA alone is passed that signal. What does not end in
// time is killed. A downloader goes with its whole process group.
void stop_child(int sig) {
    const pid_t pid = child_pid;
    if (pid <= 0) return;
    if (child_own_group) {
        (void)kill(-pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    (void)kill(pid, sig);
    for (long waited = 0; waited < CHILD_GRACE_MS; waited += CHILD_POLL_MS) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        pause_ms(CHILD_POLL_MS);
    }
    (void)kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Empties a private folder (plain entries only: links are removed, never
// followed) with calls allowed in a handler.
void empty_folder_in_handler(const char* path) {
#ifdef SYS_getdents64
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode, offset, record length, type, name
            unsigned short reclen;
            std::memcpy(&reclen, buf + at + 16, sizeof reclen);
            const char* name = buf + at + 19;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                if (unlinkat(fd, name, 0) != 0) (void)unlinkat(fd, name, AT_REMOVEDIR);
            at += reclen;
        }
    }
    close(fd);
#else
    (void)path;
#endif
}

void remove_registered_in_handler() {
    for (cleanup_slot& s : slots)
        if (s.kind == SLOT_FILE) (void)unlink(s.path);
    for (cleanup_slot& s : slots) {
        if (s.kind != SLOT_FOLDER) continue;
        empty_folder_in_handler(s.path);
        (void)rmdir(s.path);
    }
}

void on_signal(int sig) {
    stop_child(sig);
    posix::leave_raw_keys();
    // A question cut off leaves its line ended, not half-written.
    if (question_open) (void)!write(STDOUT_FILENO, "\n", 1);
    remove_registered_in_handler();
    _exit(128 + sig);
}

unsigned random_number() {
    unsigned value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    // No random source: the clock and the process still differ per try.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 12) ^ (++counter * 2654435761u);
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

namespace posix {

void trap_signals() {
    if (trapped) return;
    trapped = true;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : TRAPPED) sigaddset(&action.sa_mask, sig);
    for (int sig : TRAPPED) {
        struct sigaction old {};
        // A signal ignored by whoever started MOVRA stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        (void)sigaction(sig, &action, nullptr);
    }
}

void block_signals(bool block, sigset_t* old) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : TRAPPED) sigaddset(&set, sig);
    (void)sigprocmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &set : old, block ? old : nullptr);
}

void child_started(int pid, bool own_group) {
    child_own_group = own_group ? 1 : 0;
    child_pid = pid;
}

void child_ended() {
    child_pid = 0;
    child_own_group = 0;
}

void question_pending(bool open) { question_open = open ? 1 : 0; }

void cleanup_add(const std::string& host, bool folder) {
    if (host.empty() || host.size() >= CLEANUP_PATH_SIZE) return;
    for (cleanup_slot& s : slots) {
        if (s.kind != SLOT_FREE) continue;
        std::memcpy(s.path, host.c_str(), host.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.kind = folder ? SLOT_FOLDER : SLOT_FILE;
        return;
    }
}

void cleanup_forget(const std::string& host) {
    for (cleanup_slot& s : slots)
        if (s.kind != SLOT_FREE && host == s.path) s.kind = SLOT_FREE;
}

std::string cleanup_host(std::string_view path) {
    for (const cleanup_slot& s : slots)
        if (s.kind != SLOT_FREE) return resolve(path);
    return "";
}

}  // namespace posix

void dos_trap_signals() { posix::trap_signals(); }

int dos_make_private_dir(const char* parent, char* out, std::size_t size) {
    FAULT_POINT(-1);
    std::string parent_host = posix::resolve(parent);
    if (parent_host.empty()) return -1;
    std::string dos_parent(parent);
    while (!dos_parent.empty() && is_separator(dos_parent.back())) dos_parent.pop_back();
    if (parent_host.size() > 1 && parent_host.back() == '/') parent_host.pop_back();
    for (int attempt = 0; attempt < PRIVATE_DIR_TRIES; ++attempt) {
        char name[PRIVATE_NAME_CHARS + 1];
        for (int i = 0; i < PRIVATE_NAME_CHARS; ++i)
            name[i] = PRIVATE_NAME_ALPHABET[random_number() % (sizeof PRIVATE_NAME_ALPHABET - 1)];
        name[PRIVATE_NAME_CHARS] = '\0';
        const std::string dos_path = dos_parent + "\\" + name;
        if (dos_path.size() + 1 > size) return -1;
        const std::string host = (parent_host == "/" ? "" : parent_host) + "/" + name;
        sigset_t old;
        posix::block_signals(true, &old);
        // mkdir makes a new folder or fails: nothing planted under the name
        // (a link included) is ever used.
        const int made = mkdir(host.c_str(), 0700);
        const int error = errno;
        if (made == 0) posix::cleanup_add(host, true);
        posix::block_signals(false, &old);
        if (made == 0) {
            posix::entry_changed(host, posix::change::folder_made);
            std::memcpy(out, dos_path.c_str(), dos_path.size() + 1);
            return 0;
        }
        if (error != EEXIST) return -1;
    }
    return -1;
}

int dos_remove_private_dir(const char* path) {
    FAULT_POINT(-1);
    const std::string host = posix::resolve(path);
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    const int r = nftw(host.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    posix::cleanup_forget(host);
    posix::entry_changed(host, posix::change::folder_removed);
    return r == 0 ? 0 : -1;
}
