// One line of a text file read as DOS's text mode reads it, for the host
// platform's dos_read_line (DOS reads its stream buffer directly).
#pragma once

#include <cstddef>
#include <cstdio>

template <class GetByte>
long read_text_line(char* buf, std::size_t size, std::FILE* file, GetByte get_byte) {
    if (size == 0 || std::ferror(file)) return -1;
    std::size_t n = 0;
    while (n + 1 < size) {
        int c = get_byte(file);
        if (c == EOF) break;
        if (c == '\r') {
            // A CR LF reads as LF, also when the CR ends a full piece.
            const int next = get_byte(file);
            if (next == '\n') c = '\n';
            else if (next != EOF) std::ungetc(next, file);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    if (std::ferror(file)) return -1;
    return static_cast<long>(n);
}
