#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_pictures.h"
#include "game/program/players/figure_sprites.h"
#include "game/program/services/object_pools.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/tests/board_run_fixture.h"
#include "game/shell/video_renderer.h"
#include "game/shell/video_renderer_local.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace board;

namespace {

constexpr s32 kRecord0 = WorkRamGlobals::kPlayerRecordBase;
constexpr s32 kRecord1 = WorkRamGlobals::kPlayerRecordBase + 0x400;

// A coin and both starts; side 0 walks in (it faces increasing x, so host 0x20 is its front), holds
// back while side 1 attacks (host 0x8000, a button), walks on and jumps.
const std::vector<InputScriptLine> kFight = {
    {2000, 0, 0, 1, 1}, {2010, 0x08, 0x08}, {2016, 0, 0},         {2100, 0x20, 0}, {2102, 0, 0},
    {4665, 0x20, 0},    {4685, 0x80, 0},    {4686, 0x80, 0x8000}, {4688, 0x80, 0}, {4725, 0, 0},
    {4765, 0x20, 0},    {4845, 0, 0},       {4865, 0x10, 0},      {4867, 0, 0},
};

// What a frame shows of one side's figure: its pixels as columns and rows of the visible window.
struct Figure {
    u32 pixels = 0;
    s32 left = static_cast<s32>(kVisibleWidth), right = -1, top = static_cast<s32>(kVisibleHeight),
        bottom = -1;
    std::vector<u32> mask; // y * width + x - middle of each pixel

    s32 ownBottom = -1; // the lowest row of the side's own main colour

    s32 middle() const { return (left + right) / 2; }
    void add(u32 x, u32 y) {
        ++pixels;
        left = std::min(left, static_cast<s32>(x));
        right = std::max(right, static_cast<s32>(x));
        top = std::min(top, static_cast<s32>(y));
        bottom = std::max(bottom, static_cast<s32>(y));
        mask.push_back(y * kVisibleWidth + x);
    }
    std::vector<s32> shape() const {
        std::vector<s32> m;
        for (u32 p : mask)
            m.push_back(static_cast<s32>(p) - middle());
        return m;
    }
};

// The frame's picture now and without the figures' pictures: what differs is the figures. Each
// pixel goes to the side whose slot colours are nearer: the main colour of side 0's or side 1's.
std::pair<Figure, Figure> figuresOnScreen(const std::vector<u8> (&withoutFigures)[4]) {
    // Drawn again from the same latched state, with and without: the raster routine the frame runs
    // may leave its registers other than the board's frame had them.
    renderFrame();
    std::vector<u16> shown(kVisibleWidth * kVisibleHeight);
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x)
            shown[y * kVisibleWidth + x] = gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x];
    for (u32 bank = 0; bank < 4; ++bank)
        mapGraphicsBank(bank, withoutFigures[bank].data(), static_cast<u32>(withoutFigures[bank].size()));
    renderFrame();
    useDefaultGraphicsBanks(BankPictures::Generated);
    // The pixels that differ, and the columns where each side's own main colour shows.
    const u16 main0 = convertedPalette()[16 * 0 + figures::Pen::kMain];
    const u16 main1 = convertedPalette()[16 * 5 + figures::Pen::kMain];
    std::vector<u32> changed;
    s64 sum[2] = {}, count[2] = {};
    s32 ownBottom[2] = {-1, -1};
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = shown[y * kVisibleWidth + x];
            if (p == gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x])
                continue;
            changed.push_back(y * kVisibleWidth + x);
            for (u32 side = 0; side < 2; ++side)
                if (p == (side == 0 ? main0 : main1)) {
                    sum[side] += x;
                    ++count[side];
                    ownBottom[side] = static_cast<s32>(y);
                }
        }
    std::pair<Figure, Figure> figures;
    if (count[0] == 0 || count[1] == 0)
        return figures;
    const s64 middle0 = sum[0] / count[0], middle1 = sum[1] / count[1];
    for (u32 p : changed) {
        const s64 x = p % kVisibleWidth;
        (std::abs(x - middle0) <= std::abs(x - middle1) ? figures.first : figures.second)
            .add(p % kVisibleWidth, p / kVisibleWidth);
    }
    figures.first.ownBottom = ownBottom[0];
    figures.second.ownBottom = ownBottom[1];
    return figures;
}

class FightFiguresPictureTest : public BoardRunTest {
protected:
    struct Banks {
        Banks() { useDefaultGraphicsBanks(BankPictures::Generated); }
        ~Banks() { unmapGraphicsBanks(); }
    };

