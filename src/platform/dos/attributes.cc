// Attribute bits: DOS keeps them for every entry but a root.
#include "crt/int21.h"
#include "platform/dos/drives.h"
#include "platform/dos/paths.h"
#include "platform/platform.h"

namespace {

// "X:\" or "\" (or "X:"): a root, which DOS gives no attributes.
bool is_root(const char* p) {
    if (p[0] && p[1] == ':') p += 2;
    return (p[0] == '\\' && p[1] == '\0');
}

}  // namespace

unsigned dos_get_attributes(const char* path) {
    char buffer[dos::PATH_BYTES];
    const char* p = dos::dos_path(path, buffer);
    if (!p) return ATTR_UNREADABLE;
    if (is_root(p)) return dos::drive_exists(p) ? ATTR_DIRECTORY : ATTR_UNREADABLE;
    const dos::path_result r = dos::get_attributes(p);
    return r.carry ? ATTR_UNREADABLE : (r.cx & 0x3F);
}

int dos_set_attributes(const char* path, unsigned attributes) {
    char p[dos::PATH_BYTES];
    if (!dos::dos_form(path, p)) return -1;
    const unsigned settable = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
    return dos::set_attributes(p, attributes & settable) ? 0 : -1;
}
