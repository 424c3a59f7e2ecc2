/*
 * Flies a fireball into a standing opponent and checks on which frames it hits, how long it stands
 * still in between and when it vanishes. Each step runs the managers first and the hit pass
 * second, because the pass works on the objects queued in that frame.
 */
#include "game/program/players/hits.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;

// A fireball flying into a standing opponent, the hit pass after each run of the managers.
class ProjectileHitsTest : public ProjectilesTest {
protected:
    // The distance makes the first frame a hit: the ball is placed at 100 + 89 = 189 and moves 3
    // to 192, next to the opponent at 196.
    void SetUp() override {
        ProjectilesTest::SetUp();
        thrower(0, 100, 1, 0);
        thrower(1, 196, 0, 0);
        setRec16(0, F::kOpponent, wordFromAddress(record(1)));
        setRec16(1, F::kOpponent, wordFromAddress(record(0)));
    }
    // The frames (from 1) on which the object gave a hit, and its x after each frame.
    static void fly(BoardAddress o, u32 count, std::vector<u32>& hitFrames, std::vector<s32>& xs) {
        for (u32 f = 1; f <= count && active(o) != 0; ++f) {
            // A hit is recognised by the change of this word, which also works when it starts at
            // 0.
            const u16 before = read16(o + P::kHitsLeft);
            frame();
            resolveHits();
            // Refilled after each pass, so that lost vitality cannot end the fight before the hits
            // are counted.
            setRec16(1, F::kVitality, 144);
            if (read16(o + P::kHitsLeft) != before)
                hitFrames.push_back(f);
            xs.push_back(posX(o));
        }
    }
};

TEST_F(ProjectileHitsTest, AFireballGivesItsHitsWithThreeStillFramesAfterEachButTheLast) {
    // An object gives one hit more than hitsLeft: with 2 it hits on frames 1, 4 and 7, and frame 8
    // finds it vanishing.
    struct Case {
        u16 hitsLeft;
        std::vector<u32> hitFrames;
    } const cases[] = {{0, {1}}, {2, {1, 4, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hitsLeft " << c.hitsLeft);
        setupProjectilePools();
        setRec8(0, F::kProjectileCount, 0);
        const BoardAddress o = spawn(1, 0, 0, 0, c.hitsLeft);
        std::vector<u32> hitFrames;
        std::vector<s32> xs;
        fly(o, 8, hitFrames, xs);
        EXPECT_EQ(hitFrames, c.hitFrames);
        EXPECT_EQ(read8(o + P::kRoutine), 4) << "vanishing after its last hit";
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_EQ(xs[i], xs[0]) << "still after a hit, frame " << i + 1;
    }
}

// The low byte of 256 is 0, so a count kept in one byte would take the first hit for the last one
// and vanish.
TEST_F(ProjectileHitsTest, HitsLeftIsAWordSo256LeavesTwoHundredAndFiftyFive) {
    const BoardAddress o = spawn(1, 0, 0, 0, 256);
    std::vector<u32> hitFrames;
    std::vector<s32> xs;
    fly(o, 2, hitFrames, xs);
    EXPECT_EQ(hitFrames, (std::vector<u32>{1}));
    EXPECT_EQ(read16(o + P::kHitsLeft), 255);
    EXPECT_EQ(read8(o + P::kRoutine), 2);
    EXPECT_EQ(read8(o + P::kSubState), 2) << "pausing, not vanishing";
}

} // namespace
