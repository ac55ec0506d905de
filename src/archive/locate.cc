#include "archive/archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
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

// The name a download is stored under must stay a plain name in TEMP.
bool plain_file_name(const char* name) {
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\:") == nullptr;
}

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
            int n = std::snprintf(search_path, sizeof search_path, "%.*s\\%s",
                                  static_cast<int>(length), entry, file);
            // A candidate that does not fit is passed over.
            if (n >= 0 && static_cast<std::size_t>(n) <= PATH_MAX_CHARS) {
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

const char* fetch_package(const char* url) {
    const char* temp = dos_getenv("TEMP");
    if (!temp || !*temp) return nullptr;
    std::size_t temp_length = std::strlen(temp);
    if (temp[temp_length - 1] == '\\') --temp_length;

    const char* slash = std::strrchr(url, '/');
    if (!slash) return nullptr;
    const char* name = slash + 1;
    if (!plain_file_name(name)) return nullptr;

    int n = std::snprintf(download_dir, sizeof download_dir, "%.*s\\%s",
                          static_cast<int>(temp_length), temp, name);
    if (n < 0 || static_cast<std::size_t>(n) > PATH_MAX_CHARS) return nullptr;

    const std::string target = dos_native_path(download_dir);
    const unsigned seconds = fetch_timeout();
    int saved = silence_output("NUL", STDOUT_HANDLE);
    int code = dos_run_timed("WGET", {"-O", target, url}, seconds);
    if (code == -1) code = dos_run_timed("HTGET", {url, "-o", target}, seconds);
    restore_output(saved, STDOUT_HANDLE);
    return code == 0 ? download_dir : nullptr;
}
