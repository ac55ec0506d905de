// movra-dos /c WORDS...: the words as one DOS command line, run in DOSBox.
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/bridge.h"

int main(int argc, char** argv) {
    if (argc < 3 || (std::string(argv[1]) != "/c" && std::string(argv[1]) != "/C")) {
        std::fputs("usage: movra-dos /c DOS-COMMAND-LINE...\n", stderr);
        return BRIDGE_FAILED;
    }
    std::vector<std::string> words(argv + 2, argv + argc);
    dos_job job;
    std::string why;
    if (prepare_job(words, job, why) != 0) {
        std::fprintf(stderr, "movra-dos: %s\n", why.c_str());
        return BRIDGE_FAILED;
    }
    return run_in_dosbox(job);
}
