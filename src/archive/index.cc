#include "archive/index.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// What one read of a stanza's line gave, besides the failures.
constexpr int LINE_STOP = 0;  // the stanza's end: an empty line, or the end of the file
constexpr int LINE_TEXT = 1;

// What is known of the last offer's name.
constexpr int REPEAT_NO = 0;
constexpr int REPEAT_YES = 1;
constexpr int REPEAT_UNKNOWN = 2;

// What reading a package stanza gave, besides the failures.
constexpr int STANZA_NONE = 0;     // no stanza: the end of the file
constexpr int STANZA_OFFER = 1;
constexpr int STANZA_NOTHING = 2;  // a stanza that offers nothing

constexpr std::size_t SHA512_HEX = 2 * SHA512_BYTES;

// The fields this format names: the header's, then a package's.
enum field { FORMAT, ORIGIN, DATE, VALID_UNTIL, PACKAGE, VERSION, FILE_NAME, SIZE, SHA512, DESCRIPTION, FIELDS };
// Views, so that a line's field name is compared without measuring these
// again: every line of an index is looked up here.
constexpr std::string_view FIELD_NAMES[FIELDS] = {"Format",  "Origin", "Date", "Valid-Until", "Package",
                                                  "Version", "File",   "Size", "SHA512",      "Description"};
constexpr unsigned HEADER_REQUIRED = 1u << FORMAT | 1u << ORIGIN | 1u << DATE;
constexpr unsigned PACKAGE_REQUIRED = 1u << PACKAGE | 1u << VERSION | 1u << FILE_NAME | 1u << SIZE | 1u << SHA512;

bool name_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '-';
}

// A line of the current stanza into `line`, its line end cut. Before the
// stanza's first line (`before`) empty lines are passed over.
int stanza_line(std::FILE* file, char* line, std::size_t& length, bool before) {
    for (;;) {
        const long got = dos_read_line(line, INDEX_LINE_SIZE, file);
        if (got < 0) return INDEX_UNREADABLE;
        if (got == 0) return LINE_STOP;
        std::size_t n = static_cast<std::size_t>(got);
        if (line[n - 1] == '\n') --n;
        else if (n > INDEX_LINE_MAX_CHARS) return INDEX_MALFORMED;
        line[n] = '\0';
        length = n;
        if (n > 0) return LINE_TEXT;
        if (!before) return LINE_STOP;
    }
}

// The field of a "Field: value" line among fields [first, end) (`end`
// for one not named there) and the value after the blanks; -1 for a line
// that is no field.
int split_field(const char* line, std::size_t length, int first, int end, const char*& value,
                std::size_t& value_length) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (!colon || colon == line) return -1;
    const std::string_view name(line, static_cast<std::size_t>(colon - line));
    const char* v = colon + 1;
    const char* stop = line + length;
    while (v < stop && (*v == ' ' || *v == '\t')) ++v;
    value = v;
    value_length = static_cast<std::size_t>(stop - v);
    // The length and the first letter turn nearly every name away at once;
    // a name spelt as here needs no folding.
    const char lead = fold_upper(line[0]);
    for (int i = first; i < end; ++i)
        if (FIELD_NAMES[i].size() == name.size() && fold_upper(FIELD_NAMES[i][0]) == lead &&
            (std::memcmp(line, FIELD_NAMES[i].data(), name.size()) == 0 || equals_nocase(name, FIELD_NAMES[i])))
            return i;
    return end;
}

bool parse_size(const char* text, std::size_t length, std::uint32_t& size) {
    constexpr std::uint32_t TENTH = UINT32_MAX / 10;
    constexpr std::uint32_t LAST_DIGIT = UINT32_MAX % 10;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!is_digit(text[i])) return false;
        const std::uint32_t digit = static_cast<std::uint32_t>(text[i] - '0');
        if (value > TENTH || (value == TENTH && digit > LAST_DIGIT)) return false;
        value = value * 10 + digit;
    }
    size = value;
    return length > 0;
}

void copy_value(char* to, const char* value, std::size_t n) {
    std::memcpy(to, value, n);
    to[n] = '\0';
}

// What one stanza gave; the header's fields go to `header`, a package's
// to `offer` (and, when given, its version and description to their buffers).
struct stanza {
    unsigned seen = 0;
    bool broken = false;         // a line that is no field, a field twice or against its rule
    bool format_one = false;
    std::size_t file_length = 0;  // the file's own: it may hold a zero byte
    index_header* header = nullptr;
    index_offer* offer = nullptr;
    char* version = nullptr;
    char* description = nullptr;
};

