// A scratch DOS tree for one test: a fresh host folder mapped as drive C:,
// made current, with the variables that could leak into a run cleared.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScratchDos : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a path relative to the scratch root.
    std::string host(const std::string& rel) const;
    void write_file(const std::string& rel, const std::string& content) const;
    std::string read_file(const std::string& rel) const;
    bool host_exists(const std::string& rel) const;
    void make_dir(const std::string& rel) const;
    // Maps drive `letter` to a new folder under the scratch root; returns its host path.
    std::string map_drive(char letter, const std::string& rel);

    // Writes an executable stand-in NAME into folder `rel_dir` (created) that
    // appends one line "ARGS: a|b|c" to the host file `log` and then runs
    // the shell snippet `body` (default: exit 0).
    void make_standin(const std::string& rel_dir, const std::string& name,
                      const std::string& log, const std::string& body = "exit 0") const;
    // The lines of a stand-in log.
    std::vector<std::string> log_lines(const std::string& log) const;

    // Tear-down puts variable `name` back as it is now (set or not); the
    // first call for a name counts.
    void keep_env(const char* name);
    // Sets `name` for this test only.
    void set_env(const char* name, const std::string& value);
    // PATH for this test: the scratch folder BIN first, then /usr/bin:/bin.
    void use_bin_path();

    // Standard input reads `keys`, one key a byte, as from a pipe (through
    // C:\KEYS.IN), until the next feed_keys, stop_keys or the end of the test.
    void feed_keys(const std::string& keys);
    void stop_keys();

    std::string root_;   // host path of the scratch root (drive C:)
private:
    std::string saved_cwd_;
    std::vector<char> mapped_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_env_;
    int saved_stdin_ = -1;
};

// Captures what is written to standard output while it lives.
class CaptureStdout {
public:
    CaptureStdout();
    ~CaptureStdout();
    std::string text();  // stops capturing (once) and returns what was written
private:
    int saved_ = -1;
    std::string path_;
    std::string text_;
    bool done_ = false;
};

// While it lives, writing a regular file past `bytes` fails (EFBIG), as on
// a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
private:
    unsigned long saved_cur_ = 0;
    bool set_ = false;
};
