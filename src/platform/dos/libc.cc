// The system calls under what MOVRA uses of the C library (newlib): the
// heap grows MOVRA's memory block only as far as it is used.
#include "platform/dos/int21.h"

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
    dos::regs r = dos::call(0x4000, static_cast<unsigned>(fd), n, dos::offset_of(buf));
    if (r.carry) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(r.ax);
}

// Grows or shrinks MOVRA's memory block (INT 21h 4Ah, ES = PSP).
bool resize_block(unsigned paragraphs) {
    unsigned ax = 0x4A00, bx = paragraphs;
    unsigned char carry;
    // The carry is stored after ES is popped: the compiler may address it
    // from the stack pointer.
    asm volatile("push %%es\n\tmov %w3, %%es\n\tint $0x21\n\tpop %%es\n\tsetc %2"
                 : "+a"(ax), "+b"(bx), "=m"(carry)
                 : "r"(dos::psp_segment)
                 : "memory", "cc");
    return carry == 0;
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
        const unsigned base = dos::data_segment() - dos::psp_segment;
        if (!resize_block(base + static_cast<unsigned>((end + 15) >> 4))) {
            end = next;
            if (!resize_block(base + static_cast<unsigned>((end + 15) >> 4))) {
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

void _exit(int code) {
    dos::call(0x4C00 | (static_cast<unsigned>(code) & 0xFF));
    for (;;) {
    }
}

}  // extern "C"
