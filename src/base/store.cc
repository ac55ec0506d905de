#include "base/store.h"

#include <cstring>

namespace {

// DOSDIR and the store's part after it, less its last `cut` characters:
// the length written, 0 when it does not fit.
std::size_t put_store(char (&out)[PATH_BUF_SIZE], std::size_t cut) {
    const std::size_t length = std::strlen(dosdir);
    const std::size_t total = length + STORE_PATH_LENGTH - cut;
    if (total > PATH_MAX_CHARS) return 0;
    std::memcpy(out, dosdir, length);
    std::memcpy(out + length, STORE_PATH, STORE_PATH_LENGTH - cut);
    out[total] = '\0';
    return total;
}

}  // namespace

std::size_t store_prefix(char (&out)[PATH_BUF_SIZE]) { return put_store(out, 0); }

bool store_path_after(char (&out)[PATH_BUF_SIZE], std::size_t prefix, const char* name, char letter,
                      const char* tail) {
    char* const end = out + sizeof out;
    // Each part is copied up to its zero byte, which the next one overwrites.
    void* stop = ::memccpy(out + prefix, name, '\0', static_cast<std::size_t>(end - (out + prefix)));
    if (!stop) return false;
    char* at = static_cast<char*>(stop) - 1;
    if (letter == CURRENT_LAYOUT && tail[0] == '\0') return true;  // the name alone, ended already
    if (letter != CURRENT_LAYOUT) *at++ = letter;
    return ::memccpy(at, tail, '\0', static_cast<std::size_t>(end - at)) != nullptr;
}

bool store_path(char (&out)[PATH_BUF_SIZE], const char* name, char letter, const char* tail) {
    const std::size_t prefix = store_prefix(out);
    return prefix != 0 && store_path_after(out, prefix, name, letter, tail);
}

bool store_folder(char (&out)[PATH_BUF_SIZE]) { return put_store(out, 1) != 0; }
