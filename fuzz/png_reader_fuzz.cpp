// Feeds arbitrary files to the PNG reader that the texture maker reads its pictures with, and
// makes a texture file of whatever picture it gives, as the maker does: the full chain of levels
// and a halved copy.
#include "fuzz/seed_writer.h"
#include "port/gpu/png_file.h"
#include "tools/maketex/tex_build.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Set once in LLVMFuzzerInitialize, before the seeds are written or the first input runs. The seed
// picture and each input's picture are written under it, so an empty value would send them to the
// root folder.
std::string gFolder;

// A path that cannot be opened gives an empty vector, the same result as an empty file.
std::vector<u8> fileBytes(const std::string& path) {
    std::vector<u8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    // Pictures the project's own writer makes.
    const std::string path = gFolder + "/seed.png";
    struct Size {
        const char* name;
        u32 width, height;
    };
    for (const Size& s :
         {Size{"one_pixel.png", 1, 1}, Size{"gradient.png", 16, 8}, Size{"tall.png", 3, 33}}) {
        // The size_t makes the product wide before it can overflow. tall.png takes 3 * 33 * 4 =
        // 396 bytes.
        std::vector<u8> rgba(size_t{s.width} * s.height * 4);
        // The cast wraps the ramp at 256: byte 19 is 247 and byte 20 is 260 - 256 = 4. Alpha bytes
        // follow the same ramp as the colours.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<u8>(i * 13);
        std::string error;
        if (port::gpu::writeRgbaPng(path, s.width, s.height, rgba.data(), error))
            seeds.write(s.name, fileBytes(path));
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp replaces the X's in place and returns this same buffer, so the pattern must be a
    // writable array and the result must be copied into gFolder before the function returns.
    char pattern[] = "/tmp/png-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    // gFolder was constructed before this registration, so the handler runs ahead of its
    // destructor and can still read the path. The error code overload keeps a failed removal from
    // throwing during exit.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string path = gFolder + "/picture.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // Buffered bytes may only reach the disk in fclose, so both results count. fclose stands first
    // in the test so that the file is closed even after a short write.
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        return 0;
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
    std::string error;
    if (!port::gpu::readRgbaPng(path, width, height, rgba, error))
        return 0;
    // The copy below reads four bytes for each texel, so an accepted picture must have both sides
    // above zero and exactly width * height * 4 bytes.
    if (width == 0 || height == 0 || rgba.size() != size_t{width} * height * 4)
        std::abort();
    maketex::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.texels.resize(rgba.size() / 4);
    for (size_t i = 0; i < picture.texels.size(); ++i)
        picture.texels[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
    maketex::TexOptions options;
    options.levels = 0;
    std::vector<u8> tex;
    // The outcome is not looked at: a picture the reader accepts may still be one the builder
    // turns down, and that is no failure here.
    maketex::buildTexFile(options, {picture}, tex, error);
    maketex::halvePicture(picture);
    return 0;
}
