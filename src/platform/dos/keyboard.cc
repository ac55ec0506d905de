// Keys: from the console one at a time without echo, type-ahead
// discarded; from redirected input one byte a key, in order.
#include "platform/dos/int21.h"
#include "platform/platform.h"

#include <cstdio>

namespace {

// IOCTL: standard input is the console device (not a file or another device).
bool console_input() {
    dos::regs r = dos::call(0x4400, 0);
    return !r.carry && (r.dx & 0x80) && (r.dx & 0x01);
}

int read_key() {
    if (console_input()) {
        int c = static_cast<int>(dos::call(0x0800).ax & 0xFF);
        // An extended key comes as 0 and its scan code: it answers as itself.
        if (c == 0) c = static_cast<int>(dos::call(0x0800).ax & 0xFF) | 0x100;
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
    return (dos::call(0x0B00).ax & 0xFF) ? 1 : 0;
}

int dos_getch() { return read_key(); }

int dos_getche() {
    const int c = read_key();
    if (c != 0 && c < 0x100) console_write(static_cast<char>(c));
    return c;
}

void dos_putch(int c) { console_write(static_cast<char>(c)); }
