// The date, as DOS keeps it: the local one.
#include "platform/platform.h"
#include "platform/posix/fault.h"

#include <ctime>

unsigned long dos_today() {
    FAULT_POINT(0);
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return 0;
    return static_cast<unsigned long>(local.tm_year + 1900) * 10000 + static_cast<unsigned long>(local.tm_mon + 1) * 100 +
           static_cast<unsigned long>(local.tm_mday);
}
