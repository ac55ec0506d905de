// Paths as DOS takes them, and their canonical names.
#pragma once

#include "crt/int21.h"

#include <cstddef>

namespace dos {

// Moves on at every change of the current drive or directory and after every
// program run (DOS keeps one current directory for all programs, and a
// program may SUBST or JOIN): a canonical name found before may be stale.
extern unsigned names_epoch;

// A DOS path: '/' turned into '\'. False when it is longer than DOS takes.
bool dos_form(const char* path, char (&out)[PATH_BYTES]);
// The same without a copy where none is needed: `path` itself when it holds
// no '/', else its DOS form in `out`; nullptr when it is too long.
const char* dos_path(const char* path, char (&out)[PATH_BYTES]);

// The canonical form DOS gives a path (TRUENAME) into out, with its length;
// 0 when it gives none.
std::size_t truename_of(const char* path, char (&out)[PATH_BYTES]);

// Where the last part of the n bytes at `path` begins: after its last '\',
// '/' or ':', else at 0.
std::size_t name_at(const char* path, std::size_t n);

}  // namespace dos
