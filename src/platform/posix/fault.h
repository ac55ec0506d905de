// Fault injection for tests: in a build with MOVRA_FAULT_INJECTION, the
// N-th platform call (N from MOVRA_FAULT_AT) fails.
#pragma once

namespace posix {

bool fault_here();

}  // namespace posix

#ifdef MOVRA_FAULT_INJECTION
#define FAULT_POINT(failure) \
    do {                     \
        if (posix::fault_here()) return failure; \
    } while (0)
#else
#define FAULT_POINT(failure) \
    do {                     \
    } while (0)
#endif
