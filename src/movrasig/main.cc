// MOVRASIG.EXE, the checks of what a repository publishes, for MOVRA.EXE
// to run in DOS (the host build checks in-process): its exit code is the
// result (VERIFY_* in platform/verify.h).
//   MOVRASIG /V KEY DATA [SIGNATURE]   the signify signature of DATA
//                                      (SIGNATURE: DATA with extension .SIG)
//   MOVRASIG /C LIST                   sizes and SHA-512 digests
//   MOVRASIG /R QUESTION               a question about an index, its words
//                                      a line each (archive/repository.h)
#include "movrasig/checks.h"

#include "movrasig/answers.h"

#include "base/text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t PATH_CHARS = 127;

bool is_option(const char* word, char letter) {
    return word[0] == '/' && fold_upper(word[1]) == letter && word[2] == '\0';
}

// DATA with the extension .SIG in place of its own.
bool signature_beside(const char* data, char (&out)[PATH_CHARS + 1]) {
    std::size_t n = std::strlen(data);
    std::size_t base = n;
    while (base > 0 && data[base - 1] != '\\' && data[base - 1] != '/' && data[base - 1] != ':') --base;
    const char* dot = std::strrchr(data + base, '.');
    if (dot) n = static_cast<std::size_t>(dot - data);
    if (n + 4 > PATH_CHARS) return false;
    std::memcpy(out, data, n);
    std::memcpy(out + n, ".SIG", 5);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && is_option(argv[1], 'V')) {
        char beside[PATH_CHARS + 1];
        const char* signature = argc == 5 ? argv[4] : beside;
        if (argc == 4 && !signature_beside(argv[3], beside)) return VERIFY_USAGE;
        return check_signature(argv[2], argv[3], signature, nullptr);
    }
    if (argc == 3 && is_option(argv[1], 'C')) return check_list(argv[2]);
    if (argc == 3 && is_option(argv[1], 'R')) return answer_question_file(argv[2]);
    std::printf("usage: MOVRASIG /V KEY DATA [SIGNATURE]\n"
                "       MOVRASIG /C LIST\n"
                "       MOVRASIG /R QUESTION\n");
    return VERIFY_USAGE;
}
