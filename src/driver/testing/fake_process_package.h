// A recording stand-in of the dispatcher for the driver's tests: every call
// is kept with the current directory and the options it was made under;
// /LOOK and /UP are kept as calls of their modes, their words joined.
#pragma once

#include <string>
#include <vector>

struct package_call {
    std::string package;
    int mode;
    std::string cwd;  // dos_getcwd() at the time of the call
    int force;
    int extract_only;
};

// The calls since the last reset_package_calls().
const std::vector<package_call>& package_calls();
// Forgets the calls; the next calls return `results` in turn, then EXIT_OK.
void reset_package_calls(std::vector<int> results = {});
