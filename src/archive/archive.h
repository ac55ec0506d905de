// Package sources and archives: the unpacker front end, package location
// and download, and redirection of the standard handles.
#pragma once

#include "base/base.h"

inline constexpr int UNPACK_LIST = 0;
inline constexpr int UNPACK_ALL = 1;
inline constexpr int UNPACK_METADATA = 2;
inline constexpr int UNPACK_CONTENT = 3;

// No saved output handle (for find_in_pkgdirs).
inline constexpr int NO_SAVED_HANDLE = -1;

// Runs the unpacker for one step; list_path is used by UNPACK_LIST only.
// Returns EXIT_OK, EXIT_NO_UNPACKER or EXIT_EXTRACT_FAILED. With `listed`,
// UNPACK_LIST also tells whether the unpacker ran and listed the archive
// without failing (a listing's failure is otherwise no failure of the step);
// the other steps tell there whether an unpacker that was found could do
// the step at all (it started, and did not run out of memory or disk space).
int unpack_package(const char* archive, int step, const char* list_path = nullptr,
                   bool* listed = nullptr);
// 0 or EXIT_EXTRACT_FAILED, after printing a message where one is due.
int report_unpack_status(const char* archive, int step, int status);
// Turns a 7-Zip listing into a plain list of member names, in place (through
// a temporary file beside it); a file in another layout is left as it is. 0, or -1 when the list could not be
// read or written whole (it is then left as it was).
int convert_7z_listing(const char* list_path);

// The first existing "ENTRY\file" of the list in environment variable
// `variable`, or nullptr. Points into a static buffer that the next call
// overwrites. With a saved handle, a failure restores standard output from
// it and prints "Archiver not in path.".
const char* find_in_pkgdirs(const char* file, const char* variable, int saved);
// Downloads a URL (http://, https:// or ftp://) into a new private folder
// under TEMP, under the URL's last segment, which must be a valid 8.3 name
// without wildcards. Returns the file's path (a static buffer that the next
// call overwrites) or nullptr; a failed download leaves no folder behind.
const char* fetch_package(const char* url);
// Removes the last download's folder with everything in it.
void discard_download();
// Makes a new private folder under TEMP (see dos_make_private_dir) and
// writes its path to `out`: false when TEMP is unset or no folder could be
// made (`out` is then "").
bool make_private_folder(char (&out)[PATH_BUF_SIZE]);
// Runs the downloader, as fetch_package does: "WGET -O TARGET URL", else
// "HTGET URL -o TARGET", its output kept off the console. Its exit code, or
// -1 when neither starts. With a `limit`, the host stops it once TARGET
// grows past that many bytes.
int download(const char* url, const char* target, unsigned long limit = 0);

// Points a standard handle at a file ("NUL" or a path); returns the saved
// duplicate that restore_output gives back. With `opened`, tells whether
// the handle now writes to that file (else it is left as it was or on NUL).
int silence_output(const char* file, int handle, bool* opened = nullptr);
void restore_output(int saved, int handle);
