/*
 * Turns bits of the setting switch bytes into processor flags and into values in the converted
 * game data. The testSetting routines each leave one masked bit in gCpu.flagResult for the caller
 * to branch on. applySettingSwitches walks a patch table and, by the bit each row names, fills
 * that row's run of bytes or words with one of two values. The defaults writer fills the same runs
 * without looking at the switches.
 */
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/region_storage.h"

namespace board {

namespace {

inline u32 settingBit(u32 byte, u32 bit) {
    return read8(settingSwitchByteAddress(byte)) & (1u << bit);
}

inline void testSettingBit(u32 byte, u32 bit) {
    // The result is the mask, not 0 or 1: a set bit 3 leaves 8, a clear one 0, so test it against
    // zero only.
    gCpu.flagResult = static_cast<s32>(settingBit(byte, bit));
}

// Where the board program's own tables hold these locations is open: the runs sit together in the
// base section (offsets below) until the tables that own them arrive, and moving a run is a change
// of its offset here only. Groups, counts and values are exact. The image starts with the values
// the constant switch bytes give (every tested bit is set in them).
constexpr SettingPatch kSettingPatches[] = {
    {0, 1, 1, 1, 0x00, 29, 0},    {0, 1, 1, 1, 0x01, 30, 0},
    {1, 1, 1, 15, 0x02, 0x80, 0}, {2, 2, 1, 1, 0x11, 0, 4},
    {3, 5, 1, 1, 0x12, 1, 0},     {3, 7, 2, 1, 0x14, static_cast<u16>(-5), static_cast<u16>(-5)},
    {3, 7, 2, 1, 0x16, 81, 17},   {3, 7, 2, 1, 0x18, 33, 33},
    {3, 7, 2, 1, 0x1A, 37, 17},   {4, 3, 1, 2, 0x1C, 22, 3},
    {4, 3, 1, 4, 0x1E, 16, 3},    {4, 3, 1, 8, 0x22, 0, 3},
    {4, 3, 1, 4, 0x2A, 76, 3},    {4, 3, 1, 8, 0x2E, 18, 3},
    {4, 4, 1, 3, 0x36, 0, 6},     {4, 5, 1, 1, 0x39, 0, 4},
    {4, 6, 1, 1, 0x3A, 0, 6},     {5, 1, 1, 1, 0x3B, 1, 2},
    {5, 2, 1, 1, 0x3C, 0, 4},     {5, 3, 1, 10, 0x3D, 0, 4},
    {5, 4, 1, 3, 0x47, 4, 0},     {5, 5, 1, 27, 0x4A, 2, 0},
    {5, 6, 1, 1, 0x65, 0, 4},
};

// Checked while compiling, so a row with a bad bit, width or offset stops the build. Runs are not
// compared with each other; keep them disjoint, as a later row overwrites an earlier one. For
// example, the 15 one-byte entries at 0x02 end just before 0x11, where the next run starts.
constexpr bool patchesFitTheBaseSection() {
    for (const SettingPatch& p : kSettingPatches) {
        if (p.switchByte >= kSettingSwitchByteCount || p.bit > 7 || (p.width != 1 && p.width != 2) ||
            p.offset < kBaseDataSectionOffset ||
            p.offset + p.count * p.width > kBaseDataSectionOffset + kBaseDataSectionSize) {
            return false;
        }
    }
    return true;
}
static_assert(patchesFitTheBaseSection());

void writePatchRun(const SettingPatch& patch, u16 value) {
    for (u32 i = 0; i < patch.count; ++i) {
        // Entries lie width bytes apart, and each gets the same value; a one-byte run keeps only
        // its low eight bits.
        const u32 offset = patch.offset + i * patch.width;
        if (patch.width == 1) {
            writeConvertedByte(offset, static_cast<u8>(value));
        } else {
            writeConvertedWord(offset, value);
        }
    }
}

} // namespace

// A Routine takes no arguments, so each tested bit needs a function of its own: the pair (3, 6)
// defines testSetting3Bit6.
#define DEFINE_SETTING_TEST(byte, bit)                                                                       \
    void testSetting##byte##Bit##bit() {                                                                     \
        testSettingBit(byte, bit);                                                                           \
    }

DEFINE_SETTING_TEST(0, 0)
DEFINE_SETTING_TEST(0, 2)
DEFINE_SETTING_TEST(0, 3)
DEFINE_SETTING_TEST(0, 4)
DEFINE_SETTING_TEST(0, 5)
DEFINE_SETTING_TEST(0, 6)
DEFINE_SETTING_TEST(0, 7)
DEFINE_SETTING_TEST(1, 0)
DEFINE_SETTING_TEST(1, 2)
DEFINE_SETTING_TEST(1, 3)
DEFINE_SETTING_TEST(1, 4)
DEFINE_SETTING_TEST(1, 5)
DEFINE_SETTING_TEST(1, 6)
DEFINE_SETTING_TEST(1, 7)
DEFINE_SETTING_TEST(2, 0)
DEFINE_SETTING_TEST(2, 1)
DEFINE_SETTING_TEST(2, 3)
DEFINE_SETTING_TEST(2, 4)
DEFINE_SETTING_TEST(2, 5)
DEFINE_SETTING_TEST(2, 6)
DEFINE_SETTING_TEST(2, 7)
DEFINE_SETTING_TEST(3, 0)
DEFINE_SETTING_TEST(3, 1)
DEFINE_SETTING_TEST(3, 2)
DEFINE_SETTING_TEST(3, 6)
DEFINE_SETTING_TEST(4, 0)
DEFINE_SETTING_TEST(4, 1)
DEFINE_SETTING_TEST(4, 2)

#undef DEFINE_SETTING_TEST

std::span<const SettingPatch> settingPatches() {
    return kSettingPatches;
}

void applySettingSwitches() {
    u32 lastBit = 0;
    for (const SettingPatch& patch : kSettingPatches) {
        lastBit = settingBit(patch.switchByte, patch.bit);
        writePatchRun(patch, lastBit != 0 ? patch.valueWhenSet : patch.valueWhenClear);
    }
    // The flag reflects the last row alone, here byte 5 bit 6, giving 0x40 or 0. Adding or moving
    // a row at the end of the table changes what the caller sees.
    gCpu.flagResult = static_cast<s32>(lastBit);
}

namespace detail {

// Gives the same data as applySettingSwitches with every tested bit set, but reads no switch byte
// and leaves gCpu.flagResult alone.
void writeSettingPatchDefaults() {
    for (const SettingPatch& patch : kSettingPatches) {
        writePatchRun(patch, patch.valueWhenSet);
    }
}

} // namespace detail

} // namespace board