void take_field(stanza& s, int field, const char* value, std::size_t n) {
    index_offer* o = s.offer;
    switch (field) {
    case FORMAT:
        s.format_one = n == 1 && value[0] == '1';
        break;
    case ORIGIN:
        // No repository has another name: that is for the caller to tell.
        if (valid_repo_name(value, n)) copy_value(s.header->origin, value, n);
        break;
    case DATE:
        s.broken = !parse_day(value, n, s.header->date);
        break;
    case VALID_UNTIL:
        s.broken = !parse_day(value, n, s.header->valid_until);
        break;
    case PACKAGE:
        s.broken = !valid_package_name(value, n);
        if (!s.broken) copy_value(o->name, value, n);
        break;
    case VERSION:
        if (s.version) copy_value(s.version, value, n);
        o->version_length = n;
        break;
    case FILE_NAME:
        s.broken = n > INDEX_FILE_MAX;
        if (!s.broken) copy_value(o->file, value, n);
        s.file_length = n;
        break;
    case SIZE:
        s.broken = !parse_size(value, n, o->size);
        break;
    case SHA512:
        s.broken = n != SHA512_HEX || !parse_hex(value, SHA512_BYTES, o->sha512);
        break;
    case DESCRIPTION:
        if (s.description && n > 0) {
            copy_value(s.description, value, n);
            o->description = s.description;
            o->description_length = n;
        }
        break;
    }
}

// Reads the next stanza, the fields [first, end) its own: 1, 0 at the end
// of the file (no stanza), or a failure.
int read_stanza(std::FILE* file, char* line, int first, int end, stanza& s) {
    for (bool any = false;; any = true) {
        std::size_t length = 0;
        const int got = stanza_line(file, line, length, !any);
        if (got < 0) return got;
        if (got == LINE_STOP) return any ? 1 : 0;
        if (s.broken) continue;  // read on to the stanza's end
        const char* value;
        std::size_t n;
        const int field = split_field(line, length, first, end, value, n);
        if (field == end) continue;  // a field of a later format
        if (field < 0 || (s.seen & 1u << field)) {
            s.broken = true;
            continue;
        }
        s.seen |= 1u << field;
        take_field(s, field, value, n);
    }
}

// Reads the next package stanza into `offer`. Version and description go
// to their buffers when given; without them (a look back at the names)
// they are only checked for being there once.
int read_package(std::FILE* file, char* line, index_offer& offer, char* version, char* description) {
    stanza s;
    s.offer = &offer;
    s.version = version;
    s.description = description;
    offer.name[0] = '\0';
    offer.file[0] = '\0';
    offer.version = version ? version : "";
    offer.version_length = 0;
    offer.description = "";
    offer.description_length = 0;
    const int got = read_stanza(file, line, PACKAGE, FIELDS, s);
    if (got <= 0) return got < 0 ? got : STANZA_NONE;
    // The file's rule needs the name, which may come after it.
    if (s.broken || (s.seen & PACKAGE_REQUIRED) != PACKAGE_REQUIRED ||
        !valid_package_file(offer.file, s.file_length, offer.name))
        return STANZA_NOTHING;
    return STANZA_OFFER;
}

// Reads the header stanza: INDEX_OK, or what is wrong with it.
int read_header(std::FILE* file, char* line, index_header& header) {
    stanza s;
    s.header = &header;
    const int got = read_stanza(file, line, FORMAT, PACKAGE, s);
    if (got < 0) return got;
    if (got == 0 || s.broken || (s.seen & HEADER_REQUIRED) != HEADER_REQUIRED) return INDEX_MALFORMED;
    return s.format_one ? INDEX_OK : INDEX_NEWER_FORMAT;
}

}  // namespace

int index_open(index_reader& reader, const char* path, index_header& header) {
    reader.file = nullptr;
    reader.stanza = 0;
    reader.greatest[0] = '\0';
    reader.repeat = REPEAT_NO;
    header.origin[0] = '\0';
    header.date = 0;
    header.valid_until = 0;
    if (std::strlen(path) > PATH_MAX_CHARS) return INDEX_UNREADABLE;
    std::strcpy(reader.path, path);
    reader.file = dos_fopen(path, "r");
    if (!reader.file) return INDEX_UNREADABLE;
    const int verdict = read_header(reader.file, reader.line, header);
    // A header that is not of this format leaves nothing to offer.
    if (verdict != INDEX_OK) index_close(reader);
    return verdict;
}

int index_next(index_reader& reader) {
    while (reader.file) {
        const int got = read_package(reader.file, reader.line, reader.offer, reader.version, reader.description);
        if (got < 0 || got == STANZA_NONE) {
            // The reading is over: the handle goes back at once.
            index_close(reader);
            return got < 0 ? got : INDEX_END;
        }
        ++reader.stanza;
        if (got == STANZA_NOTHING) continue;
        const char* name = reader.offer.name;
        const int order = reader.greatest[0] ? compare_names(name, reader.greatest) : 1;
        reader.repeat = order > 0 ? REPEAT_NO : order == 0 ? REPEAT_YES : REPEAT_UNKNOWN;
        if (order > 0) std::strcpy(reader.greatest, name);
        return INDEX_OFFER;
    }
    return INDEX_END;
}

