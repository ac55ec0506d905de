#include "archive/archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/base.h"
#include "platform/platform.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

class Locate : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        // With the variable unset, fetch_timeout gives its default of 1800 seconds, so a value
        // from the caller's environment cannot cut a download short.
        keep_env("MOVRA_FETCH_TIMEOUT");
        unsetenv("MOVRA_FETCH_TIMEOUT");
        make_dir("BIN");
        make_dir("TMP");
        log_ = host("calls.log");
        use_bin_path();
    }
    std::string log_;

    // The private folder of a download: C:\TMP\ and eight letters or digits.
    std::string folder_of(const char* fetched, const char* name) {
        // A null result and a path of another form both give "", so callers need to test for that
        // alone.
        if (!fetched) return "";
        const std::string path = fetched;
        const std::regex form(R"(C:\\TMP\\([0-9A-Z]{8})\\)" + std::string(name));
        std::smatch m;
        return std::regex_match(path, m, form) ? m[1].str() : "";
    }
    // Reads the host folder directly, so a leftover shows under whatever name it has.
    std::vector<std::string> temp_entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(host("TMP"))) names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(Locate, SearchesPackageDirectoriesInOrder) {
    map_drive('D', "d");
    write_file("d/MORE/X.ZIP", "");
    write_file("PKGS/Y.ZIP", "");
    write_file("d/MORE/Y.ZIP", "");
    write_file("Z.ZIP", "");
    const std::string deep(140, 'd');
    write_file(deep + "/X.ZIP", "");
    struct Case {
        std::string pkgdirs;
        const char* file;
        const char* found;  // nullptr: none
    } cases[] = {
        {"C:\\PKGS;D:\\MORE", "X.ZIP", "D:\\MORE\\X.ZIP"},
        {"C:\\PKGS;D:\\MORE", "y.zip", "C:\\PKGS\\y.zip"},
        {"D:\\MORE\\", "X.ZIP", "D:\\MORE\\\\X.ZIP"},
        {"C:\\PKGS;;D:\\MORE", "Z.ZIP", "\\Z.ZIP"},  // the empty entry is the drive's root
        {"C:\\PKGS;", "X.ZIP", nullptr},
        {"C:\\PKGS;D:\\MORE;", "X.ZIP", "D:\\MORE\\X.ZIP"},
        {"C:\\" + deep + ";D:\\MORE", "X.ZIP", "D:\\MORE\\X.ZIP"},  // too long to try
        {"", "X.ZIP", nullptr},
        {"C:\\PKGS", "PKGS", nullptr},
    };
    for (const auto& c : cases) {
        setenv("PKGDIRS", c.pkgdirs.c_str(), 1);
        const char* found;
        {
            CaptureStdout out;
            found = find_in_pkgdirs(c.file, "PKGDIRS", NO_SAVED_HANDLE);
            EXPECT_EQ(out.text(), "");
        }
        // The path is the entry and the file name joined as given: y.zip keeps its small letters,
        // and an entry that ends in a backslash yields two of them.
        if (c.found) EXPECT_STREQ(found, c.found) << c.pkgdirs;
        else EXPECT_EQ(found, nullptr) << c.pkgdirs;
    }
    unsetenv("PKGDIRS");
    EXPECT_EQ(find_in_pkgdirs("X.ZIP", "PKGDIRS", NO_SAVED_HANDLE), nullptr);
}

TEST_F(Locate, FindsHostProgramsAlongPath) {
    make_standin("BIN", "unzip", log_);
    // PATH holds host folders separated by colons, while PKGDIRS above is split at semicolons.
    setenv("PATH", ("/nonexistent:" + host("BIN") + ":/usr/bin").c_str(), 1);
    EXPECT_STREQ(find_in_pkgdirs("UNZIP.EXE", "PATH", NO_SAVED_HANDLE), (host("BIN") + "\\UNZIP.EXE").c_str());
    // Needs a real 7za in /usr/bin on the machine that runs the tests.
    EXPECT_STREQ(find_in_pkgdirs("7ZA.EXE", "PATH", NO_SAVED_HANDLE), "/usr/bin\\7ZA.EXE");
    EXPECT_EQ(find_in_pkgdirs("NOSUCHPR.EXE", "PATH", NO_SAVED_HANDLE), nullptr);
}