    static void SetUpTestSuite() {
        for (u32 bank = 0; bank < 4; ++bank)
            sBanks[bank] = buildDefaultGraphicsBank(bank, BankPictures::Generated);
        for (u32 bank = 0; bank < 4; ++bank) {
            sWithoutFigures[bank] = buildDefaultGraphicsBank(bank, BankPictures::Generated);
            std::vector<u8>& b = sWithoutFigures[bank];
            std::fill(b.begin() + figures::kPictureCodeBase * 128, b.end(), u8{0xFF});
            if (bank == 1) // the fight bars' pieces stay
                std::copy_n(buildDefaultGraphicsBank(1, BankPictures::Generated).begin() +
                                figures::kBarPiecesCode * 128,
                            (figures::kBarPiecesEnd - figures::kBarPiecesCode) * 128,
                            b.begin() + figures::kBarPiecesCode * 128);
        }
    }
    static void TearDownTestSuite() {
        for (auto& bank : sWithoutFigures)
            bank = {};
        for (auto& bank : sBanks)
            bank = {};
    }

    void SetUp() override {
        BoardRunTest::SetUp();
        gGameOptionVariables.gameWords[3] = 0;
        harness().boot();
    }

    // Runs to `frame` and returns both figures as that frame shows them.
    std::pair<Figure, Figure> at(u32 frame, const std::vector<InputScriptLine>& script = kFight) {
        harness().runFrames(frame - harness().frame(), script);
        return figuresOnScreen(sWithoutFigures);
    }
    static s32 x(s32 record) { return static_cast<s16>(read16(workRamGlobal(record) + PlayerField::kX)); }
    static s32 y(s32 record) { return static_cast<s16>(read16(workRamGlobal(record) + PlayerField::kY)); }

    Banks mBanks;
    static inline std::vector<u8> sWithoutFigures[4];
    static inline std::vector<u8> sBanks[4]; // the generated banks as they are mapped
};

// Two figures in their own colours, each where its record is: the distance between them on the
// screen is the distance between the records, each is about a body tall, and their colours show
// nowhere else.
TEST_F(FightFiguresPictureTest, TheFightersStandWhereTheirRecordsAreInTheirOwnColours) {
    const auto [walk0, walk1] = at(4676);
    ASSERT_EQ(read8(workRamGlobal(kRecord0) + PlayerField::kPaletteNumber), 0);
    ASSERT_EQ(read8(workRamGlobal(kRecord1) + PlayerField::kPaletteNumber), 5);
    ASSERT_NE(convertedPalette()[16 * 0 + figures::Pen::kMain],
              convertedPalette()[16 * 5 + figures::Pen::kMain])
        << "each side in its own colours";
    ASSERT_GT(walk0.pixels, 400u) << "side 0 draws";
    ASSERT_GT(walk1.pixels, 400u) << "side 1 draws";
    EXPECT_NEAR(walk1.middle() - walk0.middle(), x(kRecord1) - x(kRecord0), 12);
    for (const Figure* f : {&walk0, &walk1}) {
        EXPECT_GT(f->bottom - f->top, 80) << "a body tall";
        EXPECT_LT(f->right - f->left, 80) << "nothing of a figure away from it";
    }
    // Both on the floor: their feet on the same row.
    EXPECT_NEAR(walk0.bottom, walk1.bottom, 3);
}

