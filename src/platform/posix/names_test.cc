/*
 * Exercises how names left by an outside program are reconciled with what the DOS folder already
 * held, and how a file stamp reveals a change. The settling tests share one path: files are
 * written straight to the host tree, posix::outside_program_ran() reports that, dos_note_member()
 * is told the entries, and one dos_settle_names() call then acts on them. The result is read back
 * from the host disk. The trees hold names that differ only in case, so the scratch folder must be
 * on a case-sensitive file system.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/posix/folder_memo.h"
#include "platform/posix/process.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

class DosNames : public ScratchDos {
protected:
    void SetUp() override {
        ScratchDos::SetUp();
        // Scratch trees differ from test to test, so folder contents remembered from an earlier
        // one must be dropped before any lookup.
        posix::start_afresh();
        root_dos_ = host("DOS");
    }
    // Every entry under `rel`: its path, and "/" for a folder or the
    // file's content.
    std::map<std::string, std::string> entries(const std::string& rel) const {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(host(rel))) {
            const std::string path = e.path().lexically_relative(host(rel)).string();
            // The link test comes first because is_directory() follows links and would report a
            // link to a folder as "/". The iterator does not descend into linked folders by
            // default.
            found[path] = e.is_symlink() ? "->" : e.is_directory() ? "/" : read_file(rel + "/" + path);
        }
        return found;
    }
    int note(const char* entry) { return dos_note_member(root_dos_.c_str(), entry); }
    // Files written now have a later change time than those written before.
    static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    std::string root_dos_;  // DOSDIR as dos_native_path gives it
};

TEST_F(DosNames, WhatAStepWroteInAnotherCaseJoinsTheFoldersThere) {
    write_file("DOS/bin/old.txt", "old");
    write_file("DOS/bin/shared.txt", "before");
    write_file("DOS/appinfo/OLD.LSM", "o");
    // Without the pause, "before" and "after" could carry the same change time, leaving nothing to
    // tell the step's files from the older ones.
    tick();
    // The step: a package of upper-case names.
    write_file("DOS/BIN/SHARED.TXT", "after");
    write_file("DOS/BIN/NEW.EXE", "new");
    write_file("DOS/APPINFO/NEW.LSM", "n");
    write_file("DOS/DOC/SUB/A.TXT", "a");
    // write_file() stands in for the outside program here, so the remembered folder listings have
    // to be told that the disk changed.
    posix::outside_program_ran();
    for (const char* entry : {"BIN", "BIN\\SHARED.TXT", "BIN\\NEW.EXE", "APPINFO\\NEW.LSM", "DOC\\SUB\\A.TXT"})
        EXPECT_EQ(note(entry), 0) << entry;
    EXPECT_EQ(dos_settle_names(), 0);
    // A folder or file that was there before keeps its spelling and takes the new content:
    // BIN/SHARED.TXT ends as bin/shared.txt holding "after". DOC had no counterpart, so it stays
    // in upper case.
    const std::map<std::string, std::string> want = {
        {"appinfo", "/"}, {"appinfo/OLD.LSM", "o"}, {"appinfo/NEW.LSM", "n"},
        {"bin", "/"},     {"bin/old.txt", "old"},   {"bin/shared.txt", "after"}, {"bin/NEW.EXE", "new"},
        {"DOC", "/"},     {"DOC/SUB", "/"},         {"DOC/SUB/A.TXT", "a"},
    };
    EXPECT_EQ(entries("DOS"), want);
    // What MOVRA remembered of the folders holds no name that went.
    EXPECT_EQ(dos_exists("C:\\DOS\\BIN\\NEW.EXE"), 0);
    EXPECT_EQ(dos_exists("C:\\DOS\\bin\\shared.txt"), 0);
}

TEST_F(DosNames, FoldersOneStepSpelledSeveralWaysTakeTheSpellingMetFirst) {
    write_file("DOS/Doc/a.txt", "a");
    write_file("DOS/DOC/b.txt", "b");
    write_file("DOS/doc/Sub/c.txt", "c");
    write_file("DOS/DOC/SUB/d.txt", "d");
    posix::outside_program_ran();
    for (const char* entry : {"Doc\\a.txt", "DOC\\b.txt", "doc\\Sub\\c.txt", "DOC\\SUB\\d.txt"}) note(entry);
    EXPECT_EQ(dos_settle_names(), 0);
    // Four spelled paths end in one tree with no file lost. The top folder is Doc, from the first
    // entry noted, yet the nested one is SUB although doc\Sub was noted before DOC\SUB.
    const std::map<std::string, std::string> want = {
        {"Doc", "/"}, {"Doc/a.txt", "a"}, {"Doc/b.txt", "b"}, {"Doc/SUB", "/"}, {"Doc/SUB/c.txt", "c"},
        {"Doc/SUB/d.txt", "d"},
    };
    EXPECT_EQ(entries("DOS"), want);
}

TEST_F(DosNames, AFileAndAFolderOfOneNameStayAndSayIt) {
    write_file("DOS/doc/keep.txt", "k");
    tick();
    write_file("DOS/DOC", "a file");
    posix::outside_program_ran();
    note("DOC");
    // A file cannot be merged with a folder, so the call reports -1 and both must survive with
    // their content.
    EXPECT_EQ(dos_settle_names(), -1);
    EXPECT_EQ(read_file("DOS/DOC"), "a file");
    EXPECT_EQ(read_file("DOS/doc/keep.txt"), "k");
}

TEST_F(DosNames, NamesWithControlCharactersGoWithTheEntriesThatSpellThemOtherwise) {
    write_file("DOS/BIN/B_Z.EXE", "victim");
    write_file("DOS/B_IN/X.EXE", "victim too");
    tick();
    // The entries noted below spell these names differently from the disk: the newline appears as
    // an underscore and the trailing carriage return is absent. B\nZ.EXE is thus noted as B_Z.EXE,
    // which is also the name of an older file that has to survive.
    write_file("DOS/BIN/B\nZ.EXE", "7za's");
    write_file("DOS/BIN/END.EXE\r", "7za's");
    write_file("DOS/B\nIN/X.EXE", "7za's");
    write_file("DOS/BIN/OK.EXE", "ok");
    posix::outside_program_ran();
    struct Case {
        const char* entry;
        // Expected result of dos_note_member(): 1 when the entry stands for a name with a control
        // character, which is gone after settling, otherwise 0.
        int goes;
    } cases[] = {
        {"BIN\\B_Z.EXE", 1},
        {"BIN\\END.EXE", 1},
        {"B_IN", 1},
        {"B_IN\\X.EXE", 1},
        {"BIN\\OK.EXE", 0},
        {"BIN", 0},
        {"BIN\\B_Z.EXE", 1},  // asked again, the same answer
    };
    for (const Case& c : cases) EXPECT_EQ(note(c.entry), c.goes) << c.entry;
    EXPECT_EQ(dos_settle_names(), 0);
    // Both older files remain although entries of exactly their names returned 1. The folder B\nIN
    // has gone together with its content.
    const std::map<std::string, std::string> want = {
        {"BIN", "/"},   {"BIN/B_Z.EXE", "victim"},    {"BIN/OK.EXE", "ok"},
        {"B_IN", "/"},  {"B_IN/X.EXE", "victim too"},
    };
    EXPECT_EQ(entries("DOS"), want);
}

TEST_F(DosNames, NothingOutsideTheRootAndNoLinkFollowed) {
    // X and x would be joined if the link were followed, and B\nZ would be removed, so an
    // untouched folder shows that settling stopped at the link.
    write_file("outside/X", "x");
    write_file("outside/x", "y");
    write_file("outside/B\nZ", "z");
    make_dir("DOS");
    fs::create_directory_symlink(host("outside"), host("DOS/lnk"));
    posix::outside_program_ran();
    note("lnk\\X");
    note("lnk\\x");
    EXPECT_EQ(note("lnk\\B_Z"), 1);
    EXPECT_EQ(dos_settle_names(), 0);
    const std::map<std::string, std::string> want = {{"X", "x"}, {"x", "y"}, {"B\nZ", "z"}};
    EXPECT_EQ(entries("outside"), want);
}

TEST_F(DosNames, AStampTellsAFileReplacedOrWritten) {
    write_file("PKGS/FOO.ZIP", "one");
    dos_stamp first, again;
    // Two spellings of one unchanged file must give equal stamps.
    ASSERT_EQ(dos_stamp_file("C:\\PKGS\\foo.zip", &first), 0);
    ASSERT_EQ(dos_stamp_file("C:\\PKGS\\FOO.ZIP", &again), 0);
    EXPECT_EQ(first, again);
    // The same size and time, another file put in its place.
    write_file("PKGS/NEW.ZIP", "two");
    const fs::file_time_type when = fs::last_write_time(host("PKGS/FOO.ZIP"));
    // Both files are three bytes long and now share a modification time, so the stamp must differ
    // by something other than these two.
    fs::last_write_time(host("PKGS/NEW.ZIP"), when);
    fs::rename(host("PKGS/NEW.ZIP"), host("PKGS/FOO.ZIP"));
    ASSERT_EQ(dos_stamp_file("C:\\PKGS\\FOO.ZIP", &again), 0);
    EXPECT_NE(first, again);
    // Written in place, its time put back.
    ASSERT_EQ(dos_stamp_file("C:\\PKGS\\FOO.ZIP", &first), 0);
    // The modification time can be set back, but the change time cannot be set this way. The pause
    // makes sure that it has moved on by the time "six" is written.
    tick();
    write_file("PKGS/FOO.ZIP", "six");
    fs::last_write_time(host("PKGS/FOO.ZIP"), when);
    ASSERT_EQ(dos_stamp_file("C:\\PKGS\\FOO.ZIP", &again), 0);
    EXPECT_NE(first, again);
    // A folder and a missing file both yield -1 rather than a stamp.
    EXPECT_EQ(dos_stamp_file("C:\\PKGS", &again), -1);
    EXPECT_EQ(dos_stamp_file("C:\\PKGS\\NOSUCH.ZIP", &again), -1);
}

}  // namespace
