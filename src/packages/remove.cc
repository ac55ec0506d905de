#include "packages/packages.h"
#include "packages/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"


namespace {

const char* const SCRIPT_FILES[] = {"\\REMOVE.BAT", "\\NEEDS.TXT", "\\INSTALL.BAT",
                                    "\\DEPENDS.BAT", "\\DEPENDS.TXT", "\\UPGRADE.BAT"};


struct removal {
    std::string root;                  // DOSDIR as the system names it
    bool in_dosdir = false;            // the current directory is DOSDIR
    std::vector<std::string> folders;  // every directory entry met, in order
    bool incomplete = false;
};

// Deletes the members of one file list, relative to DOSDIR.
void remove_listed(const char* list_path, removal& r) {
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return;
    char entry[LIST_PIECE_CHARS + 1];
    while (read_list_entry(list, entry)) {
        const std::size_t length = std::strlen(entry);
        if (starts_nocase(entry, "PACKAGES")) continue;
        if (length == 0 || !r.in_dosdir || !list_entry_inside(entry)) continue;
        // Nothing is deleted through a link that leads out of DOSDIR.
        if (!dos_within(entry, r.root.c_str(), 0)) continue;
        if (length > PATH_MAX_CHARS) {
            // Too long a name to delete: it stays, and the removal says so.
            if (dos_exists(entry) == 0) r.incomplete = true;
            continue;
        }
        // A link reads as no directory: the package's own link goes, never
        // what it points at.
        if (dos_get_attributes(entry) & ATTR_DIRECTORY) {
            r.folders.emplace_back(entry);
            dos_rmdir(entry);  // fails while it holds files; tried again below
            continue;
        }
        if (dos_unlink(entry) != 0 && dos_exists(entry) == 0) r.incomplete = true;
    }
    std::fclose(list);
    dos_unlink(list_path);
}

}  // namespace

bool read_list_entry(std::FILE* list, char (&entry)[LIST_PIECE_CHARS + 1]) {
    if (!dos_fgets(entry, sizeof entry, list)) return false;
    std::size_t length = std::strlen(entry);
    if (length && entry[length - 1] == '\n') {
        entry[--length] = '\0';
    } else {
        // The rest of an over-long line is no name of its own: taken alone it
        // would name an unrelated file, often another package's.
        char rest[LIST_PIECE_CHARS + 1];
        while (dos_fgets(rest, sizeof rest, list)) {
            const std::size_t n = std::strlen(rest);
            if (n && rest[n - 1] == '\n') break;
        }
    }
    slashes_to_backslashes(entry);
    if (length && entry[length - 1] == '\\') entry[--length] = '\0';
    return true;
}

bool list_entry_inside(const char* entry) {
    if (entry[0] == '\\' || std::strchr(entry, ':')) return false;
    const char* part = entry;
    for (;;) {
        const char* end = std::strchr(part, '\\');
        std::size_t length = end ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!end) return true;
        part = end + 1;
    }
}

int remove_package(const char* name, int binary_pkg) {
    const char suffix = binary_pkg ? 'x' : 's';
    char legacy_script[PATH_BUF_SIZE];
    char current_script[PATH_BUF_SIZE];
    char legacy_list[PATH_BUF_SIZE];
    char current_list[PATH_BUF_SIZE];
    char legacy_dir[PATH_BUF_SIZE];
    char current_dir[PATH_BUF_SIZE];
    // A record whose path does not fit is left alone, and so are the
    // records of another package whose name is this one's plus the letter.
    const bool legacy = legacy_records(name, binary_pkg);
    const bool legacy_script_ok =
        legacy && compose(legacy_script, "%s\\packages\\%s%c\\remove.bat", dosdir, name, suffix);
    const bool current_script_ok = compose(current_script, "%s\\packages\\%s\\remove.bat", dosdir, name);
    const bool legacy_list_ok = legacy && compose(legacy_list, "%s\\packages\\%s%c.lst", dosdir, name, suffix);
    const bool current_list_ok = compose(current_list, "%s\\packages\\%s.lst", dosdir, name);
    const bool legacy_dir_ok = legacy && compose(legacy_dir, "%s\\packages\\%s%c", dosdir, name, suffix);
    const bool current_dir_ok = compose(current_dir, "%s\\packages\\%s", dosdir, name);

    const std::string saved = dos_getcwd();

    if (legacy_script_ok && dos_exists(legacy_script) == 0) run_script(legacy_script, 1, 0);
    if (current_script_ok && dos_exists(current_script) == 0) run_script(current_script, 1, 0);

    if (dosdir[0] && dosdir[1] == ':') dos_set_drive(std::toupper(static_cast<unsigned char>(dosdir[0])) - 'A');
    removal r;
    r.in_dosdir = dos_chdir(dosdir) == 0;
    // DOSDIR as the system names it: every entry is checked against it.
    if (r.in_dosdir) r.root = dos_native_path(".");
    if (r.root.empty()) r.in_dosdir = false;
    if (!r.in_dosdir) {
        // No entry can be taken off from elsewhere: the package stays whole
        // and recorded (list, scripts, script directory), and the removal
        // says that it is incomplete.
        if (saved.size() > 1 && saved[1] == ':') dos_set_drive(std::toupper(static_cast<unsigned char>(saved[0])) - 'A');
        if (!saved.empty()) dos_chdir(saved.c_str());
        return -1;
    }

    if (legacy_list_ok) remove_listed(legacy_list, r);
    if (current_list_ok) remove_listed(current_list, r);

    char script_file[PATH_BUF_SIZE];
    for (const char* dir : {legacy_dir_ok ? legacy_dir : nullptr, current_dir_ok ? current_dir : nullptr}) {
        if (!dir) continue;
        for (const char* file : SCRIPT_FILES)
            if (compose(script_file, "%s%s", dir, file) && dos_within(script_file, dosdir, 0))
                dos_unlink(script_file);
    }

    // Now that their files are gone, inner folders first.
    for (auto it = r.folders.rbegin(); it != r.folders.rend(); ++it) dos_rmdir(it->c_str());

    if (saved.size() > 1 && saved[1] == ':') dos_set_drive(std::toupper(static_cast<unsigned char>(saved[0])) - 'A');
    if (!saved.empty()) dos_chdir(saved.c_str());

    if (legacy_dir_ok) dos_rmdir(legacy_dir);
    if (current_dir_ok) dos_rmdir(current_dir);

    if (legacy_dir_ok && dos_exists(legacy_dir) == 0) return -1;
    return r.incomplete ? -1 : 0;
}
