// Directory searches: DOS lists the folder, MOVRA's own wildcards choose,
// so that both builds select the same names. A search is DOS's own find
// record (the DTA) in the caller's dos_find and nothing else: no folder is
// too big, and matches come in DOS's order.
#include "platform/dos/search.h"

#include "crt/int21.h"
#include "crt/string_ops.h"
#include "platform/dos/paths.h"
#include "platform/platform.h"
#include "platform/wildcards.h"

#include <cstring>
#include <string_view>

namespace {

constexpr unsigned EVERY_ENTRY = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;

// Where DOS's find record holds the entry's attribute byte and its name
// (at most 12 characters and a zero byte).
constexpr std::size_t FOUND_ATTRIBUTE_AT = 21;
constexpr std::size_t FOUND_NAME_AT = 30;
constexpr std::size_t FOUND_NAME_BYTES = 13;
static_assert(FOUND_NAME_AT + FOUND_NAME_BYTES == DOS_FIND_RECORD_BYTES);

// The find record DOS writes to, as last set here; null when a program run
// meanwhile has set its own.
const unsigned char* record_in_use = nullptr;

// DOS is told of the search's own record when another search (or a
// program run meanwhile) set the find record to theirs.
inline void use_record(dos_find* rec) {
    if (record_in_use == rec->record_) return;
    dos::set_dta(rec->record_);
    record_in_use = rec->record_;
}

// Whether the search's own wildcards take the name; apart, so that the
// loop below stays small.
[[gnu::noinline]] bool pattern_takes(const dos_find* rec, const char* name, std::size_t length) {
    return wildcard_match(rec->pattern_, std::string_view(name, length));
}

// The entry DOS found (when `found`), or the next it finds, up to the
// first the search selects: 0 with it in the record, or -1 at the end.
[[gnu::always_inline]] inline int select_from(dos_find* rec, bool found) {
    const unsigned char* const record = rec->record_;
    const char* const text = reinterpret_cast<const char*>(record + FOUND_NAME_AT);
    for (; found; found = dos::find_next()) {
        const unsigned attrib = record[FOUND_ATTRIBUTE_AT];
        if (!selects({rec->select_mask_, rec->select_want_}, attrib)) continue;
        // The name ends at its zero byte, or at the one after the record.
        const std::size_t length = crt::length_of(text);
        if (rec->pattern_[0] && !pattern_takes(rec, text, length)) continue;
        rec->name = text;
        rec->name_length = length;
        rec->attrib = attrib;
        return 0;
    }
    rec->open_ = false;
    return -1;
}

// Runs a search left open to its end.
void run_out(dos_find* rec) {
    if (!rec->open_) return;
    use_record(rec);
    while (dos::find_next()) {
    }
    rec->open_ = false;
}

// "*.EXT" with a plain extension of one to three characters: every 8.3
// name DOS finds for it ends in ".EXT", and every one that does has that
// extension, so DOS may narrow the folder to those (the store's sweep for
// temporary files then reads a few entries, not every package's).
bool dos_narrows(std::string_view pattern) {
    if (pattern.size() < 3 || pattern.size() > 5 || pattern[0] != '*' || pattern[1] != '.') return false;
    return pattern.find_first_of("*?.", 2) == std::string_view::npos;
}

}  // namespace

void dos::find_record_lost() { record_in_use = nullptr; }

dos_find::~dos_find() {
    // Some drives (DOSBox's host folders, network redirectors) hold an open
    // search until DOS has given its last entry: a search left half-way is
    // run to its end, so that many of them cannot crowd out the others.
    run_out(this);
}

int dos_findfirst(const char* pattern, unsigned mask, dos_find* rec) {
    run_out(rec);
    rec->record_[DOS_FIND_RECORD_BYTES] = 0;
    char p[dos::PATH_BYTES];
    if (!dos::dos_form(pattern, p)) return -1;
    const std::size_t cut = dos::name_at(p, std::strlen(p));
    const std::string_view name_pattern(p + cut);
    if (name_pattern.empty()) return -1;
    const search_selection selection = selection_of(mask);
    rec->select_mask_ = selection.bits;
    rec->select_want_ = selection.want;
    rec->pattern_[0] = '\0';
    // One name is DOS's to find; a wildcard is matched here, over the whole folder.
    if (name_pattern.find_first_of("*?") != std::string_view::npos) {
        // Every name matches these: nothing to choose.
        static_assert(sizeof p <= sizeof rec->pattern_);
        if (name_pattern != "*" && name_pattern != "*.*")
            std::memcpy(rec->pattern_, name_pattern.data(), name_pattern.size() + 1);
        if (!dos_narrows(name_pattern)) {
            if (cut + 4 >= sizeof p) return -1;
            std::memcpy(p + cut, "*.*", 4);
        }
    }
    use_record(rec);
    rec->open_ = dos::find_first(p, EVERY_ENTRY);
    return select_from(rec, rec->open_);
}

int dos_findnext(dos_find* rec) {
    if (!rec->open_) return -1;
    use_record(rec);
    return select_from(rec, dos::find_next());
}
