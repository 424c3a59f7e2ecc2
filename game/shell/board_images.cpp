/*
 * Reads board image files whole into memory and maps the four graphics banks, either from such
 * files or from built-in pictures. loadGraphicsBanks goes through loadBoardImage, which turns the
 * engine path into a host path, and readHostFile, which enforces the size limit; mapBanks then
 * passes on the pointer and length of each buffer. These buffers are process-wide and stay
 * allocated after unmapGraphicsBanks.
 */
#include "game/shell/board_images.h"

#include "game/program/base/address_space.h"
#include "game/shell/default_graphics.h"
#include "port/sys/filesystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace board {

// loadGraphicsBanks uses the bank number as the index, so the first four entries must stay the
// graphics banks in order.
const char* const kBoardImageTable[kBoardImageCount] = {
    "vqx7\\bank0.bin", "vqx7\\bank1.bin", "vqx7\\bank2.bin",
    "vqx7\\bank3.bin", "vqx7\\sprg.bin",  "vqx7\\smpl.bin",
};

namespace {

std::vector<u8> gLoadedBanks[kGraphicsBankCount];

// Passes each bank's actual size; a file shorter than 8 MB is not padded.
void mapBanks(const std::vector<u8>* banks) {
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        mapGraphicsBank(bank, banks[bank].data(), static_cast<u32>(banks[bank].size()));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whole multiples of 2^20 print as MB: 0x800000 gives "8 MB", while 1000000 gives "1000000 bytes".
std::string sizeText(u64 bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

} // namespace

bool readHostFile(const std::string& path, u64 limit, std::vector<u8>& bytes, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        error = path + ": cannot open: " + ec.message();
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = path + ": cannot read: " + std::strerror(EISDIR);
        return false;
    }
    // Pipes and other special files count as size 0 here, which gets them past the early limit
    // test and leaves the limit to the read loop.
    const u64 size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, ec) : 0;
    if (ec) {
        error = path + ": cannot read its size: " + ec.message();
        return false;
    }
    if (size > limit) {
        error =
            path + ": " + std::to_string(size) + " bytes, more than the " + sizeText(limit) + " it may hold";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Read until the end, in a buffer that grows up to one byte past the limit: a pipe has no size
    // to check first, and a file may grow after its size was taken.
    std::vector<u8> read(static_cast<size_t>(size != 0 ? size : std::min<u64>(limit + 1, 1u << 16)));
    size_t got = 0;
    // A full buffer does not prove the end, so it grows and reads again: a 100-byte file fills 100
    // bytes, the buffer becomes 200, and the next read adds nothing and ends the loop. The test
    // against the limit is needed because growth stops at limit + 1; a full buffer of that size
    // would otherwise repeat zero-length reads forever.
    for (;;) {
        got += std::fread(read.data() + got, 1, read.size() - got, file.get());
        if (got < read.size() || got > limit)
            break; // the end, an error, or past the limit
        read.resize(static_cast<size_t>(std::min<u64>(u64{read.size()} * 2, limit + 1)));
    }
    if (std::ferror(file.get())) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (got > limit) {
        error = path + ": more than the " + sizeText(limit) + " it may hold";
        return false;
    }
    read.resize(got);
    bytes = std::move(read);
    return true;
}

bool loadBoardImage(const std::string& dataRoot, const char* name, std::vector<u8>& image,
                    std::string& error) {
    const std::string enginePath = dataRoot.empty() ? std::string(name) : dataRoot + "\\" + name;
    std::string path;
    if (!port::resolvePath(enginePath.c_str(), path)) {
        error = enginePath + ": not a path this system can open";
        return false;
    }
    return readHostFile(path, kBoardImageSize, image, error);
}

bool loadGraphicsBanks(const std::string& dataRoot, std::string& error) {
    std::vector<u8> banks[kGraphicsBankCount];
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        if (!loadBoardImage(dataRoot, kBoardImageTable[bank], banks[bank], error))
            return false;
    // The move frees the buffers of an earlier load, whose addresses were given to
    // mapGraphicsBank, so mapBanks has to follow straight away.
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        gLoadedBanks[bank] = std::move(banks[bank]);
    mapBanks(gLoadedBanks);
    return true;
}

void useDefaultGraphicsBanks(BankPictures pictures) {
    const auto build = [](BankPictures p) {
        return std::array<std::vector<u8>, kGraphicsBankCount>{
            buildDefaultGraphicsBank(0, p), buildDefaultGraphicsBank(1, p), buildDefaultGraphicsBank(2, p),
            buildDefaultGraphicsBank(3, p)};
    };
    // Each picture set is a static inside its own branch, so only a set that is asked for gets
    // built, and its buffers keep their addresses for later calls.
    if (pictures == BankPictures::TestPattern) {
        static const auto kTestPattern = build(BankPictures::TestPattern);
        return mapBanks(kTestPattern.data());
    }
    static const auto kGenerated = build(BankPictures::Generated);
    mapBanks(kGenerated.data());
}

void unmapGraphicsBanks() {
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        mapGraphicsBank(bank, nullptr, 0);
}

} // namespace board
