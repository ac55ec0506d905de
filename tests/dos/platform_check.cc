// The DOS platform layer checked in DOS itself: CHECK.EXE makes its files in
// the current directory (a scratch folder that holds only BIG, a folder of
// 10,000 empty files), prints one line per failed check and exits with the
// number of failures.
//   CHECK              the checks
//   CHECK /EXIT N      ends with exit code N (a program for the checks to run)
#include "platform/platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::printf("FAIL: %s\n", what);
}

void make_file(const char* path, const char* text) {
    const int h = dos_open_write(path);
    if (h >= 0) {
        (void)dos_write(h, text, std::strlen(text));
        (void)dos_close(h);
    }
}

void expect_text(const std::string& got, const char* want, const char* what) {
    if (got == want) return;
    ++failures;
    std::printf("FAIL: %s: [%s], not [%s]\n", what, got.c_str(), want);
}

// The names a search gives, in byte order (DOS gives its own).
std::string found(const char* pattern, unsigned mask) {
    std::vector<std::string> names;
    dos_find f;
    for (int r = dos_findfirst(pattern, mask, &f); r == 0; r = dos_findnext(&f)) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

void searches() {
    (void)dos_mkdir("SUB");
    for (const char* name : {"B.TXT", "A.TXT", "AXB.TXT", "AXC.TXT", "H.TXT", "NOEXT", "SUB\\IN.TXT"})
        make_file(name, "x");
    // DOSBox keeps no hidden bit on a drive in a host folder.
    const bool hidden = dos_set_attributes("H.TXT", ATTR_HIDDEN) == 0 && (dos_get_attributes("H.TXT") & ATTR_HIDDEN);
    if (!hidden) (void)dos_unlink("H.TXT");
    expect_text(found("*.TXT", 0), "A.TXT AXB.TXT AXC.TXT B.TXT ", "a search lists every match");
    if (hidden) expect_text(found("*.TXT", ATTR_HIDDEN), "A.TXT AXB.TXT AXC.TXT B.TXT H.TXT ", "hidden files by mask");
    // DOS itself would read A*B.TXT as A*.TXT.
    expect_text(found("A*B.TXT", 0), "AXB.TXT ", "a star inside a name matches as MOVRA's own");
    expect_text(found("NOEXT.*", 0), "NOEXT ", "NAME.* matches a name without extension");
    // DOS narrows *.EXT itself: the same names as MOVRA's own wildcards.
    expect_text(found("*.txt", 0), "A.TXT AXB.TXT AXC.TXT B.TXT ", "*.EXT without case");
    expect_text(found("*.TX", 0), "", "*.EXT is the whole extension");
    expect_text(found("S*", 0), "", "folders by mask only");
    expect_text(found("S*", ATTR_DIRECTORY), "SUB ", "a folder with the directory bit");
    expect_text(found("SUB\\*.*", ATTR_DIRECTORY | FIND_DIRECTORIES_ONLY), ". .. ", "folders alone inside a folder");
    expect_text(found("SUB\\*.*", ATTR_DIRECTORY), ". .. IN.TXT ", "a search inside a folder");
    expect_text(found("a.txt", 0), "A.TXT ", "one name without case");
    expect_text(found("NONE.TXT", 0), "", "no match");
    // Searches nest: each record holds its own state.
    dos_find outer, inner;
    int pairs = 0;
    for (int r = dos_findfirst("?.TXT", 0, &outer); r == 0; r = dos_findnext(&outer))
        for (int s = dos_findfirst("?.TXT", 0, &inner); s == 0; s = dos_findnext(&inner)) ++pairs;
    expect_text(std::to_string(pairs), "4", "searches nest");
}

// A search keeps nothing per entry: one over a big folder, nested in
// another, leaves the heap as it found it.
void big_searches() {
    constexpr int BIG_ENTRIES = 10000;
    // mallinfo() would bring the C library's printf along.
    const void* top = sbrk(0);
    const std::size_t used = _mallinfo_r(_REENT).uordblks;
    dos_find outer, inner;
    int outer_count = 0, inner_count = 0;
    for (int r = dos_findfirst("?.TXT", 0, &outer); r == 0; r = dos_findnext(&outer)) {
        ++outer_count;
        for (int s = dos_findfirst("BIG\\*.*", 0, &inner); s == 0; s = dos_findnext(&inner)) ++inner_count;
    }
    expect_text(std::to_string(outer_count) + " " + std::to_string(inner_count),
                (std::to_string(2) + " " + std::to_string(2 * BIG_ENTRIES)).c_str(), "a big folder searched twice");
    expect(sbrk(0) == top && _mallinfo_r(_REENT).uordblks == used, "a big search leaves the heap as it was");
}

// Searches left half-way, more of them than DOSBox holds open at once, do
// not end the search they are nested in.
void abandoned_searches() {
    constexpr int ABANDONED = 3000;
    dos_find outer;
    int outer_count = 0;
    for (int r = dos_findfirst("?.TXT", 0, &outer); r == 0; r = dos_findnext(&outer)) {
        ++outer_count;
        for (int i = 0; i < ABANDONED; ++i) {
            dos_find first_only;
            (void)dos_findfirst("*.TXT", 0, &first_only);
        }
    }
    expect_text(std::to_string(outer_count), "2", "searches left half-way");
}

// A format's text, and its length when it is not what vsnprintf answered.
std::string formatted(const char* format, ...) {
    char out[96];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    std::string text(out);
    if (n != static_cast<int>(text.size())) text += " (" + std::to_string(n) + ")";
    return text;
}

// What the C library prints on the host, for the conversions MOVRA's texts
// and catalogs can hold.
void formats() {
    const char* none = nullptr;
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {formatted("[%5s][%-5s|][%05s][%+s][% s][%#s][%'s]", "ab", "ab", "ab", "ab", "ab", "ab", "ab"),
         "[   ab][ab   |][   ab][ab][ab][ab][ab]"},
        {formatted("[%5.1s][%.0s][%.*s][%*s][%-*s][%.*s]", "ab", "ab", 3, "abcdef", -4, "a", 3, "b", -1, "abc"),
         "[    a][][abc][a   ][b  ][abc]"},
        {formatted("[%-5c][%05c][%c%05u][%5%]", 'x', 'y', 'a', 7u), "[x    ][    y][a00007][%]"},
        {formatted("[%d][%i][%u][%ld][%lu][%d]", -12, 34, 4000000000u, -70000L, 4000000000ul, -2147483647 - 1),
         "[-12][34][4000000000][-70000][4000000000][-2147483648]"},
        {formatted("[%#o][%#x][%#X][%#.0o][%.0d][%+.0d][% d][%x]", 8, 255, 255, 0, 0, 0, 5, 0u),
         "[010][0xff][0XFF][0][][+][ 5][0]"},
        {formatted("[%+5d][%-+5d|][%05d][%05.3d][%#5x][%#05x]", 5, 5, -5, -5, 255, 255),
         "[   +5][+5   |][-0005][ -005][ 0xff][0x0ff]"},
        {formatted("[%hhd][%hu][%zu][%lld][%llx]", 300, 65537, sizeof(int), -123456789012LL, 0x123456789abcdefULL),
         "[44][1][4][-123456789012][123456789abcdef]"},
        {formatted("[%.3s][%s][%y]", none, none), "[][(null)][%y]"},
        {formatted("cut %"), "cut  (-1)"},
    };
    for (const auto& c : cases) expect_text(c.got, c.want, "a format");
    char out[4];
    expect_text(std::to_string(std::snprintf(out, sizeof out, "%s-%d", "abcdef", 42)) + out, "9abc",
                "a format cut short");
    expect_text(std::to_string(std::snprintf(nullptr, 0, "%5s", "")), "5", "a format measured");
}

