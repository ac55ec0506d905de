#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/folder_memo.h"
#include "platform/posix/process.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

class Platform : public ScratchDos {
protected:
    // What the memos learnt in another test's scratch tree (since gone) would
    // change what this one reads.
    void SetUp() override {
        ScratchDos::SetUp();
        posix::start_afresh();
    }

    // A failed search for a program on PATH folder `bin` (host path), then an
    // outside program that puts it there and gives the folder its old time
    // back, as a file system with coarse times (FAT: two seconds) does after
    // a quick change: the program must be found at once.
    void expect_program_made_outside_found(const std::string& bin);
};

TEST_F(Platform, ResolvesDrivesSeparatorsAndCaseLikeDos) {
    write_file("DOS/Packages/Foo.LST", "x");
    write_file("dos/../other.txt", "y");
    map_drive('A', "floppy");
    write_file("floppy/PKGS/X.ZIP", "z");
    struct Case {
        const char* path;
        bool exists;
    } cases[] = {
        {"C:\\DOS\\PACKAGES\\FOO.LST", true},  // case folded
        {"c:/dos/packages/foo.lst", true},     // both separators
        {"\\DOS\\Packages\\Foo.LST", true},    // root of current drive
        {"DOS\\packages\\foo.lst", true},      // relative to the current directory
        {"C:\\..\\..\\DOS\\PACKAGES\\FOO.LST", true},  // .. stops at the drive's root
        {"A:\\PKGS\\X.ZIP", true},
        {"A:PKGS\\x.zip", true},
        {"B:\\X", false},  // unmapped drive
        {"C:\\DOS\\NOPE", false},
        {"NUL", false},    // the device is reached only by opening
    };
    for (const auto& c : cases) EXPECT_EQ(dos_exists(c.path) == 0, c.exists) << c.path;
    std::string host_path = root_ + "/DOS/Packages/Foo.LST";
    EXPECT_EQ(dos_exists(host_path.c_str()), 0);
    EXPECT_EQ(dos_native_path("c:\\dos\\packages\\FOO.lst"), host_path);
    EXPECT_EQ(dos_native_path("C:\\DOS\\packages\\NEW.TXT"), root_ + "/DOS/Packages/NEW.TXT");
}

TEST_F(Platform, EachDriveKeepsItsOwnCurrentDirectory) {
    make_dir("WORK");
    map_drive('A', "floppy");
    make_dir("floppy/PKGS/SUB");
    ASSERT_EQ(dos_chdir("C:\\WORK"), 0);
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    EXPECT_EQ(dos_get_drive(), 2);
    // Changing another drive's directory leaves the current drive alone.
    ASSERT_EQ(dos_chdir("A:\\PKGS"), 0);
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    dos_set_drive(0);
    EXPECT_EQ(dos_getcwd(), "A:\\PKGS");
    ASSERT_EQ(dos_chdir("SUB"), 0);
    dos_set_drive(2);
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    dos_set_drive(0);
    EXPECT_EQ(dos_getcwd(), "A:\\PKGS\\SUB");
    dos_set_drive(1);  // unmapped: nothing changes
    EXPECT_EQ(dos_getcwd(), "A:\\PKGS\\SUB");
    // A drive whose remembered folder has gone is made current at its root.
    dos_set_drive(2);
    fs::remove_all(host("floppy/PKGS"));
    dos_set_drive(0);
    EXPECT_EQ(dos_getcwd(), "A:\\");
    dos_set_drive(2);
    EXPECT_EQ(dos_getcwd(), "C:\\WORK");
    EXPECT_NE(dos_chdir("C:\\NOSUCH"), 0);
    // A host path outside every drive is reported as such.
    unsetenv("MOVRA_DRIVE_A");
    ASSERT_EQ(dos_chdir("/tmp"), 0);
    EXPECT_EQ(dos_getcwd(), "/tmp");
}

