// The store's lock: DOS runs one program at a time, so nothing is locked;
// the lock's file is made all the same, so that a store looks alike
// whichever build worked on it.
#include "platform/dos/int21.h"
#include "platform/platform.h"

int dos_lock_store(const char* path, unsigned) {
    char p[128];
    if (!dos::dos_form(path, p)) return -1;
    dos::regs r = dos::call(0x5B00, 0, 0, dos::offset_of(p));
    if (!r.carry) dos::call(0x3E00, r.ax);
    return dos_exists(p) == 0 ? 0 : -1;
}

void dos_unlock_store(int) {}