// The string routines of strings.asm against what the C library gives.
void string_routines() {
    const char text[] = "C:\\DOS\\PACKAGES\\FOO.LST";
    const auto at = [&](const char* p) { return p ? static_cast<int>(p - text) : -1; };
    const struct {
        int got, want;
    } cases[] = {
        {at(std::strchr(text, '\\')), 2},
        {at(std::strchr(text, 'Z')), -1},
        {at(std::strchr(text, '\0')), 23},
        {at(std::strrchr(text, '\\')), 15},
        {at(std::strrchr(text, 'C')), 9},
        {at(std::strrchr(text, '\0')), 23},
        {at(std::strrchr(text, 'q')), -1},
        {at(std::strpbrk(text, "*?:")), 1},
        {at(std::strpbrk(text, ".L")), 19},
        {at(std::strpbrk(text, "xyz")), -1},
        {at(std::strpbrk(text, "")), -1},
        {at(std::strstr(text, "FOO")), 16},
        {at(std::strstr(text, "")), 0},
        {at(std::strstr(text, "LSTX")), -1},
        {at(std::strstr(text, "CK")), 9},
        {std::strstr("aab", "ab") != nullptr, 1},  // found on the second try
        {std::strstr("aab", "abb") == nullptr, 1},
        {std::strstr("a || b", " || ") != nullptr, 1},
        {std::strcmp("abc", "abc"), 0},
        {std::strcmp("abc", "abd") < 0, 1},
        {std::strcmp("abd", "abc") > 0, 1},
        {std::strcmp("ab", "abc") < 0, 1},
        {std::strcmp("abc", "ab") > 0, 1},
        {std::strcmp("\xE9", "e") > 0, 1},  // bytes compare unsigned
        {std::strcmp("", ""), 0},
        {std::strncmp("abcX", "abcY", 3), 0},
        {std::strncmp("abcX", "abcY", 4) < 0, 1},
        {std::strncmp("ab", "ab", 9), 0},
        {std::strncmp("a", "b", 0), 0},
        {std::memcmp("abc", "abd", 2), 0},
        {std::memcmp("ab\0c", "ab\0d", 4) < 0, 1},
        {std::memcmp("x", "y", 0), 0},
    };
    int number = 0;
    for (const auto& c : cases) {
        ++number;
        if (c.got != c.want) {
            ++failures;
            std::printf("FAIL: string routine case %d: %d, not %d\n", number, c.got, c.want);
        }
    }
    char out[8];
    std::memset(out, 'x', sizeof out);
    expect(std::strncpy(out, "ab", 5) == out && std::memcmp(out, "ab\0\0\0xxx", 8) == 0, "strncpy pads with zeros");
    std::memset(out, 'x', sizeof out);
    expect(std::strncpy(out, "abcdef", 3) == out && std::memcmp(out, "abcxxxxx", 8) == 0, "strncpy stops at n");
    std::memset(out, 'x', sizeof out);
    expect(std::strncpy(out, "abc", 3) == out && std::memcmp(out, "abcxxxxx", 8) == 0, "strncpy of exactly n");
    expect(std::strcpy(out, "hello") == out && std::strcmp(out, "hello") == 0, "strcpy");
    std::memset(out, 'x', sizeof out);
    expect(::memccpy(out, "ab\0cd", '\0', 8) == out + 3 && std::memcmp(out, "ab\0xxxxx", 8) == 0,
           "memccpy up to the byte");
    std::memset(out, 'x', sizeof out);
    expect(::memccpy(out, "abcdef", '\0', 3) == nullptr && std::memcmp(out, "abcxxxxx", 8) == 0,
           "memccpy of n bytes without the byte");
    expect(::memccpy(out, "a", '\0', 0) == nullptr, "memccpy of nothing");
}

