// Shared pieces of the fuzz targets: one scratch DOS tree per process,
// drive C: mapped into it, canaries outside DOSDIR that must never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace fuzz {

// Host folders of the scratch tree. Drive C: is root/c; DOSDIR is C:\DOS,
// the current directory C:\WORK. Canaries: root/canary (beside drive C:)
// and C:\CANARY (on it, outside DOSDIR).
struct tree {
    std::string root;
    std::string drive_c;
    std::string dos;
    std::string work;
};

// Makes the scratch tree and the environment once per process: drives
// mapped, DOSDIR and COMSPEC set (COMSPEC names no program, so no script
// can start), PATH an empty folder, MOVRA, LANG, NLSPATH, PKGDIRS, TEMP and
// the unpackers' variables cleared; standard input and output /dev/null.
const tree& setup();

// Empties DOSDIR and the current directory and makes C:\WORK current.
void reset();

// Back to the options every run starts with.
void reset_globals();

// Records everything under the scratch root except the given host folders
// (and DOSDIR and C:\WORK, always allowed to change); call once, when the
// target's own fixtures are in place.
void freeze_outside(const std::vector<std::string>& allowed_to_change = {});
// abort() when anything recorded by freeze_outside changed (the canaries
// above all), /dev/null is no longer a device, or the host's current
// directory is not C:\WORK.
void check_outside();

// Host-side helpers.
void write_file(const std::string& host_path, std::string_view content);
bool read_file(const std::string& host_path, std::string& out);
void make_dir(const std::string& host_path);
void make_link(const std::string& target, const std::string& host_path);
bool exists(const std::string& host_path);
// Entries of a host folder (names only), "" when it cannot be read.
std::vector<std::string> list_dir(const std::string& host_path);
void remove_all(const std::string& host_path);

// Splits the input at NUL bytes into at most `max_words` words, each in a
// heap block of its own size so that a read past its end is caught.
std::vector<std::vector<char>> split_words(const uint8_t* data, std::size_t size, std::size_t max_words);

// abort() with a message on standard error.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

// Starts one input: the scratch tree emptied and the globals as at start.
const tree& begin_case();

// The input after its three header bytes, cut in two at the offset that
// header bytes 1 and 2 give (modulo the length, plus one).
std::pair<std::string, std::string> split_rest(const uint8_t* data, std::size_t size);

}  // namespace fuzz
