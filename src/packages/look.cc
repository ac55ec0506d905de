#include "packages/packages.h"

#include <string>

#include "archive/repository.h"
#include "messages/messages.h"

namespace {

// The matching offers of one entry's checked index, under the entry's own
// line: true when any was shown. A name offered twice counts at its first
// stanza only.
[[gnu::noinline]] bool look_in(const pkgdirs_entry& entry, const char* index, char* const* texts, int count) {
    const std::string written(entry.text, entry.length);
    if (count > QUESTION_WORDS_MAX - LOOK_WORDS) return false;
    const char* words[QUESTION_WORDS_MAX];
    words[0] = dosdir;
    words[1] = "L";
    words[2] = index;
    words[3] = written.c_str();
    words[4] = msg_text(MSG_LOOK_INSTALLED);
    for (int i = 0; i < count; ++i) words[LOOK_WORDS + i] = texts[i];
    return ask_index(words, LOOK_WORDS + count, answer_look_question) == ANSWER_YES;
}

}  // namespace

int look_packages(char* const* texts, int count) {
    if (!pkgdirs_names_repository()) {
        msg_print(MSG_NO_REPOSITORY);
        return EXIT_INVALID_ENV;
    }
    bool shown = false;
    pkgdirs_walk walk = pkgdirs_begin(dos_getenv("PKGDIRS"));
    pkgdirs_entry entry;
    for (unsigned ordinal = 0; pkgdirs_next(walk, entry); ++ordinal) {
        const char* index = entry.repo[0] ? repository_index(entry, ordinal) : nullptr;
        if (index && look_in(entry, index, texts, count)) shown = true;
    }
    return shown ? EXIT_OK : EXIT_INVALID_NAME;
}
