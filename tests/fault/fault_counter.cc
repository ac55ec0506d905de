// The fault counter of build/movra_faulty: the N-th fault point passed
// (N from MOVRA_FAULT_AT) fails. At exit the count of fault points passed
// and whether the N-th was reached go to the file MOVRA_FAULT_REPORT
// names, as "passed K reached 0|1". With MOVRA_KILL_AT=N instead, the
// process ends at the N-th fault point before the call does anything, as
// SIGKILL or a power cut would end it: no clean-up, no exit handlers, no
// output flushed (the report is written first).
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix_internal.h"

// In a sanitizer build; with MOVRA_FAULT_TRACE set, the failing call's
// stack goes to standard error, to tell which call N was.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

long passed = 0;
bool reached = false;

long from_environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atol(v) : 0L;
}

long fault_at() {
    static const long at = from_environment("MOVRA_FAULT_AT");
    return at;
}

long kill_at() {
    static const long at = from_environment("MOVRA_KILL_AT");
    return at;
}

void write_report() {
    const char* path = std::getenv("MOVRA_FAULT_REPORT");
    if (!path || !*path) return;
    char text[64];
    int n = std::snprintf(text, sizeof text, "passed %ld reached %d\n", passed, reached ? 1 : 0);
    // Straight to the system: nothing here may pass a fault point.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    (void)!write(fd, text, static_cast<std::size_t>(n));
    close(fd);
}

struct report {
    ~report() { write_report(); }
} at_exit;

// The exit code of a process that SIGKILL ended, as a shell shows it.
inline constexpr int KILLED_EXIT_CODE = 128 + 9;

}  // namespace

namespace posix {

bool fault_here() {
    ++passed;
    if (kill_at() > 0 && passed == kill_at()) {
        reached = true;
        write_report();
        _exit(KILLED_EXIT_CODE);
    }
    if (fault_at() > 0 && passed == fault_at()) {
        reached = true;
        if (std::getenv("MOVRA_FAULT_TRACE") && __sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
        return true;
    }
    return false;
}

}  // namespace posix
