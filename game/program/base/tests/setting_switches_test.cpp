/*
 * Tests the setting switches in two stages. The eight switch bytes sit in work RAM, and each
 * testSetting routine leaves one masked bit in gCpu.flagResult. applySettingSwitches then writes,
 * for each run in settingPatches(), the set or the clear value into the converted game data. The
 * tests therefore write the switch bytes first, run a routine or the whole apply step, and read
 * the CPU flags or the patched data.
 */
#include "game/program/base/setting_switches.h"

#include "board_fixture.h"

#include <vector>

using namespace board;

namespace {

class SettingSwitches : public BoardTest {
protected:
    void setSwitchBytes(const u8 (&bytes)[8]) {
        for (u32 k = 0; k < 8; ++k) {
            write8(settingSwitchByteAddress(k), bytes[k]);
        }
    }
};

struct SettingTestCase {
    void (*test)();
    const char* name;
    s32 answer; // with the constant switch bytes
};

// Builds the routine and its name from the same two numbers: CASE(2, 7, 0) gives testSetting2Bit7
// and the matching string. The answer is the bit's mask, not 1, or 0 where the constant bytes have
// the bit clear.
#define CASE(byte, bit, answer)                                                                              \
    { &testSetting##byte##Bit##bit, "testSetting" #byte "Bit" #bit, answer }

const SettingTestCase kSettingTests[] = {
    CASE(0, 0, 0x01), CASE(0, 2, 0x04), CASE(0, 3, 0x08), CASE(0, 4, 0x10), CASE(0, 5, 0x20),
    CASE(0, 6, 0x40), CASE(0, 7, 0x80), CASE(1, 0, 0x01), CASE(1, 2, 0x04), CASE(1, 3, 0x08),
    CASE(1, 4, 0x10), CASE(1, 5, 0x20), CASE(1, 6, 0x40), CASE(1, 7, 0x80), CASE(2, 0, 0x01),
    CASE(2, 1, 0x02), CASE(2, 3, 0x08), CASE(2, 4, 0x10), CASE(2, 5, 0x20), CASE(2, 6, 0x40),
    CASE(2, 7, 0),    CASE(3, 0, 0x01), CASE(3, 1, 0x02), CASE(3, 2, 0x04), CASE(3, 6, 0),
    CASE(4, 0, 0x01), CASE(4, 1, 0x02), CASE(4, 2, 0x04),
};

#undef CASE

TEST_F(SettingSwitches, TestsAnswerTheConstantBytes) {
    EXPECT_EQ(settingSwitchByteAddress(0), kA5Address - 0x3E8E);
    setSwitchBytes(kSettingSwitchDefaults);
    for (const SettingTestCase& c : kSettingTests) {
        // No routine answers 0x1234, so a result left unwritten is noticed; the carry gets a
        // marker that has to survive.
        gCpu.flagResult = 0x1234;
        gCpu.flagCarry = -1;
        c.test();
        EXPECT_EQ(gCpu.flagResult, c.answer) << c.name;
        EXPECT_EQ(gCpu.flagCarry, -1) << c.name << " must leave the carry";
    }
}

// For byte 3 the pattern 0xB8 sets bits 3, 4, 5 and 7, while its tests ask for bits 0, 1, 2 and 6.
// A test that read a neighbouring bit would answer nonzero.
TEST_F(SettingSwitches, TestsReadOneBitOfTheirByte) {
    // Each byte holds only the bit its test does not ask for: every test answers clear.
    setSwitchBytes({0x02, 0x02, 0x04, 0xB8, 0xF8, 0xFF, 0xFF, 0xFF});
    for (const SettingTestCase& c : kSettingTests) {
        gCpu.flagResult = -1;
        c.test();
        EXPECT_EQ(gCpu.flagResult, 0) << c.name;
    }
    setSwitchBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0});
    testSetting2Bit7();
    EXPECT_EQ(gCpu.flagResult, 0x80) << "bit 7 is read without sign extension";
}

// Location i lies i widths after the run's offset; a width other than 1 is read as a word.
u32 patchLocationValue(const SettingPatch& patch, u32 i) {
    const BoardAddress address = convertedDataAddress(patch.offset + i * patch.width);
    return patch.width == 1 ? read8(address) : read16(address);
}

// The groups as fixed: {byte, bit, locations, values when set, values when clear}.
struct Group {
    u8 byte;
    u8 bit;
    std::vector<u16> set;
    std::vector<u16> clear;
    bool words = false;
};

