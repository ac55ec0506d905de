// Package operations: the dispatcher and everything it does to packages,
// with the result codes, modes and global options shared by the program.
#pragma once

#include <cstddef>
#include <cstdio>

// Result codes; the last package's code becomes the exit code.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_UNRESOLVED_DEPS = 1;
inline constexpr int EXIT_INVALID_NAME = 2;
inline constexpr int EXIT_INVALID_ENV = 3;
inline constexpr int EXIT_INVALID_ARGS = 4;
inline constexpr int EXIT_ABORTED = 5;
inline constexpr int EXIT_NO_UNPACKER = 6;
inline constexpr int EXIT_NO_MEMORY = 7;
inline constexpr int EXIT_REMOVE_INCOMPLETE = 8;
inline constexpr int EXIT_EXTRACT_FAILED = 9;
inline constexpr int EXIT_SWITCH_OK = 10;
inline constexpr int EXIT_SWITCH_FAILED = 11;
inline constexpr int EXIT_INVALID_PATH = 255;

// Modes.
inline constexpr int MODE_REMOVE = 1;
inline constexpr int MODE_CHECK = 2;
inline constexpr int MODE_CONFIGURE = 3;
inline constexpr int MODE_DISPLAY = 4;
inline constexpr int MODE_INSTALL = 5;
inline constexpr int MODE_DESC = 6;
inline constexpr int MODE_HELP_EXTENDED = 7;
inline constexpr int MODE_LEGACY = 8;

// Limits.
inline constexpr std::size_t PATH_MAX_CHARS = 143;            // composed paths
inline constexpr std::size_t PATH_BUF_SIZE = PATH_MAX_CHARS + 1;
inline constexpr std::size_t PKG_NAME_MAX = 8;                // 8.3 base name
inline constexpr std::size_t DESC_FIELD_MAX = 14;             // /DESC:FIELD
inline constexpr std::size_t DEPENDS_PIECE_CHARS = 29;        // depends.txt read size
inline constexpr std::size_t DEPENDS_OTHER_MAX = 13;          // alternative name
inline constexpr std::size_t NEEDS_PIECE_CHARS = 12;          // needs.txt first line
inline constexpr std::size_t LIST_PIECE_CHARS = 281;          // file-list read size
inline constexpr std::size_t LSM_PIECE_CHARS = 4095;          // LSM line read size
inline constexpr std::size_t LSM_VALUE_SIZE = 4096;           // LSM value buffer

// Global options, written at start-up and read everywhere.
extern int run_mode;
extern int force;
extern int extract_only;
extern char desc_field[DESC_FIELD_MAX + 1];
extern const char* dosdir;
extern const char* comspec;

// Finds what `spec` names and applies `mode` (MODE_REMOVE..MODE_DESC) to
// each match. Returns a result code. Re-entrant: every call owns its search.
int process_package(const char* spec, int mode);

// Installs or upgrades one archive. Returns the result code and sets *stop
// when the dispatcher must return at once.
int install_package(const char* archive, const char* pkg_name, int* stop);

// Takes an installed package off the disk. 0, or -1 when incomplete.
int remove_package(const char* name, int binary_pkg);

// True when the records under NAME followed by the legacy letter (x when
// binary_pkg is set, else s) may be taken for NAME's legacy records: false
// when they are a package of its own, such as FOOX beside FOO, which keeps
// its LSM as appinfo\NAMEx.LSM.
bool legacy_records(const char* name, int binary_pkg);

// Reads the next entry of a file list, in pieces of LIST_PIECE_CHARS:
// separators turned to '\', the line end and one trailing '\' cut. The
// rest of a line too long for one read is passed over. False at its end.
bool read_list_entry(std::FILE* list, char (&entry)[LIST_PIECE_CHARS + 1]);

// True when a file-list entry (backslashes, line end cut) stays inside the
// folder it is taken from by its words alone: not rooted, no drive, no "..".
bool list_entry_inside(const char* entry);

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