TEST_F(Locate, RestoresOutputBeforeItComplains) {
    setenv("PATH", host("BIN").c_str(), 1);
    CaptureStdout out;
    std::printf("before\n");
    // The saved handle passes to find_in_pkgdirs, which restores and closes it when the search
    // fails; restoring it here again would use a closed handle.
    int saved = silence_output("NUL", STDOUT_HANDLE);
    std::printf("hidden\n");
    EXPECT_EQ(find_in_pkgdirs("UNZIP.EXE", "PATH", saved), nullptr);
    std::printf("after\n");
    EXPECT_EQ(out.text(), "before\nArchiver not in path.\nafter\n");
}

TEST_F(Locate, DownloadsWithWget) {
    make_standin("BIN", "wget", log_, "echo chatter; exit 0");
    make_standin("BIN", "htget", log_);
    const std::string url = "http://127.0.0.1:9/pkgs/x.zip";
    // Both spellings must give the same folder, since fetch_package drops one trailing backslash
    // before it joins the path.
    for (const char* temp : {"C:\\TMP\\", "C:\\TMP"}) {
        setenv("TEMP", temp, 1);
        fs::remove(log_);
        CaptureStdout out;
        const char* fetched = fetch_package(url.c_str());
        const std::string folder = folder_of(fetched, "x.zip");
        ASSERT_NE(folder, "") << (fetched ? fetched : "none");
        EXPECT_EQ(out.text(), "");
        // A single log line also shows that htget, though present, was not started.
        EXPECT_EQ(log_lines(log_), std::vector<std::string>{"ARGS: -O|" + host("TMP/" + folder + "/x.zip") + "|" + url});
        EXPECT_EQ(temp_entries(), std::vector<std::string>{folder});
        discard_download();
        EXPECT_TRUE(temp_entries().empty());
    }
}

TEST_F(Locate, FallsBackToHtgetOnlyWhenWgetCannotStart) {
    setenv("TEMP", "C:\\TMP", 1);
    const std::string url = "ftp://127.0.0.1:9/x.zip";
    make_standin("BIN", "htget", log_);
    // Without /usr/bin on PATH the host's own wget cannot step in, so the first run gives -1, the
    // one code that leads on to HTGET.
    setenv("PATH", host("BIN").c_str(), 1);  // no wget anywhere
    const std::string folder = folder_of(fetch_package(url.c_str()), "x.zip");
    ASSERT_NE(folder, "");
    EXPECT_EQ(log_lines(log_), std::vector<std::string>{"ARGS: " + url + "|-o|" + host("TMP/" + folder + "/x.zip")});
    discard_download();

    // A failed download takes its folder with it.
    fs::remove(log_);
    // The second word is the target path after -O, so this leaves a partial file behind before it
    // fails.
    make_standin("BIN", "wget", log_, "printf part > \"$2\"; exit 1");
    EXPECT_EQ(fetch_package(url.c_str()), nullptr);
    // Exit code 1 means that wget did start, so htget is not tried after it.
    ASSERT_EQ(log_lines(log_).size(), 1u);
    // Only the start is compared: the call returned nullptr, so the random folder name is unknown
    // here.
    EXPECT_EQ(log_lines(log_)[0].rfind("ARGS: -O|" + host("TMP/"), 0), 0u);
    EXPECT_TRUE(temp_entries().empty());

    fs::remove(log_);
    make_standin("BIN", "htget", log_, "exit 4");
    fs::remove(host("BIN/wget"));
    EXPECT_EQ(fetch_package(url.c_str()), nullptr);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(fetch_package(url.c_str()), nullptr);
    EXPECT_TRUE(temp_entries().empty());
}

