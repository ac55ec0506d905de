#!/bin/sh
# Fails when the link of a DOS program took one of the string routines of
# src/crt (strings.asm, strings.cc) from newlib instead: the compiler may
# call one that the link has compiled into every caller, and newlib's loops
# cost an emulated program several times the string instruction.
# Usage: own-routines.sh PROGRAM.elf.map NAME
set -eu
routines='memcpy|memmove|memset|memchr|memcmp|memccpy|strlen|strchr|strrchr|strcmp|strncmp|strcpy|strncpy|strpbrk|strstr'
taken=$(sed -n 's/.*libc\.a(lib_a-\([a-z]*\)\.o)$/\1/p' "$1" | grep -Ex "$routines" | sort -u | tr '\n' ' ')
if [ -n "$taken" ]; then
  echo "$2: the link took newlib's $taken- src/crt has its own" >&2
  exit 1
fi
