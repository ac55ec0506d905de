#include "archive/archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "base/text.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

char search_path[PATH_BUF_SIZE];
char download_dir[PATH_BUF_SIZE];

inline constexpr unsigned FETCH_TIMEOUT_DEFAULT = 1800;  // seconds

// Whole seconds from MOVRA_FETCH_TIMEOUT; anything else gives the default.
unsigned fetch_timeout() {
    const char* value = dos_getenv("MOVRA_FETCH_TIMEOUT");
    if (!value || !*value) return FETCH_TIMEOUT_DEFAULT;
    unsigned long seconds = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return FETCH_TIMEOUT_DEFAULT;
        seconds = seconds * 10 + static_cast<unsigned long>(*p - '0');
        if (seconds > 0xFFFFFFu) return FETCH_TIMEOUT_DEFAULT;
    }
    return seconds ? static_cast<unsigned>(seconds) : FETCH_TIMEOUT_DEFAULT;
}

// The characters a DOS file name may hold besides letters and digits.
constexpr char DOS_NAME_EXTRA[] = "!#$%&'()-@^_`{}~";
constexpr std::size_t DOS_BASE_CHARS = 8;
constexpr std::size_t DOS_EXT_CHARS = 3;

bool dos_name_char(char c) {
    return is_letter(c) || is_digit(c) ||
           (c != '\0' && std::strchr(DOS_NAME_EXTRA, c) != nullptr);
}

// A download is stored, and then looked for, under the URL's last segment:
// it must be a valid 8.3 name as it stands. A wildcard would match other
// files, and a longer name would be cut to one that names another.
bool valid_8_3_name(const char* name) {
    std::size_t base = 0;
    while (dos_name_char(name[base])) ++base;
    if (base == 0 || base > DOS_BASE_CHARS) return false;
    if (name[base] == '\0') return true;
    if (name[base] != '.') return false;
    const char* ext = name + base + 1;
    std::size_t ext_length = 0;
    while (dos_name_char(ext[ext_length])) ++ext_length;
    return ext_length > 0 && ext_length <= DOS_EXT_CHARS && ext[ext_length] == '\0';
}

// The private folder of the current download, "" when there is none.
char download_folder[PATH_BUF_SIZE];

}  // namespace

const char* find_in_pkgdirs(const char* file, const char* variable, int saved) {
    const char* value = dos_getenv(variable);
    const char separator = dos_list_separator(variable);
    // The unpackers are programs: on a host they need not carry the .EXE
    // that the name asked for.
    const bool programs = std::strcmp(variable, "PATH") == 0;
    if (value && *value) {
        const char* entry = value;
        for (;;) {
            const char* end = std::strchr(entry, separator);
            std::size_t length = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
            // A candidate that does not fit is passed over.
            if (compose(search_path, "%.*s\\%s", static_cast<int>(length), entry, file)) {
                int found = programs ? dos_program_exists(search_path) : dos_exists(search_path);
                if (found == 0) return search_path;
            }
            if (!end || end[1] == '\0') break;
            entry = end + 1;
        }
    }
    search_path[0] = '\0';
    if (saved != NO_SAVED_HANDLE) {
        restore_output(saved, STDOUT_HANDLE);
        msg_print(MSG_NO_ARCHIVER);
    }
    return nullptr;
}

bool make_private_folder(char (&out)[PATH_BUF_SIZE]) {
    out[0] = '\0';
    const char* temp = dos_getenv("TEMP");
    if (!temp || !*temp) return false;
    std::size_t temp_length = std::strlen(temp);
    if (temp[temp_length - 1] == '\\') --temp_length;
    char temp_dir[PATH_BUF_SIZE];
    if (temp_length == 0 || !compose(temp_dir, "%.*s", static_cast<int>(temp_length), temp)) return false;
    if (dos_make_private_dir(temp_dir, out, sizeof out) == 0) return true;
    out[0] = '\0';
    return false;
}

int download(const char* url, const char* target, unsigned long limit) {
    const std::string native = dos_native_path(target);
    const unsigned seconds = fetch_timeout();
    const char* watched = limit ? target : nullptr;
    int saved = silence_output("NUL", STDOUT_HANDLE);
    int code = dos_run_timed("WGET", {"-O", native, url}, seconds, watched, limit);
    if (code == -1) code = dos_run_timed("HTGET", {url, "-o", native}, seconds, watched, limit);
    restore_output(saved, STDOUT_HANDLE);
    return code;
}

const char* fetch_package(const char* url) {
    discard_download();
    const char* slash = std::strrchr(url, '/');
    if (!slash) return nullptr;
    const char* name = slash + 1;
    if (!valid_8_3_name(name)) return nullptr;

    // A folder of its own: TEMP is shared, and whatever lies or is planted
    // there under the package's name must be neither written nor installed.
    if (!make_private_folder(download_folder)) return nullptr;
    if (!compose(download_dir, "%s\\%s", download_folder, name) || download(url, download_dir) != 0) {
        discard_download();
        return nullptr;
    }
    return download_dir;
}

void discard_download() {
    if (download_folder[0] != '\0') (void)dos_remove_private_dir(download_folder);
    download_folder[0] = '\0';
    download_dir[0] = '\0';
}