TEST_F(Locate, RefusesDownloadsWithoutAValidDosName) {
    make_standin("BIN", "wget", log_);
    make_standin("BIN", "htget", log_);
    setenv("TEMP", "C:\\TMP", 1);
    // A wildcard would install whatever else matches; a name that is cut
    // to 8.3 would name another file.
    for (const char* url : {"http://host/dir/", "http://host/..", "http://host/.", "http://host/a\\..\\..\\x.zip",
                            "http://host/C:x.zip", "nohost", "", "http://h/*.zip", "http://h/x?.zip",
                            "http://h/x.zip?a=1", "http://h/longname1.zip", "http://h/x.zipx", "http://h/a.b.zip",
                            "http://h/x.", "http://h/.zip", "http://h/a b.zip", "http://h/a;b.zip",
                            "http://h/a+b.zip", "http://h/a\x01.zip"}) {
        // The name is all that follows the last slash: x.zip?a=1 fails on the question mark,
        // longname1 has nine characters where eight are allowed, and zipx has four where three
        // are.
        EXPECT_EQ(fetch_package(url), nullptr) << url;
    }
    unsetenv("TEMP");
    EXPECT_EQ(fetch_package("http://host/x.zip"), nullptr);
    setenv("TEMP", "", 1);
    EXPECT_EQ(fetch_package("http://host/x.zip"), nullptr);
    // TEMP alone takes 133 characters; with a backslash, eight for the folder and \a.zip the path
    // would need 148.
    setenv("TEMP", ("C:\\" + std::string(130, 't')).c_str(), 1);
    EXPECT_EQ(fetch_package("http://host/a.zip"), nullptr);
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_TRUE(temp_entries().empty());
}

TEST_F(Locate, AcceptsEveryValidDosName) {
    make_standin("BIN", "wget", log_, "exit 0");
    setenv("TEMP", "C:\\TMP", 1);
    // The fifth name fills both parts with punctuation: eight characters before the dot and three
    // after it.
    for (const char* name : {"X", "ABCDEFGH.ZIP", "a.7z", "F_1-2~3.ZIP", "{x}!#$%'.()@", "X^`.Z"}) {
        const std::string url = std::string("https://h/p/") + name;
        EXPECT_NE(fetch_package(url.c_str()), nullptr) << name;
        discard_download();
    }
    EXPECT_TRUE(temp_entries().empty());
}

TEST_F(Locate, PassesShellCharactersAsPlainWords) {
    make_standin("BIN", "wget", log_, "exit 0");
    setenv("TEMP", "C:\\TMP", 1);
    // The last slash stands before a.zip, so the name is valid and the odd characters reach the
    // downloader within the URL.
    const std::string url = "http://h/$(touch x);`touch y` a/a.zip";
    const std::string folder = folder_of(fetch_package(url.c_str()), "a.zip");
    ASSERT_NE(folder, "");
    EXPECT_EQ(log_lines(log_),
              std::vector<std::string>{"ARGS: -O|" + host("TMP/" + folder + "/a.zip") + "|" + url});
    EXPECT_FALSE(host_exists("x"));
    EXPECT_FALSE(host_exists("y"));
    discard_download();
}

TEST_F(Locate, StopsADownloaderThatHangs) {
    // With exec the sleep replaces the script's shell, so the process that is timed is the one
    // that hangs.
    make_standin("BIN", "wget", log_, "exec sleep 30");
    setenv("TEMP", "C:\\TMP", 1);
    setenv("MOVRA_FETCH_TIMEOUT", "1", 1);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_package("http://h/x.zip"), nullptr);
    // The limit lies well above the timeout of 1 second and well below the 30 seconds of an
    // unstopped sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace
