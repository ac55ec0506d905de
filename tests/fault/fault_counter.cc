// The fault counter of build/movra_faulty: the N-th fault point passed
// (N from MOVRA_FAULT_AT) fails. At exit the count of fault points passed
// and whether the N-th was reached go to the file MOVRA_FAULT_REPORT
// names, as "passed K reached 0|1". With MOVRA_KILL_AT=N instead, the
// process ends at the N-th fault point before the call does anything, as
// SIGKILL or a power cut would end it: no clean-up, no exit handlers, no
// output flushed (the report is written first).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/fault.h"

// With MOVRA_FAULT_TRACE set, the failing call's stack goes to standard
// error, to tell which call N was: the sanitizer's printer where there is
// one, else print_stack() in the same form ("#K 0x... in NAME(...)", the
// printer and the counter first).
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

// The return addresses of this program named by addr2line, which also
// knows the functions of anonymous namespaces (no symbol table exports
// those). Frames in shared libraries go by their exported names, if any.
__attribute__((noinline)) void print_stack() {
    constexpr int kFrames = 64;
    void* frames[kFrames];
    const int count = backtrace(frames, kFrames);
    char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    Dl_info self;
    if (len <= 0 || !dladdr(reinterpret_cast<void*>(&print_stack), &self)) return;
    exe[len] = '\0';
    // A position-independent program (ELF type 3) is named by offsets from
    // where it was loaded, another by its addresses.
    std::uintptr_t base = 0;
    unsigned char header[18] = {};
    if (FILE* f = std::fopen(exe, "rb")) {
        (void)!std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    if (header[16] == 3) base = reinterpret_cast<std::uintptr_t>(self.dli_fbase);

    // One addr2line for all frames of this program; a return address less
    // one lies in the calling line.
    std::string command = std::string("addr2line -f -C -e '") + exe + "'";
    bool mine[kFrames];
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        mine[i] = dladdr(frames[i], &info) && info.dli_fbase == self.dli_fbase;
        if (mine[i]) {
            char offset[32];
            std::snprintf(offset, sizeof offset, " 0x%lx",
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(frames[i]) - base - 1));
            command += offset;
        }
    }
    FILE* names = popen(command.c_str(), "r");
    for (int i = 0; i < count; ++i) {
        char name[1024] = "??";
        char where[1024];
        if (mine[i] && names && std::fgets(name, sizeof name, names)) {
            (void)!std::fgets(where, sizeof where, names);
        } else if (!mine[i]) {
            Dl_info info;
            if (dladdr(frames[i], &info) && info.dli_sname)
                std::snprintf(name, sizeof name, "%s", info.dli_sname);
        }
        std::string text = name;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // As the sanitizer names them: no "(anonymous namespace)::".
        const std::string anonymous = "(anonymous namespace)::";
        for (std::size_t at; (at = text.find(anonymous)) != std::string::npos;) text.erase(at, anonymous.size());
        std::fprintf(stderr, "    #%d %p in %s\n", i, frames[i], text.c_str());
    }
    if (names) pclose(names);
}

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
        if (std::getenv("MOVRA_FAULT_TRACE")) {
            if (__sanitizer_print_stack_trace) {
                __sanitizer_print_stack_trace();
            } else {
                print_stack();
            }
        }
        return true;
    }
    return false;
}

}  // namespace posix