void files() {
    make_file("OLD.TXT", "old");
    make_file("NEW.TXT", "new\r\nline two\n");
    expect(dos_rename("NEW.TXT", "OLD.TXT") == 0, "a rename replaces the target");
    expect(dos_exists("NEW.TXT") != 0, "the renamed file is gone");
    std::FILE* f = dos_fopen("OLD.TXT", "r");
    char line[64];
    expect(f && dos_read_line(line, sizeof line, f) == 4 && std::strcmp(line, "new\n") == 0, "CR LF reads as LF");
    expect(f && dos_read_line(line, sizeof line, f) == 9 && std::strcmp(line, "line two\n") == 0, "LF alone");
    expect(f && dos_read_line(line, sizeof line, f) == 0, "end of the file");
    if (f) std::fclose(f);
    expect(dos_rename("MISSING.TXT", "OLD.TXT") != 0 && dos_exists("OLD.TXT") == 0,
           "a failed rename keeps the target");
    char a[16] = "TMXXXXXX", b[16] = "TMXXXXXX";
    const bool made = dos_mktemp(a) && dos_mktemp(b);
    if (!made || std::strcmp(a, b) == 0 || dos_exists(a) != 0 || dos_exists(b) != 0) {
        ++failures;
        std::printf("FAIL: temporary names are new files: [%s] [%s]\n", a, b);
    }
    char bad[16] = "TMXXXXX";
    expect(!dos_mktemp(bad), "a template without six X");
    expect((dos_get_attributes("OLD.TXT") & (ATTR_READONLY | ATTR_HIDDEN | ATTR_DIRECTORY)) == 0, "a plain file");
    expect(dos_set_attributes("OLD.TXT", ATTR_ARCHIVE) == 0, "attributes set");
    expect(dos_get_attributes("\\") == ATTR_DIRECTORY, "the root is a folder");
    expect(dos_get_attributes("NONE") == ATTR_UNREADABLE, "no attributes for nothing");
    const int h = dos_open_write("NUL");
    expect(h >= 0 && dos_write(h, "x", 1) == 1, "NUL takes writes");
    if (h >= 0) (void)dos_close(h);
}

