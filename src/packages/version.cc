#include "packages/version.h"

#include "base/text.h"

namespace {

// Where a character of a non-digit run sorts: the end of the run (a digit,
// or the end of the text) is 0.
int weight(char c) {
    if (c == '\0' || is_digit(c)) return 0;
    if (c == '~') return -1;
    if (is_letter(c)) return fold_upper(c);
    return static_cast<unsigned char>(c) + 256;
}

}  // namespace

int compare_versions(const char* a, const char* b) {
    while (*a || *b) {
        for (;;) {
            const int wa = weight(*a), wb = weight(*b);
            if (wa != wb) return wa - wb;
            if (wa == 0) break;  // both runs ended
            ++a;
            ++b;
        }
        // Numbers of any length: without their leading zeros, the longer
        // is the greater; of equal length, the first differing digit decides.
        while (*a == '0') ++a;
        while (*b == '0') ++b;
        int first_difference = 0;
        for (; is_digit(*a) && is_digit(*b); ++a, ++b)
            if (first_difference == 0) first_difference = *a - *b;
        if (is_digit(*a)) return 1;
        if (is_digit(*b)) return -1;
        if (first_difference != 0) return first_difference;
    }
    return 0;
}
