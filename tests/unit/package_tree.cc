/*
 * Builds the package tests' tree on the scratch drive and points the program's globals into it;
 * tear-down compares the canary files first, while the folder still exists, and resets those
 * globals before the base class deletes everything.
 */
#include "package_tree.h"

#include "packages/packages.h"
#include "platform/platform.h"

void PackageTree::SetUp() {
    ScratchDos::SetUp();
    use_bin_path();
    log_ = host("calls.log");
    make_standin("BIN", "command.com", log_, "[ \"$1\" = /c ] && exec /bin/sh \"$2\"; exit 99");
    comspec_ = host("BIN/command.com");
    // comspec borrows the buffer of comspec_, so that string must stay unchanged until tear-down
    // sets the pointer to null.
    comspec = comspec_.c_str();
    make_dir("DOS");
    dosdir = "C:\\DOS";
}

void PackageTree::TearDown() {
    for (const auto& [path, content] : canary_) EXPECT_EQ(read_file(path), content) << path;
    dosdir = nullptr;
    comspec = nullptr;
    force = 0;
    extract_only = 0;
    desc_field[0] = '\0';
    release_store();
    store_wait_seconds = STORE_WAIT_SECONDS;
    ScratchDos::TearDown();
}

void PackageTree::work_in(const std::string& rel) {
    make_dir(rel);
    ASSERT_EQ(dos_chdir(("C:\\" + rel).c_str()), 0);
}

void PackageTree::use_repo() {
    map_drive('D', "d");
    make_dir("d/REPO");
    setenv("PKGDIRS", "D:\\REPO", 1);
}

void PackageTree::plant_canary(const Files& files) {
    for (const auto& [path, content] : files) {
        write_file(path, content);
        canary_.push_back({path, content});
    }
}
