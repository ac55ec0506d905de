// Memory outside MOVRA's own data segment: the PSP, the environment, the
// BIOS data area.
#pragma once

#include <cstddef>

namespace dos {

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

// A far address as dos_far_copy and dos_far_zero take it.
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

}  // namespace dos
