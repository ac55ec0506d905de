// The folder memo: listings of host folders read once while they stay
// unchanged, and the journal of the changes MOVRA made, by which every memo
// of the POSIX layer knows what to forget.
#include "platform/posix/drive_map.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/host_path.h"

#include <deque>
#include <list>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A folder's names as read; the folder's identity is beside it, in the
// folder_id it is kept under.
struct listing {
    struct timespec mtime {};
    posix::folder_names by_folded;
};

// The changes reported since the last outside program, newest last; a memo
// that has not caught up with the oldest kept forgets everything.
constexpr std::size_t CHANGES_KEPT = 32;
std::deque<std::pair<unsigned long, posix::folder_change>> changes_kept;
unsigned long change_number = 0;
unsigned long everything_changed_at = 0;
unsigned long forgotten_up_to = 0;  // the newest change no longer kept
unsigned long listings_read_count = 0;
// Paths with every link followed, asked once while no link may have changed.
posix::real_path_memo real_paths;

std::list<std::pair<posix::folder_id, listing>> listings;

// Forgets the listings of folders changed since the last call.
void forget_changed_listings() {
    static unsigned long seen = 0;
    posix::forget_touched(seen, listings, [](auto& entry) -> posix::folder_id& { return entry.first; });
}

}  // namespace

namespace posix {

void entry_changed(const std::string& host, change kind) {
    if (host.empty()) return;
    const bool maybe_folder = kind == change::folder_made || kind == change::folder_removed || kind == change::moved;
    // Where an entry went or moved, a link may have gone with it.
    if (kind != change::file_made && kind != change::folder_made) real_paths.forget();
    std::string entry = whole(host);
    ++change_number;
    // A file made and then written under one name is one change.
    if (!changes_kept.empty()) {
        folder_change& last = changes_kept.back().second;
        if (last.entry == entry && last.maybe_folder == maybe_folder && !last.tree) {
            changes_kept.back().first = change_number;
            last.looked = false;
            return;
        }
    }
    folder_change c;
    c.parent = parent_of(entry);
    c.entry = std::move(entry);
    c.maybe_folder = maybe_folder;
    changes_kept.emplace_back(change_number, std::move(c));
    if (changes_kept.size() > CHANGES_KEPT) {
        forgotten_up_to = changes_kept.front().first;
        changes_kept.pop_front();
    }
}

void tree_changed(const std::string& host) {
    if (host.empty()) return;
    entry_changed(host, change::moved);
    changes_kept.back().second.tree = true;
}

void outside_program_ran() {
    real_paths.forget();
    everything_changed_at = ++change_number;
    changes_kept.clear();
}

unsigned long changes_made() { return change_number; }

folder_id folder_id_of(const std::string& host_folder) {
    folder_id f;
    f.path = whole(host_folder);
    struct stat st;
    if (stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        f.exists = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
    }
    return f;
}

bool touches(folder_change& c, folder_id& f) {
    if (f.path == c.parent) return true;
    if (c.maybe_folder) {
        // The folder itself, or one below it, went, came or moved; and a
        // folder that was missing may have come under another spelling.
        if (f.path == c.entry || lies_under(f.path, c.entry) || !f.exists) return true;
    }
    if (!f.exists) return false;
    // The same folder by another path (a link, another spelling).
    if (!c.looked) {
        c.parent_id = folder_id_of(c.parent);
        c.looked = true;
        if (c.tree) c.real = real_paths.of(c.entry);
    }
    if (c.parent_id.exists && c.parent_id.dev == f.dev && c.parent_id.ino == f.ino) return true;
    if (!c.tree || c.real.empty()) return false;
    // A folder that lies in the tree through a link.
    if (f.real.empty()) f.real = real_paths.of(f.path);
    return f.real.empty() || f.real == c.real || lies_under(f.real, c.real);
}

bool changes_since(unsigned long& seen, std::vector<folder_change*>& out) {
    out.clear();
    if (seen == change_number) return true;
    const bool caught_up = seen >= everything_changed_at && seen >= forgotten_up_to;
    if (caught_up)
        for (auto& [number, change] : changes_kept)
            if (number > seen) out.push_back(&change);
    seen = change_number;
    return caught_up;
}

unsigned long listings_read() { return listings_read_count; }

folder_id listed_folder_id(const std::string& host_folder) {
    forget_changed_listings();
    const std::string path = whole(host_folder);
    for (const auto& entry : listings)
        if (entry.first.path == path) return entry.first;
    return {};
}

// The folder is read once while it stays unchanged and nothing changed in it
// here since.
const folder_names* listing_of(const std::string& relative_or_not) {
    forget_changed_listings();
    // Remembered by the whole path: "." of another current directory is
    // another folder, even where an inode number came round again.
    const std::string dir = whole(relative_or_not);
    constexpr std::size_t CACHE_FOLDERS = 16;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = listings.begin();
    for (; it != listings.end(); ++it)
        if (it->first.path == dir) break;
    bool fresh = it != listings.end() && it->first.dev == st.st_dev && it->first.ino == st.st_ino &&
                 it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (!fresh) {
        if (it != listings.end()) listings.erase(it);
        listing l;
        l.mtime = st.st_mtim;
        DIR* d = opendir(dir.c_str());
        if (!d) return nullptr;
        ++listings_read_count;
        while (dirent* e = readdir(d)) l.by_folded[folded(e->d_name)].push_back(e->d_name);
        closedir(d);
        folder_id id;
        id.path = dir;
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        listings.emplace_front(std::move(id), std::move(l));
        if (listings.size() > CACHE_FOLDERS) listings.pop_back();
        it = listings.begin();
    } else if (it != listings.begin()) {
        listings.splice(listings.begin(), listings, it);
        it = listings.begin();
    }
    return &it->second.by_folded;
}

std::vector<std::string> find_nocase_all(const std::string& dir, std::string_view name) {
    const folder_names* names = listing_of(dir);
    if (!names) return {};
    auto found = names->find(folded(name));
    return found == names->end() ? std::vector<std::string>() : found->second;
}

}  // namespace posix
