#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {

bool is_folder(const char* path) {
    const unsigned attributes = dos_get_attributes(path);
    return attributes != ATTR_UNREADABLE && (attributes & ATTR_DIRECTORY) != 0;
}


// The archive's stamp at its listing: every later step must find the same
// archive, or it would unpack members the list does not name. An archive
// that could not be stamped then must not be stampable later either.
struct archive_stamp {
    int taken;  // 0, or -1 when there was no stamp to take
    dos_stamp stamp;
    bool operator==(const archive_stamp&) const = default;
};

archive_stamp stamp_of(const char* archive) {
    archive_stamp s;
    s.taken = dos_stamp_file(archive, &s.stamp);
    return s;
}

// True when the archive is the one stamped; else says that it changed.
bool unchanged(const char* archive, const archive_stamp& then) {
    if (stamp_of(archive) == then) return true;
    msg_print(MSG_ARCHIVE_CHANGED, archive);
    return false;
}

// The members a step extracts: after the metadata step only its own can be
// new; after the others every member is looked at, whatever the unpacker
// obeyed.
bool in_step(const char* entry, int step) {
    return entry[0] != '\0' && list_entry_inside(entry) && (step != UNPACK_METADATA || starts_nocase(entry, STORE_FOLDER));
}

// True for a link that an install must not leave: one leading out of
// DOSDIR, or into the store, where a later member written through it would
// land among the records (a list of its own, another package's scripts).
bool leads_astray(const std::string& member, const std::string& root) {
    if (!dos_within(member.c_str(), root.c_str(), 1)) return true;
    // A name below the link lies in the store when the link leads to the
    // store itself or into it.
    std::string store = root;
    store.append(STORE_PATH, STORE_PATH_LENGTH - 1);  // DOSDIR\packages
    return dos_within((member + "\\?").c_str(), store.c_str(), 0) != 0;
}

// Takes the members a check found written under names DOS cannot hold out
// of the list: the names the list spells for them may be other packages'
// files. The list is replaced whole. False when it could not be.
bool drop_from_list(const char* list_path, const std::string& root, int step) {
    char temp[PATH_BUF_SIZE];
    if (!store_path(temp, STORE_TEMP_TEMPLATE) || !dos_mktemp(temp, STORE_TEMP_SUFFIX))
        return false;
    std::FILE* in = dos_fopen(list_path, "r");
    std::FILE* out = in ? dos_fopen(temp, "w") : nullptr;
    // The listing check let no line longer than a piece through.
    char line[LIST_PIECE_CHARS + 2];
    char entry[LIST_PIECE_CHARS + 2];
    long got = -1;
    while (out && (got = dos_read_line(line, sizeof line, in)) > 0) {
        std::size_t length = static_cast<std::size_t>(got);
        std::memcpy(entry, line, length);
        if (entry[length - 1] == '\n') --length;
        dos_to_backslashes(entry, length);
        if (length && entry[length - 1] == '\\') --length;
        entry[length] = '\0';
        if (!in_step(entry, step) || dos_note_member(root.c_str(), entry) == 0)
            std::fwrite(line, 1, static_cast<std::size_t>(got), out);
    }
    bool written = out && got == 0 && !std::ferror(out);
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) written = false;
    if (written && dos_rename(temp, list_path) == 0) return true;
    dos_unlink(temp);
    return false;
}

// What the look at a step's members found.
enum step_check { STEP_CLEAN, STEP_UNREAD, STEP_UNSAFE, STEP_UNSETTLED };

// After an extraction step, before anything runs or is unpacked next: the
// unpackers restore symbolic links, and a listed member that is a link
// leading out of DOSDIR or into the store goes, so that no later member is
// written through it; the package's script folder is a folder of its own,
// never a link. Where the host holds names DOS cannot, the folders the step
// wrote into get DOS names again (see dos_settle_names), and a member
// written under a name the listing spelled otherwise leaves the list.
step_check check_step(const char* list_path, int step, const char* script_dir) {
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return STEP_UNREAD;
    // Where there are no links there is none to take away; the list is still
    // read to its end, for the answer says whether it could be.
    const bool links = dos_has_links() != 0;
    const bool host_names = dos_host_names() != 0;
    // DOSDIR as the system names it, looked up once for every member.
    const std::string root = links || host_names ? dos_native_path(dosdir) : std::string();
    char entry[LIST_PIECE_CHARS + 1];
    std::string member;  // DOSDIR and an entry: one buffer for the whole list
    int got;
    int dropped = 0;
    while ((got = read_list_entry(list, entry)) > 0) {
        if ((!links && !host_names) || !in_step(entry, step)) continue;
        if (host_names) dropped += dos_note_member(root.c_str(), entry);
        if (!links) continue;
        member.assign(root).append("\\").append(entry);
        // Only a link that itself lies in DOSDIR is ours to take away. Its
        // folder is read once for the links in it; only a member that may
        // be one of them is looked at on its own.
        if (dos_may_be_symlink(member.c_str()) && dos_is_symlink(member.c_str()) &&
            dos_within(member.c_str(), root.c_str(), 0) && leads_astray(member, root))
            dos_unlink(member.c_str());
    }
    std::fclose(list);
    if (links && dos_is_symlink(script_dir)) dos_unlink(script_dir);
    if (dropped > 0 && got == LIST_END) drop_from_list(list_path, root, step);
    const bool settled = !host_names || dos_settle_names() == 0;
    if (got != LIST_END) return STEP_UNREAD;
    if (dropped > 0) return STEP_UNSAFE;
    return settled ? STEP_CLEAN : STEP_UNSETTLED;
}

