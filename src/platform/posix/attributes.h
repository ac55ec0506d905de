// DOS attribute bits of a host entry.
#pragma once

#include <string>

#include <sys/stat.h>

namespace posix {

// The bits of host entry `host`, whose lstat is `st`.
unsigned attributes_of(const std::string& host, const struct stat& st);

}  // namespace posix
