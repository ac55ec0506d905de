// A repository's index, INDEX.TXT: stanzas of "Field: value" lines,
// separated by empty lines. The first stanza is the header; every further
// one offers a package. The reader takes the index a line at a time and
// keeps nothing but the stanza it stands on, so an index of any length
// reads in the same fixed storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/base.h"

// The longest line, its line end not counted.
inline constexpr std::size_t INDEX_LINE_MAX_CHARS = 4095;
// A line, its line end, and the zero after them.
inline constexpr std::size_t INDEX_LINE_SIZE = INDEX_LINE_MAX_CHARS + 2;
// A value: at most a line's characters and a zero.
inline constexpr std::size_t INDEX_VALUE_SIZE = INDEX_LINE_MAX_CHARS + 1;
inline constexpr std::size_t REPO_NAME_MAX = 8;
// A package's file: its name, a dot and ZIP or 7Z.
inline constexpr std::size_t INDEX_FILE_MAX = PKG_NAME_MAX + 4;
inline constexpr std::size_t SHA512_BYTES = 64;
// A day's text, YYYY-MM-DD, and a zero.
inline constexpr std::size_t DAY_TEXT_SIZE = 11;

// What the reader answers. The failures are negative.
inline constexpr int INDEX_OK = 0;              // index_open: a header in the form of Format 1
inline constexpr int INDEX_END = 0;             // index_next, index_find: no further offer
inline constexpr int INDEX_OFFER = 1;           // index_next, index_find: the offer is filled
inline constexpr int INDEX_UNREADABLE = -1;     // the file cannot be opened or read
inline constexpr int INDEX_MALFORMED = -2;      // no header, a required field missing or twice, a bad day, a line too long
inline constexpr int INDEX_NEWER_FORMAT = -3;   // a Format other than 1

// The header's fields. A day is the number YYYYMMDD (2024-05-01 is
// 20240501), which orders as the days do; 0 stands for none.
struct index_header {
    char origin[REPO_NAME_MAX + 1];  // as written; "" when it is no repository name (so it equals none)
    unsigned long date;
    unsigned long valid_until;       // 0 when not given
};

// One offered package. The texts are as the index spells them: name and
// file are checked (see valid_package_name), version and description are
// any text, control characters and zero bytes included (the lengths say
// where they end; a zero follows each). They point into the reader and
// hold until its next call.
struct index_offer {
    char name[PKG_NAME_MAX + 1];
    char file[INDEX_FILE_MAX + 1];
    std::uint32_t size;
    unsigned char sha512[SHA512_BYTES];
    const char* version;
    std::size_t version_length;
    const char* description;         // "" when the stanza gives none, or an empty one
    std::size_t description_length;
};

// The reader's whole state, about 12 KB: keep it static or on the heap,
// never on a DOS stack. Private to index.cc but for its size.
struct index_reader {
    std::FILE* file = nullptr;
    char path[PATH_BUF_SIZE];
    char line[INDEX_LINE_SIZE];
    char version[INDEX_VALUE_SIZE];
    char description[INDEX_VALUE_SIZE];
    unsigned long stanza;              // stanzas read after the header
    char greatest[PKG_NAME_MAX + 1];   // the greatest name offered so far, "" before the first
    int repeat;                        // what is known of the last offer's name
    index_offer offer;
};

// Opens the index at `path` (a DOS path) and reads its header. Returns
// INDEX_OK with the header filled, INDEX_UNREADABLE, INDEX_MALFORMED or
// INDEX_NEWER_FORMAT (in that order of precedence: a header both malformed
// and of another Format is malformed; but for a malformed one the header
// is filled as far as it goes). A line too long after the header is
// found when the reading reaches it, or at once by index_line_meter over
// the file's bytes. Only after INDEX_OK does the reader offer anything.
// It gives its file back at the end of the index, on a failure, and at
// index_close, which may always be called.
int index_open(index_reader& reader, const char* path, index_header& header);
// The next stanza that offers a package, in index order: INDEX_OFFER with
// reader.offer filled, INDEX_END, or INDEX_UNREADABLE or INDEX_MALFORMED (a line too long),
// after which every call gives INDEX_END. A stanza that lacks a required
// field, gives one twice, holds a line that is no field, or breaks a
// field's rule is passed over.
int index_next(index_reader& reader);
// A name offered twice counts at its first stanza only. For the last
// offer of index_next: 1 when an earlier stanza of the index offered the
// same name (without regard to case), else 0; or INDEX_UNREADABLE or
// INDEX_MALFORMED. Answered from the names seen so far while the index
// lists its names in ascending order (as movra-index writes it); an offer
// whose name sorts below the greatest one seen before costs one reading of
// the index up to its stanza, in a second stream.
int index_repeated(index_reader& reader);
// The first offer of package `name` (without regard to case) from where
// the reader stands: after index_open, the offer that counts. As
// index_next.
int index_find(index_reader& reader, const char* name);
void index_close(index_reader& reader);

// Tells, over the bytes of an index fed in pieces as they come (the
// signature check's reading, say), whether a line is longer than
// INDEX_LINE_MAX_CHARS: the answer the reader would give when it reaches it.
struct index_line_meter {
    std::uint32_t run = 0;   // characters of the current line so far, capped
    bool carriage = false;   // the last byte was a CR
    bool too_long = false;
};
void index_meter(index_line_meter& meter, const void* bytes, std::size_t size);
// True when the index fed so far, ended there, holds no line too long.
bool index_meter_ok(const index_line_meter& meter);

// The rules of the index's fields, for whoever writes one.
// 1 to 8 letters, digits, '_' or '-', and no DOS device name.
bool valid_package_name(const char* text, std::size_t length);
// 1 to 8 letters, digits, '_' or '-'.
bool valid_repo_name(const char* text, std::size_t length);
// The package's name, a dot and ZIP or 7Z, in any case.
bool valid_package_file(const char* file, std::size_t length, const char* name);
// Compares two package names as the index sorts them: the letters folded
// to capitals, then byte by byte. Negative, 0 or positive.
int compare_names(const char* a, const char* b);

// The `count` bytes that 2 * count hexadecimal digits (any case) give;
// false when a character is no such digit.
bool parse_hex(const char* text, std::size_t count, unsigned char* bytes);
// The `count` bytes as 2 * count hexadecimal digits (capitals) in `text`,
// without a zero byte after them.
void write_hex(const unsigned char* bytes, std::size_t count, char* text);

// A day in the form YYYY-MM-DD of the calendar in use (leap years and
// all), as the number YYYYMMDD; false for anything else.
bool parse_day(const char* text, std::size_t length, unsigned long& day);
// The day as YYYY-MM-DD.
void format_day(unsigned long day, char (&text)[DAY_TEXT_SIZE]);