int index_repeated(index_reader& reader) {
    if (reader.repeat != REPEAT_UNKNOWN) return reader.repeat;
    std::FILE* file = dos_fopen(reader.path, "r");
    if (!file) return INDEX_UNREADABLE;
    // The stanzas before this one, read as the first reading read them;
    // the line buffer is free between two stanzas.
    index_header header;
    int failure = read_header(file, reader.line, header);
    int answer = REPEAT_NO;
    index_offer earlier;
    for (unsigned long n = 1; failure == 0 && answer == REPEAT_NO && n < reader.stanza; ++n) {
        const int got = read_package(file, reader.line, earlier, nullptr, nullptr);
        if (got < 0) failure = got;
        else if (got == STANZA_NONE) failure = INDEX_UNREADABLE;  // the file was cut meanwhile
        else if (got == STANZA_OFFER && equals_nocase(earlier.name, reader.offer.name)) answer = REPEAT_YES;
    }
    std::fclose(file);
    if (failure != 0) return failure;
    reader.repeat = answer;
    return answer;
}

int index_find(index_reader& reader, const char* name) {
    for (;;) {
        const int got = index_next(reader);
        if (got != INDEX_OFFER || equals_nocase(reader.offer.name, name)) return got;
    }
}

void index_close(index_reader& reader) {
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
}

void index_meter(index_line_meter& meter, const void* bytes, std::size_t size) {
    // A line at a time, its end found by memchr: the meter runs over every
    // byte of an index before anything else is read of it.
    const char* p = static_cast<const char*>(bytes);
    const char* const end = p + size;
    constexpr std::uint32_t CAP = INDEX_LINE_MAX_CHARS + 2;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        const std::size_t n = static_cast<std::size_t>(stop - p);
        if (n > 0) {
            meter.run = n >= CAP - meter.run ? CAP : meter.run + static_cast<std::uint32_t>(n);
            meter.carriage = stop[-1] == '\r';
        }
        if (!lf) break;
        // A CR right before the line feed belongs to the line end.
        if (meter.run - (meter.carriage ? 1 : 0) > INDEX_LINE_MAX_CHARS) meter.too_long = true;
        meter.run = 0;
        meter.carriage = false;
        p = lf + 1;
    }
}

bool index_meter_ok(const index_line_meter& meter) {
    return !meter.too_long && meter.run <= INDEX_LINE_MAX_CHARS;
}

bool valid_repo_name(const char* text, std::size_t length) {
    if (length == 0 || length > REPO_NAME_MAX) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!name_char(text[i])) return false;
    return true;
}

bool valid_package_name(const char* text, std::size_t length) {
    return length <= PKG_NAME_MAX && valid_repo_name(text, length) && !is_device_name(text, length);
}

bool valid_package_file(const char* file, std::size_t length, const char* name) {
    const std::size_t name_length = std::strlen(name);
    if (name_length == 0 || length <= name_length) return false;
    const std::string_view extension(file + name_length, length - name_length);
    return (std::memcmp(file, name, name_length) == 0 ||
            equals_nocase(std::string_view(file, name_length), std::string_view(name, name_length))) &&
           (extension == ".ZIP" || equals_nocase(extension, ".ZIP") || equals_nocase(extension, ".7Z"));
}

int compare_names(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int x = static_cast<unsigned char>(fold_upper(*a));
        const int y = static_cast<unsigned char>(fold_upper(*b));
        if (x != y || x == 0) return x - y;
    }
}

// Each character's value as a hexadecimal digit, 16 for any other: a
// table, since every stanza of an index holds 128 digits.
struct hex_table {
    unsigned char value[256];
    constexpr hex_table() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                                              : 16;
    }
};
constexpr hex_table HEX_VALUES;

bool parse_hex(const char* text, std::size_t count, unsigned char* bytes) {
    const unsigned char* digits = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < count; ++i, digits += 2) {
        const unsigned high = HEX_VALUES.value[digits[0]];
        const unsigned low = HEX_VALUES.value[digits[1]];
        if ((high | low) > 15) return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

void write_hex(const unsigned char* bytes, std::size_t count, char* text) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0xF];
    }
}

bool parse_day(const char* text, std::size_t length, unsigned long& day) {
    constexpr unsigned char DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (length != DAY_TEXT_SIZE - 1 || text[4] != '-' || text[7] != '-') return false;
    unsigned long number = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (i == 4 || i == 7) continue;
        if (!is_digit(text[i])) return false;
        number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    const unsigned long year = number / 10000, month = number / 100 % 100, date = number % 100;
    if (month < 1 || month > 12 || date < 1) return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (date > DAYS[month - 1] + (month == 2 && leap ? 1u : 0u)) return false;
    day = number;
    return true;
}

void format_day(unsigned long day, char (&text)[DAY_TEXT_SIZE]) {
    (void)std::snprintf(text, sizeof text, "%04lu-%02lu-%02lu", day / 10000 % 10000, day / 100 % 100, day % 100);
}
