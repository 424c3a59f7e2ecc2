// test: the operator's test mode.

#include "operator/testmode_program.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    TestModeOptions options;
    std::string error;
    if (!parseTestModeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "test: %s\nusage: test [--screenshot PATH] [--passes N] [--status]\n",
                     error.c_str());
        return 2;
    }
    return runTestMode(options);
}
