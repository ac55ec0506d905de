// The date from DOS's clock.
#include "crt/int21.h"
#include "platform/platform.h"

unsigned long dos_today() {
    const dos::date d = dos::get_date();
    return static_cast<unsigned long>(d.year) * 10000 + d.month * 100 + d.day;
}
