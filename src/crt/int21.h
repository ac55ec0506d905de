// The DOS services, INT 21h: one named function per DOS call that MOVRA
// makes, each saying which registers it takes and gives back. MOVRA runs in
// real mode with SS = DS = ES (its data segment); pointers are offsets into
// that segment. DOS keeps every register that a call does not give back, so
// each asm names only those: a call costs the emulated program no more than
// its INT.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// The bytes of a DOS path with its zero byte, at most.
inline constexpr std::size_t PATH_BYTES = 128;

inline unsigned offset_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// ---- the general forms -----------------------------------------------------

// Every register in a record: for a call that has no function of its own
// below (the DOS test kit's).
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

// AX and CX after a call, and whether DOS refused (the carry): then AX
// holds DOS's error code.
struct path_result {
    unsigned ax, cx;
    bool carry;
};

// A call on a path in DS:DX, CX as given.
inline path_result path_call(unsigned ax, const char* path, unsigned cx = 0) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "d"(offset_of(path)) : "memory");
    return {ax & 0xFFFF, cx & 0xFFFF, carry};
}

// A call on a handle in BX, with CX bytes at DS:DX.
inline path_result handle_call(unsigned ax, unsigned handle, unsigned cx = 0, const void* data = nullptr) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "b"(handle), "d"(offset_of(data)) : "memory");
    return {ax & 0xFFFF, cx & 0xFFFF, carry};
}

// Whether DOS refused a call on text at DS:SI, with DX and ES:DI as given.
inline bool text_call(unsigned ax, const void* si, unsigned dx = 0, const void* di = nullptr) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "S"(offset_of(si)), "d"(dx), "D"(offset_of(di)) : "memory");
    return carry;
}

// ---- drives and folders ------------------------------------------------------

// 0Eh: selects drive DL (0 for A).
inline void select_drive(unsigned drive) {
    unsigned ax = 0x0E00;
    asm volatile("int $0x21" : "+a"(ax) : "d"(drive) : "cc");
}

// 19h: the current drive in AL, 0 for A.
inline unsigned get_drive() {
    unsigned ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return ax & 0xFF;
}

// 3700h: the switch character in DL; AL 0FFh where DOS has no such call,
// and then -1.
inline int get_switch_char() {
    unsigned ax = 0x3700, dx;
    asm volatile("int $0x21" : "+a"(ax), "=d"(dx) : : "cc");
    return (ax & 0xFF) == 0xFF ? -1 : static_cast<int>(dx & 0xFF);
}

// What 47h writes of a current directory, at most: without its drive and
// first backslash, with its zero byte.
inline constexpr std::size_t CWD_BYTES = 64;

// 47h: the current directory of drive DL (0 the current one, 1 for A)
// into the CWD_BYTES at DS:SI. False when DOS refused: no such drive.
inline bool get_cwd(char* into, unsigned drive = 0) { return !text_call(0x4700, into, drive); }

// 3Bh, 39h, 3Ah: changes to, makes, removes the folder at DS:DX. False
// when DOS refused.
inline bool chdir(const char* path) { return !path_call(0x3B00, path).carry; }
inline bool mkdir(const char* path) { return !path_call(0x3900, path).carry; }
inline bool rmdir(const char* path) { return !path_call(0x3A00, path).carry; }

// 60h: the canonical form of the path at DS:SI into ES:DI. False when DOS
// refused.
inline bool truename(const char* path, char (&into)[PATH_BYTES]) { return !text_call(0x6000, path, 0, into); }

// ---- files ---------------------------------------------------------------------

// 41h: deletes the file at DS:DX. False when DOS refused.
inline bool delete_file(const char* path) { return !path_call(0x4100, path).carry; }

// 4300h: the attribute bits of the entry at DS:DX in CX.
inline path_result get_attributes(const char* path) { return path_call(0x4300, path); }

// 4301h: gives the entry at DS:DX the attribute bits in CX. False when DOS
// refused.
inline bool set_attributes(const char* path, unsigned attributes) {
    return !path_call(0x4301, path, attributes).carry;
}

// 56h: renames the file at DS:DX to the free name at ES:DI. False when DOS
// refused.
inline bool rename(const char* from, const char* to) {
    unsigned ax = 0x5600;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(offset_of(from)), "D"(offset_of(to)) : "memory");
    return !carry;
}

// 3Dh: opens the file at DS:DX in mode AL (0 to read, 1 to write): the
// handle in AX.
inline path_result open(const char* path, unsigned mode = 0) { return path_call(0x3D00 | mode, path); }

// 3Ch: creates the file at DS:DX, or empties it, with no attribute bits
// (CX 0): the handle in AX.
inline path_result create(const char* path) { return path_call(0x3C00, path); }

// 5Bh: creates the file at DS:DX only where no file has its name (then AX
// 50h, "file exists"): the handle in AX.
inline path_result create_new(const char* path) { return path_call(0x5B00, path); }

// 3Eh: closes handle BX. False when DOS refused.
inline bool close(unsigned handle) { return !handle_call(0x3E00, handle).carry; }

