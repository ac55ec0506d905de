// Drives, current directories and resolution of DOS paths on the host.
#include "platform/platform.h"
#include "platform/posix/internal.h"

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DRIVES = 26;

// Each drive's own current directory, relative to its root in host
// spelling ("" for the root), and the root it was recorded under: a drive
// mapped elsewhere since starts again at its root.
struct drive_dir {
    std::string root;
    std::string rel;
};
drive_dir drive_dirs[DRIVES];

std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The mapping as the host spells it physically, so that it compares with
// what getcwd reports.
std::string physical(const std::string& p) {
    static std::unordered_map<std::string, std::string> cache;
    auto it = cache.find(p);
    if (it != cache.end()) return it->second;
    char buf[PATH_MAX];
    std::string r = realpath(p.c_str(), buf) ? std::string(buf) : p;
    cache.emplace(p, r);
    return r;
}

bool under(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::string relative_to(const std::string& path, const std::string& root) {
    if (path.size() <= root.size()) return "";
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

std::string host_cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);  // relative to the current directory
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// The drive whose folder holds host path `path`; the longest mapping wins.
int drive_of(const std::string& path) {
    int best = -1;
    std::size_t best_len = 0;
    for (int d = 0; d < DRIVES; ++d) {
        std::string root = posix::drive_root(d);
        if (root.empty()) continue;
        root = physical(root);
        if (under(path, root) && (best < 0 || root.size() > best_len)) {
            best = d;
            best_len = root.size();
        }
    }
    return best;
}

// Host folder that is the current directory of drive d.
std::string drive_cwd(int d) {
    std::string root = physical(posix::drive_root(d));
    std::string cwd = host_cwd();
    if (drive_of(cwd) == d) return cwd;
    drive_dir& dd = drive_dirs[d];
    if (dd.root != root) dd = {root, ""};
    return dd.rel.empty() ? root : join(root, dd.rel);
}

void remember(int d, const std::string& host_dir) {
    std::string root = physical(posix::drive_root(d));
    drive_dirs[d] = {root, relative_to(host_dir, root)};
}

struct split_path {
    std::string base;   // host folder the path starts from
    std::string limit;  // the folder .. never climbs above
    std::size_t rest = 0;
    bool ok = true;
};

// The root of the drive that holds host folder `cwd`, or the host's root.
std::string current_limit(const std::string& cwd) {
    int d = drive_of(cwd);
    return d >= 0 ? physical(posix::drive_root(d)) : std::string("/");
}

split_path start_of(std::string_view p) {
    split_path s;
    if (!p.empty() && p[0] == '/') {
        s.base = s.limit = "/";
        s.rest = 1;
        return s;
    }
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        int d = fold_upper(p[0]) - 'A';
        std::string root = posix::drive_root(d);
        if (root.empty()) {
            s.ok = false;
            return s;
        }
        s.limit = physical(root);
        if (p.size() > 2 && posix::is_separator(p[2])) {
            s.base = s.limit;
            s.rest = 3;
        } else {
            s.base = drive_cwd(d);
            s.rest = 2;
        }
        return s;
    }
    if (!p.empty() && p[0] == '\\') {
        s.base = s.limit = current_limit(host_cwd());
        s.rest = 1;
    }
    // Otherwise the path stays relative to the current directory (an empty
    // base): the host resolves it without asking where that is.
    return s;
}

// A folder's names as read; the folder's identity is beside it, in the
// folder_id it is kept under.
struct listing {
    struct timespec mtime {};
    posix::folder_names by_folded;
};

// The changes reported since the last outside program, newest last; a memo
// that has not caught up with the oldest kept forgets everything.
constexpr std::size_t CHANGES_KEPT = 32;
std::deque<std::pair<unsigned long, posix::folder_change>> changes_kept;
unsigned long change_number = 0;
unsigned long everything_changed_at = 0;
unsigned long forgotten_up_to = 0;  // the newest change no longer kept
unsigned long listings_read_count = 0;
std::unordered_map<std::string, std::string> real_paths;

