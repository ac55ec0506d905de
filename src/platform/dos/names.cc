// Names and stamps: DOS holds only its own names, and its find record
// stamps a file.
#include "platform/platform.h"

namespace {

// Where DOS's find record holds the entry's time, date and size.
constexpr unsigned FOUND_TIME_AT = 22;
constexpr unsigned FOUND_SIZE_AT = 26;

unsigned long little_endian(const unsigned char* p, int bytes) {
    unsigned long v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

int dos_host_names() { return 0; }

int dos_note_member(const char*, const char*) { return 0; }

int dos_settle_names() { return 0; }

int dos_stamp_file(const char* path, dos_stamp* stamp) {
    dos_find match;
    if (dos_findfirst(path, ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE, &match) != 0) return -1;
    // The time and the date, one after the other.
    stamp->time = little_endian(match.record_ + FOUND_TIME_AT, 4);
    stamp->size = little_endian(match.record_ + FOUND_SIZE_AT, 4);
    return 0;
}
