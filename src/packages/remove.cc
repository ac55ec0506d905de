#include "base/text.h"
#include "packages/packages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"


namespace {

const char* const SCRIPT_FILES[] = {"\\REMOVE.BAT", "\\NEEDS.TXT", "\\INSTALL.BAT",
                                    "\\DEPENDS.BAT", "\\DEPENDS.TXT", "\\UPGRADE.BAT"};


// The folders that the lists name, in the order met, tried again once their
// files are gone: each entry, its zero byte and a byte of its length (at
// most PATH_MAX_CHARS), so that they are read back from the end. A list
// can name any number of folders; when they do not fit, they are taken
// from the lists again instead, deepest first. The text lies on the
// removal's stack, in the room that the stack keeps for the deepest work
// below a package operation: a package's folders, nearly always, without
// memory of its own.
inline constexpr std::size_t FOLDER_LIST_BYTES = 2048;

struct removal {
    std::string root;                  // DOSDIR as the system names it
    bool in_dosdir = false;            // the current directory is DOSDIR
    char folders[FOLDER_LIST_BYTES];   // the folders met, while they fit
    std::size_t folders_used = 0;
    bool folders_cut = false;          // a folder met did not fit
    std::size_t deepest = 0;           // once cut, the most parts of a folder met
    // Once cut, the folders go on in a temporary file of the store, a line
    // each, so that the second try reads the folders alone, not every file
    // of the lists again. Without one, the lists are read again.
    std::FILE* spill = nullptr;
    bool spill_made = false;
    char spill_path[PATH_BUF_SIZE];
    bool incomplete = false;
};

// How many parts an entry has: its backslashes and one.
std::size_t parts_of(const char* entry, std::size_t length) {
    std::size_t parts = 1;
    const char* const end = entry + length;
    for (const char* p = entry; (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)))); ++p)
        ++parts;
    return parts;
}

// Opens the temporary file that takes the folders once they no longer fit;
// when it cannot be made, the second try reads the lists again.
[[gnu::noinline]] void start_spill(removal& r) {
    if (!store_path(r.spill_path, STORE_TEMP_TEMPLATE) || !dos_mktemp(r.spill_path, STORE_TEMP_SUFFIX)) return;
    r.spill_made = true;
    r.spill = dos_fopen(r.spill_path, "w");
}

void spill_folder(const char* entry, std::size_t length, removal& r) {
    if (!r.spill) return;
    std::fwrite(entry, 1, length, r.spill);
    std::fwrite("\n", 1, 1, r.spill);
}

// Keeps a folder entry for the second try, while the list has room; after
// that only how deep the folders go, for the passes that take them again.
void note_folder(const char* entry, std::size_t length, removal& r) {
    if (!r.folders_cut && r.folders_used + length + 2 <= FOLDER_LIST_BYTES) {
        char* at = r.folders + r.folders_used;
        std::memcpy(at, entry, length + 1);
        at[length + 1] = static_cast<char>(length);
        r.folders_used += length + 2;
        return;
    }
    if (!r.folders_cut) {
        r.folders_cut = true;
        start_spill(r);
        for (std::size_t at = 0; at < r.folders_used;) {
            const std::size_t kept = std::strlen(r.folders + at);
            r.deepest = std::max(r.deepest, parts_of(r.folders + at, kept));
            spill_folder(r.folders + at, kept, r);
            at += kept + 2;
        }
    }
    r.deepest = std::max(r.deepest, parts_of(entry, length));
    spill_folder(entry, length, r);
}

// The members of one script folder that its package's list names: they go
// with the folder once the list is known whole.
struct script_folder {
    std::string prefix;               // "packages\NAME\" as the list names it
    std::vector<std::string> members;
};

// The records of one layout of a package, and what the removal made of
// them: those of the current layout under NAME, those of the older one
// under NAME and its letter. A record whose path does not fit is left
// alone.
struct layout {
    char letter = CURRENT_LAYOUT;
    char dir[PATH_BUF_SIZE];      // the script folder
    char list[PATH_BUF_SIZE];     // the file list
    bool dir_ok = false;          // the folder's path fits
    bool list_ok = false;         // the list's path fits
    bool linked = false;          // the folder was a link, taken away
    bool read = true;             // the list was read to its end, or there was none
    bool keep = false;            // the folder and its scripts stay
    bool clear = false;           // the folder is the package's own and loses its files
    script_folder own;

