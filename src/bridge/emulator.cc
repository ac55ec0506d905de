// One DOSBox run: a private scratch folder, the emulator in its own process
// group with a time limit, its result read back, everything removed after.
//
// The emulator is started and watched here, not by the platform's
// supervisor (dos_run_timed, platform/posix/process.cc), which cannot serve
// it: that one starts a program found the DOS way, with MOVRA's environment,
// handles and working directory, through posix_spawn, which cannot have the
// system kill the child when its parent dies (PR_SET_PDEATHSIG: DOSBox must
// not outlive a bridge that was killed); and its signal handler ends MOVRA
// with exit code 128 + the signal, where the bridge ends by the signal
// itself once the emulator is gone and the scratch folder removed, so that
// the shell that started it sees the interrupt. With nothing else to do
// meanwhile, the bridge waits for the emulator's end, a signal and its time
// limit in one sigtimedwait rather than by polling.
#include "bridge/bridge.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t COPY_CHUNK = 65536;
constexpr std::size_t LOG_TAIL_CHARS = 160;
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void fail_line(const std::string& what) { std::fprintf(stderr, "movra-dos: %s\n", what.c_str()); }

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (!write_all(fd, data, size)) {
        close(fd);
        return false;
    }
    return close(fd) == 0;
}

bool read_file(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[COPY_CHUNK];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;  // the read's reason, not the close's
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

// DOSBox names the files it creates in upper case.
bool read_dos_file(const std::string& folder, const char* name, std::string& out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    std::string found;
    while (dirent* e = readdir(d))
        if (strcasecmp(e->d_name, name) == 0) found = e->d_name;
    closedir(d);
    return !found.empty() && read_file(folder + "/" + found, out);
}

// The scratch folder holds only files the bridge and DOSBox wrote.
void remove_scratch(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::string p = folder + "/" + e->d_name;
            if (unlink(p.c_str()) != 0 && errno == EISDIR) (void)rmdir(p.c_str());
        }
        closedir(d);
    }
    (void)rmdir(folder.c_str());
}

// The last line the emulator logged, to say why it gave no result.
std::string log_tail(const std::string& log) {
    std::string text;
    if (!read_file(log, text)) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::size_t nl = text.find_last_of("\r\n");
    std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
    if (last.size() > LOG_TAIL_CHARS) last.resize(LOG_TAIL_CHARS);
    return last;
}

// One run of the emulator: where it works, and how it ended.
struct emulator_run {
    std::string scratch, conf, log;
    const char* program = nullptr;
    unsigned limit = 0;  // seconds
    pid_t pid = -1;
    bool exec_failed = false;
    int exec_errno = 0;
    int status = 0;
    int stop_signal = 0;
    bool timed_out = false;
};

// What the run left in the scratch folder.
struct emulator_result {
    std::string out, rc, dump, tail;
    bool have_out = false, have_rc = false;
};

// DOS standard input: the named file's bytes, read before anything is
// made, so that a file that cannot be read costs no emulator start.
bool read_input(const dos_job& job, std::string& input) {
    if (job.input.empty() || read_file(job.input, input)) return true;
    fail_line("cannot read " + job.input + " (MOVRA_DOS_STDIN): " + std::strerror(errno));
    return false;
}

// Signals that stop the bridge are taken in order, so that the emulator
// is killed and the scratch folder removed first.
bool block_signals(sigset_t& waited, sigset_t& old) {
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (int s : HANDLED_SIGNALS) sigaddset(&waited, s);
    if (sigprocmask(SIG_BLOCK, &waited, &old) == 0) return true;
    fail_line(std::string("cannot block signals: ") + std::strerror(errno));
    return false;
}

// A private folder in TMPDIR, by its whole path: the emulator starts
// inside it, so a relative TMPDIR must not be read from there.
bool make_scratch(std::string& scratch) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string templ = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/movra-dos.XXXXXX";
    std::vector<char> tbuf(templ.begin(), templ.end());
    tbuf.push_back('\0');
    if (!mkdtemp(tbuf.data())) {
        fail_line("cannot make a scratch folder " + templ + ": " + std::strerror(errno));
        return false;
    }
    scratch = tbuf.data();
    if (scratch[0] != '/') {
        char* absolute = realpath(tbuf.data(), nullptr);
        if (!absolute) {
            fail_line("cannot find the scratch folder " + scratch + ": " + std::strerror(errno));
            (void)rmdir(tbuf.data());
            return false;
        }
        scratch = absolute;
        std::free(absolute);
    }
    return true;
}

