// What Ctrl-C must not leave behind.
#pragma once

namespace dos {

// Registered temporary files and private folders, removed when Ctrl-C ends MOVRA.
void cleanup_add(const char* path, bool folder);
void cleanup_forget(const char* path);

}  // namespace dos
