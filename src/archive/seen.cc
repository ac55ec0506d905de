/*
 * Remembers the key number and day last recorded for each repository, as one line of text in the
 * store. seen_decide weighs a new key and day against what seen_read found, and seen_write
 * replaces the record through a temporary file. A day of 0 stands for no record, whatever the
 * cause, so reading returns no error. The recorded day also serves as a lower bound for today's
 * date.
 */
#include "archive/repository.h"

#include <cstdio>
#include <cstring>

#include "base/store.h"
#include "base/text.h"
#include "platform/platform.h"

namespace {

constexpr const char* RECORD_SUFFIX = ".SEE";
constexpr std::size_t KEY_HEX = 2 * KEY_NUMBER_BYTES;
// The record's line: the key number, a blank, the day.
constexpr std::size_t RECORD_CHARS = KEY_HEX + 1 + DAY_TEXT_SIZE - 1;

// %DOSDIR%\packages\REPO.SEE, the name in capitals, so that the mirrors of
// one repository, however PKGDIRS spells them, share one record.
bool record_path(const char* repo, char (&path)[PATH_BUF_SIZE]) {
    const std::size_t length = std::strlen(repo);
    // The name is checked before the copy, as the buffer holds only REPO_NAME_MAX characters and
    // the zero.
    if (!dosdir || !valid_repo_name(repo, length)) return false;
    char name[REPO_NAME_MAX + 1];
    for (std::size_t i = 0; i <= length; ++i) name[i] = fold_upper(repo[i]);
    return store_path(path, name, RECORD_SUFFIX);
}

bool parse_record(const char* line, std::size_t length, seen_record& record) {
    if (length > 0 && line[length - 1] == '\n') --length;
    if (length != RECORD_CHARS || line[KEY_HEX] != ' ' || !parse_hex(line, KEY_NUMBER_BYTES, record.key)) return false;
    return parse_day(line + KEY_HEX + 1, DAY_TEXT_SIZE - 1, record.date);
}

}  // namespace

void seen_read(const char* repo, seen_record& record) {
    std::memset(&record, 0, sizeof record);
    char path[PATH_BUF_SIZE];
    if (!record_path(repo, path)) return;
    std::FILE* file = dos_fopen(path, "r");
    if (!file) return;
    // One more than the line holds, so that a longer line is told.
    char line[RECORD_CHARS + 3];
    const long got = dos_read_line(line, sizeof line, file);
    std::fclose(file);
    // A line can fail on its day after the key was filled in, so the whole record is cleared
    // again.
    if (got <= 0 || !parse_record(line, static_cast<std::size_t>(got), record)) std::memset(&record, 0, sizeof record);
}

int seen_decide(const seen_record& recorded, const unsigned char (&key)[KEY_NUMBER_BYTES], unsigned long date) {
    // Days are compared only under the same key: after 20240501, 20240430 is refused, but another
    // key may start with it.
    if (recorded.date == 0 || std::memcmp(recorded.key, key, KEY_NUMBER_BYTES) != 0) return SEEN_RECORD;
    if (date < recorded.date) return SEEN_REFUSE;
    return date == recorded.date ? SEEN_KEEP : SEEN_RECORD;
}

int seen_write(const char* repo, const unsigned char (&key)[KEY_NUMBER_BYTES], unsigned long date) {
    char line[RECORD_CHARS + 1];
    write_hex(key, KEY_NUMBER_BYTES, line);
    line[KEY_HEX] = ' ';
    char day[DAY_TEXT_SIZE];
    format_day(date, day);
    std::memcpy(line + KEY_HEX + 1, day, DAY_TEXT_SIZE - 1);
    line[RECORD_CHARS] = '\n';
    // Only what reads back as a record is written.
    seen_record check;
    if (!parse_record(line, sizeof line, check)) return -1;

    char path[PATH_BUF_SIZE];
    char temp[PATH_BUF_SIZE];
    if (!record_path(repo, path) || !store_path(temp, STORE_TEMP_TEMPLATE) ||
        !dos_mktemp(temp, STORE_TEMP_SUFFIX))
        return -1;
    std::FILE* out = dos_fopen(temp, "w");
    bool written = out != nullptr;
    if (out) {
        written = std::fwrite(line, 1, sizeof line, out) == sizeof line && !std::ferror(out);
        // fclose stands first so that it runs even after a failed write; buffered bytes may be
        // lost only here.
        written = std::fclose(out) == 0 && written;
    }
    // The old record keeps its name until a whole new one takes it.
    if (written && dos_rename(temp, path) == 0) return 0;
    dos_unlink(temp);
    return -1;
}

unsigned long repository_today(const seen_record& recorded) {
    const unsigned long system = dos_today();
    return system > recorded.date ? system : recorded.date;
}

bool index_expired(const index_header& header, unsigned long today) {
    // The last day still counts: 20240531 expires on 20240601.
    return header.valid_until != 0 && today > header.valid_until;
}
