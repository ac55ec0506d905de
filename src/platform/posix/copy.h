// A file copied a piece at a time, for the copy itself and for the copy
// that hashes what it copies.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace posix {

inline constexpr unsigned long COPY_PIECE = 64 * 1024;

// Copies from handle `in` to handle `out` until the end of `in`, or until
// more than `limit` bytes went; each piece also goes to `each(bytes, n)`.
// The count copied goes to `copied`. False when a read or a write failed.
template <class Each>
bool copy_pieces(int in, int out, unsigned long limit, unsigned long& copied, Each each) {
    std::vector<unsigned char> piece(COPY_PIECE);
    copied = 0;
    while (copied <= limit) {
        const long n = dos_read(in, piece.data(), piece.size());
        if (n < 0) return false;
        if (n == 0) return true;
        each(piece.data(), static_cast<unsigned long>(n));
        if (dos_write(out, piece.data(), static_cast<unsigned long>(n)) != n) return false;
        copied += static_cast<unsigned long>(n);
    }
    return true;
}

// Opens `from` (a file) to read and `to` to write: both handles, or false
// with none left open.
inline bool open_copy(const char* from, const char* to, int& in, int& out) {
    in = dos_open_read(from);
    if (in < 0) return false;
    if (!dos_handle_is_file(in) || (out = dos_open_write(to)) < 0) {
        (void)dos_close(in);
        return false;
    }
    return true;
}

}  // namespace posix
