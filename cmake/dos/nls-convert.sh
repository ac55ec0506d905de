#!/usr/bin/env bash
# One message catalog of nls/ (UTF-8) for DOS: in the language's DOS code
# page, one byte a character, with DOS line ends. Nothing is replaced: a
# character the code page lacks stops the build with the catalog's name and
# line, and so does a catalog the loader would cut short.
# Usage: nls-convert.sh CATALOG CODEPAGE OUTPUT
set -euo pipefail
export LC_ALL=C
if [ $# -ne 3 ]; then
  echo "usage: nls-convert.sh CATALOG CODEPAGE OUTPUT" >&2
  exit 2
fi
catalog=$1 codepage=$2 output=$3
# What the loader holds: a read of 8191 bytes means too large; 128 records.
file_max=8190
records_max=128

fail() {
  echo "$catalog: $*" >&2
  rm -f "$output.tmp"
  exit 1
}

[ -r "$catalog" ] || fail "cannot read the catalog"
printf 'A' | iconv -f UTF-8 -t "CP$codepage" >/dev/null 2>&1 || fail "iconv does not know code page $codepage"

# iconv names no line; look for the lines it refuses, one by one.
if ! iconv -f UTF-8 -t "CP$codepage" "$catalog" >/dev/null 2>&1; then
  n=0 bad=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if ! printf '%s' "$line" | iconv -f UTF-8 -t "CP$codepage" >/dev/null 2>&1; then
      echo "$catalog:$n: a character with no place in code page $codepage (or not UTF-8): $line" >&2
      bad=$((bad + 1))
    fi
  done <"$catalog"
  fail "$bad line(s) cannot be written in code page $codepage"
fi

mkdir -p "$(dirname "$output")"
# The comment that names the encoding names the code page instead.
sed -e "/^#/s/UTF-8/code page $codepage/" -e 's/\r*$/\r/' "$catalog" |
  iconv -f UTF-8 -t "CP$codepage" >"$output.tmp" || fail "conversion to code page $codepage failed"

size=$(wc -c <"$output.tmp")
[ "$size" -le "$file_max" ] ||
  fail "$size bytes in code page $codepage, more than the $file_max a catalog may hold"
records=$(grep -c '^[0-9][0-9]*\.[0-9]*:' "$output.tmp" || true)
[ "$records" -le "$records_max" ] ||
  fail "$records messages, more than the $records_max a catalog may hold"

# MOVRA compares the pressed key, folded from a-z, with one byte.
yes_line=$(grep -n -m1 '^0*4\.0*:' "$output.tmp" || true)
if [ -n "$yes_line" ]; then
  yes=${yes_line#*:}
  yes=${yes#*:}
  yes=${yes%$'\r'}
  case $yes in
    [A-Z]) ;;
    *) fail "line ${yes_line%%:*}: the yes letter (message 4.0) must be one letter A to Z" ;;
  esac
fi

mv -f "$output.tmp" "$output"