std::vector<Group> expectedGroups() {
    auto run = [](std::vector<u16>& v, u32 n, u16 value) { v.insert(v.end(), n, value); };
    std::vector<Group> groups;
    groups.push_back({0, 1, {29, 30}, {0, 0}});
    // Parentheses give a count and a value, here fifteen times 0x80, whereas braces list the
    // values themselves.
    groups.push_back({1, 1, std::vector<u16>(15, 0x80), std::vector<u16>(15, 0)});
    groups.push_back({2, 2, {0}, {4}});
    groups.push_back({3, 5, {1}, {0}});
    // The one group of words. Its first and third values are the same for both switch positions.
    groups.push_back({3, 7, {0xFFFB, 81, 33, 37}, {0xFFFB, 17, 33, 17}, true});
    // The runs appended below add 2 + 4 + 8 + 4 + 8 = 26 set values, one for each of the 26 clear
    // values.
    Group g43{4, 3, {}, std::vector<u16>(26, 3)};
    run(g43.set, 2, 22);
    run(g43.set, 4, 16);
    run(g43.set, 8, 0);
    run(g43.set, 4, 76);
    run(g43.set, 8, 18);
    groups.push_back(g43);
    groups.push_back({4, 4, {0, 0, 0}, {6, 6, 6}});
    groups.push_back({4, 5, {0}, {4}});
    groups.push_back({4, 6, {0}, {6}});
    groups.push_back({5, 1, {1}, {2}});
    groups.push_back({5, 2, {0}, {4}});
    groups.push_back({5, 3, std::vector<u16>(10, 0), std::vector<u16>(10, 4)});
    groups.push_back({5, 4, {4, 4, 4}, {0, 0, 0}});
    groups.push_back({5, 5, std::vector<u16>(27, 2), std::vector<u16>(27, 0)});
    groups.push_back({5, 6, {0}, {4}});
    return groups;
}

// The values of one switch bit's locations, in table order, and whether they are words.
std::vector<u16> patchedValues(u8 byte, u8 bit, bool& words) {
    // One switch bit may own several runs, so their values are joined in table order, which the
    // expected lists must follow. If no run matches, words keeps the caller's value.
    std::vector<u16> values;
    for (const SettingPatch& patch : settingPatches()) {
        if (patch.switchByte == byte && patch.bit == bit) {
            words = patch.width == 2;
            for (u32 i = 0; i < patch.count; ++i) {
                values.push_back(static_cast<u16>(patchLocationValue(patch, i)));
            }
        }
    }
    return values;
}

TEST_F(SettingSwitches, PatchGroupsHaveTheFixedCountsAndValues) {
    // The clear pass runs over data the set pass has just patched, so applying must work again on
    // values already changed.
    for (bool set : {true, false}) {
        if (set) {
            setSwitchBytes(kSettingSwitchDefaults);
        } else {
            setSwitchBytes({0, 0, 0, 0, 0, 0, 0, 0});
        }
        applySettingSwitches();
        for (const Group& g : expectedGroups()) {
            bool words = false;
            EXPECT_EQ(patchedValues(g.byte, g.bit, words), set ? g.set : g.clear)
                << "switch " << +g.byte << "." << +g.bit << (set ? " set" : " clear");
            // The unary plus turns the u8 into an int, which prints as a number instead of a
            // character.
            EXPECT_EQ(words, g.words) << "switch " << +g.byte << "." << +g.bit;
        }
    }
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(SettingSwitches, LocationsAreDistinctAndTheImageStartsWithTheConstantBytesValues) {
    // One entry per byte of the section: -1 while unclaimed, then the index of the run that covers
    // it.
    std::vector<int> owner(kBaseDataSectionSize, -1);
    int index = 0;
    for (const SettingPatch& patch : settingPatches()) {
        for (u32 b = 0; b < patch.count * patch.width; ++b) {
            // The subtraction is unsigned, so an offset below the section wraps to a huge value
            // and fails the assertion too, before it can index the vector.
            const u32 offset = patch.offset + b - kBaseDataSectionOffset;
            ASSERT_LT(offset, kBaseDataSectionSize);
            EXPECT_EQ(owner[offset], -1) << "two runs share offset " << offset;
            owner[offset] = index;
        }
        for (u32 i = 0; i < patch.count; ++i) {
            // Nothing has been applied yet in this test, so these are the values the image was
            // loaded with.
            EXPECT_EQ(patchLocationValue(patch, i), patch.valueWhenSet) << "run " << index;
        }
        ++index;
    }
}

TEST_F(SettingSwitches, ApplyWritesOnlyItsLocationsAndLeavesTheLastBitTested) {
    // The pointer looks into the live data, so the first copy has to be taken before the switches
    // are applied.
    const u8* image = resolveRead(convertedDataAddress(0), kConvertedGameDataSize);
    std::vector<u8> before(image, image + kConvertedGameDataSize);
    setSwitchBytes({0, 0, 0, 0, 0, 0, 0, 0});
    applySettingSwitches();
    EXPECT_EQ(gCpu.flagResult, 0);
    std::vector<u8> after(image, image + kConvertedGameDataSize);
    for (const SettingPatch& patch : settingPatches()) {
        for (u32 b = 0; b < patch.count * patch.width; ++b) {
            // Blanks the patched bytes in both copies, leaving the comparison to cover everything
            // else.
            before[patch.offset + b] = after[patch.offset + b] = 0;
        }
    }
    EXPECT_TRUE(before == after) << "a location outside the groups changed";

    setSwitchBytes(kSettingSwitchDefaults);
    applySettingSwitches();
    EXPECT_EQ(gCpu.flagResult, 0x40) << "switch 5.6 is tested last";
    // The board reset restores the image.
    setSwitchBytes({0, 0, 0, 0, 0, 0, 0, 0});
    // The clear pass is needed first: with the default switches' values still in place, the read
    // below would give 29 without any reload.
    applySettingSwitches();
    loadConvertedGameData();
    EXPECT_EQ(read8(convertedDataAddress(settingPatches()[0].offset)), 29);
}

} // namespace
