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

enum header_field { FORMAT, ORIGIN, DATE, VALID_UNTIL, HEADER_FIELDS };
constexpr const char* HEADER_NAMES[HEADER_FIELDS] = {"Format", "Origin", "Date", "Valid-Until"};
constexpr unsigned HEADER_REQUIRED = 1u << FORMAT | 1u << ORIGIN | 1u << DATE;

enum package_field { PACKAGE, VERSION, FILE_NAME, SIZE, SHA512, DESCRIPTION, PACKAGE_FIELDS };
constexpr const char* PACKAGE_NAMES[PACKAGE_FIELDS] = {"Package", "Version", "File", "Size", "SHA512", "Description"};
constexpr unsigned PACKAGE_REQUIRED = 1u << PACKAGE | 1u << VERSION | 1u << FILE_NAME | 1u << SIZE | 1u << SHA512;

constexpr const char* DEVICE_NAMES[] = {"CON",  "NUL",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = fold_upper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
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

// A "Field: value" line: the field's number among `names` (or `count` for
// a field not named there) and the value after the blanks; -1 for a line
// that is no field.
int split_field(const char* line, std::size_t length, const char* const* names, int count, const char*& value,
                std::size_t& value_length) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (!colon || colon == line) return -1;
    const std::string_view field(line, static_cast<std::size_t>(colon - line));
    const char* v = colon + 1;
    const char* end = line + length;
    while (v < end && (*v == ' ' || *v == '\t')) ++v;
    value = v;
    value_length = static_cast<std::size_t>(end - v);
    for (int i = 0; i < count; ++i)
        if (equals_nocase(field, names[i])) return i;
    return count;
}

