#include "archive/archive.h"
#include "archive/repository.h"
#include "base/text.h"
#include "driver/driver.h"
#include "messages/messages.h"
#include "packages/packages.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The parts of a package path, each cut to its size.
constexpr std::size_t DRIVE_SIZE = 3;  // letter, ':'
constexpr std::size_t DIR_SIZE = 130;
constexpr std::size_t NAME_SIZE = PKG_NAME_MAX + 1;
constexpr std::size_t EXT_SIZE = 5;  // the dot and three letters, or four characters

constexpr char CATALOG_BASE[] = "MOVRA";
constexpr char SCHEME_HTTP[] = "http://";
constexpr char SCHEME_HTTPS[] = "https://";
constexpr char SCHEME_FTP[] = "ftp://";

struct package_path {
    char drive[DRIVE_SIZE];
    char dir[DIR_SIZE];
    char name[NAME_SIZE];
    char ext[EXT_SIZE];
    bool dir_cut;  // the directory (without its last separator) did not fit
};

// Copies at most size-1 characters of `from` and terminates; false when cut.
bool copy_cut(char* out, std::size_t size, const char* from, std::size_t length) {
    const std::size_t kept = length < size ? length : size - 1;
    std::memcpy(out, from, kept);
    out[kept] = '\0';
    return kept == length;
}

package_path split_package_path(const char* path) {
    package_path parts{};
    const char* rest = path;
    if (has_drive(path)) {
        copy_cut(parts.drive, DRIVE_SIZE, path, 2);
        rest = path + 2;
    }
    const char* file = rest;
    for (const char* p = rest; *p != '\0'; ++p)
        if (is_separator(*p)) file = p + 1;
    // The directory is changed to without its last separator (\PKGS\ as
    // \PKGS), while a lone separator stays.
    std::size_t dir_length = static_cast<std::size_t>(file - rest);
    if (dir_length > 1) --dir_length;
    parts.dir_cut = !copy_cut(parts.dir, DIR_SIZE, rest, dir_length);
    const char* dot = std::strrchr(file, '.');
    const std::size_t name_length = dot != nullptr ? static_cast<std::size_t>(dot - file) : std::strlen(file);
    copy_cut(parts.name, NAME_SIZE, file, name_length);
    if (dot != nullptr) copy_cut(parts.ext, EXT_SIZE, dot, std::strlen(dot));
    return parts;
}

// Makes the package's drive and directory current and hands its bare name to
// the dispatcher. Returns the package's result code.
int run_package(const char* path) {
    package_path parts = split_package_path(path);
    if (parts.drive[0] != '\0') {
        const int drive = drive_number(parts.drive[0]);
        dos_set_drive(drive);
        // A drive that does not exist leaves the old one current, where the
        // same directory may hold a different package.
        if (dos_get_drive() != drive) {
            msg_print(MSG_NO_DIRECTORY);
            return EXIT_INVALID_PATH;
        }
    }
    // A cut directory could name another existing directory: refuse it.
    if (parts.dir_cut) {
        msg_print(MSG_NO_DIRECTORY);
        return EXIT_INVALID_PATH;
    }
    if (parts.dir[0] != '\0' && dos_chdir(parts.dir) != 0) {
        msg_print(MSG_NO_DIRECTORY);
        return EXIT_INVALID_PATH;
    }
    // Name and extension fit: each was cut to its own part of the buffer.
    (void)compose_sized(parts.dir, sizeof parts.dir, "%s%s", parts.name, parts.ext);
    return process_package(parts.dir, run_mode);
}

bool is_switch(const char* arg) {
    if (arg[0] == '/' || arg[0] == '-') return true;
    if (arg[0] == '\0') return false;
    int switch_char = dos_switch_char();
    if (switch_char < 0) switch_char = '/';
    return arg[0] == switch_char;
}

int finish(int run_result) {
    repositories_end();
    release_store();
    catalog_close();
    return run_result;
}

}  // namespace

int movra_main(int argc, char** argv) {
    int run_result = EXIT_OK;
    int stop_code = 0;

    dos_trap_signals();
    (void)catalog_open(CATALOG_BASE);

    dosdir = dos_getenv("DOSDIR");
    comspec = dos_getenv("COMSPEC");
    const bool environment_ok = dosdir != nullptr && comspec != nullptr;
    if (!environment_ok) {
        msg_print(MSG_INVALID_ENV);
        stop_code = run_result = EXIT_INVALID_ENV;
    }

    const std::string saved = dos_getcwd();
    if (saved.empty()) {
        // Without it no package could be undone from its directory.
        msg_print(MSG_NO_DIRECTORY);
        return finish(EXIT_INVALID_PATH);
    }

    if (const char* defaults = dos_getenv("MOVRA")) {
        std::string word = defaults;  // parse_option may change it
        (void)parse_option(word.data());
    }

    int index = 1;
    for (; index < argc && is_switch(argv[index]); ++index) {
        if (stop_code != 0) break;
        stop_code = parse_option(argv[index] + 1);
        if (stop_code != 0) run_result = stop_code;
    }

    if (run_mode == MODE_LEGACY && environment_ok) return finish(legacy_main(argc - index, argv + index));
    // The repositories' operations take their words, or none.
    if (run_mode == MODE_LOOK && stop_code == 0) return finish(look_packages(argv + index, argc - index));
    if (run_mode == MODE_UP && stop_code == 0) return finish(upgrade_packages(argv + index, argc - index));

    if (index >= argc && run_result < EXIT_SWITCH_OK) {
        msg_print(MSG_INSUFFICIENT_ARGS);
        stop_code = run_result = EXIT_INVALID_ARGS;
    }

    for (; stop_code == 0 && index < argc; ++index) {
        char* arg = argv[index];
        const char* path = arg;
        std::string downloaded;
        std::string found;  // found along PKGDIRS
        int got = PACKAGE_NONE;
        if (starts_nocase(arg, SCHEME_HTTP) || starts_nocase(arg, SCHEME_HTTPS) ||
            starts_nocase(arg, SCHEME_FTP)) {
            const char* fetched = fetch_package(arg);
            if (fetched == nullptr) {
                std::fputs(TEXT_NO_DOWNLOAD, stdout);
                run_result = EXIT_EXTRACT_FAILED;
                continue;
            }
            downloaded = fetched;  // the download buffer is reused by the next call
            path = downloaded.c_str();
        } else {
            slashes_to_backslashes(arg);
            if (dos_exists(arg) != 0) {
                // Only an install takes a package from a repository.
                if (run_mode == MODE_INSTALL) got = find_package(arg, found);
                else if (const char* in_folder = find_in_pkgdirs(arg, "PKGDIRS", NO_SAVED_HANDLE)) path = in_folder;
                if (got == PACKAGE_UNDELIVERED) {
                    run_result = EXIT_EXTRACT_FAILED;
                    continue;
                }
                if (got != PACKAGE_NONE) path = found.c_str();
            }
        }
        run_result = run_package(path);
        (void)change_to(saved.c_str());  // nothing better to do if it is gone
        if (!downloaded.empty()) discard_download();
        if (got == PACKAGE_FETCHED) discard_fetched(found);
    }

    return finish(run_result);
}
