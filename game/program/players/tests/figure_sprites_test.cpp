#include "game/program/players/figure_sprites.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/players_data.h"
#include "game/program/players/testing/fight_tools.h"

#include <set>

namespace {

using namespace board;
namespace fig = board::figures;
using fig::Pose;

// A sprite frame's pieces as the list kind draws them for facing 0: rectangles from the position,
// x to the right and y up, as the box tables give theirs.
struct Piece {
    u32 tile;
    u32 widthTiles, heightTiles;
    s32 left, right, bottom, top;
};

std::vector<Piece> piecesOf(BoardAddress sprite) {
    EXPECT_EQ(read16(sprite), 2u) << "the list kind";
    const u32 count = read16(sprite + 4) + 1u;
    EXPECT_EQ(read16(sprite + 2), count) << "reserves what it draws";
    const BoardAddress offsets = read32(sprite + 6);
    std::vector<Piece> pieces;
    for (u32 i = 0; i < count; ++i) {
        const u16 attribute = read16(sprite + 10 + 4 * i + 2);
        const u32 w = ((attribute >> 8) & 15) + 1u, h = ((attribute >> 12) & 15) + 1u;
        const s32 dx = static_cast<s16>(read16(offsets + 4 * i));
        const s32 dy = static_cast<s16>(read16(offsets + 4 * i + 2)); // screen rows, down
        pieces.push_back({read16(sprite + 10 + 4 * i), w, h, dx, dx + 16 * static_cast<s32>(w),
                          -(dy + 16 * static_cast<s32>(h)), -dy});
    }
    return pieces;
}

class FigureSprites : public fight::PlayersTest {
protected:
    static constexpr u32 kScratch = kPlayersTestSectionOffset + 0x100;
};

// The body's picture stands on the body box's bottom, centred on it, at the size nearest its height;
// the reach's fist starts at the attack box's front edge inside the box, and the arm runs back to
// the body's middle, so what draws is what the hit pass tests.
TEST_F(FigureSprites, ThePicturesStandOnTheBodyBoxAndTheFistMeetsTheAttackBox) {
    struct Case {
        fig::Box body;
        fig::Box attack;
        u32 size;
    } const cases[] = {
        {{0, 48, 20, 48}, {-40, 56, 24, 12}, 1},   // the neutral character's
        {{0, 48, 20, 48}, {-40, 48, 40, 40}, 1},   // the stand-in's reach record
        {{6, 40, 24, 34}, {-90, 30, 10, 10}, 0},   // short, with a long reach: the arm's 8 tiles
        {{-4, 70, 18, 60}, {-20, 90, 12, 8}, 2},   // tall, with a short reach
        {{0, 100, 20, 40}, {-50, 100, 20, 20}, 0}, // in the air: the feet on the box's bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack.x);
        EXPECT_EQ(fig::sizeForBody(c.body), c.size);
        EXPECT_EQ(fig::writeFigureSprite(kScratch, Pose::lightStand, c.body, &c.attack),
                  fig::kReachSpriteBytes);
        const auto pieces = piecesOf(convertedDataAddress(kScratch));
        ASSERT_EQ(pieces.size(), 2u);
        const Piece& body = pieces[0];
        EXPECT_EQ(body.tile, fig::figureCode(Pose::lightStand, c.size));
        EXPECT_EQ(body.bottom, c.body.y - c.body.halfHeight);
        EXPECT_EQ((body.left + body.right) / 2, c.body.x);
        EXPECT_EQ(body.widthTiles * 16, fig::kFigurePixels);
        const Piece& reach = pieces[1];
        EXPECT_EQ(reach.tile, fig::kReachCode);
        EXPECT_EQ(reach.left, c.attack.x - c.attack.halfWidth) << "the fist on the front edge";
        EXPECT_GE(reach.right, std::min<s32>(c.body.x, reach.left + 16 * 8)) << "the arm back to the body";
        EXPECT_LE(reach.widthTiles, fig::kFigureTiles);
        EXPECT_EQ((reach.bottom + reach.top) / 2, c.attack.y) << "on the box's middle row";
    }
    // Without an attack only the body draws.
    const fig::Box body{0, 48, 20, 48};
    EXPECT_EQ(fig::writeFigureSprite(kScratch, Pose::crouch, body, nullptr, 3), fig::kSpriteBytes);
    const auto pieces = piecesOf(convertedDataAddress(kScratch));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].tile, fig::figureCode(Pose::crouch, 1));
    EXPECT_EQ(read16(convertedDataAddress(kScratch) + 12) & 0x1F, 3u) << "the palette given";
}

TEST_F(FigureSprites, ThePictureCodesStayInTheirRangeAndNeverOverlap) {
    std::set<u32> tiles;
    for (u32 p = 0; p < fig::kPoseCount; ++p)
        for (u32 s = 0; s < fig::kSizeCount; ++s)
            for (u32 r = 0; r < fig::kFigureTiles; ++r)
                for (u32 c = 0; c < fig::kFigureTiles; ++c)
                    ASSERT_TRUE(tiles.insert(fig::figureCode(static_cast<Pose>(p), s) + c + 16 * r).second)
                        << p;
    for (u32 c = 0; c < fig::kFigureTiles; ++c)
        ASSERT_TRUE(tiles.insert(fig::kReachCode + c).second);
    EXPECT_GE(*tiles.begin(), fig::kPictureCodeBase);
    EXPECT_LE(*tiles.rbegin(), 0xFFFFu);
}

