// The paths of the package store, DOSDIR\packages: every record of a
// package, in either of its two layouts, and the store's own files are
// named here and nowhere else.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/base.h"

// The store's folder as DOSDIR and a file list name it, and its part of a
// path after DOSDIR.
inline constexpr char STORE_FOLDER[] = "packages";
inline constexpr std::size_t STORE_FOLDER_LENGTH = sizeof STORE_FOLDER - 1;
inline constexpr char STORE_PATH[] = "\\packages\\";
inline constexpr std::size_t STORE_PATH_LENGTH = sizeof STORE_PATH - 1;

// A package's records lie in one of two layouts: the current one under the
// package's name, and that of the legacy argument form under the name and
// a letter, x for a binary package and s for a source one. The letter of
// the current layout is none.
inline constexpr char CURRENT_LAYOUT = '\0';
inline constexpr char legacy_letter(int binary_pkg) { return binary_pkg ? 'x' : 's'; }

// The store's path and a record's name after it into `out`:
// DOSDIR\packages\ + NAME + the layout's letter + `tail` (".lst" for the
// file list, "" for the script folder, "\\remove.bat" for a file in it).
// NAME may be any name of the store's top: a pattern ("*"), a temporary
// file's template, a repository's record. False when the path would not fit
// (at most PATH_MAX_CHARS characters; `out` then holds nothing to use).
bool store_path(char (&out)[PATH_BUF_SIZE], const char* name, char letter, const char* tail);
[[gnu::always_inline]] inline bool store_path(char (&out)[PATH_BUF_SIZE], const char* name, const char* tail = "") {
    return store_path(out, name, CURRENT_LAYOUT, tail);
}

// The same in two halves, for a caller that builds many paths while DOSDIR
// stays: store_prefix writes DOSDIR\packages\ into `out` and gives its
// length (0 when it does not fit), store_path_after puts a record's name
// after the first `prefix` characters of `out`.
std::size_t store_prefix(char (&out)[PATH_BUF_SIZE]);
bool store_path_after(char (&out)[PATH_BUF_SIZE], std::size_t prefix, const char* name, char letter,
                      const char* tail);

// The store's folder itself, DOSDIR\packages. False when it does not fit.
bool store_folder(char (&out)[PATH_BUF_SIZE]);

// A path that store_path wrote, as it reads from DOSDIR as the current
// directory: packages\NAME...
inline const char* from_dosdir(const char* path) { return path + std::strlen(dosdir) + 1; }