    // The folder as DOSDIR, the current directory, names it.
    const char* folder() const { return from_dosdir(dir); }
};

// Keeps a list entry naming a member of the package's own script folder.
// Only plain names below that folder count: one that climbs out with ".."
// or names another package's folder is no member of it.
void note_script_member(const char* entry, script_folder& own, removal& r) {
    if (own.prefix.empty() || !starts_nocase(entry, own.prefix)) return;
    const char* rest = entry + own.prefix.size();
    if (rest[0] == '\0' || !list_entry_inside(rest)) return;
    if (std::strlen(entry) > PATH_MAX_CHARS) {
        if (dos_exists(entry) == 0) r.incomplete = true;
        return;
    }
    own.members.emplace_back(entry);
}

// What next_entry made of a list's next entry.
enum entry_step {
    ENTRY_DELETED,  // a file, deleted
    ENTRY_PASSED,   // nothing to delete: empty, outside DOSDIR or reached through a link
    ENTRY_STORE,    // the store's own: kept for its script folder
    ENTRY_TOO_LONG, // a name too long to delete
    ENTRY_REFUSED,  // its delete was refused: a folder, or a file that stays
    ENTRY_END,
    ENTRY_ERROR,
};

// Reads and takes the next entry of a list the way nearly every entry goes.
// It runs once for every file of a package, so everything it calls is
// compiled into it.
[[gnu::flatten]] entry_step next_entry(std::FILE* list, char (&entry)[LIST_PIECE_CHARS + 1], const removal& r) {
    std::size_t length;
    const int got = read_list_entry(list, entry, &length);
    if (got == LIST_END) return ENTRY_END;
    if (got == LIST_ERROR) return ENTRY_ERROR;
    // The first letter tells nearly every entry apart from the store's.
    if (fold_upper(entry[0]) == fold_upper(STORE_FOLDER[0]) && starts_nocase(entry, STORE_FOLDER)) return ENTRY_STORE;
    if (length == 0 || !r.in_dosdir || !list_entry_inside(std::string_view(entry, length))) return ENTRY_PASSED;
    // Nothing is deleted through a link that leads out of DOSDIR.
    if (!dos_within(entry, r.root.c_str(), 0)) return ENTRY_PASSED;
    if (length > PATH_MAX_CHARS) return ENTRY_TOO_LONG;
    // Nearly every entry is a file, and its delete alone tells. A link
    // deletes as a file: the package's own link goes, never what it
    // points at.
    return dos_unlink(entry) == 0 ? ENTRY_DELETED : ENTRY_REFUSED;
}

// Deletes the members of one file list, relative to DOSDIR. False when the
// list exists but could not be read to its end: it stays then, since it
// still names what was not taken off. The list itself goes last, after its
// folders (a run ended half-way leaves a list that still names all that
// stayed).
[[gnu::noinline]] bool remove_listed(const char* list_path, removal& r, script_folder& own) {
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return dos_exists(list_path) != 0;
    char entry[LIST_PIECE_CHARS + 1];
    entry_step step;
    while ((step = next_entry(list, entry, r)) != ENTRY_END) {
        switch (step) {
        case ENTRY_STORE:
            note_script_member(entry, own, r);
            break;
        case ENTRY_TOO_LONG:
            // Too long a name to delete: it stays, and the removal says so.
            if (dos_exists(entry) == 0) r.incomplete = true;
            break;
        case ENTRY_REFUSED:
            // A folder, or an entry that cannot be read, which counts as
            // one; else a file that stays.
            if (dos_get_attributes(entry) & ATTR_DIRECTORY) {
                note_folder(entry, std::strlen(entry), r);
                dos_rmdir(entry);  // fails while it holds files; tried again below
            } else {
                r.incomplete = true;
            }
            break;
        case ENTRY_ERROR:
            std::fclose(list);
            return false;
        default:  // deleted, or nothing to delete
            break;
        }
    }
    std::fclose(list);
    return true;
}

