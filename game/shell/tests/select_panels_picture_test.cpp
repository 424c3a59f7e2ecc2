// The character select's side panels as a person sees them: each side's strip beside the grid in
// its own colour with its tag, the choice's words, the level list with its cursor on the chosen
// level, and the name banner that tells the character under the cursor, read off the drawn frame;
// and the next-battle screen's parts that follow it.

#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/title_pictures.h"
#include "game/program/services/services_data.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/tests/screen_text.h"
#include "game/shell/video_renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace board;

namespace {

constexpr s32 kRecord0 = WorkRamGlobals::kPlayerRecordBase;
constexpr s32 kRecord1 = WorkRamGlobals::kPlayerRecordBase + 0x400;

// A coin and both starts; side 1 moves its cursor once. Nobody confirms: the character choice ends
// on its timer, the level choice follows.
const std::vector<InputScriptLine> kSelect = {
    {2000, 0, 0, 1, 1}, {2010, 0x08, 0x08}, {2016, 0, 0}, {2100, 0, 0x20}, {2102, 0, 0}};

constexpr u32 kStripWidth = 64;
constexpr u32 kRightStrip = kVisibleWidth - kStripWidth;
constexpr u32 kBannerTop = 208;

class SelectPanelsPictureTest : public BoardRunTest {
protected:
    struct Banks {
        Banks() { useDefaultGraphicsBanks(BankPictures::Generated); }
        ~Banks() { unmapGraphicsBanks(); }
    };

    void SetUp() override {
        BoardRunTest::SetUp();
        gGameOptionVariables.gameWords[3] = 0;
        harness().boot();
    }
    void runTo(u32 frame) { harness().runFrames(frame - harness().frame(), kSelect); }

