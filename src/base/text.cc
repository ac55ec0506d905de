#include "base/text.h"

bool is_device_name(const char* text, std::size_t length) {
    static constexpr std::string_view DEVICES[] = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                                   "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    // The length first: every stanza of an index has its name checked here.
    for (const std::string_view device : DEVICES)
        if (device.size() == length && equals_nocase(std::string_view(text, length), device)) return true;
    return false;
}
