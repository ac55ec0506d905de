// The index's answers: the checks of a copy of an index, and the offer
// that it makes of a package, read a piece at a time with nothing kept per
// stanza.
#include "archive/repository.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/store.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/verify.h"

namespace {


// The signature over the index, by the key %DOSDIR%\KEYS\REPO.PUB.
int signature_reason(const char* repo, const char* index, const char* signature,
                     unsigned char (&key)[KEY_NUMBER_BYTES]) {
    // A repository named like a DOS device has no key file in DOS, where
    // that name opens the device: none on either build.
    char key_file[PATH_BUF_SIZE];
    if (is_device_name(repo, std::strlen(repo)) || !compose(key_file, "%s\\KEYS\\%s.PUB", dosdir, repo))
        return REASON_NO_KEY;
    switch (dos_verify_signature(key_file, index, signature, key)) {
    case VERIFY_OK:
        return REASON_CHECKED;
    case VERIFY_UNREADABLE:
        return REASON_UNREADABLE;
    case VERIFY_NO_KEY:
    case VERIFY_BAD_KEY:
        return REASON_NO_KEY;
    case VERIFY_OTHER_KEY:
        return REASON_OTHER_KEY;
    default:
        return REASON_NOT_VERIFIED;
    }
}

// True when no line of the index is too long, read a piece at a time
// through `buffer`.
bool lines_fit(const char* index, char* buffer, std::size_t size) {
    const int handle = dos_open_read(index);
    if (handle < 0) return false;
    index_line_meter meter;
    long n;
    while ((n = dos_read(handle, buffer, size)) > 0) index_meter(meter, buffer, static_cast<std::size_t>(n));
    (void)dos_close(handle);
    return n == 0 && index_meter_ok(meter);
}

// The index's date under this key goes in the repository's record, in the
// store (made as an install makes it, when there is none yet). A record
// that cannot be written leaves the index used all the same.
void record_seen(const char* repo, const unsigned char (&key)[KEY_NUMBER_BYTES], unsigned long date) {
    char store[PATH_BUF_SIZE];
    if (store_folder(store) && dos_exists(store) != 0 && dos_mkdir(store) == 0)
        (void)dos_set_attributes(store, ATTR_HIDDEN);
    (void)seen_write(repo, key, date);
}

// The header's checks: the form, the format, the origin, the day, the
// newest index seen.
int header_reason(const char* repo, const char* index, const unsigned char (&key)[KEY_NUMBER_BYTES],
                  index_reader& reader) {
    index_header header;
    const int opened = index_open(reader, index, header);
    index_close(reader);
    if (opened == INDEX_UNREADABLE) return REASON_UNREADABLE;
    if (opened == INDEX_MALFORMED) return REASON_MALFORMED;
    if (opened == INDEX_NEWER_FORMAT) return REASON_NEWER_FORMAT;
    if (!equals_nocase(header.origin, repo)) return REASON_OTHER_ORIGIN;
    seen_record seen;
    seen_read(repo, seen);
    if (index_expired(header, repository_today(seen))) return REASON_EXPIRED;
    const int decided = seen_decide(seen, key, header.date);
    if (decided == SEEN_REFUSE) return REASON_OLDER;
    if (decided == SEEN_RECORD) record_seen(repo, key, header.date);
    return REASON_CHECKED;
}

int check_copy(const char* repo, const char* index, const char* signature) {
    unsigned char key[KEY_NUMBER_BYTES];
    int reason = signature_reason(repo, index, signature, key);
    if (reason == REASON_CHECKED) {
        // The reader only for the check: its 12 KB serve what comes after.
        index_reader* reader = new index_reader;
        reason = lines_fit(index, reader->line, sizeof reader->line) ? header_reason(repo, index, key, *reader)
                                                                     : REASON_MALFORMED;
        delete reader;
    }
    return reason == REASON_CHECKED ? ANSWER_YES : ANSWER_REASON + reason;
}

// An offer as find_offer answers it: file, size, SHA-512 in hexadecimal
// digits and the version as the index spells it, a line each (the
// version, last, up to the file's last line feed).
bool write_offer(const char* answer, const index_offer& o) {
    std::FILE* out = dos_fopen(answer, "w");
    if (!out) return false;
    char digest[2 * SHA512_BYTES + 1];
    write_hex(o.sha512, SHA512_BYTES, digest);
    digest[2 * SHA512_BYTES] = '\0';
    char head[INDEX_FILE_MAX + 2 * SHA512_BYTES + 16];
    (void)std::snprintf(head, sizeof head, "%s\n%lu\n%s\n", o.file, static_cast<unsigned long>(o.size), digest);
    std::fputs(head, out);
    std::fwrite(o.version, 1, o.version_length, out);
    const bool written = std::fputs("\n", out) >= 0 && !std::ferror(out);
    return std::fclose(out) == 0 && written;
}

// The first offer of `name` into file `answer`.
int find_offer(const char* index, const char* name, const char* answer) {
    index_reader* reader = new index_reader;
    index_header header;
    const bool found = index_open(*reader, index, header) == INDEX_OK && index_find(*reader, name) == INDEX_OFFER &&
                       write_offer(answer, reader->offer);
    index_close(*reader);
    delete reader;
    return found ? ANSWER_YES : ANSWER_NO;
}

}  // namespace

int answer_index_question(const char* const* words, int count) {
    if (count < 2 || words[1][1] != '\0') return ANSWER_NO;
    dosdir = words[0];
    if (words[1][0] == 'I' && count == 5) return check_copy(words[2], words[3], words[4]);
    if (words[1][0] == 'F' && count == 5) return find_offer(words[2], words[3], words[4]);
    return ANSWER_NO;
}

namespace {

// One line of an answer, without its line end: false when there is none
// or it does not fit.
bool answer_line(std::FILE* in, char* line, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        const int c = std::getc(in);
        if (c == EOF) return false;
        if (c == '\n') {
            line[n] = '\0';
            return true;
        }
        line[n] = static_cast<char>(c);
    }
    return false;
}

}  // namespace

bool read_offer_answer(const char* answer, package_offer& offer) {
    std::FILE* in = dos_fopen(answer, "r");
    if (!in) return false;
    char line[2 * SHA512_BYTES + 2];
    bool ok = answer_line(in, line, sizeof line) && std::strlen(line) < sizeof offer.file;
    if (ok) std::strcpy(offer.file, line);
    ok = ok && answer_line(in, line, sizeof line);
    if (ok) offer.size = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 10));
    ok = ok && answer_line(in, line, sizeof line) && std::strlen(line) == 2 * SHA512_BYTES;
    if (ok) std::strcpy(offer.sha512, line);
    offer.version.clear();
    std::size_t n;
    while (ok && (n = std::fread(line, 1, sizeof line, in)) > 0) offer.version.append(line, n);
    std::fclose(in);
    if (!ok || offer.version.empty() || offer.version.back() != '\n') return false;
    offer.version.pop_back();
    return true;
}
