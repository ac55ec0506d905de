// What one run hands DOSBox: the words turned into a DOS command line, the
// drives, the working directory and the DOS environment, and the batch file
// and configuration that carry them in.
#include "bridge/bridge.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/posix/drive_map.h"

namespace {

constexpr std::size_t NAME_BASE_CHARS = 8;
constexpr std::size_t NAME_EXT_CHARS = 3;
constexpr int ERRORLEVEL_MAX = 255;
// SCREEN.COM's dump: BIOS data from 0040:0049, then the screen.
constexpr std::size_t SCREEN_HEADER = 0x3D;
constexpr std::size_t BDA_MODE = 0x49 - 0x49;
constexpr std::size_t BDA_COLUMNS = 0x4A - 0x49;
constexpr std::size_t BDA_CURSORS = 0x50 - 0x49;
constexpr std::size_t BDA_PAGE = 0x62 - 0x49;
constexpr std::size_t BDA_ROWS = 0x84 - 0x49;
constexpr unsigned char LAST_COLOUR_TEXT_MODE = 3;
constexpr unsigned CURSOR_PAGES = 8;
// Characters of DOS file names besides letters, digits and bytes above 127.
constexpr const char* NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";

// Control characters would end or cut a batch line (CR, LF, Ctrl-Z).
bool has_control(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t') return true;
    return false;
}

// Text as a batch line gives it back: % doubled, as %% stands for one %.
std::string batch_text(const std::string& s) {
    std::string r;
    for (char c : s) {
        r += c;
        if (c == '%') r += '%';
    }
    return r;
}

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A value for the DOS environment: a host path inside a drive in DOS form;
// a host path that DOS cannot name is left out (empty).
std::string dos_value(const std::string& value) {
    if (!is_host_path(value)) return value;
    std::string why;
    return dos_path_of_host(value, why);
}

bool valid_env_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == '=' || c == '%' || c >= 0x7F) return false;
    return true;
}

// A host folder, links followed, as DOSBox mounts it.
bool is_host_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drives: C: explicitly, every folder present; never the host root.
bool mount_drives(dos_job& job, std::string& why) {
    for (int d = 0; d < posix::DRIVES; ++d) job.mounts[d] = posix::drive_setting(d);
    if (job.mounts['C' - 'A'].empty()) {
        why = "drive C: is not mapped (set MOVRA_DRIVE_C to the folder of DOS drive C:)";
        return false;
    }
    for (int d = 0; d < posix::DRIVES; ++d) {
        const std::string& root = job.mounts[d];
        if (root.empty()) continue;
        char letter = static_cast<char>('A' + d);
        std::string var = std::string("MOVRA_DRIVE_") + letter;
        if (letter == 'Z') {
            why = var + ": drive Z: is DOSBox's own and cannot be mapped";
            return false;
        }
        if (root[0] != '/') {
            why = var + " is not an absolute host path: " + root;
            return false;
        }
        if (has_control(root) || root.find('"') != std::string::npos) {
            why = var + " holds a character DOSBox cannot mount: " + root;
            return false;
        }
        if (!is_host_folder(root)) {
            why = var + " names no folder: " + root;
            return false;
        }
        if (posix::exact(root) == "/") {
            why = var + " names the host root, which is never mounted";
            return false;
        }
    }
    return true;
}

// A drive may instead be a FAT image: a disk of its own size, whose
// space really runs out.
bool mount_images(dos_job& job, std::string& why) {
    for (int d = 0; d < posix::DRIVES; ++d) {
        const char letter = static_cast<char>('A' + d);
        const std::string var = std::string("MOVRA_DOS_IMAGE_") + letter;
        const char* image = env_value(var.c_str());
        if (!image) continue;
        const std::string file(image);
        if (letter == 'Z' || !job.mounts[d].empty()) {
            why = var + ": drive " + letter + ": is " + (letter == 'Z' ? "DOSBox's own" : "a mapped folder already");
            return false;
        }
        if (file[0] != '/' || has_control(file) || file.find('"') != std::string::npos) {
            why = var + " is not an absolute host path DOSBox can mount: " + file;
            return false;
        }
        struct stat st;
        if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            why = var + " names no image file: " + file;
            return false;
        }
        job.images[d] = file;
    }
    return true;
}

