// Package operations: the dispatcher and everything it does to packages.
// The result codes, modes, limits and global options come from base.h.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/base.h"
#include "base/store.h"
#include "base/text.h"
#include "platform/platform.h"

// The search masks of the package operations: MASK_PACKAGES (0x33) finds
// archives and the store's folders and lists; MASK_FILES (0x27) finds
// files alone, hidden and system ones too (LSM files, scripts, the store's
// temporary files).
inline constexpr unsigned MASK_PACKAGES = ATTR_READONLY | ATTR_HIDDEN | ATTR_DIRECTORY | ATTR_ARCHIVE;
inline constexpr unsigned MASK_FILES = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

// The length of a name's part before its extension (the name zero-ended,
// no folder) when a device's name may have it: three or four characters,
// or six ending in '$'; else 0. Inline where every entry of a store or
// every statement of a dependency list goes through it.
[[gnu::always_inline]] inline std::size_t device_stem(const char* name) {
    if (!name[0] || !name[1] || !name[2]) return 0;
    if (!name[3] || name[3] == '.') return 3;
    if (!name[4] || name[4] == '.') return 4;
    return name[5] == '$' && (!name[6] || name[6] == '.') ? 6 : 0;
}
// The second letters of the devices' names (CON, CLOCK$, NUL, PRN, AUX,
// LPT), either case: they tell nearly every other name apart at once.
struct device_seconds {
    bool second[256] = {};
    constexpr device_seconds() {
        for (const char c : "OoLlUuRrPp") second[static_cast<unsigned char>(c)] = true;
    }
};
inline constexpr device_seconds DEVICE_SECONDS;

// True when DOS takes `name` (a file name, no folder, zero-ended) for a
// device: CON, NUL, PRN, AUX, CLOCK$, COM1-COM4 or LPT1-LPT3, in any case
// and with any extension. DOS opens the device whatever folder the name is
// looked for in, so no package, need, record or LSM can have such a name.
[[gnu::always_inline]] inline bool names_a_device(const char* name) {
    if (!name[0] || !DEVICE_SECONDS.second[static_cast<unsigned char>(name[1])]) return false;
    const std::size_t stem = device_stem(name);
    return stem != 0 && is_device_name(name, stem);
}
// The same for the file that a path names, its last part.
bool path_names_a_device(const char* path);

// One object on the heap for the length of a call. For the bigger things
// that a call holds while a need installs within it, a level of a chain of
// needs each: the heap then takes memory only as deep as a chain goes,
// where DOS's stack is a fixed part of the data segment.
template <class T>
struct held {
    T* const object = new T;
    held() = default;
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    ~held() { delete object; }
    T* operator->() const { return object; }
};

// True when a file or a folder is there under `path`.
inline bool exists(const char* path) { return dos_exists(path) == 0; }

// Makes the drive that `path` names (a letter and ':') current, when it
// names one, then `path` the current directory: dos_chdir's answer.
inline int change_to(const char* path) {
    if (has_drive(path)) dos_set_drive(drive_number(path[0]));
    return dos_chdir(path);
}

// Finds what `spec` names and applies `mode` (MODE_REMOVE..MODE_DESC) to
// each match. Returns a result code. Re-entrant: every call owns its search.
int process_package(const char* spec, int mode);

// How long a run waits for the store while another run changes it.
inline constexpr unsigned STORE_WAIT_SECONDS = 600;
extern unsigned store_wait_seconds;  // STORE_WAIT_SECONDS; tests shorten it

// True when file `path` opens and holds no byte.
bool file_empty(const char* path);

// Takes the store's lock for the rest of the run (once taken, every later
// call returns at once) and then clears the temporary files that runs which
// ended early left there. While another run holds it, says once that it
// waits and waits up to store_wait_seconds. 0 when held, and also when the
// store does not exist yet or cannot be locked here (the run goes on as it
// would alone; a later call tries again); -1 when the wait gave up, which
// every later call of the run answers at once: the store must not be
// touched.
int hold_store();
// Lets go of the store's lock: the end of the run.
void release_store();

// An install that has not reached the end of its road is marked by the file
// DOSDIR + STORE_PATH + NAME + UNFINISHED_MARK beside its list, made before
// the new list takes its place and deleted last: whatever stopped it (a
// kill, a power cut, a failure), the next run sees it. The mark is empty
// while the package is unpacked and holds a line once its configuration has
// begun. Without it a list means installed, as in stores of older MOVRAs.
inline constexpr const char* UNFINISHED_MARK = ".UNF";

// True when NAME's install was left unfinished (its mark is a file).
bool unfinished(const char* name);
// Makes or rewrites NAME's mark: empty, or with its line when the package
// in place is configured (its configuration has begun, or an upgrade has
// not yet removed the installed version).
void mark_unfinished(const char* name, bool configured);
// Deletes NAME's mark: its install reached its end, or it was removed.
void forget_unfinished(const char* name);
// True when an earlier run left NAME unfinished before its configuration
// began: its removal script has nothing to undo and may be cut short.
bool never_configured(const char* name);

// The installs of this run that have not ended, innermost first: each one
// lives in the frame of its install_package, so that needs nest without a
// limit and with no memory of their own.
struct install_in_progress {
    const char* name;
    const install_in_progress* outer;
    explicit install_in_progress(const char* name);
    ~install_in_progress();
    install_in_progress(const install_in_progress&) = delete;
    install_in_progress& operator=(const install_in_progress&) = delete;
};
// True when NAME's install is one of this run's that have not ended.
bool in_progress(const char* name);

