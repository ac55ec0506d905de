// The catalog loader: the input is the catalog file that LANG and NLSPATH
// lead to. Whatever it holds, every message must print with the arguments
// of its default text, and the escapes must never read or write past the
// text.
#include <cstdint>
#include <cstring>
#include <string>

#include <stdlib.h>

#include "messages/messages.h"
#include "support.h"

// catalog.cc
int parse_fixed_number(const char* text, int base, int count);
void catalog_unescape(char* text);

namespace {

std::string catalog_file;

// The arguments a printf format reads, one letter per conversion ('*'
// widths and precisions included); "!" for a format printf could misread
// (%n, positional arguments, unknown conversions, a lone % at the end).
// Written apart from the loader's own check, on purpose.
std::string reads(const char* format, bool* huge) {
    std::string out;
    *huge = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        int digits = 0;
        if (*p == '*') out += "*", ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
        if (*p == '.') {
            ++p;
            if (*p == '*') out += "*", ++p;
            int precision = 0;
            while (*p >= '0' && *p <= '9') ++p, ++precision;
            if (precision > 3) *huge = true;
        }
        if (digits > 3) *huge = true;
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
        if (!*p) return "!";
        if (std::strchr("diouxXc", *p)) out += length + "i";
        else if (std::strchr("eEfFgGaA", *p)) out += length + "f";
        else if (*p == 's' || *p == 'p') out += length + *p;
        else return "!";
        out += ',';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fuzz::tree& t = fuzz::setup();
    fuzz::make_dir(t.drive_c + "/NLS");
    fuzz::make_dir(t.drive_c + "/NLS/en");
    catalog_file = t.drive_c + "/NLS/en/MOVRA";
    setenv("LANG", "en", 1);
    setenv("NLSPATH", "C:\\NLS", 1);
    fuzz::freeze_outside({t.drive_c + "/NLS"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    catalog_close();
    fuzz::write_file(catalog_file, std::string_view(reinterpret_cast<const char*>(data), size));
    const int opened = catalog_open("MOVRA");
    const int expected = size >= 1 && size <= CATALOG_TEXT_SIZE - 2 ? 1 : -1;
    if (opened != expected) fuzz::fail("catalog_open gave", std::to_string(opened));
    if (opened == 1 && catalog_open("MOVRA") != -1) fuzz::fail("a second catalog_open loaded again");

    for (int id = 0; id < MSG_COUNT; ++id) {
        const message& m = message_table[id];
        const char* text = catalog_get(m.set, m.number, m.text);
        bool huge = false;
        bool ignored = false;
        const std::string got = reads(text, &huge);
        if (got != reads(m.text, &ignored)) fuzz::fail("catalog text reads other arguments:", text);
        // Every default reads at most two texts; a width of thousands of
        // columns only costs time.
        if (!huge) msg_print(static_cast<message_id>(id), "first", "second");
    }
    // A record for a message MOVRA does not have is never a format.
    static const char probe[] = "probe";
    for (int set = 0; set < 6; ++set)
        for (int number = 0; number < 40; ++number)
            if (!message_default(set, number) && catalog_get(set, number, probe) != probe)
                fuzz::fail("a catalog text for an unknown message was used");
    for (const catalog_entry& e : catalog_table)
        if (e.text) (void)std::strlen(e.text);

    // The escape reader on its own, on a block of exactly the input's size.
    char* copy = new char[size + 1];
    std::memcpy(copy, data, size);
    copy[size] = '\0';
    const std::size_t before = std::strlen(copy);
    catalog_unescape(copy);
    if (std::strlen(copy) > before) fuzz::fail("unescaping made the text longer");
    delete[] copy;
    if (size > 0) {
        char* digits = new char[size > 3 ? 3 : size];
        std::memcpy(digits, data, size > 3 ? 3 : size);
        (void)parse_fixed_number(digits, 8 + data[0] % 29, size > 3 ? 3 : static_cast<int>(size));
        delete[] digits;
    }
    fuzz::check_outside();
    return 0;
}
