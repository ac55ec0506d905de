#include "messages/messages.h"
#include "base/text.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Also used by the tests.
int parse_fixed_number(const char* text, int base, int count);
void catalog_unescape(char* text);

namespace {

constexpr unsigned long CATALOG_READ_MAX = CATALOG_TEXT_SIZE - 1;  // a read this full means too large
constexpr std::size_t LANG_CODE_CHARS = 2;
constexpr std::size_t CANDIDATE_EXTRA = 6;  // two separators, the code and the terminator, and one spare
constexpr char TEXT_ALREADY_OPEN[] = "cat already open\r\n";
constexpr char TEXT_NLSPATH_OVERFLOW[] = "NLSPATH overflow\r\n";
constexpr int HEX_DIGITS = 2;
constexpr int OCTAL_DIGITS = 3;

char catalog_text[CATALOG_TEXT_SIZE];
char catalog_path[CATALOG_PATH_SIZE];
int catalog_is_open = 0;

void write_raw(const char* text, std::size_t length) { (void)dos_write(STDOUT_HANDLE, text, length); }

// Records are filled from the first on, so the first free one ends them.
void free_records() {
    for (catalog_entry& e : catalog_table) {
        if (e.text == nullptr) break;
        e = catalog_entry{0, 0, nullptr};
    }
}

// What a format reads from its arguments, one item per conversion: the '*'
// widths and precisions as 'i', then the length modifier and the kind. False
// when the format has a conversion MOVRA never passes arguments for (%n,
// positional %1$s) or one that printf would not understand.
bool conversion_signature(const char* format, std::string& out) {
    out.clear();
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
        if (*p == '*') { out += 'i'; ++p; }
        while (is_digit(*p)) ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') { out += 'i'; ++p; }
            while (is_digit(*p)) ++p;
        }
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) out += *p++;
        if (*p == '\0') return false;
        switch (*p) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
            out += 'i';
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            out += 'f';
            break;
        case 's':
            out += 's';
            break;
        case 'p':
            out += 'p';
            break;
        default:  // %n, %1$s and anything printf would not know
            return false;
        }
        out += ';';
    }
    return true;
}

// A catalog text replaces its default only when it reads the same
// arguments in the same order, so a catalog can never make printf read an
// argument it was not given.
bool same_conversions(const char* text, const char* default_text) {
    std::string a;
    std::string b;
    return conversion_signature(text, a) && conversion_signature(default_text, b) && a == b;
}

// A set or number field; negative when it is not decimal or wraps below zero.
int parse_field(const char* text, const char* end) {
    return parse_fixed_number(text, 10, static_cast<int>(end - text));
}

void store_line(char* line, int& stored) {
    if (!is_digit(line[0])) return;
    char* colon = std::strchr(line, ':');
    if (colon == nullptr) return;
    char* dot = static_cast<char*>(std::memchr(line, '.', static_cast<std::size_t>(colon - line)));
    if (dot == nullptr) return;
    const int set = parse_field(line, dot);
    const int number = parse_field(dot + 1, colon);
    if (set < 0 || number < 0) return;
    if (stored >= CATALOG_RECORDS) return;

    char* text = colon + 1;
    catalog_unescape(text);
    catalog_entry& e = catalog_table[stored++];
    e.set = static_cast<unsigned char>(set & 0xFF);
    e.number = static_cast<unsigned char>(number & 0xFF);
    e.text = text;
    const char* fallback = message_default(e.set, e.number);
    if (fallback != nullptr && !same_conversions(text, fallback)) e.text = fallback;
}

