// Host paths as text: joined, compared, cut into folder and name, with . and
// .. taken out. Nothing here looks at the file system but the working
// directory and realpath.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unistd.h>

namespace posix {

inline std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// True when host path `path` is folder `root` or lies below it.
inline bool under(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Strictly below the folder.
inline bool lies_under(const std::string& path, const std::string& folder) {
    return path != folder && under(path, folder);
}

// What follows `root` in `path`, which lies under it ("" for the root itself).
inline std::string relative_to(const std::string& path, const std::string& root) {
    if (path.size() <= root.size()) return "";
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

// The working directory, "" when it cannot be told.
inline std::string host_cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// `name` in folder `dir`; relative to the current directory when `dir` is "".
inline std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// A whole host path, without a trailing slash.
inline std::string whole(const std::string& host) {
    return strip_trailing_slashes(host.empty() || host[0] == '/' ? host : join(host_cwd(), host));
}

inline std::string parent_of(const std::string& p) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// A host path with . and .. taken out, as text.
inline std::string lexical(const std::string& p) {
    std::string out;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            std::size_t k = out.rfind('/');
            out.erase(k == std::string::npos ? 0 : k);
            continue;
        }
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

// The path with every link followed, "" when it names nothing.
inline std::string real_path_of(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Answers of real_path_of, remembered until forget(): realpath looks at
// every part of a path. Each owner says how long its answers hold.
class real_path_memo {
public:
    const std::string& of(const std::string& p) {
        auto known = known_.find(p);
        if (known != known_.end()) return known->second;
        return known_.emplace(p, real_path_of(p)).first->second;
    }
    void forget() { known_.clear(); }

private:
    std::unordered_map<std::string, std::string> known_;
};

}  // namespace posix
