#include "packages/version.h"

#include "base/text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where a character of a non-digit run sorts; `at_end` is the end of the
// run (a digit, or the end of the text).
int weight(char c, bool at_end) {
    if (at_end) return 0;
    if (c == '~') return -1;
    if (is_letter(c)) return static_cast<unsigned char>(fold_upper(c));
    return static_cast<unsigned char>(c) + 256;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        for (;;) {
            const bool end_a = i == a.size() || is_digit(a[i]);
            const bool end_b = j == b.size() || is_digit(b[j]);
            if (end_a && end_b) break;
            const int wa = weight(end_a ? '\0' : a[i], end_a);
            const int wb = weight(end_b ? '\0' : b[j], end_b);
            if (wa != wb) return wa - wb;
            ++i;
            ++j;
        }
        // Numbers of any length: without their leading zeros, the longer
        // is the greater; of equal length, the first differing digit decides.
        while (i < a.size() && a[i] == '0') ++i;
        while (j < b.size() && b[j] == '0') ++j;
        int first_difference = 0;
        for (; i < a.size() && j < b.size() && is_digit(a[i]) && is_digit(b[j]); ++i, ++j)
            if (first_difference == 0) first_difference = a[i] - b[j];
        if (i < a.size() && is_digit(a[i])) return 1;
        if (j < b.size() && is_digit(b[j])) return -1;
        if (first_difference != 0) return first_difference;
    }
    return 0;
}