// Extracts one step and looks at what it brought. True when the step
// succeeded (the metadata step's own status does not count) and every
// listed member was checked; a failure has been said.
bool extract(const char* archive, const char* list_path, int step, const archive_stamp& stamp,
             const char* script_dir) {
    if (!unchanged(archive, stamp)) return false;
    bool started = true;
    int unpacked = unpack_package(archive, step, nullptr, &started);
    if (step == UNPACK_METADATA) {
        // A package may bring no records, so the step's status is no
        // failure; but an unpacker that would not start, or ran out of
        // memory or disk space, may have put none in place, and the package
        // must not count as whole.
        if (!started) {
            msg_print(MSG_UNPACKING);
            msg_print(MSG_UNPACK_FAILED, archive);
            return false;
        }
        unpacked = 0;
    }
    const step_check checked = check_step(list_path, step, script_dir);
    if (checked == STEP_UNSAFE) {
        msg_print(MSG_UNSAFE_NAMES, archive);
        return false;
    }
    // Replaced while the unpacker ran: it may have unpacked members that
    // no list names.
    if (!unchanged(archive, stamp)) return false;
    if (unpacked != 0) return false;
    if (checked != STEP_CLEAN) msg_print(MSG_UNPACK_FAILED, archive);
    return checked == STEP_CLEAN;
}

// What the look at a new file list found.
enum list_check { LIST_WHOLE, LIST_UNUSABLE, LIST_UNSAFE };

// True for a list line that is the package's script folder `name` or lies
// in it (packages/NAME, packages/NAME/...), with either separator.
bool in_own_folder(std::string_view line, std::string_view name) {
    if (line.size() < STORE_FOLDER_LENGTH + 1 + name.size() || !starts_nocase(line, STORE_FOLDER) ||
        !is_separator(line[STORE_FOLDER_LENGTH]))
        return false;
    const std::string_view rest = line.substr(STORE_FOLDER_LENGTH + 1);
    return starts_nocase(rest, name) && (rest.size() == name.size() || is_separator(rest[name.size()]));
}

// LIST_WHOLE when the file list reads to its end with every line in one
// piece (the removal and the link clean-up then see every member by its
// whole name; a longer member could neither be checked nor deleted) and,
// for a listing that succeeded (`names`), every member is one an install
// takes (member_name_safe). Lines are read as they stand, before their
// separators are made DOS's. On the way, *own tells whether the archive
// brings the package's script folder.
[[gnu::noinline]] list_check look_at_list(const char* list_path, const char* pkg_name, bool names, bool* own) {
    *own = false;
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return LIST_UNUSABLE;
    const bool backslash_separates = dos_host_names() == 0;
    const std::string_view name(pkg_name);
    char line[LIST_PIECE_CHARS + 2];
    long got;
    list_check found = LIST_WHOLE;
    while ((got = dos_read_line(line, sizeof line, list)) > 0) {
        std::size_t length = static_cast<std::size_t>(got);
        if (line[length - 1] == '\n') {
            --length;
        } else if (length > LIST_PIECE_CHARS) {
            found = LIST_UNUSABLE;
            break;
        }
        const std::string_view member(line, length);
        if (names && found == LIST_WHOLE && !member_name_safe(member, pkg_name, backslash_separates))
            found = LIST_UNSAFE;
        if (!*own && in_own_folder(member, name)) *own = true;
    }
    std::fclose(list);
    return got < 0 ? LIST_UNUSABLE : found;
}

// The script folder is the package's own folder, never a link to another (a
// store made by an older MOVRA may hold one): its scripts run, and its
// members are unpacked into it.
void own_script_folder(const char* script_dir) {
    if (dos_has_links() && dos_is_symlink(script_dir)) dos_unlink(script_dir);
}