// 1 when the file at `path` was read into the table, else 0.
int catalog_load(const char* path) {
    const int handle = dos_open_read(path);
    if (handle < 0) return 0;
    free_records();
    std::memset(catalog_text, 0, sizeof catalog_text);
    const long got = dos_read(handle, catalog_text, CATALOG_READ_MAX);
    if (got <= 0 || static_cast<unsigned long>(got) >= CATALOG_READ_MAX) {
        (void)dos_close(handle);
        std::memset(catalog_text, 0, sizeof catalog_text);
        return 0;
    }
    // The buffer always ends in zero bytes, so the search stops at the end
    // of the data and at any zero byte the file holds.
    int stored = 0;
    char* line = catalog_text;
    for (char* feed = std::strchr(line, '\n'); feed != nullptr; feed = std::strchr(line, '\n')) {
        *feed = '\0';
        if (feed > line && feed[-1] == '\r') feed[-1] = '\0';
        store_line(line, stored);
        line = feed + 1;
    }
    (void)dos_close(handle);
    return 1;
}

}  // namespace

int parse_fixed_number(const char* text, int base, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else return -1;  // also stops at the terminator: nothing past it is read
        if (digit >= base) return -1;
        value = static_cast<std::int16_t>(value * base + digit);
    }
    return value;
}

// An escape that is not in the table (an unknown letter, \x without two hex
// digits, fewer than three octal digits, a backslash at the end) keeps its
// backslash, and what follows is read as plain text.
void catalog_unescape(char* text) {
    static constexpr char plain[] = "\\abfnrtv";
    static constexpr char replaced[] = "\\\a\b\f\n\r\t\v";
    char* read = text;
    char* write = text;
    while (*read != '\0') {
        if (*read != '\\') {
            *write++ = *read++;
            continue;
        }
        const char next = read[1];
        const char* simple = next != '\0' ? std::strchr(plain, next) : nullptr;
        if (simple != nullptr) {
            *write++ = replaced[simple - plain];
            read += 2;
            continue;
        }
        if (next == 'x') {
            const int value = parse_fixed_number(read + 2, 16, HEX_DIGITS);
            if (value >= 0) {
                *write++ = static_cast<char>(value);
                read += 2 + HEX_DIGITS;
                continue;
            }
        } else if (next >= '0' && next <= '7') {
            const int value = parse_fixed_number(read + 1, 8, OCTAL_DIGITS);
            if (value >= 0) {
                *write++ = static_cast<char>(value & 0xFF);
                read += 1 + OCTAL_DIGITS;
                continue;
            }
        }
        *write++ = *read++;
    }
    *write = '\0';
}

int catalog_open(const char* base_name) {
    if (catalog_is_open) {
        write_raw(TEXT_ALREADY_OPEN, sizeof TEXT_ALREADY_OPEN - 1);
        return -1;
    }
    free_records();

    const char* lang = dos_getenv("LANG");
    if (lang == nullptr) return -1;
    const std::size_t lang_length = std::strlen(lang);
    if (lang_length < LANG_CODE_CHARS) return -1;
    if (lang_length > LANG_CODE_CHARS && lang[LANG_CODE_CHARS] != '-') return -1;

    const char* nlspath = dos_getenv("NLSPATH");
    if (nlspath == nullptr) return -1;
    const std::size_t base_length = std::strlen(base_name);
    const char* entry = nlspath;
    for (;;) {
        if (*entry == '\0') return -1;
        const char* end = std::strchr(entry, ';');
        const std::size_t dir_length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (dir_length + base_length + CANDIDATE_EXTRA > CATALOG_PATH_SIZE) {
            write_raw(TEXT_NLSPATH_OVERFLOW, sizeof TEXT_NLSPATH_OVERFLOW - 1);
            return 0;
        }
        const int dir = static_cast<int>(dir_length);
        const int code = static_cast<int>(LANG_CODE_CHARS);
        if (compose_sized(catalog_path, sizeof catalog_path, "%.*s\\%.*s\\%s", dir, entry, code, lang, base_name) &&
            catalog_load(catalog_path)) {
            catalog_is_open = 1;
            return 1;
        }
        if (compose_sized(catalog_path, sizeof catalog_path, "%.*s\\%s.%.*s", dir, entry, base_name, code, lang) &&
            catalog_load(catalog_path)) {
            catalog_is_open = 1;
            return 1;
        }
        if (end == nullptr) return -1;
        entry = end + 1;
    }
}

void catalog_close() { catalog_is_open = 0; }
