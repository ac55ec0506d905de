// The order of package versions, for telling an upgrade from a downgrade.
#pragma once

// Compares two versions part by part, each part a run of non-digits and
// then a run of digits. Non-digit runs go character by character: '~'
// first, then the end of the run, then letters (without regard to case),
// then every other character by its code. Digit runs go by their numbers,
// of any length (leading zeros do not count, an empty run is 0). Returns a
// negative number when a is older, 0 when they are equal, a positive
// number when a is newer.
int compare_versions(const char* a, const char* b);