// The bridge's own folder takes the last letter below Z that is free.
void choose_scratch_drive(dos_job& job) {
    for (int d = posix::DRIVES - 2; d >= 0; --d) {
        if (job.mounts[d].empty() && job.images[d].empty()) {
            job.scratch_drive = d;
            break;
        }
    }
}

// The command line: host paths in DOS form, nothing that ends a line.
bool command_line(const std::vector<std::string>& words, dos_job& job, std::string& why) {
    std::string line;
    for (const std::string& w : words) {
        if (has_control(w)) {
            why = "a word holds a control character, which no DOS command line can";
            return false;
        }
        std::string word = w;
        if (is_host_path(w)) {
            word = dos_path_of_host(w, why);
            if (word.empty()) {
                why = "the host path " + w + " " + why;
                return false;
            }
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (line.size() > LINE_MAX_CHARS) {
        why = "the command line is longer than " + std::to_string(LINE_MAX_CHARS) + " characters";
        return false;
    }
    job.line = line;
    return true;
}

// The working directory under the mapping; outside every drive, C:\.
bool working_directory(dos_job& job, std::string& why) {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return true;
    const std::string cwd(buf);
    std::string rel;
    if (posix::drive_of_native(cwd, rel) < 0) return true;
    std::string dos = dos_path_of_host(cwd, why);
    if (dos.empty()) {
        why = "the working directory " + cwd + " " + why;
        return false;
    }
    job.cwd = dos;
    return true;
}

// The DOS environment: only what is named here, PATH last.
bool dos_environment(dos_job& job, std::string& why) {
    std::vector<std::string> names = {"DOSDIR", "TEMP", "TMP", "LANG"};
    if (const char* extra = env_value("MOVRA_DOS_ENV")) {
        std::string list(extra);
        std::size_t i = 0;
        while (i <= list.size()) {
            std::size_t j = list.find(';', i);
            if (j == std::string::npos) j = list.size();
            std::string name = list.substr(i, j - i);
            i = j + 1;
            if (name.empty()) continue;
            if (!valid_env_name(name) || equals_nocase(name, "PATH")) {
                why = "MOVRA_DOS_ENV names a variable DOS cannot take: " + name;
                return false;
            }
            names.push_back(name);
        }
    }
    std::string dosdir;
    for (const std::string& name : names) {
        const char* v = env_value(name.c_str());
        if (!v) continue;
        std::string value = name == "LANG" ? std::string(v) : dos_value(v);
        if (value.empty()) continue;
        if (has_control(value)) {
            why = "the value of " + name + " holds a control character";
            return false;
        }
        if (name == "DOSDIR") dosdir = value;
        job.env.push_back(posix::folded(name) + "=" + value);
    }
    std::string path;
    if (const char* p = env_value("MOVRA_DOS_PATH")) {
        path = p;
        if (has_control(path)) {
            why = "MOVRA_DOS_PATH holds a control character";
            return false;
        }
    } else {
        path = dosdir.empty() ? "Z:\\" : "Z:\\;" + dosdir + "\\BIN";
    }
    job.env.push_back("PATH=" + path);
    return true;
}

}  // namespace

int is_host_path(const std::string& word) {
    return word.size() > 1 && word[0] == '/' && word.find('/', 1) != std::string::npos ? 1 : 0;
}

int is_dos_name(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return 0;
    std::size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || base.size() > NAME_BASE_CHARS || ext.size() > NAME_EXT_CHARS) return 0;
    if (dot != std::string::npos && ext.empty()) return 0;
    for (const std::string& piece : {base, ext})
        for (unsigned char c : piece)
            if (!(std::isalnum(c) || c >= 0x80 || std::strchr(NAME_PUNCTUATION, c))) return 0;
    return 1;
}

