// Small text helpers shared by every layer: DOS folds only the letters a to
// z, whatever the host's locale says.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/base.h"

// Inline wherever used: a call costs more than the fold.
[[gnu::always_inline]] inline char fold_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
[[gnu::always_inline]] inline char fold_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[gnu::always_inline]] inline bool is_letter(char c) { return fold_upper(c) >= 'A' && fold_upper(c) <= 'Z'; }
[[gnu::always_inline]] inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when a path begins with a drive: a letter and ':'.
inline bool has_drive(const char* path) { return is_letter(path[0]) && path[1] == ':'; }
// A drive's number by its letter, in either case: 0 for A:.
[[gnu::always_inline]] inline int drive_number(char letter) { return fold_upper(letter) - 'A'; }

inline bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_upper(a[i]) != fold_upper(b[i])) return false;
    return true;
}

inline bool starts_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

// The same for a zero-terminated text, which need not be measured: the
// comparison stops at its first difference, at the latest at its end.
inline bool starts_nocase(const char* text, std::string_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (text[i] == '\0' || fold_upper(text[i]) != fold_upper(prefix[i])) return false;
    return true;
}

inline bool ends_nocase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && equals_nocase(text.substr(text.size() - tail.size()), tail);
}

// True when `length` characters of `text` are a DOS device's name: CON,
// NUL, PRN, AUX, CLOCK$, COM1 to COM4, LPT1 to LPT3, in any case.
bool is_device_name(const char* text, std::size_t length);

// Text from outside (a repository's index) goes to the console with each
// control character, below 32 and 127, shown as '?': it cannot drive the
// console (an ANSI.SYS escape) or break a line.
[[gnu::always_inline]] inline bool is_control_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

inline void mask_control_chars(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (is_control_char(text[i])) text[i] = '?';
}

// A separator of a path's folders: DOS takes '/' as well as '\'.
[[gnu::always_inline]] inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the last part of a path begins: after its last separator or drive
// colon (0 when it has neither).
inline std::size_t name_start(std::string_view path) {
    std::size_t k = path.size();
    while (k > 0 && !is_separator(path[k - 1]) && path[k - 1] != ':') --k;
    return k;
}

// The last part of a path itself (the whole path when it has no separator
// or drive colon).
[[gnu::always_inline]] inline const char* file_part(const char* path) { return path + name_start(path); }

inline void slashes_to_backslashes(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == '/') *text = '\\';
}

// The same over `length` bytes, found with memchr (which DOS does with one
// string instruction, where the loop above costs steps per byte).
inline void slashes_to_backslashes(char* text, std::size_t length) {
    char* const end = text + length;
    for (char* p = text; (p = static_cast<char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)))); ++p)
        *p = '\\';
}

inline void backslashes_to_slashes(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == '\\') *text = '/';
}

// Formats a path into `out` of `size` bytes; false when it would not fit
// (the buffer then holds a cut copy that must not be used).
inline bool vcompose(char* out, std::size_t size, const char* format, std::va_list args) {
    const int n = std::vsnprintf(out, size, format, args);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

inline bool compose_sized(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline bool compose_sized(char* out, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool fits = vcompose(out, size, format, args);
    va_end(args);
    return fits;
}

// The parts one after another into a path buffer, as compose with "%s%s..."
// writes them, without a format to read: false when they do not fit (at
// most PATH_MAX_CHARS characters; the buffer then holds nothing to use).
// Each part is copied up to its zero byte in one memccpy, which measures it
// on the way. join_after keeps the first `kept` characters of out (text it
// holds already) and puts the parts after them.
inline bool join_after(char (&out)[PATH_BUF_SIZE], std::size_t kept, std::initializer_list<const char*> parts) {
    char* at = out + kept;
    *at = '\0';
    for (const char* part : parts) {
        void* end = ::memccpy(at, part, '\0', static_cast<std::size_t>(out + sizeof out - at));
        if (!end) return false;
        at = static_cast<char*>(end) - 1;  // on the zero byte, which the next part overwrites
    }
    return true;
}

inline bool join(char (&out)[PATH_BUF_SIZE], std::initializer_list<const char*> parts) { return join_after(out, 0, parts); }

// The same into a 144-byte path buffer: at most PATH_MAX_CHARS characters.
inline bool compose(char (&out)[PATH_BUF_SIZE], const char* format, ...) __attribute__((format(printf, 2, 3)));
inline bool compose(char (&out)[PATH_BUF_SIZE], const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool fits = vcompose(out, sizeof out, format, args);
    va_end(args);
    return fits;
}
