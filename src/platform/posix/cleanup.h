// The temporary files and private folders that a signal removes.
#pragma once

#include <string>
#include <string_view>

namespace posix {

// A host file or folder that a signal removes, until it is forgotten.
void cleanup_add(const std::string& host, bool folder);
void cleanup_forget(const std::string& host);
// The host path of a DOS path when some path is registered, else "" (no look-up).
std::string cleanup_host(std::string_view path);

}  // namespace posix
