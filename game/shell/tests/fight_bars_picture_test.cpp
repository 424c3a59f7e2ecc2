#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/video_renderer.h"

#include <utility>
#include <vector>

using namespace board;

namespace {

constexpr s32 kShowBars = 0x7F00; // scratch byte: the task runs the bars while it is 1
constexpr u16 kInk = 0xF0F0;      // palette 0x1D colour 1: the vitality layers and the timer
constexpr u16 kTrailInk = 0xFF00; // palette 0x1B colour 1

BoardAddress recordAddress(u32 n) {
    return workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(n) * 0x400);
}

void setObjectColour(u32 palette, u32 colour, u16 value) {
    const BoardAddress base = read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase));
    write16(base + 32 * palette + 2 * colour, value);
}

// The vitality bar of a later round (in place at once): the left player at 100, the timer 99.
void fightBarsTask() {
    setupLargeObjectPool();
    write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(recordAddress(0)));
    write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(recordAddress(1)));
    for (u32 n = 0; n < 2; ++n) {
        write16(recordAddress(n) + PlayerField::kVitality, n == 0 ? 100 : 144);
        write16(recordAddress(n) + PlayerField::kTrailStart, n == 0 ? 100 : 144);
        write8(recordAddress(n) + PlayerField::kGuardLimit, 112);
    }
    write8(workRamGlobal(WorkRamGlobals::kRoundNumber), 1);
    write8(workRamGlobal(WorkRamGlobals::kRoundTimer), 99);
    write8(workRamGlobal(WorkRamGlobals::kTimerSetting), 0);
    // The vitality bar alone: the score bar's centre piece would sit over the timer.
    takeLargeObject();
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeVitalityBar);
    for (;;) {
        setObjectColour(0x1D, 1, kInk);
        setObjectColour(0x1D, 2, 0xF444);
        setObjectColour(0x1B, 1, kTrailInk);
        if (read8(workRamGlobal(kShowBars)) == 0) {
            for (u32 slot = 0; slot < kLargeObjectCount; ++slot)
                write8(
                    workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(slot * kLargeObjectSize)),
                    0);
        }
        runLargeObjects();
        buildObjectDisplayList();
        gCpu.D0 = 1;
        sleepTask();
    }
}

struct DefaultBanks {
    DefaultBanks() { useDefaultGraphicsBanks(BankPictures::TestPattern); }
    ~DefaultBanks() { unmapGraphicsBanks(); }
};

class FightBarsPictureTest : public BoardRunTest {
protected:
    // The frame with the bars, then the same frame without them.
    void render() {
        harness().boot();
        harness().runFrames(40);
        killTaskInSlot(3);
        write8(workRamGlobal(kShowBars), 1);
        ASSERT_EQ(createTaskInSlot(6, &fightBarsTask), 0);
        harness().runFrames(8);
        withBars.assign(&gFrameBuffer.pixels[0][0], &gFrameBuffer.pixels[0][0] + kFrameHeight * kFrameWidth);
        write8(workRamGlobal(kShowBars), 0);
        harness().runFrames(4);
        withoutBars.assign(&gFrameBuffer.pixels[0][0],
                           &gFrameBuffer.pixels[0][0] + kFrameHeight * kFrameWidth);
        ASSERT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls, 0u);
    }
    // A visible pixel at screen (x, y) of each picture.
    u16 shown(u32 x, u32 y) const {
        return withBars[(kVisibleTop + y) * kFrameWidth + kVisibleLeft + x] | 0x8000;
    }
    u16 hidden(u32 x, u32 y) const {
        return withoutBars[(kVisibleTop + y) * kFrameWidth + kVisibleLeft + x] | 0x8000;
    }
    static u16 converted(u16 colour) { return convertPaletteWord(colour) | 0x8000; }

    DefaultBanks banks;
    std::vector<u16> withBars, withoutBars;
};