// A whole host path, without a trailing slash.
std::string whole(const std::string& host) {
    std::string p = host.empty() || host[0] == '/' ? host : join(host_cwd(), host);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string parent_of(const std::string& p) {
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Strictly below the folder.
bool lies_under(const std::string& path, const std::string& folder) { return path != folder && under(path, folder); }

}  // namespace

namespace posix {

std::string folded(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = fold_upper(c);
    return r;
}

void entry_changed(const std::string& host, change kind) {
    if (host.empty()) return;
    const bool maybe_folder = kind == change::folder_made || kind == change::folder_removed || kind == change::moved;
    // Where an entry went or moved, a link may have gone with it.
    if (kind != change::file_made && kind != change::folder_made) real_paths.clear();
    std::string entry = whole(host);
    ++change_number;
    // A file made and then written under one name is one change.
    if (!changes_kept.empty()) {
        folder_change& last = changes_kept.back().second;
        if (last.entry == entry && last.maybe_folder == maybe_folder && !last.tree) {
            changes_kept.back().first = change_number;
            last.looked = false;
            return;
        }
    }
    folder_change c;
    c.parent = parent_of(entry);
    c.entry = std::move(entry);
    c.maybe_folder = maybe_folder;
    changes_kept.emplace_back(change_number, std::move(c));
    if (changes_kept.size() > CHANGES_KEPT) {
        forgotten_up_to = changes_kept.front().first;
        changes_kept.pop_front();
    }
}

void tree_changed(const std::string& host) {
    if (host.empty()) return;
    entry_changed(host, change::moved);
    changes_kept.back().second.tree = true;
}

void outside_program_ran() {
    real_paths.clear();
    everything_changed_at = ++change_number;
    changes_kept.clear();
}

folder_id folder_id_of(const std::string& host_folder) {
    folder_id f;
    f.path = whole(host_folder);
    struct stat st;
    if (stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        f.exists = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
    }
    return f;
}

// The path with every link followed, "" when it names nothing; asked once
// while no link may have changed.
std::string real_path(const std::string& p) {
    auto known = real_paths.find(p);
    if (known != real_paths.end()) return known->second;
    char buf[PATH_MAX];
    std::string r = realpath(p.c_str(), buf) ? std::string(buf) : std::string();
    real_paths.emplace(p, r);
    return r;
}

bool touches(folder_change& c, folder_id& f) {
    if (f.path == c.parent) return true;
    if (c.maybe_folder) {
        // The folder itself, or one below it, went, came or moved; and a
        // folder that was missing may have come under another spelling.
        if (f.path == c.entry || lies_under(f.path, c.entry) || !f.exists) return true;
    }
    if (!f.exists) return false;
    // The same folder by another path (a link, another spelling).
    if (!c.looked) {
        c.parent_id = folder_id_of(c.parent);
        c.looked = true;
        if (c.tree) c.real = real_path(c.entry);
    }
    if (c.parent_id.exists && c.parent_id.dev == f.dev && c.parent_id.ino == f.ino) return true;
    if (!c.tree || c.real.empty()) return false;
    // A folder that lies in the tree through a link.
    if (f.real.empty()) f.real = real_path(f.path);
    return f.real.empty() || f.real == c.real || lies_under(f.real, c.real);
}

bool changes_since(unsigned long& seen, std::vector<folder_change*>& out) {
    out.clear();
    if (seen == change_number) return true;
    const bool caught_up = seen >= everything_changed_at && seen >= forgotten_up_to;
    if (caught_up)
        for (auto& [number, change] : changes_kept)
            if (number > seen) out.push_back(&change);
    seen = change_number;
    return caught_up;
}

unsigned long listings_read() { return listings_read_count; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string drive_root(int drive) {
    if (drive < 0 || drive >= DRIVES) return "";
    char var[] = "MOVRA_DRIVE_X";
    var[sizeof var - 2] = static_cast<char>('A' + drive);
    const char* v = std::getenv(var);
    if (v && *v) return strip_trailing_slashes(v);
    if (drive == 'C' - 'A' && !v) return "/";
    return "";
}

}  // namespace posix

namespace {

std::list<std::pair<posix::folder_id, listing>> listings;

// Forgets the listings of folders changed since the last call.
void forget_changed_listings() {
    static unsigned long seen = 0;
    posix::forget_touched(seen, listings, [](auto& entry) -> posix::folder_id& { return entry.first; });
}

}  // namespace

namespace posix {

folder_id listed_folder_id(const std::string& host_folder) {
    forget_changed_listings();
    const std::string path = whole(host_folder);
    for (const auto& entry : listings)
        if (entry.first.path == path) return entry.first;
    return {};
}

// The folder is read once while it stays unchanged and nothing changed in it
// here since.
const folder_names* listing_of(const std::string& relative_or_not) {
    forget_changed_listings();
    // Remembered by the whole path: "." of another current directory is
    // another folder, even where an inode number came round again.
    const std::string dir = whole(relative_or_not);
    constexpr std::size_t CACHE_FOLDERS = 16;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = listings.begin();
    for (; it != listings.end(); ++it)
        if (it->first.path == dir) break;
    bool fresh = it != listings.end() && it->first.dev == st.st_dev && it->first.ino == st.st_ino &&
                 it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (!fresh) {
        if (it != listings.end()) listings.erase(it);
        listing l;
        l.mtime = st.st_mtim;
        DIR* d = opendir(dir.c_str());
        if (!d) return nullptr;
        ++listings_read_count;
        while (dirent* e = readdir(d)) l.by_folded[folded(e->d_name)].push_back(e->d_name);
        closedir(d);
        folder_id id;
        id.path = dir;
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        listings.emplace_front(std::move(id), std::move(l));
        if (listings.size() > CACHE_FOLDERS) listings.pop_back();
        it = listings.begin();
    } else if (it != listings.begin()) {
        listings.splice(listings.begin(), listings, it);
        it = listings.begin();
    }
    return &it->second.by_folded;
}

// Every real name in host folder `dir` that equals `name` without case.
std::vector<std::string> find_nocase_all(const std::string& dir, std::string_view name) {
    const folder_names* names = listing_of(dir);
    if (!names) return {};
    auto found = names->find(folded(name));
    return found == names->end() ? std::vector<std::string>() : found->second;
}

std::string find_nocase(const std::string& dir, std::string_view name) {
    std::vector<std::string> all = find_nocase_all(dir, name);
    return all.empty() ? std::string() : all.front();
}

}  // namespace posix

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
    for (std::size_t k = i; k < parts.size(); ++k) out = join(out, parts[k]);
    std::string exact = join(cur, parts[i]);
    std::string tried;
    if (present(exact)) {
        best = resolve_parts(exact, parts, i + 1, out);
        if (best == parts.size()) return best;
    }
    // Other spellings of this part, when several differ only in case.
    for (const std::string& real : posix::find_nocase_all(cur.empty() ? "." : cur, parts[i])) {
        if (real == parts[i]) continue;
        std::size_t got = resolve_parts(join(cur, real), parts, i + 1, tried);
        if (got > best) {
            best = got;
            out = tried;
            if (best == parts.size()) break;
        }
    }
    return best;
}

}  // namespace

