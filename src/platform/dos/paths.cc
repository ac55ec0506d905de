// Paths: their DOS form, and the canonical names DOS gives them.
#include "platform/dos/paths.h"

#include "crt/int21.h"
#include "crt/string_ops.h"
#include "platform/platform.h"

namespace dos {

unsigned names_epoch = 0;

// Out of line: wherever a path call is compiled in, a '/' is the rare case.
[[gnu::noinline]] bool dos_form(const char* path, char (&out)[PATH_BYTES]) {
    const std::size_t n = crt::length_of(path);
    if (n >= sizeof out) return false;
    crt::copy_bytes(out, path, n + 1);
    dos_to_backslashes(out, n);
    return true;
}

const char* dos_path(const char* path, char (&out)[PATH_BYTES]) {
    const std::size_t n = crt::length_of(path);
    if (n >= sizeof out) return nullptr;
    if (!crt::find_byte(path, '/', n)) return path;
    return dos_form(path, out) ? out : nullptr;
}

// No heap: a removal asks once per folder.
std::size_t truename_of(const char* path, char (&out)[PATH_BYTES]) {
    char buffer[PATH_BYTES];
    out[0] = '\0';
    const char* p = dos_path(path, buffer);
    if (!p) return 0;
    if (!truename(p, out)) {
        out[0] = '\0';
        return 0;
    }
    out[sizeof out - 1] = '\0';
    return crt::length_of(out);
}

std::size_t name_at(const char* path, std::size_t n) {
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/' && path[n - 1] != ':') --n;
    return n;
}

}  // namespace dos

std::string dos_native_path(const char* path) { return path; }
