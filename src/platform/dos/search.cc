// Directory searches: DOS lists the folder, MOVRA's own wildcards choose,
// so that both builds select the same names. A search is DOS's own find
// record (the DTA) in the caller's dos_find and nothing else: no folder is
// too big, and matches come in DOS's order.
#include "platform/dos/int21.h"
#include "platform/dos/string_ops.h"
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

// 4Eh (find first, path in DS:DX) or 4Fh (find next) on the search's own
// record, which DOS is told of when another search (or a program run
// meanwhile) set it to theirs. True when DOS found an entry. The calls are
// made here without the general register record: a listing makes one per
// entry.
inline void use_record(dos_find* rec) {
    if (record_in_use == rec->record_) return;
    unsigned set = 0x1A00;
    asm volatile("int $0x21" : "+a"(set) : "d"(dos::offset_of(rec->record_)) : "memory", "cc");
    record_in_use = rec->record_;
}

inline bool find(unsigned ax, dos_find* rec, const char* path) {
    use_record(rec);
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(EVERY_ENTRY), "d"(dos::offset_of(path)) : "memory");
    rec->open_ = !carry;
    return rec->open_;
}

// The entries DOS finds from its call `ax` on, up to the first the search
// selects: 0 with it in the record, or -1 at the end.
int select_from(dos_find* rec, unsigned ax, const char* path) {
    while (find(ax, rec, path)) {
        ax = 0x4F00;
        const unsigned attrib = rec->record_[FOUND_ATTRIBUTE_AT];
        if (!search_selects(attrib, rec->mask_)) continue;
        // The name ends at its zero byte, or at the one after the record.
        const char* text = reinterpret_cast<const char*>(rec->record_ + FOUND_NAME_AT);
        const std::size_t length = dos::length_of(text);
        if (rec->pattern_[0] && !wildcard_match(rec->pattern_, std::string_view(text, length))) continue;
        rec->name = text;
        rec->name_length = length;
        rec->attrib = attrib;
        return 0;
    }
    return -1;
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
    while (open_) find(0x4F00, this, nullptr);
}

int dos_findfirst(const char* pattern, unsigned mask, dos_find* rec) {
    while (rec->open_) find(0x4F00, rec, nullptr);
    rec->record_[DOS_FIND_RECORD_BYTES] = 0;
    char p[128];
    if (!dos::dos_form(pattern, p)) return -1;
    std::size_t cut = std::strlen(p);
    while (cut > 0 && p[cut - 1] != '\\' && p[cut - 1] != ':') --cut;
    const std::string_view name_pattern(p + cut);
    if (name_pattern.empty()) return -1;
    rec->mask_ = mask;
    rec->pattern_[0] = '\0';
    // One name is DOS's to find; a wildcard is matched here, over the whole folder.
    if (name_pattern.find_first_of("*?") == std::string_view::npos) return select_from(rec, 0x4E00, p);
    // Every name matches these: nothing to choose.
    static_assert(sizeof p <= sizeof rec->pattern_);
    if (name_pattern != "*" && name_pattern != "*.*")
        std::memcpy(rec->pattern_, name_pattern.data(), name_pattern.size() + 1);
    if (dos_narrows(name_pattern)) return select_from(rec, 0x4E00, p);
    if (cut + 4 >= sizeof p) return -1;
    std::memcpy(p + cut, "*.*", 4);
    return select_from(rec, 0x4E00, p);
}

int dos_findnext(dos_find* rec) { return rec->open_ ? select_from(rec, 0x4F00, nullptr) : -1; }
