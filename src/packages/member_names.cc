// Which listed member names an install takes: the unpackers write some names
// otherwise than their listings spell them, and the removal and the link
// clean-up know a member by its listed name only.
#include "base/text.h"
#include "packages/packages.h"

namespace {

constexpr std::string_view STORE_PART = "PACKAGES";

// Characters no name of a DOS package holds that an unpacker on a host
// writes otherwise than listed, or that name a drive: control characters
// (unzip drops them, 7-Zip lists a line feed as "_"), the byte 0xFF (unzip
// drops it) and the colon.
bool foreign(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xFF || c == ':'; }

}  // namespace

bool member_name_safe(std::string_view line, std::string_view pkg_name, bool backslash_separates) {
    const char* p = line.data();
    const char* end = p + line.size();
    // The separators: '/', and '\\' where it is one.
    const char other = backslash_separates ? '\\' : '/';
    // A folder member ends in one separator.
    if (p != end && (end[-1] == '/' || end[-1] == other)) --end;
    if (p == end) return false;
    const char* part = p;
    bool dots_only = true;
    int parts = 0;
    bool store = false;
    for (;; ++p) {
        if (p == end || *p == '/' || *p == other) {
            // Every part a plain name: no root, no doubled separator, no
            // "." or ".." (the unpackers drop them), nor a name of dots.
            if (dots_only) return false;
            const std::string_view name(part, static_cast<std::size_t>(p - part));
            // In the store only the package's own script folder.
            if (++parts == 1) store = equals_nocase(name, STORE_PART);
            else if (parts == 2 && store && !equals_nocase(name, pkg_name)) return false;
            if (p == end) return true;
            part = p + 1;
            dots_only = true;
            continue;
        }
        const char c = *p;
        if (foreign(static_cast<unsigned char>(c)) || c == '\\') return false;
        // unzip lists a control character c as "^" and c + 64 ("^A" for 1).
        if (c == '^' && p + 1 < end && p[1] >= '@' && p[1] <= '_') return false;
        if (c != '.') dots_only = false;
    }
}
