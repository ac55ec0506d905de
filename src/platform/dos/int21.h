// The DOS services under the DOS platform files: INT 21h with the registers
// in a record, and reads of memory outside MOVRA's own data segment.
// MOVRA runs in real mode with SS = DS = ES (its data segment); pointers
// are offsets into that segment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

struct regs {
    std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
};

inline void int21(regs& r) {
    unsigned char carry;
    asm volatile("int $0x21\n\tsetc %6"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=m"(carry)
                 :
                 : "memory", "cc");
    r.ax &= 0xFFFF;
    r.bx &= 0xFFFF;
    r.cx &= 0xFFFF;
    r.dx &= 0xFFFF;
    r.carry = carry != 0;
}

// AH = function, the other registers as given; the record after the call.
inline regs call(unsigned ax, unsigned bx = 0, unsigned cx = 0, unsigned dx = 0) {
    regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    int21(r);
    return r;
}

inline unsigned offset_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// AX and CX after a call on a path in DS:DX (delete, folders, attributes,
// open), and whether DOS refused. DOS keeps every other register: this is
// the light form for calls made once per file of a list.
struct path_result {
    unsigned ax, cx;
    bool carry;
};
inline path_result path_call(unsigned ax, const char* path, unsigned cx = 0) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "d"(offset_of(path)) : "memory");
    return {ax & 0xFFFF, cx & 0xFFFF, carry};
}

// The same for a call on a handle in BX (read, write and close: CX bytes
// at DS:DX).
inline path_result handle_call(unsigned ax, unsigned handle, unsigned cx = 0, const void* data = nullptr) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "b"(handle), "d"(offset_of(data)) : "memory");
    return {ax & 0xFFFF, cx & 0xFFFF, carry};
}

// Whether DOS refused a call on text at DS:SI, with DX and ES:DI as given
// (TRUENAME into ES:DI, the current directory of drive DL): the light form
// again, for the containment check's call once a folder.
inline bool text_call(unsigned ax, const void* si, unsigned dx = 0, const void* di = nullptr) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "S"(offset_of(si)), "d"(dx), "D"(offset_of(di)) : "memory");
    return carry;
}

inline unsigned data_segment() {
    unsigned short ds;
    asm volatile("mov %%ds, %0" : "=r"(ds));
    return ds;
}

inline unsigned char far_byte(unsigned segment, unsigned offset) {
    unsigned char v;
    asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"(offset & 0xFFFF));
    return v;
}

inline unsigned far_word(unsigned segment, unsigned offset) {
    return far_byte(segment, offset) | (far_byte(segment, offset + 1) << 8);
}

// A far address as the string routines below take it.
inline unsigned long far_address(unsigned segment, unsigned offset) {
    return (static_cast<unsigned long>(segment) << 16) | (offset & 0xFFFF);
}

extern "C" {
// Copies n bytes from a far address into the data segment. In strings.asm.
void dos_far_copy(void* dest, unsigned long from, std::size_t n);
// The offset of the first zero byte at or after the far address, or limit
// when there is none before limit. In strings.asm.
unsigned dos_far_zero(unsigned long at, unsigned limit);
}

// Moves on at every change of the current drive or directory and after every
// program run (DOS keeps one current directory for all programs, and a
// program may SUBST or JOIN): a canonical name found before may be stale.
extern unsigned names_epoch;

// The program segment prefix, set by the start-up code.
extern unsigned psp_segment;

// The program's own path as DOS gave it at the start (argument zero).
const char* own_path();

// Runs a program with INT 21h 4B00h (path and parameter block in the data
// segment); AX on success, -1 when DOS refused. In start.asm.
extern "C" int dos_exec(const char* path, void* parameter_block);

// The program run has set DOS's find record (DTA) to its own: a search goes
// on after it sets it back to its own.
void find_record_lost();

// Registered temporary files and private folders, removed when Ctrl-C ends MOVRA.
void cleanup_add(const char* path, bool folder);
void cleanup_forget(const char* path);

// The bytes of a DOS path with its zero byte, at most.
inline constexpr std::size_t PATH_BYTES = 128;

// A DOS path: '/' turned into '\'. False when it is longer than DOS takes.
bool dos_form(const char* path, char (&out)[PATH_BYTES]);
// The same without a copy where none is needed: `path` itself when it holds
// no '/', else its DOS form in `out`; nullptr when it is too long.
const char* dos_path(const char* path, char (&out)[PATH_BYTES]);

}  // namespace dos
