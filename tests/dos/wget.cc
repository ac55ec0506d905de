// WGET for the DOS tests: DOSBox has no network, so this program answers
// MOVRA's downloader command lines from files that the test laid out.
//   WGET -O FILE URL
//   HTGET URL -o FILE        (the same program under the other name)
// NETMAP names a table, one rule a line: MODE PREFIX FOLDER. A URL that
// begins with PREFIX (compared with regard to case, as a web server
// compares paths) is the file FOLDER followed by the rest of the URL, its
// '/' turned into '\'; the longest PREFIX wins. MODE:
//   OK    the file, copied
//   MORE  the file, then MORE_BYTES bytes more
//   HALF  the first half of the file, then a failure, as a dropped connection
//   DOWN  nothing, a failure, as a server that cannot be reached
// FILE is emptied first, as wget -O does. NETLOG, when set, names a file to
// which every call adds a line: its words in brackets and "free=N", the
// paragraphs of the largest block of memory that DOS has left while it runs.
// Exit codes as wget's: 0 done, 2 a bad command line or table, 3 FILE
// cannot be written, 4 a network failure (HALF, DOWN, no rule for the URL),
// 8 a server error (no such file).
#include "crt/int21.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int OK = 0, USAGE = 2, WRITE_FAILED = 3, NETWORK = 4, SERVER = 8;
constexpr unsigned long MORE_BYTES = 4096;
constexpr std::size_t LINE_SIZE = 300;

enum class mode { ok, more, half, down };

struct rule {
    mode how = mode::down;
    char prefix[LINE_SIZE] = "";
    char folder[LINE_SIZE] = "";
};

unsigned largest_free() {
    const dos::regs r = dos::call(0x4800, 0xFFFF);
    return r.carry ? r.bx : 0xFFFF;
}

// Adds a line to the log at its end (INT 21h 3D01h, then 4202h).
void log_call(int argc, char** argv) {
    const char* log = dos_getenv("NETLOG");
    if (!log || !*log) return;
    static char line[LINE_SIZE * 3];
    std::size_t n = 0;
    for (int i = 1; i < argc && n < sizeof line; ++i)
        n += static_cast<std::size_t>(std::snprintf(line + n, sizeof line - n, "[%s]", argv[i]));
    if (n < sizeof line)
        n += static_cast<std::size_t>(std::snprintf(line + n, sizeof line - n, " free=%u\r\n", largest_free()));
    if (n > sizeof line - 1) n = sizeof line - 1;
    dos::path_result opened = dos::path_call(0x3D01, log);
    int handle = opened.carry ? dos_open_write(log) : static_cast<int>(opened.ax);
    if (handle < 0) return;
    (void)dos::call(0x4202, static_cast<unsigned>(handle), 0, 0);
    (void)dos_write(handle, line, n);
    (void)dos_close(handle);
}

bool parse_mode(const char* word, mode& how) {
    static const struct { const char* name; mode how; } modes[] = {
        {"OK", mode::ok}, {"MORE", mode::more}, {"HALF", mode::half}, {"DOWN", mode::down}};
    for (const auto& m : modes)
        if (std::strcmp(word, m.name) == 0) {
            how = m.how;
            return true;
        }
    return false;
}

// Three words separated by blanks, cut apart in place.
bool split_words(char* line, char* (&words)[3]) {
    int count = 0;
    for (char* p = line; *p && count <= 3;) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (!*p) break;
        if (count == 3) return false;
        words[count++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    return count == 3;
}

// The rule of the longest prefix that begins the URL; false when the table
// cannot be read or holds a line of another form. `found` says whether any
// rule matched.
bool find_rule(const char* url, rule& best, bool& found) {
    const char* table = dos_getenv("NETMAP");
    found = false;
    if (!table || !*table) return false;
    std::FILE* f = dos_fopen(table, "r");
    if (!f) return false;
    static char line[LINE_SIZE];
    static rule candidate;
    bool good = true;
    while (dos_read_line(line, sizeof line, f) > 0) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (!line[0]) continue;
        char* words[3];
        if (!split_words(line, words) || !parse_mode(words[0], candidate.how)) {
            good = false;
            break;
        }
        std::strcpy(candidate.prefix, words[1]);
        std::strcpy(candidate.folder, words[2]);
        const std::size_t length = std::strlen(candidate.prefix);
        if (std::strncmp(url, candidate.prefix, length) == 0 &&
            (!found || length > std::strlen(best.prefix))) {
            best = candidate;
            found = true;
        }
    }
    std::fclose(f);
    return good;
}

long file_size(int handle) {
    // Seek to the end (INT 21h 4202h) and back to the start.
    const dos::regs end = dos::call(0x4202, static_cast<unsigned>(handle), 0, 0);
    if (end.carry) return -1;
    const long size = static_cast<long>((end.dx << 16) | end.ax);
    if (dos::call(0x4200, static_cast<unsigned>(handle), 0, 0).carry) return -1;
    return size;
}

int serve(const rule& r, const char* url, const char* target) {
    static char source[LINE_SIZE * 2];
    std::snprintf(source, sizeof source, "%s%s", r.folder, url + std::strlen(r.prefix));
    for (char* p = source; *p; ++p)
        if (*p == '/') *p = '\\';

    const int out = dos_open_write(target);
    if (out < 0) return WRITE_FAILED;
    if (r.how == mode::down) {
        (void)dos_close(out);
        return NETWORK;
    }
    const int in = dos_open_read(source);
    if (in < 0) {
        (void)dos_close(out);
        return SERVER;
    }
    const long size = file_size(in);
    unsigned long left = size < 0 ? 0 : static_cast<unsigned long>(size);
    if (r.how == mode::half) left /= 2;
    static char buf[4096];
    int result = OK;
    while (left > 0 && result == OK) {
        const unsigned long piece = left < sizeof buf ? left : sizeof buf;
        if (dos_read(in, buf, piece) != static_cast<long>(piece)) result = SERVER;
        else if (dos_write(out, buf, piece) != static_cast<long>(piece)) result = WRITE_FAILED;
        left -= piece;
    }
    if (result == OK && r.how == mode::more) {
        std::memset(buf, 'M', sizeof buf);
        for (unsigned long more = MORE_BYTES; more > 0 && result == OK;) {
            const unsigned long piece = more < sizeof buf ? more : sizeof buf;
            if (dos_write(out, buf, piece) != static_cast<long>(piece)) result = WRITE_FAILED;
            more -= piece;
        }
    }
    (void)dos_close(in);
    (void)dos_close(out);
    if (result == OK && r.how == mode::half) result = NETWORK;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    log_call(argc, argv);
    const char* target = nullptr;
    const char* url = nullptr;
    if (argc == 4 && std::strcmp(argv[1], "-O") == 0) {
        target = argv[2];
        url = argv[3];
    } else if (argc == 4 && std::strcmp(argv[2], "-o") == 0) {
        url = argv[1];
        target = argv[3];
    } else {
        std::printf("usage: WGET -O FILE URL, or HTGET URL -o FILE\n");
        return USAGE;
    }
    static rule r;
    bool found = false;
    if (!find_rule(url, r, found)) {
        std::printf("WGET: NETMAP names no table of rules MODE PREFIX FOLDER\n");
        return USAGE;
    }
    if (!found) {
        // No server answers for this address; the file is still made.
        const int out = dos_open_write(target);
        if (out < 0) return WRITE_FAILED;
        (void)dos_close(out);
        return NETWORK;
    }
    return serve(r, url, target);
}
