// The repository index reader. The input is INDEX.TXT; what the reader
// answers (header, every offer with whether its name was offered before,
// how the walk ends, the first offer of each name) must match a plain
// model of the format that holds the whole file, and the line meter must
// agree with it about lines too long.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/index.h"
#include "support.h"

namespace {

// Counts the characters of a line without its LF and the CR before it: 4095 pass, 4096 do not.
constexpr std::size_t MAX_LINE = 4095;

struct model_offer {
    std::string name, version, file, description;
    std::uint32_t size = 0;
    std::string sha512;  // 64 bytes
    // True when an earlier accepted offer had the same name, compared without regard to case.
    bool repeat = false;
};

// The answers expected for one input. The offers stay in file order, and the list stays empty
// unless verdict is INDEX_OK.
struct model {
    int verdict = INDEX_OK;
    std::string origin;
    unsigned long date = 0, valid_until = 0;
    std::vector<model_offer> offers;
    int end = INDEX_END;  // how the walk ends
    bool long_line = false;
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One to eight letters, digits, '_' or '-'. Both a package name and the header's origin must pass
// it.
bool name_ok(const std::string& s) {
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// Matches whole names in either case: "con" is a device, "CONS" is not.
bool device(const std::string& s) {
    static const std::set<std::string> names = {"CON",  "NUL",  "PRN",  "AUX",  "CLOCK$", "COM1",
                                                "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
    return names.count(upper(s)) > 0;
}

// Packs a valid date into one number whose order is the order of the days: 2024-02-29 gives
// 20240229, while 2023-02-29 is refused. A refused text leaves day as it was.
bool day_of(const std::string& s, unsigned long& day) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // This must come before std::stoi, which throws on text that holds no number.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    const int lengths[] = {31, (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28, 31, 30, 31, 30,
                           31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > lengths[m - 1]) return false;
    day = static_cast<unsigned long>(y) * 10000 + static_cast<unsigned long>(m) * 100 + static_cast<unsigned long>(d);
    return true;
}

// The file's lines as a text-mode read gives them; false at a line too long.
bool lines_of(const std::string& file, std::vector<std::string>& lines) {
    std::string line;
    bool ok = true;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n') {
            // Takes off one CR, and does so before the length check, so 4095 characters followed
            // by CR LF still pass. In "a\r\r\n" the first CR stays part of the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > MAX_LINE) ok = false;
            // After a line too long ok stays false, so lines keeps just what stood before it,
            // though the scan runs on to the end.
            if (ok) lines.push_back(line);
            line.clear();
            continue;
        }
        line += file[i];
    }
    // A last line without LF counts too, but keeps a CR at its end.
    if (!line.empty()) {
        if (line.size() > MAX_LINE) ok = false;
        if (ok) lines.push_back(line);
    }
    return ok;
}

// One stanza's fields, or false for a line that is no field.
bool fields_of(const std::vector<std::string>& stanza, std::vector<std::pair<std::string, std::string>>& fields) {
    for (const std::string& line : stanza) {
        const std::size_t colon = line.find(':');
        // A colon in first place would leave the field without a name. Fields gathered before the
        // bad line stay in the vector, so callers must heed the result.
        if (colon == std::string::npos || colon == 0) return false;
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        // Names are raised to upper case so that lookups ignore case. Blanks go only before the
        // value: "Size:  12" gives SIZE and "12", but "12 " keeps its blank and later fails as a
        // size.
        fields.emplace_back(upper(line.substr(0, colon)), line.substr(v));
    }
    return true;
}

