// Console messages: the table of every message MOVRA prints, lookup in the
// loaded catalog, output, one-key questions and catalog files.
#pragma once

#include <cstddef>

// Every catalog message: (name, set, number, default text).
#define MOVRA_MESSAGES(X)                                                                  \
    X(HELP_BANNER, 0, 0, "MOVRA v0.21 - package manager for the Corvane DOS distribution\n") \
    X(HELP_1, 0, 1, "Installs Corvane packages both in specialized format and regular format.\n") \
    X(HELP_2, 0, 2, "Syntax: MOVRA [/INSTALL] [/REMOVE] [/CHECK] [/CONFIGURE] [/E] PKGX.ZIP ...\n") \
    X(HELP_3, 0, 3, "   /INSTALL\t   Installation mode; install package (default)\n")               \
    X(HELP_4, 0, 4, "   /REMOVE\t\tRemoval mode; remove package\n")                                    \
    X(HELP_5, 0, 5, "   /CHECK\t\t Checking mode; check dependencies of package\n")                    \
    X(HELP_6, 0, 6, "   /CONFIGURE\t Configuration mode; configure package\n")                         \
    X(HELP_7, 0, 7, "   /DESC[:FIELD]  View the description from an LSM.  Field (optional) would\n")   \
    X(HELP_8, 0, 8, "\t\t\t\t  be field of the LSM to print.  LSMs are searched for in\n")                \
    X(HELP_9, 0, 9, "\t\t\t\t  the current directory first, otherwise in %%DOSDIR%%\\APPINFO\n")         \
    X(HELP_10, 0, 10, "   /DISPLAY\t   List all installed packages matching argument\n")               \
    X(HELP_11, 0, 11, "   /E\t\t\t Extract only, do not check dependencies (unless already\n")         \
    X(HELP_12, 0, 12, "\t\t\t\t  installed), do not configure\n")                                       \
    X(HELP_13, 0, 13, "   /B\t\t\t Be backwards compatible with movra.bat\n")                          \
    X(HELP_14, 0, 14, "   /S[:|=]ARG\t Switch ARG's backslashes to forward slashes\n")                 \
    X(HELP_15, 0, 15, "   /[-]F|/[-]Y\tForce; Don't ask questions (POSSIBLY DANGEROUS)\n")             \
    X(HELP_16, 0, 16, "   /?[E]|/H[E]\tThis help; /?E or /HE prints extended help\n")                  \
    X(HELP_17, 0, 17, "   PKGX.ZIP\t   The package to install; multiple names / wildcards accepted\n") \
    X(HELP_18, 0, 18, "Exit codes:\n")                                                               \
    X(HELP_19, 0, 19, "   255\t\t\tInvalid path\n")                                                  \
    X(HELP_20, 0, 20, "   0\t\t\t  No problems\n")                                                   \
    X(HELP_21, 0, 21, "   1\t\t\t  Unresolved dependencies\n")                                       \
    X(HELP_22, 0, 22, "   2\t\t\t  Invalid name\n")                                                  \
    X(HELP_23, 0, 23, "   3\t\t\t  Invalid environment variables\n")                                 \
    X(HELP_24, 0, 24, "   4\t\t\t  Invalid options or arguments\n")                                  \
    X(HELP_25, 0, 25, "   5\t\t\t  Aborted by user\n")                                               \
    X(HELP_26, 0, 26, "   6\t\t\t  Unpacker not in path\n")                                          \
    X(HELP_27, 0, 27, "   7\t\t\t  Insufficient memory\n")                                           \
    X(HELP_28, 0, 28, "   8\t\t\t  Not all files could be removed\n")                                \
    X(HELP_29, 0, 29, "   9\t\t\t  Failure extracting\n")                                            \
    X(HELP_30, 0, 30, "   10\t\t\t Switch successful\n")                                             \
    X(HELP_31, 0, 31, "   11\t\t\t Switch failed\n")                                                 \
    X(INVALID_ENV, 1, 0, "Invalid environment variables.\n")                                         \
    X(INSUFFICIENT_ARGS, 1, 1, "Insufficient arguments.\n")                                          \
    X(NO_DIRECTORY, 1, 2, "Drive or directory nonexistant.\n")                                       \
    X(INVALID_OPTION, 1, 3, "Invalid option in %s\n")                                                \
    X(INVALID_FIELD, 1, 4, "Invalid LSM field : %s\n")                                               \
    X(PRESS_ANY_KEY, 2, 0, "Press any key...")                                                       \
    X(NO_ARCHIVER, 2, 1, "Archiver not in path.\n")                                                  \
    X(NO_INSTALLED_VERSION, 2, 2, "Couldn't get version of installed %s.\n")                         \
    X(NO_NEW_VERSION, 2, 3, "Couldn't get version to be installed.\n")                               \
    X(SAME_VERSION, 2, 4, "Version to be installed is the same as installed package.\n")             \
    X(ASK_VERSION, 2, 5,                                                                             \
      "The version of the installed package is \"%s\"\nand the version to be installed is \"%s\".\nProceed (Y/N)? ") \
    X(UNPACK_WARNINGS, 2, 6, "Warnings extracting %s.\n")                                            \
    X(UNPACK_FAILED, 2, 7, "Unpackaging failed for %s.\n")                                           \
    X(CONFIGURING, 2, 8, "Configuring....\n")                                                        \
    X(ASK_NEED, 3, 0, "This package needs \"%s\" installed\nInstall (Y/N)? ")                       \
    X(ASK_CONFLICT, 3, 1, "This package conflicts with \"%s\"\nRemove (Y/N)? ")                     \
    X(RUNNING_DEPENDS, 3, 2, "Running depends.bat....\n")                                            \
    X(NO_PACKAGE, 3, 4, "No package found: %s\n")                                                    \
    X(INVALID_DOSDIR, 3, 5, "Invalid %%DOSDIR%% variable.\n")                                        \
    X(UPGRADING, 3, 6, "Upgrading....\n")                                                            \
    X(EXTRACTED, 3, 7, "Package extracted\n")                                                        \
    X(UNPACKING, 3, 8, "Unpacking....\n")                                                            \
    X(INSTALLED, 3, 9, "Package installed.\n")                                                       \
    X(NO_FIELD, 3, 10, "Couldn't get \"%s\" field for: %s\n")                                        \
    X(ASK_REMOVE, 3, 11, "Are you sure? Remove the %s (Y/N)? ")                                      \
    X(REMOVE_INCOMPLETE, 3, 12, "Some files couldn't be removed\n")                                  \
    X(DEPS_UNMET, 3, 13, "Dependencies aren't met.\n")                                               \
    X(DEPS_MET, 3, 14, "Dependencies met or there aren't dependencies.\n")                           \
    X(CONFIG_DONE, 3, 15, "Configuration complete.\n")                                               \
    X(CONFIG_UNNEEDED, 3, 16, "Configuration unnecessary.\n")                                        \
    X(RECOMMENDS, 3, 17, "This package recommends \"%s\"\n")                                         \
    X(WAITING_FOR_STORE, 3, 18, "Waiting for another MOVRA to finish with %s....\n")               \
    X(UNSAFE_NAMES, 3, 19, "Unsafe file names in %s.\n")                                             \
    X(ARCHIVE_CHANGED, 3, 20, "%s changed during the installation.\n")                               \
    X(NEEDS_TOO_DEEP, 3, 21, "\"%s\" not installed: dependencies nested more than %d deep.\n")      \
    X(YES_LETTER, 4, 0, "Y")                                                                         \
    X(REPO_NOT_USED, 5, 0, "Repository %.*s not used: %s.\n")                                      \
    X(REPO_UNREADABLE, 5, 1, "its index cannot be read")                                             \
    X(REPO_NO_KEY, 5, 2, "it has no key")                                                            \
    X(REPO_OTHER_KEY, 5, 3, "another key signed it")                                                 \
    X(REPO_NOT_VERIFIED, 5, 4, "its signature does not verify")                                      \
    X(REPO_MALFORMED, 5, 5, "its index is malformed")                                                \
    X(REPO_NEWER_FORMAT, 5, 6, "its index is of a newer format")                                     \
    X(REPO_OTHER_ORIGIN, 5, 7, "it is signed for another repository")                                \
    X(REPO_EXPIRED, 5, 8, "its index has expired")                                                   \
    X(REPO_OLDER, 5, 9, "its index is older than one already used")                                  \
    X(REPO_MISMATCH, 5, 10, "Package %s does not match the repository's index.\n")                  \
    X(NO_REPOSITORY, 5, 11, "PKGDIRS names no package repository.\n")                               \
    X(UP_TO_DATE, 5, 12, "All packages are up to date.\n")                                          \
    X(LOOK_INSTALLED, 5, 13, " (installed %s)")

