#include "archive/repository.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/archive.h"
#include "base/store.h"
#include "base/text.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "platform/verify.h"

namespace {

// The entries whose state the run keeps; one further on is checked each
// time a look-up reaches it.
constexpr unsigned KEPT_ENTRIES = 64;
enum : unsigned char { ENTRY_UNREAD, ENTRY_USED, ENTRY_REFUSED };
unsigned char entry_states[KEPT_ENTRIES];
// The run's private folder of index copies, "" until the first check.
char copies[PATH_BUF_SIZE];
char index_path[PATH_BUF_SIZE];
// A file's place: a folder's path, or an address.
constexpr std::size_t PLACE_SIZE = 256;
// What fetch_archive answers besides the VERIFY_* results.
constexpr int FETCH_FAILED = -1;


// A file of the run's folder, once a check has made it.
bool in_copies(const char* name, char (&out)[PATH_BUF_SIZE]) {
    return copies[0] && compose(out, "%s\\%s", copies, name);
}

// The copy of the entry's INDEX.TXT or INDEX.SIG (`extension`) in the
// run's folder: ENN.TXT beside ENN.SIG, as the signature check finds them.
bool copy_name(unsigned ordinal, const char* extension, char (&out)[PATH_BUF_SIZE]) {
    return compose(out, "%s\\E%u.%s", copies, ordinal, extension);
}

// Downloads or copies the entry's `file` into `target`: true when whole.
[[gnu::noinline]] bool fetch_file(const pkgdirs_entry& entry, const char* file, const char* target) {
    char place[PLACE_SIZE];
    if (!repository_file(entry, file, place, sizeof place)) return false;
    return entry.remote ? download(place, target) == 0 : dos_copy_file(place, target) == 0;
}

// Fetches the entry's index and signature into index_path and beside it,
// and checks them in their order: REASON_CHECKED, or the first reason
// that fails (a check that could not be made: the signature's).
[[gnu::noinline]] int check_entry(const pkgdirs_entry& entry, unsigned ordinal) {
    char signature[PATH_BUF_SIZE];
    if ((!copies[0] && !make_private_folder(copies)) || !copy_name(ordinal, "TXT", index_path) ||
        !copy_name(ordinal, "SIG", signature) || !fetch_file(entry, "INDEX.TXT", index_path) ||
        !fetch_file(entry, "INDEX.SIG", signature))
        return REASON_UNREADABLE;
    const char* const words[] = {dosdir, "I", entry.repo, index_path, signature};
    const int answer = ask_index(words, 5, answer_index_question);
    if (answer == ANSWER_YES) return REASON_CHECKED;
    const int reason = answer - ANSWER_REASON;
    return reason >= 0 && reason < INDEX_REASONS ? reason : REASON_NOT_VERIFIED;
}

// Takes the first offer of `name` in the entry's index into `offer`.
[[gnu::noinline]] bool entry_offers(unsigned ordinal, const char* name, package_offer& offer) {
    const char* index = repository_index(offer.entry, ordinal);
    char answer[PATH_BUF_SIZE];
    if (!index || !in_copies("ANSWER.TXT", answer)) return false;
    const char* const words[] = {dosdir, "F", index, name, answer};
    const bool found = ask_index(words, 5, answer_index_question) == ANSWER_YES && read_offer_answer(answer, offer);
    (void)dos_unlink(answer);
    return found;
}

// The package's name in `file`: the file without .ZIP or .7Z, when that
// is a package's name.
bool name_of(const char* file, char (&name)[PKG_NAME_MAX + 1]) {
    const std::string_view text(file);
    std::size_t n = text.size();
    if (ends_nocase(text, ".ZIP")) n -= 4;
    else if (ends_nocase(text, ".7Z")) n -= 3;
    if (!valid_package_name(file, n)) return false;
    std::memcpy(name, file, n);
    name[n] = '\0';
    return true;
}

// The archive into `target`: copied and checked, or downloaded (the host
// stops a download that grows past its size) and checked. A VERIFY_*
// result, or FETCH_FAILED for a download that failed short of its size.
[[gnu::noinline]] int fetch_archive(const package_offer& offer, const char* target) {
    char place[PLACE_SIZE];
    const char* digest = offer.sha512;
    if (!repository_file(offer.entry, offer.file, place, sizeof place)) return VERIFY_UNREADABLE;
    if (!offer.entry.remote) return dos_copy_verified(place, target, offer.size, digest);
    if (download(place, target, offer.size) != 0) {
        // One stopped, or ended, after more bytes than the index names does not match.
        dos_stamp stamp;
        if (dos_stamp_file(target, &stamp) != 0 || stamp.size <= offer.size) return FETCH_FAILED;
    }
    return dos_verify_file(target, offer.size, digest);
}

// NAME.LSM beside the archive in `folder`, with the index's Version.
void write_version(const char* folder, const package_offer& offer) {
    char lsm[PATH_BUF_SIZE];
    const std::size_t stem = static_cast<std::size_t>(std::strchr(offer.file, '.') - offer.file);
    std::FILE* file = compose(lsm, "%s\\%.*s.LSM", folder, static_cast<int>(stem), offer.file)
                          ? dos_fopen(lsm, "w")
                          : nullptr;
    if (!file) return;  // the version check then says it has none
    // A piece at a time: a version may be thousands of characters long, and
    // the DOS heap holds no second copy of it.
    (void)std::fputs("Version: ", file);
    char piece[64];
    for (std::size_t at = 0; at < offer.version.size(); at += sizeof piece) {
        const std::size_t n = std::min(sizeof piece, offer.version.size() - at);
        std::memcpy(piece, offer.version.data() + at, n);
        mask_control_chars(piece, n);
        (void)std::fwrite(piece, 1, n, file);
    }
    (void)std::fputs("\n", file);
    std::fclose(file);
}

}  // namespace

