// DOS paths resolved to host paths without case, the exact spelling first,
// and the form in which outside programs are given them.
#include "platform/platform.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/drives.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/host_path.h"
#include "platform/posix/resolve.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

bool present(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

// Resolves parts[i..] below existing folder `cur`. Returns how many parts
// exist along the best spelling found; `out` holds the path along it, the
// parts that do not exist keeping the spelling given.
std::size_t resolve_parts(const std::string& cur, const std::vector<std::string_view>& parts, std::size_t i,
                          std::string& out) {
    if (i == parts.size()) {
        out = cur;
        return i;
    }
    std::size_t best = i;
    out = cur;
    for (std::size_t k = i; k < parts.size(); ++k) out = posix::join(out, parts[k]);
    std::string exact = posix::join(cur, parts[i]);
    std::string tried;
    if (present(exact)) {
        best = resolve_parts(exact, parts, i + 1, out);
        if (best == parts.size()) return best;
    }
    // Other spellings of this part, when several differ only in case.
    for (const std::string& real : posix::find_nocase_all(cur.empty() ? "." : cur, parts[i])) {
        if (real == parts[i]) continue;
        std::size_t got = resolve_parts(posix::join(cur, real), parts, i + 1, tried);
        if (got > best) {
            best = got;
            out = tried;
            if (best == parts.size()) break;
        }
    }
    return best;
}

// The part of `p` that starts at `i`, up to the next separator; `i` moves
// past that separator.
std::string_view next_part(std::string_view p, std::size_t& i) {
    std::size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    return part;
}

// Splits a DOS path into its starting folder and its parts, with . and ..
// taken out as DOS takes them: lexically, never above the drive's root.
bool parse(std::string_view p, std::string& base, std::vector<std::string_view>& parts) {
    if (p.empty()) return false;
    posix::split_path s = posix::start_of(p);
    if (!s.ok) return false;
    base = s.base;
    std::string limit = s.limit;
    std::size_t i = s.rest;
    while (i <= p.size()) {
        std::string_view part = next_part(p, i);
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (!parts.empty()) {
            parts.pop_back();
        } else {
            if (base.empty()) {
                // Climbing above the current directory: now it must be known.
                base = posix::host_cwd();
                limit = posix::current_limit(base);
                if (base.empty()) base = limit;
            }
            if (base != limit && base != "/") {
                base.erase(base.rfind('/'));
                if (base.empty()) base = "/";
            }
        }
    }
    return true;
}

void collect_all(const std::string& cur, const std::vector<std::string_view>& parts, std::size_t i,
                 std::vector<std::string>& out, std::size_t limit) {
    if (out.size() >= limit) return;
    if (i == parts.size()) {
        out.push_back(cur.empty() ? "." : cur);
        return;
    }
    std::string exact = posix::join(cur, parts[i]);
    if (present(exact)) collect_all(exact, parts, i + 1, out, limit);
    for (const std::string& real : posix::find_nocase_all(cur.empty() ? "." : cur, parts[i]))
        if (real != parts[i]) collect_all(posix::join(cur, real), parts, i + 1, out, limit);
}

}  // namespace

namespace posix {

std::string resolve(std::string_view p) {
    // The exact spelling first: one look when it is right.
    std::string out = exact(p);
    if (out.empty() || present(out)) return out;
    std::string base;
    std::vector<std::string_view> parts;
    if (!parse(p, base, parts) || parts.empty()) return out;
    resolve_parts(base, parts, 0, out);
    return out;
}

std::string exact(std::string_view p) {
    if (p.empty()) return "";
    split_path s = start_of(p);
    if (!s.ok) return "";
    // One string, no look-ups: this runs for every member of a big package.
    std::string out = std::move(s.base);
    const std::size_t base_length = out.size();
    out.reserve(base_length + p.size() + 1);
    std::size_t appended = 0;
    std::size_t i = s.rest;
    while (i <= p.size()) {
        std::string_view part = next_part(p, i);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (appended == 0) {
                // Above the starting folder: the slow way knows the limits.
                std::string base;
                std::vector<std::string_view> parts;
                if (!parse(p, base, parts)) return "";
                for (std::string_view q : parts) base = join(base, q);
                return base.empty() ? "." : base;
            }
            std::size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos || slash < base_length ? base_length : slash);
            --appended;
            continue;
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
        ++appended;
    }
    return out.empty() ? "." : out;
}

bool lstat_dos(std::string_view p, std::string& host, struct stat& st) {
    host = exact(p);
    if (host.empty()) return false;
    if (lstat(host.c_str(), &st) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::string real = resolve(p);
    if (real == host) return false;
    host = std::move(real);
    return lstat(host.c_str(), &st) == 0;
}

std::vector<std::string> resolve_all(std::string_view p, std::size_t limit) {
    std::string base;
    std::vector<std::string_view> parts;
    std::vector<std::string> out;
    if (parse(p, base, parts)) collect_all(base, parts, 0, out, limit);
    return out;
}

bool names_nul(std::string_view p) { return equals_nocase(p.substr(name_start(p)), "NUL"); }

std::string resolve_for_open(std::string_view p) { return names_nul(p) ? std::string("/dev/null") : resolve(p); }

}  // namespace posix

std::string dos_native_path(const char* path) {
    std::string host = posix::resolve(path);
    // Outside programs get the whole path, wherever they look from.
    if (!host.empty() && host[0] != '/') {
        std::string cwd = posix::host_cwd();
        return host == "." ? cwd : posix::join(cwd, host);
    }
    if (!host.empty()) return host;
    std::string r(path);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}
