// DOS directory searches: wildcards without case, attribute masks, and the
// whole state in the caller's record so that searches nest.
#include "platform/platform.h"
#include "platform/posix/attributes.h"
#include "platform/posix/fault.h"
#include "platform/posix/host_path.h"
#include "platform/posix/resolve.h"
#include "platform/wildcards.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>

// Nothing stays open between the calls.
dos_find::~dos_find() = default;

// Gathers every match into the record before giving out the first through dos_findnext(). The
// record is emptied first, so after a failed search a dos_findnext() on it also gives -1.
int dos_findfirst(const char* pattern, unsigned mask, dos_find* rec) {
    rec->entries_.clear();
    rec->attribs_.clear();
    rec->next_ = 0;
    FAULT_POINT(-1);
    std::string_view p(pattern);
    const std::size_t cut = name_start(p);
    std::string_view name_pat = p.substr(cut);
    std::string dir_part(p.substr(0, cut));
    // No folder part means the current directory. A closing separator is dropped, but kept in a
    // lone "\" and after a colon: "C:\" is the root, while "C:" would be the drive's current
    // directory.
    if (dir_part.empty()) dir_part = ".";
    else if (dir_part.size() > 1 && is_separator(dir_part.back()) && dir_part[dir_part.size() - 2] != ':')
        dir_part.pop_back();
    if (name_pat.empty()) return -1;
    std::vector<std::pair<std::string, unsigned>> found;
    const bool wild = name_pat.find_first_of("*?") != std::string_view::npos;
    if (!wild) {
        // One name: the path as resolve() finds it, exact spelling first.
        std::string host = posix::resolve(p);
        struct stat st;
        if (host.empty() || lstat(host.c_str(), &st) != 0) return -1;
        unsigned a = posix::attributes_of(host, st);
        if (!search_selects(a, mask)) return -1;
        // The name as the host spells it, not as the caller did. Without a slash rfind() gives
        // npos, and npos + 1 wraps to 0: the whole text.
        rec->entries_.push_back(host.substr(host.rfind('/') + 1));
        rec->attribs_.push_back(a);
        return dos_findnext(rec);
    }
    // Folders that differ only in case are one folder to DOS: list them all.
    constexpr std::size_t CASE_VARIANTS = 8;
    std::vector<std::string> dirs = posix::resolve_all(dir_part, CASE_VARIANTS);
    std::unordered_set<std::string> names;
    for (const std::string& dir : dirs) {
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string_view n(e->d_name);
            if (!wildcard_match(name_pat, n)) continue;
            // With several folders the first to hold a name wins, and resolve()'s folder comes
            // first. The set compares bytes, so names that differ in case all stay.
            if (dirs.size() > 1 && !names.emplace(n).second) continue;
            std::string host = posix::join(dir, n);
            struct stat st;
            // An entry deleted since readdir() gave it is passed over, not an error.
            if (lstat(host.c_str(), &st) != 0) continue;
            unsigned a = posix::attributes_of(host, st);
            if (!search_selects(a, mask)) continue;
            found.emplace_back(std::string(n), a);
        }
        closedir(d);
    }
    // readdir() promises no order.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return search_order(a.first, b.first); });
    for (auto& f : found) {
        rec->entries_.push_back(std::move(f.first));
        rec->attribs_.push_back(f.second);
    }
    return dos_findnext(rec);
}

int dos_findnext(dos_find* rec) {
    FAULT_POINT(-1);
    // At the end the record is emptied, so further calls keep giving -1.
    if (rec->next_ >= rec->entries_.size()) {
        rec->entries_.clear();
        rec->attribs_.clear();
        rec->next_ = 0;
        return -1;
    }
    // Points into entries_: good only until the record is searched anew, reaches its end or is
    // destroyed.
    rec->name = rec->entries_[rec->next_].c_str();
    rec->name_length = rec->entries_[rec->next_].size();
    rec->attrib = rec->attribs_[rec->next_];
    ++rec->next_;
    return 0;
}
