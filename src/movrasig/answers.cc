#include "movrasig/answers.h"

#include <cstring>

#include "archive/repository.h"
#include "packages/packages.h"
#include "platform/platform.h"
#include "platform/verify.h"

namespace {

// A question's words: paths, an entry of PKGDIRS, a format and /LOOK's texts.
constexpr std::size_t QUESTION_BYTES = 2048;

// The words of a question, a line each: their count, or -1 when the file
// cannot be read or holds too much.
int read_question(const char* path, char (&text)[QUESTION_BYTES], const char* (&words)[QUESTION_WORDS_MAX]) {
    const int handle = dos_open_read(path);
    if (handle < 0) return -1;
    const long n = dos_read(handle, text, sizeof text);
    (void)dos_close(handle);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof text || text[n - 1] != '\n') return -1;
    int count = 0;
    for (char* word = text; word < text + n; ++count) {
        char* end = static_cast<char*>(std::memchr(word, '\n', static_cast<std::size_t>(text + n - word)));
        if (count == QUESTION_WORDS_MAX) return -1;
        *end = '\0';
        words[count] = word;
        word = end + 1;
    }
    return count;
}

}  // namespace

int answer_question_file(const char* path) {
    static char text[QUESTION_BYTES];
    const char* words[QUESTION_WORDS_MAX];
    const int count = read_question(path, text, words);
    if (count < 2) return VERIFY_USAGE;
    return std::strcmp(words[1], "L") == 0 ? answer_look_question(words, count) : answer_index_question(words, count);
}

