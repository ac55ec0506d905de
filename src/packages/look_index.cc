// /LOOK's lines of one repository entry, read from the checked copy of its
// index: the part of /LOOK that MOVRASIG.EXE answers in DOS.
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/repository.h"
#include "base/text.h"
#include "platform/wildcards.h"

namespace {

// True when `text` occurs among the `length` bytes of `description`,
// without regard to case.
bool occurs_in(std::string_view text, const char* description, std::size_t length) {
    if (text.empty()) return true;
    // The first character sifts the places: an index of thousands of
    // descriptions is searched in DOS too.
    const char first = fold_upper(text[0]);
    for (std::size_t at = 0; at + text.size() <= length; ++at)
        if (fold_upper(description[at]) == first &&
            equals_nocase(std::string_view(description + at, text.size()), text))
            return true;
    return false;
}

bool matches(const index_offer& offer, const char* const* texts, int count) {
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (wildcard_match(text, offer.name)) return true;
        if (!std::strpbrk(text, "*?") && occurs_in(text, offer.description, offer.description_length)) return true;
    }
    return count == 0;
}

// The offer's line, index text with its control characters as '?'.
void show_offer(index_reader& reader, const char* installed_format) {
    const index_offer& offer = reader.offer;
    mask_control_chars(reader.version, offer.version_length);
    std::printf("%s %s", offer.name, reader.version);
    const char* installed = installed_version(offer.name);
    if (installed) std::printf(installed_format, installed);
    mask_control_chars(reader.description, offer.description_length);
    std::printf(offer.description_length ? " - %s\n" : "\n", reader.description);
}

}  // namespace

int look_index(const char* index, const char* entry, const char* installed_format, const char* const* texts,
               int count) {
    index_reader* reader = new index_reader;
    index_reader& r = *reader;
    index_header header;
    bool shown = false;
    if (index_open(r, index, header) == INDEX_OK) {
        while (index_next(r) == INDEX_OFFER) {
            if (index_repeated(r) != 0 || !matches(r.offer, texts, count)) continue;
            if (!shown) std::printf("%s:\n", entry);
            shown = true;
            show_offer(r, installed_format);
        }
    }
    index_close(r);
    delete reader;
    return shown ? ANSWER_YES : ANSWER_NO;
}

int answer_look_question(const char* const* words, int count) {
    if (count < LOOK_WORDS || std::strcmp(words[1], "L") != 0) return ANSWER_NO;
    dosdir = words[0];
    return look_index(words[2], words[3], words[4], words + LOOK_WORDS, count - LOOK_WORDS);
}
