// The dependency reader: depends.txt, and needs.txt after a depends.bat that
// cannot start (COMSPEC names no program). Every question reads end of
// input, so nothing is installed or removed: DOSDIR must come out as it
// went in, less needs.txt.
#include <cstdint>
#include <cstring>
#include <string>

#include "packages/packages.h"
#include "support.h"

namespace {

const char* const INSTALLED[] = {"FOO", "BAR", "BAZ", "SP ACE", "x"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    fuzz::freeze_outside();
    return 0;
}

// Input: a flags byte (bit 0: the package has depends.bat), two bytes that
// split the rest into depends.txt and needs.txt.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const fuzz::tree& t = fuzz::begin_case();
    const bool script = data[0] & 1;
    const auto [depends, needs] = fuzz::split_rest(data, size);

    const std::string store = t.dos + "/packages";
    fuzz::make_dir(store);
    for (const char* name : INSTALLED) fuzz::make_dir(store + "/" + name);
    fuzz::write_file(store + "/FOO/depends.txt", depends);
    if (script) fuzz::write_file(store + "/FOO/depends.bat", "@ECHO OFF\r\n");
    fuzz::write_file(store + "/FOO/needs.txt", needs);

    const int result = check_dependencies("FOO");
    if (result != 0 && result != 1) fuzz::fail("check_dependencies gave", std::to_string(result));

    // needs.txt is read and deleted only after depends.bat; its first piece
    // of 12 characters decides.
    if (script) {
        if (fuzz::exists(store + "/FOO/needs.txt")) fuzz::fail("needs.txt stayed after depends.bat");
        std::size_t first_end = 0;
        while (first_end < needs.size() && first_end < NEEDS_PIECE_CHARS && needs[first_end] != '\n' &&
               !(needs[first_end] == '\r' && first_end + 1 < needs.size() && needs[first_end + 1] == '\n'))
            ++first_end;
        const bool reports = first_end > 0 && needs[0] != '\0';
        if (reports && result != 1) fuzz::fail("needs.txt reported needs but the check passed");
    } else if (!fuzz::exists(store + "/FOO/needs.txt")) {
        fuzz::fail("needs.txt went without depends.bat");
    }
    for (const char* name : INSTALLED)
        if (!fuzz::exists(store + "/" + name)) fuzz::fail("a package went away:", name);
    if (fuzz::list_dir(t.work).size() != 0) fuzz::fail("something was left in the current directory");
    fuzz::check_outside();
    return 0;
}
