#include "game/program/flow/tasks/task_data.h"

#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"

#include <array>

namespace board {
namespace {

// Offsets to the records, then the records. The board's setting records are the operator's
// factory settings; every field that loadOperatorOptions overrides is 0 here, and so are the
// others until a record is known.
struct SettingRecordTable {
    u16 offsets[kSettingRecordCount];
    u8 records[kSettingRecordCount][kSettingRecordSize];
};
constexpr SettingRecordTable makeSettingRecordTable() {
    SettingRecordTable table{};
    for (u32 i = 0; i < kSettingRecordCount; ++i)
        table.offsets[i] = static_cast<u16>(sizeof table.offsets + i * kSettingRecordSize);
    return table;
}
constexpr SettingRecordTable kSettingRecordTable = makeSettingRecordTable();
static_assert(sizeof kSettingRecordTable == 14 + 7 * 24);
static_assert(kSettingRecordTableOffset + sizeof kSettingRecordTable <= kBootPaletteSourceOffset);

// The boot palettes are black until the board's palette data is converted; the boot gives each
// colour full brightness.
constexpr std::array<u8, 4 * kBootPaletteGroupSize> kBootPaletteSources{};
static_assert(kBootPaletteSourceOffset + sizeof kBootPaletteSources <= kTaskStackTableOffset);

// The tasks' stack addresses, 8 KB apart below A5. They are loaded into A7 when a task starts and
// have no other use: routine calls run on the host thread's own stack.
constexpr std::array<u32, 16> makeStackTable() {
    std::array<u32, 16> table{};
    for (u32 n = 0; n < 16; ++n)
        table[n] = kA5Address - n * 0x2000;
    return table;
}
constexpr std::array<u32, 16> kTaskStackTable = makeStackTable();

// By coin mode: the bytes for A5+0x9E and A5+0x9F.
constexpr u8 kCoinModePairTable[8] = {0, 1, 1, 1, 0, 0, 0, 1};

// Colours 2-7 of palette 33 by setting record.
constexpr u32 kStartupColourTable[7] = {0xFFFFFFFF, 0xFF00FF00, 0xF0F0F0F0, 0xFF90FF90,
                                        0xFFF0FFF0, 0xF00FF00F, 0xFF0FFF0F};

} // namespace

bool registerFlowData() {
    return installConvertedDataBlock(kSettingRecordTableOffset, &kSettingRecordTable,
                                     sizeof kSettingRecordTable) &&
           installConvertedDataBlock(kBootPaletteSourceOffset, kBootPaletteSources.data(),
                                     sizeof kBootPaletteSources) &&
           installConvertedDataBlock(kTaskStackTableOffset, kTaskStackTable.data(), sizeof kTaskStackTable) &&
           installConvertedDataBlock(kCoinModePairTableOffset, kCoinModePairTable,
                                     sizeof kCoinModePairTable) &&
           installConvertedDataBlock(kStartupColourTableOffset, kStartupColourTable,
                                     sizeof kStartupColourTable);
}

} // namespace board
