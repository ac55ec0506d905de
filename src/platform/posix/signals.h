// The signals that end MOVRA, and what the handler must know when one comes.
#pragma once

#include <csignal>

namespace posix {

// Signals: SIGINT, SIGTERM and SIGHUP end MOVRA with 128+signal after the
// running program is stopped, the terminal restored and every registered
// path removed.
void trap_signals();
// Blocks those signals (keeping the old mask in *old), or sets *old back.
void block_signals(bool block, sigset_t* old);
// The program now running, stopped on a signal (with its group when it has one).
void child_started(int pid, bool own_group);
void child_ended();
// A question waits for its key: a signal ends its line first.
void question_pending(bool open);

}  // namespace posix
