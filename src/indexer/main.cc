// movra-index --origin REPO [--valid-until YYYY-MM-DD | --valid-days N] FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "indexer/indexer.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(INDEXER_USAGE_LINE, stdout);
        return INDEXER_OK;
    }
    indexer_options options;
    std::string why;
    if (parse_arguments(args, options, why) != INDEXER_OK) {
        std::fprintf(stderr, "movra-index: %s\n", why.c_str());
        std::fputs(INDEXER_USAGE_LINE, stderr);
        return INDEXER_USAGE;
    }
    return make_index(options);
}
