// The environment as DOS has it.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

// DOS cannot hold a variable set to an empty text (SET NAME= removes it):
// here too such a variable counts as unset.
const char* dos_getenv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

char dos_list_separator(const char* variable) { return std::strcmp(variable, "PATH") == 0 ? ':' : ';'; }
