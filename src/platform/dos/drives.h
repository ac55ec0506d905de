// Drives as DOS knows them.
#pragma once

namespace dos {

// False when `path` starts with a drive and a colon, and DOS has no such
// drive.
bool drive_exists(const char* path);

}  // namespace dos
