#include "archive/archive.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "base/text.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

inline constexpr int STATUS_WARNED = 2;       // the unpacker's warnings: the work was done
inline constexpr int STATUS_FAILED = 3;       // this and above: the unpacker failed
inline constexpr int STATUS_NO_UNPACKER = 3;  // nothing ran: the extension names none, or it would not start
// The unpackers' own exit codes for a lack of memory or of disk space.
inline constexpr int UNZIP_NO_MEMORY_FIRST = 4;
inline constexpr int UNZIP_NO_MEMORY_LAST = 8;
inline constexpr int UNZIP_DISK_FULL = 50;
inline constexpr int SEVENZIP_NO_MEMORY = 8;
inline constexpr std::size_t LISTING_NAME_COLUMN = 53;  // 7-Zip's name column, 0-based
inline constexpr int LISTING_HEADER_LINE = 8;
inline constexpr std::size_t LISTING_LINE_SIZE = 4096;  // 4095 characters a read

// The words after argument zero for one step.
std::vector<std::string> unzip_words(const char* archive, int step) {
    const std::string native = dos_native_path(archive);
    if (step == UNPACK_LIST) return {"-Z", "-1", native};
    std::vector<std::string> words{"-qq", "-o", "-C", "-d", dos_native_path(dosdir), native};
    if (step == UNPACK_METADATA) {
        words.push_back("packages/*");
    } else if (step != UNPACK_ALL) {
        words.push_back("-x");
        words.push_back("packages/*");
    }
    return words;
}

// False when a word would not fit its 144-byte buffer; nothing runs then.
bool sevenzip_words(const char* archive, int step, std::vector<std::string>& words) {
    if (step == UNPACK_LIST) {
        words = {"l", dos_native_path(archive)};
        return true;
    }
    char output[PATH_BUF_SIZE];
    char lowered[PATH_BUF_SIZE];
    if (!compose(output, "-o%s", dosdir)) return false;
    if (std::strlen(archive) > PATH_MAX_CHARS) return false;
    std::size_t i = 0;
    for (; archive[i]; ++i) lowered[i] = fold_lower(archive[i]);
    lowered[i] = '\0';
    words = {"x", "-y", "-aoa", "-o" + dos_native_path(dosdir), dos_native_path(lowered)};
    if (step == UNPACK_METADATA) words.push_back("-i!PACKAGES");
    else if (step != UNPACK_ALL) words.push_back("-x!PACKAGES");
    // 7-Zip on this kind of host matches names with case unless told.
    words.push_back("-ssc-");
    return true;
}

// What a conversion pass found.
inline constexpr int PASS_READ_ERROR = -1;
inline constexpr int PASS_NOT_A_LISTING = 0;
inline constexpr int PASS_CONVERTED = 1;

// Writes the member name of a listing line of `length` bytes, with its line
// end; nothing when the line is too short to reach the name column or has
// nothing there. The bytes go out as read, zero bytes and all, so that the
// line ends stay where they were.
void put_listing_name(const char* line, std::size_t length, std::FILE* out) {
    if (length <= LISTING_NAME_COLUMN) return;
    const std::size_t size = length - LISTING_NAME_COLUMN;
    if (size == 1 && line[LISTING_NAME_COLUMN] == '\n') return;
    std::fwrite(line + LISTING_NAME_COLUMN, 1, size, out);
}

// The listing layout this program was first written for: the separator on
// line 8, or line 7 when line 3 is not blank and does not begin with "p".
int convert_classic(std::FILE* in, std::FILE* out) {
    char line[LISTING_LINE_SIZE];
    int header = LISTING_HEADER_LINE;
    int n = 0;
    bool seen = false;
    long got;
    while ((got = dos_read_line(line, sizeof line, in)) > 0) {
        const std::size_t length = static_cast<std::size_t>(got);
        ++n;
        if (n == 0) continue;
        if (length == 1 && line[0] == '\n') continue;
        if (n == header) {
            if (line[0] != '-') return PASS_NOT_A_LISTING;
            seen = true;
        }
        if (n > header && line[0] != '-') put_listing_name(line, length, out);
        if (n > header && line[0] == '-') {
            n = -1;
            continue;
        }
        if (n == 3 && line[0] != 'p') --header;
    }
    if (got < 0) return PASS_READ_ERROR;
    return seen ? PASS_CONVERTED : PASS_NOT_A_LISTING;
}

// The listing of the 7-Zip on this host: a longer header whose archive
// properties follow a "--" line, then the column titles and the real line of
// dashes.
int convert_long_header(std::FILE* in, std::FILE* out) {
    char text[LISTING_LINE_SIZE];
    int n = 0;
    bool properties = false;
    bool seen = false;
    long got;
    while ((got = dos_read_line(text, sizeof text, in)) > 0) {
        const std::size_t length = static_cast<std::size_t>(got);
        const std::string_view line(text, length);
        ++n;
        if (n == 2 && line.substr(0, 5) != "7-Zip") return PASS_NOT_A_LISTING;
        if (!seen) {
            if (line == "--\n" || line == "--") properties = true;
            else if (properties && line[0] == '-') seen = true;
            continue;
        }
        if (line[0] == '-') break;  // the closing separator; the totals follow
        if (line == "\n") continue;
        put_listing_name(text, length, out);
    }
    if (got < 0) return PASS_READ_ERROR;
    return seen ? PASS_CONVERTED : PASS_NOT_A_LISTING;
}

