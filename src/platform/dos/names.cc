// Names and stamps: DOS holds only its own names, and a handle tells a
// file's time and size.
#include "platform/platform.h"

namespace {

// 5700h on the handle in BX: the file's time in CX and its date in DX.
inline bool file_time(unsigned handle, unsigned long& when) {
    unsigned ax = 0x5700, cx, dx;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx), "=@ccc"(carry) : "b"(handle));
    when = (dx & 0xFFFFul) << 16 | (cx & 0xFFFF);
    return !carry;
}

// 4202h on the handle in BX with CX:DX = 0: to the file's end, whose
// offset, the size, DX:AX then gives.
inline bool file_size(unsigned handle, unsigned long& size) {
    unsigned ax = 0x4202, dx = 0;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "=@ccc"(carry) : "b"(handle), "c"(0u));
    size = (dx & 0xFFFFul) << 16 | (ax & 0xFFFF);
    return !carry;
}

}  // namespace

int dos_host_names() { return 0; }

int dos_note_member(const char*, const char*) { return 0; }

int dos_settle_names() { return 0; }

int dos_stamp_file(const char* path, dos_stamp* stamp) {
    const int handle = dos_open_read(path);
    if (handle < 0) return -1;
    unsigned long time, size;
    const bool stamped = file_time(static_cast<unsigned>(handle), time) && file_size(static_cast<unsigned>(handle), size);
    dos_close(handle);
    if (!stamped) return -1;
    stamp->time = time;
    stamp->size = size;
    return 0;
}
