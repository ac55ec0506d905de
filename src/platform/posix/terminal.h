// The terminal as MOVRA leaves it.
#pragma once

namespace posix {

// Gives the terminal its line editing back (before a program starts, and
// when MOVRA ends).
void leave_raw_keys();

}  // namespace posix