// Slot 9's sprite attribute picks bank 1, whose codes from 0xE000 on the bars' pieces share: its
// figure draws there as every slot's does, and the bars keep their pieces. Side 0 takes slot 9
// (three right and three down from slot 0) against the computer.
TEST_F(FightFiguresPictureTest, SlotNineDrawsItsFigureFromBankOne) {
    const std::vector<InputScriptLine> slot9 = {
        {2000, 0, 0, 1, 0}, {2010, 0x08, 0}, {2016, 0, 0}, {2100, 0x20, 0},   {2102, 0, 0}, {2104, 0x20, 0},
        {2106, 0, 0},       {2108, 0x20, 0}, {2110, 0, 0}, {2112, 0x40, 0},   {2114, 0, 0}, {2116, 0x40, 0},
        {2118, 0, 0},       {2120, 0x40, 0}, {2122, 0, 0}, {2130, 0x8000, 0}, {2134, 0, 0},
    };
    // The first frame from 6500 on with slot 9 standing (the computer may have it down or crouching).
    auto figures = at(6500, slot9);
    for (u32 frame = 6504;
         frame <= 7500 && (read32(workRamGlobal(kRecord0) + PlayerField::kRoutine) & 0x00FFFFFF) != 2;
         frame += 4)
        figures = at(frame, slot9);
    ASSERT_EQ(read32(workRamGlobal(kRecord0) + PlayerField::kRoutine) & 0x00FFFFFF, 2u) << "standing";
    const auto [nine, other] = figures;
    ASSERT_EQ(read8(workRamGlobal(kRecord0) + PlayerField::kCharacterSlot), 9);
    ASSERT_GT(nine.pixels, 400u) << "slot 9 draws";
    ASSERT_GT(other.pixels, 400u);
    EXPECT_GT(nine.bottom - nine.top, 60) << "a body tall";
    EXPECT_LT(nine.right - nine.left, 80);
    EXPECT_NEAR(other.middle() - nine.middle(), x(kRecord1) - x(kRecord0), 12);
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

// The pictures follow the actions: walking, guarding, the other's attack reaching out toward side 0
// by the attack box's reach, and the jump lifting side 0 by its traced height.
TEST_F(FightFiguresPictureTest, ThePicturesChangeWithTheActionAndTheAttackReachesOut) {
    const auto [walk0, walk1] = at(4676);
    const s32 floorY = y(kRecord0);
    const auto [guard0, attack1] = at(4692);
    ASSERT_GT(guard0.pixels, 400u);
    // Side 0 now guards: its picture is another one (compared about its middle).
    EXPECT_NE(walk0.shape(), guard0.shape());
    // Side 1 faces decreasing x: the attack's reach runs out on its front, as far as the attack
    // box's front edge, 64 pixels before its position.
    EXPECT_LT(attack1.left, walk1.left - 30) << "the arm reaches out";
    const s32 reach = (walk1.middle() - attack1.left);
    EXPECT_NEAR(reach, 64, 6);
    // Up in the jump: the feet rise as far as the record does.
    const auto [jump0, stand1] = at(4880);
    EXPECT_GT(y(kRecord0), floorY + 30);
    // The body in the jump's picture sits a little higher above its feet than walking.
    const s32 rise = walk0.ownBottom - jump0.ownBottom;
    EXPECT_GE(rise, y(kRecord0) - floorY) << jump0.ownBottom;
    EXPECT_LE(rise, y(kRecord0) - floorY + 12) << jump0.ownBottom;
    EXPECT_NE(jump0.shape(), walk0.shape());
}

std::string hexCode(u32 code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code & 0xFFFF);
    return text;
}

// No piece of the fight draws a label: every object tile a frame shows from the generated banks is
// a picture (or clear), none the test pattern's tile framed in colour 14 along its top and left
// edges with its code inside. Walking, attacking and up in the jump.
TEST_F(FightFiguresPictureTest, TheFightDrawsNoLabelledTile) {
    const auto labelled = [](u32 bank, u64 offset) {
        const u8* t = &sBanks[bank][offset % kGraphicsBankSpan];
        const auto pen = [t](u32 x, u32 y) { return (t[y * 8 + x / 2] >> (4 * (x & 1))) & 15; };
        for (u32 i = 0; i < 16; ++i)
            if (pen(i, 0) != 14 || pen(0, i) != 14)
                return false;
        return true;
    };
    for (const u32 frame : {4676u, 4692u, 4880u}) {
        harness().runFrames(frame - harness().frame(), kFight);
        std::vector<std::string> labels;
        for (u32 i = 0; i < video::countedObjectEntries(); ++i)
            video::forEachObjectTile(video::objectEntry(i), [&](u32 bank, u64 offset, s32 x, s32 y) {
                u32 number = 0;
                while (number < 3 && video::slot(kSlotGraphicsBank0 + number) != bank)
                    ++number;
                if (x > -16 && x < static_cast<s32>(kVisibleWidth) && y > -16 &&
                    y < static_cast<s32>(kVisibleHeight) && labelled(number, offset))
                    labels.push_back(std::to_string(number) + ":" + hexCode(static_cast<u32>(offset / 128)));
                return true;
            });
        EXPECT_TRUE(labels.empty()) << frame << ": bank:code " << ::testing::PrintToString(labels);
    }
}