bool parse_size(const char* text, std::size_t length, std::uint32_t& size) {
    if (length == 0) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!is_digit(text[i])) return false;
        const std::uint32_t digit = static_cast<std::uint32_t>(text[i] - '0');
        if (value > (UINT32_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

// Reads the next package stanza into `offer`. Version and description go
// to their buffers when given; without them (a look back at the names)
// they are only checked for being there once.
int read_package(std::FILE* file, char* line, index_offer& offer, char* version, char* description) {
    unsigned seen = 0;
    bool broken = false;
    std::size_t file_length = 0;  // the file's own: it may hold a zero byte
    offer.name[0] = '\0';
    offer.file[0] = '\0';
    offer.version = version ? version : "";
    offer.version_length = 0;
    offer.description = "";
    offer.description_length = 0;
    for (bool any = false;; any = true) {
        std::size_t length = 0;
        const int got = stanza_line(file, line, length, !any);
        if (got < 0) return got;
        if (got == LINE_STOP) {
            if (!any) return STANZA_NONE;
            break;
        }
        if (broken) continue;  // read on to the stanza's end
        const char* value;
        std::size_t n;
        const int field = split_field(line, length, PACKAGE_NAMES, PACKAGE_FIELDS, value, n);
        if (field < 0 || (field < PACKAGE_FIELDS && (seen & 1u << field))) {
            broken = true;
            continue;
        }
        if (field == PACKAGE_FIELDS) continue;  // a field of a later format
        seen |= 1u << field;
        switch (field) {
        case PACKAGE:
            broken = !valid_package_name(value, n);
            if (!broken) {
                std::memcpy(offer.name, value, n);
                offer.name[n] = '\0';
            }
            break;
        case VERSION:
            if (version) {
                std::memcpy(version, value, n);
                version[n] = '\0';
            }
            offer.version_length = n;
            break;
        case FILE_NAME:
            broken = n > INDEX_FILE_MAX;
            if (!broken) {
                std::memcpy(offer.file, value, n);
                offer.file[n] = '\0';
                file_length = n;
            }
            break;
        case SIZE:
            broken = !parse_size(value, n, offer.size);
            break;
        case SHA512:
            broken = n != SHA512_HEX || !parse_hex(value, SHA512_BYTES, offer.sha512);
            break;
        case DESCRIPTION:
            if (description && n > 0) {
                std::memcpy(description, value, n);
                description[n] = '\0';
                offer.description = description;
                offer.description_length = n;
            }
            break;
        }
    }
    // The file's rule needs the name, which may come after it.
    if (broken || (seen & PACKAGE_REQUIRED) != PACKAGE_REQUIRED ||
        !valid_package_file(offer.file, file_length, offer.name))
        return STANZA_NOTHING;
    return STANZA_OFFER;
}

// Reads the header stanza: INDEX_OK, or what is wrong with it.
int read_header(std::FILE* file, char* line, index_header& header) {
    unsigned seen = 0;
    bool malformed = false;
    bool format_one = false;
    bool any = false;
    for (;; any = true) {
        std::size_t length = 0;
        const int got = stanza_line(file, line, length, !any);
        if (got < 0) return got;
        if (got == LINE_STOP) break;
        const char* value;
        std::size_t n;
        const int field = split_field(line, length, HEADER_NAMES, HEADER_FIELDS, value, n);
        if (field < 0 || (field < HEADER_FIELDS && (seen & 1u << field))) {
            malformed = true;
            continue;
        }
        if (field == HEADER_FIELDS) continue;
        seen |= 1u << field;
        switch (field) {
        case FORMAT:
            format_one = n == 1 && value[0] == '1';
            break;
        case ORIGIN:
            // No repository has another name: that is for the caller to tell.
            if (valid_repo_name(value, n)) {
                std::memcpy(header.origin, value, n);
                header.origin[n] = '\0';
            }
            break;
        case DATE:
            if (!parse_day(value, n, header.date)) malformed = true;
            break;
        case VALID_UNTIL:
            if (!parse_day(value, n, header.valid_until)) malformed = true;
            break;
        }
    }
    if (!any || malformed || (seen & HEADER_REQUIRED) != HEADER_REQUIRED) return INDEX_MALFORMED;
    return format_one ? INDEX_OK : INDEX_NEWER_FORMAT;
}

// Passes over the header stanza of a second stream on the index.
int skip_stanza(std::FILE* file, char* line) {
    for (bool any = false;; any = true) {
        std::size_t length = 0;
        const int got = stanza_line(file, line, length, !any);
        if (got <= 0) return got;
    }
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
    int failure = skip_stanza(file, reader.line);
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
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        if (p[i] == '\n') {
            // A CR right before the line feed belongs to the line end.
            if (meter.run - (meter.carriage ? 1 : 0) > INDEX_LINE_MAX_CHARS) meter.too_long = true;
            meter.run = 0;
            meter.carriage = false;
            continue;
        }
        if (meter.run <= INDEX_LINE_MAX_CHARS + 1) ++meter.run;
        meter.carriage = p[i] == '\r';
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

bool is_device_name(const char* text, std::size_t length) {
    for (const char* device : DEVICE_NAMES)
        if (equals_nocase(std::string_view(text, length), device)) return true;
    return false;
}

bool valid_package_name(const char* text, std::size_t length) {
    return length <= PKG_NAME_MAX && valid_repo_name(text, length) && !is_device_name(text, length);
}

bool valid_package_file(const char* file, std::size_t length, const char* name) {
    const std::size_t name_length = std::strlen(name);
    if (name_length == 0 || length <= name_length) return false;
    const std::string_view extension(file + name_length, length - name_length);
    return equals_nocase(std::string_view(file, name_length), std::string_view(name, name_length)) &&
           (equals_nocase(extension, ".ZIP") || equals_nocase(extension, ".7Z"));
}

int compare_names(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int x = static_cast<unsigned char>(fold_upper(*a));
        const int y = static_cast<unsigned char>(fold_upper(*b));
        if (x != y || x == 0) return x - y;
    }
}

bool parse_hex(const char* text, std::size_t count, unsigned char* bytes) {
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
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
