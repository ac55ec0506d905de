// The host's drive mapping: which host folder each DOS drive stands for,
// and the fold by which DOS names compare. Public to the host programs
// beside MOVRA (the DOSBox bridge mounts the same drives); the other
// headers of this folder are the POSIX layer's own.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace posix {

inline constexpr int DRIVES = 26;

// The host folder that variable MOVRA_DRIVE_X names for drive `drive` (0
// for A), trailing slashes dropped; "" when the variable is unset or empty.
std::string drive_setting(int drive);

// The host folder of drive `drive` (0 for A), "" when it is not mapped: its
// setting, and the host root for C: while MOVRA_DRIVE_C is unset.
std::string drive_root(int drive);

// The host path of the exact spelling: drives mapped, separators turned,
// . and .. taken out, nothing looked up. Empty when the path lies on an
// unmapped drive or is empty.
std::string exact(std::string_view path);

// The drive (0 for A) whose folder holds host path `host` once . and ..
// are taken out as text (relative paths from the working directory), the
// longest mapping wins; `rel` gets the rest below that folder ("" for its
// root, parts separated by '/'). -1 when the path lies on no drive.
int drive_of_native(std::string_view host, std::string& rel);

// The name in upper case, as DOS compares names: a to z folded, nothing else.
inline std::string folded(std::string_view name) {
    std::string r(name);
    for (char& c : r) c = fold_upper(c);
    return r;
}

}  // namespace posix
