// DOS paths as host paths: drives mapped, both separators, names matched
// without case (exact spelling first), NUL the null device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace posix
