// make_board_set: writes the graphics banks of the default board set, the ones the project makes
// from its own data, as DIR/vqx7/bank0.bin .. bank3.bin.

#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "tools/common/file_write.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Takes all options before touching the disk, then builds the bank images one at a time and writes
// each whole before starting the next, printing its path. A bad argument exits with 2 and a failed
// directory or write with 1.
constexpr const char* kUsage =
    "usage: make_board_set [--out DIR] [--test-pattern]\n"
    "Writes DIR/vqx7/bank0.bin .. bank3.bin (8 MB each; DIR defaults to .).\n"
    "--test-pattern  every tile labelled with its code instead of the generated pictures\n";

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = ".";
    board::BankPictures pictures = board::BankPictures::Generated;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--test-pattern") {
            pictures = board::BankPictures::TestPattern;
            continue;
        }
        // `--out` as the last argument has no value to take, so it fails this test and ends in the
        // unknown-option message below.
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
            continue;
        }
        std::fprintf(stderr, "make_board_set: unknown option %s\n%s", arg.c_str(), kUsage);
        return 2;
    }
    // With an error_code a failure comes back here instead of as an exception; a directory that
    // already exists is no error, so a rerun into the same DIR works.
    std::error_code ec;
    std::filesystem::create_directories(out / "vqx7", ec);
    if (ec) {
        std::fprintf(stderr, "make_board_set: %s: cannot create: %s\n", (out / "vqx7").c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The first failure ends the run and leaves the earlier banks in place: if bank 2 fails,
    // bank0.bin and bank1.bin stay written.
    for (u32 bank = 0; bank < 4; ++bank) {
        const std::vector<u8> image = board::buildDefaultGraphicsBank(bank, pictures);
        const std::filesystem::path path = out / "vqx7" / ("bank" + std::to_string(bank) + ".bin");
        std::string error;
        if (!tools::writeFileWhole(path.string(), image.data(), image.size(), error)) {
            std::fprintf(stderr, "make_board_set: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
