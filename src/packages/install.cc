#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "messages/messages.h"
#include "platform/platform.h"

namespace {


bool exists(const char* path) { return dos_exists(path) == 0; }

bool is_folder(const char* path) {
    const unsigned attributes = dos_get_attributes(path);
    return attributes != ATTR_UNREADABLE && (attributes & ATTR_DIRECTORY) != 0;
}


// The unpackers restore symbolic links. A listed member that is a link
// leading out of DOSDIR goes before anything else is extracted, so that no
// later member is written through it. `step` is the extraction just made.
// False when the list could not be read to its end: links may be left.
bool remove_outward_links(const char* list_path, int step) {
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return false;
    // Where there are no links there is none to take away; the list is still
    // read to its end, for the answer says whether it could be.
    const bool links = dos_has_links() != 0;
    // DOSDIR as the system names it, looked up once for every member.
    const std::string root = links ? dos_native_path(dosdir) : std::string();
    char entry[LIST_PIECE_CHARS + 1];
    int got;
    while ((got = read_list_entry(list, entry)) > 0) {
        if (!links || entry[0] == '\0' || !list_entry_inside(entry)) continue;
        // After the metadata step only its members can be new; after the
        // others every member is looked at, whatever the unpacker obeyed.
        if (step == UNPACK_METADATA && !starts_nocase(entry, "PACKAGES")) continue;
        const std::string member = root + "\\" + entry;
        // Only a link that itself lies in DOSDIR is ours to take away. Its
        // folder is read once for the links in it; only a member that may
        // be one of them is looked at on its own.
        if (dos_may_be_symlink(member.c_str()) && dos_is_symlink(member.c_str()) &&
            dos_within(member.c_str(), root.c_str(), 0) &&
            !dos_within(member.c_str(), root.c_str(), 1))
            dos_unlink(member.c_str());
    }
    std::fclose(list);
    return got == LIST_END;
}

// Extracts one step and takes out the outward links it brought. True when
// the step succeeded (the metadata step's own status does not count) and
// every listed member was checked; a failure of the unpacker has been said.
bool extract(const char* archive, const char* list_path, int step) {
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
    const bool checked = remove_outward_links(list_path, step);
    if (unpacked != 0) return false;
    if (!checked) msg_print(MSG_UNPACK_FAILED, archive);
    return checked;
}

// True when the file list reads to its end with every line in one piece:
// the removal and the link clean-up then see every member by its whole
// name. A longer member could neither be checked nor deleted.
bool list_usable(const char* list_path) {
    std::FILE* list = dos_fopen(list_path, "r");
    if (!list) return false;
    char entry[LIST_PIECE_CHARS + 1];
    int got;
    while ((got = read_list_entry(list, entry)) == LIST_ENTRY) {
    }
    std::fclose(list);
    return got == LIST_END;
}

}  // namespace