// True when script folder `folder` (relative to DOSDIR, the current
// directory) is the package's own: neither it nor the store is a link, which
// could lead into another package's folder.
bool own_folder(const char* folder, const removal& r) {
    return !dos_is_symlink(STORE_FOLDER) && !dos_is_symlink(folder) && dos_within(folder, r.root.c_str(), 0);
}

// Deletes the listed members of an own script folder. Nothing goes through
// a link below it either. Folders among them go once their files are gone,
// in the reverse of the list's order (inner ones first).
void remove_script_members(const script_folder& own, const char* folder, removal& r) {
    const std::string root = r.root + "\\" + folder;
    std::vector<const std::string*> folders;
    for (const std::string& member : own.members) {
        if (!dos_within(member.c_str(), root.c_str(), 0) || dos_unlink(member.c_str()) == 0) continue;
        // Refused: a folder is tried once the files are gone; a file that
        // stays keeps the folder, which tells.
        if (dos_get_attributes(member.c_str()) & ATTR_DIRECTORY) folders.push_back(&member);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) dos_rmdir((*it)->c_str());
}

// Tries the folders of one file (a list, or the spilled folders) at one
// depth, by the same rules as the first pass took them.
[[gnu::noinline]] void remove_folders_at(const char* path, std::size_t depth, const removal& r) {
    std::FILE* list = dos_fopen(path, "r");
    if (!list) return;
    char entry[LIST_PIECE_CHARS + 1];
    std::size_t length;
    while (read_list_entry(list, entry, &length) > 0) {
        if (length == 0 || length > PATH_MAX_CHARS || starts_nocase(entry, STORE_FOLDER) ||
            parts_of(entry, length) != depth || !list_entry_inside(std::string_view(entry, length)) ||
            !dos_within(entry, r.root.c_str(), 0))
            continue;
        dos_rmdir(entry);
    }
    std::fclose(list);
}

// Tries the folders of the lists again, now that their files are gone,
// inner ones first: those kept in the reverse of the order met; when they
// did not all fit, every folder again, deepest first.
void remove_folders(const layout (&layouts)[2], removal& r) {
    if (!r.folders_cut) {
        const char* const begin = r.folders;
        for (const char* end = begin + r.folders_used; end > begin;) {
            end -= static_cast<unsigned char>(end[-1]) + 2;
            dos_rmdir(end);
        }
        return;
    }
    // The folders alone when they were spilled whole, else every entry of
    // the lists again.
    bool spilled = false;
    if (r.spill) {
        spilled = !std::ferror(r.spill);
        spilled = std::fclose(r.spill) == 0 && spilled;
        r.spill = nullptr;
    }
    for (std::size_t depth = r.deepest; depth > 0; --depth) {
        if (spilled) {
            remove_folders_at(r.spill_path, depth, r);
            continue;
        }
        for (const layout& l : layouts)
            if (l.list_ok) remove_folders_at(l.list, depth, r);
    }
    if (r.spill_made) dos_unlink(r.spill_path);
}

// Makes the remembered drive and directory current again.
void return_to(const std::string& saved) {
    if (!saved.empty()) (void)change_to(saved.c_str());
}

// Reads past the rest of a line whose first piece filled the entry. The
// rest is no name of its own: taken alone it would name an unrelated file,
// often another package's. LIST_OVERLONG when there was more than its line
// end, LIST_ENTRY when not; LIST_ERROR on a read error.
[[gnu::noinline]] int skip_line_rest(std::FILE* list) {
    int found = LIST_ENTRY;
    char rest[LIST_PIECE_CHARS + 1];
    long n;
    while ((n = dos_read_line(rest, sizeof rest, list)) > 0) {
        if (n > 1 || rest[0] != '\n') found = LIST_OVERLONG;
        if (rest[n - 1] == '\n') break;
    }
    return n < 0 ? LIST_ERROR : found;
}

}  // namespace

