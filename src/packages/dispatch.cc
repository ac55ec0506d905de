#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "platform/platform.h"

namespace {

inline constexpr unsigned MASK_PACKAGES = ATTR_READONLY | ATTR_HIDDEN | ATTR_DIRECTORY | ATTR_ARCHIVE;  // 0x33
inline constexpr unsigned MASK_FILES = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;        // 0x27

// Starts the search for one mode: 0 at the first entry the mode acts on,
// 1 when entries matched but the mode passes over every one, -1 when none
// matched. Out of the caller, which holds its search while needs install
// within it: the pattern is not held meanwhile.
[[gnu::noinline]] int first_match(const char* argument, int mode, dos_find* match, bool* from_appinfo) {
    char pattern[PATH_BUF_SIZE];
    *from_appinfo = false;
    if (mode == MODE_INSTALL) {
        if (!join(pattern, {argument})) return -1;
        return dos_findfirst(pattern, MASK_PACKAGES, match);
    }
    if (mode == MODE_DESC) {
        std::string stem(argument);
        std::size_t dot = stem.rfind('.');
        if (dot != std::string::npos) stem.resize(dot);
        if (compose(pattern, "%s.lsm", stem.c_str()) && dos_findfirst(pattern, MASK_FILES, match) == 0) return 0;
        *from_appinfo = true;
        if (!compose(pattern, "%s\\appinfo\\%s.lsm", dosdir, stem.c_str())) return -1;
        return dos_findfirst(pattern, MASK_FILES, match);
    }
    if (!join(pattern, {dosdir, STORE_PATH, argument})) return -1;
    // The other modes act on package folders alone, and the search passes
    // over the rest (every package's list among them) for them.
    if (dos_findfirst(pattern, MASK_PACKAGES | FIND_DIRECTORIES_ONLY, match) == 0) return 0;
    return dos_findfirst(pattern, MASK_PACKAGES, match) == 0 ? 1 : -1;
}

// "." or "..", which every folder but a root lists.
bool is_dot_entry(std::string_view name) {
    return !name.empty() && name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
}

// The characters that no package's name holds: control characters (the
// zero byte that ends a name among them), separators, the drive colon and
// wildcards.
struct name_refusals {
    bool refused[256] = {};
    constexpr name_refusals() {
        for (int c = 0; c < 0x20; ++c) refused[c] = true;
        for (const char c : "\x7F\\/:*?") refused[static_cast<unsigned char>(c)] = true;
    }
};
constexpr name_refusals REFUSED;

// A folder search returns whatever the host allows in a name, and the name
// goes into the paths of the package's records: one that holds a separator,
// a drive, a wildcard or a control character, or has nothing before its
// extension, would name records elsewhere or none at all; a device's name
// would name the device. The name ends at its zero byte, which the refusals
// stop at too.
[[gnu::always_inline]] inline bool names_a_package(const char* name, std::size_t length) {
    if (length == 0 || name[0] == '.') return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    unsigned char c;
    do c = *p++;
    while (!REFUSED.refused[c]);
    return p == reinterpret_cast<const unsigned char*>(name) + length + 1 && !names_a_device(name);
}

// The name as the message shows it: control characters as '?'.
std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Says that a match names no package: EXIT_INVALID_NAME.
[[gnu::noinline]] int not_a_package(std::string_view name) {
    msg_print(MSG_NO_PACKAGE, shown(name).c_str());
    return EXIT_INVALID_NAME;
}

// The listing: every package folder's name, a line each. It runs over every
// entry of a store, and this is all it does with one.
int list_packages(dos_find& match) {
    int result = EXIT_OK;
    do {
        const std::string_view name(match.name, match.name_length);
        if (!(match.attrib & ATTR_DIRECTORY) || is_dot_entry(name)) continue;
        if (names_a_package(match.name, match.name_length)) dos_put_line(match.name, match.name_length);
        else result = not_a_package(name);
    } while (dos_findnext(&match) == 0);
    return result;
}

// Installs the archive of one match of an install's search. Apart from the
// other modes: an install holds this while the package's needs install
// within it, a level of a chain of needs each.
[[gnu::noinline]] int install_match(const char* argument, const dos_find& match, int* stop) {
    *stop = 0;
    const std::string_view name(match.name, match.name_length);
    // Only an install splits the name: the other modes go by the whole name,
    // once per entry of a store.
    const std::size_t dot = name.rfind('.');
    const std::string pkg_name(dot == std::string_view::npos ? name : name.substr(0, dot));
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (equals_nocase(extension, ".LSM")) return EXIT_OK;
    // The argument's directory part: up to and including its last '\', '/' or ':'.
    const std::size_t cut = std::string_view(argument).find_last_of("\\/:");
    // As long as it is, not a path buffer: a chain of needs holds one a level.
    std::string archive(argument, cut == std::string_view::npos ? 0 : cut + 1);
    archive += name;
    if (archive.size() > PATH_MAX_CHARS) {
        msg_print(MSG_NO_PACKAGE, argument);
        return EXIT_INVALID_NAME;
    }
    return install_package(archive.c_str(), pkg_name.c_str(), stop);
}

// The removal mode's work on one package: asked about unless forced.
// EXIT_ABORTED when the answer was not yes, EXIT_REMOVE_INCOMPLETE when
// files stayed, else EXIT_OK.
int remove_asked(const char* name) {
    if (!force && msg_ask(1, EXIT_ABORTED, MSG_ASK_REMOVE, name) == EXIT_ABORTED) {
        std::printf("%s", TEXT_ABORTING);
        return EXIT_ABORTED;
    }
    if (remove_package(name, 1) != -1) return EXIT_OK;
    msg_print(MSG_REMOVE_INCOMPLETE);
    return EXIT_REMOVE_INCOMPLETE;
}

// Removes, checks or configures the installed package `name`: a result
// code, and *stop set when the dispatcher must return it at once.
[[gnu::noinline]] int act_on_installed(const char* name, int mode, int* stop) {
    *stop = 0;
    if (mode == MODE_REMOVE) {
        const int removed = remove_asked(name);
        *stop = removed == EXIT_ABORTED;
        return removed;
    } else if (mode == MODE_CHECK) {
        // An unfinished install is not whole, whatever it needs.
        if (unfinished(name) || check_dependencies(name) != 0) {
            msg_print(MSG_DEPS_UNMET);
            return EXIT_UNRESOLVED_DEPS;
        }
        msg_print(MSG_DEPS_MET);
    } else if (mode == MODE_CONFIGURE) {
        msg_print(configure_package(name) ? MSG_CONFIG_DONE : MSG_CONFIG_UNNEEDED);
    }
    return EXIT_OK;
}

// Prints the asked field of one match of a description's search.
[[gnu::noinline]] void describe(const char* argument, const dos_find& match, bool from_appinfo) {
    char lsm[PATH_BUF_SIZE];
    const char* field = desc_field[0] ? desc_field : "Description";
    const char* value = "";
    if (from_appinfo ? compose(lsm, "%s\\appinfo\\%s", dosdir, match.name) : compose(lsm, "%s", match.name))
        value = get_lsm_field(lsm, field);
    if (value[0]) std::printf("%s\n", value);
    else msg_print(MSG_NO_FIELD, desc_field[0] ? desc_field : "description", argument);
}

// True for a store entry that may be a package's script folder but is a
// link (no extension: a record of the store's top has one).
bool linked_folder(std::string_view name) {
    char folder[PATH_BUF_SIZE];
    return dos_has_links() && name.find('.') == std::string_view::npos &&
           join(folder, {dosdir, STORE_PATH, std::string(name).c_str()}) && dos_is_symlink(folder);
}

// Searches for what the argument names and acts on each match. The search
// belongs to the call alone: a nested call for a needed or a conflicting
// package must leave it where it stood.
[[gnu::noinline]] int act_on_matches(const char* argument, int mode, dos_find& match) {
    int result = EXIT_OK;
    bool from_appinfo = false;
    const int first = first_match(argument, mode, &match, &from_appinfo);
    if (first < 0) {
        // An install stopped before its package had a folder leaves its
        // mark, its list and what it had extracted, which no search for
        // folders finds: its name does.
        if (mode == MODE_REMOVE && unfinished(argument)) return remove_asked(argument);
        msg_print(MSG_NO_PACKAGE, argument);
        return EXIT_INVALID_NAME;
    }
    // The removal also takes a package whose script folder an older MOVRA
    // let an archive make a link: the link is its record all the same.
    if (first > 0 && (mode != MODE_REMOVE || !dos_has_links())) return EXIT_OK;
    if (mode == MODE_DISPLAY) return list_packages(match);

    for (;;) {
        // The record's name stays as it is until the next match is asked for.
        const std::string_view name(match.name, match.name_length);
        const bool directory = (match.attrib & ATTR_DIRECTORY) != 0 || (mode == MODE_REMOVE && linked_folder(name));
        // Entries that a mode passes over need no name of a package.
        const bool passed_over = (mode != MODE_INSTALL && mode != MODE_DESC && !directory) || is_dot_entry(name) ||
                                 (mode == MODE_INSTALL && ends_nocase(name, ".LSM"));
        if (!passed_over && !names_a_package(match.name, match.name_length)) {
            result = not_a_package(name);
        } else if (!passed_over && (mode == MODE_INSTALL || directory)) {
            int stop = 0;
            const int code = mode == MODE_INSTALL ? install_match(argument, match, &stop)
                                                  : act_on_installed(match.name, mode, &stop);
            if (stop) return code;
            if (code != EXIT_OK) result = code;
        } else if (!passed_over && mode == MODE_DESC) {
            describe(argument, match, from_appinfo);
        }
        if (dos_findnext(&match) != 0) break;
        if (mode == MODE_DESC) wait_for_key();
    }
    return result;
}

// The same with the search on this call's stack, for the modes that
// install nothing within them.
[[gnu::noinline]] int act_on_matches_here(const char* argument, int mode) {
    dos_find match;
    return act_on_matches(argument, mode, match);
}

}  // namespace