std::string dos_path_of_host(const std::string& host, std::string& why) {
    std::string rel;
    int drive = posix::drive_of_native(host, rel);
    if (drive < 0) {
        why = "lies on no mapped drive";
        return "";
    }
    std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    std::size_t i = 0;
    while (i < rel.size()) {
        std::size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        std::string part = rel.substr(i, j - i);
        // Longer names get a ~N short name that depends on the folder's
        // other names: refused rather than guessed.
        if (!is_dos_name(part)) {
            why = "has a part that is no DOS 8.3 name (" + part + ")";
            return "";
        }
        if (dos.back() != '\\') dos += '\\';
        dos += posix::folded(part);
        i = j + 1;
    }
    return dos;
}

unsigned timeout_seconds(const char* value) {
    if (!value || !*value) return DEFAULT_TIMEOUT_SECONDS;
    char* end = nullptr;
    unsigned long n = std::strtoul(value, &end, 10);
    if (*end != '\0' || n == 0 || value[0] == '-' || n > 86400UL * 365) return DEFAULT_TIMEOUT_SECONDS;
    return static_cast<unsigned>(n);
}

int prepare_job(const std::vector<std::string>& words, dos_job& job, std::string& why) {
    if (!mount_drives(job, why) || !mount_images(job, why)) return BRIDGE_FAILED;
    choose_scratch_drive(job);
    if (!command_line(words, job, why) || !working_directory(job, why) || !dos_environment(job, why))
        return BRIDGE_FAILED;
    if (const char* input = env_value("MOVRA_DOS_STDIN")) job.input = input;
    if (job.scratch_drive < 0) {
        why = "every drive letter is mapped; the bridge needs one free for its own folder";
        return BRIDGE_FAILED;
    }
    return 0;
}

std::string run_batch(const dos_job& job) {
    const std::string s(1, static_cast<char>('A' + job.scratch_drive));
    std::string b = "@ECHO OFF\r\n";
    for (const std::string& e : job.env) b += "SET " + batch_text(e) + "\r\n";
    // From here the shell's standard output is OUT.TXT and its standard
    // input IN.TXT, for the command line and the batch files it runs.
    b += s + ":\\STDIO.COM " + s + ":\\OUT.TXT " + s + ":\\IN.TXT\r\n";
    b += job.cwd.substr(0, 2) + "\r\n";
    b += "CD " + batch_text(job.cwd.size() > 2 ? job.cwd.substr(2) : "\\") + "\r\n";
    // As typed at the prompt, but a batch file returns here. Echo stays
    // off: the output is what the command writes, not the lines it runs.
    b += "CALL " + s + ":\\LINE.BAT\r\n";
    // IF ERRORLEVEL n means n or more: exactly one of these lines sets the
    // variable. The shell opens a line's redirection before it looks at an
    // IF, so only the last line may redirect.
    for (int n = 0; n < ERRORLEVEL_MAX; ++n)
        b += "IF ERRORLEVEL " + std::to_string(n) + " IF NOT ERRORLEVEL " + std::to_string(n + 1) +
             " SET MOVRA_RC=" + std::to_string(n) + "\r\n";
    b += "IF ERRORLEVEL " + std::to_string(ERRORLEVEL_MAX) + " SET MOVRA_RC=" + std::to_string(ERRORLEVEL_MAX) + "\r\n";
    // What a redirection inside a batch file sent back to the screen.
    b += s + ":\\SCREEN.COM " + s + ":\\SCREEN.BIN\r\n";
    b += "ECHO RC %MOVRA_RC% > " + s + ":\\RC.TXT\r\n";
    return b;
}

std::string line_batch(const dos_job& job) { return batch_text(job.line) + "\r\n"; }

// Real mode, where DOS and batch files run, gets a fixed rate: DOSBox's
// "max" starts at 3,000 instructions a millisecond and raises it only after
// 250 ms, so a short command ran at an 8088's speed. 100,000 is more than
// the emulator manages on a host of today, so a command runs as fast as the
// host can take it; protected-mode programs get "max" from that rate on.
std::string dosbox_conf() {
    return "[sdl]\n"
           "fullscreen=false\n"
           "output=surface\n"
           "autolock=false\n"
           "waitonerror=false\n"
           "[dosbox]\n"
           "machine=svga_s3\n"
           "memsize=16\n"
           "[render]\n"
           "frameskip=0\n"
           "[cpu]\n"
           "core=auto\n"
           "cycles=auto 100000\n"
           "[mixer]\n"
           "nosound=true\n"
           "[midi]\n"
           "mpu401=none\n"
           "mididevice=none\n"
           "[sblaster]\n"
           "sbtype=none\n"
           "oplmode=none\n"
           "[gus]\n"
           "gus=false\n"
           "[speaker]\n"
           "pcspeaker=false\n"
           "tandy=off\n"
           "disney=false\n"
           "[joystick]\n"
           "joysticktype=none\n"
           "[serial]\n"
           "serial1=disabled\n"
           "serial2=disabled\n"
           "serial3=disabled\n"
           "serial4=disabled\n"
           "[dos]\n"
           "xms=true\n"
           "ems=true\n"
           "umb=true\n"
           "keyboardlayout=none\n"
           "[ipx]\n"
           "ipx=false\n"
           "[autoexec]\n";
}