bool offer_of(const std::vector<std::string>& stanza, model_offer& o) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (!fields_of(stanza, fields)) return false;
    std::set<std::string> seen;
    for (const auto& [field, value] : fields) {
        static const std::set<std::string> known = {"PACKAGE", "VERSION", "FILE", "SIZE", "SHA512", "DESCRIPTION"};
        // Unknown fields are passed over, even when repeated; only a known field given twice
        // refuses the stanza.
        if (!known.count(field)) continue;
        if (!seen.insert(field).second) return false;
        if (field == "PACKAGE") {
            if (!name_ok(value) || device(value)) return false;
            o.name = value;
        } else if (field == "VERSION") {
            o.version = value;
        } else if (field == "FILE") {
            o.file = value;
        } else if (field == "SIZE") {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
            // Leading zeros do not count towards the ten digits, so "0000000000042" is 42. The
            // limit keeps std::stoull from overflowing; the check below then refuses 4294967296,
            // one more than 32 bits hold.
            const std::size_t digits = value.find_first_not_of('0');
            if (digits != std::string::npos && value.size() - digits > 10) return false;
            const unsigned long long n = digits == std::string::npos ? 0 : std::stoull(value.substr(digits));
            if (n > 0xFFFFFFFFull) return false;
            o.size = static_cast<std::uint32_t>(n);
        } else if (field == "SHA512") {
            if (value.size() != 128 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            o.sha512.clear();
            // Two hex digits make one byte, so 128 characters give 64 bytes; "fF" becomes 255.
            for (std::size_t i = 0; i < 128; i += 2)
                o.sha512 += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
        } else {
            o.description = value;
        }
    }
    // DESCRIPTION may be absent and then stays empty. An empty VERSION is accepted, since only its
    // presence is checked.
    for (const char* required : {"PACKAGE", "VERSION", "FILE", "SIZE", "SHA512"})
        if (!seen.count(required)) return false;
    // The archive must carry the package's own name, in either case: package Foo may name foo.zip
    // or FOO.7Z, but no folder before it.
    const std::string file = upper(o.file);
    return file == upper(o.name) + ".ZIP" || file == upper(o.name) + ".7Z";
}

