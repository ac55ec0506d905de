// The host's drive mapping: which host folder each DOS drive stands for.
// Public to the host programs beside MOVRA (the DOSBox bridge mounts the
// same drives); everything else of the POSIX layer stays in internal.h.
#pragma once

#include <string>
#include <string_view>

namespace posix {

// The host folder of drive `drive` (0 for A), "" when it is not mapped.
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

}  // namespace posix
