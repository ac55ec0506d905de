// Names a host folder can hold and a DOS drive cannot: names that differ
// only in case, and names with control characters. After an unpacker ran,
// the folders it wrote into are given DOS names again, so that DOS (and
// DOSBox, on the same folders) sees what was installed. And the stamp that
// tells a file was replaced since.
#include "platform/platform.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/fault.h"
#include "platform/posix/folder_memo.h"
#include "platform/posix/host_path.h"
#include "platform/posix/resolve.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name a 7-Zip listing shows for one with control characters: a line
// feed as "_"; a carriage return that ends it goes with the listing's line
// end. Every other control character is listed as it is, and the listing
// check refuses it.
std::string as_listed(std::string_view name) {
    std::string r(name);
    if (!r.empty() && r.back() == '\r') r.pop_back();
    std::replace(r.begin(), r.end(), '\n', '_');
    return r;
}

using spellings = std::vector<std::string>;

// What one noted folder holds that DOS could not.
struct folder_note {
    std::string host;      // the folder as the host names it
    bool going = false;    // a folder on its way goes: so does everything in it
    // Names that differ only in case, by their folded name.
    std::unordered_map<std::string, spellings> clashes;
    // Names with control characters, by the name a listing shows for them.
    std::unordered_map<std::string, spellings> hidden;
};

// A set of names of one folder that differ only in case, as the folder
// held them and as the members spelled them (first met first).
struct clash {
    spellings on_disk;
    spellings spelled;
};

struct notes_taken {
    std::string root;       // as the caller gave it
    std::string root_real;  // the folder it names, every link followed
    // By the folder's text: the root, and an entry's folders after it.
    std::unordered_map<std::string, folder_note> folders;
    std::string last_folder;  // the folder part of the entry noted last
    folder_note* last = nullptr;
    // By host folder and folded name.
    std::map<std::pair<std::string, std::string>, clash> clashes;
    std::set<std::string> going;  // host paths of the names that go
};
notes_taken notes;

// Inside the root once every link is followed: the root itself or below.
bool inside_root(const std::string& host_folder) {
    if (notes.root_real.empty()) return false;
    const std::string real = posix::real_path_of(host_folder);
    const std::string& root = notes.root_real;
    return !real.empty() && real.compare(0, root.size(), root) == 0 &&
           (real.size() == root.size() || real[root.size()] == '/' || root == "/");
}

// Notes that the members spell `name` in folder `f`.
void spelled(const folder_note& f, std::string_view name) {
    if (f.clashes.empty()) return;
    std::string key = posix::folded(name);
    auto found = f.clashes.find(key);
    if (found == f.clashes.end()) return;
    clash& c = notes.clashes[{f.host, std::move(key)}];
    if (c.on_disk.empty()) c.on_disk = found->second;
    if (std::find(c.spelled.begin(), c.spelled.end(), name) == c.spelled.end()) c.spelled.emplace_back(name);
}

// True when `name` of folder `f` is one of its hidden names; they go.
bool hides(const folder_note& f, std::string_view name) {
    if (f.hidden.empty()) return false;
    auto found = f.hidden.find(std::string(name));
    if (found == f.hidden.end()) return false;
    for (const std::string& real : found->second) notes.going.insert(f.host + "/" + real);
    return true;
}

// Looks at one name of a folder for its note: a name with control
// characters is kept; the hash of its folded form is given back.
std::uint64_t look_at_name(std::string_view name, folder_note& note) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    bool control = false;
    for (const char c : name) {
        control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        h = (h ^ static_cast<unsigned char>(fold_upper(c))) * 1099511628211ull;
    }
    if (control) note.hidden[as_listed(name)].emplace_back(name);
    return h;
}

// Reads the folder of a note for the names in it that DOS could not hold.
// Nearly every folder has none: its names are hashed, and only where two
// hashes meet is it read again for the names themselves.
void read_folder(folder_note& note) {
    DIR* d = opendir(note.host.c_str());
    if (!d) return;
    std::vector<std::uint64_t> hashes;
    while (const dirent* e = readdir(d)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != "..") hashes.push_back(look_at_name(name, note));
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<std::uint64_t> met;
    for (std::size_t i = 1; i < hashes.size(); ++i)
        if (hashes[i] == hashes[i - 1] && (met.empty() || met.back() != hashes[i])) met.push_back(hashes[i]);
    if (!met.empty()) {
        // Again, for the names of the hashes that met: those that fold alike.
        folder_note scratch;
        std::unordered_map<std::string, spellings> alike;
        rewinddir(d);
        while (const dirent* e = readdir(d)) {
            const std::string_view name(e->d_name);
            if (name != "." && name != ".." && std::binary_search(met.begin(), met.end(), look_at_name(name, scratch)))
                alike[posix::folded(name)].emplace_back(name);
        }
        for (auto& [key, names] : alike)
            if (names.size() > 1) note.clashes.emplace(key, std::move(names));
    }
    closedir(d);  // only read
}

// The note of the folder of text `text`, made with its folders' on the way.
folder_note& note_of(const std::string& text) {
    auto known = notes.folders.find(text);
    if (known != notes.folders.end()) return known->second;
    folder_note note;
    const std::size_t cut = text.rfind('\\');
    if (text.size() > notes.root.size() && cut != std::string::npos && cut >= notes.root.size()) {
        const folder_note& parent = note_of(text.substr(0, cut));
        const std::string_view part = std::string_view(text).substr(cut + 1);
        spelled(parent, part);
        note.going = hides(parent, part) || parent.going;
    }
    note.host = posix::resolve(text);
    if (!note.host.empty()) read_folder(note);
    return notes.folders.emplace(text, std::move(note)).first->second;
}

