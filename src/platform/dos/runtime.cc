// What the C++ language needs at run time, for a program without
// exceptions: memory that runs out ends MOVRA with a message, as every
// failure that libstdc++ would have thrown does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void out_of_memory() {
    static const char text[] = "Insufficient memory.\r\n";
    // Standard error is NUL while an outside program's output is kept off
    // the console; the console is where this must be seen.
    static const char console_name[] = "CON";
    const dos::regs opened = dos::call(0x3D01, 0, 0, dos::offset_of(console_name));
    (void)write(opened.carry ? 2 : static_cast<int>(opened.ax), text, sizeof text - 1);
    _exit(7);  // insufficient memory
}

// What the deepest work below one package operation takes of the stack,
// calls of the C library and DOS's Ctrl-C clean-up included, which runs on
// it too; a nested package operation asks again for its own. From the
// link's stack use (-fstack-usage): a removal 5.2 KB below the check (its
// folder list 2 KB), the 7z listing's conversion 5.1 KB (its 4 KB line),
// Ctrl-C's clean-up 1.0 KB, and room for an interrupt handler that keeps to
// the stack it finds.
constexpr unsigned STACK_RESERVE = 7168;

[[noreturn]] void library_fault(const char* what) {
    (void)write(2, what, std::strlen(what));
    (void)write(2, "\r\n", 2);
    _exit(255);
}

}  // namespace

// The stack grows down from __stack_top to the zeroed data's end (dos.ld).
extern "C" char __stack_limit[];

void dos_check_stack() {
    std::uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    if ((sp & 0xFFFF) >= reinterpret_cast<std::uintptr_t>(__stack_limit) + STACK_RESERVE) return;
    std::fflush(stdout);  // what was said before, then why it ends
    out_of_memory();
}

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    out_of_memory();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { out_of_memory(); }
void __throw_bad_array_new_length() { out_of_memory(); }
void __throw_length_error(const char*) { out_of_memory(); }
void __throw_logic_error(const char* what) { library_fault(what); }
void __throw_out_of_range(const char* what) { library_fault(what); }
void __throw_out_of_range_fmt(const char* what, ...) { library_fault(what); }
void __throw_invalid_argument(const char* what) { library_fault(what); }
void __throw_bad_function_call() { library_fault("bad function call"); }
}  // namespace std

extern "C" {
// Objects with static storage are never destroyed: MOVRA ends by exit().
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
[[noreturn]] void __cxa_pure_virtual() { library_fault("pure virtual call"); }
}
