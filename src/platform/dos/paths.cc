// Drives, directories, attributes and paths: DOS answers for itself.
#include "platform/dos/int21.h"
#include "platform/dos/string_ops.h"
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

// The canonical form DOS gives a path (INT 21h 60h) into out, with its
// length; 0 when it gives none. No heap: a removal asks once per folder.
std::size_t truename_of(const char* path, char (&out)[128]) {
    char buffer[128];
    out[0] = '\0';
    const char* p = dos::dos_path(path, buffer);
    if (!p) return 0;
    if (dos::text_call(0x6000, p, 0, out)) {
        out[0] = '\0';
        return 0;
    }
    out[sizeof out - 1] = '\0';
    return dos::length_of(out);
}

// A DOS call on one path in DS:DX: 0, or -1 when DOS refused.
int on_path(unsigned ax, const char* path) {
    char buffer[128];
    const char* p = dos::dos_path(path, buffer);
    return p && !dos::path_call(ax, p).carry ? 0 : -1;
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
    // "X:\" and DOS's 64 bytes after it, made into a text once.
    char cwd[3 + 64 + 1];
    cwd[0] = static_cast<char>('A' + dos_get_drive());
    cwd[1] = ':';
    cwd[2] = '\\';
    cwd[sizeof cwd - 1] = '\0';
    if (dos::text_call(0x4700, cwd + 3)) return "";  // of the current drive (DL 0)
    return std::string(cwd, 3 + dos::length_of(cwd + 3));
}

int dos_chdir(const char* path) {
    ++dos::names_epoch;
    return on_path(0x3B00, path);
}
int dos_mkdir(const char* path) { return on_path(0x3900, path); }
int dos_rmdir(const char* path) { return on_path(0x3A00, path); }

int dos_unlink(const char* path) {
    char buffer[128];
    const char* p = dos::dos_path(path, buffer);
    if (!p || dos::path_call(0x4100, p).carry) return -1;
    dos::cleanup_forget(p);  // registered in this form
    return 0;
}

unsigned dos_get_attributes(const char* path) {
    char buffer[128];
    const char* p = dos::dos_path(path, buffer);
    if (!p) return ATTR_UNREADABLE;
    if (is_root(p)) return drive_exists(p) ? ATTR_DIRECTORY : ATTR_UNREADABLE;
    const dos::path_result r = dos::path_call(0x4300, p);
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

// The canonical form of one path, kept while it cannot have changed.
struct canonical {
    char text[128] = {};
    std::size_t length = ~std::size_t{0};  // of text; nothing known yet
    char truename[128] = {};
    std::size_t size = 0;  // of truename; 0 when DOS gave none
    unsigned epoch = ~0u;

    // Of the n bytes at path (fewer than 128).
    void of(const char* path, std::size_t n) {
        if (epoch != dos::names_epoch || n != length || std::memcmp(text, path, n) != 0) {
            dos::copy_bytes(text, path, n);
            text[n] = '\0';
            length = n;
            size = truename_of(text, truename);
            epoch = dos::names_epoch;
        }
    }
};

canonical root_form, folder_form;

// dos_within's last answer for a plain name, by its folder's text as given
// (with its separator): the entries of a folder ask the same.
struct within_answer {
    char folder[128], root[128];
    std::size_t folder_length = 0, root_length = 0;
    unsigned epoch = ~0u;
    int inside = 0;
} last;

// The n bytes at a and at b are the same.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n == 0) return true;
    bool equal;
    asm("addr32 repe cmpsb"
        : "+c"(n), "+S"(a), "+D"(b), "=@ccz"(equal)
        : "m"(*(const char(*)[])a), "m"(*(const char(*)[])b));
    return equal;
}

// The bytes that end a plain name's run: its zero byte, a separator, a
// wildcard, a drive's colon.
struct name_stops {
    bool stop[256] = {};
    constexpr name_stops() {
        for (const char c : "\\/*?:") stop[static_cast<unsigned char>(c)] = true;  // and the zero byte
    }
};
constexpr name_stops NAME_STOPS;

