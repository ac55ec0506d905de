// Shared pieces of the POSIX platform files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <sys/stat.h>

#include "base/text.h"

namespace posix {

// The host folder of drive `drive` (0 for A), "" when it is not mapped.
std::string drive_root(int drive);

// The host path that a DOS path names: drives mapped, both separators,
// names matched without case (exact spelling first). Parts that do not
// exist keep the spelling given. Empty when the path lies on an unmapped
// drive or is empty.
std::string resolve(std::string_view path);

// The host path of the exact spelling: drives mapped, separators turned,
// . and .. taken out, nothing looked up. Empty as resolve() is.
std::string exact(std::string_view path);

// lstat of a DOS path, exact spelling first; `host` gets the path used.
bool lstat_dos(std::string_view path, std::string& host, struct stat& st);

// Every existing host path that a DOS path names, when folders differ
// only in case (at most `limit`); the one resolve() gives comes first.
std::vector<std::string> resolve_all(std::string_view path, std::size_t limit);

// The drive (0 for A) whose folder holds host path `host` once . and ..
// are taken out as text (relative paths from the working directory), the
// longest mapping wins; `rel` gets the rest below that folder ("" for its
// root, parts separated by '/'). -1 when the path lies on no drive.
int drive_of_native(std::string_view host, std::string& rel);

// True when the last part of the path is the device name NUL.
bool names_nul(std::string_view path);

// The host path to open: /dev/null for NUL, else resolve().
std::string resolve_for_open(std::string_view path);

bool is_separator(char c);

// The real name of `name` in host folder `dir`, matched without case; ""
// when there is none. Reads the folder once while it stays unchanged and
// folder_generation() stays the same.
std::string find_nocase(const std::string& dir, std::string_view name);
std::vector<std::string> find_nocase_all(const std::string& dir, std::string_view name);

// What MOVRA remembers of folders (their listings, the program search's
// answers) is kept only while no folder may have changed: a folder's time
// alone cannot tell where it is coarse (FAT keeps two seconds). Every call
// that creates, deletes or renames an entry, and every outside program run,
// calls folders_changed(); a memo holds on to what it read only while
// folder_generation() stays the same.
void folders_changed();
unsigned long folder_generation();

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
