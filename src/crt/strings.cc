// The C library's strlen, memchr and memcpy: the inline forms of
// string_ops.h, written once, which the link compiles into their callers.
// The DOS build fails when a program takes one of the C library's own
// string routines instead (own-routines.sh). The others are in strings.asm.
#include "crt/string_ops.h"

#include <cstring>

extern "C" {

size_t strlen(const char* s) { return crt::length_of(s); }

void* memchr(const void* s, int c, size_t n) {
    return const_cast<char*>(crt::find_byte(static_cast<const char*>(s), static_cast<char>(c), n));
}

void* memcpy(void* dest, const void* src, size_t n) {
    crt::copy_bytes(static_cast<char*>(dest), static_cast<const char*>(src), n);
    return dest;
}

}  // extern "C"
