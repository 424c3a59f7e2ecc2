#include "game/shell/board_images.h"

#include "game/program/base/address_space.h"
#include "game/shell/default_graphics.h"
#include "port/sys/file.h"
#include "port/sys/log.h"

namespace board {

const char* const kBoardImageTable[kBoardImageCount] = {
    "vqx7\\bank0.bin", "vqx7\\bank1.bin", "vqx7\\bank2.bin",
    "vqx7\\bank3.bin", "vqx7\\sprg.bin",  "vqx7\\smpl.bin",
};

namespace {

std::vector<u8> gLoadedBanks[kGraphicsBankCount];

void mapBanks(const std::vector<u8>* banks) {
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        mapGraphicsBank(bank, banks[bank].data(), static_cast<u32>(banks[bank].size()));
}

} // namespace

bool loadBoardImage(const std::string& dataRoot, const char* name, std::vector<u8>& image,
                    std::string& error) {
    const std::string path = dataRoot.empty() ? std::string(name) : dataRoot + "\\" + name;
    std::unique_ptr<port::File> file = port::openFile(path.c_str(), port::FileOpenOptions{});
    if (!file) {
        error = path + ": cannot open (error " + std::to_string(port::lastError()) + ")";
        return false;
    }
    u64 size = 0;
    if (!file->getSize(&size)) {
        error = path + ": cannot read its size";
        return false;
    }
    if (size > kBoardImageSize) {
        error = path + ": " + std::to_string(size) + " bytes, more than the 8 MB an image may hold";
        return false;
    }
    std::vector<u8> bytes(static_cast<size_t>(size));
    u32 read = 0;
    if (!file->read(bytes.data(), static_cast<u32>(size), &read) || read != size) {
        error = path + ": read failed";
        return false;
    }
    image = std::move(bytes);
    return true;
}

bool loadGraphicsBanks(const std::string& dataRoot, std::string& error) {
    std::vector<u8> banks[kGraphicsBankCount];
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        if (!loadBoardImage(dataRoot, kBoardImageTable[bank], banks[bank], error))
            return false;
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        gLoadedBanks[bank] = std::move(banks[bank]);
    mapBanks(gLoadedBanks);
    return true;
}

void useDefaultGraphicsBanks() {
    static const std::vector<u8> kDefault[kGraphicsBankCount] = {
        buildDefaultGraphicsBank(0), buildDefaultGraphicsBank(1), buildDefaultGraphicsBank(2),
        buildDefaultGraphicsBank(3)};
    mapBanks(kDefault);
}

void unmapGraphicsBanks() {
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        mapGraphicsBank(bank, nullptr, 0);
}

} // namespace board