// The batch files, the input, the two helper programs and the emulator's
// configuration.
bool fill_scratch(const dos_job& job, const emulator_run& run, const std::string& input) {
    std::string batch = run_batch(job);
    std::string line = line_batch(job);
    std::string conf_text = dosbox_conf();
    if (write_file(run.scratch + "/RUN.BAT", batch.data(), batch.size()) &&
        write_file(run.scratch + "/LINE.BAT", line.data(), line.size()) &&
        write_file(run.scratch + "/IN.TXT", input.data(), input.size()) &&
        write_file(run.scratch + "/STDIO.COM", STDIO_COM, STDIO_COM_SIZE) &&
        write_file(run.scratch + "/SCREEN.COM", SCREEN_COM, SCREEN_COM_SIZE) &&
        write_file(run.conf, conf_text.data(), conf_text.size()))
        return true;
    fail_line("cannot write into the scratch folder " + run.scratch + ": " + std::strerror(errno));
    return false;
}

std::vector<std::string> emulator_words(const dos_job& job, const emulator_run& run) {
    std::vector<std::string> argv = {run.program, "-conf", run.conf};
    if (const char* extra = std::getenv("MOVRA_DOSBOX_CONF"); extra && *extra) {
        argv.push_back("-conf");
        argv.push_back(extra);
    }
    argv.push_back("-noconsole");
    for (const std::string& c : startup_commands(job, run.scratch)) {
        argv.push_back("-c");
        argv.push_back(c);
    }
    return argv;
}

// The emulator's environment: no display, no audio, a home of its own
// (DOSBox writes a default configuration there), the host's PATH.
std::vector<std::string> emulator_environment(const emulator_run& run) {
    std::vector<std::string> envs = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + run.scratch};
    if (const char* path = std::getenv("PATH")) envs.push_back(std::string("PATH=") + path);
    return envs;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// Starts the emulator in the scratch folder, its output into the log, and
// waits until it runs (or tells why exec failed).
bool start_emulator(const dos_job& job, emulator_run& run, const sigset_t& old) {
    std::vector<std::string> argv = emulator_words(job, run);
    std::vector<std::string> envs = emulator_environment(run);
    std::vector<char*> args = pointers_to(argv);
    std::vector<char*> envp = pointers_to(envs);
    // Tells the bridge why exec failed, if it does.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        fail_line(std::string("cannot make a pipe: ") + std::strerror(errno));
        return false;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        fail_line(std::string("cannot start the emulator: ") + std::strerror(errno));
        close(pipefd[0]);
        close(pipefd[1]);
        return false;
    }
    if (pid == 0) {
        // Its own process group, so that the whole of it can be killed, and
        // killed too when the bridge dies without cleaning up.
        (void)setpgid(0, 0);
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(BRIDGE_FAILED);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int null_in = open("/dev/null", O_RDONLY);
        int logfd = open(run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_in < 0 || logfd < 0 || dup2(null_in, 0) < 0 || dup2(logfd, 1) < 0 || dup2(logfd, 2) < 0) {
            int e = errno;
            (void)!write(pipefd[1], &e, sizeof e);
            _exit(BRIDGE_FAILED);
        }
        (void)chdir(run.scratch.c_str());
        execvpe(run.program, args.data(), envp.data());
        int e = errno;
        (void)!write(pipefd[1], &e, sizeof e);
        _exit(BRIDGE_FAILED);
    }
    (void)setpgid(pid, pid);  // also from here: no race with the kill below
    close(pipefd[1]);
    ssize_t got;
    do got = read(pipefd[0], &run.exec_errno, sizeof run.exec_errno);
    while (got < 0 && errno == EINTR);
    close(pipefd[0]);
    run.pid = pid;
    run.exec_failed = got == static_cast<ssize_t>(sizeof run.exec_errno);
    return true;
}