int read_list_entry(std::FILE* list, char (&entry)[LIST_PIECE_CHARS + 1], std::size_t* entry_length) {
    std::size_t unused;
    std::size_t& length = entry_length ? *entry_length : unused;
    length = 0;
    long got = dos_read_line(entry, sizeof entry, list);
    if (got <= 0) return got < 0 ? LIST_ERROR : LIST_END;
    length = static_cast<std::size_t>(got);
    int found = LIST_ENTRY;
    if (entry[length - 1] == '\n') {
        entry[--length] = '\0';
    } else if (length == LIST_PIECE_CHARS) {
        found = skip_line_rest(list);
        if (found == LIST_ERROR) return LIST_ERROR;
    }
    // No file has a zero byte in its name; the text before it is another name.
    if (std::memchr(entry, '\0', length)) {
        entry[0] = '\0';
        length = 0;
        return found;
    }
    dos_to_backslashes(entry, length);
    if (length && entry[length - 1] == '\\') entry[--length] = '\0';
    return found;
}

bool list_entry_inside(std::string_view entry) {
    const char* const begin = entry.data();
    const char* const end = begin + entry.size();
    if (entry.empty()) return true;
    if (entry[0] == '\\' || std::memchr(begin, ':', entry.size())) return false;
    // A part that is "..", found from the dots: most entries hold one dot,
    // that of a file's extension.
    for (const char* dot = begin; (dot = static_cast<const char*>(std::memchr(dot, '.', static_cast<std::size_t>(end - dot))));
         ++dot)
        if (dot + 1 < end && dot[1] == '.' && (dot == begin || dot[-1] == '\\') && (dot + 2 == end || dot[2] == '\\'))
            return false;
    return true;
}

