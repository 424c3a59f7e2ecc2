#include "game/program/effects/effect_pictures.h"
#include "game/program/players/figure_sprites.h"
#include "game/shell/default_graphics.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace board;

namespace {

using figures::Pen;
using figures::Pose;

// A picture of w x h tiles from `code` on, as pens a pixel (16 tiles a row in the bank).
std::vector<u8> picture(const std::vector<u8>& bank, u32 code, u32 w, u32 h) {
    std::vector<u8> pens(16 * w * 16 * h);
    for (u32 y = 0; y < 16 * h; ++y)
        for (u32 x = 0; x < 16 * w; ++x) {
            const u8 b = bank[(code + x / 16 + (y / 16) * 16) * 128 + (y % 16) * 8 + (x % 16) / 2];
            pens[y * 16 * w + x] = (x & 1) ? b >> 4 : b & 15;
        }
    return pens;
}

u64 fnv1a(const std::vector<u8>& bytes) {
    u64 h = 0xCBF29CE484222325ull;
    for (u8 b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// The labelled pattern is what the video tests and goldens are made of: its bytes stay as they were.
TEST(FigurePictures, TheTestPatternKeepsItsBytes) {
    // Banks 0, 2 and 3 are the same sprite pattern.
    const u64 kPattern[4] = {0xDECA33086E68412Eull, 0x626F17987841500Dull, 0xDECA33086E68412Eull,
                             0xDECA33086E68412Eull};
    for (u32 bank = 0; bank < 4; ++bank)
        EXPECT_EQ(fnv1a(buildDefaultGraphicsBank(bank, BankPictures::TestPattern)), kPattern[bank]) << bank;
}

// Every pose at every size is a figure: drawn in the figure's pens only, standing on the picture's
// bottom row unless it lies or flies, within its 128 pixels, and no two poses alike.
TEST(FigurePictures, EachPoseIsAFigureOfItsOwn) {
    const std::vector<u8> bank = buildDefaultGraphicsBank(0, BankPictures::Generated);
    const std::set<u8> figurePens = {Pen::kOutline, Pen::kSkin, Pen::kMain, Pen::kShade,
                                     Pen::kLegs,    Pen::kBelt, Pen::kHair, Pen::kGlove};
    std::set<std::vector<u8>> seen;
    for (u32 size = 0; size < figures::kSizeCount; ++size) {
        u32 previousHeight = 0;
        for (u32 p = 0; p < figures::kPoseCount; ++p) {
            const Pose pose = static_cast<Pose>(p);
            SCOPED_TRACE(testing::Message() << "pose " << p << " size " << size);
            const auto pens = picture(bank, figures::figureCode(pose, size), 8, 8);
            u32 drawn = 0, top = 128, bottom = 0;
            for (u32 i = 0; i < pens.size(); ++i) {
                if (pens[i] == Pen::kTransparent)
                    continue;
                ASSERT_TRUE(figurePens.count(pens[i])) << int(pens[i]);
                ++drawn;
                top = std::min(top, i / 128);
                bottom = std::max(bottom, i / 128);
            }
            EXPECT_GT(drawn, 300u * (size + 1));
            const bool grounded = pose != Pose::jumpUp && pose != Pose::jumpDown && pose != Pose::lightAir &&
                                  pose != Pose::mediumAir && pose != Pose::heavyAir;
            if (grounded) {
                EXPECT_GE(bottom, 125u) << "on its feet";
            }
            EXPECT_GT(top, 0u) << "room above the head";
            if (pose == Pose::stand)
                previousHeight = bottom - top;
            EXPECT_TRUE(seen.insert(pens).second) << "a picture of its own";
        }
        // The sizes stand as tall as they say, within the outline and the head's round.
        EXPECT_NEAR(previousHeight, figures::kStandingHeights[size], 6) << size;
    }
    // The reach: the fist on its first tile's left, the arm running on to the last tile's end.
    const auto reach = picture(bank, figures::kReachCode, 8, 1);
    EXPECT_EQ(reach[8 * 128 + 4], Pen::kGlove);
    EXPECT_EQ(reach[8 * 128 + 127], Pen::kMain);
    EXPECT_EQ(reach[0], Pen::kTransparent);
}

// Each effect is a picture of its own in the effects' pens, about its middle (the dust on the
// ground below it), growing from frame to frame.
TEST(FigurePictures, EachEffectIsAPictureOfItsOwnAboutItsMiddle) {
    using effectpictures::Effect;
    using EP = effectpictures::EffectPen;
    const std::vector<u8> bank = buildDefaultGraphicsBank(3, BankPictures::Generated);
    const std::set<u8> pens = {EP::kEdge, EP::kWarm, EP::kBright, EP::kCore, EP::kDust};
    std::set<std::vector<u8>> seen;
    u32 previous = 0;
    for (u32 e = 0; e < effectpictures::kEffectCount; ++e) {
        SCOPED_TRACE(e);
        const auto pixels = picture(bank, effectpictures::effectCode(static_cast<Effect>(e)), 4, 4);
        u32 drawn = 0, sumX = 0, sumY = 0, left = 64, right = 0;
        for (u32 i = 0; i < pixels.size(); ++i) {
            if (pixels[i] == EP::kTransparent)
                continue;
            ASSERT_TRUE(pens.count(pixels[i])) << int(pixels[i]);
            ++drawn;
            sumX += i % 64;
            sumY += i / 64;
            left = std::min(left, i % 64);
            right = std::max(right, i % 64);
        }
        ASSERT_GT(drawn, 60u);
        EXPECT_NEAR(sumX / drawn, 32, 3);
        const bool dust = e >= static_cast<u32>(Effect::dust0) && e <= static_cast<u32>(Effect::dust2);
        if (!dust)
            EXPECT_NEAR(sumY / drawn, 32, 3);
        else
            EXPECT_GT(sumY / drawn, 40u);
        const bool firstFrame =
            e == 0 || e == static_cast<u32>(Effect::blockSpark0) || e == static_cast<u32>(Effect::ball0) ||
            e == static_cast<u32>(Effect::knockOut0) || e == static_cast<u32>(Effect::dust0);
        if (!firstFrame) {
            EXPECT_GE(right - left, previous) << "at least as wide as the frame before";
        }
        previous = right - left;
        EXPECT_TRUE(seen.insert(pixels).second) << "a picture of its own";
    }
}

// The generated set differs from the pattern only where the fighters' pictures are, and draws
// them at the same codes in every bank the slots' sprite attributes pick; in bank 1 they keep
// clear of the fight bars' pieces, which both sets draw alike but for the faces, centre pieces and plates.
TEST(FigurePictures, ThePicturesLieInTheirOwnCodesOfEveryBankClearOfTheBarPieces) {
    const u32 start = figures::kPictureCodeBase * 128;
    const std::vector<u8> bank0 = buildDefaultGraphicsBank(0);
    const std::vector<u8> figures0 = picture(bank0, figures::figureCode(Pose::stand, 1), 8, 8);
    const std::vector<u8> sparks0 =
        picture(bank0, effectpictures::effectCode(effectpictures::Effect::hitSpark1), 4, 4);
    for (u32 bank = 0; bank < 4; ++bank) {
        SCOPED_TRACE(bank);
        const std::vector<u8> pattern = buildDefaultGraphicsBank(bank, BankPictures::TestPattern);
        const std::vector<u8> generated = buildDefaultGraphicsBank(bank, BankPictures::Generated);
        if (bank == 0 || bank == 2) {
            EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + start, generated.begin()));
        }
        EXPECT_EQ(picture(generated, figures::figureCode(Pose::stand, 1), 8, 8), figures0);
        EXPECT_EQ(picture(generated, figures::figureCode(Pose::heavyAir, 2), 8, 8),
                  picture(bank0, figures::figureCode(Pose::heavyAir, 2), 8, 8));
        EXPECT_EQ(picture(generated, effectpictures::effectCode(effectpictures::Effect::hitSpark1), 4, 4),
                  sparks0);
        if (bank == 1) {
            // Alike but for the faces (tile words 0x7C00-0x7CBF), the gauge's centre pieces
            // (0x7D80-0x7DCF) and the name plates (0x7E00-0x7E7F), which the generated set draws as
            // pictures.
            constexpr u32 kPictured[3][2] = {{0x7C00, 0x7CC0}, {0x7D80, 0x7DD0}, {0x7E00, 0x7E80}};
            u32 from = figures::kBarPiecesCode;
            for (const auto& [first, end] : kPictured) {
                EXPECT_TRUE(std::equal(pattern.begin() + from * 128, pattern.begin() + (0x6C00 + first) * 128,
                                       generated.begin() + from * 128))
                    << std::hex << from;
                from = 0x6C00 + end;
            }
            EXPECT_TRUE(std::equal(pattern.begin() + from * 128,
                                   pattern.begin() + figures::kBarPiecesEnd * 128,
                                   generated.begin() + from * 128));
        }
    }
    // No picture's tile lies among the bar pieces or on another picture's.
    std::set<u32> taken;
    const auto take = [&](u32 code, u32 columns, u32 rows) {
        for (u32 r = 0; r < rows; ++r)
            for (u32 c = 0; c < columns; ++c) {
                const u32 tile = code + c + 16 * r;
                EXPECT_TRUE(tile < figures::kBarPiecesCode || tile >= figures::kBarPiecesEnd)
                    << std::hex << tile;
                EXPECT_LT(tile, 0x10000u);
                EXPECT_TRUE(taken.insert(tile).second) << std::hex << tile;
            }
    };
    for (u32 p = 0; p < figures::kPoseCount; ++p)
        for (u32 size = 0; size < figures::kSizeCount; ++size)
            take(figures::figureCode(static_cast<Pose>(p), size), 8, 8);
    take(figures::kReachCode, 8, 1);
    for (u32 e = 0; e < effectpictures::kEffectCount; ++e)
        take(effectpictures::effectCode(static_cast<effectpictures::Effect>(e)), 4, 4);
}

} // namespace
