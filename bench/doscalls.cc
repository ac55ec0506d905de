// Dropped into a copy of the DOS platform by bench/doscalls, never built
// into MOVRA.EXE itself: the INT 21h calls by function, written to
// C:\CALLS.TXT when the program ends.
#include "platform/dos/int21.h"

#include <cstdlib>
#include <cstring>

namespace dos {

unsigned long int21_calls[256];

namespace {

void write_counts() {
    static char text[256 * 16];
    unsigned n = 0;
    for (unsigned f = 0; f < 256; ++f) {
        if (!int21_calls[f]) continue;
        const char hex[] = "0123456789ABCDEF";
        char digits[12];
        int d = 0;
        for (unsigned long v = int21_calls[f]; d == 0 || v; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
        text[n++] = hex[f >> 4];
        text[n++] = hex[f & 15];
        text[n++] = 'h';
        text[n++] = ' ';
        while (d) text[n++] = digits[--d];
        text[n++] = '\r';
        text[n++] = '\n';
    }
    static char name[] = "C:\\CALLS.TXT";
    regs r = call(0x3C00, 0, 0, offset_of(name));
    if (r.carry) return;
    const unsigned handle = r.ax;
    call(0x4000, handle, n, offset_of(text));
    call(0x3E00, handle);
}

struct at_exit {
    at_exit() { std::atexit(write_counts); }
} registered;

}  // namespace
}  // namespace dos