namespace {

// Runs a layout's removal script, when it has one of its own. That of an
// install left unfinished before its configuration began has nothing to
// undo, and may be cut short.
void run_removal_script(const layout& l, const char* name) {
    char script[PATH_BUF_SIZE];
    if (l.dir_ok && !l.linked && store_path(script, name, l.letter, "\\remove.bat") && dos_exists(script) == 0 &&
        (l.letter != CURRENT_LAYOUT || !never_configured(name)))
        run_script(script, 1, 0);
}

// Deletes the six script files of a layout's own script folder.
void remove_script_files(const layout& l) {
    // Only a folder holds scripts; one that cannot be read counts as one.
    if (!l.clear || !(dos_get_attributes(l.dir) & ATTR_DIRECTORY)) return;
    // The six names lie in one folder: once one of them is inside, they
    // all are.
    bool inside = false;
    char script_file[PATH_BUF_SIZE];
    const std::size_t dir_length = std::strlen(l.dir);
    std::memcpy(script_file, l.dir, dir_length);
    for (const char* file : SCRIPT_FILES) {
        if (!join_after(script_file, dir_length, {file})) continue;
        inside = inside || dos_within(script_file, dosdir, 0);
        if (inside) dos_unlink(script_file);
    }
}

// The paths of a package's records in both layouts, older layout first.
// The records of another package whose name is this one's plus the letter
// are its own. The older layout's records are nearly always gone, and then
// none of its steps finds anything to do: its folder (which holds its
// scripts) and its list tell. A script folder that is a link (an older
// MOVRA let an archive make one) is the package's record all the same: the
// link goes, and nothing of where it leads is run or deleted.
void find_records(layout (&layouts)[2], const char* name, int binary_pkg) {
    layout& legacy = layouts[0];
    layout& current = layouts[1];
    legacy.letter = legacy_letter(binary_pkg);
    if (legacy_records(name, binary_pkg)) {
        legacy.dir_ok = store_path(legacy.dir, name, legacy.letter, "");
        legacy.list_ok = store_path(legacy.list, name, legacy.letter, ".lst");
        if (!(legacy.dir_ok && dos_exists(legacy.dir) == 0) && !(legacy.list_ok && dos_exists(legacy.list) == 0))
            legacy.dir_ok = legacy.list_ok = false;
    }
    current.list_ok = store_path(current.list, name, ".lst");
    current.dir_ok = store_path(current.dir, name);
    for (layout& l : layouts) {
        if (dos_has_links() && l.dir_ok && dos_is_symlink(l.dir)) {
            (void)dos_unlink(l.dir);  // one that stays tells below
            l.linked = true;
        }
    }
}

// Makes DOSDIR the current directory, where every list entry is taken
// from: false when it cannot be.
bool enter_dosdir(removal& r) {
    r.in_dosdir = change_to(dosdir) == 0;
    // DOSDIR as the system names it: every entry is checked against it.
    if (r.in_dosdir) r.root = dos_native_path(".");
    if (r.root.empty()) r.in_dosdir = false;
    return r.in_dosdir;
}

// Takes off, from DOSDIR, what the lists name, the script folders' files,
// the folders once empty and last the lists. A list not read to its end
// keeps its package's scripts and folder too: the package stays recorded as
// installed, and a later removal can finish.
void take_off_listed(layout (&layouts)[2], removal& r, bool whole) {
    for (layout& l : layouts) {
        if (l.dir_ok) l.own.prefix.assign(l.folder()).append("\\");
    }
    for (layout& l : layouts) {
        l.read = !l.list_ok || remove_listed(l.list, r, l.own);
        l.keep = !l.read || !l.dir_ok;
    }
    // Only a script folder of the package's own loses its files.
    for (layout& l : layouts) l.clear = !l.keep && own_folder(l.folder(), r);
    if (whole) {
        for (const layout& l : layouts)
            if (l.clear) remove_script_members(l.own, l.folder(), r);
    }
    for (const layout& l : layouts) remove_script_files(l);
    // Now that their files are gone, inner folders first; then the lists
    // that named them all.
    remove_folders(layouts, r);
    for (const layout& l : layouts)
        if (l.list_ok && l.read) dos_unlink(l.list);
}

// Takes off the script folders that may go, and last the mark with
// `forget`: 0, or -1 when the removal is incomplete.
int take_off_folders(const layout (&layouts)[2], const char* name, bool whole, bool forget, bool incomplete) {
    const layout& legacy = layouts[0];
    const layout& current = layouts[1];
    for (const layout& l : layouts)
        if (!l.keep) dos_rmdir(l.dir);
    const bool current_stays = current.dir_ok && dos_exists(current.dir) == 0;
    // An unfinished install's mark goes last: until nothing else of the
    // package is recorded, the next install must still take it afresh.
    if (forget && !current_stays && !(current.list_ok && dos_exists(current.list) == 0)) forget_unfinished(name);

    if (!legacy.read || !current.read) return -1;
    if (legacy.dir_ok && dos_exists(legacy.dir) == 0) return -1;
    // A script folder that stays is still an installed package to every
    // mode that looks for one.
    if (whole && current_stays) return -1;
    return incomplete ? -1 : 0;
}

// The removal of both layouts, each step for the older one first. With
// whole, every member of the script folders that the lists name goes too,
// and a current script folder that stays (it holds what came from
// elsewhere) makes the removal incomplete; else only the six script names
// go, as before an upgrade. With forget, the mark of an unfinished install
// goes too, last.
int remove_records(const char* name, int binary_pkg, bool whole, bool forget) {
    layout layouts[2];
    find_records(layouts, name, binary_pkg);
    const std::string saved = dos_getcwd();
    for (const layout& l : layouts) run_removal_script(l, name);
    removal r;
    if (!enter_dosdir(r)) {
        // No entry can be taken off from elsewhere: the package stays whole
        // and recorded (list, scripts, script directory), and the removal
        // says that it is incomplete.
        return_to(saved);
        return -1;
    }
    take_off_listed(layouts, r, whole);
    return_to(saved);
    return take_off_folders(layouts, name, whole, forget, r.incomplete);
}

}  // namespace

int remove_package(const char* name, int binary_pkg) { return remove_records(name, binary_pkg, true, true); }

int remove_old_version(const char* name, int binary_pkg) { return remove_records(name, binary_pkg, false, false); }

int remove_unfinished(const char* name, int binary_pkg) { return remove_records(name, binary_pkg, true, false); }
