/*
 * Builds the index of a folder of .zip and .7z packages. The arguments are checked first and
 * become options with a fixed date; then the folder is listed, sorted and searched for duplicates,
 * and each archive is hashed and its LSM member unpacked by an outside program to get the version
 * and description. Faults in the folder or its archives are reported as they are found and the
 * work goes on, so one run can show several, but a single one prevents the index from being
 * written. The text is composed in memory and replaces the old index in one step.
 */
#include "indexer/indexer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include "archive/index.h"
#include "base/text.h"
#include "packages/packages.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

constexpr std::size_t HASH_CHUNK = 65536;
// Nearly 10,000 years, more than any accepted date can use; add_days still refuses a result past
// the year 9999.
constexpr unsigned long MAX_VALID_DAYS = 3650000;
constexpr std::uint64_t MAX_SIZE = 0xFFFFFFFFu;  // what the index's Size holds: the largest file DOS keeps
constexpr const char* VERSION_PREFIX = "Version: ";
constexpr const char* DESCRIPTION_PREFIX = "Description: ";
// The unpackers' own option variables would change what they print.
constexpr const char* UNPACKER_VARIABLES[] = {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"};

void complain(const std::string& what) { std::fprintf(stderr, "movra-index: %s\n", what.c_str()); }

bool has_control_char(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_control_char(c); });
}

// Takes digits only, no sign or blank. Nine digits reach at most 999,999,999, which fits an
// unsigned long of 32 bits, so the sum cannot overflow. After a failure, count may hold a part of
// the number.
bool parse_count(const std::string& text, unsigned long& count) {
    if (text.empty() || text.size() > 9) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

// ---- outside programs ------------------------------------------------------------

// The environment without the unpackers' option variables.
std::vector<char*> unpacker_environment() {
    // Holds pointers to the strings of environ and no copies, so it serves only while the
    // environment stays unchanged.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        for (const char* name : UNPACKER_VARIABLES) {
            const std::size_t n = std::strlen(name);
            // The '=' test makes the name match whole: UNZIP=x is dropped, while a variable such
            // as UNZIPPER=x stays.
            if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') drop = true;
        }
        if (!drop) env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

// Runs a program found along PATH with its standard output into file
// `output` and its standard error on /dev/null: its exit status, or -1.
int run_into(const std::vector<std::string>& words, const std::string& output) {
    // Close-on-exec keeps this descriptor itself out of the child, which gets the file only as its
    // standard output, through the dup2 action below.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    std::vector<char*> argv;
    // The spawn call wants pointers to non-const characters but does not write through them; they
    // point into words, which outlives the call.
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env = unpacker_environment();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A program that reads an answer from standard input gets end of file at once instead of
    // waiting for one.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    // Returns an error number rather than setting errno; pid is set only when this is 0.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    if (started != 0) return -1;
    int status;
    // A signal may interrupt the wait, which is then taken up again so that the child is reaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A program ended by a signal has no exit status and counts as -1, like one that did not
    // start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends the file's lines without their LF or CR LF. False when the file cannot be opened or a
// read fails; lines may then hold what came before the failure.
bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    std::string line;
    // Kept as an int, because as a char the byte 0xFF could not be told from EOF.
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    // The last line may lack its LF and still counts.
    if (!line.empty()) lines.push_back(line);
    // Asked before the close, after which the stream may no longer be used.
    const bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

// A scratch folder of this run, removed with what it holds at the end.
struct scratch_folder {
    // Stays empty when the folder could not be made, which the user of this object has to test.
    std::string path;
    scratch_folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/movra-index-XXXXXX";
        // mkdtemp puts the chosen name in place of the X letters, so path is copied only after it
        // succeeds.
        if (mkdtemp(templ.data())) path = templ;
    }
    // Removes the two files by name and then the folder. A new scratch file must be added to this
    // list, since rmdir fails on a folder that is not empty.
    ~scratch_folder() {
        if (path.empty()) return;
        for (const char* name : {"/list", "/lsm"}) (void)unlink((path + name).c_str());
        (void)rmdir(path.c_str());
    }
};

// The archive's member appinfo/NAME.LSM, found without regard to case,
// into file `lsm`. The listing tells its exact name: an unpacker asked
// without case would give two members that differ in case as one.
bool extract_lsm(const std::string& archive, const std::string& name, bool zip, const scratch_folder& scratch,
                 const std::string& lsm, std::string& why) {
    // Each archive uses the same file name again; run_into empties the file when it opens it.
    const std::string list = scratch.path + "/list";
    const std::vector<std::string> listing =
        zip ? std::vector<std::string>{"unzip", "-Z", "-1", archive}
            : std::vector<std::string>{"7za", "l", "-slt", "-ssc", "--", archive};
    std::vector<std::string> lines;
    const int listed = run_into(listing, list);
    if (listed != 0 || !read_lines(list, lines)) {
        why = listed == -1 ? std::string("cannot run ") + (zip ? "unzip" : "7za") : "the unpacker cannot list it";
        return false;
    }
    const std::string wanted = "appinfo/" + name + ".lsm";
    std::vector<std::string> found;
    bool members = zip;  // 7-Zip lists the archive's own properties first
    for (const std::string& line : lines) {
        // Everything up to the line of dashes describes the archive itself, whose own Path line
        // must not be taken for a member.
        if (!members) {
            members = line == "----------";
            continue;
        }
        // "Path = " is seven characters long, so "Path = appinfo/FOO.LSM" gives appinfo/FOO.LSM.
        // Other 7-Zip lines become empty and match nothing.
        const std::string member = zip ? line : line.rfind("Path = ", 0) == 0 ? line.substr(7) : "";
        // Keeps the spelling from the archive, which the extraction below asks for exactly.
        if (equals_nocase(member, wanted)) found.push_back(member);
    }
    // Exactly one match is needed: with two, such as FOO.LSM and foo.lsm, nothing tells which one
    // is meant.
    if (found.size() != 1) {
        why = found.empty() ? "it holds no " + wanted : "it holds " + wanted + " in several spellings";
        return false;
    }
    const std::vector<std::string> extract =
        zip ? std::vector<std::string>{"unzip", "-p", archive, found[0]}
            : std::vector<std::string>{"7za", "e", "-so", "-ssc", "--", archive, found[0]};
    if (run_into(extract, lsm) != 0) {
        why = "the unpacker cannot extract " + found[0];
        return false;
    }
    return true;
}

// Size and SHA-512 of the archive's bytes, read once.
bool hash_file(const std::string& path, package_facts& facts) {
    // Reads the file in pieces of HASH_CHUNK bytes, so a large archive is never held in memory
    // whole.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    std::vector<unsigned char> chunk(HASH_CHUNK);
    std::uint64_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        // An interrupted read gave no data and is simply repeated; any other error ends the work.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        crypto_hash_sha512_update(&state, chunk.data(), static_cast<unsigned long long>(n));
        // Counted from the bytes that were hashed, not asked of the file system, so the size and
        // the digest describe the same data.
        size += static_cast<std::uint64_t>(n);
    }
    close(fd);
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, digest);
    // 64 digest bytes make 128 hexadecimal digits, plus the closing NUL that sodium_bin2hex
    // writes.
    char hex[2 * crypto_hash_sha512_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    facts.sha512 = hex;
    facts.size = size;
    return true;
}

