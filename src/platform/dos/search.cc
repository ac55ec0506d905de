// Directory searches: DOS lists the folder, MOVRA's own wildcards choose,
// so that both builds match and order names alike. The matches of one
// search are kept packed in one text (an attribute byte, the name, a zero
// byte each): the data segment is small.
#include "platform/dos/int21.h"
#include "platform/platform.h"
#include "platform/wildcards.h"

#include <cstring>
#include <string_view>

namespace {

constexpr unsigned EVERY_ENTRY = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;

struct dta_block {
    unsigned char reserved[21];
    unsigned char attrib;
    unsigned short time, date;
    unsigned long size;
    char name[13];
} __attribute__((packed));

// Calls fn(name, attribute) for each entry DOS finds for `pattern`.
template <class Fn>
void each_entry(const char* pattern, Fn fn) {
    dta_block dta{};
    dos::call(0x1A00, 0, 0, dos::offset_of(&dta));
    dos::regs r = dos::call(0x4E00, 0, EVERY_ENTRY, dos::offset_of(pattern));
    while (!r.carry) {
        dta.name[12] = '\0';
        fn(std::string_view(dta.name), static_cast<unsigned>(dta.attrib));
        r = dos::call(0x4F00);
    }
}

}  // namespace

int dos_findfirst(const char* pattern, unsigned mask, dos_find* rec) {
    rec->entries_.assign(1, std::string());
    rec->attribs_.clear();
    rec->next_ = 0;
    char p[128];
    if (!dos::dos_form(pattern, p)) return -1;
    std::string_view whole(p);
    std::size_t cut = whole.size();
    while (cut > 0 && whole[cut - 1] != '\\' && whole[cut - 1] != ':') --cut;
    const std::string_view name_pat = whole.substr(cut);
    if (name_pat.empty()) return -1;
    std::string& packed = rec->entries_[0];
    // Each match goes in at its place in search order.
    auto keep = [&](std::string_view name, unsigned attrib) {
        if (!search_selects(attrib, mask)) return;
        std::size_t at = 0;
        while (at < packed.size() && !search_order(name, packed.c_str() + at + 1))
            at += std::strlen(packed.c_str() + at + 1) + 2;
        char head = static_cast<char>(attrib);
        packed.insert(at, 1, head);
        packed.insert(at + 1, name.data(), name.size() + 1);
    };
    if (name_pat.find_first_of("*?") == std::string_view::npos) {
        each_entry(p, [&](std::string_view name, unsigned attrib) {
            if (packed.empty()) keep(name, attrib);
        });
        return dos_findnext(rec);
    }
    char all[128];
    if (cut + 4 >= sizeof all) return -1;
    std::memcpy(all, p, cut);
    std::memcpy(all + cut, "*.*", 4);
    each_entry(all, [&](std::string_view name, unsigned attrib) {
        if (wildcard_match(name_pat, name)) keep(name, attrib);
    });
    return dos_findnext(rec);
}

int dos_findnext(dos_find* rec) {
    if (rec->entries_.empty() || rec->next_ >= rec->entries_[0].size()) {
        rec->entries_.clear();
        rec->next_ = 0;
        return -1;
    }
    const std::string& packed = rec->entries_[0];
    rec->attrib = static_cast<unsigned char>(packed[rec->next_]);
    rec->name.assign(packed.c_str() + rec->next_ + 1);
    rec->next_ += rec->name.size() + 2;
    return 0;
}
