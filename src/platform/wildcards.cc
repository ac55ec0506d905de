/*
 * Matches names against DOS patterns in one pass without recursion, tries a pattern ending in .*
 * again without those two characters for names that have no dot, and orders names for listing.
 */
#include "platform/wildcards.h"

#include "base/text.h"
#include "platform/platform.h"

namespace {

bool match_here(std::string_view pat, std::string_view name) {
    // Iterative * matching with one back-track point.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || fold_upper(pat[p]) == fold_upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // The last star takes one character more and matching resumes behind it: *AB on AAB
            // fails at the second A, then matches from there.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

}  // namespace

bool wildcard_match(std::string_view pat, std::string_view name) {
    if (match_here(pat, name)) return true;
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return match_here(pat.substr(0, pat.size() - 2), name);
    return false;
}

bool search_order(std::string_view x, std::string_view y) {
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (fold_upper(x[i]) != fold_upper(y[i])) return fold_upper(x[i]) < fold_upper(y[i]);
    // The byte comparison settles names equal but for case, so A.TXT comes before a.txt.
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}