// What the index says of one archive of the folder; false, with the
// reason, for an archive that it cannot offer.
bool read_archive(const std::string& folder, package_facts& facts, const scratch_folder& scratch,
                  std::string& why) {
    const std::string archive = folder + "/" + facts.file;
    // Fills in size and sha512. It comes first, so an unreadable or oversized archive is refused
    // before any unpacker is started.
    if (!hash_file(archive, facts)) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (facts.size > MAX_SIZE) {
        why = "it is larger than 4294967295 bytes";
        return false;
    }
    // Whatever is not .zip is .7z here, as archive_name accepts no other ending.
    const bool zip = ends_nocase(facts.file, ".zip");
    const std::string lsm = scratch.path + "/lsm";
    // A failure has to return here: the scratch file might still hold the LSM of the archive
    // before.
    if (!extract_lsm(archive, facts.name, zip, scratch, lsm, why)) return false;
    // MOVRA's own reader, so that the index says what MOVRA reads from
    // the LSM once the package is installed.
    const std::string version = get_lsm_field(lsm.c_str(), "Version");
    const std::string description = get_lsm_field(lsm.c_str(), "Description");
    std::string reason;
    // Checks the value and stores it in one call; the reason it gives completes the sentence begun
    // below.
    if (!index_version(version, facts.version, reason)) {
        why = "its Version " + reason;
        return false;
    }
    if (!index_description(description, facts.description, reason)) {
        why = "its Description " + reason;
        return false;
    }
    return true;
}

