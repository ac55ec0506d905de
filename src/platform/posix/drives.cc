// The drive map in use: each drive's host folder, the current drive and
// each drive's own current directory.
#include "platform/platform.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/drives.h"
#include "platform/posix/fault.h"
#include "platform/posix/host_path.h"
#include "platform/posix/resolve.h"

#include <cctype>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using posix::DRIVES;

// Each drive's own current directory, relative to its root in host
// spelling ("" for the root), and the root it was recorded under: a drive
// mapped elsewhere since starts again at its root.
struct drive_dir {
    std::string root;
    std::string rel;
};
drive_dir drive_dirs[DRIVES];

// The value of MOVRA_DRIVE_X for the drive, null when it is unset.
const char* drive_variable(int drive) {
    char var[] = "MOVRA_DRIVE_X";
    var[sizeof var - 2] = static_cast<char>('A' + drive);
    return std::getenv(var);
}

// The mapping as the host spells it physically, so that it compares with
// what getcwd reports. Every path on a drive asks for it, so each mapping
// is looked up once for the whole run; the folder memo's real paths, asked
// for far less often, are forgotten whenever a link may have changed.
std::string physical(const std::string& p) {
    static posix::real_path_memo roots;
    const std::string& r = roots.of(p);
    return r.empty() ? p : r;
}

// The drive whose folder holds host path `path`; the longest mapping wins.
int drive_of(const std::string& path) {
    int best = -1;
    std::size_t best_len = 0;
    for (int d = 0; d < DRIVES; ++d) {
        std::string root = posix::drive_root(d);
        if (root.empty()) continue;
        root = physical(root);
        if (posix::under(path, root) && (best < 0 || root.size() > best_len)) {
            best = d;
            best_len = root.size();
        }
    }
    return best;
}

// Host folder that is the current directory of drive d.
std::string drive_cwd(int d) {
    std::string root = physical(posix::drive_root(d));
    std::string cwd = posix::host_cwd();
    if (drive_of(cwd) == d) return cwd;
    drive_dir& dd = drive_dirs[d];
    if (dd.root != root) dd = {root, ""};
    return dd.rel.empty() ? root : posix::join(root, dd.rel);
}

void remember(int d, const std::string& host_dir) {
    std::string root = physical(posix::drive_root(d));
    drive_dirs[d] = {root, posix::relative_to(host_dir, root)};
}

}  // namespace

namespace posix {

std::string drive_setting(int drive) {
    if (drive < 0 || drive >= DRIVES) return "";
    const char* v = drive_variable(drive);
    return v && *v ? strip_trailing_slashes(v) : "";
}

std::string drive_root(int drive) {
    if (drive < 0 || drive >= DRIVES) return "";
    const char* v = drive_variable(drive);
    if (v && *v) return strip_trailing_slashes(v);
    if (drive == 'C' - 'A' && !v) return "/";
    return "";
}

std::string current_limit(const std::string& cwd) {
    int d = drive_of(cwd);
    return d >= 0 ? physical(drive_root(d)) : std::string("/");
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
        std::string root = drive_root(d);
        if (root.empty()) {
            s.ok = false;
            return s;
        }
        s.limit = physical(root);
        if (p.size() > 2 && is_separator(p[2])) {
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
    return s;
}

int drive_of_native(std::string_view host, std::string& rel) {
    std::string full(host);
    if (full.empty()) return -1;
    if (full[0] != '/') full = join(host_cwd(), full);
    full = lexical(full);
    int best = -1;
    std::string best_root;
    for (int d = 0; d < DRIVES; ++d) {
        std::string root = drive_root(d);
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

int dos_get_drive() { return drive_of(posix::host_cwd()); }

int dos_switch_char() { return -1; }

std::string dos_getcwd() {
    FAULT_POINT(std::string());
    std::string cwd = posix::host_cwd();
    if (cwd.empty()) return cwd;
    int d = drive_of(cwd);
    if (d < 0) return cwd;
    std::string rel = posix::relative_to(cwd, physical(posix::drive_root(d)));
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
    int cur = drive_of(posix::host_cwd());
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) &&
        fold_upper(p[0]) - 'A' != cur) {
        // Another drive's own directory changes; the current one stays.
        remember(fold_upper(p[0]) - 'A', host);
        return 0;
    }
    if (chdir(host.c_str()) != 0) return -1;
    int d = drive_of(posix::host_cwd());
    if (d >= 0) remember(d, posix::host_cwd());
    return 0;
}
