// The store's lock: DOS runs one program at a time, so nothing is locked
// and nothing is made.
#include "platform/platform.h"

int dos_lock_folder(const char* path, unsigned) {
    const unsigned attributes = dos_get_attributes(path);
    return attributes != ATTR_UNREADABLE && (attributes & ATTR_DIRECTORY) ? 0 : -1;
}

void dos_unlock_folder(int) {}
