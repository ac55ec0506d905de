// Keys: from a terminal one at a time without Enter, type-ahead discarded;
// from a pipe or file one byte a key, in order, nothing discarded.
#include "platform/platform.h"
#include "platform/posix_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int read_key() {
    unsigned char c = 0;
    bool tty = isatty(0);
    termios saved{};
    if (tty && tcgetattr(0, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    } else {
        tty = false;
    }
    ssize_t n;
    do n = read(0, &c, 1);
    while (n < 0 && errno == EINTR);
    if (tty) tcsetattr(0, TCSANOW, &saved);
    return n == 1 ? c : 0;  // end of input answers as no key
}

void console_write(char c) {
    std::fflush(stdout);
    ssize_t n;
    do n = write(1, &c, 1);
    while (n < 0 && errno == EINTR);
}

}  // namespace

int dos_kbhit() {
    if (!isatty(0)) return 0;
    // Keys typed without Enter wait in the line editor; only a raw
    // terminal hands them over, so look with line editing off.
    termios saved{};
    if (tcgetattr(0, &saved) != 0) return 0;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    pollfd p{0, POLLIN, 0};
    int waiting = poll(&p, 1, 0) == 1 && (p.revents & POLLIN) ? 1 : 0;
    tcsetattr(0, TCSANOW, &saved);
    return waiting;
}

int dos_getch() { return read_key(); }

int dos_getche() {
    int c = read_key();
    if (c != 0) console_write(static_cast<char>(c));
    return c;
}

void dos_putch(int c) { console_write(static_cast<char>(c)); }

namespace posix {

bool fault_here() {
    static long countdown = [] {
        const char* v = std::getenv("MOVRA_FAULT_AT");
        return v ? std::atol(v) : 0L;
    }();
    if (countdown <= 0) return false;
    return --countdown == 0;
}

}  // namespace posix
