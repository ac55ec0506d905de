// Keys: from the console one at a time without echo, type-ahead
// discarded; from redirected input one byte a key, in order.
#include "crt/int21.h"
#include "platform/platform.h"

#include <cstdio>

namespace {

// IOCTL: standard input is the console device (not a file or another device).
bool console_input() {
    unsigned info;
    return dos::get_device_info(0, info) && (info & 0x80) && (info & 0x01);
}

int read_key() {
    if (console_input()) {
        int c = static_cast<int>(dos::get_key());
        // An extended key comes as 0 and its scan code: it answers as itself.
        if (c == 0) c = static_cast<int>(dos::get_key()) | 0x100;
        return c;
    }
    unsigned char c = 0;
    return dos_read(0, &c, 1) == 1 ? c : 0;  // end of input answers as no key
}

void console_write(char c) {
    std::fflush(stdout);
    (void)dos_write(STDOUT_HANDLE, &c, 1);
}

}  // namespace

int dos_kbhit() {
    if (!console_input()) return 0;
    return dos::key_waiting() ? 1 : 0;
}

int dos_getch() { return read_key(); }

int dos_getche() {
    const int c = read_key();
    if (c != 0 && c < 0x100) console_write(static_cast<char>(c));
    return c;
}

void dos_putch(int c) { console_write(static_cast<char>(c)); }
