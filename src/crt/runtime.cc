// What the C++ language needs at run time, for a program without
// exceptions: memory that runs out ends MOVRA with a message, as every
// failure that libstdc++ would have thrown does.
#include "crt/runtime.h"

#include "crt/int21.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

void crt::out_of_memory() {
    static const char text[] = "Insufficient memory.\r\n";
    // Standard error is NUL while an outside program's output is kept off
    // the console; the console is where this must be seen.
    static const char console_name[] = "CON";
    const dos::path_result opened = dos::open(console_name, 1);
    (void)write(opened.carry ? 2 : static_cast<int>(opened.ax), text, sizeof text - 1);
    _exit(7);  // insufficient memory
}

namespace {

[[noreturn]] void library_fault(const char* what) {
    (void)write(2, what, std::strlen(what));
    (void)write(2, "\r\n", 2);
    _exit(255);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    crt::out_of_memory();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { crt::out_of_memory(); }
void __throw_bad_array_new_length() { crt::out_of_memory(); }
void __throw_length_error(const char*) { crt::out_of_memory(); }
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
