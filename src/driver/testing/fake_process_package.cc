/*
 * Records what the driver asks for instead of handling packages. The calls and the planned results
 * are shared by the whole test program, so a test resets them before it starts. Look and upgrade
 * requests pass through the same recorder and use up planned results like the others.
 */
#include "driver/testing/fake_process_package.h"

#include "packages/packages.h"
#include "platform/platform.h"

#include <cstddef>
#include <utility>

namespace {

std::vector<package_call> calls;
std::vector<int> planned_results;

}  // namespace

const std::vector<package_call>& package_calls() { return calls; }

void reset_package_calls(std::vector<int> results) {
    calls.clear();
    planned_results = std::move(results);
}

int process_package(const char* package, int mode) {
    calls.push_back(package_call{package, mode, dos_getcwd(), force, extract_only});
    // Counted after the call is stored, so the first call has n = 1 and takes planned_results[0].
    const std::size_t n = calls.size();
    return n <= planned_results.size() ? planned_results[n - 1] : EXIT_OK;
}

namespace {

// The repositories' operations as calls of their mode, their words joined
// by blanks.
int record_words(char* const* words, int count, int mode) {
    std::string joined;
    for (int i = 0; i < count; ++i) joined += (i ? " " : "") + std::string(words[i]);
    return process_package(joined.c_str(), mode);
}

}  // namespace

int look_packages(char* const* texts, int count) { return record_words(texts, count, MODE_LOOK); }
int upgrade_packages(char* const* names, int count) { return record_words(names, count, MODE_UP); }
