#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

// The extension of the script's own file name, from its last '.'; empty
// when the name has none (a '.' in a directory name does not count).
const char* script_extension(const char* path) {
    const char* dot = std::strrchr(file_part(path), '.');
    return dot ? dot : "";
}

// The program name is made as a new file of its own, so that the compiler
// writes nothing that was there before (nor through a link planted there).
int run_basic(const char* path) {
    const std::string script = dos_native_path(path);
    char program[] = "XXXXXX.EXE";
    if (!dos_mktemp(program, ".EXE")) return -1;
    int compiled = dos_run("FBC", {script, "-x", dos_native_path(program)});
    int result = compiled == -1 ? dos_run("BWBASIC", {script}) : dos_run(program, {});
    dos_unlink(program);  // a failure leaves nothing worth reporting
    return result;
}

}  // namespace

int run_script(const char* path, int quiet_err, int quiet_out) {
    int saved_err = -1;
    int saved_out = -1;
    if (quiet_err) saved_err = silence_output("NUL", STDERR_HANDLE);
    if (quiet_out) saved_out = silence_output("NUL", STDOUT_HANDLE);

    const char* extension = script_extension(path);
    int result;
    if (equals_nocase(extension, ".bas")) {
        result = run_basic(path);
    } else if (equals_nocase(extension, ".bat")) {
        result = comspec ? dos_run(comspec, {"/c", dos_native_path(path)}) : -1;
    } else if (equals_nocase(extension, ".pl")) {
        result = dos_run("PERL", {dos_native_path(path)});
    } else if (equals_nocase(extension, ".py")) {
        result = dos_run("PYTHON", {dos_native_path(path)});
    } else {
        result = dos_run("REXX", {dos_native_path(path)});
    }

    if (quiet_err) restore_output(saved_err, STDERR_HANDLE);
    if (quiet_out) restore_output(saved_out, STDOUT_HANDLE);
    return result;
}

int configure_package(const char* name) {
    static constexpr char SCRIPTS[] = "\\install.*";
    char path[PATH_BUF_SIZE];
    if (!store_path(path, name, SCRIPTS)) return 0;
    dos_find match;
    if (dos_findfirst(path, MASK_FILES, &match) != 0) return 0;
    // The script found takes the place of the pattern's name (after its
    // backslash); one whose path does not fit is not run.
    if (!join_after(path, std::strlen(path) - (sizeof SCRIPTS - 2), {match.name})) return 0;
    msg_print(MSG_CONFIGURING);
    return run_script(path, 1, 0) == -1 ? 0 : 1;
}
