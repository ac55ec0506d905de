// What the C++ runtime gives the DOS platform: the end that running out of
// memory takes, and where the stack ends.
#pragma once

namespace crt {

// Ends MOVRA with "Insufficient memory." on the console and exit code 7.
[[noreturn]] void out_of_memory();

}  // namespace crt

// The stack grows down from __stack_top to the zeroed data's end (dos.ld).
extern "C" char __stack_limit[];
