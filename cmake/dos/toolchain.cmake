# MOVRA.EXE: the host's g++ in its 16-bit mode (-m16: real-mode code with
# 32-bit operations, for a 386 or later), newlib built the same way, nasm
# for the start-up, and ld writing an MZ program through dos.ld (its code
# and data segments share offsets, hence --no-check-sections).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# libstdc++'s headers come from the host compiler's 32-bit configuration;
# the C headers from newlib.
execute_process(COMMAND g++ -m32 -E -x c++ - -v INPUT_FILE /dev/null
                ERROR_VARIABLE _movra_search OUTPUT_QUIET)
string(REGEX MATCH "search starts here:\n(.*)End of search list" _movra_list "${_movra_search}")
string(REGEX MATCHALL " (/[^\n]*)" _movra_dirs "${CMAKE_MATCH_1}")
set(_movra_includes "")
foreach(_dir IN LISTS _movra_dirs)
  string(STRIP "${_dir}" _dir)
  if(_dir MATCHES "/c\\+\\+/")
    string(APPEND _movra_includes " -isystem ${_dir}")
  elseif(_dir MATCHES "/gcc/.*/include$")
    set(_movra_gcc_include "${_dir}")
  endif()
endforeach()
set(MOVRA_DOS_CXX_FLAGS
  "-m16 -march=i386 -Os -mregparm=3 -mpreferred-stack-boundary=2 -ffreestanding -fno-pic \
-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables \
-ffunction-sections -fdata-sections -flto -nostdinc -nostdinc++${_movra_includes} \
-isystem ${CMAKE_CURRENT_LIST_DIR}/include -isystem ${MOVRA_NEWLIB}/i386-elf/include \
-isystem ${_movra_gcc_include}")
set(CMAKE_CXX_FLAGS_INIT "${MOVRA_DOS_CXX_FLAGS}")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "")
set(CMAKE_CXX_LINK_EXECUTABLE
  "g++ <FLAGS> <LINK_FLAGS> -nostdlib -no-pie -Wl,-m,elf_i386 -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/../../src/crt/dos.ld -Wl,--gc-sections -Wl,--no-check-sections -Wl,-z,noexecstack \
-Wl,-Map=<TARGET>.map <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
