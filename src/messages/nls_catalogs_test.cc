// The shipped message catalogs (nls/<lang>/MOVRA): each one loads through
// catalog_open, translates every message of the table, and hands printf the
// same conversions as the default text, or the output would be garbage.
#include "messages/messages.h"

#include "scratch.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const LANGUAGES[] = {"de", "es", "fr", "it", "nl", "pl", "pt", "ru"};

// Largest catalog file that still loads: the loader reads one byte more than
// this to tell an oversized file.
constexpr std::size_t CATALOG_FILE_MAX = CATALOG_TEXT_SIZE - 2;

std::string nls_host_dir() {
    const char* source = std::getenv("MOVRA_TEST_SOURCE");
    return source ? std::string(source) + "/nls" : std::string();
}

// The printf conversions of a format, in order ("%s", "%%", "%5d", ...).
std::vector<std::string> conversions(const char* format) {
    std::vector<std::string> found;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        const char* start = p++;
        while (*p && std::strchr("-+ #0123456789.*hlLqjzt", *p)) ++p;
        if (!*p) {
            found.emplace_back(start);
            break;
        }
        found.emplace_back(start, p + 1);
    }
    return found;
}

int count_char(const char* text, char c) {
    int n = 0;
    for (; *text; ++text) n += *text == c;
    return n;
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string where(const message& m) {
    return "message " + std::to_string(m.set) + "." + std::to_string(m.number);
}

class NlsCatalogs : public ScratchDos, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        nls_ = nls_host_dir();
        ASSERT_FALSE(nls_.empty()) << "MOVRA_TEST_SOURCE must name the source tree";
        // Reached through a drive of its own, so that a deep checkout never
        // runs into the catalog's path limit.
        setenv("MOVRA_DRIVE_N", nls_.c_str(), 1);
        setenv("NLSPATH", "N:", 1);
        setenv("LANG", GetParam(), 1);
        catalog_close();  // whatever an earlier test left open
    }
    void TearDown() override {
        catalog_close();
        // catalog_close keeps the records; later tests expect the defaults.
        for (catalog_entry& e : catalog_table) e = catalog_entry{};
        unsetenv("MOVRA_DRIVE_N");
        unsetenv("NLSPATH");
        unsetenv("LANG");
        ScratchDos::TearDown();
    }

    std::string file() const { return nls_ + "/" + GetParam() + "/MOVRA"; }

    std::string nls_;
};

TEST_P(NlsCatalogs, TranslatesEveryMessageWithTheDefaultsConversions) {
    ASSERT_EQ(catalog_open("MOVRA"), 1) << "no catalog loaded from " << file();
    for (const message& m : message_table) {
        const char* text = catalog_get(m.set, m.number, m.text);
        ASSERT_NE(text, m.text) << where(m) << " missing";
        EXPECT_NE(*text, '\0') << where(m) << " empty";
        EXPECT_EQ(conversions(text), conversions(m.text)) << where(m) << ": " << text;
        // Help lines stay lines; questions keep the cursor after the prompt.
        EXPECT_EQ(count_char(text, '\n'), count_char(m.text, '\n')) << where(m) << ": " << text;
        char last = m.text[std::strlen(m.text) - 1];
        if (last == '\n' || last == ' ') {
            EXPECT_EQ(text[std::strlen(text) - 1], last) << where(m) << ": " << text;
        }
    }
    EXPECT_EQ(std::strncmp(catalog_get(0, 0, ""), "MOVRA v0.21", 11), 0);
}

TEST_P(NlsCatalogs, QuestionsNameTheYesLetter) {
    ASSERT_EQ(catalog_open("MOVRA"), 1);
    const char* yes = catalog_get(4, 0, "");
    // The key is folded a-z only and compared as one byte.
    ASSERT_EQ(std::strlen(yes), 1u) << yes;
    ASSERT_TRUE(yes[0] >= 'A' && yes[0] <= 'Z') << yes;
    const std::string named = std::string("(") + yes[0] + "/";
    int questions = 0;
    for (const message& m : message_table) {
        if (!std::strstr(m.text, "(Y/N)")) continue;
        ++questions;
        EXPECT_NE(std::string(catalog_get(m.set, m.number, m.text)).find(named), std::string::npos)
            << where(m) << " does not offer " << named;
    }
    EXPECT_EQ(questions, 4);
}

TEST_P(NlsCatalogs, FileFitsTheLoader) {
    const std::string data = slurp(file());
    ASSERT_FALSE(data.empty()) << file();
    EXPECT_LE(data.size(), CATALOG_FILE_MAX);
    EXPECT_EQ(data.back(), '\n') << "a last line without a line feed is lost";
    EXPECT_TRUE(valid_utf8(data));
    EXPECT_EQ(data.find('\r'), std::string::npos);
    EXPECT_EQ(data.find('\0'), std::string::npos);

    std::set<std::pair<int, int>> seen;
    std::istringstream lines(data);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        std::size_t colon = line.find(':');
        std::size_t dot = line.find('.');
        ASSERT_TRUE(colon != std::string::npos && dot < colon) << line;
        int set = std::atoi(line.substr(0, dot).c_str());
        int number = std::atoi(line.substr(dot + 1, colon - dot - 1).c_str());
        EXPECT_NE(message_default(set, number), nullptr) << "no such message: " << line;
        EXPECT_TRUE(seen.insert({set, number}).second) << "duplicate, the first one wins: " << line;
        // Only these escapes are meant; any other backslash pair is no escape.
        for (std::size_t i = colon + 1; i < line.size(); ++i) {
            if (line[i] != '\\') continue;
            ASSERT_LT(i + 1, line.size()) << line;
            EXPECT_NE(std::strchr("nt\\", line[i + 1]), nullptr) << line;
            ++i;
        }
    }
    EXPECT_LE(seen.size(), static_cast<std::size_t>(CATALOG_RECORDS));
}

INSTANTIATE_TEST_SUITE_P(Languages, NlsCatalogs, ::testing::ValuesIn(LANGUAGES),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A catalog added to nls/ is tested only when it is listed above.
TEST(NlsCatalogList, EveryShippedCatalogIsTested) {
    const std::string nls = nls_host_dir();
    ASSERT_FALSE(nls.empty()) << "MOVRA_TEST_SOURCE must name the source tree";
    std::set<std::string> listed(std::begin(LANGUAGES), std::end(LANGUAGES));
    std::set<std::string> shipped;
    for (const auto& entry : fs::directory_iterator(nls))
        if (entry.is_directory()) shipped.insert(entry.path().filename().string());
    EXPECT_EQ(shipped, listed);
}

}  // namespace