// One write may take only a part of the text, so the loop moves on by what was accepted until
// nothing is left. An empty text succeeds without a write.
bool write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The index goes into a temporary file of the folder that takes its name
// once whole: a reader never sees it half written, and a failure leaves
// the old one.
bool write_index_file(const std::string& folder, const std::string& text) {
    // In the target folder itself, because a rename replaces a file in one step only within one
    // file system.
    std::string temp = folder + "/.INDEX.TXT.XXXXXX";
    // Replaces the X letters in temp with a unique ending and creates the file readable by its
    // owner only, hence the change of mode below.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Readable as any file made here: the web server may be another user.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 the file gets mode 0644. The data is flushed to disk before the rename,
    // so that the new name does not come to stand for unwritten contents.
    bool done = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text) && fsync(fd) == 0;
    // The close stands first in the condition so that it happens even after a failure; its own
    // error counts too.
    done = close(fd) == 0 && done;
    if (done && rename(temp.c_str(), (folder + "/" + INDEX_FILE_NAME).c_str()) == 0) return true;
    const int error = errno;  // the reason, not the clean-up's
    (void)unlink(temp.c_str());
    errno = error;
    return false;
}

}  // namespace

// Collects the words first and checks them together afterwards, so the order of the options does
// not matter. Returns INDEXER_OK with the options filled in, or INDEXER_USAGE with the reason in
// why. The options may be partly filled after a failure.
int parse_arguments(const std::vector<std::string>& args, indexer_options& options, std::string& why) {
    bool valid_days_given = false;
    unsigned long valid_days = 0;
    std::string valid_until;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string option = arg, value;
        const std::size_t equals = arg.find('=');
        // Both --origin=REPO and --origin REPO are understood; only the first '=' divides, so a
        // value may hold others.
        const bool joined = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        if (joined) {
            option = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (option == "--origin" || option == "--valid-until" || option == "--valid-days") {
            if (!joined) {
                if (i + 1 == args.size()) {
                    why = option + " needs a value";
                    return INDEXER_USAGE;
                }
                // Takes the next word whatever it looks like, even one that begins with a dash,
                // and moves i past it.
                value = args[++i];
            }
            if (option == "--origin") {
                options.origin = value;
            } else if (option == "--valid-until") {
                valid_until = value;
                if (!parse_day(value.c_str(), value.size(), options.valid_until)) {
                    why = "--valid-until takes a day as YYYY-MM-DD, not " + value;
                    return INDEXER_USAGE;
                }
            } else {
                valid_days_given = true;
                // A count of 0 is allowed and makes the index valid through today.
                if (!parse_count(value, valid_days) || valid_days > MAX_VALID_DAYS) {
                    why = "--valid-days takes a number of days, not " + value;
                    return INDEXER_USAGE;
                }
            }
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            // A lone "-" is no option and goes on to be taken as the folder.
            why = "unknown option " + arg;
            return INDEXER_USAGE;
        } else if (options.folder.empty()) {
            options.folder = arg;
        } else {
            why = "one folder only";
            return INDEXER_USAGE;
        }
    }
    if (options.origin.empty() || options.folder.empty()) {
        why = options.origin.empty() ? "--origin REPO is required" : "no folder given";
        return INDEXER_USAGE;
    }
    if (!valid_repo_name(options.origin.c_str(), options.origin.size())) {
        why = "a repository's name has 1 to 8 letters, digits, _ or -, not " + options.origin;
        return INDEXER_USAGE;
    }
    // DOS opens the device for its key file, REPO.PUB.
    if (is_device_name(options.origin.c_str(), options.origin.size())) {
        why = "a repository's name is no DOS device name, not " + options.origin;
        return INDEXER_USAGE;
    }
    // Both options end up in options.valid_until, where the count of days would overwrite the
    // given day.
    if (valid_days_given && !valid_until.empty()) {
        why = "--valid-until and --valid-days exclude each other";
        return INDEXER_USAGE;
    }
    // Taken once and kept in the options, so the check of the last day and the index's Date line
    // agree even if midnight passes during the run.
    options.date = indexer_today();
    if (options.date == 0) {
        why = "cannot tell today's date";
        return INDEXER_USAGE;
    }
    // Must wait until the date is known, because the days are counted from it.
    if (valid_days_given) options.valid_until = add_days(options.date, valid_days);
    if (valid_days_given && options.valid_until == 0) {
        why = "--valid-days reaches past the year 9999";
        return INDEXER_USAGE;
    }
    // Days are numbers of the form YYYYMMDD, so the smaller number is the earlier day. 0 means
    // that no last day was given, and today itself is accepted.
    if (options.valid_until != 0 && options.valid_until < options.date) {
        char today[DAY_TEXT_SIZE];
        format_day(options.date, today);
        why = "--valid-until " + valid_until + " is before today, " + today;
        return INDEXER_USAGE;
    }
    return INDEXER_OK;
}

