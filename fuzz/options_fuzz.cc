// The option parser: the MOVRA value and the switch words, as the driver
// hands them over, one after another until one ends the run.
#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "packages/packages.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::reset_globals();
    auto words = fuzz::split_words(data, size, 8);
    for (auto& word : words) {
        const std::size_t length = std::strlen(word.data());
        const int result = parse_option(word.data());
        switch (result) {
        case EXIT_OK: case EXIT_INVALID_ARGS: case EXIT_SWITCH_OK: case EXIT_SWITCH_FAILED: case EXIT_INVALID_PATH:
            break;
        default:
            fuzz::fail("parse_option gave an unknown code");
        }
        if (run_mode < MODE_REMOVE || run_mode > MODE_LEGACY) fuzz::fail("run_mode out of range");
        if ((force != 0 && force != 1) || (extract_only != 0 && extract_only != 1)) fuzz::fail("flag out of range");
        if (strnlen(desc_field, sizeof desc_field) > DESC_FIELD_MAX) fuzz::fail("desc_field too long");
        // /S may only shorten nothing and change backslashes in place.
        if (std::strlen(word.data()) != length) fuzz::fail("the word changed length");
        if (result == EXIT_INVALID_ARGS && length != 0 && run_mode != MODE_DESC)
            fuzz::fail("refused a word without DESC");
        if (result != EXIT_OK) break;
    }
    return 0;
}
