// What MOVRA remembers of host folders (their listings, and for other memos
// whether a folder changed since they learnt something of it) and the
// journal of changes that tells them when to forget.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace posix {

// Names in a host folder, by their upper-case spelling.
using folder_names = std::unordered_map<std::string, std::vector<std::string>>;

// The listing of host folder `dir`, read once while it stays unchanged; null
// when it is no folder. Valid until the next call into the folder memo.
const folder_names* listing_of(const std::string& dir);

// Every real name in host folder `dir` that equals `name` without case.
std::vector<std::string> find_nocase_all(const std::string& dir, std::string_view name);

// What MOVRA remembers of folders (their listings, the program search's
// answers) holds until a folder may have changed: a folder's time alone
// cannot tell where it is coarse (FAT keeps two seconds). Every call here
// that creates, deletes or renames an entry reports it, and a memo then
// forgets what it holds of the folders that change touched; after an outside
// program, which may have changed any folder, it forgets everything.
enum class change { file_made, folder_made, file_removed, folder_removed, moved };
void entry_changed(const std::string& host, change kind);
void outside_program_ran();
// A program that may have changed anything in or below host folder `host`.
void tree_changed(const std::string& host);

// How many changes were reported so far, an outside program counting as one:
// a memo that saw the same number may keep all it knows.
unsigned long changes_made();

// A folder as a memo knows it: its whole host path and what it was then.
struct folder_id {
    std::string path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string real;  // the path with every link followed, looked up once when asked
};
folder_id folder_id_of(const std::string& host_folder);
// The same from the listings held, without a look; `exists` false when the
// folder's listing is not held.
folder_id listed_folder_id(const std::string& host_folder);

// One change reported by entry_changed().
struct folder_change {
    std::string entry;   // whole host path of the entry
    std::string parent;  // its folder
    bool maybe_folder = false;
    bool tree = false;    // anything below the entry may have changed too
    bool looked = false;  // the parent's identity, looked up once when asked
    folder_id parent_id;
    std::string real;     // the entry with every link followed (for a tree)
};
bool touches(folder_change& change, folder_id& folder);

// The changes made since `seen` (a memo's own mark, 0 at first), which moves
// on to now. False when the memo must forget everything: an outside program
// ran, or more changes came than are kept.
bool changes_since(unsigned long& seen, std::vector<folder_change*>& changes);

// Drops from `memo` (a list or vector) every entry whose folder, as
// folder_of(entry) gives it, a change since `seen` touched; all of them
// after an outside program.
template <class Memo, class FolderOf>
void forget_touched(unsigned long& seen, Memo& memo, FolderOf folder_of) {
    std::vector<folder_change*> changes;
    if (!changes_since(seen, changes)) {
        memo.clear();
        return;
    }
    for (folder_change* c : changes) std::erase_if(memo, [&](auto& entry) { return touches(*c, folder_of(entry)); });
}

// Folder listings read so far (for tests).
unsigned long listings_read();

}  // namespace posix
