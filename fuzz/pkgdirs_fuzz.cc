// The PKGDIRS entries of repositories. The input is the variable's value
// (up to a zero byte); the entries, their repository names, locations and
// the paths of an index in them must match a plain model of the list.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/repository.h"
#include "support.h"

namespace {

// Folds ASCII letters only, so the result does not hang on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool repo_name(const std::string& s) {
    // One to eight characters: with an empty name refused, "=X" stays whole as a location.
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// "TEXT|REPO|LOCATION|remote or folder|PLACE OF INDEX.TXT" per entry.
std::vector<std::string> model(const std::string& value) {
    std::vector<std::string> out;
    // An empty value has no entries at all, while ";" alone gives one empty entry.
    if (value.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(';', start);
        const std::string text = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string repo, location = text;
        const std::size_t equals = text.find('=');
        // Only the first "=" can split, and only after a valid name: "C:\A=B" is one location,
        // since ":" and "\" are no name characters.
        if (equals != std::string::npos && repo_name(text.substr(0, equals))) {
            repo = text.substr(0, equals);
            location = text.substr(equals + 1);
        }
        const std::string l = lower(location);
        const bool remote = !repo.empty() && (l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0 ||
                                              l.rfind("ftp://", 0) == 0);
        std::string place = "-";
        if (!location.empty()) {
            const char last = location.back();
            // A backslash ends a folder but not a URL, which still gets its "/".
            const bool separated = remote ? last == '/' : last == '\\' || last == '/';
            place = location + (separated ? "" : remote ? "/" : "\\") + "INDEX.TXT";
            // Too long a path gives "-", as an empty location does; the loop below writes the same
            // when repository_file returns false.
            if (place.size() > PATH_MAX_CHARS) place = "-";
        }
        out.push_back(text + "|" + repo + "|" + location + "|" + (remote ? "remote" : "folder") + "|" + place);
        // One trailing ";" adds no entry: "A;" gives one, "A;;" gives two, the second empty.
        if (end == std::string::npos || end + 1 == value.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The input need not end in a zero byte, so the search for one is bounded by its size.
    const std::string value(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> got;
    pkgdirs_walk walk = pkgdirs_begin(value.c_str());
    pkgdirs_entry e;
    pkgdirs_entry first{};
    bool any = false;
    while (pkgdirs_next(walk, e)) {
        char place[PATH_BUF_SIZE];
        const bool made = repository_file(e, "INDEX.TXT", place, sizeof place);
        got.push_back(std::string(e.text, e.length) + "|" + e.repo + "|" + std::string(e.location, e.location_length) +
                      "|" + (e.remote ? "remote" : "folder") + "|" + (made ? place : "-"));
        // Each later entry is held against the first one, names compared without case; a first
        // entry without a name has no mirrors.
        if (any && same_repository(first, e) != (first.repo[0] && lower(first.repo) == lower(e.repo)))
            fuzz::fail("mirrors told wrongly");
        if (!any) first = e;
        any = true;
    }
    // Comparing the whole lists also catches missing, extra or reordered entries.
    if (got != model(value)) fuzz::fail("the entries differ from the model's for", value);
    return 0;
}
