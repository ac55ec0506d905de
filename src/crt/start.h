// What the start-up found: the program's PSP, its own path and its
// environment.
#pragma once

namespace crt {

// The program segment prefix.
extern unsigned psp_segment;

// The program's own path as DOS gave it at the start (argument zero).
const char* own_path();

// The environment as DOS gave it: NAME=VALUE strings one after another,
// each with its zero byte, and an empty one last; null until the start-up
// has read it.
const char* environment_strings();

}  // namespace crt
