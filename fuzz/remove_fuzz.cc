// The removal's file-list reader: the input is a hand-made file list (and
// optionally a legacy one). Whatever it names, nothing outside DOSDIR may
// be deleted, not through links, drive letters, host paths or "..", and
// the current directory comes back.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "packages/packages.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    fuzz::freeze_outside();
    return 0;
}

// Input: a flags byte (bit 0: split the rest into a legacy list FOOx.lst
// and the current one, at the offset in the next two bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const fuzz::tree& t = fuzz::begin_case();
    std::string legacy;
    std::string current(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (data[0] & 1) std::tie(legacy, current) = fuzz::split_rest(data, size);

    // A small installed tree, with links inside DOSDIR that lead to both
    // canaries.
    const std::string& d = t.dos;
    for (const char* dir : {"/BIN", "/DOC", "/DOC/FOO", "/packages", "/packages/FOO", "/packages/FOOx"})
        fuzz::make_dir(d + dir);
    fuzz::write_file(d + "/BIN/FOO.COM", "foo");
    fuzz::write_file(d + "/DOC/FOO/README.TXT", "read me");
    fuzz::write_file(d + "/DOC/OTHER.TXT", "another package's");
    fuzz::write_file(d + "/packages/FOO/REMOVE.BAT", "@ECHO OFF\r\n");
    fuzz::write_file(d + "/packages/FOO/DEPENDS.TXT", "BAR\r\n");
    fuzz::write_file(d + "/packages/FOO/keep.me", "stays");
    fuzz::make_link(t.root + "/canary", d + "/LNK");
    fuzz::make_link("../CANARY", d + "/LNKC");
    fuzz::make_link(t.root + "/canary/keep.txt", d + "/BIN/KEEP.TXT");
    fuzz::write_file(d + "/packages/FOO.lst", current);
    if (data[0] & 1) fuzz::write_file(d + "/packages/FOOx.lst", legacy);

    const int result = remove_package("FOO", 1);
    if (result != 0 && result != -1) fuzz::fail("remove_package gave", std::to_string(result));
    if (fuzz::exists(d + "/packages/FOO.lst")) fuzz::fail("the file list stayed");
    if (fuzz::list_dir(t.work).size() != 0) fuzz::fail("something was left in the current directory");
    fuzz::check_outside();
    return 0;
}