// True when the text at p is one plain name, ending before `end`: a name
// DOS canonicalises by itself alone. Not empty, not starting with a dot
// ("." and "..", and the longer runs that some DOS versions take for
// further parents), no separator, wildcard or drive.
[[gnu::always_inline]] inline bool plain_name(const char* p, const char* end) {
    if (p[0] == '\0' || p[0] == '.') return false;
    // Four steps a byte: load it, look it up, test, loop. q ends past the stop.
    const char* q = p;
    unsigned stop;
    asm("1:\n\taddr32 lodsb\n\taddr32 xlatb\n\ttestb %%al, %%al\n\tjz 1b"
        : "+S"(q), "=a"(stop)
        : "b"(NAME_STOPS.stop), "m"(*(const char(*)[])p), "m"(NAME_STOPS)
        : "cc");
    return q[-1] == '\0' && q - 1 < end;
}

// dos_within for a path whose folder was not the last one asked: its
// canonical names, from DOS.
[[gnu::noinline]] int within_by_truename(const char* path, const char* root, std::size_t root_length) {
    char p[128];
    const std::size_t path_length = dos::length_of(path);
    if (path_length >= sizeof p) return 0;
    if (!dos::dos_form(path, p)) return 0;
    root_form.of(root, root_length);
    const char* const r = root_form.truename;
    if (root_form.size == 0) return 0;
    const std::size_t rn = r[root_form.size - 1] == '\\' ? root_form.size - 1 : root_form.size;
    const char* cut = dos::find_last_byte(p, '\\', path_length);
    const char* name = cut ? cut + 1 : p;
    if (plain_name(name, p + sizeof p)) {
        // With its separator: "\\X" and "X" lie in different folders.
        const std::size_t folder_length = static_cast<std::size_t>(name - p);
        // The folder: "." for a bare name; a root keeps its backslash.
        if (!cut) folder_form.of(".", 1);
        else if (cut == p || cut[-1] == ':') folder_form.of(p, static_cast<std::size_t>(cut - p) + 1);
        else folder_form.of(p, static_cast<std::size_t>(cut - p));
        const char* const f = folder_form.truename;
        const std::size_t fn = folder_form.size;
        if (fn == 0) return 0;
        // Inside when the folder is the root or lies within it.
        const int inside = fn >= rn && std::memcmp(f, r, rn) == 0 && (fn == rn || f[rn] == '\\') ? 1 : 0;
        dos::copy_bytes(last.folder, path, folder_length);
        dos::copy_bytes(last.root, root, root_length);
        last.folder_length = folder_length;
        last.root_length = root_length;
        last.epoch = dos::names_epoch;
        last.inside = inside;
        return inside;
    }
    char whole[128];
    const std::size_t wn = truename_of(p, whole);
    // Strictly inside: the root itself is not within.
    return wn > rn + 1 && std::memcmp(whole, r, rn) == 0 && whole[rn] == '\\' ? 1 : 0;
}

}  // namespace

int dos_within(const char* path, const char* root, int) {
    // DOS has no links: the canonical names tell. Only SUBST, JOIN and
    // ASSIGN give a path another name, and they act on drives and on whole
    // folders, so an entry's canonical name is its folder's and its own
    // plain name: one TRUENAME per folder, and the entries of a list come
    // grouped by folder.
    const std::size_t root_length = dos::length_of(root);
    if (root_length >= dos::PATH_BYTES) return 0;
    // The entry of a folder asked last: the same root and folder text, and
    // a plain name after it. The folder's text holds no zero byte, so its
    // comparison ends at the path's end at the latest.
    if (last.epoch == dos::names_epoch && last.root_length == root_length &&
        same_bytes(last.root, root, root_length) && same_bytes(last.folder, path, last.folder_length) &&
        plain_name(path + last.folder_length, path + dos::PATH_BYTES))
        return last.inside;
    return within_by_truename(path, root, root_length);
}

int dos_is_symlink(const char*) { return 0; }

int dos_may_be_symlink(const char*) { return 0; }
int dos_has_links() { return 0; }

std::string dos_native_path(const char* path) { return path; }

char dos_list_separator(const char*) { return ';'; }
