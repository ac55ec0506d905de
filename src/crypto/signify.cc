#include "crypto/signify.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t PREFIX_CHARS = sizeof SIGNIFY_COMMENT_PREFIX - 1;
constexpr std::size_t KEY_FILE_BYTES = 2 + SIGNIFY_KEY_NUMBER_BYTES + SIGNIFY_PUBLIC_KEY_BYTES;
constexpr std::size_t SIGNATURE_FILE_BYTES = 2 + SIGNIFY_KEY_NUMBER_BYTES + SIGNIFY_SIGNATURE_BYTES;

// The value of a Base64 letter, or -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes the canonical Base64 form of exactly `size` bytes, which `text`
// (length `length`) must be, into `out`.
bool base64_decode(const char* text, std::size_t length, unsigned char* out, std::size_t size) {
    if (length != (size + 2) / 3 * 4) return false;
    const std::size_t letters = (size * 8 + 5) / 6;  // the rest is padding
    std::uint32_t bits = 0;
    int have = 0;
    std::size_t made = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (i >= letters) {
            if (text[i] != '=') return false;
            continue;
        }
        const int v = base64_value(text[i]);
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out[made++] = static_cast<unsigned char>(bits >> have);
        }
    }
    // The bits of the last letter beyond the last byte are zero.
    return (bits & ((1u << have) - 1)) == 0;
}

// The end of the line that starts at `text` (at most `size` bytes): its LF,
// or null when there is none. `length` gets its length without LF or CR LF.
const char* line_end(const char* text, std::size_t size, std::size_t& length) {
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', size));
    if (!lf) return nullptr;
    length = static_cast<std::size_t>(lf - text);
    if (length > 0 && text[length - 1] == '\r') --length;
    return lf;
}

// The Base64 payload of a signify file, decoded into `out` (`out_size`
// bytes), which must begin with "Ed".
bool parse_file(const char* text, std::size_t size, unsigned char* out, std::size_t out_size) {
    if (size > SIGNIFY_FILE_MAX_BYTES || size < PREFIX_CHARS ||
        std::memcmp(text, SIGNIFY_COMMENT_PREFIX, PREFIX_CHARS) != 0)
        return false;
    std::size_t comment, payload;
    const char* first = line_end(text, size, comment);
    if (!first || comment > PREFIX_CHARS + SIGNIFY_COMMENT_MAX_CHARS) return false;
    const char* second = first + 1;
    const char* last = line_end(second, static_cast<std::size_t>(text + size - second), payload);
    // The second line ends the file.
    return last && last + 1 == text + size && base64_decode(second, payload, out, out_size) && out[0] == 'E' &&
           out[1] == 'd';
}

}  // namespace

bool signify_parse_key(const char* text, std::size_t size, signify_key& out) {
    unsigned char bytes[KEY_FILE_BYTES];
    if (!parse_file(text, size, bytes, sizeof bytes)) return false;
    std::memcpy(out.number, bytes + 2, SIGNIFY_KEY_NUMBER_BYTES);
    std::memcpy(out.key, bytes + 2 + SIGNIFY_KEY_NUMBER_BYTES, SIGNIFY_PUBLIC_KEY_BYTES);
    return true;
}

bool signify_parse_signature(const char* text, std::size_t size, signify_signature& out) {
    unsigned char bytes[SIGNATURE_FILE_BYTES];
    if (!parse_file(text, size, bytes, sizeof bytes)) return false;
    std::memcpy(out.number, bytes + 2, SIGNIFY_KEY_NUMBER_BYTES);
    std::memcpy(out.signature, bytes + 2 + SIGNIFY_KEY_NUMBER_BYTES, SIGNIFY_SIGNATURE_BYTES);
    return true;
}

bool signify_key_number(const char* text, std::size_t size, unsigned char number[SIGNIFY_KEY_NUMBER_BYTES]) {
    // 16 letters: "Ed", the number and two bytes of the key.
    constexpr std::size_t LETTERS = 16;
    unsigned char head[LETTERS / 4 * 3];
    if (size <= LETTERS) return false;
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', size));
    if (!lf || static_cast<std::size_t>(text + size - (lf + 1)) < LETTERS ||
        !base64_decode(lf + 1, LETTERS, head, sizeof head))
        return false;
    std::memcpy(number, head + 2, SIGNIFY_KEY_NUMBER_BYTES);
    return true;
}