// 3Fh: reads up to CX bytes from handle BX into DS:DX: AX bytes were read.
inline path_result read(unsigned handle, void* into, unsigned n) { return handle_call(0x3F00, handle, n, into); }

// 40h: writes CX bytes from DS:DX to handle BX: AX bytes were written (zero
// bytes would cut the file at its position).
inline path_result write(unsigned handle, const void* from, unsigned n) { return handle_call(0x4000, handle, n, from); }

// 42h: moves handle BX's position to CX:DX from where AL says (0 the start,
// 1 the position, 2 the end); the new position, from DX:AX, in `at`. False
// when DOS refused.
inline bool seek(unsigned handle, unsigned origin, unsigned long offset, unsigned long& at) {
    unsigned ax = 0x4200 | origin, dx = offset & 0xFFFF;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "=@ccc"(carry) : "b"(handle), "c"(offset >> 16));
    at = (dx & 0xFFFFul) << 16 | (ax & 0xFFFF);
    return !carry;
}

// 4400h: the device information of handle BX in DX (bit 7 a device; of a
// device bit 0 the console's input). False when DOS refused: no such handle.
inline bool get_device_info(unsigned handle, unsigned& info) {
    unsigned ax = 0x4400, dx;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=d"(dx), "=@ccc"(carry) : "b"(handle));
    info = dx & 0xFFFF;
    return !carry;
}

// 45h: a new handle on handle BX's file, in AX.
inline path_result dup(unsigned handle) { return handle_call(0x4500, handle); }

// 46h: makes handle CX another on handle BX's file. False when DOS refused.
inline bool dup2(unsigned handle, unsigned target) { return !handle_call(0x4600, handle, target).carry; }

// 5700h: handle BX's file time in CX and date in DX, as DX * 65536 + CX in
// `when`. False when DOS refused.
inline bool get_file_time(unsigned handle, unsigned long& when) {
    unsigned ax = 0x5700, cx, dx;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx), "=@ccc"(carry) : "b"(handle));
    when = (dx & 0xFFFFul) << 16 | (cx & 0xFFFF);
    return !carry;
}

// ---- directory searches ----------------------------------------------------------

// 1Ah: makes the find record (DTA) the one at DS:DX.
inline void set_dta(const void* record) {
    unsigned ax = 0x1A00;
    asm volatile("int $0x21" : "+a"(ax) : "d"(offset_of(record)) : "memory", "cc");
}

// 4Eh: the first entry of the pattern at DS:DX whose attribute bits CX
// allows, into the find record. False when DOS found none.
inline bool find_first(const char* pattern, unsigned attributes) {
    unsigned ax = 0x4E00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(attributes), "d"(offset_of(pattern)) : "memory");
    return !carry;
}

// 4Fh: the next entry of the search in the find record. False at its end.
inline bool find_next() {
    unsigned ax = 0x4F00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : : "memory");
    return !carry;
}

// ---- programs and memory ---------------------------------------------------------

// 4B00h: runs the program at DS:DX with the parameter block at ES:BX: AX,
// or -1 when DOS refused. In start.asm, since DOS 2 keeps no register
// across it but CS and IP.
extern "C" int dos_exec(const char* path, void* parameter_block);
inline int exec(const char* path, void* parameter_block) { return dos_exec(path, parameter_block); }

// 4Dh: the exit code of the program run last, in AL.
inline unsigned get_return_code() {
    unsigned ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return ax & 0xFF;
}

// 4Ch: ends the program with exit code AL.
[[noreturn]] inline void exit(unsigned code) {
    asm volatile("int $0x21" : : "a"(0x4C00 | (code & 0xFF)));
    __builtin_unreachable();
}

// 4Ah: grows or shrinks the memory block at segment ES to BX paragraphs.
// False when DOS refused.
inline bool resize(unsigned segment, unsigned paragraphs) {
    unsigned ax = 0x4A00, bx = paragraphs;
    unsigned char carry;
    // The carry is stored after ES is popped: the compiler may address it
    // from the stack pointer.
    asm volatile("push %%es\n\tmov %w3, %%es\n\tint $0x21\n\tpop %%es\n\tsetc %2"
                 : "+a"(ax), "+b"(bx), "=m"(carry)
                 : "r"(segment)
                 : "memory", "cc");
    return carry == 0;
}

// ---- the console and the clock ---------------------------------------------------

// 08h: a key from standard input without echo, in AL (0 and then the scan
// code for an extended key).
inline unsigned get_key() {
    unsigned ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return ax & 0xFF;
}

// 0Bh: whether a key waits at standard input (AL 0FFh).
inline bool key_waiting() {
    unsigned ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return (ax & 0xFF) != 0;
}

// 2Ah: today's date: the year (1980 to 2099) in CX, the month in DH, the
// day in DL.
struct date {
    unsigned year, month, day;
};
inline date get_date() {
    unsigned ax = 0x2A00, cx, dx;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    return {cx & 0xFFFF, (dx >> 8) & 0xFF, dx & 0xFF};
}

}  // namespace dos
