// A package tree for the package operations' tests: DOSDIR C:\DOS, PATH
// C:\BIN then /usr/bin:/bin, and a command interpreter stand-in
// C:\BIN\command.com that runs `/c FILE` with /bin/sh and records its calls in
// log_. Tear-down checks the canary and resets the package globals.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

// (path, content) pairs.
using Files = std::vector<std::pair<std::string, std::string>>;

class PackageTree : public ScratchDos {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the folder `rel` of the scratch root and makes it current.
    void work_in(const std::string& rel);
    // Maps D: and makes its folder REPO the only package directory.
    void use_repo();
    // Writes `files` (paths under the scratch root, outside DOSDIR);
    // tear-down checks that each still holds what was written.
    void plant_canary(const Files& files);

    // What `call` returns with `keys` on standard input; what it printed
    // goes into *output.
    template <class Call>
    int answered(const std::string& keys, std::string* output, Call call) {
        feed_keys(keys);
        CaptureStdout out;
        const int result = call();
        *output = out.text();
        stop_keys();
        return result;
    }

    std::string log_;
private:
    std::string comspec_;
    Files canary_;
};
