// The system calls under the C library (newlib), over DOS handles:
// standard output and standard error in text mode (a line feed goes out as
// carriage return and line feed), files as bytes; the heap grows MOVRA's
// memory block only as far as it is used.
#include "platform/dos/int21.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
extern char __stack_top[];
}

namespace {

constexpr unsigned long HEAP_LIMIT = 0xFFF0;  // the data segment's end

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

int write(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    if (fd != 1 && fd != 2) {
        long done = 0;
        while (static_cast<size_t>(done) < n) {
            const unsigned piece = n - done > 0x8000 ? 0x8000u : static_cast<unsigned>(n - done);
            const long w = write_raw(fd, p + done, piece);
            if (w <= 0) return done ? static_cast<int>(done) : -1;
            done += w;
        }
        return static_cast<int>(done);
    }
    // Text mode: each line feed becomes CR LF.
    char out[256];
    unsigned used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\n') out[used++] = '\r';
        out[used++] = p[i];
        if (used >= sizeof out - 1 || i + 1 == n) {
            if (write_raw(fd, out, used) != static_cast<long>(used)) return -1;
            used = 0;
        }
    }
    return static_cast<int>(n);
}

int read(int fd, void* data, size_t n) {
    dos::regs r = dos::call(0x3F00, static_cast<unsigned>(fd), n > 0x8000 ? 0x8000u : static_cast<unsigned>(n),
                            dos::offset_of(data));
    if (r.carry) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(r.ax);
}

int open(const char* path, int flags, ...) {
    const int access = flags & O_ACCMODE;
    dos::regs r;
    if (flags & O_TRUNC) {
        r = dos::call(0x3C00, 0, 0, dos::offset_of(path));
        // Create-or-empty opens for reading and writing.
    } else {
        r = dos::call(0x3D00 | static_cast<unsigned>(access), 0, 0, dos::offset_of(path));
        if (r.carry && (flags & O_CREAT)) r = dos::call(0x3C00, 0, 0, dos::offset_of(path));
    }
    if (r.carry) {
        errno = r.ax == 2 || r.ax == 3 ? ENOENT : EACCES;
        return -1;
    }
    if (flags & O_APPEND) dos::call(0x4202, r.ax, 0, 0);
    return static_cast<int>(r.ax);
}

int close(int fd) { return dos::call(0x3E00, static_cast<unsigned>(fd)).carry ? -1 : 0; }

off_t lseek(int fd, off_t offset, int whence) {
    const unsigned long o = static_cast<unsigned long>(offset);
    dos::regs r = dos::call(0x4200 | static_cast<unsigned>(whence), static_cast<unsigned>(fd), o >> 16, o & 0xFFFF);
    if (r.carry) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<off_t>((r.dx << 16) | r.ax);
}

int isatty(int fd) {
    dos::regs r = dos::call(0x4400, static_cast<unsigned>(fd));
    return !r.carry && (r.dx & 0x80) ? 1 : 0;
}

int fstat(int fd, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    dos::regs r = dos::call(0x4400, static_cast<unsigned>(fd));
    if (r.carry) {
        errno = EBADF;
        return -1;
    }
    st->st_mode = (r.dx & 0x80) ? S_IFCHR : S_IFREG;
    return 0;
}

void* sbrk(ptrdiff_t increment) {
    static unsigned long brk = reinterpret_cast<unsigned long>(__stack_top);
    const unsigned long next = brk + static_cast<unsigned long>(increment);
    if (increment < 0 || next > HEAP_LIMIT) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    // The block ends at the data segment's paragraph `next` reaches.
    const unsigned paragraphs = dos::data_segment() - dos::psp_segment + static_cast<unsigned>((next + 15) >> 4);
    if (!resize_block(paragraphs)) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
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

int kill(int, int) {
    errno = EINVAL;
    return -1;
}

int getpid() { return 1; }

// The C library's standard streams write and seek through its 64-bit
// functions; offsets stay within DOS's 32 bits.
int __swrite64(void*, void* cookie, const char* buf, int n) {
    return write(static_cast<std::FILE*>(cookie)->_file, buf, static_cast<size_t>(n));
}
long long __sseek64(void*, void* cookie, long long offset, int whence) {
    return lseek(static_cast<std::FILE*>(cookie)->_file, static_cast<off_t>(offset), whence);
}

}  // extern "C"
