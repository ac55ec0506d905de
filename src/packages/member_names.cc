// Which listed member names an install takes: the unpackers write some names
// otherwise than their listings spell them, and the removal and the link
// clean-up know a member by its listed name only.
#include "base/text.h"
#include "packages/packages.h"

namespace {

// What a character of a listed name is to the rule below.
enum : unsigned char { PLAIN, SLASH, BACKSLASH, DOT, CARET, FOREIGN };

// Characters no name of a DOS package holds that an unpacker on a host
// writes otherwise than listed, or that name a drive: control characters
// (unzip drops them, 7-Zip lists a line feed as "_"), the byte 0xFF (unzip
// drops it) and the colon.
constexpr unsigned char class_of(unsigned c) {
    if (c < 0x20 || c == 0x7F || c == 0xFF || c == ':') return FOREIGN;
    return c == '/' ? SLASH : c == '\\' ? BACKSLASH : c == '.' ? DOT : c == '^' ? CARET : PLAIN;
}

struct classes {
    unsigned char of[256];
    constexpr classes() : of() {
        for (unsigned c = 0; c < 256; ++c) of[c] = class_of(c);
    }
};
constexpr classes CLASSES;

}  // namespace

bool member_name_safe(std::string_view line, std::string_view pkg_name, bool backslash_separates) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
    const unsigned char* end = p + line.size();
    const auto separator = [&](unsigned char k) { return k == SLASH || (k == BACKSLASH && backslash_separates); };
    // A folder member ends in one separator.
    if (p != end && separator(CLASSES.of[end[-1]])) --end;
    if (p == end) return false;
    const unsigned char* part = p;
    bool dots_only = true;
    int parts = 0;
    bool store = false;
    for (;; ++p) {
        const unsigned char k = p == end ? static_cast<unsigned char>(SLASH) : CLASSES.of[*p];
        if (k == PLAIN) {
            dots_only = false;
            continue;
        }
        if (separator(k)) {
            // Every part a plain name: no root, no doubled separator, no
            // "." or ".." (the unpackers drop them), nor a name of dots.
            if (dots_only) return false;
            const std::string_view name(reinterpret_cast<const char*>(part), static_cast<std::size_t>(p - part));
            // In the store only the package's own script folder.
            if (++parts == 1) store = equals_nocase(name, STORE_FOLDER);
            else if (parts == 2 && store && !equals_nocase(name, pkg_name)) return false;
            if (p == end) return true;
            part = p + 1;
            dots_only = true;
        } else if (k == CARET) {
            // unzip lists a control character c as "^" and c + 64 ("^A" for 1).
            if (p + 1 < end && p[1] >= '@' && p[1] <= '_') return false;
            dots_only = false;
        } else if (k != DOT) {
            return false;  // a foreign character, or a backslash that is part of a name
        }
    }
}
