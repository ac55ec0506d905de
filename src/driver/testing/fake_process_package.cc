/*
 * Defines process_package for tests as a function that handles no package: it records the call and
 * returns a result planned beforehand.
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
    const std::size_t n = calls.size();
    // The call is already stored, so n starts at 1: with results {5, 2}, the third call has n = 3
    // and gets EXIT_OK.
    return n <= planned_results.size() ? planned_results[n - 1] : EXIT_OK;
}