TEST_F(FightBarsPictureTest, TheVitalityBarAt100LightsExactly100Columns) {
    render();
    // The bar's row 2, the left layers from x 0x20 to 0xAF; the screen row is the piece's y less
    // the visible window's top.
    const u32 y = 0x20 + 2 - kVisibleTop;
    u32 lit = 0, first = 0, last = 0;
    for (u32 x = 0x20; x < 0xB0; ++x)
        if (shown(x, y) != hidden(x, y)) {
            EXPECT_TRUE(shown(x, y) == converted(kInk) || shown(x, y) == converted(kTrailInk))
                << x << " " << std::hex << shown(x, y) << " " << converted(kInk) << " " << hidden(x, y);
            if (lit++ == 0)
                first = x;
            last = x;
        }
    EXPECT_EQ(lit, 100u);
    EXPECT_EQ(first, 0x20u);
    EXPECT_EQ(last, 0x20u + 99);
    // The right player's full bar lights all 144, from the outer edge in.
    u32 right = 0;
    for (u32 x = 0xD0; x < 0x160; ++x)
        right += shown(x, y) != hidden(x, y);
    EXPECT_EQ(right, 144u);
}

TEST_F(FightBarsPictureTest, TheTimerShowsTheGlyphsNineAndNineAtTheirPlaces) {
    render();
    const std::vector<u8> bank = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    const u8* glyph = bank.data() + (0x6C00u + 0x2615 + 9) * 128; // the pieces' tile base
    for (const u32 left : {0xB2u, 0xBDu}) {
        u32 ink = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                const u8 byte = glyph[y * 8 + x / 2];
                const u8 colour = (x & 1) != 0 ? byte >> 4 : byte & 0x0F;
                if (colour != 1)
                    continue;
                ++ink;
                EXPECT_EQ(shown(left + x, 0x1C - kVisibleTop + y), converted(kInk))
                    << left << " " << x << "," << y;
            }
        EXPECT_GT(ink, 20u);
    }
    // Nothing but the glyph's own ink there without the bars.
    EXPECT_NE(hidden(0xB2 + 1, 0x1C - kVisibleTop + 3), converted(kInk));
}

// The marker gauge's pieces are pictures, not boxed codes: its marker in three frames that differ,
// each with ink in both of its tiles, the label words "HALF" and "FULL" in the font on their upper
// row, and the half-full label's fourth entry drawn.
TEST(MarkerGaugePieces, AreDrawnPicturesNotBoxedCodes) {
    const std::vector<u8> bank = buildDefaultGraphicsBank(1, BankPictures::Generated);
    const auto pen = [&bank](u32 tile, u32 x, u32 y) {
        const u8 b = bank[(0x6C00 + tile) * 128 + y * 8 + x / 2];
        return (x & 1) != 0 ? b >> 4 : b & 15;
    };
    const auto inked = [&pen](u32 tile) {
        u32 n = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                n += pen(tile, x, y) == 1;
        return n;
    };
    const auto boxed = [&pen](u32 tile) {
        for (u32 i = 0; i < 16; ++i)
            if (pen(tile, i, 0) != 14 || pen(tile, 0, i) != 14 || pen(tile, i, 15) != 14 ||
                pen(tile, 15, i) != 14)
                return false;
        return true;
    };
    const auto same = [&pen](u32 a, u32 b) {
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                if (pen(a, x, y) != pen(b, x, y))
                    return false;
        return true;
    };
    for (u32 frame = 0; frame < 3; ++frame) {
        for (const u32 tile : {0x293A + frame, 0x294A + frame}) {
            EXPECT_FALSE(boxed(tile)) << std::hex << tile;
            EXPECT_GT(inked(tile), 8u) << std::hex << tile;
        }
        if (frame > 0) {
            EXPECT_FALSE(same(0x294A + frame, 0x294A + frame - 1)) << frame;
        }
    }
    for (const auto& [first, word] : {std::pair{0x293Du, "HALF"}, {0x29AEu, "FULL"}}) {
        SCOPED_TRACE(word);
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 32; ++x)
                ASSERT_EQ(pen(first + x / 16, x % 16, 4 + y) == 1,
                          fontglyphs::textInk(static_cast<u8>(word[x / 8]), x % 8, y))
                    << x << "," << y;
        for (const u32 tile : {first + 16, first + 17}) {
            EXPECT_FALSE(boxed(tile));
            EXPECT_GT(inked(tile), 8u) << "the rule under the word";
        }
    }
    for (const u32 tile : {0x29CBu, 0x29CCu}) {
        EXPECT_FALSE(boxed(tile));
        EXPECT_GT(inked(tile), 8u);
    }
}

} // namespace
