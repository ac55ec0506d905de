#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/repository.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

inline constexpr char ALTERNATIVE[] = " || ";

// "DOSDIR\packages\" in a path buffer: every path of a check begins with
// it, and a check of a store asks for thousands.
struct store_memo {
    char path[PATH_BUF_SIZE] = "";
    std::size_t dosdir_length = 0;
    std::size_t length = 0;  // of path; 0 while it holds none

    // Written again when DOSDIR is not the text it was written of.
    void follow_dosdir() {
        const std::size_t n = std::strlen(dosdir);
        if (length != 0 && n == dosdir_length && std::memcmp(path, dosdir, n) == 0) return;
        dosdir_length = n;
        length = store_prefix(path);
    }

    // The store path of NAME and `tail` into out (store_path's); false
    // when it does not fit.
    bool path_of(char (&out)[PATH_BUF_SIZE], const char* name, const char* tail) const {
        if (length == 0) return false;
        std::memcpy(out, path, length);
        return store_path_after(out, length, name, CURRENT_LAYOUT, tail);
    }
};

store_memo store;

// How many installs of needs are under way, each within the one before.
unsigned needs_depth = 0;

// A package counts as installed when its script directory exists. A name
// whose directory path does not fit counts as not installed, and so does a
// device's name, which DOS would answer for in any folder. An install left
// unfinished meets no need, unless it is one of this run's that lead here:
// there the need is met once it ends. It is there all the same for a
// conflict (`present`): its files are.
bool installed(const char* name, bool present = false) {
    char dir[PATH_BUF_SIZE];
    if (names_a_device(name) || !store.path_of(dir, name, "") || dos_exists(dir) != 0) return false;
    return present || !unfinished(name) || in_progress(name);
}

// Installs NAME.zip, from PKGDIRS when it lies there or a repository offers
// NAME. True on success. The archive's name is held as long as it is, not
// in a path buffer, while the need installs: a chain of needs holds one a
// level.
bool install_needed(const char* name) {
    std::string archive = std::string(name) + ".zip";
    if (archive.size() > PATH_MAX_CHARS) return false;
    // No archive can be named after a device: DOS would open the device.
    if (path_names_a_device(name)) {
        msg_print(MSG_NO_PACKAGE, archive.c_str());
        return false;
    }
    std::string found;
    const int got = find_package(archive.c_str(), found);
    // Offered, but no repository delivered it: the need cannot be installed.
    if (got == PACKAGE_UNDELIVERED) return false;
    ++needs_depth;
    const int result = got == PACKAGE_FETCHED
                           ? install_fetched(found)
                           : process_package(got == PACKAGE_FOUND ? found.c_str() : archive.c_str(), MODE_INSTALL);
    --needs_depth;
    return result == EXIT_OK;
}

// A package's depends.txt while its statements are handled. A statement
// that installs or removes another package lets go of the file first and
// the check takes it up again where it stood: the nested install reads a
// list of its own, and DOS gives a program only so many open files
// (FILES=20), nowhere near one for every level of a chain of needs.
struct depends_list {
    const char* name;             // the package's
    std::FILE* file = nullptr;
    long at = 0;                  // where the next piece begins, once let go
};

// A path of the check's, in one buffer that every check shares: each path is
// used before any nested install begins, which composes its own.
char check_path[PATH_BUF_SIZE];

// check_path: the path of `file` ("\\depends.txt", ...) in the package's
// folder; false when it does not fit.
bool package_file(const char* name, const char* file) { return store.path_of(check_path, name, file); }

bool take_up(depends_list& list) {
    if (!package_file(list.name, "\\depends.txt")) return false;
    list.file = dos_fopen(check_path, "r");
    if (!list.file) return false;
    if (list.at == 0 || std::fseek(list.file, list.at, SEEK_SET) == 0) return true;
    std::fclose(list.file);
    list.file = nullptr;
    return false;
}

void let_go(depends_list& list) {
    list.at = std::ftell(list.file);
    std::fclose(list.file);
    list.file = nullptr;
}

// One statement of depends.txt, its line end cut. True when satisfied.
bool statement_met(char* line, depends_list& list) {
    if (line[0] == '\0') return true;
    if (line[0] == '!') {
        const char* name = line + 1;
        if (!installed(name, true)) return true;
        if (msg_ask(1, 0, MSG_ASK_CONFLICT, name) != 1) return false;
        let_go(list);
        return process_package(name, MODE_REMOVE) == EXIT_OK;
    }
    if (line[0] == '&') {
        const char* name = line + 1;
        if (!installed(name)) msg_print(MSG_RECOMMENDS, name);
        return true;
    }
    const char* name = line;
    char other[DEPENDS_OTHER_MAX + 1] = "";
    bool has_other = false;
    if (char* separator = std::strstr(line, ALTERNATIVE)) {
        *separator = '\0';
        // The alternative holds at most 13 characters; the rest is cut.
        std::snprintf(other, sizeof other, "%s", separator + std::strlen(ALTERNATIVE));
        has_other = true;
    }
    if (installed(name)) return true;
    if (has_other && installed(other)) return true;
    // A chain of needs deeper than this is refused where it goes deeper: the
    // packages above it are taken off again, as for any need not met.
    if (needs_depth >= NEEDS_DEPTH_MAX) {
        msg_print(MSG_NEEDS_TOO_DEEP, name, static_cast<int>(NEEDS_DEPTH_MAX));
        return false;
    }
    const char* chosen = nullptr;
    if (msg_ask(1, 0, MSG_ASK_NEED, name) == 1) chosen = name;
    else if (has_other && msg_ask(1, 0, MSG_ASK_NEED, other) == 1) chosen = other;
    if (!chosen) return false;
    let_go(list);
    return install_needed(chosen);
}

}  // namespace

int check_dependencies(const char* name) {
    int result = 0;
    store.follow_dosdir();
    depends_list list{name};
    if (take_up(list)) {
        char line[DEPENDS_PIECE_CHARS + 1];
        long got;
        while ((got = dos_read_line(line, sizeof line, list.file)) > 0) {
            if (line[got - 1] == '\n') line[got - 1] = '\0';
            if (!statement_met(line, list)) result = 1;
            // A list that cannot be read on from where it stood leaves its
            // further statements unknown: they are not met.
            if (!list.file && !take_up(list)) {
                result = 1;
                break;
            }
        }
        if (list.file) std::fclose(list.file);
    }

    if (!package_file(name, "\\depends.bat") || dos_exists(check_path) != 0) return result;
    msg_print(MSG_RUNNING_DEPENDS);
    run_script(check_path, 1, 1);

    if (!package_file(name, "\\needs.txt")) return result;
    std::FILE* needs = dos_fopen(check_path, "r");
    if (!needs) return result;
    // Any first line but an empty one names a need, whatever bytes it holds.
    char first[NEEDS_PIECE_CHARS + 1];
    const long got = dos_read_line(first, sizeof first, needs);
    if (got > 1 || (got == 1 && first[0] != '\n')) result = 1;
    std::fclose(needs);
    dos_unlink(check_path);
    return result;
}
