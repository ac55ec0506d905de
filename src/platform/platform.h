// The DOS services the rest of MOVRA relies on. Everything above this layer
// speaks DOS: drive letters, backslash paths, names without case, attribute
// bytes, wildcard searches and the NUL device. A port to another system
// replaces the files of this directory only.
//
// Results, one rule for every call here:
// - A call that does something, or looks for something (dos_chdir,
//   dos_rename, dos_exists, dos_program_exists, dos_findfirst), answers 0
//   when it did it or found it and -1 when not.
// - A question answered yes or no about what it is given (dos_within,
//   dos_is_symlink, dos_may_be_symlink, dos_has_links, dos_host_names,
//   dos_handle_is_file, dos_note_member, dos_kbhit) answers 1 for yes and 0
//   for no. One that cannot tell gives the answer that is safe for its
//   caller, which its comment names.
// - A call that gives a value (a handle, a count, a drive, an exit code)
//   gives it, or -1 when there is none; where the value is unsigned or a
//   key, the one that no answer can be, which its comment names
//   (ATTR_UNREADABLE, 0). A call with more outcomes than these answers
//   named codes (LOCK_BUSY; VERIFY_* in verify.h).
// - Text comes back as a std::string, "" when there is none, or as a
//   pointer, null when there is none.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Attribute bits of a directory entry.
inline constexpr unsigned ATTR_READONLY = 0x01;
inline constexpr unsigned ATTR_HIDDEN = 0x02;
inline constexpr unsigned ATTR_SYSTEM = 0x04;
inline constexpr unsigned ATTR_DIRECTORY = 0x10;
inline constexpr unsigned ATTR_ARCHIVE = 0x20;
// What dos_get_attributes answers for a path that cannot be read.
inline constexpr unsigned ATTR_UNREADABLE = 0xFFFF;

inline constexpr int STDOUT_HANDLE = 1;
inline constexpr int STDERR_HANDLE = 2;

// ---- drives and directories -------------------------------------------
// Select the current drive, 0 for A. An unmapped drive changes nothing.
void dos_set_drive(int drive);
// The current drive, 0 for A, or -1 when the current directory lies on no drive.
int dos_get_drive();
// The switch character, or -1 when the service is not supported.
int dos_switch_char();
// The current drive and directory as "X:\DIR\SUB" (or a host path outside
// every drive). Empty when it cannot be told.
std::string dos_getcwd();
// 0 on success, -1 on failure.
int dos_chdir(const char* path);
int dos_mkdir(const char* path);
int dos_rmdir(const char* path);
int dos_unlink(const char* path);
// 0 when a file or directory of that path exists, -1 otherwise.
int dos_exists(const char* path);

// 1 when `path` lies inside directory `root` once every link on the way is
// followed (the last part of `path` too when follow_last), else 0. A path
// that cannot be resolved counts as outside.
int dos_within(const char* path, const char* root, int follow_last);
// 1 when the last part of `path` is a symbolic link, else 0.
int dos_is_symlink(const char* path);
// 0 when the last part of `path` is surely no symbolic link, 1 when it may
// be one (dos_is_symlink tells). Reads the folder once for the links in it
// while nothing changes, for callers that ask about many entries of few
// folders. Where there are no links, always 0.
int dos_may_be_symlink(const char* path);
// 1 where the file system may hold symbolic links at all, else 0 (DOS).
int dos_has_links();

// ---- names DOS cannot hold -----------------------------------------------
// 1 where names are the host's, not DOS's: a folder may hold names that
// differ only in case, or that hold control characters, and a backslash is
// part of a name rather than a separator. 0 on DOS.
int dos_host_names();
// After an unpacker wrote into folder `root` (a path as dos_native_path
// gives it): notes member `entry` (a file-list entry, backslashes between
// its parts), which it may have written. 1 when the unpacker wrote it, or a
// folder on its way, under a name that DOS cannot hold and that the listing
// spells otherwise (7-Zip lists a line feed as "_"): that name goes at
// dos_settle_names, and the entry must leave the list, since the name it
// spells may be another package's file. Else 0, and always 0 on DOS. Asked
// again about the same entry before dos_settle_names, it answers the same.
int dos_note_member(const char* root, const char* entry);
// Once every member is noted: takes away the names that dos_note_member
// answered 1 for, and gives each noted folder one name for each set of
// names in it that differ only in case and that the members spell (the
// name of one that was there before the members, else the spelling noted
// first): folders are merged, a file replaces the one of its name in
// another case. Nothing outside `root` is touched and no link is followed.
// Forgets the notes. 0, or -1 when names stayed that differ only in case (a
// file and a folder of one name, or a rename refused).
int dos_settle_names();

