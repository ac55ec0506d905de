#include "movrasig/checks.h"

#include "crypto/ed25519.h"
#include "crypto/signify.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

// What is read at once: DOS reads 16 KB about as fast as one byte.
constexpr unsigned long READ_PIECE = 16 * 1024;
// A check list line: the size, two blanks, the digest and a DOS path.
constexpr std::size_t LIST_LINE_CHARS = 10 + 1 + 2 * SHA512_BYTES + 1 + 128;

unsigned char piece[READ_PIECE];

// A key or signature file, up to one byte more than any that parses.
bool read_small(const char* path, char (&out)[SIGNIFY_FILE_MAX_BYTES + 1], std::size_t& size) {
    const int handle = dos_open_read(path);
    if (handle < 0) return false;
    size = 0;
    long n = 0;
    while (size < sizeof out && (n = dos_read(handle, out + size, sizeof out - size)) > 0)
        size += static_cast<std::size_t>(n);
    (void)dos_close(handle);
    return n >= 0;
}

// A file, open for reading; a device counts as unreadable.
int open_file(const char* path) {
    const int handle = dos_open_read(path);
    if (handle >= 0 && !dos_handle_is_file(handle)) {
        (void)dos_close(handle);
        return -1;
    }
    return handle;
}

int verify_open(int data, const char* key, const char* signature, unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    static char signature_text[SIGNIFY_FILE_MAX_BYTES + 1], key_text[SIGNIFY_FILE_MAX_BYTES + 1];
    std::size_t signature_size, key_size;
    if (!read_small(signature, signature_text, signature_size)) return VERIFY_UNREADABLE;
    if (!read_small(key, key_text, key_size)) return VERIFY_NO_KEY;
    signify_key k;
    if (!signify_parse_key(key_text, key_size, k)) return VERIFY_BAD_KEY;
    signify_signature s;
    if (!signify_parse_signature(signature_text, signature_size, s)) return VERIFY_BAD_SIGNATURE;
    if (std::memcmp(k.number, s.number, SIGNIFY_KEY_NUMBER_BYTES) != 0) return VERIFY_OTHER_KEY;
    static ed25519_check check;
    ed25519_start(check, k.key, s.signature);
    long n;
    while ((n = dos_read(data, piece, sizeof piece)) > 0) ed25519_update(check, piece, static_cast<std::size_t>(n));
    if (n < 0) return VERIFY_UNREADABLE;
    if (!ed25519_finish(check)) return VERIFY_NOT_VERIFIED;
    if (key_number) std::memcpy(key_number, k.number, VERIFY_KEY_NUMBER_BYTES);
    return VERIFY_OK;
}

// One line of a check list: false when it is of another form.
bool parse_line(char* line, unsigned long& size, unsigned char digest[SHA512_BYTES], const char*& path) {
    std::size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    size = 0;
    std::size_t at = 0;
    for (; line[at] >= '0' && line[at] <= '9'; ++at) {
        const unsigned long digit = static_cast<unsigned long>(line[at] - '0');
        if (size > (~0ul - digit) / 10) return false;
        size = size * 10 + digit;
    }
    if (at == 0 || line[at] != ' ' || n < at + 1 + 2 * SHA512_BYTES + 2) return false;
    if (!sha512_from_hex(line + at + 1, 2 * SHA512_BYTES, digest)) return false;
    at += 1 + 2 * SHA512_BYTES;
    if (line[at] != ' ') return false;
    path = line + at + 1;
    return std::strlen(path) == n - at - 1;
}

// Each line of `list` in turn to `each` (size, digest, path), until it
// answers other than VERIFY_OK; that answer, VERIFY_OK after the last line,
// or VERIFY_USAGE for a line of another form or an empty list.
template <class Each>
int walk_list(const char* list, Each each) {
    std::FILE* file = dos_fopen(list, "r");
    if (!file) return VERIFY_UNREADABLE;
    char line[LIST_LINE_CHARS + 3];
    int result = VERIFY_USAGE;
    long n;
    while ((n = dos_read_line(line, sizeof line, file)) > 0) {
        unsigned long size;
        unsigned char digest[SHA512_BYTES];
        const char* path;
        // A line that fills the buffer without its end is too long.
        const bool cut = line[n - 1] != '\n' && n == static_cast<long>(sizeof line - 1);
        if (cut || !parse_line(line, size, digest, path)) {
            result = VERIFY_USAGE;
            break;
        }
        result = each(size, digest, path);
        if (result != VERIFY_OK) break;
    }
    if (n < 0) result = VERIFY_UNREADABLE;
    std::fclose(file);
    return result;
}

}  // namespace

int check_signature(const char* key, const char* data, const char* signature,
                    unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    const int handle = open_file(data);
    if (handle < 0) return VERIFY_UNREADABLE;
    const int result = verify_open(handle, key, signature, key_number);
    (void)dos_close(handle);
    return result;
}

int check_file(const char* path, unsigned long size, const unsigned char digest[SHA512_BYTES]) {
    const int handle = open_file(path);
    if (handle < 0) return VERIFY_UNREADABLE;
    static sha512_state state;
    sha512_init(state);
    unsigned long total = 0;
    long n = 0;
    bool longer = false;
    // A file that grows past `size` is a mismatch already: no need to read on.
    while (!longer && (n = dos_read(handle, piece, sizeof piece)) > 0) {
        longer = static_cast<unsigned long>(n) > size - total;
        total += static_cast<unsigned long>(n);
        sha512_update(state, piece, static_cast<std::size_t>(n));
    }
    (void)dos_close(handle);
    if (!longer && n < 0) return VERIFY_UNREADABLE;
    unsigned char got[SHA512_BYTES];
    sha512_final(state, got);
    return !longer && total == size && std::memcmp(got, digest, SHA512_BYTES) == 0 ? VERIFY_OK : VERIFY_MISMATCH;
}

int check_list(const char* list) {
    // The whole list must parse before any file is read.
    const int form = walk_list(list, [](unsigned long, const unsigned char*, const char*) { return VERIFY_OK; });
    if (form != VERIFY_OK) return form;
    return walk_list(list, [](unsigned long size, const unsigned char* digest, const char* path) {
        return check_file(path, size, digest);
    });
}