// A hit as it is drawn: side 0 walks into side 1's attacks and does not guard. On the first frame
// a hit spark (effect type 4) is up, the pixels the effects' pictures add are the spark's: one
// burst at most 64 pixels across, where the attack meets the defender (between the two figures'
// middles, over the defender, within the bodies' height).
TEST_F(FightFiguresPictureTest, AHitShowsItsSparkWhereTheAttackMeetsTheDefender) {
    std::vector<InputScriptLine> script(kFight.begin(), kFight.begin() + 5);
    script.push_back({4665, 0x20, 0});
    for (u32 f = 4686; f < 5200; f += 24) {
        script.push_back({f, 0x20, 0x8000});
        script.push_back({f + 2, 0x20, 0});
    }
    const auto sparkUp = [] {
        const ObjectPoolShape& pool = kObjectPools[kEffectPool];
        for (u32 i = 0; i < pool.recordCount; ++i) {
            const BoardAddress e = workRamGlobal(pool.firstRecord) + pool.recordSize * i;
            if (read8(e + ObjectHeader::kActive) != 0 && read8(e + ObjectHeader::kObjectType) == 4 &&
                read8(e + ObjectHeader::kOnScreen) != 0)
                return e;
        }
        return BoardAddress{0};
    };
    BoardAddress spark = 0;
    while (harness().frame() < 5200 && (spark = sparkUp()) == 0)
        harness().runFrames(1, script);
    ASSERT_NE(spark, 0u) << "no hit spark before frame 5200";
    // The pictures with and without the effects' own.
    std::vector<u8> withoutEffects[4];
    for (u32 bank = 0; bank < 4; ++bank) {
        withoutEffects[bank] = buildDefaultGraphicsBank(bank, BankPictures::Generated);
        if (bank != 1)
            std::fill(withoutEffects[bank].begin() + effectpictures::kCodeBase * 128,
                      withoutEffects[bank].end(), u8{0xFF});
    }
    renderFrame();
    const std::vector<u16> shown(&gFrameBuffer.pixels[0][0],
                                 &gFrameBuffer.pixels[0][0] + sizeof gFrameBuffer.pixels / 2);
    for (u32 bank = 0; bank < 4; ++bank)
        mapGraphicsBank(bank, withoutEffects[bank].data(), static_cast<u32>(withoutEffects[bank].size()));
    renderFrame();
    useDefaultGraphicsBanks(BankPictures::Generated);
    Figure burst;
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x)
            if (shown[(kVisibleTop + y) * std::size(gFrameBuffer.pixels[0]) + kVisibleLeft + x] !=
                gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x])
                burst.add(x, y);
    ASSERT_GT(burst.pixels, 40u) << "the spark draws";
    EXPECT_LE(burst.right - burst.left, 64);
    EXPECT_LE(burst.bottom - burst.top, 64);
    const auto [defender, attacker] = figuresOnScreen(sWithoutFigures);
    ASSERT_GT(defender.pixels, 400u);
    ASSERT_GT(attacker.pixels, 400u);
    // Side 1 hits side 0 from the right: the burst stands between their middles, over the
    // defender's figure or its attacker's reach, and within the height of the bodies.
    EXPECT_GT(burst.middle(), defender.middle());
    EXPECT_LT(burst.middle(), attacker.middle());
    EXPECT_GE(burst.middle(), defender.left);
    EXPECT_LE((burst.top + burst.bottom) / 2, defender.bottom);
    EXPECT_GE((burst.top + burst.bottom) / 2, std::min(defender.top, attacker.top));
}

} // namespace

// The round-start timer counts its second down in digits of the announcers' palette (30): the
// pixels its tiles add are that palette's ink and shade, a few digits' worth, and the ink is no
// black, so no dark block stands over the fighters.
TEST_F(FightFiguresPictureTest, TheRoundStartTimerShowsItsDigitsInTheAnnouncersInk) {
    harness().runFrames(4420 - harness().frame(), kFight);
    std::vector<u8> withoutTimer = buildDefaultGraphicsBank(1, BankPictures::Generated);
    std::fill_n(withoutTimer.begin() + kRoundTimerDigitCode * 128, 32 * 128, u8{0xFF});
    renderFrame();
    const std::vector<u16> shown(&gFrameBuffer.pixels[0][0],
                                 &gFrameBuffer.pixels[0][0] + sizeof gFrameBuffer.pixels / 2);
    mapGraphicsBank(1, withoutTimer.data(), static_cast<u32>(withoutTimer.size()));
    renderFrame();
    useDefaultGraphicsBanks(BankPictures::Generated);
    const u16 ink = convertedPalette()[16 * 30 + 1], shade = convertedPalette()[16 * 30 + 2];
    EXPECT_NE(ink & 0x7FFF, 0);
    EXPECT_NE(ink, shade);
    u32 inked = 0, shaded = 0, other = 0;
    Figure timer;
    for (u32 y = 0; y < kVisibleHeight; ++y)
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = shown[(kVisibleTop + y) * std::size(gFrameBuffer.pixels[0]) + kVisibleLeft + x];
            if (p == gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft + x])
                continue;
            timer.add(x, y);
            (p == ink ? inked : p == shade ? shaded : other) += 1;
        }
    EXPECT_EQ(other, 0u);
    EXPECT_GE(inked, 4u * 10);
    EXPECT_GE(shaded, 4u * 5);
    // Digits on one line, with clear pixels between their strokes.
    EXPECT_LE(timer.bottom - timer.top, 10);
    EXPECT_LT(timer.pixels * 2,
              static_cast<u32>((timer.right - timer.left + 1) * (timer.bottom - timer.top + 1)));
}
