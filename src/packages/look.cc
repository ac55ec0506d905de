#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/repository.h"
#include "messages/messages.h"
#include "platform/wildcards.h"

namespace {

// True when `text` occurs among the `length` bytes of `description`,
// without regard to case.
bool occurs_in(std::string_view text, const char* description, std::size_t length) {
    for (std::size_t at = 0; at + text.size() <= length; ++at)
        if (equals_nocase(std::string_view(description + at, text.size()), text)) return true;
    return false;
}

bool matches(const index_offer& offer, char* const* texts, int count) {
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (wildcard_match(text, offer.name)) return true;
        if (!std::strpbrk(text, "*?") && occurs_in(text, offer.description, offer.description_length)) return true;
    }
    return count == 0;
}

// The offer's line, index text with its control characters as '?'.
void show_offer(index_reader& reader) {
    const index_offer& offer = reader.offer;
    mask_control_chars(reader.version, offer.version_length);
    std::printf("%s %s", offer.name, reader.version);
    const char* installed = installed_version(offer.name);
    if (*installed) msg_print(MSG_LOOK_INSTALLED, installed);
    mask_control_chars(reader.description, offer.description_length);
    std::printf(offer.description_length ? " - %s\n" : "\n", reader.description);
}

// The matching offers of one entry's checked index, under the entry's own
// line: true when any was shown. A name offered twice counts at its first
// stanza only.
[[gnu::noinline]] bool look_in(const pkgdirs_entry& entry, const char* index, char* const* texts, int count) {
    const held<index_reader> reader;
    index_reader& r = *reader.object;
    index_header header;
    bool shown = false;
    if (index_open(r, index, header) != INDEX_OK) return false;
    while (index_next(r) == INDEX_OFFER) {
        if (index_repeated(r) != 0 || !matches(r.offer, texts, count)) continue;
        if (!shown) std::printf("%.*s:\n", static_cast<int>(entry.length), entry.text);
        shown = true;
        show_offer(r);
    }
    index_close(r);
    return shown;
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