// The paths of an install are scratch that every install shares: an
// install within the dependency check (a need's) writes its own in them,
// and each install writes its paths again after its check. A chain of needs
// thus holds no paths of its own a level.
char store[PATH_BUF_SIZE];
char list_path[PATH_BUF_SIZE];
char script_dir[PATH_BUF_SIZE];
char script[PATH_BUF_SIZE];  // one of the package's scripts at a time
std::size_t script_dir_length = 0;
char new_list[PATH_BUF_SIZE];

// NAME's records into the paths above; false when they do not fit.
bool records_fit(const char* name) {
    if (!store_path(list_path, name, ".lst") || !store_path(script_dir, name)) return false;
    script_dir_length = std::strlen(script_dir);
    // The longest script name: every other one fits as well.
    return store_path(script, name, "\\upgraded.bat");
}

// One script's path, in `script`.
const char* script_path(const char* file) {
    (void)join_after(script, script_dir_length, {file});
    return script;
}

// What the steps of one install share.
struct install_state {
    const char* archive;
    const char* name;
    bool left_unfinished = false;  // an install of it stopped before its end
    bool installed = false;        // it is installed: this is an upgrade
    bool listed = false;           // the unpacker listed the archive whole
    bool own_folder = false;       // the archive brings the script folder
    archive_stamp stamp{};
};

// The store made (hidden) and held, and NAME's record paths in place:
// EXIT_OK, else the code to return, with *stop set when the run must end.
int ready_store(const char* archive, const char* pkg_name, int* stop) {
    if (!store_folder(store) || !records_fit(pkg_name)) {
        // A name longer than 8.3 whose records alone do not fit is no
        // package's name; the other packages of the run still go.
        if (std::strlen(pkg_name) > PKG_NAME_MAX && store_folder(store)) {
            msg_print(MSG_NO_PACKAGE, archive);
            return EXIT_INVALID_NAME;
        }
        // Records that do not fit for an 8.3 name come from a DOSDIR too long.
        msg_print(MSG_INVALID_DOSDIR);
        *stop = 1;
        return EXIT_INVALID_ENV;
    }

    if (!exists(store)) {
        if (dos_mkdir(store) == 0) {
            dos_set_attributes(store, ATTR_HIDDEN);
        } else if (!is_folder(store)) {  // else another run made it meanwhile
            msg_print(MSG_INVALID_DOSDIR);
            *stop = 1;
            return EXIT_INVALID_ENV;
        }
    }
    unsigned attributes = dos_get_attributes(store);
    if (attributes == ATTR_UNREADABLE || (attributes & ATTR_HIDDEN)) dos_set_attributes(store, ATTR_HIDDEN);
    // A store made just now, or one that could not take the lock before its
    // attributes were mended, is locked here.
    if (hold_store() != 0) {
        msg_print(MSG_INVALID_DOSDIR);
        *stop = 1;
        return EXIT_INVALID_ENV;
    }
    return EXIT_OK;
}

// The new list is made in a temporary file of the store (new_list) and
// takes the list's name only once whole, so that a list never stands there
// half written. On an upgrade it is made before the installed version goes:
// an archive that cannot be listed (cut short, or no archive at all) leaves
// that version as it was. False when nothing may be extracted; a failure
// has been said.
bool list_archive(install_state& s) {
    if (!store_path(new_list, STORE_TEMP_TEMPLATE) || !dos_mktemp(new_list, STORE_TEMP_SUFFIX)) {
        msg_print(MSG_UNPACK_FAILED, s.archive);
        return false;
    }
    s.stamp = stamp_of(s.archive);
    const int listing = unpack_package(s.archive, UNPACK_LIST, new_list, &s.listed);
    // Nothing is extracted that the file list would not record whole, nor
    // an archive with a member the list would name otherwise than it lands.
    // A listing that failed extracts nothing (see below); what it printed
    // is no list of names.
    const list_check looked = listing == EXIT_EXTRACT_FAILED
                                  ? LIST_UNUSABLE
                                  : look_at_list(new_list, s.name, s.listed, &s.own_folder);
    const bool same = unchanged(s.archive, s.stamp);
    if (same && looked == LIST_WHOLE && (!s.installed || s.listed)) return true;
    // A missing unpacker, a failed conversion and a changed archive have
    // said so already.
    if (same && looked == LIST_UNSAFE) msg_print(MSG_UNSAFE_NAMES, s.archive);
    else if (same && listing == EXIT_OK) msg_print(MSG_UNPACK_FAILED, s.archive);
    dos_unlink(new_list);
    return false;
}

