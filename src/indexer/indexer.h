// movra-index: writes a repository's INDEX.TXT for the package archives of
// a folder, each one's Version and Description taken from its own
// appinfo/NAME.LSM through the real unpackers. A host program beside
// MOVRA: it uses POSIX, libsodium, and MOVRA's own index rules and LSM
// reader, so that what it writes is what MOVRA reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int INDEXER_OK = 0;
inline constexpr int INDEXER_REFUSED = 1;  // an archive or the folder breaks a rule, or a file could not be written
inline constexpr int INDEXER_USAGE = 2;
inline constexpr const char* INDEXER_USAGE_LINE =
    "usage: movra-index --origin REPO [--valid-until YYYY-MM-DD | --valid-days N] FOLDER\n";

// The name of the index in the folder, as web servers are asked for it.
inline constexpr const char* INDEX_FILE_NAME = "INDEX.TXT";

struct indexer_options {
    std::string origin;
    std::string folder;
    unsigned long date = 0;         // YYYYMMDD
    unsigned long valid_until = 0;  // YYYYMMDD, 0 for none
};

// What the index says of one archive.
struct package_facts {
    std::string file;         // as the folder spells it
    std::string name;         // the file's name without its extension
    std::string version;
    std::string description;  // one line; "" for none
    std::uint64_t size = 0;
    std::string sha512;       // 128 hexadecimal digits
};

// Reads the arguments: --origin REPO, optionally --valid-until YYYY-MM-DD or
// --valid-days N, and the folder. INDEXER_OK, or INDEXER_USAGE with the
// reason in `why`.
int parse_arguments(const std::vector<std::string>& args, indexer_options& options, std::string& why);

// Today: the local date, or the UTC date of SOURCE_DATE_EPOCH when that
// is set (for indexes made again byte for byte). 0 when it cannot be told.
unsigned long indexer_today();
// The day `days` after `day`; 0 past the year 9999.
unsigned long add_days(unsigned long day, unsigned long days);

// The package name of an archive's file name: true for NAME.ZIP or
// NAME.7Z (any case) with a valid package name; else false with the
// reason in `why` ("" when the file is no archive at all).
bool archive_name(const std::string& file, std::string& name, std::string& why);
// The Version as the index gives it, from the LSM's value: false, with the
// reason, when it is empty, not one line, holds a control character or
// makes too long a line.
bool index_version(const std::string& value, std::string& version, std::string& why);
// The Description as the index gives it: a value of several lines has
// them joined by blanks. False, with the reason, when it holds a control
// character or makes too long a line.
bool index_description(const std::string& value, std::string& description, std::string& why);

// The index's text: the header, then one stanza per package in the order given.
std::string index_text(const indexer_options& options, const std::vector<package_facts>& packages);

// Writes FOLDER/INDEX.TXT for the archives there: INDEXER_OK, or
// INDEXER_REFUSED after a line on standard error for each fault, with the
// folder's old index left as it was.
int make_index(const indexer_options& options);
