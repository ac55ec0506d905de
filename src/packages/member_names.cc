// Which listed member names an install takes: the unpackers write some names
// otherwise than their listings spell them, and the removal and the link
// clean-up know a member by its listed name only.
#include "base/text.h"
#include "packages/packages.h"

namespace {

constexpr std::string_view STORE_PART = "PACKAGES";

// unzip lists a control character c as "^" and c + 64 ("^A" for 1) and
// writes nothing in its place.
bool unzip_control_sign(char after) { return after >= '@' && after <= '_'; }

// Characters no name of a DOS package holds that an unpacker on a host
// writes otherwise than listed, or that name a drive: control characters
// (unzip drops them, 7-Zip lists a line feed as "_"), the byte 0xFF (unzip
// drops it) and the colon.
bool foreign(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xFF || c == ':'; }

}  // namespace

bool member_name_safe(std::string_view line, std::string_view pkg_name, bool backslash_separates) {
    const auto separator = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
    // A folder member ends in one separator.
    if (!line.empty() && separator(line.back())) line.remove_suffix(1);
    if (line.empty()) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (foreign(static_cast<unsigned char>(c)) || (c == '\\' && !backslash_separates)) return false;
        if (c == '^' && i + 1 < line.size() && unzip_control_sign(line[i + 1])) return false;
    }
    // Every part a plain name: no root, no doubled separator, no "." or
    // ".." (the unpackers drop them), nor a name of dots alone.
    bool store = false;
    std::size_t part_number = 0;
    for (std::size_t at = 0;;) {
        std::size_t end = at;
        while (end < line.size() && !separator(line[end])) ++end;
        const std::string_view part = line.substr(at, end - at);
        if (part.find_first_not_of('.') == std::string_view::npos) return false;
        ++part_number;
        // In the store only the package's own script folder.
        if (part_number == 1) store = equals_nocase(part, STORE_PART);
        if (part_number == 2 && store && !equals_nocase(part, pkg_name)) return false;
        if (end == line.size()) return true;
        at = end + 1;
    }
}
