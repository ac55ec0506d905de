// Where a DOS path starts on the host: a drive's root, its current
// directory, the host root, or the current directory.
#pragma once

#include <string>
#include <string_view>

namespace posix {

struct split_path {
    std::string base;   // host folder the path starts from
    std::string limit;  // the folder .. never climbs above
    std::size_t rest = 0;
    bool ok = true;
};

// The start of DOS path `p` and where the rest of it begins. A path with
// neither drive nor root stays relative to the current directory (an empty
// base): the host resolves it without asking where that is. Not ok on an
// unmapped drive.
split_path start_of(std::string_view p);

// The root of the drive that holds host folder `cwd`, or the host's root.
std::string current_limit(const std::string& cwd);

}  // namespace posix
