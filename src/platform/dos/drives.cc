// Drives and their current directories: DOS keeps them.
#include "platform/dos/drives.h"

#include "base/text.h"
#include "crt/int21.h"
#include "crt/string_ops.h"
#include "platform/dos/paths.h"
#include "platform/platform.h"

bool dos::drive_exists(const char* p) {
    if (!(p[0] && p[1] == ':')) return true;
    const char c = fold_upper(p[0]);
    if (c < 'A' || c > 'Z') return false;
    // Get the current directory of that drive: fails on an invalid drive.
    char buf[dos::CWD_BYTES];
    return get_cwd(buf, static_cast<unsigned>(c - 'A' + 1));
}

void dos_set_drive(int drive) {
    ++dos::names_epoch;
    if (drive < 0 || drive > 25) return;
    char probe[3] = {static_cast<char>('A' + drive), ':', '\0'};
    if (!dos::drive_exists(probe)) return;
    dos::select_drive(static_cast<unsigned>(drive));
}

int dos_get_drive() { return static_cast<int>(dos::get_drive()); }

int dos_switch_char() { return dos::get_switch_char(); }

std::string dos_getcwd() {
    // "X:\" and what DOS writes after it, made into a text once.
    char cwd[3 + dos::CWD_BYTES + 1];
    cwd[0] = static_cast<char>('A' + dos_get_drive());
    cwd[1] = ':';
    cwd[2] = '\\';
    cwd[sizeof cwd - 1] = '\0';
    if (!dos::get_cwd(cwd + 3)) return "";  // of the current drive
    return std::string(cwd, 3 + crt::length_of(cwd + 3));
}

int dos_chdir(const char* path) {
    ++dos::names_epoch;
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    return p && dos::chdir(p) ? 0 : -1;
}
