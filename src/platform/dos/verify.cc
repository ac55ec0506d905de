// The repository checks in DOS: MOVRASIG.EXE, beside this program, does
// them (the code would not fit in MOVRA.EXE's segment); its exit code is
// the result.
#include "platform/verify.h"

#include "crt/int21.h"
#include "crt/start.h"
#include "crypto/signify.h"
#include "platform/dos/paths.h"
#include "platform/platform.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr char CHECKER[] = "MOVRASIG.EXE";
// DOS's command tail holds 126 characters: the digest goes in a file.
constexpr char LIST_EXTENSION[] = ".CHK";

// `path` with its name's extension replaced by `extension`, in `out`.
bool with_extension(const char* path, const char* extension, char (&out)[dos::PATH_BYTES]) {
    std::size_t n = std::strlen(path);
    const std::size_t base = dos::name_at(path, n);
    if (const char* dot = std::strrchr(path + base, '.')) n = static_cast<std::size_t>(dot - path);
    if (n + std::strlen(extension) + 1 > sizeof out) return false;
    std::memcpy(out, path, n);
    std::strcpy(out + n, extension);
    return true;
}

// MOVRASIG.EXE beside this program run with the words (null ones left
// out): its exit code, or what dos_run says when it did not run.
[[gnu::noinline]] int run_beside(std::initializer_list<const char*> words) {
    const char* own = crt::own_path();
    const std::size_t folder = dos::name_at(own, std::strlen(own));
    char program[dos::PATH_BYTES];
    // Beside this program only: a name alone would be looked for along PATH.
    if (folder == 0 || folder + sizeof CHECKER > sizeof program) return -1;
    std::memcpy(program, own, folder);
    std::memcpy(program + folder, CHECKER, sizeof CHECKER);
    std::vector<std::string> args;
    for (const char* word : words)
        if (word) args.emplace_back(word);
    return dos_run(program, args);
}

// MOVRASIG.EXE's result, or VERIFY_NOT_RUN.
int run_checker(std::initializer_list<const char*> words) {
    const int code = run_beside(words);
    // 7: the program ran out of memory.
    return code >= VERIFY_OK && code < VERIFY_NOT_RUN && code != VERIFY_NOT_VERIFIED + 1 ? code : VERIFY_NOT_RUN;
}

}  // namespace

int dos_verify_signature(const char* key, const char* data, const char* signature,
                         unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    char beside[dos::PATH_BYTES];
    // The signature beside the data need not be named: the command tail is short.
    const bool named = !with_extension(data, ".SIG", beside) || std::strcmp(beside, signature) != 0;
    const int result = run_checker({"/V", key, data, named ? signature : nullptr});
    if (result != VERIFY_OK || !key_number) return result;
    // The key number of the key that MOVRASIG.EXE accepted.
    static char text[SIGNIFY_FILE_MAX_BYTES + 1];
    const int handle = dos_open_read(key);
    if (handle < 0) return VERIFY_NO_KEY;
    const long n = dos_read(handle, text, sizeof text);
    (void)dos_close(handle);
    return n >= 0 && signify_key_number(text, static_cast<std::size_t>(n), key_number) ? VERIFY_OK : VERIFY_BAD_KEY;
}

int dos_verify_file(const char* path, unsigned long size, const char* sha512_hex) {
    const std::size_t digits = std::strlen(sha512_hex);
    if (digits != VERIFY_SHA512_HEX_CHARS || std::strspn(sha512_hex, "0123456789ABCDEFabcdef") != digits)
        return VERIFY_USAGE;
    char list[dos::PATH_BYTES];
    if (!with_extension(path, LIST_EXTENSION, list) || std::strcmp(list, path) == 0) return VERIFY_USAGE;
    // SIZE SHA512 FILE
    char line[24 + VERIFY_SHA512_HEX_CHARS + dos::PATH_BYTES];
    const int length = std::snprintf(line, sizeof line, "%lu %s %s\r\n", size, sha512_hex, path);
    const int handle = dos_open_write(list);
    if (handle < 0) return VERIFY_UNREADABLE;
    const bool written = length > 0 && dos_write(handle, line, static_cast<unsigned long>(length)) == length;
    if (dos_close(handle) != 0 || !written) {
        (void)dos_unlink(list);
        return VERIFY_UNREADABLE;
    }
    const int result = run_checker({"/C", list});
    (void)dos_unlink(list);
    return result;
}

int dos_copy_verified(const char* from, const char* to, unsigned long size, const char* sha512_hex) {
    if (dos_copy_file(from, to, size) != 0) return VERIFY_UNREADABLE;
    return dos_verify_file(to, size, sha512_hex);
}

int dos_ask_checker(const char* ask, const char* const* words, int count) {
    const int handle = dos_open_write(ask);
    if (handle < 0) return -1;
    bool written = true;
    for (int i = 0; i < count && written; ++i) {
        const unsigned long n = std::strlen(words[i]);
        written = dos_write(handle, words[i], n) == static_cast<long>(n) && dos_write(handle, "\n", 1) == 1;
    }
    int result = -1;
    if (dos_close(handle) == 0 && written) {
        result = run_beside({"/R", ask});
        if (result < 0) result = -1;
    }
    (void)dos_unlink(ask);
    return result;
}
