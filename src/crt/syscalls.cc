// The system calls under what MOVRA uses of the C library (newlib): the
// heap grows MOVRA's memory block only as far as it is used.
#include "crt/far.h"
#include "crt/int21.h"
#include "crt/start.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

extern "C" {
extern char __stack_top[];
}

namespace {

constexpr unsigned long HEAP_LIMIT = 0xFFF0;  // the data segment's end
constexpr unsigned long HEAP_STEP = 1024;

long write_raw(int fd, const char* buf, unsigned n) {
    const dos::path_result r = dos::write(static_cast<unsigned>(fd), buf, n);
    if (r.carry) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(r.ax);
}

}  // namespace

extern "C" {

// Raw bytes to a handle (MOVRA's own streams are in stdio.cc).
int write(int fd, const void* data, size_t n) {
    return static_cast<int>(write_raw(fd, static_cast<const char*>(data), static_cast<unsigned>(n)));
}

void* sbrk(ptrdiff_t increment) {
    static unsigned long brk = reinterpret_cast<unsigned long>(__stack_top);
    static unsigned long block_end = brk;  // where MOVRA's memory block ends
    const unsigned long next = brk + static_cast<unsigned long>(increment);
    if (increment < 0 || next > HEAP_LIMIT) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    // The block grows a step ahead of the heap (the C library asks for each
    // allocation on its own), and never past the data segment's end.
    if (next > block_end) {
        unsigned long end = (next + HEAP_STEP - 1) / HEAP_STEP * HEAP_STEP;
        if (end > HEAP_LIMIT) end = HEAP_LIMIT;
        const unsigned base = dos::data_segment() - crt::psp_segment;
        if (!dos::resize(crt::psp_segment, base + static_cast<unsigned>((end + 15) >> 4))) {
            end = next;
            if (!dos::resize(crt::psp_segment, base + static_cast<unsigned>((end + 15) >> 4))) {
                errno = ENOMEM;
                return reinterpret_cast<void*>(-1);
            }
        }
        block_end = end;
    }
    void* old = reinterpret_cast<void*>(brk);
    brk = next;
    return old;
}

void _exit(int code) { dos::exit(static_cast<unsigned>(code)); }

}  // extern "C"