// Waits for the emulator to end, a stopping signal or the time limit; the
// emulator's group is killed after any of them.
void wait_for_emulator(emulator_run& run, const sigset_t& waited) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += run.limit;
    for (;;) {
        pid_t w = waitpid(run.pid, &run.status, WNOHANG);
        if (w == run.pid) break;
        timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = deadline.tv_sec - now.tv_sec;
        left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0) {
            run.timed_out = true;
        } else {
            int s = sigtimedwait(&waited, nullptr, &left);
            if (s == SIGCHLD || (s < 0 && errno == EINTR)) continue;
            if (s < 0 && errno == EAGAIN) {
                run.timed_out = true;
            } else if (s > 0) {
                run.stop_signal = s;
            }
        }
        if (run.timed_out || run.stop_signal) {
            (void)kill(-run.pid, SIGKILL);
            while (waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    (void)kill(-run.pid, SIGKILL);  // anything the emulator left in its group
}

emulator_result collect_result(const emulator_run& run) {
    emulator_result r;
    r.have_rc = read_dos_file(run.scratch, "RC.TXT", r.rc);
    r.have_out = read_dos_file(run.scratch, "OUT.TXT", r.out);
    (void)read_dos_file(run.scratch, "SCREEN.BIN", r.dump);
    r.tail = log_tail(run.log);
    return r;
}

// Ends the bridge as the signal asks, now that nothing is left behind.
void end_by_signal(int stop_signal) {
    signal(stop_signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, stop_signal);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(stop_signal);
}

// The command's output on standard output and its ERRORLEVEL, or
// BRIDGE_FAILED after one line on standard error.
int report(const emulator_run& run, const emulator_result& result) {
    if (run.exec_failed) {
        fail_line(std::string("cannot start the emulator ") + run.program + ": " + std::strerror(run.exec_errno));
        return BRIDGE_FAILED;
    }
    if (run.timed_out) {
        fail_line("the DOS command did not end within " + std::to_string(run.limit) +
                  " seconds (MOVRA_DOS_TIMEOUT); the emulator was stopped");
        return BRIDGE_FAILED;
    }
    if (WIFSIGNALED(run.status)) {
        fail_line(std::string("the emulator ") + run.program + " was killed by signal " +
                  std::to_string(WTERMSIG(run.status)) + " before the command ended");
        return BRIDGE_FAILED;
    }
    int level = result.have_rc ? parse_errorlevel(result.rc) : -1;
    // What went to the screen came after what went to the file: DOSBox's
    // shell gives up the file for CON and never takes it back.
    int full = 0;
    std::string text = host_text(result.out);
    std::string shown = screen_text(result.dump, full);
    const bool output = screen_is_output(result.dump);
    if (output) {
        if (!shown.empty() && !text.empty() && text.back() != '\n') text += '\n';
        text += shown;
    }
    if (!text.empty() && !write_all(1, text.data(), text.size())) {
        fail_line(std::string("cannot write the output: ") + std::strerror(errno));
        return BRIDGE_FAILED;
    }
    // Text that only reached the screen (standard error, direct writes).
    if (!output && !shown.empty()) (void)write_all(2, shown.data(), shown.size());
    if (output && full && level >= 0)
        fail_line("the output that reached the DOS screen filled it; its first lines may be lost");
    if (level < 0) {
        std::string why = result.have_out ? "the DOS shell ended before the command returned (EXIT?)"
                                          : std::string(run.program) + " ran no DOS command: is it DOSBox?";
        if (!result.tail.empty()) why += " (last emulator message: " + result.tail + ")";
        fail_line(why);
        return BRIDGE_FAILED;
    }
    return level;
}

}  // namespace

int run_in_dosbox(const dos_job& job) {
    std::string input;
    if (!read_input(job, input)) return BRIDGE_FAILED;
    sigset_t waited, old;
    if (!block_signals(waited, old)) return BRIDGE_FAILED;
    emulator_run run;
    if (!make_scratch(run.scratch)) return BRIDGE_FAILED;
    run.conf = run.scratch + "/dosbox.conf";
    run.log = run.scratch + "/dosbox.log";
    run.program = std::getenv("MOVRA_DOSBOX");
    if (!run.program || !*run.program) run.program = "dosbox";
    if (!fill_scratch(job, run, input) || !start_emulator(job, run, old)) {
        remove_scratch(run.scratch);
        return BRIDGE_FAILED;
    }
    run.limit = timeout_seconds(std::getenv("MOVRA_DOS_TIMEOUT"));
    wait_for_emulator(run, waited);
    const emulator_result result = collect_result(run);
    remove_scratch(run.scratch);
    if (run.stop_signal) {
        end_by_signal(run.stop_signal);
        return BRIDGE_FAILED;
    }
    return report(run, result);
}