// Closes a file written to; false when anything written to it was lost.
bool close_written(std::FILE* out) {
    const bool written = !std::ferror(out);
    return std::fclose(out) == 0 && written;
}

// Makes a new temporary file in the folder of `target`, to take the
// target's name once it is whole: a file list is never left emptied or cut
// short, and nothing is left in the current directory.
bool temp_beside(const char* target, char (&temp_name)[PATH_BUF_SIZE]) {
    const char* last = file_part(target);
    return compose(temp_name, "%.*s%s", static_cast<int>(last - target), target, STORE_TEMP_TEMPLATE) &&
           dos_mktemp(temp_name, STORE_TEMP_SUFFIX);
}

// Gives a temporary file the target's name when `whole`, else deletes it.
bool put_in_place(const char* temp_name, const char* target, bool whole) {
    if (whole && dos_rename(temp_name, target) == 0) return true;
    dos_unlink(temp_name);
    return false;
}

}  // namespace

int unpack_package(const char* archive, int step, const char* list_path, bool* listed) {
    if (listed) *listed = step != UNPACK_LIST;
    const bool listing = step == UNPACK_LIST && list_path;
    bool into_list = false;
    int saved_out = silence_output(listing ? list_path : "NUL", STDOUT_HANDLE, &into_list);
    if (listing && !into_list) {
        // A listing that would not land in the list must not run: the list
        // would stand there empty, as if the archive held nothing.
        restore_output(saved_out, STDOUT_HANDLE);
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_EXTRACT_FAILED;
    }
    int saved_err = silence_output("NUL", STDERR_HANDLE);

    const char* dot = std::strrchr(archive, '.');
    const char* program = nullptr;
    const char* program_file = nullptr;
    bool zip = false;
    if (dot && equals_nocase(dot + 1, "ZIP")) {
        program = "UNZIP";
        program_file = "UNZIP.EXE";
        zip = true;
    } else if (dot && equals_nocase(dot + 1, "7Z")) {
        program = "7ZA";
        program_file = "7ZA.EXE";
    }

    int status = STATUS_NO_UNPACKER;
    // False when the unpacker could not do the step at all: it would not
    // start, or it ran out of memory or of disk space.
    bool able = true;
    if (program) {
        if (!find_in_pkgdirs(program_file, "PATH", saved_out)) {
            // find_in_pkgdirs has put standard output back and complained.
            restore_output(saved_err, STDERR_HANDLE);
            return EXIT_NO_UNPACKER;
        }
        // An unpacker that was found but would not start has extracted
        // nothing: that is a failure, not a success.
        if (zip) {
            int code = dos_run_within(step == UNPACK_LIST ? nullptr : dosdir, program, unzip_words(archive, step));
            status = code < 0 ? STATUS_NO_UNPACKER : code;
            able = code >= 0 && !(code >= UNZIP_NO_MEMORY_FIRST && code <= UNZIP_NO_MEMORY_LAST) &&
                   code != UNZIP_DISK_FULL;
        } else {
            std::vector<std::string> words;
            if (sevenzip_words(archive, step, words)) {
                int code = dos_run_within(step == UNPACK_LIST ? nullptr : dosdir, program, words);
                status = code < 0 ? STATUS_NO_UNPACKER : code + 1;
                able = code >= 0 && code != SEVENZIP_NO_MEMORY;
            }
        }
    }

    restore_output(saved_out, STDOUT_HANDLE);
    restore_output(saved_err, STDERR_HANDLE);

    int result = report_unpack_status(archive, step, status);
    // Only 7-Zip's listing needs turning into names; an unzip list whose
    // eighth line begins with "-" would be cut to pieces.
    if (listing && !zip && program && convert_7z_listing(list_path) != 0) {
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_EXTRACT_FAILED;
    }
    if (listed) *listed = step == UNPACK_LIST ? status < STATUS_FAILED : able;
    return result;
}

int report_unpack_status(const char* archive, int step, int status) {
    if (step == UNPACK_LIST || step == UNPACK_METADATA) return EXIT_OK;
    if (status == STATUS_WARNED) {
        msg_print(MSG_UNPACK_WARNINGS, archive);
        return EXIT_OK;
    }
    if (status >= STATUS_FAILED) {
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_EXTRACT_FAILED;
    }
    return EXIT_OK;
}

int convert_7z_listing(const char* list_path) {
    std::FILE* in = dos_fopen(list_path, "r");
    if (!in) return -1;
    char temp_name[PATH_BUF_SIZE];
    if (!temp_beside(list_path, temp_name)) {
        std::fclose(in);
        return -1;
    }
    std::FILE* out = dos_fopen(temp_name, "w");
    if (!out) {
        std::fclose(in);
        dos_unlink(temp_name);
        return -1;
    }

    int pass = convert_classic(in, out);
    bool written = close_written(out);
    if (pass == PASS_NOT_A_LISTING) {
        // Not the classic layout: try this host's, from the start again.
        std::rewind(in);
        out = dos_fopen(temp_name, "w");
        if (out) {
            pass = convert_long_header(in, out);
            written = close_written(out);
        } else {
            written = false;
        }
    }
    std::fclose(in);
    if (put_in_place(temp_name, list_path, pass == PASS_CONVERTED && written)) return 0;
    return pass == PASS_NOT_A_LISTING && written ? 0 : -1;
}
