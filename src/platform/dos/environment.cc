// The environment that DOS gave MOVRA at its start.
#include "platform/platform.h"

#include "base/text.h"
#include "crt/start.h"
#include "crt/string_ops.h"

#include <cstring>

const char* dos_getenv(const char* name) {
    const std::size_t n = std::strlen(name);
    // Exact spelling first; DOS's SET writes names in upper case. One pass:
    // the first string whose name differs only in case is kept meanwhile.
    const char* folded = nullptr;
    const char first = fold_upper(name[0]);
    for (const char* s = crt::environment_strings(); s && *s; s += crt::length_of(s) + 1) {
        if (fold_upper(s[0]) != first) continue;
        // A shorter string ends in a zero byte, which no name character matches.
        bool exact = true;
        std::size_t i = 0;
        for (; i < n; ++i) {
            if (s[i] == name[i]) continue;
            if (fold_upper(s[i]) != fold_upper(name[i])) break;
            exact = false;
        }
        if (i < n || s[n] != '=') continue;
        if (exact) {
            folded = s;
            break;
        }
        if (!folded) folded = s;
    }
    // DOS cannot hold an empty value: such a string counts as unset.
    return folded && folded[n + 1] ? folded + n + 1 : nullptr;
}

char dos_list_separator(const char*) { return ';'; }