// The rule names the poses the player core reaches through each table's numbers, frame by frame.
TEST_F(FigureSprites, TheCommonRuleGivesEachActionItsPose) {
    struct Case {
        u32 table, number, frame, frames;
        bool attacking;
        Pose pose;
    } const cases[] = {
        {0, 0, 0, 3, false, Pose::stand},        {0, 1, 0, 3, false, Pose::crouch},
        {0, 2, 0, 3, false, Pose::walkA},        {0, 2, 1, 3, false, Pose::walkB},
        {0, 3, 2, 3, false, Pose::walkA},        {0, 18, 0, 3, false, Pose::jumpUp},
        {0, 19, 2, 3, false, Pose::jumpDown},    {0, 21, 0, 3, false, Pose::guardStand},
        {0, 24, 1, 3, false, Pose::guardCrouch}, {0, 35, 0, 3, false, Pose::win},
        {0, 40, 0, 3, false, Pose::lose},        {0, 42, 0, 3, false, Pose::throwing},
        {0, 54, 0, 3, false, Pose::intro},       {0, 48, 1, 3, false, Pose::heavyStand},
        {1, 0, 0, 3, false, Pose::stand},        {1, 0, 1, 3, false, Pose::heavyStand},
        {1, 7, 0, 3, false, Pose::guardStand},   {2, 1, 0, 3, false, Pose::hitHigh},
        {2, 4, 0, 3, false, Pose::hitLow},       {2, 12, 0, 3, false, Pose::guardStand},
        {2, 15, 0, 3, false, Pose::guardCrouch}, {2, 25, 0, 3, false, Pose::rising},
        {2, 26, 0, 3, false, Pose::dizzy},       {2, 38, 0, 3, false, Pose::knockedDown},
        {2, 20, 1, 3, false, Pose::knockedDown}, {2, 44, 0, 3, false, Pose::dizzy},
        {3, 0, 0, 3, false, Pose::stand},        {3, 0, 1, 3, true, Pose::lightStand},
        {3, 2, 1, 3, true, Pose::heavyStand},    {3, 7, 1, 3, true, Pose::mediumCrouch},
        {3, 7, 2, 3, false, Pose::crouch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fig::commonPose(c.table, c.number, c.frame, c.frames, c.attacking), c.pose)
            << c.table << " " << c.number << " " << c.frame;
    EXPECT_EQ(fig::attackPose(5, false, true), Pose::heavyAir);
}

// Every frame of the neutral character's four tables shows a figure: the list kind with a figure
// picture first, a reach exactly on the frames that attack, and the actions tell apart.
TEST_F(FigureSprites, EveryNeutralFrameShowsTheFigureOfItsPose) {
    const BoardAddress tables[4] = {
        playersData(NeutralCharacter::kAnimationTable0), playersData(NeutralCharacter::kAnimationTable1),
        playersData(NeutralCharacter::kAnimationTable2), playersData(NeutralCharacter::kAttackAnimations)};
    const auto frameAt = [&](u32 table, u32 number, u32 frame) {
        return tables[table] + static_cast<u32>(static_cast<s16>(read16(tables[table] + 2 * number))) +
               frame * PlayerFrame::kSize;
    };
    for (u32 t = 0; t < 4; ++t)
        for (u32 n = 0; n < (t == 3 ? 12u : 64u); ++n)
            for (u32 f = 0; f < 3; ++f) {
                const BoardAddress frame = frameAt(t, n, f);
                const auto pieces = piecesOf(read32(frame + PlayerFrame::kPicture));
                ASSERT_FALSE(pieces.empty()) << t << " " << n << " " << f;
                const Pose pose = fig::commonPose(t, n, f, 3, read8(frame + PlayerFrame::kAttackIndex) != 0);
                EXPECT_EQ(pieces[0].tile, fig::figureCode(pose, 1)) << t << " " << n << " " << f;
                EXPECT_EQ(pieces.size(), read8(frame + PlayerFrame::kAttackIndex) != 0 ? 2u : 1u);
            }
    // Standing, walking, crouching, jumping, guarding, being hit and knocked down, and the attack.
    const std::pair<u32, u32> actions[] = {{0, 0}, {0, 2}, {0, 7}, {0, 18}, {0, 21}, {2, 1}, {2, 20}, {3, 0}};
    std::set<u32> tiles;
    for (const auto& [t, n] : actions)
        tiles.insert(read16(read32(frameAt(t, n, 1) + PlayerFrame::kPicture) + 10));
    EXPECT_EQ(tiles.size(), std::size(actions));
    // The roll's frames too.
    EXPECT_EQ(piecesOf(read32(playersData(NeutralCharacter::kRollAnimation) + PlayerFrame::kPicture))[0].tile,
              fig::figureCode(Pose::rising, 1));
}

} // namespace