// Today as a number, 31 December 2024 being 20241231, or 0 when it cannot be told.
// SOURCE_DATE_EPOCH replaces the clock when it is set and not empty, and is read in UTC so that
// the result does not depend on the machine's time zone; the clock is read in local time.
unsigned long indexer_today() {
    std::time_t now = std::time(nullptr);
    std::tm day;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    bool fixed = false;
    if (epoch && *epoch) {
        char* end;
        // strtoll reports overflow only through errno and leaves it alone on success, so an old
        // value has to be cleared first.
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (*end != '\0' || errno != 0 || seconds < 0) return 0;
        now = static_cast<std::time_t>(seconds);
        fixed = true;
    }
    if (now == static_cast<std::time_t>(-1) || !(fixed ? gmtime_r(&now, &day) : localtime_r(&now, &day))) return 0;
    // A longer year would not fit the four digits that the day's form has for it.
    if (day.tm_year + 1900 > 9999) return 0;
    // tm_year counts from 1900 and tm_mon from 0.
    return static_cast<unsigned long>(day.tm_year + 1900) * 10000 + static_cast<unsigned long>(day.tm_mon + 1) * 100 +
           static_cast<unsigned long>(day.tm_mday);
}

// Expects a real calendar day as YYYYMMDD and returns the day that many days later, or 0 past the
// year 9999. For example, 20240131 and 30 give 20240301, since 2024 has a 29 February.
unsigned long add_days(unsigned long day, unsigned long days) {
    using namespace std::chrono;
    // 20240131 splits into 2024, 1 and 31. The parameter day hides the library's type of that
    // name, which therefore needs its full name here, as days does below.
    const year_month_day from{year(static_cast<int>(day / 10000)), month(static_cast<unsigned>(day / 100 % 100)),
                              std::chrono::day(static_cast<unsigned>(day % 100))};
    // Going through sys_days turns the date into a plain count of days, so month lengths and leap
    // years need no code here.
    const year_month_day to{sys_days(from) + std::chrono::days(static_cast<long>(days))};
    const int y = static_cast<int>(to.year());
    if (y > 9999) return 0;
    return static_cast<unsigned long>(y) * 10000 + static_cast<unsigned>(to.month()) * 100 +
           static_cast<unsigned>(to.day());
}

// Has three outcomes: true with the package's name; false with an empty why for a file that is no
// archive, which make_index passes over; false with a reason for an archive whose name cannot be
// used.
bool archive_name(const std::string& file, std::string& name, std::string& why) {
    // Cleared first, because the caller tells the two kinds of false apart by it.
    why.clear();
    std::size_t extension;
    if (ends_nocase(file, ".zip")) extension = 4;
    else if (ends_nocase(file, ".7z")) extension = 3;
    else return false;
    name = file.substr(0, file.size() - extension);
    if (valid_package_name(name.c_str(), name.size())) return true;
    // Passing the repository rule after failing the package rule is taken to mean that only the
    // device name stood in the way, so this test has to come before the other two.
    if (valid_repo_name(name.c_str(), name.size())) why = name + " is a DOS device name";
    else if (name.size() > PKG_NAME_MAX) why = "a package's name has at most 8 characters";
    else why = "a package's name has only letters, digits, _ and -";
    return false;
}

bool index_version(const std::string& value, std::string& version, std::string& why) {
    // The chain stops at the first fault. A line feed is refused because the rest would become a
    // line of its own in the index, and the length counts the nine characters of "Version: " as
    // well. The output changes only on success.
    if (value.empty()) why = "is missing";
    else if (value.find('\n') != std::string::npos) why = "has more than one line";
    else if (has_control_char(value)) why = "holds a control character";
    else if (std::strlen(VERSION_PREFIX) + value.size() > INDEX_LINE_MAX_CHARS) why = "is too long for a line";
    else {
        version = value;
        return true;
    }
    return false;
}

bool index_description(const std::string& value, std::string& description, std::string& why) {
    // A copy to work on. Unlike a version, a description may have several lines, which are joined
    // by blanks before the leading blanks are cut and the checks are made.
    std::string line = value;
    std::replace(line.begin(), line.end(), '\n', ' ');
    // The index's reader passes over the blanks after the colon.
    line.erase(0, line.find_first_not_of(" \t") == std::string::npos ? line.size() : line.find_first_not_of(" \t"));
    if (has_control_char(line)) why = "holds a control character";
    else if (std::strlen(DESCRIPTION_PREFIX) + line.size() > INDEX_LINE_MAX_CHARS) why = "is too long for a line";
    else {
        // May be empty, when the field is missing or holds only blanks; index_text then leaves the
        // line out.
        description = line;
        return true;
    }
    return false;
}

