// Starting outside programs: the DOS program search on the host, run
// directly (never through a shell), waited for.
#include "platform/platform.h"
#include "base/text.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/fault.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/host_path.h"
#include "platform/posix/process.h"
#include "platform/posix/resolve.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* EXTENSIONS[] = {".COM", ".EXE", ".BAT"};

bool runnable_file(const std::string& host) {
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ends_nocase(host, ".BAT") || access(host.c_str(), X_OK) == 0;
}

// The same path with its last part in lower case, as host programs are named.
std::string lower_last(std::string host) {
    std::size_t slash = host.rfind('/');
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < host.size(); ++i)
        host[i] = fold_lower(host[i]);
    return host;
}

std::string program_file_uncached(const std::vector<std::string>& names);

// What a folder answered for a set of names, remembered until a change made
// here touches that folder or an outside program runs: every step of an
// install asks for the unpacker along the whole PATH, twice, and makes
// changes of its own (temporary names, the list) in between.
struct program_memo {
    std::string key, result;
    posix::folder_id folder;
};

// The host file that one of `names` (paths, no extension needed) starts.
std::string program_file(const std::vector<std::string>& names) {
    static std::vector<program_memo> memo;
    static unsigned long seen = 0;
    constexpr std::size_t MEMO_SIZE = 64;
    posix::forget_touched(seen, memo, [](program_memo& m) -> posix::folder_id& { return m.folder; });
    std::string key;
    for (const std::string& n : names) key += n + '\n';
    // Only names in a folder given as a host path are remembered: the folder
    // is then known without any look-up.
    const std::string& first = names.front();
    std::size_t cut = first.find_last_of("\\/");
    const bool host_folder = first[0] == '/' && cut != std::string::npos;
    if (host_folder)
        for (const program_memo& m : memo)
            if (m.key == key) return m.result;
    std::string result = program_file_uncached(names);
    if (host_folder) {
        const std::string folder = first.substr(0, cut + 1);
        const std::string host = posix::exact(folder);
        posix::folder_id id = posix::listed_folder_id(host);
        if (!id.exists) id = posix::folder_id_of(host);
        if (!id.exists) id = posix::folder_id_of(posix::resolve(folder));
        if (memo.size() >= MEMO_SIZE) memo.erase(memo.begin());
        memo.push_back({std::move(key), result, std::move(id)});
    }
    return result;
}

// Folders where a search had to read the listing (the program was not there
// under the spellings tried first, or not at all): the next search there
// starts from the listing, which answers every spelling at once, instead of
// one look per spelling. This only orders the work; the answer is the same.
std::unordered_set<std::string> listed_folders;
constexpr std::size_t LISTED_FOLDERS = 64;

// The search below, from the listing of `dir`, the folder of every candidate
// spelt as given.
std::string program_in_listing(const std::string& dir, const posix::folder_names* listing,
                               const std::vector<std::string>& bases) {
    auto spelt = [listing](const std::string& name) {
        auto found = listing->find(posix::folded(name));
        return found != listing->end() &&
               std::find(found->second.begin(), found->second.end(), name) != found->second.end();
    };
    for (const std::string& base : bases) {
        if (spelt(base) && runnable_file(posix::join(dir, base))) return posix::join(dir, base);
        std::string lower = lower_last(base);
        if (lower != base && spelt(lower) && runnable_file(posix::join(dir, lower))) return posix::join(dir, lower);
    }
    for (const std::string& base : bases) {
        auto found = listing->find(posix::folded(base));
        if (found == listing->end()) continue;
        std::string host = posix::join(dir, found->second.front());
        if (runnable_file(host)) return host;
    }
    return "";
}

