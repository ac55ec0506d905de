// The date from DOS's clock.
#include "platform/dos/int21.h"
#include "platform/platform.h"

// Get Date: CX the year (1980 to 2099), DH the month, DL the day.
unsigned long dos_today() {
    const dos::regs r = dos::call(0x2A00);
    return static_cast<unsigned long>(r.cx) * 10000 + (r.dx >> 8) * 100 + (r.dx & 0xFF);
}
