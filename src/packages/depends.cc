#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

inline constexpr char ALTERNATIVE[] = " || ";

// "DOSDIR\packages\" in a path buffer: every path of a check begins with
// it, and a check of a store asks for thousands.
struct store_folder {
    char path[PATH_BUF_SIZE] = "";
    std::size_t dosdir_length = 0;
    std::size_t length = 0;  // of path; 0 while it holds none

    // Joined again when DOSDIR is not the text it was joined of.
    void follow_dosdir() {
        const std::size_t n = std::strlen(dosdir);
        if (length != 0 && n == dosdir_length && std::memcmp(path, dosdir, n) == 0) return;
        dosdir_length = n;
        length = join(path, {dosdir, STORE_PATH}) ? std::strlen(path) : 0;
    }

    // The store's path and the parts after it into out; false when it does not fit.
    bool join_in(char (&out)[PATH_BUF_SIZE], std::initializer_list<const char*> parts) const {
        if (length == 0) return false;
        std::memcpy(out, path, length);
        return join_after(out, length, parts);
    }
};

store_folder store;

// A package counts as installed when its script directory exists. A name
// whose directory path does not fit counts as not installed. An install
// left unfinished meets no need, unless it is one of this run's that lead
// here: there the need is met once it ends. It is there all the same for a
// conflict (`present`): its files are.
bool installed(const char* name, bool present = false) {
    char dir[PATH_BUF_SIZE];
    if (!store.join_in(dir, {name}) || dos_exists(dir) != 0) return false;
    return present || !unfinished(name) || in_progress(name);
}

// Installs NAME.zip, from PKGDIRS when it lies there. True on success.
bool install_needed(const char* name) {
    char archive[PATH_BUF_SIZE];
    if (!compose(archive, "%s.zip", name)) return false;
    if (const char* found = find_in_pkgdirs(archive, "PKGDIRS", NO_SAVED_HANDLE)) {
        // The found path lives in a buffer that the nested install reuses.
        (void)compose(archive, "%s", found);  // found fits: it was composed in one
    }
    return process_package(archive, MODE_INSTALL) == EXIT_OK;
}

// One statement of depends.txt, its line end cut. True when satisfied.
bool statement_met(char* line) {
    if (line[0] == '\0') return true;
    if (line[0] == '!') {
        const char* name = line + 1;
        if (!installed(name, true)) return true;
        if (msg_ask(1, 0, MSG_ASK_CONFLICT, name) != 1) return false;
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
    if (msg_ask(1, 0, MSG_ASK_NEED, name) == 1) return install_needed(name);
    if (has_other && msg_ask(1, 0, MSG_ASK_NEED, other) == 1) return install_needed(other);
    return false;
}

}  // namespace

int check_dependencies(const char* name) {
    int result = 0;
    store.follow_dosdir();
    // The package's folder: its two files' paths differ only after it.
    char path[PATH_BUF_SIZE];
    if (!store.join_in(path, {name})) return result;
    const std::size_t folder_length = std::strlen(path);

    if (join_after(path, folder_length, {"\\depends.txt"})) {
        if (std::FILE* list = dos_fopen(path, "r")) {
            char line[DEPENDS_PIECE_CHARS + 1];
            long got;
            while ((got = dos_read_line(line, sizeof line, list)) > 0) {
                if (line[got - 1] == '\n') line[got - 1] = '\0';
                if (!statement_met(line)) result = 1;
            }
            std::fclose(list);
        }
    }

    if (!join_after(path, folder_length, {"\\depends.bat"}) || dos_exists(path) != 0) return result;
    msg_print(MSG_RUNNING_DEPENDS);
    run_script(path, 1, 1);

    if (!compose(path, "%s\\packages\\%s\\needs.txt", dosdir, name)) return result;
    std::FILE* needs = dos_fopen(path, "r");
    if (!needs) return result;
    // Any first line but an empty one names a need, whatever bytes it holds.
    char first[NEEDS_PIECE_CHARS + 1];
    const long got = dos_read_line(first, sizeof first, needs);
    if (got > 1 || (got == 1 && first[0] != '\n')) result = 1;
    std::fclose(needs);
    dos_unlink(path);
    return result;
}