// Takes off what is there of the package before its new version comes: an
// unfinished install's remains, or the installed version after its upgrade
// script. Nothing is run from the script folder, nor unpacked into it,
// through a link.
void take_off_earlier(const install_state& s) {
    own_script_folder(script_dir);
    if (s.left_unfinished) {
        // What it left goes whole, by its list; its configuration is undone
        // only when it had begun.
        remove_unfinished(s.name, 1);
    } else {
        // From here until its road ends the package is unfinished; on an
        // upgrade the installed version counts as configured until its
        // removal has run. A mark that cannot be made (where the list's
        // temporary file could) leaves the install as it went before there
        // were marks.
        mark_unfinished(s.name, s.installed);
        if (s.installed) {
            if (exists(script_path("\\upgrade.bat"))) {
                run_script(script, 1, 0);
                dos_unlink(script_path("\\remove.bat"));
            }
            remove_old_version(s.name, 1);
        }
    }
    // Nothing is configured now.
    if (s.left_unfinished || s.installed) mark_unfinished(s.name, false);
}

// The new list takes the list's place. False when nothing may be
// extracted; a failure has been said.
bool place_list(const install_state& s) {
    // Where the archive brings no script folder, it comes with the mark,
    // so that every mode that looks for packages finds this one, whenever
    // the install stops. One that it brings, it makes in its own spelling.
    if (!s.own_folder && !exists(script_dir)) dos_mkdir(script_dir);
    // An unpacker that failed after listing part of the archive (short of
    // memory, say) leaves a list that may miss members.
    const bool cut = !s.listed && !file_empty(new_list);
    if (dos_rename(new_list, list_path) != 0) {
        msg_print(MSG_UNPACK_FAILED, s.archive);
        dos_unlink(new_list);
        return false;
    }
    if (!cut) return true;
    // As a failed extraction ends, with nothing extracted: the list and the
    // mark stay, and the next run installs afresh.
    if (!extract_only) msg_print(MSG_UNPACKING);
    msg_print(MSG_UNPACK_FAILED, s.archive);
    return false;
}

// True when the package's dependencies are met; else it is taken off again.
// Its paths are written again after the check, in which a need's install
// may have used them.
bool dependencies_met(const char* name) {
    if (check_dependencies(name) != 0) {
        remove_package(name, 1);
        return false;
    }
    (void)records_fit(name);  // they fitted before the check
    return true;
}

// The road of an upgrade, and of an extraction alone: the dependencies
// first, then the whole archive in one step, then the new version's
// upgraded.bat. No configuration.
int unpack_whole(const install_state& s) {
    if (!dependencies_met(s.name)) return EXIT_UNRESOLVED_DEPS;
    if (!extract(s.archive, list_path, UNPACK_ALL, s.stamp, script_dir)) return EXIT_UNRESOLVED_DEPS;
    if (!exists(script_dir)) dos_mkdir(script_dir);
    msg_print(MSG_EXTRACTED);
    if (s.installed && exists(script_path("\\upgraded.bat"))) {
        mark_unfinished(s.name, true);
        run_script(script, 1, 0);
    }
    forget_unfinished(s.name);
    return EXIT_OK;
}

// The road of a new install: the package's records first, for its
// dependency check, then its content, then its configuration.
int unpack_fresh(const install_state& s) {
    if (!extract(s.archive, list_path, UNPACK_METADATA, s.stamp, script_dir)) return EXIT_UNRESOLVED_DEPS;
    if (!dependencies_met(s.name)) return EXIT_UNRESOLVED_DEPS;
    msg_print(MSG_UNPACKING);
    if (!extract(s.archive, list_path, UNPACK_CONTENT, s.stamp, script_dir)) return EXIT_UNRESOLVED_DEPS;
    if (!exists(script_dir)) dos_mkdir(script_dir);
    mark_unfinished(s.name, true);
    configure_package(s.name);
    forget_unfinished(s.name);
    msg_print(MSG_INSTALLED);
    return EXIT_OK;
}

}  // namespace

int install_package(const char* archive, const char* pkg_name, int* stop) {
    *stop = 0;
    const int ready = ready_store(archive, pkg_name, stop);
    if (ready != EXIT_OK) return ready;

    install_state s{archive, pkg_name};
    // A list means installed, unless the install that wrote it never
    // reached its end: then the package is taken off and installed afresh.
    s.left_unfinished = unfinished(pkg_name);
    s.installed = !s.left_unfinished && exists(list_path);
    if (s.installed) {
        if (!force) {
            int go_on = check_version(pkg_name, 1);
            if (go_on != 1) {
                *stop = 1;
                return go_on;
            }
        }
        msg_print(MSG_UPGRADING);
    }

    if (!list_archive(s)) return EXIT_UNRESOLVED_DEPS;
    take_off_earlier(s);
    const install_in_progress self(pkg_name);
    if (!place_list(s)) return EXIT_UNRESOLVED_DEPS;
    return extract_only || s.installed ? unpack_whole(s) : unpack_fresh(s);
}
