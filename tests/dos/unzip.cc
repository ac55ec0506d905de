// UNZIP for the DOS tests: MOVRA's own unzip command lines, for archives
// whose members are stored (not compressed). Debian has no DOS unzip.
//   UNZIP -Z -1 ARCHIVE                               member names, one a line
//   UNZIP -qq -o -C -d DIR ARCHIVE [PATTERN | -x PATTERN]  extract
// Exit codes as unzip's: 0 done, 9 not a zip file, 10 bad command line,
// 11 no member matched, 50 a file could not be written (a full disk ends
// the extraction there, as unzip asks to), 81 compressed member.
#include "platform/platform.h"
#include "platform/wildcards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int NOT_A_ZIP = 9, BAD_USAGE = 10, NO_MATCH = 11, WRITE_FAILED = 50, COMPRESSED = 81;
// A write that DOS took only in part: the disk is full. Not an exit code.
constexpr int DISK_FULL = -1;
constexpr unsigned long END_SIGNATURE = 0x06054b50, CENTRAL_SIGNATURE = 0x02014b50;

unsigned long le(const unsigned char* p, int n) {
    unsigned long v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct archive {
    std::FILE* file = nullptr;
    unsigned long central = 0, count = 0;
};

bool open_archive(const char* path, archive& a) {
    a.file = std::fopen(path, "rb");
    if (!a.file || std::fseek(a.file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(a.file);
    // The end record sits in the last 22 bytes when there is no comment.
    unsigned char end[22];
    for (long at = size - 22; at >= 0 && at >= size - 22 - 1024; --at) {
        if (std::fseek(a.file, at, SEEK_SET) != 0 || std::fread(end, 1, 22, a.file) != 22) return false;
        if (le(end, 4) == END_SIGNATURE) {
            a.count = le(end + 10, 2);
            a.central = le(end + 16, 4);
            return true;
        }
    }
    return false;
}

struct member {
    std::string name;
    unsigned method = 0;
    unsigned long size = 0, local = 0;
};

// The i-th member from the central directory; `next` carries the position.
bool read_member(archive& a, unsigned long& next, member& m) {
    unsigned char h[46];
    if (std::fseek(a.file, static_cast<long>(next), SEEK_SET) != 0 || std::fread(h, 1, 46, a.file) != 46 ||
        le(h, 4) != CENTRAL_SIGNATURE)
        return false;
    m.method = static_cast<unsigned>(le(h + 10, 2));
    m.size = le(h + 20, 4);
    m.local = le(h + 42, 4);
    const unsigned long name_length = le(h + 28, 2);
    m.name.resize(name_length);
    if (std::fread(m.name.data(), 1, name_length, a.file) != name_length) return false;
    next += 46 + name_length + le(h + 30, 2) + le(h + 32, 2);
    return true;
}

// Makes every folder on the way to `path` (a DOS path).
void make_folders(const std::string& path) {
    for (std::size_t i = 3; i < path.size(); ++i)
        if (path[i] == '\\') (void)dos_mkdir(path.substr(0, i).c_str());
}

int extract(archive& a, const member& m, const std::string& dir) {
    std::string target = dir;
    if (!target.empty() && target.back() != '\\' && target.back() != ':') target += '\\';
    for (char c : m.name) target += c == '/' ? '\\' : c;
    if (!m.name.empty() && m.name.back() == '/') {
        target.pop_back();
        make_folders(target + "\\");
        (void)dos_mkdir(target.c_str());
        return 0;
    }
    if (m.method != 0) return COMPRESSED;
    make_folders(target);
    unsigned char h[30];
    if (std::fseek(a.file, static_cast<long>(m.local), SEEK_SET) != 0 || std::fread(h, 1, 30, a.file) != 30)
        return NOT_A_ZIP;
    if (std::fseek(a.file, static_cast<long>(m.local + 30 + le(h + 26, 2) + le(h + 28, 2)), SEEK_SET) != 0)
        return NOT_A_ZIP;
    const int out = dos_open_write(target.c_str());
    if (out < 0) return WRITE_FAILED;
    static char buf[4096];
    unsigned long left = m.size;
    int result = 0;
    while (left > 0 && result == 0) {
        const std::size_t piece = left < sizeof buf ? left : sizeof buf;
        if (std::fread(buf, 1, piece, a.file) != piece) result = NOT_A_ZIP;
        else if (dos_write(out, buf, piece) != static_cast<long>(piece)) result = DISK_FULL;
        left -= piece;
    }
    (void)dos_close(out);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bool listing = argc == 4 && std::strcmp(argv[1], "-Z") == 0 && std::strcmp(argv[2], "-1") == 0;
    const bool extracting = argc >= 7 && std::strcmp(argv[1], "-qq") == 0 && std::strcmp(argv[4], "-d") == 0;
    if (!listing && !extracting) return BAD_USAGE;
    const char* path = listing ? argv[3] : argv[6];
    const char* pattern = argc == 8 ? argv[7] : argc == 9 ? argv[8] : nullptr;
    const bool exclude = argc == 9;
    archive a;
    if (!open_archive(path, a)) return NOT_A_ZIP;
    unsigned long next = a.central;
    int result = 0;
    bool matched = false;
    for (unsigned long i = 0; i < a.count; ++i) {
        member m;
        if (!read_member(a, next, m)) return NOT_A_ZIP;
        if (listing) {
            std::printf("%s\n", m.name.c_str());
            continue;
        }
        if (pattern && wildcard_match(pattern, m.name) == exclude) continue;
        matched = true;
        if (const int r = extract(a, m, argv[5])) result = r;
        if (result == DISK_FULL) {
            result = WRITE_FAILED;
            break;
        }
    }
    std::fclose(a.file);
    if (!listing && !matched) return NO_MATCH;
    return result;
}
