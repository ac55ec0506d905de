// The program search's memory.
#pragma once

namespace posix {

// Forgets all that the memos and the program search learnt, as at start-up
// (for tests: each starts where a run of MOVRA does).
void start_afresh();

}  // namespace posix
