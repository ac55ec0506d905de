// Symbolic links on the host: whether a path stays inside a folder once
// every link is followed, and which entries are links at all.
#include "platform/platform.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/fault.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/host_path.h"
#include "platform/posix/resolve.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The physical folder. One answer is remembered per caller slot while the
// folder stays the same one (same device and inode): removals ask for the
// same folder many times in a row, with changes in between that make the
// folder memo forget its real paths.
struct physical_memo {
    std::string in, out;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool physical_dir(const std::string& relative_or_not, std::string& out, physical_memo& memo) {
    // A relative name must not match one remembered from another current
    // directory, whose folder's inode may since have been handed out again.
    const std::string dir = posix::whole(relative_or_not);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (dir == memo.in && st.st_dev == memo.dev && st.st_ino == memo.ino) {
        out = memo.out;
        return true;
    }
    std::string real = posix::real_path_of(dir);
    if (real.empty()) return false;
    memo = {dir, real, st.st_dev, st.st_ino};
    out = std::move(real);
    return true;
}

// Adds the names of the links in host folder `dir`. 1 when the folder was read, 0 when there is no such folder, -1
// when it could not be read to its end.
int links_in(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = opendir(dir.c_str());
    if (!d) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    int result = 1;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
            if (errno != 0) result = -1;
            break;
        }
        bool link = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN) {
            // The file system does not say: one look. An entry that cannot
            // be looked at counts as a link, for the caller to look closer.
            struct stat st;
            link = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
        }
        if (link) names.emplace_back(e->d_name);
    }
    closedir(d);  // a folder only read: nothing to lose on a failed close
    return result;
}

// The links of each folder asked about, by the folder's text as given,
// while nothing has changed or run since it was read; `read` as links_in
// gave it.
struct folder_links {
    int read = 0;
    std::vector<std::string> names;
};
std::unordered_map<std::string, folder_links> links_memo;
unsigned long links_memo_at = 0;
std::string last_folder;
const folder_links* last_links = nullptr;

bool rooted(std::string_view p) {
    return (!p.empty() && p[0] == '/') ||
           (p.size() > 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) && is_separator(p[2]));
}

}  // namespace

int dos_within(const char* path, const char* root, int follow_last) {
    FAULT_POINT(0);
    static physical_memo root_memo, parent_memo;
    std::string r;
    std::string host_root = posix::exact(root);
    if (host_root.empty()) return 0;
    if (!physical_dir(host_root, r, root_memo)) {
        host_root = posix::resolve(root);
        if (!physical_dir(host_root, r, root_memo)) return 0;
    }
    // The parent folder as spelled first; when that names nothing, as found
    // without case.
    std::string host = posix::strip_trailing_slashes(posix::exact(path));
    std::string parent, last, p;
    auto split = [&] {
        parent = posix::parent_of(host);
        const std::size_t slash = host.rfind('/');
        last = slash == std::string::npos ? host : host.substr(slash + 1);
    };
    split();
    if (!physical_dir(parent, p, parent_memo)) {
        host = posix::strip_trailing_slashes(posix::resolve(path));
        if (host.empty()) return 0;
        split();
        if (!physical_dir(parent, p, parent_memo)) return 0;
    }
    char buf[PATH_MAX];
    std::string full;
    if (last == "." || last == "..") {
        full = posix::lexical(p + "/" + last);
    } else {
        full = p == "/" ? "/" + last : p + "/" + last;
        struct stat st;
        if (follow_last && lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (realpath(full.c_str(), buf)) {
                full = buf;
            } else {
                ssize_t n = readlink(full.c_str(), buf, sizeof buf - 1);
                if (n < 0) return 0;
                buf[n] = '\0';
                full = posix::lexical(buf[0] == '/' ? std::string(buf) : p + "/" + buf);
            }
        }
    }
    return full.size() > r.size() && posix::under(full, r) ? 1 : 0;
}

int dos_is_symlink(const char* path) {
    std::string host;
    struct stat st;
    return posix::lstat_dos(posix::strip_trailing_slashes(path), host, st) && S_ISLNK(st.st_mode) ? 1 : 0;
}

int dos_has_links() { return 1; }

int dos_may_be_symlink(const char* path) {
    FAULT_POINT(1);
    std::string_view p(path);
    while (p.size() > 1 && is_separator(p.back())) p.remove_suffix(1);
    std::size_t cut = p.size();
    while (cut > 0 && !is_separator(p[cut - 1])) --cut;
    const std::string_view name = p.substr(cut);
    // A folder named from the current directory may be another one next
    // time, and "." and ".." are no names of their own: dos_is_symlink looks.
    if (!rooted(p) || cut == 0 || name.empty() || name == "." || name == ".." || name.find(':') != name.npos) return 1;
    const std::string_view folder = p.substr(0, cut);
    // Whatever MOVRA changed or ran since may have made links anywhere.
    if (links_memo_at != posix::changes_made()) {
        links_memo.clear();
        last_links = nullptr;
        links_memo_at = posix::changes_made();
    }
    if (!last_links || folder != last_folder) {
        last_folder.assign(folder);
        auto known = links_memo.find(last_folder);
        if (known == links_memo.end()) {
            folder_links f;
            f.read = links_in(posix::exact(folder), f.names);
            known = links_memo.emplace(last_folder, std::move(f)).first;
        }
        last_links = &known->second;
    }
    // A folder not read, or missing as spelled: dos_is_symlink looks.
    if (last_links->read != 1) return 1;
    for (const std::string& link : last_links->names)
        if (equals_nocase(link, name)) return 1;
    return 0;
}