// Puts the header first and then a block for each package, set off by an empty line. It checks
// nothing, relying on values that have passed the checks above, and keeps the packages in the
// order given.
std::string index_text(const indexer_options& options, const std::vector<package_facts>& packages) {
    char day[DAY_TEXT_SIZE];
    format_day(options.date, day);
    std::string text = "Format: 1\nOrigin: " + options.origin + "\nDate: " + day + "\n";
    // 0 stands for an index without a last day, which gets no such line.
    if (options.valid_until != 0) {
        format_day(options.valid_until, day);
        text += std::string("Valid-Until: ") + day + "\n";
    }
    for (const package_facts& p : packages) {
        text += "\nPackage: " + p.name + "\n" + VERSION_PREFIX + p.version + "\nFile: " + p.file +
                "\nSize: " + std::to_string(p.size) + "\nSHA512: " + p.sha512 + "\n";
        if (!p.description.empty()) text += DESCRIPTION_PREFIX + p.description + "\n";
    }
    return text;
}

int make_index(const indexer_options& options) {
    // Must come before the first hash. A result of 1 means that the library was already started,
    // so only negative values are failures.
    if (sodium_init() < 0) {
        complain("the hashing library cannot start");
        return INDEXER_REFUSED;
    }
    DIR* dir = opendir(options.folder.c_str());
    if (!dir) {
        complain(options.folder + ": " + std::strerror(errno));
        return INDEXER_REFUSED;
    }
    bool refused = false;
    std::vector<package_facts> packages;
    for (dirent* e; (e = readdir(dir));) {
        const std::string file = e->d_name;
        // On a file system that tells case apart, index.txt can stand beside INDEX.TXT. The exact
        // name is excepted because that is the old index, which this run replaces.
        if (file != INDEX_FILE_NAME && equals_nocase(file, INDEX_FILE_NAME)) {
            complain(options.folder + " holds " + file + " beside " + INDEX_FILE_NAME +
                     ": MOVRA, which finds names without regard to case, could read either");
            refused = true;
        }
        package_facts facts;
        std::string why;
        struct stat st;
        const bool archive = archive_name(file, facts.name, why);
        // Not an archive at all, which is no fault.
        if (!archive && why.empty()) continue;
        // stat follows symbolic links, so a link to a regular file counts as one. A folder named
        // like an archive is passed over in silence, even when its name breaks the rules.
        if (stat((options.folder + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!archive) {
            complain(file + ": " + why);
            refused = true;
            continue;
        }
        facts.file = file;
        // Only name and file are known so far; read_archive fills in the rest.
        packages.push_back(facts);
    }
    closedir(dir);

    // readdir promises no order, so sorting makes the index the same for the same folder, and it
    // brings archives of one package together for the check below.
    std::sort(packages.begin(), packages.end(), [](const package_facts& a, const package_facts& b) {
        const int order = compare_names(a.name.c_str(), b.name.c_str());
        // The file name settles equal package names, so the message about duplicates is the same
        // in each run.
        return order != 0 ? order < 0 : a.file < b.file;
    });
    // Comparing neighbours is enough after the sort. FOO.7z and FOO.zip both give FOO and are
    // refused together.
    for (std::size_t i = 1; i < packages.size(); ++i) {
        if (compare_names(packages[i - 1].name.c_str(), packages[i].name.c_str()) == 0) {
            complain(packages[i - 1].file + " and " + packages[i].file + ": two archives of one package");
            refused = true;
        }
    }
    scratch_folder scratch;
    // errno still tells why mkdtemp failed, as nothing has been called since that would change it.
    if (scratch.path.empty()) {
        complain(std::string("cannot make a scratch folder: ") + std::strerror(errno));
        return INDEXER_REFUSED;
    }
    // By reference, because read_archive completes the entries in place. This runs even after an
    // earlier refusal, to report the faults of the archives in the same run.
    for (package_facts& p : packages) {
        std::string why;
        if (!read_archive(options.folder, p, scratch, why)) {
            complain(p.file + ": " + why);
            refused = true;
        }
    }
    // The last point at which a fault can stop the run before the folder is changed; an index from
    // an earlier run stays as it was.
    if (refused) {
        complain(std::string("no ") + INDEX_FILE_NAME + " written");
        return INDEXER_REFUSED;
    }
    if (!write_index_file(options.folder, index_text(options, packages))) {
        complain(options.folder + "/" + INDEX_FILE_NAME + ": " + std::strerror(errno));
        return INDEXER_REFUSED;
    }
    return INDEXER_OK;
}
