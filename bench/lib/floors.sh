# Sourced by bench/dosfloor and bench/doscycles from the source tree's top:
# builds movra-dos and MOVRA.EXE into build-bench/ and assembles the floors
# (bench/floors/*.asm) into build-bench/floors/. Sets `build`.
. scripts/lib/deps.sh
ensure_deps dosbox zip nasm

build=$PWD/build-bench
cmake -S "$PWD" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVRA_TESTS=OFF -DMOVRA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target movra-dos movra_dos -j2 >"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log"; exit 1; }
mkdir -p "$build/floors"
for asm in bench/floors/*.asm; do
  name=$(basename "$asm" .asm)
  nasm -f bin -I bench/floors/ -o "$build/floors/${name^^}.COM" "$asm"
done
