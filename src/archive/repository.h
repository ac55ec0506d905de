// Package repositories: the entries of PKGDIRS that declare them, the
// record of the newest index seen of each, and the days that decide
// whether an index is still good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/index.h"
#include "base/base.h"
#include "platform/platform.h"
#include "platform/verify.h"

// ---- PKGDIRS entries ---------------------------------------------------------
// One entry of the list: "REPO=LOCATION" declares repository REPO (1 to 8
// letters, digits, '_' or '-' before the entry's first '='); any other
// entry is a plain folder.
struct pkgdirs_entry {
    const char* text;              // the whole entry as written, for messages
    std::size_t length;
    char repo[REPO_NAME_MAX + 1];  // as written; "" for a plain folder
    const char* location;          // the folder or base address (for a plain folder, the whole entry)
    std::size_t location_length;
    bool remote;                   // an http://, https:// or ftp:// address
};
// Walks a PKGDIRS value from its first entry; `rest` is the text not yet walked.
struct pkgdirs_walk {
    const char* rest;
};
inline pkgdirs_walk pkgdirs_begin(const char* value) { return {value && *value ? value : nullptr}; }
// The next entry in left-to-right order, as find_in_pkgdirs walks them (an
// empty entry between two ';' is one; a ';' at the very end ends the
// list). False when there is none. The entry's texts point into the value.
bool pkgdirs_next(pkgdirs_walk& walk, pkgdirs_entry& entry);
// Two entries of one repository (mirrors): the same REPO without regard to case.
bool same_repository(const pkgdirs_entry& a, const pkgdirs_entry& b);
// The place of `file` in a repository entry: the base address and the
// file, with one '/' between them unless the address ends in '/'; or the
// folder and the file, with one '\' unless the folder ends in '\' or '/'.
// False (out then holds nothing to use) for an empty location, or when the
// result would not fit in `size` bytes.
bool repository_file(const pkgdirs_entry& entry, const char* file, char* out, std::size_t size);

// ---- the newest index seen ------------------------------------------------------
inline constexpr std::size_t KEY_NUMBER_BYTES = 8;
// What %DOSDIR%\packages\REPO.SEE records: the key number of the newest
// index of REPO used so far and that index's Date. The file holds one
// line: the key number as 16 hexadecimal digits (capitals), a blank, the
// Date as YYYY-MM-DD, and a line feed; for instance
// "0123456789ABCDEF 2024-05-01".
struct seen_record {
    unsigned char key[KEY_NUMBER_BYTES];
    unsigned long date;  // YYYYMMDD; 0 when nothing is recorded
};
// Reads REPO's record. A record that is missing, cannot be read or is not
// in the form above reads as none (date 0).
void seen_read(const char* repo, seen_record& record);
// What an index of key number `key` and Date `date` does to the record:
inline constexpr int SEEN_REFUSE = -1;  // it is older than the one recorded under the same key number
inline constexpr int SEEN_KEEP = 0;     // the record says this already
inline constexpr int SEEN_RECORD = 1;   // it goes in the record (a new key number starts afresh)
int seen_decide(const seen_record& recorded, const unsigned char (&key)[KEY_NUMBER_BYTES], unsigned long date);
// Records key number and Date as REPO's, through a temporary file of the
// store that takes the record's name once whole. The store folder must
// exist. 0, or -1 with the old record left as it was.
int seen_write(const char* repo, const unsigned char (&key)[KEY_NUMBER_BYTES], unsigned long date);

// ---- days ------------------------------------------------------------------------
// The later of the system's local date and the newest Date accepted for
// the repository (the record's), so that a clock that stopped long ago
// does not keep an old index alive.
unsigned long repository_today(const seen_record& recorded);
// From the day after its Valid-Until an index is refused.
bool index_expired(const index_header& header, unsigned long today);

// ---- repositories as package sources ------------------------------------------
// An entry's INDEX.TXT and INDEX.SIG are fetched (downloaded, or copied from
// its folder) into the run's own private folder under TEMP when a look-up
// first reaches the entry, checked there, and only that copy is read; the
// run remembers what the check found, and its copies go at its end.

// True when PKGDIRS declares a repository.
bool pkgdirs_names_repository();
// The checked copy of the index of `entry`, entry number `ordinal` of
// PKGDIRS (from 0): its path, in a static buffer that the next call
// overwrites; or nullptr when the entry is not used, which the run's first
// look at it says: "Repository ENTRY not used: REASON.".
const char* repository_index(const pkgdirs_entry& entry, unsigned ordinal);
// Removes the run's copies: the end of the run.
void repositories_end();


