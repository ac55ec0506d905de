// Small text helpers shared by the command line, the package operations and
// the archive front end: DOS folds only the letters a to z.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "packages/packages.h"

inline char fold_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_upper(a[i]) != fold_upper(b[i])) return false;
    return true;
}

inline bool starts_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

// Formats a path into a 144-byte buffer; false when it would not fit in
// PATH_MAX_CHARS (the buffer then holds a cut copy that must not be used).
inline bool compose(char (&out)[PATH_BUF_SIZE], const char* format, ...) __attribute__((format(printf, 2, 3)));
inline bool compose(char (&out)[PATH_BUF_SIZE], const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return n >= 0 && static_cast<std::size_t>(n) <= PATH_MAX_CHARS;
}
