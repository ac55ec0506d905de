// The repository pieces (index reader, PKGDIRS entries, the newest-index
// record, days, the version order) as a program, built for DOS as
// REPOKIT.EXE of the test kit and for the host as tests/repokit, so that a
// test can see both builds answer alike. One line per answer:
//   REPOKIT INDEX FILE            the header, every offer, how the walk ends
//   REPOKIT FIND FILE NAME...     the first offer of each name
//   REPOKIT METER FILE            whether a line is too long, by the meter
//   REPOKIT DATE                  the system's date
//   REPOKIT SEE REPO KEY DAY      REPO's record, and what an index of key
//                                 number KEY (16 hex digits) and DAY does to it
//   REPOKIT PKGDIRS               the entries of PKGDIRS
//   REPOKIT VERSION A B           the order of two versions
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/index.h"
#include "archive/repository.h"
#include "base/base.h"
#include "base/text.h"
#include "packages/version.h"
#include "platform/platform.h"

namespace {

index_reader reader;      // 12 KB: never on the stack
char shown[INDEX_VALUE_SIZE];

// Index text as it may go to a console.
void show(const char* text, std::size_t length) {
    std::memcpy(shown, text, length);
    mask_control_chars(shown, length);
    std::fwrite(shown, 1, length, stdout);
}

void print_day(unsigned long day) {
    char text[DAY_TEXT_SIZE];
    format_day(day, text);
    std::fputs(day ? text : "-", stdout);
}

int open_index(const char* path) {
    index_header header;
    const int verdict = index_open(reader, path, header);
    std::printf("OPEN %d %s ", verdict, header.origin);
    print_day(header.date);
    std::fputs(" ", stdout);
    print_day(header.valid_until);
    std::fputs("\n", stdout);
    return verdict;
}

int walk(const char* path) {
    if (open_index(path) != INDEX_OK) return 0;
    int got;
    while ((got = index_next(reader)) == INDEX_OFFER) {
        const index_offer& o = reader.offer;
        std::printf("OFFER %s|", o.name);
        show(o.version, o.version_length);
        std::printf("|%s|%lu|%02x%02x..%02x|", o.file, static_cast<unsigned long>(o.size), o.sha512[0], o.sha512[1],
                    o.sha512[SHA512_BYTES - 1]);
        show(o.description, o.description_length);
        std::printf("|%d\n", index_repeated(reader));
    }
    std::printf("END %d\n", got);
    index_close(reader);
    return 0;
}

int find(const char* path, char** names, int count) {
    for (int i = 0; i < count; ++i) {
        if (open_index(path) != INDEX_OK) return 0;
        const int got = index_find(reader, names[i]);
        std::printf("FIND %s %d ", names[i], got);
        if (got == INDEX_OFFER) show(reader.offer.version, reader.offer.version_length);
        std::fputs("\n", stdout);
        index_close(reader);
    }
    return 0;
}

int meter(const char* path) {
    std::FILE* file = dos_fopen(path, "r");
    if (!file) return 1;
    index_line_meter m;
    char piece[1000];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) index_meter(m, piece, got);
    std::fclose(file);
    std::printf("METER %s\n", index_meter_ok(m) ? "ok" : "too long");
    return 0;
}

int seen(const char* repo, const char* key_text, const char* day_text) {
    unsigned char key[KEY_NUMBER_BYTES];
    unsigned long day = 0;
    if (std::strlen(key_text) != 2 * KEY_NUMBER_BYTES || !parse_hex(key_text, KEY_NUMBER_BYTES, key) ||
        !parse_day(day_text, std::strlen(day_text), day))
        return 1;
    seen_record record;
    seen_read(repo, record);
    std::printf("READ %02X%02X..%02X ", record.key[0], record.key[1], record.key[7]);
    print_day(record.date);
    std::printf(" today ");
    print_day(repository_today(record));
    const int decision = seen_decide(record, key, day);
    std::printf("\nDECIDE %d\n", decision);
    if (decision == SEEN_RECORD) std::printf("WRITE %d\n", seen_write(repo, key, day));
    return 0;
}

int entries() {
    pkgdirs_walk w = pkgdirs_begin(dos_getenv("PKGDIRS"));
    pkgdirs_entry e;
    while (pkgdirs_next(w, e)) {
        char place[PATH_BUF_SIZE];
        const bool made = repository_file(e, "INDEX.TXT", place, sizeof place);
        std::printf("ENTRY %.*s|%s|%.*s|%d|%s\n", static_cast<int>(e.length), e.text, e.repo,
                    static_cast<int>(e.location_length), e.location, e.remote ? 1 : 0, made ? place : "-");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* command = argv[1];
    dosdir = dos_getenv("DOSDIR");
    if (std::strcmp(command, "INDEX") == 0 && argc == 3) return walk(argv[2]);
    if (std::strcmp(command, "FIND") == 0 && argc >= 4) return find(argv[2], argv + 3, argc - 3);
    if (std::strcmp(command, "METER") == 0 && argc == 3) return meter(argv[2]);
    if (std::strcmp(command, "SEE") == 0 && argc == 5) return seen(argv[2], argv[3], argv[4]);
    if (std::strcmp(command, "PKGDIRS") == 0) return entries();
    if (std::strcmp(command, "DATE") == 0) {
        std::printf("DATE %lu\n", dos_today());
        return 0;
    }
    if (std::strcmp(command, "VERSION") == 0 && argc == 4) {
        const int order = compare_versions(argv[2], argv[3]);
        std::printf("VERSION %s %s %d\n", argv[2], argv[3], (order > 0) - (order < 0));
        return 0;
    }
    return 2;
}
