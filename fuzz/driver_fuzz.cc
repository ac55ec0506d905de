// The driver: the input is the command line (words split at NUL bytes),
// run against the real dispatcher in a scratch tree where no unpacker or
// script program can start. The package path split, the changes of drive
// and directory and their undoing are what is under test: nothing outside
// DOSDIR may change and the starting directory must come back.
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "packages/packages.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fuzz::tree& t = fuzz::setup();
    // Things to find: archives in a package folder, a deep folder, an LSM.
    const std::string pkgs = t.drive_c + "/PKGS";
    fuzz::make_dir(pkgs);
    fuzz::make_dir(pkgs + "/SUB");
    fuzz::make_dir(pkgs + "/SUB/DEEPER");
    fuzz::write_file(pkgs + "/FOO.ZIP", "PK no archive");
    fuzz::write_file(pkgs + "/FOO.LSM", "Version: 1\nDescription: foo\n");
    fuzz::write_file(pkgs + "/BAR.7Z", "7z no archive");
    fuzz::write_file(pkgs + "/SUB/DEEPER/BAZ.ZIP", "PK");
    fuzz::make_link(t.root + "/canary", pkgs + "/OUT");
    fuzz::freeze_outside();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::tree& t = fuzz::begin_case();
    fuzz::write_file(t.work + "/LOCAL.ZIP", "PK");
    auto words = fuzz::split_words(data, size, 7);
    std::vector<char> program{'m', 'o', 'v', 'r', 'a', '\0'};
    std::vector<char*> argv{program.data()};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const int code = movra_main(static_cast<int>(argv.size() - 1), argv.data());
    if ((code < 0 || code > EXIT_SWITCH_FAILED) && code != EXIT_INVALID_PATH)
        fuzz::fail("exit code out of range:", std::to_string(code));
    std::vector<std::string> left = fuzz::list_dir(t.work);
    for (const std::string& name : left)
        if (name != "LOCAL.ZIP") fuzz::fail("something was left in the current directory:", name);
    fuzz::check_outside();
    return 0;
}
