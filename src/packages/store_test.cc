#include "packages/packages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package_tree.h"
#include "platform/platform.h"

namespace {

constexpr char STORE[] = "C:\\DOS\\packages";
constexpr char WAITING[] = "Waiting for another MOVRA to finish with C:\\DOS\\packages....\n";
constexpr char GAVE_UP[] = "Invalid %DOSDIR% variable.\n";

// The store while another run holds its lock (a second open of the store
// folder stands for that run).
class Store : public PackageTree {
protected:
    void SetUp() override {
        PackageTree::SetUp();
        make_dir("DOS/packages/FOO");
        write_file("DOS/packages/FOO.lst", "");
        write_file("DOS/packages/FOO/INSTALL.BAT", "exit 0\n");
        write_file("DOS/appinfo/FOO.lsm", "Begin3\nDescription: foo\nKeywords: bar\nEnd\n");
        write_file("DOS/packages/a00042.TMP", "another run's list");
        work_in("PKGS");
        write_file("PKGS/BAR.ZIP", "");
        force = 1;
        store_wait_seconds = 0;
    }
    void TearDown() override {
        dos_unlock_folder(other_);
        PackageTree::TearDown();
    }
    void other_run_holds() {
        other_ = dos_lock_folder(STORE, 0);
        ASSERT_GE(other_, 0);
    }
    int run(const char* argument, int mode, std::string* output) {
        return answered("", output, [&] { return process_package(argument, mode); });
    }
    bool store_as_set_up() const {
        return host_exists("DOS/packages/FOO.lst") && host_exists("DOS/packages/FOO/INSTALL.BAT") &&
               host_exists("DOS/packages/a00042.TMP") && !host_exists("DOS/packages/BAR.lst");
    }
    int other_ = -1;
};

TEST_F(Store, ModesThatMayChangeTheStoreWaitAndGiveUpWithoutTouchingIt) {
    other_run_holds();
    struct Case {
        const char* argument;
        int mode;
    } cases[] = {
        {"FOO", MODE_REMOVE}, {"FOO", MODE_CHECK}, {"FOO", MODE_CONFIGURE}, {"BAR.ZIP", MODE_INSTALL},
    };
    for (const Case& c : cases) {
        release_store();  // a run of its own
        std::string output;
        EXPECT_EQ(run(c.argument, c.mode, &output), EXIT_INVALID_ENV) << c.mode;
        EXPECT_EQ(output, std::string(WAITING) + GAVE_UP) << c.mode;
        // The rest of the run gives up at once, without saying it waits again.
        EXPECT_EQ(run(c.argument, c.mode, &output), EXIT_INVALID_ENV) << c.mode;
        EXPECT_EQ(output, GAVE_UP) << c.mode;
        EXPECT_TRUE(store_as_set_up()) << c.mode;
        EXPECT_EQ(read_file("calls.log"), "") << "a script ran in mode " << c.mode;
    }
}

TEST_F(Store, ModesThatOnlyReadDoNotWait) {
    other_run_holds();
    std::string output;
    EXPECT_EQ(run("*", MODE_DISPLAY, &output), EXIT_OK);
    EXPECT_EQ(output, "FOO\n");  // a temporary file is no package
    EXPECT_EQ(run("FOO", MODE_DESC, &output), EXIT_OK);
    EXPECT_EQ(output, "foo\n");
    EXPECT_TRUE(store_as_set_up());
}

TEST_F(Store, TheHolderSweepsTemporaryFilesAndAnOldLockFile) {
    // An older MOVRA's lock file, empty, is no package and goes with the
    // sweep.
    write_file("DOS/packages/movra.lck", "");
    std::string output;
    EXPECT_EQ(run("*", MODE_DISPLAY, &output), EXIT_OK);
    EXPECT_EQ(output, "FOO\n");
    EXPECT_EQ(run("FOO", MODE_REMOVE, &output), EXIT_OK);
    EXPECT_EQ(output, "");
    EXPECT_FALSE(host_exists("DOS/packages/FOO"));
    EXPECT_FALSE(host_exists("DOS/packages/a00042.TMP"));
    EXPECT_FALSE(host_exists("DOS/packages/movra.lck"));
    EXPECT_TRUE(std::filesystem::is_empty(host("DOS/packages")));
    // Held until the end of the run, then free for the next.
    EXPECT_EQ(dos_lock_folder(STORE, 0), LOCK_BUSY);
    release_store();
    other_run_holds();
    dos_unlock_folder(other_);
    other_ = -1;
    // A file of that name with content is not what it left.
    write_file("DOS/packages/MOVRA.LCK", "a package's");
    EXPECT_EQ(run("FOO", MODE_REMOVE, &output), EXIT_INVALID_NAME);
    EXPECT_TRUE(host_exists("DOS/packages/MOVRA.LCK"));
}

}  // namespace
