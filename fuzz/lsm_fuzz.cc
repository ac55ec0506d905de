// The LSM field reader and the version check. The input holds the installed
// package's LSM file and the one beside the archive; the value read must
// match a plain model of the field rules, and check_version the answer the
// two versions call for (questions read end of input: no).
#include <cstdint>
#include <cstring>
#include <string>

#include "packages/packages.h"
#include "support.h"

namespace {

const char* const FIELDS[] = {"Version", "Description", "Desc", "V", "Title", "Keywords", "version:", "x"};

// The file's pieces as a text-mode read of at most 4095 characters gives
// them: CR LF reads as LF, a piece ends after its LF.
std::vector<std::string> pieces(const std::string& file) {
    std::vector<std::string> out;
    std::string piece;
    for (std::size_t i = 0; i < file.size(); ++i) {
        char c = file[i];
        if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
        piece += c;
        if (c == '\n' || piece.size() == LSM_PIECE_CHARS) {
            out.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

bool starts_nocase(const std::string& line, const std::string& field) {
    if (line.size() < field.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(line[i]), b = static_cast<unsigned char>(field[i]);
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

std::string model_field(const std::string& file, const std::string& field) {
    std::string value;
    bool collecting = false;
    for (std::string piece : pieces(file)) {
        piece = piece.c_str();  // the reader sees a piece as a C string
        std::size_t at = 0;
        if (piece.find(':') != std::string::npos) collecting = false;
        if (starts_nocase(piece, field)) {
            collecting = true;
            at = field.size();
            if (at < piece.size()) ++at;
        }
        while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t')) ++at;
        if (!collecting) continue;
        value += piece.substr(at);
        if (value.size() > LSM_VALUE_SIZE - 1) value.resize(LSM_VALUE_SIZE - 1);
    }
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    fuzz::freeze_outside();
    return 0;
}

// Input: a flags byte (field, legacy name, no LSM beside the archive), two
// bytes that split the rest into the installed LSM and the new one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const fuzz::tree& t = fuzz::begin_case();
    const uint8_t flags = data[0];
    const std::string field = FIELDS[flags % 8];
    const bool legacy = flags & 0x08;
    const bool beside = !(flags & 0x10);
    const auto [installed, incoming] = fuzz::split_rest(data, size);

    fuzz::make_dir(t.dos + "/appinfo");
    fuzz::write_file(t.dos + "/appinfo/" + (legacy ? "FOOx" : "FOO.lsm"), installed);
    if (beside) fuzz::write_file(t.work + "/FOO.lsm", incoming);

    const std::string dos_path = legacy ? "C:\\DOS\\appinfo\\FOOx" : "C:\\DOS\\appinfo\\FOO.lsm";
    const std::string value = get_lsm_field(dos_path.c_str(), field.c_str());
    if (value != model_field(installed, field)) fuzz::fail("field value differs from the model for", field);

    const std::string old_version = model_field(installed, "Version");
    const std::string new_version = model_field(incoming, "Version");
    const int expected = !beside ? 1 : old_version == new_version ? 0 : EXIT_ABORTED;
    if (check_version("FOO", 1) != expected) fuzz::fail("check_version answered wrongly");
    fuzz::check_outside();
    return 0;
}
