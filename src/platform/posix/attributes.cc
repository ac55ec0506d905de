// DOS attributes on the host: directory from the file type, read-only from
// the owner's write permission, hidden, system and archive in user.DOSATTRIB.
#include "platform/platform.h"
#include "platform/posix/attributes.h"
#include "platform/posix/fault.h"
#include "platform/posix/resolve.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr const char* XATTR_NAME = "user.DOSATTRIB";
constexpr unsigned XATTR_BITS = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

unsigned stored_bits(const std::string& host) {
    char buf[32];
    // The call fails on a value longer than 31 bytes, and the byte held back leaves room for the
    // terminator.
    ssize_t n = lgetxattr(host.c_str(), XATTR_NAME, buf, sizeof buf - 1);
    // Also covers -1, so a missing or unreadable attribute counts as no bits set.
    if (n <= 2) return 0;
    buf[n] = '\0';
    if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(buf + 2, &end, 16);
    // The mask keeps a stored value from setting directory or read-only, which come from the lstat
    // alone.
    return static_cast<unsigned>(v) & XATTR_BITS;
}

}  // namespace

namespace posix {

unsigned attributes_of(const std::string& host, const struct stat& st) {
    unsigned a = stored_bits(host);
    if (S_ISDIR(st.st_mode)) a |= ATTR_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) a |= ATTR_READONLY;
    return a;
}

}  // namespace posix

unsigned dos_get_attributes(const char* path) {
    FAULT_POINT(ATTR_UNREADABLE);
    std::string host;
    struct stat st;
    if (!posix::lstat_dos(path, host, st)) return ATTR_UNREADABLE;
    return posix::attributes_of(host, st);
}

int dos_set_attributes(const char* path, unsigned attributes) {
    FAULT_POINT(-1);
    std::string host = posix::resolve(path);
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0) return -1;
    // chmod follows links and would change the target's mode, so for a link the read-only bit is
    // ignored.
    if (!S_ISLNK(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only and clearing it again does not restore the mode: 0664 becomes 0444,
        // then 0644.
        mode = (attributes & ATTR_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return -1;
    }
    unsigned bits = attributes & XATTR_BITS;
    if (bits == 0) {
        // An attribute already absent is success, as is a file system without extended attributes.
        if (lremovexattr(host.c_str(), XATTR_NAME) != 0 && errno != ENODATA && errno != ENOTSUP) return -1;
        return 0;
    }
    char value[16];
    int n = std::snprintf(value, sizeof value, "0x%x", bits);
    // `n` leaves out the terminator, which stored_bits puts back after reading.
    if (lsetxattr(host.c_str(), XATTR_NAME, value, static_cast<size_t>(n), 0) != 0 && errno != ENOTSUP) return -1;
    return 0;
}
