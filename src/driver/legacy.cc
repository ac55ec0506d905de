/*
 * Turns the words left after the options into one package name and one mode, and makes a single
 * process_package call with them. Words that fit no form, or are too few, end with
 * EXIT_INVALID_ARGS before that call. Once the call is made the result is EXIT_OK, whatever the
 * package's own result was.
 */
#include "base/text.h"
#include "driver/driver.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>

namespace {

// These minimums count words[0] too, although its value is not looked at.
constexpr int WORDS_CONFIGURE = 3;  // X configure NAME
constexpr int WORDS_ACTION = 3;     // X binary ACTION
constexpr int WORDS_REMOVE = 4;     // X binary remove NAME
constexpr int WORDS_INSTALL = 5;    // X binary install FILE DIR

}  // namespace

int legacy_main(int count, char** words) {
    if (count < 2) return EXIT_INVALID_ARGS;
    char package[PATH_BUF_SIZE];
    int mode;
    const char* kind_word = words[1];

    if (equals_nocase(kind_word, "configure") || equals_nocase(kind_word, "check")) {
        if (count < WORDS_CONFIGURE) return EXIT_INVALID_ARGS;
        mode = equals_nocase(kind_word, "configure") ? MODE_CONFIGURE : MODE_CHECK;
        if (!compose(package, "%s", words[2])) return EXIT_INVALID_ARGS;
    } else if (equals_nocase(kind_word, "binary") || equals_nocase(kind_word, "source")) {
        // The letter for binary or source; only remove appends it to the package name.
        const char kind = legacy_letter(equals_nocase(kind_word, "binary"));
        if (count < WORDS_ACTION) return EXIT_INVALID_ARGS;
        const char* action = words[2];
        if (equals_nocase(action, "remove")) {
            if (count < WORDS_REMOVE) return EXIT_INVALID_ARGS;
            mode = MODE_REMOVE;
            if (!compose(package, "%s%c", words[3], kind)) return EXIT_INVALID_ARGS;
        } else if (equals_nocase(action, "install") || equals_nocase(action, "upgrade") || equals_nocase(action, "extract")) {
            // An extract is an install made with the shared extract_only flag set.
            if (equals_nocase(action, "extract")) extract_only = 1;
            if (count < WORDS_INSTALL) return EXIT_INVALID_ARGS;
            // For example, the words FOO.ZIP C:\PKGS make C:\PKGS\FOO.ZIP.
            mode = MODE_INSTALL;
            // The directory comes last on the command line but first in the path.
            if (!compose(package, "%s\\%s", words[4], words[3])) return EXIT_INVALID_ARGS;
        } else {
            return EXIT_INVALID_ARGS;
        }
    } else {
        return EXIT_INVALID_ARGS;
    }

    (void)process_package(package, mode);
    // Reached whether or not the package succeeded, as its result is dropped above.
    return EXIT_OK;
}
