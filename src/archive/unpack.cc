#include "archive/archive.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "packages/packages.h"
#include "packages/text.h"
#include "platform/platform.h"

namespace {

inline constexpr int STATUS_NO_UNPACKER = 3;  // nothing ran: the extension names none, or it would not start
inline constexpr std::size_t LISTING_NAME_COLUMN = 53;  // 7-Zip's name column, 0-based
inline constexpr int LISTING_HEADER_LINE = 8;
inline constexpr std::size_t LISTING_LINE_SIZE = 4096;  // 4095 characters a read
inline constexpr std::size_t COPY_LINE_SIZE = 270;      // 269 characters a read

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
    int n = std::snprintf(output, sizeof output, "-o%s", dosdir);
    if (n < 0 || static_cast<std::size_t>(n) > PATH_MAX_CHARS) return false;
    if (std::strlen(archive) > PATH_MAX_CHARS) return false;
    std::size_t i = 0;
    for (; archive[i]; ++i) lowered[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(archive[i])));
    lowered[i] = '\0';
    words = {"x", "-y", "-aoa", "-o" + dos_native_path(dosdir), dos_native_path(lowered)};
    if (step == UNPACK_METADATA) words.push_back("-i!PACKAGES");
    else if (step != UNPACK_ALL) words.push_back("-x!PACKAGES");
    // 7-Zip on this kind of host matches names with case unless told.
    words.push_back("-ssc-");
    return true;
}

bool starts_with(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The member name of a listing line, with its line end; empty when the line
// is too short to reach the name column or has nothing there.
std::string listing_name(const char* line) {
    std::size_t length = std::strlen(line);
    if (length <= LISTING_NAME_COLUMN) return {};
    std::string name(line + LISTING_NAME_COLUMN);
    if (name == "\n") return {};
    return name;
}

// The listing layout this program was first written for: the separator on
// line 8, or line 7 when line 3 is not blank and does not begin with "p".
// True when the separator was seen.
bool convert_classic(std::FILE* in, std::FILE* out) {
    char line[LISTING_LINE_SIZE];
    int header = LISTING_HEADER_LINE;
    int n = 0;
    bool seen = false;
    while (dos_fgets(line, sizeof line, in)) {
        ++n;
        if (n == 0) continue;
        if (line[0] == '\0' || std::strcmp(line, "\n") == 0) continue;
        if (n == header) {
            if (line[0] != '-') return false;
            seen = true;
        }
        if (n > header && line[0] != '-') {
            std::string name = listing_name(line);
            if (!name.empty()) std::fputs(name.c_str(), out);
        }
        if (n > header && line[0] == '-') {
            n = -1;
            continue;
        }
        if (n == 3 && line[0] != 'p') --header;
    }
    return seen;
}

// The listing of the 7-Zip on this host: a longer header whose archive
// properties follow a "--" line, then the column titles and the real line of
// dashes. True when the separator was seen.
bool convert_long_header(std::FILE* in, std::FILE* out) {
    char text[LISTING_LINE_SIZE];
    int n = 0;
    bool properties = false;
    bool seen = false;
    while (dos_fgets(text, sizeof text, in)) {
        std::string line(text);
        ++n;
        if (n == 2 && !starts_with(line, "7-Zip")) return false;
        if (!seen) {
            if (line == "--\n" || line == "--") properties = true;
            else if (properties && line[0] == '-') seen = true;
            continue;
        }
        if (line[0] == '-') break;  // the closing separator; the totals follow
        if (line == "\n") continue;
        std::string name = listing_name(text);
        if (!name.empty()) std::fputs(name.c_str(), out);
    }
    return seen;
}

}  // namespace

int unpack_package(const char* archive, int step, const char* list_path) {
    const bool listing = step == UNPACK_LIST && list_path;
    int saved_out = silence_output(listing ? list_path : "NUL", STDOUT_HANDLE);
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
    if (program) {
        if (!find_in_pkgdirs(program_file, "PATH", saved_out)) {
            // find_in_pkgdirs has put standard output back and complained.
            restore_output(saved_err, STDERR_HANDLE);
            return EXIT_NO_UNPACKER;
        }
        // An unpacker that was found but would not start has extracted
        // nothing: that is a failure, not a success.
        if (zip) {
            int code = dos_run(program, unzip_words(archive, step));
            status = code < 0 ? STATUS_NO_UNPACKER : code;
        } else {
            std::vector<std::string> words;
            if (sevenzip_words(archive, step, words)) {
                int code = dos_run(program, words);
                status = code < 0 ? STATUS_NO_UNPACKER : code + 1;
            }
        }
    }

    restore_output(saved_out, STDOUT_HANDLE);
    restore_output(saved_err, STDERR_HANDLE);

    int result = report_unpack_status(archive, step, status);
    if (listing) convert_7z_listing(list_path);
    return result;
}

int report_unpack_status(const char* archive, int step, int status) {
    if (step == UNPACK_LIST || step == UNPACK_METADATA) return EXIT_OK;
    if (status == 2) {
        msg_print(MSG_UNPACK_WARNINGS, archive);
        return EXIT_OK;
    }
    if (status >= 3) {
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_EXTRACT_FAILED;
    }
    return EXIT_OK;
}

void convert_7z_listing(const char* list_path) {
    std::FILE* in = dos_fopen(list_path, "r");
    if (!in) return;
    char temp_name[] = "XXXXXX";
    if (!dos_mktemp(temp_name)) {
        std::fclose(in);
        return;
    }
    std::FILE* out = dos_fopen(temp_name, "w");
    if (!out) {
        std::fclose(in);
        dos_unlink(temp_name);
        return;
    }

    bool seen = convert_classic(in, out);
    if (!seen) {
        // Not the classic layout: try this host's, from the start again.
        std::fclose(out);
        std::rewind(in);
        out = dos_fopen(temp_name, "w");
        if (out) seen = convert_long_header(in, out);
    }
    std::fclose(in);
    if (out) std::fclose(out);
    if (seen) copy_text_file(temp_name, list_path);
    dos_unlink(temp_name);
}

void copy_text_file(const char* source, const char* target) {
    std::FILE* in = dos_fopen(source, "r");
    if (!in) return;
    std::FILE* out = dos_fopen(target, "w");
    if (!out) {
        std::fclose(in);
        return;
    }
    char line[COPY_LINE_SIZE];
    while (dos_fgets(line, sizeof line, in)) std::fputs(line, out);
    std::fclose(in);
    std::fclose(out);
}
