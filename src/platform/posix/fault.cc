// The fault points' counter: the N-th point passed fails (N from
// MOVRA_FAULT_AT), in a build that has fault points at all.
#include "platform/posix/fault.h"

#include <cstdlib>

namespace posix {

bool fault_here() {
    static long countdown = [] {
        const char* v = std::getenv("MOVRA_FAULT_AT");
        return v ? std::atol(v) : 0L;
    }();
    if (countdown <= 0) return false;
    return --countdown == 0;
}

}  // namespace posix