int install_package(const char* archive, const char* pkg_name, int* stop) {
    *stop = 0;
    // The paths are scratch that every install shares: an install within
    // the dependency check (a need's) composes its own in them, and each
    // install composes its paths again after its check. A chain of needs
    // thus holds no paths of its own a level.
    static char store[PATH_BUF_SIZE];
    static char list_path[PATH_BUF_SIZE];
    static char upgrade_script[PATH_BUF_SIZE];
    static char remove_script[PATH_BUF_SIZE];
    static char script_dir[PATH_BUF_SIZE];
    static char upgraded_script[PATH_BUF_SIZE];

    const auto records_fit = [](const char* name) {
        return compose(list_path, "%s\\packages\\%s.lst", dosdir, name) &&
               compose(upgrade_script, "%s\\packages\\%s\\upgrade.bat", dosdir, name) &&
               compose(remove_script, "%s\\packages\\%s\\remove.bat", dosdir, name) &&
               compose(script_dir, "%s\\packages\\%s", dosdir, name) &&
               compose(upgraded_script, "%s\\packages\\%s\\upgraded.bat", dosdir, name);
    };
    if (!compose(store, "%s\\packages", dosdir) || !records_fit(pkg_name)) {
        // A name longer than 8.3 whose records alone do not fit is no
        // package's name; the other packages of the run still go.
        if (std::strlen(pkg_name) > PKG_NAME_MAX && compose(store, "%s\\packages", dosdir)) {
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

    const bool installed = exists(list_path);
    if (installed) {
        if (!force) {
            int go_on = check_version(pkg_name, 1);
            if (go_on != 1) {
                *stop = 1;
                return go_on;
            }
        }
        msg_print(MSG_UPGRADING);
    }

    // The new list is made in a temporary file of the store and takes the
    // list's name only once whole, so that a list never stands there half
    // written. On an upgrade it is made before the installed version goes:
    // an archive that cannot be listed (cut short, or no archive at all)
    // leaves that version as it was.
    static char new_list[PATH_BUF_SIZE];
    if (!compose(new_list, "%s\\%s", store, STORE_TEMP_TEMPLATE) || !dos_mktemp(new_list, STORE_TEMP_SUFFIX)) {
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_UNRESOLVED_DEPS;
    }
    bool listed = false;
    const int listing = unpack_package(archive, UNPACK_LIST, new_list, &listed);
    // Nothing is extracted that the file list would not record whole.
    const bool whole = listing != EXIT_EXTRACT_FAILED && list_usable(new_list);
    if (!whole || (installed && !listed)) {
        // A missing unpacker and a failed conversion have said so already.
        if (listing == EXIT_OK) msg_print(MSG_UNPACK_FAILED, archive);
        dos_unlink(new_list);
        return EXIT_UNRESOLVED_DEPS;
    }
    if (installed) {
        if (exists(upgrade_script)) {
            run_script(upgrade_script, 1, 0);
            dos_unlink(remove_script);
        }
        remove_old_version(pkg_name, 1);
    }
    // An unpacker that failed after listing part of the archive (short of
    // memory, say) leaves a list that may miss members.
    const bool cut = !listed && !file_empty(new_list);
    if (dos_rename(new_list, list_path) != 0) {
        msg_print(MSG_UNPACK_FAILED, archive);
        dos_unlink(new_list);
        return EXIT_UNRESOLVED_DEPS;
    }
    if (cut) {
        // As a failed extraction ends, with nothing extracted: the list
        // stays, and the next run takes the upgrade road.
        if (!extract_only) msg_print(MSG_UNPACKING);
        msg_print(MSG_UNPACK_FAILED, archive);
        return EXIT_UNRESOLVED_DEPS;
    }

    if (extract_only || installed) {
        if (check_dependencies(pkg_name) != 0) {
            remove_package(pkg_name, 1);
            return EXIT_UNRESOLVED_DEPS;
        }
        (void)records_fit(pkg_name);  // they fitted before the check
        if (!extract(archive, list_path, UNPACK_ALL)) return EXIT_UNRESOLVED_DEPS;
        if (!exists(script_dir)) dos_mkdir(script_dir);
        msg_print(MSG_EXTRACTED);
        if (installed && exists(upgraded_script)) run_script(upgraded_script, 1, 0);
        return EXIT_OK;
    }

    if (!extract(archive, list_path, UNPACK_METADATA)) return EXIT_UNRESOLVED_DEPS;
    if (check_dependencies(pkg_name) != 0) {
        remove_package(pkg_name, 1);
        return EXIT_UNRESOLVED_DEPS;
    }
    (void)records_fit(pkg_name);
    msg_print(MSG_UNPACKING);
    if (!extract(archive, list_path, UNPACK_CONTENT)) return EXIT_UNRESOLVED_DEPS;
    if (!exists(script_dir)) dos_mkdir(script_dir);
    configure_package(pkg_name);
    msg_print(MSG_INSTALLED);
    return EXIT_OK;
}