namespace posix {

namespace {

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
    split_path s = start_of(p);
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
                base = host_cwd();
                limit = current_limit(base);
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
    std::string exact = join(cur, parts[i]);
    if (present(exact)) collect_all(exact, parts, i + 1, out, limit);
    for (const std::string& real : find_nocase_all(cur.empty() ? "." : cur, parts[i]))
        if (real != parts[i]) collect_all(join(cur, real), parts, i + 1, out, limit);
}

}  // namespace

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

bool names_nul(std::string_view p) {
    std::size_t k = p.size();
    while (k > 0 && !is_separator(p[k - 1]) && p[k - 1] != ':') --k;
    return equals_nocase(p.substr(k), "NUL");
}

std::string resolve_for_open(std::string_view p) { return names_nul(p) ? std::string("/dev/null") : resolve(p); }

}  // namespace posix

void dos_set_drive(int drive) {
    FAULT_POINT();
    std::string root = posix::drive_root(drive);
    if (root.empty()) return;
    std::string target = drive_cwd(drive);
    if (chdir(target.c_str()) != 0) {
        std::string phys = physical(root);
        if (chdir(phys.c_str()) == 0) remember(drive, phys);
    }
}

int dos_get_drive() { return drive_of(host_cwd()); }

int dos_switch_char() { return -1; }

std::string dos_getcwd() {
    FAULT_POINT(std::string());
    std::string cwd = host_cwd();
    if (cwd.empty()) return cwd;
    int d = drive_of(cwd);
    if (d < 0) return cwd;
    std::string rel = relative_to(cwd, physical(posix::drive_root(d)));
    std::string r = std::string(1, static_cast<char>('A' + d)) + ":\\";
    for (char c : rel) r += c == '/' ? '\\' : c;
    return r;
}

int dos_chdir(const char* path) {
    FAULT_POINT(-1);
    std::string_view p(path);
    std::string host = posix::resolve(p);
    if (host.empty()) return -1;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    int cur = drive_of(host_cwd());
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) &&
        fold_upper(p[0]) - 'A' != cur) {
        // Another drive's own directory changes; the current one stays.
        remember(fold_upper(p[0]) - 'A', host);
        return 0;
    }
    if (chdir(host.c_str()) != 0) return -1;
    int d = drive_of(host_cwd());
    if (d >= 0) remember(d, host_cwd());
    return 0;
}

int dos_mkdir(const char* path) {
    FAULT_POINT(-1);
    std::string host = posix::resolve(path);
    if (host.empty() || mkdir(host.c_str(), 0777) != 0) return -1;
    posix::entry_changed(host, posix::change::folder_made);
    return 0;
}

namespace {

// Runs a host operation on the exact spelling first, and on the spelling
// found without case only when that names nothing.
template <class Op>
int exact_first(const char* path, posix::change kind, Op op) {
    std::string host = posix::exact(path);
    if (host.empty()) return -1;
    if (op(host.c_str()) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return -1;
        std::string real = posix::resolve(path);
        if (real == host || op(real.c_str()) != 0) return -1;
        host = std::move(real);
    }
    posix::entry_changed(host, kind);
    return 0;
}

}  // namespace