bool pkgdirs_names_repository() {
    pkgdirs_walk walk = pkgdirs_begin(dos_getenv("PKGDIRS"));
    pkgdirs_entry entry;
    while (pkgdirs_next(walk, entry))
        if (entry.repo[0]) return true;
    return false;
}

const char* repository_index(const pkgdirs_entry& entry, unsigned ordinal) {
    unsigned char* state = ordinal < KEPT_ENTRIES ? &entry_states[ordinal] : nullptr;
    if (state && *state == ENTRY_REFUSED) return nullptr;
    if (!state || *state == ENTRY_UNREAD) {
        const int reason = check_entry(entry, ordinal);
        if (state) *state = reason == REASON_CHECKED ? ENTRY_USED : ENTRY_REFUSED;
        if (reason != REASON_CHECKED) {
            // By set and number: the entry's length would make the call ambiguous.
            const message& line = message_table[MSG_REPO_NOT_USED];
            msg_print(line.set, line.number, line.text, static_cast<int>(entry.length), entry.text,
                      msg_text(static_cast<message_id>(MSG_REPO_UNREADABLE + reason)));
            return nullptr;
        }
    }
    return copy_name(ordinal, "TXT", index_path) ? index_path : nullptr;
}

int ask_beside(const char* const* words, int count) {
    char question[PATH_BUF_SIZE];
    return in_copies("ASK.TXT", question) ? dos_ask_checker(question, words, count) : -1;
}

void repositories_end() {
    if (copies[0]) (void)dos_remove_private_dir(copies);
    copies[0] = '\0';
}

bool next_offer(offer_search& search, package_offer& offer) {
    while (pkgdirs_next(search.walk, offer.entry)) {
        const unsigned ordinal = search.ordinal++;
        if (offer.entry.repo[0] && entry_offers(ordinal, search.name, offer)) return true;
    }
    return false;
}

bool fetch_offer(const package_offer& offer, std::string& path) {
    char folder[PATH_BUF_SIZE];
    char target[PATH_BUF_SIZE];
    int verdict = VERIFY_UNREADABLE;
    if (make_private_folder(folder) && compose(target, "%s\\%s", folder, offer.file))
        verdict = fetch_archive(offer, target);
    if (verdict == VERIFY_OK) {
        write_version(folder, offer);
        path = target;
        return true;
    }
    if (verdict == FETCH_FAILED) std::fputs(TEXT_NO_DOWNLOAD, stdout);
    else msg_print(MSG_REPO_MISMATCH, offer.file);
    if (folder[0]) (void)dos_remove_private_dir(folder);
    return false;
}

void discard_fetched(const std::string& path) {
    (void)dos_remove_private_dir(path.substr(0, path.rfind('\\')).c_str());
}

int find_package(const char* file, std::string& path) {
    char name[PKG_NAME_MAX + 1];
    // A repository answers for the argument's name part.
    const bool by_name = name_of(file_part(file), name);
    offer_search search = offers_of(name);
    package_offer offer;
    bool offered = false;
    for (; pkgdirs_next(search.walk, offer.entry); ++search.ordinal) {
        const pkgdirs_entry& entry = offer.entry;
        if (!entry.repo[0]) {
            // A plain folder, as before there were repositories.
            char found[PATH_BUF_SIZE];
            if (!offered && compose(found, "%.*s\\%s", static_cast<int>(entry.length), entry.text, file) &&
                dos_exists(found) == 0) {
                path = found;
                return PACKAGE_FOUND;
            }
        } else if (by_name && entry_offers(search.ordinal, name, offer)) {
            offered = true;
            if (fetch_offer(offer, path)) return PACKAGE_FETCHED;
        }
    }
    return offered ? PACKAGE_UNDELIVERED : PACKAGE_NONE;
}
