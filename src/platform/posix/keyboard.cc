// Keys: from a terminal one at a time without Enter, type-ahead discarded;
// from a pipe or file one byte a key, in order, nothing discarded.
#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal stays without line editing from the first key read until a
// program starts or MOVRA ends: switching back and forth between keys
// could strand a key in the line editor, where no read sees it.
volatile std::sig_atomic_t raw_active = 0;
termios saved_modes{};

void restore_on_signal(int sig) {
    posix::leave_raw_keys();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void enter_raw() {
    if (raw_active || !isatty(0) || tcgetattr(0, &saved_modes) != 0) return;
    static bool hooks = false;
    if (!hooks) {
        hooks = true;
        std::atexit(posix::leave_raw_keys);
        posix::trap_signals();  // restores the terminal too
        std::signal(SIGQUIT, restore_on_signal);
    }
    termios raw = saved_modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) raw_active = 1;
}

int read_key() {
    enter_raw();
    unsigned char c = 0;
    ssize_t n;
    posix::question_pending(true);
    do n = read(0, &c, 1);
    while (n < 0 && errno == EINTR);
    posix::question_pending(false);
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
    enter_raw();
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) ? 1 : 0;
}

int dos_getch() { return read_key(); }

int dos_getche() {
    int c = read_key();
    if (c != 0) console_write(static_cast<char>(c));
    return c;
}

void dos_putch(int c) { console_write(static_cast<char>(c)); }

namespace posix {

void leave_raw_keys() {
    if (!raw_active) return;
    (void)tcsetattr(0, TCSANOW, &saved_modes);
    raw_active = 0;
}

}  // namespace posix
