// Drives, directories, attributes and paths: DOS answers for itself.
#include "platform/dos/int21.h"
#include "platform/platform.h"

#include <cstring>

namespace {

// "X:\" or "\" (or "X:"): a root, which DOS gives no attributes.
bool is_root(const char* p) {
    if (p[0] && p[1] == ':') p += 2;
    return (p[0] == '\\' && p[1] == '\0');
}

bool drive_exists(const char* p) {
    if (!(p[0] && p[1] == ':')) return true;
    char c = p[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return false;
    // Get the current directory of that drive: fails on an invalid drive.
    char buf[64];
    dos::regs r;
    r.ax = 0x4700;
    r.dx = static_cast<unsigned>(c - 'A' + 1);
    r.si = dos::offset_of(buf);
    dos::int21(r);
    return !r.carry;
}

// The canonical form DOS gives a path (INT 21h 60h), "" when it gives none.
std::string truename_of(const char* path) {
    char p[128];
    if (!dos::dos_form(path, p)) return "";
    char out[128] = {};
    dos::regs r;
    r.ax = 0x6000;
    r.si = dos::offset_of(p);
    r.di = dos::offset_of(out);
    dos::int21(r);
    if (r.carry) return "";
    return out;
}

// A DOS call on one path in DS:DX: 0, or -1 when DOS refused.
int on_path(unsigned ax, const char* path) {
    char p[128];
    if (!dos::dos_form(path, p)) return -1;
    return dos::call(ax, 0, 0, dos::offset_of(p)).carry ? -1 : 0;
}

}  // namespace

namespace dos {
unsigned names_epoch = 0;
}

void dos_set_drive(int drive) {
    ++dos::names_epoch;
    if (drive < 0 || drive > 25) return;
    char probe[3] = {static_cast<char>('A' + drive), ':', '\0'};
    if (!drive_exists(probe)) return;
    dos::call(0x0E00, 0, 0, static_cast<unsigned>(drive));
}

int dos_get_drive() { return static_cast<int>(dos::call(0x1900).ax & 0xFF); }

int dos_switch_char() {
    dos::regs r = dos::call(0x3700);
    return (r.ax & 0xFF) == 0xFF ? -1 : static_cast<int>(r.dx & 0xFF);
}

std::string dos_getcwd() {
    char buf[68] = {};
    dos::regs r;
    r.ax = 0x4700;
    r.dx = 0;
    r.si = dos::offset_of(buf);
    dos::int21(r);
    if (r.carry) return "";
    std::string cwd(1, static_cast<char>('A' + dos_get_drive()));
    cwd += ":\\";
    cwd += buf;
    return cwd;
}

int dos_chdir(const char* path) {
    ++dos::names_epoch;
    return on_path(0x3B00, path);
}
int dos_mkdir(const char* path) { return on_path(0x3900, path); }
int dos_rmdir(const char* path) { return on_path(0x3A00, path); }

int dos_unlink(const char* path) {
    char p[128];
    if (!dos::dos_form(path, p) || dos::call(0x4100, 0, 0, dos::offset_of(p)).carry) return -1;
    dos::cleanup_forget(p);  // registered in this form
    return 0;
}

unsigned dos_get_attributes(const char* path) {
    char p[128];
    if (!dos::dos_form(path, p)) return ATTR_UNREADABLE;
    if (is_root(p)) return drive_exists(p) ? ATTR_DIRECTORY : ATTR_UNREADABLE;
    dos::regs r = dos::call(0x4300, 0, 0, dos::offset_of(p));
    return r.carry ? ATTR_UNREADABLE : (r.cx & 0x3F);
}

int dos_set_attributes(const char* path, unsigned attributes) {
    char p[128];
    if (!dos::dos_form(path, p)) return -1;
    const unsigned settable = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
    return dos::call(0x4301, 0, attributes & settable, dos::offset_of(p)).carry ? -1 : 0;
}

int dos_exists(const char* path) { return dos_get_attributes(path) == ATTR_UNREADABLE ? -1 : 0; }

namespace {

// A name DOS canonicalises by itself alone: not empty, no "." or ".." (nor
// the longer runs of dots that some DOS versions take for further parents),
// no wildcard.
bool plain_name(const char* name) {
    return name[0] && name[0] != '.' && !std::strpbrk(name, "*?:");
}

// The canonical form of one path, kept while it cannot have changed.
struct canonical {
    char text[128] = {};
    std::string truename;
    unsigned epoch = ~0u;

    const std::string& of(const char* path) {
        if (epoch != dos::names_epoch || std::strcmp(text, path) != 0) {
            truename = truename_of(path);
            std::strncpy(text, path, sizeof text - 1);
            epoch = dos::names_epoch;
        }
        return truename;
    }
};

}  // namespace

int dos_within(const char* path, const char* root, int) {
    // DOS has no links: the canonical names tell. Only SUBST, JOIN and
    // ASSIGN give a path another name, and they act on drives and on whole
    // folders, so an entry's canonical name is its folder's and its own
    // plain name: one TRUENAME per folder, and the entries of a list come
    // grouped by folder.
    static canonical root_form, folder_form;
    char p[128];
    if (!dos::dos_form(path, p) || std::strlen(root) >= sizeof p) return 0;
    const std::string& r = root_form.of(root);
    if (r.empty()) return 0;
    const std::size_t rn = r.back() == '\\' ? r.size() - 1 : r.size();
    char* cut = std::strrchr(p, '\\');
    const char* name = cut ? cut + 1 : p;
    if (plain_name(name)) {
        // The folder: "." for a bare name; a root keeps its backslash.
        if (cut && (cut == p || cut[-1] == ':')) cut[1] = '\0';
        else if (cut) *cut = '\0';
        const std::string& f = folder_form.of(cut ? p : ".");
        if (f.empty()) return 0;
        // Inside when the folder is the root or lies within it.
        return f.size() >= rn && f.compare(0, rn, r, 0, rn) == 0 && (f.size() == rn || f[rn] == '\\') ? 1 : 0;
    }
    const std::string whole = truename_of(p);
    // Strictly inside: the root itself is not within.
    return whole.size() > rn + 1 && whole.compare(0, rn, r, 0, rn) == 0 && whole[rn] == '\\' ? 1 : 0;
}

int dos_is_symlink(const char*) { return 0; }

int dos_may_be_symlink(const char*) { return 0; }

std::string dos_native_path(const char* path) { return path; }

char dos_list_separator(const char*) { return ';'; }
