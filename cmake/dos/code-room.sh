#!/bin/sh
# Prints how much of its one 64 KB code segment a DOS program leaves free.
# Usage: code-room.sh PROGRAM.elf NAME
set -eu
code=$(size -A "$1" | awk '$1 == ".text" { print $2 }')
segment=65536
room=$((segment - code))
echo "$2: code $code of $segment bytes, $room bytes ($((room / 1024)) KB) left"
if [ "$room" -lt 12288 ]; then
  echo "$2: warning: less than 12 KB of code room left"
fi
