/*
 * Splits a ';'-separated list into entries, one per call, and joins an entry's location with a
 * file name. The walk keeps just a pointer to the unread text, so the value must stay in place
 * while the walk or its entries are in use. The other two functions read an entry that
 * pkgdirs_next has filled.
 */
#include "archive/repository.h"

#include <cstring>
#include <string_view>

#include "base/text.h"

namespace {

constexpr const char* REMOTE_SCHEMES[] = {"http://", "https://", "ftp://"};

}  // namespace

bool pkgdirs_next(pkgdirs_walk& walk, pkgdirs_entry& entry) {
    const char* text = walk.rest;
    if (!text) return false;
    const char* end = std::strchr(text, ';');
    const std::size_t length = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
    // For "A;;" the rest after A is ";", which gives one empty entry and then ends the walk.
    walk.rest = !end || end[1] == '\0' ? nullptr : end + 1;

    // These defaults describe a plain folder, so the early returns below leave a complete entry,
    // even when the caller reuses one.
    entry.text = text;
    entry.length = length;
    entry.repo[0] = '\0';
    entry.location = text;
    entry.location_length = length;
    entry.remote = false;
    const char* equals = static_cast<const char*>(std::memchr(text, '=', length));
    if (!equals) return true;
    const std::size_t repo_length = static_cast<std::size_t>(equals - text);
    if (!valid_repo_name(text, repo_length)) return true;
    // The copy relies on the name check to keep repo_length within the array.
    std::memcpy(entry.repo, text, repo_length);
    entry.repo[repo_length] = '\0';
    entry.location = equals + 1;
    entry.location_length = length - repo_length - 1;
    const std::string_view location(entry.location, entry.location_length);
    for (const char* scheme : REMOTE_SCHEMES)
        if (starts_nocase(location, scheme)) entry.remote = true;
    return true;
}

bool same_repository(const pkgdirs_entry& a, const pkgdirs_entry& b) {
    // Without the first test, two plain folders would match by their empty names.
    return a.repo[0] != '\0' && equals_nocase(a.repo, b.repo);
}

bool repository_file(const pkgdirs_entry& entry, const char* file, char* out, std::size_t size) {
    const std::size_t n = entry.location_length;
    if (n == 0) return false;
    const char last = entry.location[n - 1];
    const bool separated = entry.remote ? last == '/' : is_separator(last);
    const char* separator = separated ? "" : entry.remote ? "/" : "\\";
    return compose_sized(out, size, "%.*s%s%s", static_cast<int>(n), entry.location, separator, file);
}
