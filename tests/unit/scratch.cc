/*
 * Gives a test a temporary host folder that the DOS calls see as drive C:, with helpers that fill
 * it and redirect input, output and limits. The state involved belongs to the whole process:
 * environment, current directory, descriptors 0 and 1, file size limit. Each redirection therefore
 * saves the old value first and puts it back from a stop call, tear-down or a destructor.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/platform.h"

namespace fs = std::filesystem;

void ScratchDos::SetUp() {
    saved_cwd_ = fs::current_path().string();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char templ[] = "/tmp/movra-unit-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    for (const char* v : {"MOVRA", "LANG", "NLSPATH", "PKGDIRS", "UNZIP", "UNZIPOPT", "TEMP"})
        unsetenv(v);
    // Inherited drive mappings go before C: is set, as this loop clears C too.
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string var = std::string("MOVRA_DRIVE_") + d;
        unsetenv(var.c_str());
    }
    setenv("MOVRA_DRIVE_C", root_.c_str(), 1);
    fs::current_path(root_);
}

void ScratchDos::TearDown() {
    stop_keys();
    for (const auto& [name, value] : kept_env_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    kept_env_.clear();
    // Leaves the scratch root before it is deleted; the next set-up asks for the current path,
    // which fails in a removed folder.
    fs::current_path(saved_cwd_);
    std::error_code ec;
    // Folders made read-only by a test must be writable again to go.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    unsetenv("MOVRA_DRIVE_C");
    for (char d : mapped_) {
        std::string var = std::string("MOVRA_DRIVE_") + d;
        unsetenv(var.c_str());
    }
}

std::string ScratchDos::host(const std::string& rel) const { return root_ + "/" + rel; }

void ScratchDos::write_file(const std::string& rel, const std::string& content) const {
    fs::path p = host(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string ScratchDos::read_file(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ScratchDos::host_exists(const std::string& rel) const {
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(host(rel), ec));
}

void ScratchDos::make_dir(const std::string& rel) const { fs::create_directories(host(rel)); }

std::string ScratchDos::map_drive(char letter, const std::string& rel) {
    make_dir(rel);
    std::string var = std::string("MOVRA_DRIVE_") + letter;
    setenv(var.c_str(), host(rel).c_str(), 1);
    mapped_.push_back(letter);
    return host(rel);
}

void ScratchDos::make_standin(const std::string& rel_dir, const std::string& name,
                              const std::string& log, const std::string& body) const {
    // The separator starts as a space and turns into a bar after the first argument: a, b and c
    // give "ARGS: a|b|c", no arguments give "ARGS:". The log path stands in single quotes and must
    // not contain one.
    std::string script = "#!/bin/sh\nline=\"ARGS:\"; sep=\" \"\nfor a in \"$@\"; do line=\"$line$sep$a\"; sep=\"|\"; done\n"
                         "printf '%s\\n' \"$line\" >> '" + log + "'\n" + body + "\n";
    write_file(rel_dir + "/" + name, script);
    fs::permissions(host(rel_dir + "/" + name), fs::perms::owner_all, fs::perm_options::add);
}

std::vector<std::string> ScratchDos::log_lines(const std::string& log) const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void ScratchDos::keep_env(const char* name) {
    // A second save would record the test's own value as the original.
    for (const auto& kept : kept_env_)
        if (kept.first == name) return;
    const char* value = std::getenv(name);
    kept_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScratchDos::set_env(const char* name, const std::string& value) {
    keep_env(name);
    setenv(name, value.c_str(), 1);
}

void ScratchDos::use_bin_path() { set_env("PATH", host("BIN") + ":/usr/bin:/bin"); }

void ScratchDos::feed_keys(const std::string& keys) {
    // Ends an earlier feed first; otherwise saved_stdin_ would be overwritten with a duplicate of
    // the old key file and the real input lost.
    stop_keys();
    write_file("KEYS.IN", keys);
    const int file = dos_open_read("C:\\KEYS.IN");
    ASSERT_GE(file, 0);
    saved_stdin_ = dos_dup(0);
    ASSERT_GE(saved_stdin_, 0);
    ASSERT_EQ(dos_dup2(file, 0), 0);
    ASSERT_EQ(dos_close(file), 0);
}

void ScratchDos::stop_keys() {
    if (saved_stdin_ < 0) return;
    EXPECT_EQ(dos_dup2(saved_stdin_, 0), 0);
    EXPECT_EQ(dos_close(saved_stdin_), 0);
    saved_stdin_ = -1;
}

CaptureStdout::CaptureStdout() {
    // Text still buffered from before would otherwise land in the capture file.
    std::fflush(stdout);
    char templ[] = "/tmp/movra-out-XXXXXX";
    int fd = mkstemp(templ);
    path_ = templ;
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

std::string CaptureStdout::text() {
    // The destructor calls this again, when saved_ is already closed and the file gone; later
    // calls return the stored text.
    if (!done_) {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        text_ = ss.str();
        unlink(path_.c_str());
        done_ = true;
    }
    return text_;
}

CaptureStdout::~CaptureStdout() { text(); }

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    saved_cur_ = limit.rlim_cur;
    // The write fails instead of the signal ending the test.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. The hard limit stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!set_) return;
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    limit.rlim_cur = saved_cur_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
}