std::string program_file_uncached(const std::vector<std::string>& names) {
    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        candidates.push_back(name);
        for (const char* ext : EXTENSIONS) candidates.push_back(name + ext);
    }
    // Every search here asks in one folder; only such a search takes the
    // listing's way.
    const std::size_t first_cut = names.front().find_last_of("\\/:");
    const std::string first_folder = first_cut == std::string::npos ? "" : names.front().substr(0, first_cut + 1);
    std::vector<std::string> bases;
    for (const std::string& c : candidates) {
        if (c.compare(0, first_folder.size(), first_folder) != 0 ||
            c.find_first_of("\\/:", first_folder.size()) != std::string::npos) {
            bases.clear();
            break;
        }
        bases.push_back(c.substr(first_folder.size()));
    }
    const bool one_folder = !bases.empty() && !first_folder.empty();
    if (one_folder && listed_folders.count(first_folder)) {
        // Only where the folder is spelt as given, as the first way has it.
        const std::string dir = posix::exact(first_folder);
        const posix::folder_names* listing = dir.empty() ? nullptr : posix::listing_of(dir);
        if (listing) return program_in_listing(dir, listing, bases);
    }
    // The spellings given and their lower case first: no folder is read for
    // them. Only then the other spellings, which need the folder's listing.
    for (const std::string& c : candidates) {
        std::string host = posix::exact(c);
        if (runnable_file(host)) return host;
        std::string lower = lower_last(host);
        if (lower != host && runnable_file(lower)) return lower;
    }
    if (one_folder && listed_folders.size() < LISTED_FOLDERS) listed_folders.insert(first_folder);
    // The folder as resolve() finds it (one look when spelt right), then the
    // name in its listing: a PATH folder is not searched for other spellings
    // of itself and of every folder above it.
    std::string last_folder = "\n", dir;
    const posix::folder_names* listing = nullptr;
    for (const std::string& c : candidates) {
        std::size_t cut = c.find_last_of("\\/:");
        std::string folder = cut == std::string::npos ? std::string() : c.substr(0, cut + 1);
        if (folder != last_folder) {
            last_folder = folder;
            dir = folder.empty() ? "." : posix::resolve(folder);
            listing = dir.empty() ? nullptr : posix::listing_of(dir);
        }
        if (!listing) continue;
        auto found = listing->find(posix::folded(std::string_view(c).substr(cut == std::string::npos ? 0 : cut + 1)));
        if (found == listing->end()) continue;
        std::string host = posix::join(dir, found->second.front());
        if (runnable_file(host)) return host;
    }
    return "";
}

std::string program_file(const std::string& dos_name) { return program_file(std::vector<std::string>{dos_name}); }

std::string find_program(const char* program) {
    std::string name(program);
    if (name.empty()) return "";
    bool is_path = name.find_first_of("\\/:") != std::string::npos;
    if (is_path) return program_file(name);
    // The current directory first, by its whole path, so that its answer
    // is remembered as a PATH folder's is.
    char cwd[PATH_MAX];
    std::string found = program_file(getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + name : name);
    if (!found.empty()) return found;
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string_view list(path);
    std::size_t i = 0;
    while (i <= list.size()) {
        std::size_t j = list.find(':', i);
        if (j == std::string_view::npos) j = list.size();
        std::string dir(list.substr(i, j - i));
        i = j + 1;
        if (dir.empty()) continue;
        found = program_file(dir + "/" + name);
        if (!found.empty()) return found;
    }
    return "";
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 255;
}

// Whoever started MOVRA may have left SIGCHLD ignored (or set not to keep
// ended children), and the system hands that on: the programs would then be
// reaped unseen, and an unpacker that succeeded would read as one that
// failed. The default is taken back before the first program starts.
void keep_ended_children() {
    struct sigaction action {};
    if (sigaction(SIGCHLD, nullptr, &action) != 0) return;
    if (action.sa_handler != SIG_IGN && !(action.sa_flags & SA_NOCLDWAIT)) return;
    action.sa_handler = SIG_DFL;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGCHLD, &action, nullptr);
}

// What a program may change: any folder, nothing (`within` empty), or only
// what lies in or below host folder `within`.
struct program_reach {
    bool anywhere = true;
    std::string within;
};