// A fixed underlying type: the id is the last named parameter before "...".
enum message_id : int {
// Turns each row into one enumerator, MSG_ joined to the row's name, and drops its other three
// values. message_table expands the same list in the same order, which is what makes an id the
// index of its own row.
#define MOVRA_MESSAGE_ID(name, set, number, text) MSG_##name,
    // No enumerator is given a value, so ids count up from 0 and MSG_COUNT, placed after the last
    // row, is the number of rows. HELP_BANNER to HELP_31 take ids 0 to 31, so MSG_INVALID_ENV is
    // 32 although its set and number are 1 and 0. A row added in the middle shifts the ids after
    // it, but catalogs are keyed by set and number and still match. Numbers may skip, as set 3
    // does from 2 to 4, but they must rise within a set.
    MOVRA_MESSAGES(MOVRA_MESSAGE_ID)
#undef MOVRA_MESSAGE_ID
        MSG_COUNT
};

// The order of the fields matters: the rows of message_table and the search key in message_default
// are filled in by position. A set or number outside 0 to 255 would never be translated, because
// catalog_get hands back the default for it. A catalog's text is printed with the arguments meant
// for the default one, so a translation must keep the same conversions in the same order.
struct message {
    int set;
    int number;
    const char* text;  // the built-in default, a printf format
};

