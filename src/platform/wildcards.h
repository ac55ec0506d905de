// DOS wildcard matching and search order, shared by every platform's
// directory search so that both builds list the same names in one order.
#pragma once

#include <string_view>

#include "platform/platform.h"

// `*` and `?` without case; "NAME.*" also matches NAME without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);
// Hidden, system and directory entries only when their bit is in the mask;
// with FIND_DIRECTORIES_ONLY nothing but directories.
inline bool search_selects(unsigned attrib, unsigned mask) {
    if ((mask & FIND_DIRECTORIES_ONLY) && !(attrib & ATTR_DIRECTORY)) return false;
    return (attrib & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
}
// The order in which a search returns its matches: without case, then
// shorter first, then by bytes.
bool search_order(std::string_view a, std::string_view b);
