// The signify key and signature file reader. Each input is read as a key
// file and as a signature file, in a heap block of its own size (a read
// past its end is caught); what is accepted must be exactly what a plain
// model of the format accepts, with the same bytes, and the light key
// number reading must agree with the full one.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypto/signify.h"
#include "support.h"

namespace {

const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += LETTERS[v >> 18];
        out += LETTERS[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? LETTERS[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? LETTERS[v & 63] : '=';
    }
    return out;
}

// The model: the payload of a file of the exact form, or nothing. Base64 is
// taken as canonical when encoding what it decodes to gives it back.
std::optional<std::string> model(const std::string& file, std::size_t payload_bytes) {
    const std::string prefix = SIGNIFY_COMMENT_PREFIX;
    if (file.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::size_t lf = file.find('\n');
    if (lf == std::string::npos) return std::nullopt;
    const std::size_t comment = lf - (lf > 0 && file[lf - 1] == '\r' ? 1 : 0);
    if (comment > prefix.size() + SIGNIFY_COMMENT_MAX_CHARS) return std::nullopt;
    std::string line = file.substr(lf + 1);
    if (line.empty() || line.back() != '\n') return std::nullopt;
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\n') != std::string::npos) return std::nullopt;
    std::string bytes;
    unsigned bits = 0;
    int have = 0;
    for (char c : line) {
        if (c == '=') break;
        const char* at = std::strchr(LETTERS, c);
        if (!at || !c) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(at - LETTERS);
        have += 6;
        if (have >= 8) {
            have -= 8;
            bytes += static_cast<char>(bits >> have);
        }
    }
    if (encode(bytes) != line || bytes.size() != payload_bytes || bytes.compare(0, 2, "Ed") != 0) return std::nullopt;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    const std::string file(text.begin(), text.end());

    signify_key k;
    const bool key = signify_parse_key(text.data(), text.size(), k);
    const auto key_model = model(file, 2 + SIGNIFY_KEY_NUMBER_BYTES + SIGNIFY_PUBLIC_KEY_BYTES);
    if (key != key_model.has_value()) fuzz::fail(key ? "a key accepted that the model refuses" : "a key refused", file);
    if (key) {
        if (std::memcmp(k.number, key_model->data() + 2, 8) != 0 || std::memcmp(k.key, key_model->data() + 10, 32) != 0)
            fuzz::fail("the key's bytes differ from the model's", file);
        unsigned char number[SIGNIFY_KEY_NUMBER_BYTES];
        if (!signify_key_number(text.data(), text.size(), number) || std::memcmp(number, k.number, 8) != 0)
            fuzz::fail("the light key number differs", file);
    }

    signify_signature s;
    const bool signature = signify_parse_signature(text.data(), text.size(), s);
    const auto signature_model = model(file, 2 + SIGNIFY_KEY_NUMBER_BYTES + SIGNIFY_SIGNATURE_BYTES);
    if (signature != signature_model.has_value())
        fuzz::fail(signature ? "a signature accepted that the model refuses" : "a signature refused", file);
    if (signature && (std::memcmp(s.number, signature_model->data() + 2, 8) != 0 ||
                      std::memcmp(s.signature, signature_model->data() + 10, 64) != 0))
        fuzz::fail("the signature's bytes differ from the model's", file);

    // Any text at all: the light reading stays inside it.
    unsigned char number[SIGNIFY_KEY_NUMBER_BYTES];
    (void)signify_key_number(text.data(), text.size(), number);
    return 0;
}