// Installs or upgrades one archive. Returns the result code and sets *stop
// when the dispatcher must return at once.
int install_package(const char* archive, const char* pkg_name, int* stop);

// Takes an installed package off the disk, its script directory with every
// file that its list names there, and last its mark when it was unfinished.
// 0, or -1 when incomplete: a file stayed, the script directory stayed (it
// holds a file that did not come with the package), or a file list could
// not be read to its end (that list, its script directory and its mark then
// stay).
int remove_package(const char* name, int binary_pkg);

// Takes the installed version off before an upgrade unpacks the new one: as
// remove_package, but the mark stays, and of its script directory only the
// six script files go, so that what else it holds (the post-upgrade script
// among them) is there for the new version. 0, or -1 when incomplete.
int remove_old_version(const char* name, int binary_pkg);

// Takes off what an unfinished install left, as remove_package does, but
// for its mark, which stays until the install that goes on reaches its end.
// 0, or -1 when incomplete.
int remove_unfinished(const char* name, int binary_pkg);

// True when the records under NAME followed by the legacy letter (x when
// binary_pkg is set, else s) may be taken for NAME's legacy records: false
// when they are a package of its own, such as FOOX beside FOO, which keeps
// its LSM as appinfo\NAMEx.LSM.
bool legacy_records(const char* name, int binary_pkg);

// What read_list_entry found.
inline constexpr int LIST_ERROR = -1;    // a read error: the list is not known to its end
inline constexpr int LIST_END = 0;
inline constexpr int LIST_ENTRY = 1;
inline constexpr int LIST_OVERLONG = 2;  // the first piece of a line too long for one read

// Reads the next entry of a file list, in pieces of LIST_PIECE_CHARS:
// separators turned to '\', the line end and one trailing '\' cut. The
// rest of a line too long for one read is passed over. A line holding a
// zero byte names no file: its entry is empty.
// The entry's length goes to *length when it is given.
int read_list_entry(std::FILE* list, char (&entry)[LIST_PIECE_CHARS + 1], std::size_t* length = nullptr);

// True when a file-list entry (backslashes, line end cut) stays inside the
// folder it is taken from by its words alone: not rooted, no drive, no "..".
bool list_entry_inside(std::string_view entry);

// True when an install takes a member of this listed name (a list line
// without its line end): the unpackers write it under that very name, it
// stays inside DOSDIR, and in the store it lies in or below the package's
// own script folder (packages/NAME, NAME = pkg_name in any case). Refused:
// an empty name or part, a rooted name, a "." or ".." part or one of dots
// alone, a colon, a control character or unzip's sign for one ("^A"), the
// byte 0xFF, a backslash where it does not separate folders, and any other
// member of the store.
bool member_name_safe(std::string_view line, std::string_view pkg_name, bool backslash_separates);

// 0 when the package's dependencies are met, 1 when not.
int check_dependencies(const char* name);

// Runs a package script with the program its extension selects. Returns
// the exit status, or -1 when the program cannot be started.
int run_script(const char* path, int quiet_err, int quiet_out);

// 1 when a configuration script was found and started, else 0.
int configure_package(const char* name);

// The value of an LSM field, empty when missing. Points into a static
// buffer that the next call overwrites.
const char* get_lsm_field(const char* path, const char* field);

// 1 to go on, 0 when the same version is installed, EXIT_ABORTED when the
// question was not answered yes.
int check_version(const char* name, int binary_pkg);

// The installed package's version: the Version of %DOSDIR%\appinfo\NAME.LSM
// when the store holds the package's folder ("" when that LSM gives none),
// else nullptr. Points into get_lsm_field's buffer.
const char* installed_version(const char* name);

// ---- repositories --------------------------------------------------------------
// /LOOK: for each repository entry of PKGDIRS that is used, the entry and a
// colon, then a line "NAME VERSION - DESCRIPTION" (" (installed VERSION)"
// after the version of an installed package) for each offer whose name
// matches one of the `count` texts as a wildcard pattern, or whose
// description holds a text without wildcards (no text: every offer). 0 when
// anything was shown, EXIT_INVALID_NAME when not, EXIT_INVALID_ENV when
// PKGDIRS declares no repository.
int look_packages(char* const* texts, int count);
// The lines of one entry that /LOOK shows from the checked copy `index`:
// "ENTRY:", then each matching offer's line, with `installed_format` (a
// printf format of one %s) after the version of an installed package.
// ANSWER_YES when a line was shown, else ANSWER_NO.
int look_index(const char* index, const char* entry, const char* installed_format, const char* const* texts,
               int count);
// The question L (archive/repository.h) of look_index: DOSDIR, "L", the
// index, the entry, the format, then the texts. ANSWER_NO for another form.
inline constexpr int LOOK_WORDS = 5;
int answer_look_question(const char* const* words, int count);
// /UP: each installed package whose name matches one of the `count`
// patterns ("*" when none) and that the first repository entry offering it
// offers in a newer version is fetched, checked and upgraded. The result of
// the last upgrade tried; when none was, "All packages are up to date." and
// 0. EXIT_INVALID_ENV when PKGDIRS declares no repository.
int upgrade_packages(char* const* names, int count);
// Installs an archive that fetch_offer gave, from its folder (where the
// version check finds the index's Version beside it), then removes the
// folder: process_package's result.
int install_fetched(const std::string& path);
