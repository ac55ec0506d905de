// The 386's string instructions inline, for the DOS platform's loops that
// run once per entry or per line: one emulated step a byte, and no call.
// DS = ES = MOVRA's data segment and the direction flag is clear.
#pragma once

#include <cstddef>

namespace dos {

// The length of a zero-terminated text (strlen).
[[gnu::always_inline]] inline std::size_t length_of(const char* text) {
    std::size_t left = ~std::size_t{0};
    asm("addr32 repne scasb" : "+c"(left), "+D"(text) : "a"(0), "m"(*(const char(*)[])text) : "cc");
    return ~left - 1;
}

// The first byte c among the n at p, or nullptr (memchr).
[[gnu::always_inline]] inline const char* find_byte(const char* p, char c, std::size_t n) {
    if (n == 0) return nullptr;
    bool found;
    asm("addr32 repne scasb" : "+c"(n), "+D"(p), "=@ccz"(found) : "a"(c), "m"(*(const char(*)[])p));
    return found ? p - 1 : nullptr;
}

// The last byte c among the n at p, or nullptr (memrchr).
[[gnu::always_inline]] inline const char* find_last_byte(const char* p, char c, std::size_t n) {
    if (n == 0) return nullptr;
    const char* q = p + n - 1;
    bool found;
    asm("std\n\taddr32 repne scasb\n\tcld" : "+c"(n), "+D"(q), "=@ccz"(found) : "a"(c), "m"(*(const char(*)[])p));
    return found ? q + 1 : nullptr;
}

// Copies n bytes (memcpy).
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t n) {
    asm volatile("addr32 rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
}

}  // namespace dos