// A file's stamp: the same while it stays, another once it is written
// (DOS keeps its time to two seconds: the size tells here); none for a
// folder or a missing file.
void stamps() {
    make_file("STAMP.TXT", "one");
    dos_stamp first, again;
    expect(dos_stamp_file("STAMP.TXT", &first) == 0 && dos_stamp_file("stamp.txt", &again) == 0 && first == again,
           "a file keeps its stamp");
    expect(first.size == 3, "the stamp holds the size");
    make_file("STAMP.TXT", "three");
    expect(dos_stamp_file("STAMP.TXT", &again) == 0 && !(first == again), "a written file has another stamp");
    expect(dos_stamp_file("SUB", &again) == -1, "a folder has no stamp");
    expect(dos_stamp_file("NOSUCH.TXT", &again) == -1, "a missing file has no stamp");
}

// Lines across the ends of the stream's buffer (1,024 bytes): a CR LF
// split between two buffers, a CR alone, a line cut by the caller's room,
// a last line without its end.
void long_lines() {
    std::string text(1023, 'a');
    text += "\r\nx\ry\nabcdef\ngh\r\ntail";
    make_file("LINES.TXT", text.c_str());
    std::FILE* f = dos_fopen("LINES.TXT", "r");
    static char line[2048];
    expect(f && dos_read_line(line, sizeof line, f) == 1024 && line[1022] == 'a' && std::strcmp(line + 1023, "\n") == 0,
           "a CR LF split between two buffers reads as LF");
    expect(f && dos_read_line(line, sizeof line, f) == 4 && std::strcmp(line, "x\ry\n") == 0, "a CR alone stays");
    const struct {
        long got;
        const char* text;
    } pieces[] = {{3, "abc"}, {3, "def"}, {1, "\n"}, {3, "gh\n"}, {3, "tai"}, {1, "l"}, {0, ""}};
    for (const auto& piece : pieces)
        expect(f && dos_read_line(line, 4, f) == piece.got && std::strcmp(line, piece.text) == 0,
               "a line longer than the room comes in pieces, a CR LF at the room's end as LF");
    if (f) std::fclose(f);
    // A file that fills the buffer exactly, and one a byte longer: each
    // ends where it does.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1025}}) {
        make_file("FULL.TXT", (std::string(size - 1, 'b') + "\n").c_str());
        f = dos_fopen("FULL.TXT", "r");
        expect(f && dos_read_line(line, sizeof line, f) == static_cast<long>(size) && line[size - 1] == '\n',
               "a file of a buffer's size, or a byte more, read whole");
        expect(f && dos_read_line(line, sizeof line, f) == 0 && std::fgetc(f) == EOF, "and then its end");
        if (f) std::fclose(f);
    }
}