model read_model(const std::string& file) {
    model m;
    std::vector<std::string> lines;
    const bool whole = lines_of(file, lines);
    m.long_line = !whole;
    // Stanzas: runs of non-empty lines. A line too long ends the file
    // where it stands, with what came before it read.
    std::vector<std::vector<std::string>> stanzas;
    // Says whether the newest stanza still lacks the empty line that ends it. That decides below
    // whether a line too long cuts into a stanza or falls after a finished one.
    bool open = false;
    for (const std::string& line : lines) {
        if (line.empty()) {
            open = false;
            continue;
        }
        if (!open) stanzas.emplace_back();
        open = true;
        stanzas.back().push_back(line);
    }
    // The header is whole only when the first stanza ended before the long line.
    const bool header_whole = whole || stanzas.size() > 1 || (!stanzas.empty() && !open);
    if (stanzas.empty() || !header_whole) {
        m.verdict = INDEX_MALFORMED;
        return m;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    bool malformed = !fields_of(stanzas[0], fields);
    bool format_one = false;
    std::set<std::string> seen;
    for (const auto& [field, value] : fields) {
        static const std::set<std::string> known = {"FORMAT", "ORIGIN", "DATE", "VALID-UNTIL"};
        if (!known.count(field)) continue;
        // The first value stands, but the header is malformed all the same.
        if (!seen.insert(field).second) {
            malformed = true;
            continue;
        }
        // Compared as text: "01" is not format one and leads to INDEX_NEWER_FORMAT.
        if (field == "FORMAT") format_one = value == "1";
        // An origin that breaks the name rule is left empty without making the header malformed;
        // the field still counts as seen.
        if (field == "ORIGIN" && name_ok(value)) m.origin = value;
        if (field == "DATE" && !day_of(value, m.date)) malformed = true;
        if (field == "VALID-UNTIL" && !day_of(value, m.valid_until)) malformed = true;
    }
    for (const char* required : {"FORMAT", "ORIGIN", "DATE"})
        if (!seen.count(required)) malformed = true;
    // Malformed outranks newer: a header of format 2 without a DATE is INDEX_MALFORMED.
    m.verdict = malformed ? INDEX_MALFORMED : format_one ? INDEX_OK : INDEX_NEWER_FORMAT;
    if (m.verdict != INDEX_OK) return m;
    // The last stanza is cut by a long line: it offers nothing, and the walk fails there.
    const std::size_t complete = stanzas.size() - (!whole && open ? 1 : 0);
    std::set<std::string> names;
    for (std::size_t i = 1; i < complete; ++i) {
        model_offer o;
        // A refused stanza leaves its name unrecorded, so a later good offer of that name is still
        // the first.
        if (!offer_of(stanzas[i], o)) continue;
        o.repeat = !names.insert(upper(o.name)).second;
        m.offers.push_back(o);
    }
    if (!whole) m.end = INDEX_MALFORMED;
    return m;
}

// One reader serves every input of the run, so anything index_open fails to reset shows up as a
// difference in a later case.
index_reader& reader() {
    static std::unique_ptr<index_reader> r = std::make_unique<index_reader>();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    fuzz::freeze_outside();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::tree& t = fuzz::begin_case();
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(t.work + "/INDEX.TXT", input);
    const model m = read_model(input);

    index_line_meter meter;
    // Fed in two halves, so that a line crossing the cut must still be measured as one. An input
    // of one byte makes the first half empty.
    index_meter(meter, data, size / 2);
    index_meter(meter, data + size / 2, size - size / 2);
    // The two flags have opposite senses, so equal values mean disagreement.
    if (index_meter_ok(meter) == m.long_line) fuzz::fail("the meter and the model differ on long lines");

    index_reader& r = reader();
    index_header h;
    const int verdict = index_open(r, "C:\\WORK\\INDEX.TXT", h);
    if (verdict != m.verdict) fuzz::fail("the header's verdict differs from the model's");
    // A malformed header's fields are no answer.
    if (verdict != INDEX_MALFORMED && (h.origin != m.origin || h.date != m.date || h.valid_until != m.valid_until))
        fuzz::fail("the header's fields differ from the model's");
    std::size_t n = 0;
    int got;
    // The walk is tried after a refused header too; the model then has no offers, so a single one
    // is a failure.
    while ((got = index_next(r)) == INDEX_OFFER) {
        if (n == m.offers.size()) fuzz::fail("an offer the model does not make");
        const model_offer& o = m.offers[n++];
        const index_offer& x = r.offer;
        // The texts are built from their stored lengths, so zero bytes inside them are compared as
        // well.
        if (x.name != o.name || x.file != o.file || x.size != o.size ||
            std::string(x.version, x.version_length) != o.version ||
            std::string(x.description, x.description_length) != o.description ||
            std::string(reinterpret_cast<const char*>(x.sha512), SHA512_BYTES) != o.sha512)
            fuzz::fail("an offer differs from the model's:", o.name);
        if (x.version[x.version_length] != '\0' || x.description[x.description_length] != '\0')
            fuzz::fail("a text without its zero");
        if (index_repeated(r) != (o.repeat ? 1 : 0)) fuzz::fail("a repeat told wrongly:", o.name);
    }
    if (n != m.offers.size()) fuzz::fail("the walk ended early");
    if (verdict == INDEX_OK && got != m.end) fuzz::fail("the walk ended otherwise than the model's");
    // Holds also after a walk that ended in INDEX_MALFORMED: the error is told once, then comes
    // INDEX_END.
    if (index_next(r) != INDEX_END) fuzz::fail("an ended walk went on");
    index_close(r);

    // The first offer of each name, as an install looks it up.
    if (verdict == INDEX_OK) {
        // NONE tries a name that the index will seldom offer; if it does, the model finds it like
        // the others.
        std::vector<std::string> wanted{"NONE"};
        for (const model_offer& o : m.offers)
            if (!o.repeat) wanted.push_back(o.name);
        for (const std::string& name : wanted) {
            const model_offer* first = nullptr;
            for (const model_offer& o : m.offers)
                if (upper(o.name) == upper(name) && !first) first = &o;
            index_header again;
            // Opened anew for each name, so that the search starts at the top of the file.
            if (index_open(r, "C:\\WORK\\INDEX.TXT", again) != INDEX_OK) fuzz::fail("the index opens once only");
            const int found = index_find(r, upper(name).c_str());
            // A missing name must give the walk's own ending: INDEX_END, or INDEX_MALFORMED when a
            // line too long stopped the search. An offer before such a line must still be found.
            if (first ? found != INDEX_OFFER || std::string(r.offer.version, r.offer.version_length) != first->version
                      : found != m.end)
                fuzz::fail("index_find answers otherwise than the model:", name);
            index_close(r);
        }
    }
    fuzz::check_outside();
    return 0;
}