// The table of every message, indexed by message_id.
extern const message message_table[MSG_COUNT];

// The default text of (set, number), or nullptr when MOVRA has no such message.
const char* message_default(int set, int number);

// Plain lines that no catalog translates.
inline constexpr const char* TEXT_SET_LINE = "SET %s\n";
inline constexpr const char* TEXT_NO_DOWNLOAD = "Could not download package from internet.\n";
inline constexpr const char* TEXT_ABORTING = "Aborting....\n";

// ---- catalog table ---------------------------------------------------------
inline constexpr int CATALOG_RECORDS = 128;
// The catalog tests allow a file two bytes less than this, 8190, so longer translations can need a
// larger value here.
inline constexpr std::size_t CATALOG_TEXT_SIZE = 8192;
// A deep directory can exceed this limit, so the catalog tests reach their files through a drive
// of their own.
inline constexpr std::size_t CATALOG_PATH_SIZE = 128;

// Set and number are one byte each, so a key must be checked before it is stored: 256 would wrap
// to 0 and answer for another message. The text is borrowed from the catalog's buffer and must not
// be freed through the record. A value-initialized record has a null text and so counts as free.
struct catalog_entry {
    unsigned char set;
    unsigned char number;
    const char* text;  // into the catalog's text buffer; nullptr marks a free record
};
// Starts out zeroed, so before a catalog is loaded every lookup falls back to the default text.
// catalog_get scans from the front and stops at the first free record: used records must be packed
// without gaps, or those behind a gap are not found. Of two records with the same set and number,
// the first wins. A record whose key is not in message_table is ignored, since its text has no
// default to agree with.
extern catalog_entry catalog_table[CATALOG_RECORDS];

// The catalog's text for (set, number), else `default_text` itself. A
// catalog text stays valid until the next catalog_open.
const char* catalog_get(int set, int number, const char* default_text);

// Prints a message through the catalog to standard output.
void msg_print(int set, int number, const char* default_format, ...);
// Takes set, number and default text from the id's row, then prints as the form above does; an id
// out of range prints nothing. The format is chosen at run time, so the caller must match the
// row's conversions: NO_FIELD takes two strings, NEEDS_TOO_DEEP a string and an int. Arguments
// that begin with an int and then a string fit the form above as well, which makes the call
// ambiguous, so it does not compile.
void msg_print(message_id id, ...);

// The text of a message through the catalog, for use inside another.
const char* msg_text(message_id id);

// Asks a question; returns yes_result when the key is the yes letter.
int msg_ask(int yes_result, int other_result, int set, int number, const char* default_format, ...);
// Prints the question, drops keys typed before it, flushes standard output and reads one key. The
// key is folded to upper case and compared with the first byte of the YES_LETTER text, so a
// catalog must give one letter from A to Z. With the default "Y", both y and Y return yes_result,
// while n, Enter and the end of input (key 0) return other_result. An id out of range returns
// other_result without asking, so other_result should be the answer that is harmless when nobody
// has agreed.
int msg_ask(int yes_result, int other_result, message_id id, ...);

// Prints "Press any key..." and waits for one key.
void wait_for_key();

// Loads the catalog for LANG through NLSPATH. 1 loaded, 0 a path was too
// long, -1 otherwise.
int catalog_open(const char* base_name);
// The records in catalog_table stay in place, so lookups after this call still find the texts of
// the last catalog. Going back to the defaults takes clearing the table as well, as the catalog
// tests do when they finish. Those tests also call this before catalog_open, to drop a catalog
// that an earlier test left open.
void catalog_close();