// ---- a file's stamp -------------------------------------------------------
// What tells that a file was replaced or written since it was stamped: its
// size and modification time, on a host also its identity and change time.
struct dos_stamp {
    unsigned long size = 0, time = 0, change = 0, id = 0, device = 0;
    bool operator==(const dos_stamp&) const = default;
};
// 0 with the stamp of file `path` in *stamp, or -1 when it has none (no
// such file, or a folder).
int dos_stamp_file(const char* path, dos_stamp* stamp);

// ---- attributes --------------------------------------------------------
// Attribute bits of the entry, or ATTR_UNREADABLE (every bit set).
unsigned dos_get_attributes(const char* path);
// Sets read-only, hidden, system and archive as given; 0 or -1.
int dos_set_attributes(const char* path, unsigned attributes);

// ---- directory search ---------------------------------------------------
// What DOS keeps of one open search (its find record, the DTA).
inline constexpr std::size_t DOS_FIND_RECORD_BYTES = 43;
// The longest path a search takes.
inline constexpr std::size_t DOS_FIND_PATTERN_CHARS = 127;
// In a search mask: directories alone, no ordinary files either.
inline constexpr unsigned FIND_DIRECTORIES_ONLY = 0x100;
// One search. The record owns its whole state, so searches nest freely.
struct dos_find {
    // The match's name (its whole host name), zero-terminated, and its
    // length; both hold until the next dos_findnext on this record.
    const char* name = "";
    std::size_t name_length = 0;
    unsigned attrib = 0;     // the match's attribute bits
    dos_find() = default;
    dos_find(const dos_find&) = delete;
    dos_find& operator=(const dos_find&) = delete;
    // Ends a search left before its last match.
    ~dos_find();
    // private to the platform layer: the host keeps its matches sorted; DOS
    // keeps its find record and what selects from it, nothing per entry
    std::vector<std::string> entries_;
    std::vector<unsigned> attribs_;
    std::size_t next_ = 0;
    // DOS: an entry is taken when its attribute bits under select_mask_ are select_want_
    unsigned select_mask_ = 0, select_want_ = 0;
    bool open_ = false;
    unsigned char record_[DOS_FIND_RECORD_BYTES + 1];  // a zero byte after the name, always
    char pattern_[DOS_FIND_PATTERN_CHARS + 1];
};
// 0 when a match was found and stored in the record, -1 when there is none.
// Ordinary files always match (but for FIND_DIRECTORIES_ONLY); hidden,
// system and directory entries only when their bit is in the mask.
// Wildcards * and ? match without case.
// DOS gives matches in its own order; the host, whose folders have none,
// sorts them (search_order).
int dos_findfirst(const char* pattern, unsigned mask, dos_find* rec);
int dos_findnext(dos_find* rec);

// ---- handles -----------------------------------------------------------
int dos_dup(int handle);                    // new handle or -1
int dos_dup2(int handle, int target);       // 0 or -1
int dos_close(int handle);                  // 0 or -1
int dos_open_write(const char* path);       // create or empty; handle or -1
int dos_open_read(const char* path);        // handle or -1
long dos_read(int handle, void* buf, unsigned long size);
long dos_write(int handle, const void* buf, unsigned long size);
// 1 when `handle` is open on a file, 0 on a device (whose reads may never
// end) or anything else.
int dos_handle_is_file(int handle);

// Writes `length` bytes of text and a line end to standard output, as
// std::fwrite and std::putchar('\n') would. The text holds no line end.
void dos_put_line(const char* text, std::size_t length);

// ---- buffered text files -------------------------------------------------
// Opens a DOS path as a stdio stream; mode "r" or "w". NUL names the null device.
std::FILE* dos_fopen(const char* path, const char* mode);
// Reads one line, or as much of it as fits: at most size-1 bytes, stopping
// after a line feed, as a text mode read (a carriage return right before a
// line feed is dropped). The bytes stored may hold zero bytes; a zero
// follows them. Returns how many bytes were stored (the line ended when the
// last is a line feed), 0 at the end of the file, or -1 on a read error,
// after which the file is not read any further.
long dos_read_line(char* buf, std::size_t size, std::FILE* file);
// Turns every '/' among the `length` bytes at text into '\', the separator
// of DOS paths, in place: a line of a file list as DOS names its file.
void dos_to_backslashes(char* text, std::size_t length);
// Gives file `from` the name `to`, replacing a file of that name. 0 or -1.
int dos_rename(const char* from, const char* to);
// Copies file `from` (a file: a device or folder is refused) into a new or
// emptied file `to`, stopping once more than `limit` bytes went (enough to
// tell that the file is longer). 0, or -1 when it could not be read or
// written whole.
int dos_copy_file(const char* from, const char* to, unsigned long limit = ~0ul);

