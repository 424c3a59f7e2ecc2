// smplgen: writes the sample image "vqx7\smpl.bin" of test tones (tone_layout.h says where each lies).

#include "tools/common/file_write.h"
#include "tools/smplgen/tone_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "usage: smplgen [FILE]\n"
                               "Writes the PCM sample image of test tones to FILE (default vqx7/smpl.bin),\n"
                               "making its folder when missing, and lists the tones.\n";

} // namespace

int main(int argc, char** argv) {
    // Asking for help prints to stdout and exits with 0; too many arguments print the same text to
    // stderr and exit with 2.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::fputs(kUsage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const std::filesystem::path path = argc == 2 ? argv[1] : "vqx7/smpl.bin";
    // Passing an error code keeps create_directories from throwing. The code is not read: if the
    // folder could not be made, the write below fails and reports it.
    std::error_code error;
    // A bare file name such as "a.bin" has no parent, so there is no folder to make.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);

    const std::vector<u8> image = smplgen::buildToneImage();
    std::string message;
    if (!tools::writeFileWhole(path.string(), image.data(), image.size(), message)) {
        std::fprintf(stderr, "smplgen: %s\n", message.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), image.size());
    // Start, loop and end are offsets within the tone's bank, not positions in the file.
    for (const smplgen::ToneLayout& tone : smplgen::kTones)
        std::printf("  %-12s bank %u start 0x%04X loop 0x%04X end 0x%04X\n", tone.name, tone.bank, tone.start,
                    tone.loopStart, tone.end);
    return 0;
}