TEST_F(Platform, MakesRemovesAndDeletes) {
    ASSERT_EQ(dos_mkdir("C:\\New"), 0);
    EXPECT_TRUE(fs::is_directory(host("New")));
    EXPECT_NE(dos_mkdir("C:\\NEW"), 0);
    write_file("New/a.txt", "a");
    EXPECT_NE(dos_rmdir("c:\\new"), 0);
    EXPECT_EQ(dos_unlink("c:\\new\\A.TXT"), 0);
    EXPECT_EQ(dos_rmdir("c:\\new"), 0);
    EXPECT_NE(dos_unlink("c:\\new\\A.TXT"), 0);
    // Deleting a file named NUL deletes that file, never the device.
    write_file("nul", "n");
    EXPECT_EQ(dos_unlink("C:\\NUL"), 0);
    EXPECT_FALSE(host_exists("nul"));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Platform, AttributesLiveInTheModeAndDosattrib) {
    make_dir("PKG");
    write_file("f.txt", "f");
    EXPECT_EQ(dos_get_attributes("PKG") & ATTR_DIRECTORY, ATTR_DIRECTORY);
    EXPECT_EQ(dos_get_attributes("F.TXT"), 0u);
    EXPECT_EQ(dos_get_attributes("MISSING"), ATTR_UNREADABLE);
    ASSERT_EQ(dos_set_attributes("PKG", ATTR_HIDDEN | ATTR_READONLY), 0);
    char buf[16] = {};
    ssize_t n = getxattr(host("PKG").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    if (n < 0) GTEST_SKIP() << "no extended attributes here";
    EXPECT_STREQ(buf, "0x2");
    EXPECT_EQ(dos_get_attributes("PKG"), ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_READONLY);
    ASSERT_EQ(dos_set_attributes("PKG", ATTR_HIDDEN), 0);
    EXPECT_EQ(dos_get_attributes("PKG"), ATTR_DIRECTORY | ATTR_HIDDEN);
    ASSERT_EQ(setxattr(host("f.txt").c_str(), "user.DOSATTRIB", "0x24", 4, 0), 0);
    EXPECT_EQ(dos_get_attributes("f.txt"), ATTR_SYSTEM | ATTR_ARCHIVE);
    // Clearing takes the stored bits away; where none are stored, too.
    ASSERT_EQ(dos_set_attributes("F.TXT", 0), 0);
    EXPECT_EQ(getxattr(host("f.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1), -1);
    EXPECT_EQ(dos_get_attributes("f.txt"), 0u);
    EXPECT_EQ(dos_set_attributes("F.TXT", 0), 0);
    EXPECT_EQ(dos_set_attributes("MISSING", 0), -1);
}

std::vector<std::string> all_matches(const char* pattern, unsigned mask) {
    std::vector<std::string> names;
    dos_find f;
    for (int r = dos_findfirst(pattern, mask, &f); r == 0; r = dos_findnext(&f)) names.push_back(f.name);
    return names;
}

TEST_F(Platform, SearchesWithWildcardsMasksAndNesting) {
    write_file("R/FOO.ZIP", "");
    write_file("R/foo.lsm", "");
    write_file("R/Bar.7z", "");
    write_file("R/INSTALL", "");
    write_file("R/a-very-long-host-name.zip", "");
    make_dir("R/DIR.ZIP");
    write_file("R/hidden.zip", "");
    setxattr(host("R/hidden.zip").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    write_file("R/system.zip", "");
    bool xattrs = setxattr(host("R/system.zip").c_str(), "user.DOSATTRIB", "0x4", 3, 0) == 0;

    using V = std::vector<std::string>;
    EXPECT_EQ(all_matches("R\\*.zip", 0x27), (V{"a-very-long-host-name.zip", "FOO.ZIP", "hidden.zip", "system.zip"}));
    EXPECT_EQ(all_matches("C:\\R\\*.ZIP", 0x33),
              (xattrs ? V{"a-very-long-host-name.zip", "DIR.ZIP", "FOO.ZIP", "hidden.zip"}
                      : V{"a-very-long-host-name.zip", "DIR.ZIP", "FOO.ZIP", "hidden.zip", "system.zip"}));
    EXPECT_EQ(all_matches("R\\f??.*", 0x27), (V{"foo.lsm", "FOO.ZIP"}));
    EXPECT_EQ(all_matches("R\\install.*", 0x27), V{"INSTALL"});
    EXPECT_EQ(all_matches("R\\foo.zip", 0x27), V{"FOO.ZIP"});
    EXPECT_TRUE(all_matches("R\\nothing.*", 0x27).empty());
    EXPECT_TRUE(all_matches("Q:\\*.*", 0x27).empty());
    // Directories alone: no ordinary file either.
    EXPECT_EQ(all_matches("R\\*.ZIP", 0x33 | FIND_DIRECTORIES_ONLY), V{"DIR.ZIP"});
    EXPECT_TRUE(all_matches("R\\*.7Z", 0x33 | FIND_DIRECTORIES_ONLY).empty());

    // A search inside a search leaves the outer one where it stood.
    dos_find outer;
    std::vector<std::string> seen;
    for (int r = dos_findfirst("R\\*.*", 0x27, &outer); r == 0; r = dos_findnext(&outer)) {
        seen.push_back(outer.name);
        EXPECT_EQ(all_matches("R\\*.7z", 0x27), V{"Bar.7z"});
    }
    EXPECT_EQ(seen.size(), 7u);
}

TEST_F(Platform, HandlesAndTextFiles) {
    int h = dos_open_write("C:\\OUT.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "one\r\ntwo\nthree\rfour", 19), 19);
    dos_close(h);
    std::FILE* f = dos_fopen("out.txt", "r");
    ASSERT_NE(f, nullptr);
    char buf[6];
    std::vector<std::string> pieces;
    long n;
    while ((n = dos_read_line(buf, sizeof buf, f)) > 0) pieces.emplace_back(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    std::fclose(f);
    EXPECT_EQ(pieces, (std::vector<std::string>{"one\n", "two\n", "three", "\rfour"}));
    // Zero bytes are counted: where the line ends is known.
    h = dos_open_write("ZERO.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "x\0\ry\r\n\0\nz\0", 10), 10);
    dos_close(h);
    f = dos_fopen("zero.txt", "r");
    ASSERT_NE(f, nullptr);
    char zero[8];
    pieces.clear();
    while ((n = dos_read_line(zero, sizeof zero, f)) > 0) pieces.emplace_back(zero, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    std::fclose(f);
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string("x\0\ry\n", 5), std::string("\0\n", 2),
                                                std::string("z\0", 2)}));
    // A read error is no end of file.
    make_dir("FOLDER");
    f = dos_fopen("FOLDER", "r");
    if (f) {
        EXPECT_EQ(dos_read_line(zero, sizeof zero, f), -1);
        EXPECT_EQ(dos_read_line(zero, sizeof zero, f), -1);
        std::fclose(f);
    }
    // A rename replaces the file of the new name, matched without case.
    write_file("OLD.TXT", "new text");
    write_file("Target.Txt", "old text");
    EXPECT_EQ(dos_rename("C:\\old.txt", "C:\\TARGET.TXT"), 0);
    EXPECT_FALSE(host_exists("OLD.TXT"));
    EXPECT_EQ(read_file("Target.Txt"), "new text");
    EXPECT_EQ(dos_rename("C:\\old.txt", "C:\\TARGET.TXT"), -1);
    // NUL opens the null device in any case.
    h = dos_open_write("nul");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "x", 1), 1);
    dos_close(h);
    EXPECT_FALSE(host_exists("nul"));
    f = dos_fopen("C:\\SUB\\NUL", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// A file list read in pieces gives the same pieces whether its lines end in
// CR LF or LF, wherever the line end falls against the end of a piece.
TEST_F(Platform, CrLfReadsAsLfAtEveryPieceBoundary) {
    constexpr std::size_t size = 6;  // pieces of 5
    auto pieces = [](const std::string& name) {
        std::vector<std::string> got;
        std::FILE* f = dos_fopen(name.c_str(), "r");
        if (!f) return got;
        char buf[size];
        long n;
        while ((n = dos_read_line(buf, sizeof buf, f)) > 0) got.emplace_back(buf, static_cast<std::size_t>(n));
        std::fclose(f);
        return got;
    };
    for (std::size_t length = 0; length <= 2 * size; ++length) {
        const std::string line(length, 'a');
        write_file("LF.TXT", line + "\n" + line + "\nb\n");
        write_file("CRLF.TXT", line + "\r\n" + line + "\r\nb\r\n");
        EXPECT_EQ(pieces("CRLF.TXT"), pieces("LF.TXT")) << "line of " << length;
    }
}

TEST_F(Platform, TemporaryNamesAreNewFilesOfTheirOwn) {
    char t1[] = "XXXXXX";
    ASSERT_NE(dos_mktemp(t1), nullptr);
    char expect[8];
    std::snprintf(expect, sizeof expect, "a%05u", static_cast<unsigned>(getpid()) % 100000u);
    EXPECT_STREQ(t1, expect);
    // Made, empty and for this user only.
    struct stat st;
    ASSERT_EQ(lstat(host(t1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A name that is taken (by the first, a link planted where the next would
    // go, a folder) is passed over; nothing is written through the link.
    std::snprintf(expect, sizeof expect, "b%05u", static_cast<unsigned>(getpid()) % 100000u);
    write_file("victim.txt", "keep");
    fs::create_symlink(host("victim.txt"), host(expect));
    std::snprintf(expect, sizeof expect, "C%05u", static_cast<unsigned>(getpid()) % 100000u);
    make_dir(expect);
    char t2[] = "XXXXXX";
    ASSERT_NE(dos_mktemp(t2), nullptr);
    EXPECT_EQ(t2[0], 'd');
    EXPECT_EQ(read_file("victim.txt"), "keep");
    // With a suffix the name that is made is the whole name.
    char t3[] = "XXXXXX.EXE";
    ASSERT_NE(dos_mktemp(t3, ".EXE"), nullptr);
    EXPECT_EQ(t3[0], 'a');
    EXPECT_TRUE(host_exists(t3));
    EXPECT_EQ(dos_unlink(t3), 0);
    char bad[] = "XXXXX";
    EXPECT_EQ(dos_mktemp(bad), nullptr);
    char bad_suffix[] = "XXXXXX.EXE";
    EXPECT_EQ(dos_mktemp(bad_suffix, ".COM"), nullptr);
}

// Only the standard handles reach a program: a copy of standard output that
// MOVRA keeps would hold a pipe open behind anything the program leaves running.
TEST_F(Platform, OnlyStandardHandlesReachAProgram) {
    write_file("list.txt", "x\n");
    const int saved = dos_dup(STDOUT_HANDLE);
    const int reading = dos_open_read("list.txt");
    const int writing = dos_open_write("out.txt");
    std::FILE* text = dos_fopen("list.txt", "r");
    ASSERT_NE(text, nullptr);
    const int copy = 9;
    ASSERT_EQ(dos_dup2(saved, copy), 0);
    for (int fd : {saved, reading, writing, fileno(text), copy}) {
        ASSERT_GT(fd, STDERR_HANDLE);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
    // A standard handle opened or copied onto stays inherited.
    const int out = dup(STDOUT_HANDLE);
    ASSERT_EQ(dos_dup2(writing, STDOUT_HANDLE), 0);
    EXPECT_EQ(fcntl(STDOUT_HANDLE, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(dup2(out, STDOUT_HANDLE), STDOUT_HANDLE);
    close(out);
    for (int fd : {saved, reading, writing, copy}) dos_close(fd);
    std::fclose(text);
}

// The store's lock: one holder at a time (a second open of the folder stands
// for another run), a wait that ends, nothing of it in the programs MOVRA
// starts, also in one that the program leaves running, and no file made.
TEST_F(Platform, StoreLockHasOneHolderAndStaysOutOfPrograms) {
    make_dir("DOS/packages");
    const char* path = "C:\\DOS\\packages";
    const int held = dos_lock_folder(path, 0);
    ASSERT_GE(held, 0);
    EXPECT_GT(held, STDERR_HANDLE);
    EXPECT_TRUE(fs::is_empty(host("DOS/packages")));
    EXPECT_EQ(dos_lock_folder(path, 0), LOCK_BUSY);
    EXPECT_EQ(dos_lock_folder("c:/dos/PACKAGES/", 0), LOCK_BUSY);  // the same folder, however named
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dos_lock_folder(path, 1), LOCK_BUSY);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited.count(), 1.0);
    EXPECT_LT(waited.count(), 5.0);

    ASSERT_EQ(dos_run("sh", {"-c", "sleep 3 </dev/null >/dev/null 2>&1 &"}), 0);
    dos_unlock_folder(held);
    const int next = dos_lock_folder(path, 0);
    EXPECT_GE(next, 0) << "a program MOVRA started holds the lock";
    dos_unlock_folder(next);

    // A store this user may only read still takes the lock.
    fs::permissions(host("DOS/packages"), fs::perms::owner_write, fs::perm_options::remove);
    const int read_only = dos_lock_folder(path, 0);
    EXPECT_GE(read_only, 0);
    dos_unlock_folder(read_only);
    fs::permissions(host("DOS/packages"), fs::perms::owner_write, fs::perm_options::add);

    write_file("DOS/FILE", "");
    for (const char* no_folder : {"C:\\DOS\\MISSING", "C:\\DOS\\FILE", "Q:\\DOS"})
        EXPECT_EQ(dos_lock_folder(no_folder, 0), -1) << no_folder;
}

TEST_F(Platform, RunsProgramsWithoutAShell) {
    std::string log = host("log.txt");
    make_standin("bin", "tool", log, "exit 7");
    make_standin("bin", "BATCHY.BAT", log, "exit 0");
    make_standin("bin", "shell", log, "exit 3");
    set_env("PATH", host("bin") + ":/usr/bin:/bin");
    set_env("COMSPEC", host("bin/shell"));
    EXPECT_EQ(dos_run("TOOL", {"a b", "$(x)", ";`y`"}), 7);
    EXPECT_EQ(dos_run("TOOL.EXE", {}), -1) << "a name with an extension names that file";
    EXPECT_EQ(dos_run("nosuchprogram", {}), -1);
    EXPECT_EQ(dos_run("batchy", {"arg"}), 3) << "a batch file runs through COMSPEC";
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ARGS: a b|$(x)|;`y`");
    EXPECT_EQ(lines[1], "ARGS: /c|" + host("bin/BATCHY.BAT") + "|arg");
    EXPECT_EQ(dos_program_exists((host("bin") + "\\TOOL.EXE").c_str()), 0);
    EXPECT_NE(dos_program_exists((host("bin") + "\\NOPE.EXE").c_str()), 0);
    EXPECT_EQ(dos_list_separator("PATH"), ':');
    EXPECT_EQ(dos_list_separator("PKGDIRS"), ';');
    make_standin("bin", "sleepy", log, "sleep 5");
    EXPECT_EQ(dos_run_timed("sleepy", {}, 1), 255);
}

// Whoever started MOVRA may have left SIGCHLD ignored, which the system
// hands on: the programs' exit codes must reach MOVRA all the same.
TEST_F(Platform, ExitCodesArriveWhenSigchldWasIgnored) {
    std::string log = host("log.txt");
    make_standin("bin", "tool", log, "exit 7");
    set_env("PATH", host("bin"));
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &saved), 0);
    std::signal(SIGCHLD, SIG_IGN);
    const int code = dos_run("tool", {});
    const int timed = dos_run_timed("tool", {}, 5);
    ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(timed, 7);
}

TEST_F(Platform, KeysFromAPipeAreBytesInOrder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "yN", 2), 2);
    close(fds[1]);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    EXPECT_EQ(dos_kbhit(), 0) << "nothing typed ahead is discarded from a pipe";
    CaptureStdout out;
    EXPECT_EQ(dos_getche(), 'y');
    EXPECT_EQ(dos_getch(), 'N');
    EXPECT_EQ(dos_getche(), 0) << "end of input";
    dos_putch('\n');
    EXPECT_EQ(out.text(), "y\n");
    dup2(saved, 0);
    close(saved);
}

TEST_F(Platform, ContainmentFollowsLinks) {
    make_dir("DOS/BIN");
    make_dir("canary");
    fs::create_directory_symlink(host("canary"), host("DOS/OUT"));
    fs::create_symlink("../../canary/x", host("DOS/BIN/dangling"));
    fs::create_symlink("BIN", host("DOS/INLINK"));
    struct Case {
        const char* path;
        int follow;
        int within;
    } cases[] = {
        {"C:\\DOS\\BIN\\A.EXE", 0, 1},
        {"C:\\DOS\\OUT\\A.EXE", 0, 0},  // through a link out of DOS
        {"C:\\DOS\\OUT", 0, 1},         // the link itself lies inside
        {"C:\\DOS\\OUT", 1, 0},
        {"C:\\DOS\\INLINK", 1, 1},
        {"C:\\DOS\\BIN\\dangling", 1, 0},
        {"C:\\DOS\\..\\canary\\x", 0, 0},
        {"C:\\DOS", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_within(c.path, "C:\\DOS", c.follow), c.within) << c.path << c.follow;
    // DOSDIR as written names nothing; it is found without case, and so is
    // the path's folder.
    for (const auto& c : cases) EXPECT_EQ(dos_within(c.path, "c:\\dos", c.follow), c.within) << c.path << c.follow;
    EXPECT_EQ(dos_within("c:\\dos\\bin\\A.EXE", "c:\\Dos", 0), 1);
    EXPECT_EQ(dos_within("c:\\dos\\out\\A.EXE", "c:\\Dos", 0), 0);
    EXPECT_EQ(dos_within("C:\\DOS\\BIN\\A.EXE", "C:\\NOSUCH", 0), 0);
    EXPECT_EQ(dos_is_symlink("C:\\DOS\\OUT"), 1);
    EXPECT_EQ(dos_is_symlink("C:\\DOS\\BIN"), 0);
}

TEST_F(Platform, TellsWhichEntriesMayBeLinksFromOneReadOfTheirFolder) {
    write_file("DOS/BIN/A.EXE", "a");
    make_dir("DOS/Doc");
    make_dir("canary");
    fs::create_directory_symlink(host("canary"), host("DOS/BIN/OUT"));
    fs::create_symlink("nowhere", host("DOS/BIN/dangling"));
    fs::create_symlink("/", host("canary/x"));
    struct Case {
        const char* path;
        int may_be;
    } cases[] = {
        {"C:\\DOS\\BIN\\OUT", 1},
        {"C:\\DOS\\BIN\\out", 1},          // without case
        {"C:/DOS/BIN/OUT/", 1},
        {"C:\\DOS\\BIN\\OUT\\.", 1},        // the link itself, as DOS names it
        {"C:\\DOS\\BIN\\.\\dangling", 1},
        {"C:\\DOS\\BIN\\A.EXE", 0},
        {"C:\\DOS\\BIN\\NOSUCH", 0},
        {"C:\\DOS\\BIN", 0},
        {"C:\\DOS\\BIN\\OUT\\x", 1},        // in a folder reached through a link
        {"C:\\DOS\\Doc\\x", 0},
        {"C:\\DOS\\DOC\\x", 1},             // no folder of that spelling: dos_is_symlink looks
        {"C:\\DOS\\NOSUCH\\x", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_may_be_symlink(c.path), c.may_be) << c.path;
    // A link made since, by MOVRA or by a program it ran, is seen.
    fs::create_symlink("/", host("DOS/Doc/new"));
    ASSERT_EQ(dos_mkdir("C:\\DOS\\Doc\\SUB"), 0);
    EXPECT_EQ(dos_may_be_symlink("C:\\DOS\\Doc\\new"), 1);
    fs::create_symlink("/", host("DOS/BIN/later"));
    posix::outside_program_ran();
    EXPECT_EQ(dos_may_be_symlink("C:\\DOS\\BIN\\LATER"), 1);
}


// Puts a folder's times back as they were, as a file system with coarse times
// leaves them after a quick change.
class FolderTime {
public:
    explicit FolderTime(const std::string& dir) : dir_(dir) {
        struct stat st;
        ok_ = stat(dir.c_str(), &st) == 0;
        times_[0] = st.st_atim;
        times_[1] = st.st_mtim;
    }
    bool restore() const { return ok_ && utimensat(AT_FDCWD, dir_.c_str(), times_, 0) == 0; }

private:
    std::string dir_;
    struct timespec times_[2] {};
    bool ok_ = false;
};

TEST_F(Platform, FolderChangesMadeHereAreSeenWhateverTheFolderTime) {
    using step = std::function<int()>;
    struct Case {
        const char* dir;
        const char* lookup;       // looked up first and at the end
        std::vector<step> steps;  // each one followed by the folder's old time
        const char* made;         // the host name the steps leave
    } cases[] = {
        {"D1", "C:\\D1\\NEW.TXT",
         {[] {
             int h = dos_open_write("C:\\D1\\new.txt");
             return h < 0 ? -1 : dos_close(h);
         }},
         "D1/new.txt"},
        {"D2", "C:\\D2\\NEW.TXT",
         {[] {
             std::FILE* f = dos_fopen("C:\\D2\\new.txt", "w");
             return f && std::fclose(f) == 0 ? 0 : -1;
         }},
         "D2/new.txt"},
        {"D3", "C:\\D3\\NEW", {[] { return dos_mkdir("C:\\D3\\new"); }}, "D3/new"},
        // Deleted and made again in another case: the new spelling, not the
        // one read before.
        {"D4", "C:\\D4\\OLD.TXT", {[] { return dos_unlink("C:\\D4\\OLD.TXT"); }, [] { return dos_mkdir("C:\\D4\\OLD.TXT"); }},
         "D4/OLD.TXT"},
        {"D5", "C:\\D5\\OLD", {[] { return dos_rmdir("C:\\D5\\OLD"); }, [] { return dos_mkdir("C:\\D5\\OLD"); }}, "D5/OLD"},
    };
    for (const char* d : {"D1", "D2", "D3"}) write_file(std::string(d) + "/other", "");
    write_file("D4/old.txt", "");
    make_dir("D5/old");
    for (const auto& c : cases) {
        FolderTime before(host(c.dir));
        dos_exists(c.lookup);  // the folder is read here
        for (const step& s : c.steps) {
            ASSERT_EQ(s(), 0) << c.dir;
            ASSERT_TRUE(before.restore()) << c.dir;
        }
        EXPECT_EQ(dos_exists(c.lookup), 0) << c.dir;
        EXPECT_TRUE(host_exists(c.made)) << c.made;
    }
}

// The program search reads a PATH folder once, and again only after that
// folder may have changed: changes made elsewhere keep what it learnt, a
// change made in one of its folders (or by a program confined to a folder
// that holds it, through a link too) has that folder alone read again, and
// what was made or deleted there is seen; an outside program that may change
// anything has them all read again.
TEST_F(Platform, ProgramSearchReadsAPathFolderAgainOnlyAfterItMayHaveChanged) {
    const std::string log = host("log.txt");
    make_dir("p1");
    make_dir("elsewhere/p2");
    fs::create_directory_symlink(host("elsewhere/p2"), host("p2"));
    make_standin("p3", "tool", log, "exit 4");
    // As the unpacker's search goes: each PATH folder in turn.
    auto search = [this]() -> std::string {
        for (const char* folder : {"p1", "p2", "p3"})
            if (dos_program_exists((host(folder) + "\\TOOL.EXE").c_str()) == 0) return folder;
        return "";
    };
    using step = std::function<int()>;
    struct Case {
        const char* what;
        step change;
        unsigned long reads;  // folder listings the next search reads
        const char* found;    // the PATH folder it finds the program in
    } cases[] = {
        {"first search", [] { return 0; }, 2, "p3"},
        {"nothing changed", [] { return 0; }, 0, "p3"},
        {"changes elsewhere",
         [] {
             char temp[] = "C:\\ELSEWHERE\\XXXXXX.TMP";
             int h = dos_open_write("C:\\ELSEWHERE\\NOTE.TXT");
             if (h < 0 || dos_close(h) != 0 || !dos_mktemp(temp, ".TMP")) return -1;
             if (dos_rename(temp, "C:\\ELSEWHERE\\LIST.LST") != 0) return -1;
             return dos_mkdir("C:\\ELSEWHERE\\SUB") == 0 && dos_rmdir("C:\\ELSEWHERE\\SUB") == 0 ? 0 : -1;
         },
         0, "p3"},
        {"a program that changes nothing", [] { return dos_run_within(nullptr, "/bin/true", {}); }, 0, "p3"},
        {"a program confined to a PATH folder", [] { return dos_run_within("C:\\P1", "/bin/true", {}); }, 1, "p3"},
        {"a program confined to a folder that holds one through a link",
         [] { return dos_run_within("C:\\ELSEWHERE", "/bin/true", {}); }, 1, "p3"},
        {"a file made in a PATH folder",
         [] {
             int h = dos_open_write("C:\\P2\\NOTE.TXT");
             return h < 0 ? -1 : dos_close(h);
         },
         1, "p3"},
        {"the program moved into an earlier PATH folder", [] { return dos_rename("C:\\P3\\tool", "C:\\P1\\Tool"); },
         1, "p1"},
        // p1 again, and p3, which the move left.
        {"the program deleted", [] { return dos_unlink("C:\\P1\\TOOL"); }, 2, ""},
        {"the program made again, and an outside program run",
         [this, log] {
             make_standin("p3", "tool", log, "exit 4");
             return dos_run("/bin/true", {});
         },
         3, "p3"},
    };
    set_env("PATH", host("p1") + ":" + host("p2") + ":" + host("p3"));
    for (const auto& c : cases) {
        ASSERT_EQ(c.change(), 0) << c.what;
        const unsigned long before = posix::listings_read();
        EXPECT_EQ(search(), c.found) << c.what;
        EXPECT_EQ(posix::listings_read() - before, c.reads) << c.what;
    }
}

void Platform::expect_program_made_outside_found(const std::string& bin) {
    std::string log = host("log.txt");
    fs::create_directories(bin);
    make_standin("tools", "maker", log,
                 "touch -r '" + bin + "' '" + host("time.ref") + "' && printf '#!/bin/sh\\nexit 5\\n' > '" + bin +
                     "/newtool' && chmod +x '" + bin + "/newtool' && touch -r '" + host("time.ref") + "' '" + bin +
                     "'");
    set_env("PATH", bin + ":/usr/bin:/bin");
    const std::string dos_name = bin + "\\NEWTOOL.EXE";
    ASSERT_NE(dos_program_exists(dos_name.c_str()), 0);
    ASSERT_EQ(dos_run("NEWTOOL", {}), -1);
    ASSERT_EQ(dos_run((host("tools") + "/maker").c_str(), {}), 0);
    EXPECT_EQ(dos_program_exists(dos_name.c_str()), 0);
    EXPECT_EQ(dos_run("NEWTOOL", {}), 5);
}

TEST_F(Platform, ProgramsMadeByAnOutsideProgramAreFound) { expect_program_made_outside_found(host("bin")); }

// The same on a real FAT folder, when this machine can mount one.
TEST_F(Platform, ProgramsMadeOnAFatImageAreFound) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FAT image needs root";
    const std::string image = host("fat.img"), mount_point = host("fat");
    make_dir("fat");
    const std::string make = "PATH=/usr/sbin:/sbin:$PATH; truncate -s 4M '" + image + "' && mkfs.vfat '" + image +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
    const std::string mount = "mount -t vfat -o loop '" + image + "' '" + mount_point + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "this machine cannot loop-mount a FAT image (no vfat in its kernel, or no loop device)";
    struct Unmount {
        std::string at;
        ~Unmount() {
            const std::string cmd = "umount '" + at + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
    } unmount{mount_point};
    expect_program_made_outside_found(mount_point + "/bin");
}

}  // namespace

// DOS holds no variable with an empty value: both builds read one as unset.
TEST(Environment, AnEmptyValueReadsAsUnset) {
    setenv("MOVRA_TEST_VALUE", "", 1);
    EXPECT_EQ(dos_getenv("MOVRA_TEST_VALUE"), nullptr);
    setenv("MOVRA_TEST_VALUE", "x", 1);
    EXPECT_STREQ(dos_getenv("MOVRA_TEST_VALUE"), "x");
    unsetenv("MOVRA_TEST_VALUE");
    EXPECT_EQ(dos_getenv("MOVRA_TEST_VALUE"), nullptr);
}
