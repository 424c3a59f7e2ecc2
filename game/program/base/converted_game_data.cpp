/*
 * Builds the image of constant data that the game program reads, from sources registered
 * beforehand. Installing a block or builder only records it in one shared list; the image changes
 * when loadConvertedGameData next runs, which clears it, writes the base rows, copies the blocks
 * and then calls the builders. The write functions check the range and store straight into the
 * array, because the address space refuses writes to it.
 */
#include "game/program/base/converted_game_data.h"

#include "game/program/base/address_space.h"
#include "game/program/base/region_storage.h"
#include "game/program/base/routine_table.h"
#include "port/sys/log.h"

#include <cstring>
#include <vector>

namespace board {

alignas(16) u8 gConvertedGameDataBytes[kConvertedGameDataSize];

namespace {

struct DataBlock {
    u32 offset;
    u32 size;
    // Borrowed, not copied at installation: every load reads it again.
    const void* bytes;
};

struct DataSources {
    std::vector<DataBlock> blocks;
    std::vector<ConvertedDataBuilder> builders;
};

// Built at the first call, so an installer may run even during static initialisation.
DataSources& sources() {
    static DataSources instance;
    return instance;
}

// Testing the offset first keeps the subtraction from wrapping; a plain offset + size could wrap
// and pass.
bool fits(u32 offset, u32 size) {
    return offset <= kConvertedGameDataSize && size <= kConvertedGameDataSize - offset;
}

// Ranges are half-open: a block at 0x100 only touches the base section 0x0-0xFF and passes. The
// sums cannot wrap, because fits has accepted both ranges before.
bool overlaps(u32 offset, u32 size, u32 otherOffset, u32 otherSize) {
    return offset < otherOffset + otherSize && otherOffset < offset + size;
}

template <typename T> bool writeValue(u32 offset, T value) {
    if (!fits(offset, sizeof value)) {
        PORT_LOG_ERROR("board", "converted data write at 0x%X leaves the image", offset);
        return false;
    }
    std::memcpy(gConvertedGameDataBytes + offset, &value, sizeof value);
    return true;
}

} // namespace

bool installConvertedDataBlock(u32 offset, const void* bytes, u32 size) {
    if (bytes == nullptr || size == 0 || !fits(offset, size) ||
        overlaps(offset, size, kBaseDataSectionOffset, kBaseDataSectionSize)) {
        PORT_LOG_ERROR("board", "converted data block at 0x%X (%u bytes) does not fit the image", offset,
                       size);
        return false;
    }
    for (const DataBlock& block : sources().blocks) {
        // The game area installs its data each time it starts: the same block again is in already.
        if (block.offset == offset && block.size == size && block.bytes == bytes)
            return true;
        if (overlaps(offset, size, block.offset, block.size)) {
            PORT_LOG_ERROR("board", "converted data block at 0x%X (%u bytes) overlaps the block at 0x%X",
                           offset, size, block.offset);
            return false;
        }
    }
    sources().blocks.push_back({offset, size, bytes});
    return true;
}

// A builder installed twice keeps its first place in the order, runs once a load and still gives
// true.
bool installConvertedDataBuilder(ConvertedDataBuilder builder) {
    if (builder == nullptr) {
        return false;
    }
    for (ConvertedDataBuilder installed : sources().builders)
        if (installed == builder)
            return true;
    sources().builders.push_back(builder);
    return true;
}

void removeInstalledConvertedData() {
    sources().blocks.clear();
    sources().builders.clear();
}

void loadConvertedGameData() {
    std::memset(gConvertedGameDataBytes, 0, sizeof gConvertedGameDataBytes);
    detail::writeSettingPatchDefaults();
    for (const DataBlock& block : sources().blocks) {
        std::memcpy(gConvertedGameDataBytes + block.offset, block.bytes, block.size);
    }
    // Builders come last, so where one writes into a block's range its value replaces the block's.
    for (ConvertedDataBuilder builder : sources().builders) {
        builder();
    }
}

bool writeConvertedByte(u32 offset, u8 value) {
    return writeValue(offset, value);
}

bool writeConvertedWord(u32 offset, u16 value) {
    return writeValue(offset, value);
}

bool writeConvertedLong(u32 offset, u32 value) {
    return writeValue(offset, value);
}

void writeConvertedBytes(u32 offset, std::initializer_list<u8> bytes) {
    // Each value is checked on its own, so a list that crosses the end of the image keeps the part
    // that fitted.
    for (u8 b : bytes)
        writeConvertedByte(offset++, b);
}

void writeConvertedWords(u32 offset, std::initializer_list<s32> words) {
    for (s32 w : words) {
        writeConvertedWord(offset, static_cast<u16>(w));
        offset += 2;
    }
}

bool writeConvertedRoutine(u32 offset, Routine routine) {
    return writeValue(offset, routineHandle(routine));
}

bool writeConvertedRoutineTable(u32 offset, const RoutineTable& table) {
    // Checked as a whole, so the table is written completely or not at all.
    if (!fits(offset, table.count() * 4)) {
        PORT_LOG_ERROR("board", "routine table at 0x%X (%u rows) leaves the converted data", offset,
                       table.count());
        return false;
    }
    for (u32 row = 0; row < table.count(); ++row) {
        writeValue(offset + row * 4, table.handle(static_cast<s32>(row)));
    }
    return true;
}

u32 characterTableEntry(BoardAddress row, u32 slot) {
    // Slot 3 reads the long at row + 12. The slot is not checked: 32 or more reads beyond the row.
    return read32(row + slot * 4);
}

} // namespace board
