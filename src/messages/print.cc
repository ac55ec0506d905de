#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>

catalog_entry catalog_table[CATALOG_RECORDS];

namespace {

constexpr int CATALOG_KEY_MAX = 255;  // sets and numbers are stored in 8 bits

void vmsg_print(int set, int number, const char* default_format, std::va_list args) {
    std::vfprintf(stdout, catalog_get(set, number, default_format), args);
}

}  // namespace

const char* catalog_get(int set, int number, const char* default_text) {
    if (set < 0 || set > CATALOG_KEY_MAX || number < 0 || number > CATALOG_KEY_MAX) return default_text;
    for (const catalog_entry& e : catalog_table) {
        if (e.text == nullptr) break;
        if (e.set != set || e.number != number) continue;
        // A record for a message MOVRA does not have was never checked
        // against a default: its text must not become a format.
        if (message_default(set, number) == nullptr) return default_text;
        return e.text;
    }
    return default_text;
}

void msg_print(int set, int number, const char* default_format, ...) {
    std::va_list args;
    va_start(args, default_format);
    vmsg_print(set, number, default_format, args);
    va_end(args);
}

void msg_print(message_id id, ...) {
    if (id < 0 || id >= MSG_COUNT) return;
    const message& m = message_table[id];
    std::va_list args;
    va_start(args, id);
    vmsg_print(m.set, m.number, m.text, args);
    va_end(args);
}

const char* msg_text(message_id id) {
    const message& m = message_table[id];
    return catalog_get(m.set, m.number, m.text);
}
