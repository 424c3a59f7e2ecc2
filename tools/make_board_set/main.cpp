// make_board_set: writes the graphics banks of the default board set, the ones the project makes
// from its own data, as DIR/vqx7/bank0.bin .. bank3.bin.

#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* kUsage = "usage: make_board_set [--out DIR]\n"
                               "Writes DIR/vqx7/bank0.bin .. bank3.bin (8 MB each; DIR defaults to .).\n";

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
            continue;
        }
        std::fprintf(stderr, "make_board_set: unknown option %s\n%s", arg.c_str(), kUsage);
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out / "vqx7", ec);
    if (ec) {
        std::fprintf(stderr, "make_board_set: cannot create %s: %s\n", (out / "vqx7").c_str(),
                     ec.message().c_str());
        return 1;
    }
    for (u32 bank = 0; bank < 4; ++bank) {
        const std::vector<u8> image = board::buildDefaultGraphicsBank(bank);
        const std::filesystem::path path = out / "vqx7" / ("bank" + std::to_string(bank) + ".bin");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        file.close();
        if (!file) {
            std::fprintf(stderr, "make_board_set: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
