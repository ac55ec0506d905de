// The 386's string instructions inline, for the loops that run once per
// entry or per line: one emulated step a byte, and no call. The C library's
// strlen, memchr and memcpy are these (strings.cc). DS = ES = MOVRA's data
// segment and the direction flag is clear.
#pragma once

#include <cstddef>

namespace crt {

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

// The n bytes at a and at b are the same.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n == 0) return true;
    bool equal;
    asm("addr32 repe cmpsb"
        : "+c"(n), "+S"(a), "+D"(b), "=@ccz"(equal)
        : "m"(*(const char(*)[])a), "m"(*(const char(*)[])b));
    return equal;
}

}  // namespace crt
