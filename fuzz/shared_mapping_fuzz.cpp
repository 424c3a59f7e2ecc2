// Feeds arbitrary contents to the two blocks other processes share with the game by mapping: the
// I/O board's register file, which the fast I/O layer reads each exchange through the I/O driver,
// and the platform shell's 128-byte block, which the shell link reads. The first byte picks the
// block. The register file is described compactly: its 64-byte header, a size choice (the whole
// image, one byte short, or longer), then records of a register number (u16), its value (u32) and
// its write mode (u8). The shell's block is the rest of the input, as the shell would write it.
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "platform/arcade/fast_io_registers.h"
#include "platform/arcade/platform_link.h"
#include "port/iodriver/register_file.h"
#include "port/iodriver/register_file_layout.h"
#include "port/ipc/shared_memory.h"
#include "port/sys/log.h"

#include <sys/file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using port::detail::RegisterFileImage;

std::string gFolder;

void discardLog(port::LogLevel, const char*, const char*, void*) {}

u32 word(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

std::vector<u8> registerImage(const u8* file, u32 size) {
    std::vector<u8> image(sizeof(RegisterFileImage), 0);
    std::memcpy(image.data(), file, std::min<u32>(size, sizeof(port::detail::RegisterFileHeader)));
    if (size <= sizeof(port::detail::RegisterFileHeader))
        return image;
    auto* registers = reinterpret_cast<RegisterFileImage*>(image.data());
    const u8 sizeChoice = file[sizeof(port::detail::RegisterFileHeader)] % 3;
    for (u32 at = sizeof(port::detail::RegisterFileHeader) + 1; at + 7 <= size; at += 7) {
        const u32 index = (u32(file[at]) | u32(file[at + 1]) << 8) % port::detail::kRegisterCount;
        registers->registers[index] = word(file + at + 2);
        registers->writeModes[index] = file[at + 6];
    }
    if (sizeChoice == 1)
        image.pop_back();
    else if (sizeChoice == 2)
        image.resize(image.size() + 4096, 0xA5);
    return image;
}

void exerciseRegisterFile(const u8* file, u32 size) {
    const std::string path = port::detail::registerFilePath(kFastIoDevice);
    const std::vector<u8> image = registerImage(file, size);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fflush(f) != 0 || !written) {
        std::fclose(f);
        return;
    }
    // As the board's owner does while it runs: its lock tells drivers it is alive.
    flock(fileno(f), LOCK_EX);
    {
        FastIoRegisters registers;
        if (registers.fastIoOpen() == 0) {
            FastIoBlock block{};
            for (u32 exchange = 0; exchange < 3; ++exchange) {
                block.nodes[0].pendingDecrements[0] = static_cast<s16>(exchange);
                block.nodes[1].pendingDecrements[1] = -1;
                if (registers.fastIoReadInputs(block) != 0)
                    break;
            }
            u32 value = 0;
            for (u32 offset : {kFastIoDeviceWord, kFastIoNodeStatus[0], kFastIoNodeStatus[1], kFastIoCoins})
                registers.fastIoReadRegister(offset, value);
            registers.fastIoWriteRegister(kFastIoOutputs, 0xFFFFFFFF);
            registers.fastIoClose();
        }
    }
    std::fclose(f);
    std::remove(path.c_str());
}

void exerciseShellBlock(const u8* file, u32 size) {
    // The shell's side holds the block open, so the game's open finds what it wrote.
    auto shell = port::SharedMemory::createOrOpen(kPlatformSharedBlockName, sizeof(PlatformSharedBlock));
    if (!shell)
        return;
    std::memcpy(shell->data(), file, std::min<size_t>(size, shell->size()));
    PlatformLink link(kPlatformLinkNoPipe);
    volatile u32 sum = static_cast<u32>(link.readShellStatus());
    link.setCoinsAndCredits(1, 2);
    link.publishBusy();
    for (u32 raw : {0u, kUserSelectButtons})
        sum = sum + static_cast<u32>(link.checkUserSelectExit(raw, 0, 0, 0, nullptr, false));
    sum = sum + static_cast<u32>(link.readShellStatus());
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseRegisterFile, &exerciseShellBlock};
enum Selector { kRegisterFile, kShellBlock };

void writeSeeds(fuzzing::SeedWriter& seeds) {
    // The header the board's owner writes, taken from a register file of its own.
    std::vector<u8> header;
    {
        auto owner = port::IoRegisterFile::create(kFastIoDevice);
        if (!owner)
            return;
        owner->poke(kFastIoDeviceWord, 0x00010002);
        FILE* f = std::fopen(owner->path().c_str(), "rb");
        if (!f)
            return;
        header.resize(sizeof(port::detail::RegisterFileHeader));
        if (std::fread(header.data(), 1, header.size(), f) != header.size())
            header.clear();
        std::fclose(f);
    }
    auto record = [](std::vector<u8>& bytes, u32 offset, u32 value, u8 mode) {
        const u32 index = offset / 4;
        bytes.push_back(static_cast<u8>(index));
        bytes.push_back(static_cast<u8>(index >> 8));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(value >> (8 * i)));
        bytes.push_back(mode);
    };
    std::vector<u8> board = header;
    board.push_back(0);
    record(board, kFastIoDeviceWord, 0x00010002, 0);
    record(board, kFastIoNodeStatus[0], kNodeStatusPresent | kNodeStatusLive, 0);
    record(board, kFastIoNodeStatus[1], kNodeStatusPresent, 0);
    record(board, kFastIoInputs, 0x8200, 2);
    record(board, kFastIoCoins, kFastIoCoinConditionBit | 3, 1);
    record(board, kFastIoCoins + 4, 5, 1);
    seeds.write("board_running", board, kRegisterFile);
    std::vector<u8> shortFile = board;
    shortFile[sizeof(port::detail::RegisterFileHeader)] = 1;
    seeds.write("board_short_file", shortFile, kRegisterFile);

    PlatformSharedBlock block{};
    block.shellPresent = 1;
    block.shellCountdown = 30000;
    seeds.write("shell_counting", std::string_view(reinterpret_cast<const char*>(&block), sizeof block),
                kShellBlock);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/shared-mapping-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    setenv("PLATFORM_RUNTIME_DIR", folder, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    port::setLogSink(&discardLog, nullptr);
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
