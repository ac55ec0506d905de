#include "base/store.h"

#include <cstring>

// Each part is copied up to its zero byte in one memccpy, which measures it
// on the way and which the next part overwrites: a listing or a check of a
// store builds thousands of these paths.
namespace {

// DOSDIR and the store's part after it, less its last `cut` characters:
// the length written, 0 when it does not fit.
[[gnu::always_inline]] inline std::size_t put_store(char (&out)[PATH_BUF_SIZE], std::size_t cut) {
    const std::size_t part = STORE_PATH_LENGTH - cut;
    void* const end = ::memccpy(out, dosdir, '\0', sizeof out - part);
    if (!end) return 0;
    char* const at = static_cast<char*>(end) - 1;
    std::memcpy(at, STORE_PATH, part);
    at[part] = '\0';
    return static_cast<std::size_t>(at - out) + part;
}

[[gnu::always_inline]] inline bool put_record(char (&out)[PATH_BUF_SIZE], std::size_t prefix, const char* name,
                                              char letter, const char* tail) {
    char* const end = out + sizeof out;
    void* const stop = ::memccpy(out + prefix, name, '\0', sizeof out - prefix);
    if (!stop) return false;
    char* at = static_cast<char*>(stop) - 1;
    if (letter == CURRENT_LAYOUT && tail[0] == '\0') return true;  // the name alone, ended already
    if (letter != CURRENT_LAYOUT) *at++ = letter;
    return ::memccpy(at, tail, '\0', static_cast<std::size_t>(end - at)) != nullptr;
}

}  // namespace

std::size_t store_prefix(char (&out)[PATH_BUF_SIZE]) { return put_store(out, 0); }

bool store_path_after(char (&out)[PATH_BUF_SIZE], std::size_t prefix, const char* name, char letter,
                      const char* tail) {
    return put_record(out, prefix, name, letter, tail);
}

bool store_path(char (&out)[PATH_BUF_SIZE], const char* name, char letter, const char* tail) {
    const std::size_t prefix = put_store(out, 0);
    return prefix != 0 && put_record(out, prefix, name, letter, tail);
}

bool store_folder(char (&out)[PATH_BUF_SIZE]) { return put_store(out, 1) != 0; }
