// sprggen: writes the sound program image "vqx7\sprg.bin" (tables, instruments, effects and the
// attract music) for the test tones of smplgen's sample image.

#include "tools/common/file_write.h"
#include "tools/sprggen/sound_program_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "usage: sprggen [FILE]\n"
                               "Writes the sound program image to FILE (default vqx7/sprg.bin), making its\n"
                               "folder when missing.\n";

} // namespace

int main(int argc, char** argv) {
    // Help counts only as the sole argument: "--help x" makes argc 3, so the usage goes to stderr
    // with status 2 rather than to stdout with 0.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::fputs(kUsage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const std::filesystem::path path = argc == 2 ? argv[1] : "vqx7/sprg.bin";
    std::error_code error;
    // A bare name such as sprg.bin has no parent, so this is skipped. The error code keeps a
    // failure from throwing and isn't examined; a folder still missing surfaces at the write.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // Always 0x14000 (81920) bytes, with unused space left zero.
    const std::vector<u8> image = sprggen::buildSoundProgramImage();
    std::string message;
    if (!tools::writeFileWhole(path.string(), image.data(), image.size(), message)) {
        std::fprintf(stderr, "sprggen: %s\n", message.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, %u sounds\n", path.c_str(), image.size(), sprggen::kSoundCount);
    return 0;
}
