#!/usr/bin/env bash
# Builds newlib from Debian's newlib-source for 16-bit real-mode code
# (g++ -m16) and installs it under PREFIX. A stamp holding the tarball's
# name and this script's checksum makes later builds reuse it.
# Usage: build-newlib.sh PREFIX
set -euo pipefail
prefix=$1
tarball=$(ls /usr/src/newlib/newlib-*.tar.* 2>/dev/null | head -n1)
[ -n "$tarball" ] || { echo "newlib-source is not installed" >&2; exit 1; }
stamp="$(basename "$tarball") $(sha256sum "$0" | cut -c1-16)"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp" ]; then
  exit 0
fi
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
tar -xf "$tarball" -C "$work"
src=$(ls -d "$work"/newlib-*/)
# The assembly routines for the 386 are 32-bit code and take their
# arguments on the stack: the C versions are used instead.
sed -i -e 's/^\t\tmachine_dir=i386$/\t\tmachine_dir=/' -e 's/^\t\tlibm_machine_dir=i386$/\t\tlibm_machine_dir=/' \
  -e 's/^\t\tmach_add_setjmp=true$//' "$src/newlib/configure.host"
flags="-m16 -march=i386 -Os -mregparm=3 -mpreferred-stack-boundary=2 -ffreestanding -fno-pic"
flags="$flags -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -w"
mkdir "$work/obj"
cd "$work/obj"
"$src/configure" --target=i386-elf --prefix="$prefix" --disable-multilib \
  --disable-newlib-supplied-syscalls --enable-newlib-nano-formatted-io \
  --enable-newlib-nano-malloc --disable-newlib-io-float --disable-newlib-multithread \
  --enable-lite-exit --disable-nls \
  CC_FOR_TARGET="gcc" CFLAGS_FOR_TARGET="$flags" \
  AR_FOR_TARGET=ar RANLIB_FOR_TARGET=ranlib AS_FOR_TARGET="as --32" \
  LD_FOR_TARGET="ld -m elf_i386" NM_FOR_TARGET=nm >configure.log 2>&1 \
  || { tail -n 30 configure.log >&2; exit 1; }
make -j"$(nproc)" all-target-newlib >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
make install-target-newlib >install.log 2>&1 || { tail -n 20 install.log >&2; exit 1; }
cd /
rm -rf "$work"
echo "$stamp" >"$prefix/stamp"
