#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "platform/platform.h"

namespace {

char lsm_value[LSM_VALUE_SIZE];

}  // namespace

const char* get_lsm_field(const char* path, const char* field) {
    lsm_value[0] = '\0';
    const std::size_t field_length = std::strlen(field);
    if (field_length == 0) return lsm_value;
    // A device's name would read the device: endless zeros, or the keyboard.
    std::FILE* file = path_names_a_device(path) ? nullptr : dos_fopen(path, "r");
    if (!file) return lsm_value;

    std::size_t used = 0;
    bool collecting = false;
    char line[LSM_PIECE_CHARS + 1];
    // A read error ends the value where it stands.
    while (dos_read_line(line, sizeof line, file) > 0) {
        const char* rest = line;
        if (std::strchr(line, ':')) collecting = false;
        if (starts_nocase(line, field)) {
            collecting = true;
            rest = line + field_length;
            if (*rest) ++rest;  // the separator, whatever it is
        }
        while (*rest == ' ' || *rest == '\t') ++rest;
        if (!collecting) continue;
        // What would go past the value's storage is dropped.
        std::size_t length = std::strlen(rest);
        if (length > sizeof lsm_value - 1 - used) length = sizeof lsm_value - 1 - used;
        std::memcpy(lsm_value + used, rest, length);
        used += length;
        lsm_value[used] = '\0';
    }
    std::fclose(file);
    if (used > 0 && lsm_value[used - 1] == '\n') lsm_value[used - 1] = '\0';
    return lsm_value;
}

const char* installed_version(const char* name) {
    char path[PATH_BUF_SIZE];
    if (!store_path(path, name) || !exists(path)) return nullptr;
    return join(path, {dosdir, "\\appinfo\\", name, ".lsm"}) ? get_lsm_field(path, "Version") : "";
}

bool legacy_records(const char* name, int binary_pkg) {
    // Names are compared without case, so FOOx is also the name of a package
    // FOOX; its own LSM under its own name says that it is one. A path that
    // does not fit leaves the question open: nothing is taken.
    char own_lsm[PATH_BUF_SIZE];
    const char letter[] = {legacy_letter(binary_pkg), '\0'};
    if (!join(own_lsm, {dosdir, "\\appinfo\\", name, letter, ".lsm"})) return false;
    return !exists(own_lsm);
}

// Out of the install that asks: its path and the version it keeps are not
// held while the install's needs install within it.
[[gnu::noinline]] int check_version(const char* name, int binary_pkg) {
    char path[PATH_BUF_SIZE];
    std::string installed;
    bool found = false;
    if (compose(path, "%s\\appinfo\\%s.lsm", dosdir, name) && exists(path)) {
        found = true;
    } else if (legacy_records(name, binary_pkg)) {
        found = compose(path, "%s\\appinfo\\%s%c", dosdir, name, legacy_letter(binary_pkg)) && exists(path);
    }
    if (!found) {
        msg_print(MSG_NO_INSTALLED_VERSION, name);
        return 1;
    }
    // The next read overwrites the reader's buffer.
    installed = get_lsm_field(path, "Version");

    if (!compose(path, "%s.lsm", name) || !exists(path)) {
        msg_print(MSG_NO_NEW_VERSION);
        return 1;
    }
    const char* incoming = get_lsm_field(path, "Version");
    if (installed == incoming) {
        msg_print(MSG_SAME_VERSION);
        return 0;
    }
    return msg_ask(1, EXIT_ABORTED, MSG_ASK_VERSION, installed.c_str(), incoming);
}