// What one entry's index offers of a package, taken out of the reader.
struct package_offer {
    pkgdirs_entry entry;
    char file[INDEX_FILE_MAX + 1];
    std::uint32_t size;
    char sha512[2 * SHA512_BYTES + 1];  // in hexadecimal digits, as the checks take it
    std::string version;                 // as the index spells it
};
// The repository entries that offer package `name`, in PKGDIRS order.
struct offer_search {
    pkgdirs_walk walk;
    unsigned ordinal;
    const char* name;
};
inline offer_search offers_of(const char* name) { return {pkgdirs_begin(dos_getenv("PKGDIRS")), 0, name}; }
// The next repository entry whose index offers the package (plain folders
// and entries not used are passed over): false when there is none.
bool next_offer(offer_search& search, package_offer& offer);
// Fetches the offer's archive into a new private folder of its own, under
// the name its File spells, and compares its size and SHA-512 with the
// index; beside it, NAME.LSM gives the index's Version (control characters
// as '?') to the version check. True with the archive's path in `path`;
// else false, after "Package FILE does not match the repository's index."
// or the download's failure, with nothing left behind.
bool fetch_offer(const package_offer& offer, std::string& path);
// Removes the private folder of an archive that fetch_offer gave.
void discard_fetched(const std::string& path);

// What find_package found.
inline constexpr int PACKAGE_NONE = 0;         // nothing answered
inline constexpr int PACKAGE_FOUND = 1;        // a plain folder holds the file
inline constexpr int PACKAGE_FETCHED = 2;      // a repository's archive, fetched and checked
inline constexpr int PACKAGE_UNDELIVERED = 3;  // repositories offered it, and none delivered
// Looks `file` (a package argument that names no file, or a need's
// NAME.zip) up along PKGDIRS, entry by entry: a plain folder answers when
// it holds the file, a repository when its index offers the file's name
// (without .ZIP or .7Z), and once one has offered it only repositories
// that offer it are tried. The path found goes to `path`.
int find_package(const char* file, std::string& path);

// ---- the index's answers ---------------------------------------------------------
// What a checked copy of an index says, asked in words: in-process on the
// host; in DOS by MOVRASIG.EXE beside MOVRA.EXE, whose code segment has no
// room for the index's reader and checks (platform/verify.h carries the
// words there). Every question begins with DOSDIR:
//   DOSDIR I REPO INDEX SIGNATURE    the checks of a copy, in their order
//   DOSDIR F INDEX NAME ANSWER       the first offer of NAME, into ANSWER
//   DOSDIR L INDEX ENTRY FORMAT TEXT...  /LOOK's lines of one entry
// (L is answered by look_index, in the packages' layer.)
// The answers: ANSWER_YES (the index is used; an offer was found; a line
// was shown), ANSWER_NO, or ANSWER_REASON + the reason the index is not
// used (an index_reason, which MSG_REPO_UNREADABLE and the messages after
// it say).
inline constexpr int ANSWER_YES = 0;
inline constexpr int ANSWER_NO = 1;
inline constexpr int ANSWER_REASON = 20;
// Why an index is not used, in the order of the checks (REASON_CHECKED: it
// is used).
enum index_reason : int {
    REASON_CHECKED = -1,
    REASON_UNREADABLE,
    REASON_NO_KEY,
    REASON_OTHER_KEY,
    REASON_NOT_VERIFIED,
    REASON_MALFORMED,
    REASON_NEWER_FORMAT,
    REASON_OTHER_ORIGIN,
    REASON_EXPIRED,
    REASON_OLDER,
    INDEX_REASONS
};
// The most words a question holds.
inline constexpr int QUESTION_WORDS_MAX = 40;
// Answers questions I and F; ANSWER_NO for a question of another form.
int answer_index_question(const char* const* words, int count);
// Asks a question of MOVRASIG.EXE, through a file of the run's folder
// (which a checked index has made): its answer, or -1 when it could not be
// asked.
int ask_beside(const char* const* words, int count);
// Asks a question: in DOS of MOVRASIG.EXE; on the host of `here`, the
// function that answers it.
inline int ask_index(const char* const* words, int count, int (*here)(const char* const*, int)) {
    if constexpr (QUESTIONS_BESIDE) return ask_beside(words, count);
    return here(words, count);
}
// The offer in an answer to F: file, size, SHA-512 and version. False when
// the answer cannot be read or is not in that form.
bool read_offer_answer(const char* answer, package_offer& offer);
