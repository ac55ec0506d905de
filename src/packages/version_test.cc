/*
 * Checks compare_versions in three ways: a table of pairs in strict order, a table of texts
 * spelled differently that must rank equal, and a set whose pairs and triples must agree with each
 * other. The tables pin down single rules with known answers. The set needs no expected answers
 * and shows where two rules contradict each other.
 */
#include "packages/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the sign of a comparison has a meaning, not its size, so results are cut to -1, 0 or 1
// before two of them are compared.
int sign(int n) { return (n > 0) - (n < 0); }

TEST(Version, OrdersAsPublishersNumberReleases) {
    // older, newer; each pair is also checked the other way round
    struct Case {
        // Strings rather than pointers, since some cases are built at run time, such as the 5000
        // nines.
        std::string older, newer;
    } cases[] = {
        {"1.9", "1.10"},
        {"2.0~rc1", "2.0"},
        {"1.0", "1.0a"},
        {"1.0", "1.0.1"},
        {"1.0", "1.0.0"},
        {"0.9", "1"},
        {"1.0~", "1.0"},
        {"1.0~~", "1.0~"},
        {"1.0~~", "1.0~a"},
        {"1.0~rc1", "1.0~rc2"},
        {"1.0~beta", "1.0~rc"},
        {"1.0A", "1.0b"},
        {"1.0a", "1.0+"},       // letters before other characters
        {"1.0z", "1.0-"},
        {"1.0-", "1.0."},       // other characters by their code
        {"1.0.", "1.0_"},
        {"1a", "1."},
        {"1z", "1\xe9"},        // a byte of a code page is no letter
        {"", "a"},
        {"~", ""},
        {"1", "a1"},
        {"1.2b3", "1.2b10"},
        {"9a", "10"},           // the first difference decides
        {"R3.9", "r4"},
        {"1.99999999999999999999998", "1.99999999999999999999999"},
        {"99999999999999999999999999999", "100000000000000000000000000000"},
        {"1.18446744073709551615", "1.18446744073709551616"},   // past 64 bits
        {"4294967295", "4294967296"},                            // past 32 bits
        {"1." + std::string(5000, '9'), "1.1" + std::string(5000, '0')},
        {"2024.01.31", "2024.02.01"},
    };
    for (const Case& c : cases) {
        // For "1.0" and "1.0.0" the first text ends (weight 0) where the second has '.' (46 + 256
        // = 302), giving -302.
        EXPECT_LT(compare_versions(c.older.c_str(), c.newer.c_str()), 0) << c.older << " < " << c.newer;
        EXPECT_GT(compare_versions(c.newer.c_str(), c.older.c_str()), 0) << c.newer << " > " << c.older;
    }
}

TEST(Version, EqualTexts) {
    struct Case {
        std::string a, b;
    } cases[] = {
        {"1.01", "1.1"},
        {"1.0a", "1.0A"},
        {"", ""},
        {"", "0"},
        {"1.0", "1.00"},
        {"007", "7"},
        {"1.000000000000000000000000000001", "1.1"},
        {"BETA2", "beta02"},
        {std::string(3000, '0') + "12", "12"},
    };
    for (const Case& c : cases) {
        // "1.01" equals "1.1" because the zero is skipped before the digits are compared; ""
        // equals "0" likewise.
        EXPECT_EQ(compare_versions(c.a.c_str(), c.b.c_str()), 0) << c.a << " = " << c.b;
        EXPECT_EQ(compare_versions(c.b.c_str(), c.a.c_str()), 0) << c.b << " = " << c.a;
    }
}

TEST(Version, IsAnOrder) {
    // Every pair of a small set compares consistently: antisymmetric and
    // transitive, so a sort by it is well defined.
    const std::string set[] = {"", "~", "0", "1", "1~", "1.0", "1.0~rc1", "1.0a", "1.0A", "1.0+", "1.0.1",
                               "1.01", "1.1", "1.10", "1.9", "a", "A1", "1a", "1.", "~~", "10", "9a"};
    for (const std::string& a : set)
        for (const std::string& b : set) {
            // When a and b are the same text, only 0 equals its own negative, so this also checks
            // that each text equals itself.
            EXPECT_EQ(sign(compare_versions(a.c_str(), b.c_str())), -sign(compare_versions(b.c_str(), a.c_str()))) << a << " / " << b;
            // The work grows with the cube of the set: 22 texts make 10648 triples.
            for (const std::string& c : set) {
                // Equal neighbours count too, so "1.01", "1.1", "1.10" is a chain that gets
                // checked.
                if (compare_versions(a.c_str(), b.c_str()) <= 0 && compare_versions(b.c_str(), c.c_str()) <= 0) {
                    EXPECT_LE(compare_versions(a.c_str(), c.c_str()), 0) << a << " <= " << b << " <= " << c;
                }
            }
        }
}

}  // namespace