void forget_notes() {
    notes.folders.clear();
    notes.clashes.clear();
    notes.going.clear();
    notes.last = nullptr;
    notes.last_folder.clear();
    notes.root.clear();
    notes.root_real.clear();
}

// Adds the names of host folder `dir` but "." and ".."; false when it cannot be opened.
bool names_in(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
    closedir(d);  // only read
    return true;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    (void)names_in(dir, names);  // a folder that cannot be read has no names to merge
    return names;
}

// Removes an entry, a folder with everything in it; no link is followed.
bool remove_entry(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(host.c_str()) == 0;
    std::vector<std::string> names;
    if (!names_in(host, names)) return false;
    bool removed = true;
    for (const std::string& name : names) removed = remove_entry(host + "/" + name) && removed;
    return rmdir(host.c_str()) == 0 && removed;
}

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// Gives entry `from` the name `to` of the same folder, where an entry that
// differs only in case may be: folders are merged; of two files (or links)
// the one written last stays (`from` when their times do not tell), under
// the name `to`, as a DOS unpacker leaves a member written over another.
// False when a folder and a file meet, or a rename is refused.
bool move_into(const std::string& from, const std::string& to) {
    struct stat a, b;
    if (lstat(from.c_str(), &a) != 0) return errno == ENOENT;
    if (lstat(to.c_str(), &b) != 0) return rename(from.c_str(), to.c_str()) == 0;
    if (S_ISDIR(a.st_mode) != S_ISDIR(b.st_mode)) return false;
    if (!S_ISDIR(a.st_mode)) {
        if (later(a.st_ctim, b.st_ctim)) return rename(from.c_str(), to.c_str()) == 0;
        return unlink(from.c_str()) == 0;
    }
    std::unordered_map<std::string, std::string> there;
    for (std::string& name : names_in(to)) there.emplace(posix::folded(name), std::move(name));
    bool moved = true;
    for (const std::string& name : names_in(from)) {
        const std::string source = from + "/" + name;
        auto found = there.find(posix::folded(name));
        if (found != there.end()) {
            moved = move_into(source, to + "/" + found->second) && moved;
        } else if (rename(source.c_str(), (to + "/" + name).c_str()) == 0) {
            there.emplace(posix::folded(name), name);
        } else {
            moved = false;
        }
    }
    return rmdir(from.c_str()) == 0 && moved;
}

}  // namespace

int dos_host_names() { return 1; }

int dos_note_member(const char* root, const char* entry) {
    if (notes.root != root) {
        forget_notes();
        notes.root = root;
        notes.root_real = posix::real_path_of(posix::resolve(root));
    }
    const std::string_view e(entry);
    const std::size_t cut = e.rfind('\\');
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : e.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? e : e.substr(cut + 1);
    // The members of a list come grouped by folder.
    if (!notes.last || folder != notes.last_folder) {
        std::string text = notes.root;
        if (!folder.empty()) {
            text += '\\';
            text += folder;
        }
        notes.last = &note_of(text);
        notes.last_folder.assign(folder);
    }
    const folder_note& f = *notes.last;
    spelled(f, name);
    const bool goes = hides(f, name);
    return goes || f.going ? 1 : 0;
}

int dos_settle_names() {
    bool changed = false;
    bool settled = true;
    for (const std::string& host : notes.going) {
        const std::size_t slash = host.rfind('/');
        if (slash == std::string::npos || !inside_root(host.substr(0, slash))) continue;
        settled = remove_entry(host) && settled;
        changed = true;
    }
    // Inner folders first: merging a folder moves those below it.
    std::vector<const std::pair<const std::pair<std::string, std::string>, clash>*> order;
    for (const auto& c : notes.clashes) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* x, auto* y) { return x->first.first.size() > y->first.first.size(); });
    for (const auto* c : order) {
        const std::string& folder = c->first.first;
        const clash& names = c->second;
        if (!inside_root(folder)) continue;
        // A name the members do not spell was there before them.
        std::string keep = names.spelled.front();
        for (const std::string& name : names.on_disk)
            if (std::find(names.spelled.begin(), names.spelled.end(), name) == names.spelled.end()) {
                keep = name;
                break;
            }
        for (const std::string& name : names.spelled) {
            if (name == keep) continue;
            settled = move_into(folder + "/" + name, folder + "/" + keep) && settled;
            changed = true;
        }
    }
    if (changed) posix::tree_changed(posix::resolve(notes.root));
    forget_notes();
    return settled ? 0 : -1;
}

int dos_stamp_file(const char* path, dos_stamp* stamp) {
    FAULT_POINT(-1);
    const std::string host = posix::resolve(path);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    constexpr unsigned long NANO = 1000000000UL;
    stamp->size = static_cast<unsigned long>(st.st_size);
    stamp->time = static_cast<unsigned long>(st.st_mtim.tv_sec) * NANO + static_cast<unsigned long>(st.st_mtim.tv_nsec);
    stamp->change = static_cast<unsigned long>(st.st_ctim.tv_sec) * NANO + static_cast<unsigned long>(st.st_ctim.tv_nsec);
    stamp->id = static_cast<unsigned long>(st.st_ino);
    stamp->device = static_cast<unsigned long>(st.st_dev);
    return 0;
}
