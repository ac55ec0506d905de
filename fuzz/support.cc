/*
 * Builds a scratch folder tree that stands for drive C, runs each fuzz case inside it and aborts
 * when something changed where it should not. One tree, made on first use, is shared by all cases,
 * together with a map of its state outside the folders that may change. A target first adds its
 * own fixtures, then freezes that map; each case then empties the two working folders, resets the
 * program's globals, runs the code under test and compares a fresh map with the frozen one.
 */
#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages/messages.h"
#include "packages/packages.h"

namespace fuzz {

namespace {

tree the_tree;
bool ready = false;
// Host paths that snapshot leaves out with everything below them. Freezing and checking must use
// the same list, or the two maps would differ by themselves.
std::vector<std::string> allowed;
std::map<std::string, std::string> frozen;  // relative path -> what it was

void put_fd(int fd, const char* path, int flags) {
    int opened = open(path, flags);
    if (opened < 0) fail("cannot open", path);
    // When the wanted descriptor was closed, open may already return that number; closing it then
    // would undo the redirection.
    if (opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

bool is_allowed(const std::string& host) {
    for (const std::string& a : allowed)
        if (host == a) return true;
    return false;
}

// Walks the tree from host and stores one text per path, so two maps can be compared with ==.
// Modes are printed in decimal: a file of mode 0644 starts "file:420:". Links are recorded by
// their target and not followed. Times are not recorded, so rewriting the same content goes
// unnoticed.
void snapshot(const std::string& host, const std::string& rel, std::map<std::string, std::string>& out) {
    if (is_allowed(host)) return;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return;
    std::string what;
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminating NUL, so the length has to come from its result.
        char buf[4096];
        ssize_t n = readlink(host.c_str(), buf, sizeof buf);
        what = "link:" + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
        what = "dir:" + std::to_string(st.st_mode & 07777);
        for (const std::string& name : list_dir(host)) snapshot(host + "/" + name, rel + "/" + name, out);
    } else if (S_ISREG(st.st_mode)) {
        std::string content;
        read_file(host, content);
        what = "file:" + std::to_string(st.st_mode & 07777) + ":" + content;
    } else {
        what = "other:" + std::to_string(st.st_mode);
    }
    // Only the root has an empty relative path; the others start with a slash, such as
    // "/c/CANARY/keep.txt".
    out[rel.empty() ? "." : rel] = what;
}

}  // namespace

// Aborting makes the fuzzer see a crash and keep the input. It also skips the atexit handler, so
// the scratch tree stays on disk after a failure.
[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz check failed: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void write_file(const std::string& host_path, std::string_view content) {
    int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("cannot write", host_path);
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) fail("short write", host_path);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

bool read_file(const std::string& host_path, std::string& out) {
    out.clear();
    int fd = open(host_path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return true;
}

void make_dir(const std::string& host_path) {
    if (mkdir(host_path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot make folder", host_path);
}

void make_link(const std::string& target, const std::string& host_path) {
    if (symlink(target.c_str(), host_path.c_str()) != 0) fail("cannot make link", host_path);
}

// lstat makes a dangling link count as present.
bool exists(const std::string& host_path) {
    struct stat st;
    return lstat(host_path.c_str(), &st) == 0;
}

// Collects the names before returning, so callers may delete entries while they loop. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string& host_path) {
    std::vector<std::string> names;
    DIR* d = opendir(host_path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

// lstat keeps this from following links: a link to a canary folder is unlinked itself and the
// canary stays whole.
void remove_all(const std::string& host_path) {
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(host_path.c_str(), 0755);  // a read-only folder must still empty
        for (const std::string& name : list_dir(host_path)) remove_all(host_path + "/" + name);
        rmdir(host_path.c_str());
    } else {
        unlink(host_path.c_str());
    }
}

namespace {
void remove_scratch() {
    // Leaves the tree first, since the current directory normally lies inside it.
    if (chdir("/") == 0) remove_all(the_tree.root);
}
}  // namespace

const tree& setup() {
    if (ready) return the_tree;
    ready = true;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/movra-fuzz-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) fail("cannot make scratch folder", templ);
    tree& t = the_tree;
    char real[4096];
    // check_outside compares the work folder with getcwd, which gives a path free of links, so the
    // root must be resolved when TMPDIR leads through one.
    t.root = realpath(buf.data(), real) ? real : buf.data();
    t.drive_c = t.root + "/c";
    t.dos = t.drive_c + "/DOS";
    t.work = t.drive_c + "/WORK";
    // Parents come before children because make_dir makes one level. One canary lies outside drive
    // C, the other on it but outside DOSDIR.
    for (const std::string& d : {t.drive_c, t.dos, t.work, t.root + "/bin", t.root + "/canary",
                                 t.root + "/canary/sub", t.drive_c + "/CANARY", t.drive_c + "/CANARY/sub"})
        make_dir(d);
    for (const std::string& c : {t.root + "/canary", t.drive_c + "/CANARY"}) {
        write_file(c + "/keep.txt", "do not touch\n");
        write_file(c + "/sub/deep.txt", "do not touch either\n");
    }

    for (const char* v : {"MOVRA", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "NLSPATH", "PKGDIRS", "UNZIP",
                          "UNZIPOPT", "TEMP", "TMP", "MOVRA_FAULT_AT", "MOVRA_FETCH_TIMEOUT"})
        unsetenv(v);
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string var = std::string("MOVRA_DRIVE_") + d;
        unsetenv(var.c_str());
    }
    // Must follow the loop above, which clears the variable for C too.
    setenv("MOVRA_DRIVE_C", t.drive_c.c_str(), 1);
    setenv("DOSDIR", "C:\\DOS", 1);
    setenv("COMSPEC", "C:\\NOSUCH\\COMMAND.COM", 1);
    setenv("PATH", (t.root + "/bin").c_str(), 1);

    // Questions read end of input and so are answered no; what MOVRA prints
    // goes nowhere (the fuzzer reports on standard error).
    put_fd(0, "/dev/null", O_RDONLY);
    put_fd(1, "/dev/null", O_WRONLY);
    if (chdir(t.work.c_str()) != 0) fail("cannot enter", t.work);
    reset_globals();
    std::atexit(remove_scratch);
    return t;
}

void reset() {
    const tree& t = setup();
    if (chdir(t.work.c_str()) != 0) fail("cannot enter", t.work);
    for (const std::string& d : {t.dos, t.work}) {
        for (const std::string& name : list_dir(d)) remove_all(d + "/" + name);
        // A case may have changed the folder's mode; the next one starts with 0755 again.
        chmod(d.c_str(), 0755);
    }
    if (!exists(t.dos)) make_dir(t.dos);
    if (!exists(t.work)) make_dir(t.work);
}

// dosdir and comspec repeat the values setup puts in the environment; keep both places the same.
void reset_globals() {
    run_mode = MODE_INSTALL;
    force = 0;
    extract_only = 0;
    desc_field[0] = '\0';
    dosdir = "C:\\DOS";
    comspec = "C:\\NOSUCH\\COMMAND.COM";
}

// Call it after the target's fixtures exist, or check_outside reports them as made. The allowed
// list must be filled before the snapshot reads it.
void freeze_outside(const std::vector<std::string>& allowed_to_change) {
    const tree& t = setup();
    allowed = allowed_to_change;
    allowed.push_back(t.dos);
    allowed.push_back(t.work);
    frozen.clear();
    snapshot(t.root, "", frozen);
}

void check_outside() {
    const tree& t = setup();
    std::map<std::string, std::string> now;
    snapshot(t.root, "", now);
    if (now != frozen) {
        for (const auto& [path, what] : frozen) {
            auto it = now.find(path);
            if (it == now.end()) fail("removed outside DOSDIR:", path);
            if (it->second != what) fail("changed outside DOSDIR:", path);
        }
        for (const auto& [path, what] : now)
            if (!frozen.count(path)) fail("made outside DOSDIR:", path);
    }
    struct stat st;
    // The device lies outside the scratch tree, so the snapshot cannot cover it.
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) fail("/dev/null is no longer a device");
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || t.work != cwd) fail("current directory not restored:", cwd);
}

std::vector<std::vector<char>> split_words(const uint8_t* data, std::size_t size, std::size_t max_words) {
    std::vector<std::vector<char>> words;
    std::size_t start = 0;
    // Running i up to size itself ends the last word without a NUL. Empty input gives one empty
    // word, "a" NUL "b" gives two, and input past max_words is dropped.
    for (std::size_t i = 0; i <= size && words.size() < max_words; ++i) {
        if (i == size || data[i] == '\0') {
            std::vector<char> w(i - start + 1);
            if (i > start) std::memcpy(w.data(), data + start, i - start);
            w[i - start] = '\0';
            words.push_back(std::move(w));
            start = i + 1;
        }
    }
    return words;
}

const tree& begin_case() {
    const tree& t = setup();
    reset();
    reset_globals();
    return t;
}

std::pair<std::string, std::string> split_rest(const uint8_t* data, std::size_t size) {
    const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    // Needs size of at least 3, which callers check. The + 1 lets the split fall at the very end,
    // leaving the second part empty. Bytes 5 and 1 make 261; with 10 bytes left, 261 % 11 = 8, so
    // the parts get 8 and 2 bytes.
    const std::size_t split = rest.empty() ? 0 : (data[1] | data[2] << 8) % (rest.size() + 1);
    return {rest.substr(0, split), rest.substr(split)};
}

}  // namespace fuzz
