// What every layer of the program shares: the result codes, the modes, the
// limits and the global options.
#pragma once

#include <cstddef>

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
inline constexpr int MODE_LOOK = 9;     // what the repositories offer
inline constexpr int MODE_UP = 10;      // upgrades from the repositories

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
inline constexpr unsigned NEEDS_DEPTH_MAX = 32;               // installs of needs, one within another

// Temporary files live in the package store, beside the list they become,
// under a name that dos_mktemp makes of this template: a letter, five
// digits and an extension no record of the store has. A run that ends
// before it deletes its own (killed, the power gone) leaves them for the
// next install or removal to recognise and take away.
inline constexpr const char* STORE_TEMP_TEMPLATE = "XXXXXX.TMP";
inline constexpr const char* STORE_TEMP_SUFFIX = ".TMP";
// The file that older MOVRAs took the store's lock on, and left there
// empty. The lock is now the store folder's own; the holder takes such an
// empty file away.
inline constexpr const char* OLD_LOCK_NAME = "MOVRA.LCK";

// Global options, written at start-up and read everywhere.
extern int run_mode;
extern int force;
extern int extract_only;
extern char desc_field[DESC_FIELD_MAX + 1];
extern const char* dosdir;
extern const char* comspec;
