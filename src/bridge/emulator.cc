// One DOSBox run: a private scratch folder, the emulator in its own process
// group with a time limit, its result read back, everything removed after.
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

bool write_file(const std::string& path, const void* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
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

bool write_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = write(fd, s.data() + off, s.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int run_in_dosbox(const dos_job& job) {
    // DOS standard input: the named file's bytes, read before anything is
    // made, so that a file that cannot be read costs no emulator start.
    std::string input;
    if (!job.input.empty() && !read_file(job.input, input)) {
        fail_line("cannot read " + job.input + " (MOVRA_DOS_STDIN): " + std::strerror(errno));
        return BRIDGE_FAILED;
    }

    // Signals that stop the bridge are taken in order, so that the emulator
    // is killed and the scratch folder removed first.
    sigset_t waited, old;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (int s : HANDLED_SIGNALS) sigaddset(&waited, s);
    if (sigprocmask(SIG_BLOCK, &waited, &old) != 0) {
        fail_line(std::string("cannot block signals: ") + std::strerror(errno));
        return BRIDGE_FAILED;
    }

    const char* tmpdir = std::getenv("TMPDIR");
    std::string templ = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/movra-dos.XXXXXX";
    std::vector<char> tbuf(templ.begin(), templ.end());
    tbuf.push_back('\0');
    if (!mkdtemp(tbuf.data())) {
        fail_line("cannot make a scratch folder " + templ + ": " + std::strerror(errno));
        return BRIDGE_FAILED;
    }
    // The emulator starts inside the scratch folder: a relative TMPDIR must
    // not be read from there.
    std::string scratch = tbuf.data();
    if (scratch[0] != '/') {
        char* absolute = realpath(tbuf.data(), nullptr);
        if (!absolute) {
            fail_line("cannot find the scratch folder " + scratch + ": " + std::strerror(errno));
            (void)rmdir(tbuf.data());
            return BRIDGE_FAILED;
        }
        scratch = absolute;
        std::free(absolute);
    }
    const std::string conf = scratch + "/dosbox.conf";
    const std::string log = scratch + "/dosbox.log";
    std::string batch = run_batch(job);
    std::string line = line_batch(job);
    std::string conf_text = dosbox_conf();
    if (!write_file(scratch + "/RUN.BAT", batch.data(), batch.size()) ||
        !write_file(scratch + "/LINE.BAT", line.data(), line.size()) ||
        !write_file(scratch + "/IN.TXT", input.data(), input.size()) ||
        !write_file(scratch + "/STDIO.COM", STDIO_COM, STDIO_COM_SIZE) ||
        !write_file(scratch + "/SCREEN.COM", SCREEN_COM, SCREEN_COM_SIZE) ||
        !write_file(conf, conf_text.data(), conf_text.size())) {
        fail_line("cannot write into the scratch folder " + scratch + ": " + std::strerror(errno));
        remove_scratch(scratch);
        return BRIDGE_FAILED;
    }

    const char* program = std::getenv("MOVRA_DOSBOX");
    if (!program || !*program) program = "dosbox";
    std::vector<std::string> argv = {program, "-conf", conf};
    if (const char* extra = std::getenv("MOVRA_DOSBOX_CONF"); extra && *extra) {
        argv.push_back("-conf");
        argv.push_back(extra);
    }
    argv.push_back("-noconsole");
    for (const std::string& c : startup_commands(job, scratch)) {
        argv.push_back("-c");
        argv.push_back(c);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    // The emulator's environment: no display, no audio, a home of its own
    // (DOSBox writes a default configuration there), the host's PATH.
    std::vector<std::string> envs = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + scratch};
    if (const char* path = std::getenv("PATH")) envs.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Tells the bridge why exec failed, if it does.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        fail_line(std::string("cannot make a pipe: ") + std::strerror(errno));
        remove_scratch(scratch);
        return BRIDGE_FAILED;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        fail_line(std::string("cannot start the emulator: ") + std::strerror(errno));
        close(pipefd[0]);
        close(pipefd[1]);
        remove_scratch(scratch);
        return BRIDGE_FAILED;
    }
    if (pid == 0) {
        // Its own process group, so that the whole of it can be killed, and
        // killed too when the bridge dies without cleaning up.
        (void)setpgid(0, 0);
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(BRIDGE_FAILED);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int null_in = open("/dev/null", O_RDONLY);
        int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_in < 0 || logfd < 0 || dup2(null_in, 0) < 0 || dup2(logfd, 1) < 0 || dup2(logfd, 2) < 0) {
            int e = errno;
            (void)!write(pipefd[1], &e, sizeof e);
            _exit(BRIDGE_FAILED);
        }
        (void)chdir(scratch.c_str());
        execvpe(program, args.data(), envp.data());
        int e = errno;
        (void)!write(pipefd[1], &e, sizeof e);
        _exit(BRIDGE_FAILED);
    }
    (void)setpgid(pid, pid);  // also from here: no race with the kill below
    close(pipefd[1]);
    int exec_errno = 0;
    ssize_t got;
    do got = read(pipefd[0], &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    close(pipefd[0]);

    const unsigned limit = timeout_seconds(std::getenv("MOVRA_DOS_TIMEOUT"));
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += limit;
    int status = 0;
    int stop_signal = 0;
    bool timed_out = false;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = deadline.tv_sec - now.tv_sec;
        left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0) {
            timed_out = true;
        } else {
            int s = sigtimedwait(&waited, nullptr, &left);
            if (s == SIGCHLD || (s < 0 && errno == EINTR)) continue;
            if (s < 0 && errno == EAGAIN) {
                timed_out = true;
            } else if (s > 0) {
                stop_signal = s;
            }
        }
        if (timed_out || stop_signal) {
            (void)kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    (void)kill(-pid, SIGKILL);  // anything the emulator left in its group

    std::string out, rc, dump;
    bool have_rc = read_dos_file(scratch, "RC.TXT", rc);
    bool have_out = read_dos_file(scratch, "OUT.TXT", out);
    (void)read_dos_file(scratch, "SCREEN.BIN", dump);
    std::string tail = log_tail(log);
    remove_scratch(scratch);

    if (stop_signal) {
        // Ended as the signal asks, now that nothing is left behind.
        signal(stop_signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, stop_signal);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(stop_signal);
        return BRIDGE_FAILED;
    }
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        fail_line(std::string("cannot start the emulator ") + program + ": " + std::strerror(exec_errno));
        return BRIDGE_FAILED;
    }
    if (timed_out) {
        fail_line("the DOS command did not end within " + std::to_string(limit) +
                  " seconds (MOVRA_DOS_TIMEOUT); the emulator was stopped");
        return BRIDGE_FAILED;
    }
    if (WIFSIGNALED(status)) {
        fail_line(std::string("the emulator ") + program + " was killed by signal " +
                  std::to_string(WTERMSIG(status)) + " before the command ended");
        return BRIDGE_FAILED;
    }
    int level = have_rc ? parse_errorlevel(rc) : -1;
    // What went to the screen came after what went to the file: DOSBox's
    // shell gives up the file for CON and never takes it back.
    int full = 0;
    std::string text = host_text(out);
    std::string shown = screen_text(dump, full);
    const bool output = screen_is_output(dump);
    if (output) {
        if (!shown.empty() && !text.empty() && text.back() != '\n') text += '\n';
        text += shown;
    }
    if (!text.empty() && !write_all(1, text)) {
        fail_line(std::string("cannot write the output: ") + std::strerror(errno));
        return BRIDGE_FAILED;
    }
    // Text that only reached the screen (standard error, direct writes).
    if (!output && !shown.empty()) (void)write_all(2, shown);
    if (output && full && level >= 0)
        fail_line("the output that reached the DOS screen filled it; its first lines may be lost");
    if (level < 0) {
        std::string why = have_out ? "the DOS shell ended before the command returned (EXIT?)"
                                   : std::string(program) + " ran no DOS command: is it DOSBox?";
        if (!tail.empty()) why += " (last emulator message: " + tail + ")";
        fail_line(why);
        return BRIDGE_FAILED;
    }
    return level;
}