    // Side n's panel colour c as the frame shows it.
    static u16 panelColour(u32 side, u32 colour) {
        return convertedPalette()[16 * (kSelectPanelPalette + side) + colour] | 0x8000;
    }
    // The text rows in side n's ink.
    static std::vector<std::string> rows(u32 side) {
        std::vector<std::string> found;
        for (const auto& [line, text] : screentext::readRows(panelColour(side, 14)))
            found.push_back(text);
        return found;
    }
    // The pixels of side n's panel colours in the columns [left, right), above the name banners'
    // rows (which scroll across the whole screen) or on every row.
    static u32 panelPixels(u32 side, u32 left, u32 right, u32 bottom = kBannerTop) {
        u32 n = 0;
        for (u32 y = 0; y < bottom; ++y)
            for (u32 x = left; x < right; ++x)
                for (const u32 c : {1u, 3u, 6u, 12u, 14u})
                    n += screentext::shownPixel(x, y) == panelColour(side, c);
        return n;
    }
    static std::string slotNumber(s32 record) {
        const u32 slot = read8(workRamGlobal(record) + PlayerField::kCharacterSlot);
        return std::to_string(slot / 10) + std::to_string(slot % 10);
    }
    static bool has(const std::vector<std::string>& rows, const std::string& text) {
        for (const std::string& row : rows)
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    Banks mBanks;
};

// While the characters are chosen: each side's strip stands beside the grid in its own colours
// (and none of them on the other side), tagged 1P and 2P, with the choice's words; each side's
// banner names the character under its cursor, and follows it when the cursor moves.
TEST_F(SelectPanelsPictureTest, EachSidesStripAndBannerShowInItsOwnColours) {
    // The two banners scroll apart here: their plates do not overlap.
    runTo(2500);
    EXPECT_NE(panelColour(0, 14), panelColour(1, 14));
    EXPECT_GT(panelPixels(0, 0, kStripWidth), 2000u);
    EXPECT_GT(panelPixels(1, kRightStrip, kVisibleWidth), 2000u);
    EXPECT_EQ(panelPixels(0, kRightStrip, kVisibleWidth), 0u);
    EXPECT_EQ(panelPixels(1, 0, kStripWidth), 0u);
    for (u32 side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const std::vector<std::string> shown = rows(side);
        EXPECT_TRUE(has(shown, "SELECT")) << ::testing::PrintToString(shown);
        EXPECT_TRUE(has(shown, "FIGHTER  " + slotNumber(side == 0 ? kRecord0 : kRecord1)))
            << ::testing::PrintToString(shown);
    }
    // The tags are drawn twice the font's size: their colours fill the strips' tops.
    for (u32 side = 0; side < 2; ++side) {
        u32 tag = 0;
        const u32 left = side == 0 ? 0 : kRightStrip;
        for (u32 y = 0; y < 40; ++y)
            for (u32 x = left; x < left + kStripWidth; ++x)
                tag += screentext::shownPixel(x, y) == panelColour(side, 13) ||
                       screentext::shownPixel(x, y) == panelColour(side, 12);
        EXPECT_GT(tag, 150u) << side;
    }
}

// Once the character is settled the level is chosen: the strip lists the three levels, top to
// bottom from the highest, and the cursor frames the record's level row.
TEST_F(SelectPanelsPictureTest, TheLevelListsCursorFramesTheChosenLevel) {
    runTo(3700);
    for (u32 side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        std::map<u32, std::string> levels;
        for (const auto& [line, text] : screentext::readRows(panelColour(side, 14)))
            if (text.starts_with("LV"))
                levels[line] = text;
        ASSERT_EQ(levels.size(), 3u);
        EXPECT_EQ(levels.begin()->second, "LV +1");
        EXPECT_EQ(std::next(levels.begin())->second, "LV 0");
        EXPECT_EQ(levels.rbegin()->second, "LV -1");
        // The cursor's bright frame runs along the top and bottom of one row: the row of the level.
        const s32 level =
            static_cast<s8>(read8(workRamGlobal(side == 0 ? kRecord0 : kRecord1) + PlayerField::kGaugeLevel));
        const u32 left = side == 0 ? 0 : kRightStrip;
        std::vector<u32> framed;
        for (const auto& [line, text] : levels) {
            u32 lit = 0;
            for (u32 x = left; x < left + kStripWidth; ++x)
                lit += screentext::shownPixel(x, line - 4) == panelColour(side, 13);
            if (lit > kStripWidth / 2)
                framed.push_back(line);
        }
        ASSERT_EQ(framed.size(), 1u);
        EXPECT_EQ(levels[framed[0]], level > 0 ? "LV +1" : level < 0 ? "LV -1" : "LV 0");
    }
}

// One coin and side 0's start against the computer: after the select screen the next-battle
// screen shows its parts. The big name stands upright by the screen's left edge, a letter every 16
// pixels and the slot's number below them; the band plates say NEXT and BATTLE beside the upright
// band that scrolls down the right of the screen; the name plate reads its word.
TEST_F(SelectPanelsPictureTest, TheNextBattleScreensPartsShowTheirPictures) {
    const std::vector<InputScriptLine> one = {
        {2000, 0, 0, 1, 0}, {2010, 0x08, 0}, {2016, 0, 0}, {2100, 0x20, 0}, {2102, 0, 0}};
    harness().runFrames(4400, one);
    const auto colour = [](u32 palette, u32 pen) { return convertedPalette()[16 * palette + pen] | 0x8000; };
    const u16 ink = colour(kNextBattlePalette, 14);
    std::set<u32> letterRows;
    u32 bandRows = 0;
    for (u32 y = 0; y < kVisibleHeight; ++y) {
        bool band = false;
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = screentext::shownPixel(x, y);
            // Below the lower band along the top; the strip's gap is 96 pixels of its 256.
            if (x < 40 && y >= 48 && p == ink)
                letterRows.insert(y / 16);
            band = band || (x >= 320 && x < 352 && (p == colour(kNextBattlePalette, 12) || p == ink));
        }
        bandRows += band;
    }
    EXPECT_GE(letterRows.size(), 5u);
    EXPECT_GT(bandRows, kVisibleHeight * 3 / 4);
    std::vector<std::string> words;
    for (const auto& [line, text] : screentext::readRows(ink))
        words.push_back(text);
    const auto has = [&words](const std::string& w) {
        for (const std::string& row : words)
            if (row.find(w) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("NEXT")) << ::testing::PrintToString(words);
    EXPECT_TRUE(has("BATTLE")) << ::testing::PrintToString(words);
    bool plate = false;
    for (const auto& [line, text] : screentext::readRows(colour(11, 14)))
        plate = plate || text.find("FIGHTER") != std::string::npos;
    EXPECT_TRUE(plate);
}

// The same screen once its parts are in: the portrait stands under the lower band on its side in
// the character's palette, its skin, clothes and hair all drawn, and the stage's picture has come
// down beside it, a framed view whose sky and floor are drawn in many shades of the screen's
// palette.
TEST_F(SelectPanelsPictureTest, TheNextBattlePortraitAndStagePictureShow) {
    const std::vector<InputScriptLine> one = {
        {2000, 0, 0, 1, 0}, {2010, 0x08, 0}, {2016, 0, 0}, {2100, 0x20, 0}, {2102, 0, 0}};
    harness().runFrames(4400, one);
    const auto colour = [](u32 palette, u32 pen) { return convertedPalette()[16 * palette + pen] | 0x8000; };
    std::map<u32, u32> portraitPens;
    for (u32 y = 32; y < 128; ++y)
        for (u32 x = 16; x < 112; ++x)
            for (const u32 pen : {1u, 2u, 3u, 4u, 7u})
                portraitPens[pen] += screentext::shownPixel(x, y) == colour(0, pen);
    EXPECT_GT(portraitPens[2], 500u) << "skin";
    EXPECT_GT(portraitPens[3], 1000u) << "clothes";
    EXPECT_GT(portraitPens[7], 200u) << "hair";
    EXPECT_GT(portraitPens[1], 100u) << "outline";
    // In the fighter's own colours: its colour variant's palette, not a grey ramp.
    const BoardAddress record = workRamGlobal(kRecord0);
    const u32 slot = read8(record + PlayerField::kCharacterSlot);
    const u32 variant = 2 * (static_cast<s8>(read8(record + PlayerField::kGaugeLevel)) + 1) +
                        (read8(record + PlayerField::kAlternateColour) & 1);
    for (const u32 pen : {2u, 3u, 5u, 7u})
        EXPECT_EQ(read16(boardAddress(kPaletteRamOffset) + 2 * pen) & 0x0FFF,
                  characterPaletteColour(slot, variant, 0, pen))
            << "pen " << pen;
    // Nothing of it beyond the half of the screen.
    u32 beyond = 0;
    for (u32 y = 32; y < 128; ++y)
        for (u32 x = 200; x < kVisibleWidth; ++x)
            beyond += screentext::shownPixel(x, y) == colour(0, 2);
    EXPECT_EQ(beyond, 0u);
    std::set<u16> viewColours;
    u32 view = 0;
    for (u32 y = 142; y < 214; ++y)
        for (u32 x = 62; x < 178; ++x)
            for (u32 pen = 1; pen < 15; ++pen)
                if (screentext::shownPixel(x, y) == colour(kNextBattlePalette, pen)) {
                    ++view;
                    viewColours.insert(colour(kNextBattlePalette, pen));
                }
    EXPECT_GT(view, 116u * 72u * 9 / 10);
    EXPECT_GE(viewColours.size(), 6u);
}

// Once the screen has settled its layer 1 stands in front of every object below the top priority,
// the map and its cursor among them: the map shows in the screen's middle (in its palette's pens)
// and the layer frames it above and below in the backdrop's colours.
TEST_F(SelectPanelsPictureTest, TheSettledNextBattleScreenShowsItsMapAndCursor) {
    const std::vector<InputScriptLine> one = {
        {2000, 0, 0, 1, 0}, {2010, 0x08, 0}, {2016, 0, 0}, {2100, 0x20, 0}, {2102, 0, 0}};
    harness().runFrames(4440, one);
    ASSERT_EQ(read16(workRamGlobal(WorkRamGlobals::kLayer1Y)), 0) << "the screen has settled";
    const auto inPalette = [](u16 p, u32 palette) {
        for (u32 pen = 0; pen < 15; ++pen)
            if (p == (convertedPalette()[16 * palette + pen] | 0x8000))
                return true;
        return false;
    };
    u32 map = 0;
    for (u32 y = 64; y < 160; ++y)
        for (u32 x = 200; x < 300; ++x)
            map += inPalette(screentext::shownPixel(x, y), kMapPalette);
    EXPECT_GT(map, 100u * 96u * 3 / 4);
    u32 frame = 0;
    for (u32 y = 0; y < 12; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x)
            frame += inPalette(screentext::shownPixel(x, y), 32);
    EXPECT_GT(frame, 12 * kVisibleWidth / 2);
}

} // namespace
