// The 7-Zip listing conversion: the input is the list file as the listing
// step left it. The result is the file untouched or a list of names cut
// from its lines, and no temporary file outlives the conversion.
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fuzz::tree& t = fuzz::setup();
    fuzz::freeze_outside();
    (void)t;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::tree& t = fuzz::setup();
    fuzz::reset();
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::make_dir(t.dos + "/packages");
    const std::string list = t.dos + "/packages/FOO.lst";
    fuzz::write_file(list, input);

    convert_7z_listing("C:\\DOS\\packages\\FOO.lst");

    std::string output;
    if (!fuzz::read_file(list, output)) fuzz::fail("the list file went away");
    if (output != input) {
        // Text mode: CR LF reads as LF.
        std::string plain;
        for (std::size_t i = 0; i < input.size(); ++i)
            if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n')) plain += input[i];
        std::size_t start = 0;
        while (start < output.size()) {
            std::size_t end = output.find('\n', start);
            std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (plain.find(line) == std::string::npos) fuzz::fail("a converted line is no part of the listing:", line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (!fuzz::list_dir(t.work).empty()) fuzz::fail("a temporary file was left in the current directory");
    fuzz::check_outside();
    return 0;
}