std::vector<std::string> startup_commands(const dos_job& job, const std::string& scratch) {
    std::vector<std::string> cmds;
    auto mount = [&](int d, const std::string& folder) {
        std::string f = folder;
        if (f.back() != '/') f += '/';
        cmds.push_back("MOUNT " + std::string(1, static_cast<char>('A' + d)) + " \"" + batch_text(f) + "\"");
    };
    for (int d = 0; d < posix::DRIVES; ++d) {
        if (!job.mounts[d].empty()) mount(d, job.mounts[d]);
        // Without a partition table, as mkfs.fat -C makes one: DOSBox takes
        // such a disk of any size as a floppy.
        if (!job.images[d].empty())
            cmds.push_back("IMGMOUNT " + std::string(1, static_cast<char>('A' + d)) + " \"" +
                           batch_text(job.images[d]) + "\" -t floppy");
    }
    mount(job.scratch_drive, scratch);
    cmds.push_back("CALL " + std::string(1, static_cast<char>('A' + job.scratch_drive)) + ":\\RUN.BAT");
    cmds.push_back("EXIT");
    return cmds;
}

std::string host_text(const std::string& dos) {
    std::string r;
    r.reserve(dos.size());
    for (std::size_t i = 0; i < dos.size(); ++i)
        if (!(dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n')) r += dos[i];
    return r;
}

std::string screen_text(const std::string& dump, int& full) {
    full = 0;
    if (dump.size() < SCREEN_HEADER) return "";
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(dump[i]); };
    // Graphics modes and the monochrome one (at B000) are no text at B800.
    if (byte(BDA_MODE) > LAST_COLOUR_TEXT_MODE || byte(BDA_PAGE) >= CURSOR_PAGES) return "";
    const std::size_t columns = byte(BDA_COLUMNS);
    const std::size_t rows = byte(BDA_ROWS) + 1u;
    if (columns == 0 || dump.size() < SCREEN_HEADER + rows * columns * 2) return "";
    std::string text;
    std::size_t kept = 0;  // text up to the last row that is not empty
    for (std::size_t r = 0; r < rows; ++r) {
        std::string line;
        for (std::size_t c = 0; c < columns; ++c) line += dump[SCREEN_HEADER + (r * columns + c) * 2];
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
        text += line + "\n";
        if (!line.empty()) kept = text.size();
    }
    text.resize(kept);
    full = !text.empty() && byte(BDA_CURSORS + 2u * byte(BDA_PAGE) + 1u) + 1u >= rows ? 1 : 0;
    return text;
}

bool screen_is_output(const std::string& dump) {
    if (dump.size() < SCREEN_HEADER) return true;
    const std::size_t columns = static_cast<unsigned char>(dump[BDA_COLUMNS]);
    const std::size_t rows = static_cast<unsigned char>(dump[BDA_ROWS]) + 1u;
    const std::size_t flag = SCREEN_HEADER + rows * columns * 2;
    // Without the flag, keep the text: losing output is the worse mistake.
    return dump.size() <= flag || dump[flag] != 0;
}

int parse_errorlevel(const std::string& text) {
    if (text.compare(0, 3, "RC ") != 0) return -1;
    char* end = nullptr;
    long n = std::strtol(text.c_str() + 3, &end, 10);
    if (end == text.c_str() + 3 || n < 0 || n > ERRORLEVEL_MAX) return -1;
    return static_cast<int>(n);
}