// ---- programs ----------------------------------------------------------
// Starts a program found the DOS way (a path when it has a drive or a
// separator, else the current directory and then PATH, trying the name
// and .COM, .EXE, .BAT) with the given arguments after argument zero, and
// waits for it. Returns its exit code, or -1 when it cannot be started.
// Standard output is flushed first.
int dos_run(const char* program, const std::vector<std::string>& args);
// As dos_run, for a program that changes nothing outside folder `folder` (a
// DOS path), or nothing at all when `folder` is null, as an unpacker does:
// what MOVRA remembers of the other folders (the program search's answers
// along PATH) then holds.
int dos_run_within(const char* folder, const char* program, const std::vector<std::string>& args);
// As dos_run, but the program is stopped after timeout_seconds (> 0) and the
// run then counts as failed (exit code 255 is returned). With `watched` (a
// DOS path), the host also stops it as soon as that file grows past `limit`
// bytes (a download that sends more than it should); DOS, which runs one
// program at a time, cannot.
int dos_run_timed(const char* program, const std::vector<std::string>& args,
                  unsigned timeout_seconds, const char* watched = nullptr, unsigned long limit = 0);
// The form in which a path must be given to an outside program. On DOS the
// path itself; on a host that maps drives, the file it names.
std::string dos_native_path(const char* path);
// The separator of the directory list in environment variable `variable`
// (PATH has the host's own; every other list uses ';').
char dos_list_separator(const char* variable);
// 0 when `path` names a program that dos_run could start (a candidate of a
// PATH search, such as DIR\UNZIP.EXE), -1 otherwise.
int dos_program_exists(const char* path);

// ---- temporary names -----------------------------------------------------
// Replaces the six X that end the template's name (`suffix` follows them in
// the template) by a letter and five digits, and creates that file in the
// current directory exclusively (never an existing file or link), empty and
// for this user only; the next letter is tried while the name is taken. The
// file is removed on a signal until dos_unlink deletes it, which the caller
// owes. Returns the template, or nullptr when it lacks the six X or no letter
// gives a new file.
char* dos_mktemp(char* templ, const char* suffix = "");

// ---- the store's lock ---------------------------------------------------------
// What dos_lock_folder answers while another run holds the lock.
inline constexpr int LOCK_BUSY = -2;
// Takes the lock of folder `path` for this run, trying for up to
// wait_seconds (0: once). Another run asking for it waits; the system lets
// go of it when this run ends, however it ends, and no program MOVRA starts
// holds it. Nothing is written: no file stands for the lock. Returns a lock
// handle (>= 0), LOCK_BUSY, or -1 when the folder cannot be locked here.
// Where one program runs at a time (DOS), nothing is locked and every call
// on a folder gives a handle.
int dos_lock_folder(const char* path, unsigned wait_seconds);
// Lets go of a lock that dos_lock_folder gave.
void dos_unlock_folder(int lock);

// ---- private folders ---------------------------------------------------------
// Makes a new folder of a random 8-character name in `parent`, created
// exclusively and for this user only, and writes its DOS path to out (size
// bytes). It is removed on a signal until dos_remove_private_dir. 0 or -1.
int dos_make_private_dir(const char* parent, char* out, std::size_t size);
// Removes such a folder with everything in it (links removed, not followed).
int dos_remove_private_dir(const char* path);

// ---- signals -----------------------------------------------------------------
// From now on an interrupt, termination or hang-up ends MOVRA with exit code
// 128 + the signal's number, after the running program is stopped, the
// terminal is given back and temporary files and private folders are removed.
// Output not yet flushed is dropped rather than printed half.
void dos_trap_signals();

// ---- memory ------------------------------------------------------------------
// Ends MOVRA with "Insufficient memory." on the console and exit code 7 (as
// memory that runs out does, leaving what a kill leaves) when the stack has
// less room left than the deepest work below a package operation takes, so
// that it never runs into the data below it. Called where the package
// operations go one within another. A no-op where the stack is the system's.
void dos_check_stack();

// ---- keyboard and console --------------------------------------------------
int dos_kbhit();       // 1 when a key is waiting to be discarded, else 0
int dos_getch();       // one key without echo; 0 at end of input
int dos_getche();      // one key with echo; 0 at end of input
void dos_putch(int c); // one character to the console, unbuffered

// ---- clock -----------------------------------------------------------------
// The system's local date as the number YYYYMMDD (2024-05-01 is 20240501),
// or 0 when it cannot be told.
unsigned long dos_today();

// ---- environment -----------------------------------------------------------
// The variable's value, or nullptr when it is unset.
const char* dos_getenv(const char* name);
