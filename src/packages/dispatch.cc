#include "base/text.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "platform/platform.h"

namespace {

// `length` characters of `stem` and ".lsm" after the first `kept` characters
// of `pattern`; false when they do not fit.
bool lsm_pattern(char (&pattern)[PATH_BUF_SIZE], std::size_t kept, const char* stem, std::size_t length) {
    static constexpr char LSM[] = ".lsm";
    if (kept + length + sizeof LSM - 1 > PATH_MAX_CHARS) return false;
    std::memcpy(pattern + kept, stem, length);
    std::memcpy(pattern + kept + length, LSM, sizeof LSM);
    return true;
}

// Starts the search for one mode: 0 at the first entry the mode acts on,
// 1 when entries matched but the mode passes over every one, -1 when none
// matched. Out of the caller, which holds its search while needs install
// within it: the pattern is not held meanwhile.
[[gnu::noinline]] int first_match(const char* argument, int mode, dos_find* match, bool* from_appinfo) {
    char pattern[PATH_BUF_SIZE];
    *from_appinfo = false;
    switch (mode) {
    case MODE_INSTALL:
        if (!join(pattern, {argument})) return -1;
        return dos_findfirst(pattern, MASK_PACKAGES, match);
    case MODE_DESC: {
        // The argument up to its last '.', if it has one, and ".lsm": here,
        // else in DOSDIR\appinfo.
        const char* dot = std::strrchr(argument, '.');
        const std::size_t stem = dot ? static_cast<std::size_t>(dot - argument) : std::strlen(argument);
        if (lsm_pattern(pattern, 0, argument, stem) && dos_findfirst(pattern, MASK_FILES, match) == 0) return 0;
        *from_appinfo = true;
        static constexpr char APPINFO[] = "\\appinfo\\";
        if (!join(pattern, {dosdir, APPINFO}) ||
            !lsm_pattern(pattern, std::strlen(dosdir) + sizeof APPINFO - 1, argument, stem))
            return -1;
        return dos_findfirst(pattern, MASK_FILES, match);
    }
    default:
        if (!store_path(pattern, argument)) return -1;
        // The other modes act on package folders alone, and the search
        // passes over the rest (every package's list among them) for them.
        if (dos_findfirst(pattern, MASK_PACKAGES | FIND_DIRECTORIES_ONLY, match) == 0) return 0;
        return dos_findfirst(pattern, MASK_PACKAGES, match) == 0 ? 1 : -1;
    }
}

// "." or "..", which every folder but a root lists. Inline: a listing asks
// it of every entry of the store.
[[gnu::always_inline]] inline bool is_dot_entry(std::string_view name) {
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
    mask_control_chars(text.data(), text.size());
    return text;
}

// Says that a match names no package: EXIT_INVALID_NAME.
[[gnu::noinline]] int not_a_package(std::string_view name) {
    msg_print(MSG_NO_PACKAGE, shown(name).c_str());
    return EXIT_INVALID_NAME;
}

// The listing: every package folder's name, a line each. It runs over every
// folder of a store (its search gives folders alone, see first_match), and
// this is all it does with one.
[[gnu::noinline]] int list_packages(dos_find& match) {
    int result = EXIT_OK;
    do {
        // "." and ".." name no package either, and are passed over.
        const std::string_view name(match.name, match.name_length);
        if (names_a_package(match.name, match.name_length)) dos_put_line(match.name, match.name_length);
        else if (!is_dot_entry(name)) result = not_a_package(name);
    } while (dos_findnext(&match) == 0);
    return result;
}

// Installs the archive of one match of an install's search (no LSM file:
// install_matches passes over them). Apart from the other modes: an install holds this while the package's needs install
// within it, a level of a chain of needs each.
[[gnu::noinline]] int install_match(const char* argument, const dos_find& match, int* stop) {
    *stop = 0;
    const std::string_view name(match.name, match.name_length);
    // Only an install splits the name: the other modes go by the whole name,
    // once per entry of a store.
    const std::size_t dot = name.rfind('.');
    const std::string pkg_name(dot == std::string_view::npos ? name : name.substr(0, dot));
    // The argument's directory part (up to and including its last '\', '/'
    // or ':'), then the match. As long as it is, not a path buffer: a chain
    // of needs holds one a level.
    std::string archive(argument, static_cast<std::size_t>(file_part(argument) - argument));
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
    switch (mode) {
    case MODE_REMOVE: {
        const int removed = remove_asked(name);
        *stop = removed == EXIT_ABORTED;
        return removed;
    }
    case MODE_CHECK:
        // An unfinished install is not whole, whatever it needs.
        if (unfinished(name) || check_dependencies(name) != 0) {
            msg_print(MSG_DEPS_UNMET);
            return EXIT_UNRESOLVED_DEPS;
        }
        msg_print(MSG_DEPS_MET);
        return EXIT_OK;
    case MODE_CONFIGURE:
        msg_print(configure_package(name) ? MSG_CONFIG_DONE : MSG_CONFIG_UNNEEDED);
        return EXIT_OK;
    default:
        return EXIT_OK;
    }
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
bool linked_folder(const dos_find& match) {
    char folder[PATH_BUF_SIZE];
    return dos_has_links() && !std::memchr(match.name, '.', match.name_length) && store_path(folder, match.name) &&
           dos_is_symlink(folder);
}

// True when a match that a mode acts on names a package; else says so and
// sets *result.
[[gnu::noinline]] bool package_match(const dos_find& match, int* result) {
    if (names_a_package(match.name, match.name_length)) return true;
    *result = not_a_package(std::string_view(match.name, match.name_length));
    return false;
}

// The modes, each over the matches of its search (the first one found):
// a result code. The search belongs to the call alone: a nested call for a
// needed or a conflicting package must leave it where it stood.

// MODE_INSTALL: every archive but the LSM files beside them.
int install_matches(const char* argument, dos_find& match) {
    int result = EXIT_OK;
    do {
        const std::string_view name(match.name, match.name_length);
        if (is_dot_entry(name) || ends_nocase(name, ".LSM") || !package_match(match, &result)) continue;
        int stop = 0;
        const int code = install_match(argument, match, &stop);
        if (stop) return code;
        if (code != EXIT_OK) result = code;
    } while (dos_findnext(&match) == 0);
    return result;
}

// MODE_DESC: the field of every LSM file found, a key pressed between two.
int describe_matches(const char* argument, dos_find& match, bool from_appinfo) {
    int result = EXIT_OK;
    for (;;) {
        if (!is_dot_entry(std::string_view(match.name, match.name_length)) && package_match(match, &result))
            describe(argument, match, from_appinfo);
        if (dos_findnext(&match) != 0) return result;
        wait_for_key();
    }
}

// MODE_REMOVE, MODE_CHECK, MODE_CONFIGURE: the installed packages, each
// the folder of its records. The removal also takes a package whose script
// folder an older MOVRA let an archive make a link: the link is its record
// all the same.
int act_on_folders(int mode, dos_find& match) {
    int result = EXIT_OK;
    do {
        const bool folder = (match.attrib & ATTR_DIRECTORY) != 0 || (mode == MODE_REMOVE && linked_folder(match));
        if (!folder || is_dot_entry(std::string_view(match.name, match.name_length)) ||
            !package_match(match, &result))
            continue;
        int stop = 0;
        const int code = act_on_installed(match.name, mode, &stop);
        if (stop) return code;
        if (code != EXIT_OK) result = code;
    } while (dos_findnext(&match) == 0);
    return result;
}

// Searches for what the argument names and has the mode act on the matches.
[[gnu::noinline]] int act_on_matches(const char* argument, int mode, dos_find& match) {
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
    // Entries matched, but no folder: only the removal goes on, for script
    // folders that are links (act_on_folders).
    if (first > 0 && (mode != MODE_REMOVE || !dos_has_links())) return EXIT_OK;
    switch (mode) {
    case MODE_DISPLAY:
        return list_packages(match);
    case MODE_INSTALL:
        return install_matches(argument, match);
    case MODE_DESC:
        return describe_matches(argument, match, from_appinfo);
    default:
        return act_on_folders(mode, match);
    }
}

// The same with the search on this call's stack, for the modes that
// install nothing within them.
[[gnu::noinline]] int act_on_matches_here(const char* argument, int mode) {
    dos_find match;
    return act_on_matches(argument, mode, match);
}

}  // namespace

bool path_names_a_device(const char* path) { return names_a_device(file_part(path)); }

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
