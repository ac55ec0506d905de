// DOS wildcard matching and search order, shared by every platform's
// directory search so that both builds list the same names in one order.
#pragma once

#include <string_view>

#include "platform/platform.h"

// `*` and `?` without case; "NAME.*" also matches NAME without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);
// What a search mask takes: an entry whose attribute bits under `bits` are
// `want`. The bits the mask refuses must be clear, the directory bit set
// when directories alone are asked for; directories alone from a mask that
// refuses them are nothing (a bit that no attribute value has, not even
// ATTR_UNREADABLE).
struct search_selection {
    unsigned bits, want;
};
constexpr search_selection selection_of(unsigned mask) {
    constexpr unsigned NO_ATTRIBUTE_BIT = 1u << 16;
    const unsigned needed = mask & FIND_DIRECTORIES_ONLY ? ATTR_DIRECTORY : 0;
    if (needed && !(mask & ATTR_DIRECTORY)) return {NO_ATTRIBUTE_BIT, NO_ATTRIBUTE_BIT};
    return {((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) | needed, needed};
}
constexpr bool selects(search_selection s, unsigned attrib) { return ((attrib ^ s.want) & s.bits) == 0; }
// Hidden, system and directory entries only when their bit is in the mask;
// with FIND_DIRECTORIES_ONLY nothing but directories.
constexpr bool search_selects(unsigned attrib, unsigned mask) { return selects(selection_of(mask), attrib); }
// The order in which a search returns its matches: without case, then
// shorter first, then by bytes.
bool search_order(std::string_view a, std::string_view b);