bool device_named(const char* name, std::size_t stem) {
    static constexpr std::string_view DEVICES[] = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                                   "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const std::string_view device : DEVICES)
        if (equals_nocase(std::string_view(name, stem), device)) return true;
    return false;
}

bool path_names_a_device(const char* path) {
    const char* file = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') file = p + 1;
    return names_a_device(file);
}

int process_package(const char* argument, int mode) {
    dos_check_stack();
    // DOS would find, open and unpack the device itself.
    if (path_names_a_device(argument)) {
        msg_print(MSG_NO_PACKAGE, argument);
        return EXIT_INVALID_NAME;
    }
    // Every mode but the two that only read may change the store (a check
    // installs what is needed, a configuration runs the package's script).
    if (mode != MODE_DISPLAY && mode != MODE_DESC && hold_store() != 0) {
        msg_print(MSG_INVALID_DOSDIR);
        return EXIT_INVALID_ENV;
    }
    // An install and a check may install needs within them, a level of a
    // chain of needs each: their search lies on the heap, which a chain then
    // takes only as deep as it goes.
    if (mode == MODE_INSTALL || mode == MODE_CHECK) {
        const held<dos_find> search;
        return act_on_matches(argument, mode, *search.object);
    }
    return act_on_matches_here(argument, mode);
}
