// Shared pieces of the POSIX platform files.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <csignal>

#include <sys/stat.h>

#include "base/text.h"
#include "platform/posix/drive_map.h"

namespace posix {

// The host path that a DOS path names: drives mapped, both separators,
// names matched without case (exact spelling first). Parts that do not
// exist keep the spelling given. Empty when the path lies on an unmapped
// drive or is empty.
std::string resolve(std::string_view path);

// lstat of a DOS path, exact spelling first; `host` gets the path used.
bool lstat_dos(std::string_view path, std::string& host, struct stat& st);

// Every existing host path that a DOS path names, when folders differ
// only in case (at most `limit`); the one resolve() gives comes first.
std::vector<std::string> resolve_all(std::string_view path, std::size_t limit);

// True when the last part of the path is the device name NUL.
bool names_nul(std::string_view path);

// The host path to open: /dev/null for NUL, else resolve().
std::string resolve_for_open(std::string_view path);

bool is_separator(char c);

// Names in a host folder, by their upper-case spelling.
using folder_names = std::unordered_map<std::string, std::vector<std::string>>;

// The listing of host folder `dir`, read once while it stays unchanged; null
// when it is no folder. Valid until the next call into this file.
const folder_names* listing_of(const std::string& dir);
std::string folded(std::string_view name);

// The real name of `name` in host folder `dir`, matched without case; ""
// when there is none.
std::string find_nocase(const std::string& dir, std::string_view name);
std::vector<std::string> find_nocase_all(const std::string& dir, std::string_view name);

// What MOVRA remembers of folders (their listings, the program search's
// answers) holds until a folder may have changed: a folder's time alone
// cannot tell where it is coarse (FAT keeps two seconds). Every call here
// that creates, deletes or renames an entry reports it, and a memo then
// forgets what it holds of the folders that change touched; after an outside
// program, which may have changed any folder, it forgets everything.
enum class change { file_made, folder_made, file_removed, folder_removed, moved };
void entry_changed(const std::string& host, change kind);
void outside_program_ran();
// A program that may have changed anything in or below host folder `host`.
void tree_changed(const std::string& host);

// A folder as a memo knows it: its whole host path and what it was then.
struct folder_id {
    std::string path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string real;  // the path with every link followed, looked up once when asked
};
folder_id folder_id_of(const std::string& host_folder);
// The same from the listings held, without a look; `exists` false when the
// folder's listing is not held.
folder_id listed_folder_id(const std::string& host_folder);

// One change reported by entry_changed().
struct folder_change {
    std::string entry;   // whole host path of the entry
    std::string parent;  // its folder
    bool maybe_folder = false;
    bool tree = false;    // anything below the entry may have changed too
    bool looked = false;  // the parent's identity, looked up once when asked
    folder_id parent_id;
    std::string real;     // the entry with every link followed (for a tree)
};
bool touches(folder_change& change, folder_id& folder);

// The changes made since `seen` (a memo's own mark, 0 at first), which moves
// on to now. False when the memo must forget everything: an outside program
// ran, or more changes came than are kept.
bool changes_since(unsigned long& seen, std::vector<folder_change*>& changes);

// Drops from `memo` (a list or vector) every entry whose folder, as
// folder_of(entry) gives it, a change since `seen` touched; all of them
// after an outside program.
template <class Memo, class FolderOf>
void forget_touched(unsigned long& seen, Memo& memo, FolderOf folder_of) {
    std::vector<folder_change*> changes;
    if (!changes_since(seen, changes)) {
        memo.clear();
        return;
    }
    for (folder_change* c : changes) std::erase_if(memo, [&](auto& entry) { return touches(*c, folder_of(entry)); });
}

// Folder listings read so far (for tests).
unsigned long listings_read();
// Forgets all that the memos and the program search learnt, as at start-up
// (for tests: each starts where a run of MOVRA does).
void start_afresh();

// Gives the terminal its line editing back (before a program starts, and
// when MOVRA ends).
void leave_raw_keys();

// Signals: SIGINT, SIGTERM and SIGHUP end MOVRA with 128+signal after the
// running program is stopped, the terminal restored and every registered
// path removed.
void trap_signals();
// Blocks those signals (keeping the old mask in *old), or sets *old back.
void block_signals(bool block, sigset_t* old);
// The program now running, stopped on a signal (with its group when it has one).
void child_started(int pid, bool own_group);
void child_ended();
// A question waits for its key: a signal ends its line first.
void question_pending(bool open);
// A host file or folder that a signal removes, until it is forgotten.
void cleanup_add(const std::string& host, bool folder);
void cleanup_forget(const std::string& host);
// The host path of a DOS path when some path is registered, else "" (no look-up).
std::string cleanup_host(std::string_view path);

// Fault injection for tests: in a build with MOVRA_FAULT_INJECTION, the
// N-th platform call (N from MOVRA_FAULT_AT) fails.
bool fault_here();

}  // namespace posix

#ifdef MOVRA_FAULT_INJECTION
#define FAULT_POINT(failure) \
    do {                     \
        if (posix::fault_here()) return failure; \
    } while (0)
#else
#define FAULT_POINT(failure) \
    do {                     \
    } while (0)
#endif
