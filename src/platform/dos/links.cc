// Whether a path lies within a folder, and links: DOS has none, and its
// canonical names tell.
#include "crt/int21.h"
#include "crt/string_ops.h"
#include "platform/dos/paths.h"
#include "platform/platform.h"

#include <cstring>

namespace {

// The canonical form of one path, kept while it cannot have changed.
struct canonical {
    char text[dos::PATH_BYTES] = {};
    std::size_t length = ~std::size_t{0};  // of text; nothing known yet
    char truename[dos::PATH_BYTES] = {};
    std::size_t size = 0;  // of truename; 0 when DOS gave none
    unsigned epoch = ~0u;

    // Of the n bytes at path (fewer than PATH_BYTES).
    void of(const char* path, std::size_t n) {
        if (epoch != dos::names_epoch || n != length || std::memcmp(text, path, n) != 0) {
            crt::copy_bytes(text, path, n);
            text[n] = '\0';
            length = n;
            size = dos::truename_of(text, truename);
            epoch = dos::names_epoch;
        }
    }
};

canonical root_form, folder_form;

// dos_within's last answer for a plain name, by its folder's text as given
// (with its separator): the entries of a folder ask the same.
struct within_answer {
    char folder[dos::PATH_BYTES], root[dos::PATH_BYTES];
    std::size_t folder_length = 0, root_length = 0;
    unsigned epoch = ~0u;
    int inside = 0;
} last;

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
    char p[dos::PATH_BYTES];
    const std::size_t path_length = crt::length_of(path);
    if (path_length >= sizeof p) return 0;
    if (!dos::dos_form(path, p)) return 0;
    root_form.of(root, root_length);
    const char* const r = root_form.truename;
    if (root_form.size == 0) return 0;
    const std::size_t rn = r[root_form.size - 1] == '\\' ? root_form.size - 1 : root_form.size;
    const char* cut = crt::find_last_byte(p, '\\', path_length);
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
        crt::copy_bytes(last.folder, path, folder_length);
        crt::copy_bytes(last.root, root, root_length);
        last.folder_length = folder_length;
        last.root_length = root_length;
        last.epoch = dos::names_epoch;
        last.inside = inside;
        return inside;
    }
    char whole[dos::PATH_BYTES];
    const std::size_t wn = dos::truename_of(p, whole);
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
    const std::size_t root_length = crt::length_of(root);
    if (root_length >= dos::PATH_BYTES) return 0;
    // The entry of a folder asked last: the same root and folder text, and
    // a plain name after it. The folder's text holds no zero byte, so its
    // comparison ends at the path's end at the latest.
    if (last.epoch == dos::names_epoch && last.root_length == root_length &&
        crt::same_bytes(last.root, root, root_length) && crt::same_bytes(last.folder, path, last.folder_length) &&
        plain_name(path + last.folder_length, path + dos::PATH_BYTES))
        return last.inside;
    return within_by_truename(path, root, root_length);
}

int dos_is_symlink(const char*) { return 0; }

int dos_may_be_symlink(const char*) { return 0; }
int dos_has_links() { return 0; }