int dos_rmdir(const char* path) {
    FAULT_POINT(-1);
    return exact_first(path, posix::change::folder_removed, [](const char* h) { return rmdir(h); });
}

int dos_unlink(const char* path) {
    FAULT_POINT(-1);
    const std::string temporary = posix::cleanup_host(path);
    const int r = exact_first(path, posix::change::file_removed, [](const char* h) { return unlink(h); });
    if (r == 0 && !temporary.empty()) posix::cleanup_forget(temporary);
    return r;
}

int dos_exists(const char* path) {
    FAULT_POINT(-1);
    std::string host;
    struct stat st;
    return posix::lstat_dos(path, host, st) ? 0 : -1;
}

std::string dos_native_path(const char* path) {
    std::string host = posix::resolve(path);
    // Outside programs get the whole path, wherever they look from.
    if (!host.empty() && host[0] != '/') {
        std::string cwd = host_cwd();
        return host == "." ? cwd : join(cwd, host);
    }
    if (!host.empty()) return host;
    std::string r(path);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

char dos_list_separator(const char* variable) { return std::strcmp(variable, "PATH") == 0 ? ':' : ';'; }

namespace {

// A host path with . and .. taken out, as text.
std::string lexical(const std::string& p) {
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

// The physical folder. One answer is remembered per caller slot while the
// folder stays the same one (same device and inode): removals ask for the
// same folder many times in a row.
struct physical_memo {
    std::string in, out;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool physical_dir(const std::string& relative_or_not, std::string& out, physical_memo& memo) {
    // A relative name must not match one remembered from another current
    // directory, whose folder's inode may since have been handed out again.
    const std::string dir = whole(relative_or_not);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (dir == memo.in && st.st_dev == memo.dev && st.st_ino == memo.ino) {
        out = memo.out;
        return true;
    }
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) return false;
    memo = {dir, buf, st.st_dev, st.st_ino};
    out = buf;
    return true;
}

}  // namespace

int posix::drive_of_native(std::string_view host, std::string& rel) {
    std::string full(host);
    if (full.empty()) return -1;
    if (full[0] != '/') full = join(host_cwd(), full);
    full = lexical(full);
    int best = -1;
    std::string best_root;
    for (int d = 0; d < DRIVES; ++d) {
        std::string root = posix::drive_root(d);
        if (root.empty()) continue;
        // As spelled in the mapping, or as the host resolves it.
        for (const std::string& r : {lexical(root), physical(root)}) {
            if (under(full, r) && (best < 0 || r.size() > best_root.size())) {
                best = d;
                best_root = r;
            }
        }
    }
    if (best >= 0) rel = relative_to(full, best_root);
    return best;
}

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
    std::string host = strip_trailing_slashes(posix::exact(path));
    std::string parent, last, p;
    auto split = [&] {
        std::size_t slash = host.rfind('/');
        parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
        last = slash == std::string::npos ? host : host.substr(slash + 1);
    };
    split();
    if (!physical_dir(parent, p, parent_memo)) {
        host = strip_trailing_slashes(posix::resolve(path));
        if (host.empty()) return 0;
        split();
        if (!physical_dir(parent, p, parent_memo)) return 0;
    }
    char buf[PATH_MAX];
    std::string full;
    if (last == "." || last == "..") {
        full = lexical(p + "/" + last);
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
                full = lexical(buf[0] == '/' ? std::string(buf) : p + "/" + buf);
            }
        }
    }
    return full.size() > r.size() && under(full, r) ? 1 : 0;
}

int dos_is_symlink(const char* path) {
    std::string host;
    struct stat st;
    return posix::lstat_dos(strip_trailing_slashes(path), host, st) && S_ISLNK(st.st_mode) ? 1 : 0;
}

namespace {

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
           (p.size() > 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) && posix::is_separator(p[2]));
}

}  // namespace

int dos_has_links() { return 1; }

int dos_may_be_symlink(const char* path) {
    FAULT_POINT(1);
    std::string_view p(path);
    while (p.size() > 1 && posix::is_separator(p.back())) p.remove_suffix(1);
    std::size_t cut = p.size();
    while (cut > 0 && !posix::is_separator(p[cut - 1])) --cut;
    const std::string_view name = p.substr(cut);
    // A folder named from the current directory may be another one next
    // time, and "." and ".." are no names of their own: dos_is_symlink looks.
    if (!rooted(p) || cut == 0 || name.empty() || name == "." || name == ".." || name.find(':') != name.npos) return 1;
    const std::string_view folder = p.substr(0, cut);
    // Whatever MOVRA changed or ran since may have made links anywhere.
    if (links_memo_at != change_number) {
        links_memo.clear();
        last_links = nullptr;
        links_memo_at = change_number;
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