int start(const char* program, const std::vector<std::string>& args, pid_t* pid, bool own_group = false,
          const program_reach& reach = {}) {
    keep_ended_children();
    std::string file = find_program(program);
    if (file.empty()) return -1;
    std::vector<std::string> words;
    if (ends_nocase(file, ".BAT")) {
        // A batch file runs through the command interpreter.
        const char* shell = std::getenv("COMSPEC");
        if (!shell) return -1;
        std::string interp = find_program(shell);
        if (interp.empty()) return -1;
        words = {interp, "/c", file};
        file = interp;
    } else {
        words = {file};
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    posix::leave_raw_keys();  // the program gets the terminal as the user had it
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The signals that end MOVRA stay blocked until the program is known to
    // the handler, which must stop it; the program starts with the mask
    // MOVRA was given.
    sigset_t old_mask;
    posix::block_signals(true, &old_mask);
    short flags = POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigmask(&attr, &old_mask);
    if (own_group) {
        // A program that may have to be stopped gets a process group of its
        // own, so that whatever it started goes with it.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    int r = posix_spawn(pid, file.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r == 0) posix::child_started(*pid, own_group);
    posix::block_signals(false, &old_mask);
    if (r != 0) return -1;
    // What the program does to a folder may leave the folder's time as it
    // was: nothing remembered of the folders it may change holds from here on.
    if (reach.anywhere) posix::outside_program_ran();
    else posix::tree_changed(reach.within);
    return 0;
}

// Waits for the program to end without reaping it (blocking, or only looking
// when `poll`): 1 when it has ended, 0 when it still runs, -1 on an error.
int wait_unreaped(pid_t pid, bool poll) {
    for (;;) {
        siginfo_t info{};
        const int options = WEXITED | WNOWAIT | (poll ? WNOHANG : 0);
        if (waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0) return info.si_pid == pid ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

// Reaps an ended program. The signal handler forgets it in the same step, so
// it never signals a number that may already belong to another process.
int reap(pid_t pid, bool kill_group_first) {
    sigset_t old_mask;
    posix::block_signals(true, &old_mask);
    if (kill_group_first) (void)kill(-pid, SIGKILL);
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    posix::child_ended();
    posix::block_signals(false, &old_mask);
    return r == pid ? exit_code_of(status) : -1;
}

}  // namespace

namespace posix {

void start_afresh() {
    // The listings and the program memos forget at their next use.
    outside_program_ran();
    listed_folders.clear();
}

}  // namespace posix

int dos_run(const char* program, const std::vector<std::string>& args) {
    FAULT_POINT(-1);
    pid_t pid;
    if (start(program, args, &pid) != 0) return -1;
    (void)wait_unreaped(pid, false);
    return reap(pid, false);
}

int dos_run_within(const char* folder, const char* program, const std::vector<std::string>& args) {
    FAULT_POINT(-1);
    program_reach reach;
    reach.anywhere = folder && (reach.within = posix::resolve(folder)).empty();
    pid_t pid;
    if (start(program, args, &pid, false, reach) != 0) return -1;
    (void)wait_unreaped(pid, false);
    return reap(pid, false);
}

namespace {

// True when the file of host path `host` (may be empty: nothing watched)
// holds more than `limit` bytes.
bool grown_past(const std::string& host, unsigned long limit) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && static_cast<unsigned long>(st.st_size) > limit;
}

}  // namespace

int dos_run_timed(const char* program, const std::vector<std::string>& args, unsigned timeout_seconds,
                  const char* watched, unsigned long limit) {
    FAULT_POINT(-1);
    const std::string watched_host = watched ? dos_native_path(watched) : std::string();
    pid_t pid;
    if (start(program, args, &pid, true) != 0) return -1;
    timespec begin;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {
        const int ended = wait_unreaped(pid, true);
        if (ended != 0) return reap(pid, false);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed_ms =
            (now.tv_sec - begin.tv_sec) * 1000LL + (now.tv_nsec - begin.tv_nsec) / 1000000LL;
        if (elapsed_ms >= static_cast<long long>(timeout_seconds) * 1000LL || grown_past(watched_host, limit)) {
            (void)reap(pid, true);
            return 255;
        }
        // A watched download is looked at more often: a fast server sends
        // megabytes in the pause.
        timespec pause{0, (watched_host.empty() ? 20 : 2) * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int dos_program_exists(const char* path) {
    FAULT_POINT(-1);
    // DIR\UNZIP.EXE names the host's DIR/unzip as well.
    std::vector<std::string> names{path};
    for (const char* ext : EXTENSIONS)
        if (ends_nocase(names[0], ext)) names.push_back(names[0].substr(0, names[0].size() - 4));
    return program_file(names).empty() ? -1 : 0;
}

// The host's stack is the system's, megabytes deep: a package operation
// nests no deeper than its chain of needs allows.
void dos_check_stack() {}
