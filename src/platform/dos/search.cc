// Directory searches: DOS lists the folder, MOVRA's own wildcards choose,
// so that both builds match and order names alike. The data segment is
// small: one search keeps its matches packed in one text sized before it
// is filled (an attribute byte, the name, a zero byte each), and their
// order as offsets into it.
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
    const bool wild = name_pat.find_first_of("*?") != std::string_view::npos;
    char all[128];
    if (cut + 4 >= sizeof all) return -1;
    std::memcpy(all, p, cut);
    std::memcpy(all + cut, "*.*", 4);
    auto chosen = [&](std::string_view name, unsigned attrib) {
        return search_selects(attrib, mask) && (!wild || wildcard_match(name_pat, name));
    };
    // One name is DOS's to find; a wildcard is matched here, over the whole folder.
    const char* listed = wild ? all : p;
    std::size_t bytes = 0, count = 0;
    each_entry(listed, [&](std::string_view name, unsigned attrib) {
        if (!chosen(name, attrib) || (!wild && count)) return;
        bytes += name.size() + 2;
        ++count;
    });
    std::string& packed = rec->entries_[0];
    packed.reserve(bytes);
    rec->attribs_.reserve(count);
    each_entry(listed, [&](std::string_view name, unsigned attrib) {
        if (!chosen(name, attrib) || (!wild && !rec->attribs_.empty())) return;
        rec->attribs_.push_back(static_cast<unsigned>(packed.size()));
        packed += static_cast<char>(attrib);
        packed.append(name);
        packed += '\0';
    });
    // Shell sort of the offsets: few comparisons, little code.
    std::vector<unsigned>& at = rec->attribs_;
    const char* base = packed.c_str() + 1;
    for (std::size_t gap = at.size() / 2; gap > 0; gap = gap == 2 ? 1 : gap * 5 / 11)
        for (std::size_t i = gap; i < at.size(); ++i) {
            const unsigned moving = at[i];
            std::size_t j = i;
            for (; j >= gap && search_order(base + moving, base + at[j - gap]); j -= gap) at[j] = at[j - gap];
            at[j] = moving;
        }
    return dos_findnext(rec);
}

int dos_findnext(dos_find* rec) {
    if (rec->entries_.empty() || rec->next_ >= rec->attribs_.size()) {
        rec->entries_.clear();
        rec->attribs_.clear();
        rec->next_ = 0;
        return -1;
    }
    const std::string& packed = rec->entries_[0];
    const unsigned at = rec->attribs_[rec->next_++];
    rec->attrib = static_cast<unsigned char>(packed[at]);
    rec->name.assign(packed.c_str() + at + 1);
    return 0;
}
