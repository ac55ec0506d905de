#include "packages/packages.h"

#include <cstring>
#include <string>

#include "archive/repository.h"
#include "messages/messages.h"
#include "packages/version.h"
#include "platform/wildcards.h"

namespace {

bool chosen(const char* name, char* const* patterns, int count) {
    for (int i = 0; i < count; ++i)
        if (wildcard_match(patterns[i], name)) return true;
    return count == 0;
}

bool newer(const package_offer& offer, const std::string& installed) {
    return compare_versions(offer.version.c_str(), installed.c_str()) > 0;
}

// Upgrades the installed package `name` when the first repository entry
// that offers it offers a newer version: the upgrade's result, or -1 when
// the package is passed over. An archive that cannot be delivered is
// looked for in the later entries that offer a newer version too: an
// upgrade never goes back.
[[gnu::noinline]] int upgrade_one(const char* name) {
    const char* version = installed_version(name);
    if (!version || !*version) return -1;
    const std::string installed = version;
    offer_search search = offers_of(name);
    package_offer offer;
    if (!next_offer(search, offer) || !newer(offer, installed)) return -1;
    std::string path;
    do
        if (newer(offer, installed) && fetch_offer(offer, path)) return install_fetched(path);
    while (next_offer(search, offer));
    return EXIT_EXTRACT_FAILED;
}

}  // namespace

int install_fetched(const std::string& path) {
    const std::string saved = dos_getcwd();
    const std::size_t cut = path.rfind('\\');
    int result = EXIT_EXTRACT_FAILED;
    if (change_to(path.substr(0, cut).c_str()) == 0) result = process_package(path.c_str() + cut + 1, MODE_INSTALL);
    if (!saved.empty()) (void)change_to(saved.c_str());
    discard_fetched(path);
    return result;
}

int upgrade_packages(char* const* names, int count) {
    if (!pkgdirs_names_repository()) {
        msg_print(MSG_NO_REPOSITORY);
        return EXIT_INVALID_ENV;
    }
    // The installed packages as the listing finds them: the store's folders.
    char pattern[PATH_BUF_SIZE];
    const held<dos_find> match;
    int result = -1;
    if (store_path(pattern, "*") && dos_findfirst(pattern, MASK_PACKAGES | FIND_DIRECTORIES_ONLY, match.object) == 0) {
        do {
            if (!valid_package_name(match->name, match->name_length) || !chosen(match->name, names, count)) continue;
            const int code = upgrade_one(match->name);
            if (code >= 0) result = code;
        } while (dos_findnext(match.object) == 0);
    }
    if (result >= 0) return result;
    msg_print(MSG_UP_TO_DATE);
    return EXIT_OK;
}