void folders() {
    const std::string cwd = dos_getcwd();
    expect(cwd.size() >= 3 && cwd[1] == ':' && cwd[2] == '\\', "the current directory has a drive");
    expect(dos_chdir("SUB") == 0, "changing into a folder");
    expect_text(dos_getcwd(), (cwd + (cwd.back() == '\\' ? "" : "\\") + "SUB").c_str(), "the folder changed into");
    (void)dos_chdir(cwd.c_str());
    expect(dos_within((cwd + "\\SUB\\IN.TXT").c_str(), (cwd + "\\SUB").c_str(), 0) == 1, "inside a folder");
    expect(dos_within("SUB", "SUB", 0) == 0, "a folder is not inside itself");
    expect(dos_within("SUBX", "SUB", 0) == 0, "a longer name is not inside");
    // Relative paths are read against the current directory of the moment,
    // however often the same texts were asked about before.
    const std::string sub = cwd + (cwd.back() == '\\' ? "" : "\\") + "SUB";
    struct {
        bool in_sub;  // asked from SUB, else from cwd
        const char* path;
        const char* root;  // nullptr: SUB by its full name
        int want;
    } const within_cases[] = {
        {false, "SUB\\IN.TXT", ".", 1},
        {false, "SUB", ".", 1},
        {false, ".", ".", 0},
        {false, "IN.TXT", nullptr, 0},
        {true, "IN.TXT", nullptr, 1},
        {true, "IN.TXT", ".", 1},
        {true, "..\\B.TXT", ".", 0},
        {true, "NEW\\..\\..\\B.TXT", ".", 0},  // the folder part leads out
        {true, "...\\B.TXT", ".", 0},            // DOSBox: two folders up
        {false, "IN.TXT", nullptr, 0},
        // An answer for a folder's text holds for that root alone, and for
        // that folder alone: a rooted name is not a bare one.
        {false, "SUB\\A.TXT", nullptr, 1},
        {false, "SUB\\B.TXT", "SUB\\DEEP", 0},
        {false, "SUB/C.TXT", nullptr, 1},
        {true, "A.TXT", ".", 1},
        {true, "\\A.TXT", ".", 0},
        {true, "A.TXT", ".", 1},
        // After an answer for SUB's entries, what follows SUB\ there must
        // be a plain name for it to hold.
        {false, "SUB\\A.TXT", nullptr, 1},
        {false, "SUB\\..\\B.TXT", nullptr, 0},
        {false, "SUB\\A.TXT", nullptr, 1},
        {false, "SUB\\NEW\\..\\..\\B.TXT", nullptr, 0},
        {false, "SUB\\A.TXT", nullptr, 1},
        {false, "SUB\\A.TXT\\..\\..", nullptr, 0},
    };
    // The directory changes only where a case asks for the other one, so
    // that a run of cases meets the answers kept from before.
    int in_sub = -1;
    for (const auto& c : within_cases) {
        if (in_sub != static_cast<int>(c.in_sub)) (void)dos_chdir(c.in_sub ? sub.c_str() : cwd.c_str());
        in_sub = c.in_sub;
        const std::string what = std::string("within: ") + c.path + (c.in_sub ? " from SUB" : "");
        expect(dos_within(c.path, c.root ? c.root : sub.c_str(), 0) == c.want, what.c_str());
    }
    // A path too long for DOS is inside nothing, also after its folder's answer.
    if (in_sub != 0) (void)dos_chdir(cwd.c_str());
    expect(dos_within("SUB\\A.TXT", sub.c_str(), 0) == 1, "within: SUB\\A.TXT again");
    expect(dos_within(("SUB\\" + std::string(130, 'A')).c_str(), sub.c_str(), 0) == 0, "within: a name too long");
    (void)dos_chdir(cwd.c_str());
    char dir[128];
    expect(dos_make_private_dir(cwd.c_str(), dir, sizeof dir) == 0, "a private folder");
    make_file((std::string(dir) + "\\F.TXT").c_str(), "x");
    expect(dos_remove_private_dir(dir) == 0 && dos_exists(dir) != 0, "a private folder removed whole");
    expect(dos_list_separator("PATH") == ';', "PATH separates with ;");
}

void programs(const char* self) {
    expect_text(std::to_string(dos_run(self, {"/EXIT", "7"})), "7", "a program's exit code");
    // A program run meanwhile has a find record of its own.
    dos_find outer;
    std::string names;
    for (int r = dos_findfirst("?.TXT", 0, &outer); r == 0; r = dos_findnext(&outer)) {
        names += outer.name;
        names += " ";
        (void)dos_run(self, {"/FIND"});
    }
    expect_text(names, "A.TXT B.TXT ", "a search goes on after a program ran");
    expect(dos_run("NOSUCH", {}) == -1, "a missing program");
    // The tail holds " /EXIT 3 " and the rest: 126 characters at most.
    const std::string pad(118, 'p');
    expect_text(std::to_string(dos_run(self, {"/EXIT", "3", pad.substr(0, 117)})), "3", "a tail of 126 characters");
    expect(dos_run(self, {"/EXIT", "3", pad}) == -1, "a tail of 127 characters");
    make_file("E.BAT", "@ECHO OFF\r\n");
    expect(dos_run("E", {}) == 0, "a batch file through COMSPEC");
    expect(dos_program_exists(self) == 0 && dos_program_exists("NOSUCH.EXE") != 0, "programs that exist");
    expect(dos_getenv("COMSPEC") != nullptr, "the environment");
    expect(dos_getenv("comspec") != nullptr, "names without case");
    expect(dos_getenv("MOVRA_NONE") == nullptr, "an unset variable");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "/EXIT") == 0) return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "/FIND") == 0) return found("*.*", ATTR_DIRECTORY).empty();
    searches();
    big_searches();
    abandoned_searches();
    formats();
    string_routines();
    files();
    stamps();
    long_lines();
    folders();
    programs(argv[0]);
    std::printf("%d failed\n", failures);
    return failures;
}
