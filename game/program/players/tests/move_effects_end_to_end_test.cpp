#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/tests/hit_fixture.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;

// Two neutral players apart through the whole battle frame; record 0 walks toward record 1 while a
// super move of a fixture (what a character's move does at its start) shows its flash and auras
// and starts the gauge mode with its two trail copies.
class MoveEffectsEndToEndTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair(400, 760);
        setRec8(0, F::kCharacterSlot, 5);
        setRec16(0, F::kGauge, 144);
        setRec16(0, F::kTrailLength, 6);
        timeline.hold(1, 200, 0, 0x0001);
    }
    // The fixture move's start: the freeze request, the flash 40 above the player, the gauge mode.
    static void startSuperMove() {
        gCpu.A6 = record(0);
        startGaugeMode();
        setRec8(0, F::kExclusiveRun, 1);
        gCpu.A6 = record(0);
        gCpu.D0 = 0;
        gCpu.D1 = 40;
        spawnEffect43();
    }
    std::string run(u32 from, u32 to) {
        for (u32 frame = from; frame <= to; ++frame) {
            timeline.apply(frame);
            xs.push_back(static_cast<s16>(rec16(0, F::kX)));
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
        }
        return "";
    }
    static std::vector<BoardAddress> live(u8 type) {
        std::vector<BoardAddress> found;
        for (const auto& e : effectsOfType(type))
            found.push_back(e.object);
        return found;
    }
    InputTimeline timeline;
    std::vector<s32> xs; // record 0's x at the start of each frame run
};

TEST_F(MoveEffectsEndToEndTest, ASuperMovesAurasLastWhileItsFreezeHoldsAndItsCopiesReplayTheTrailLate) {
    ASSERT_EQ(run(1, 10), "");
    startSuperMove();
    ASSERT_EQ(live(43).size(), 3u) << "the flash and two auras";
    const std::vector<BoardAddress> copies = live(20);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(run(11, 11), "");
    for (const BoardAddress aura : live(43)) {
        if (read8(aura + EffectField::kObjectSubtype) == 2)
            continue;
        EXPECT_EQ(read16(aura + EffectField::kY), rec16(0, F::kFloorY)) << "at the feet";
        EXPECT_EQ(static_cast<s16>(read16(aura + EffectField::kX)), xs[10] + 32)
            << "slot 5's offset, facing +x";
    }
    // The freeze request held for 30 frames, then cleared: the auras go.
    ASSERT_EQ(run(12, 40), "");
    u32 auras = 0;
    for (const BoardAddress e : live(43))
        auras += read8(e + EffectField::kObjectSubtype) != 2;
    EXPECT_EQ(auras, 2u) << "still there while the freeze request holds";
    setRec8(0, F::kExclusiveRun, 0);
    ASSERT_EQ(run(41, 44), "");
    EXPECT_TRUE(live(43).empty());
    // The copies: the second replays twice as late as the first.
    std::vector<std::vector<s32>> shown(2);
    for (u32 frame = 45; frame <= 80; ++frame) {
        ASSERT_EQ(run(frame, frame), "");
        for (u32 n = 0; n < 2; ++n)
            shown[n].push_back(static_cast<s16>(read16(copies[n] + EffectField::kX)));
    }
    ASSERT_NE(xs[79], xs[40]) << "record 0 walks, so the copies' places tell the delays apart";
    const u32 d[2] = {6, 12};
    for (u32 n = 0; n < 2; ++n) {
        const u32 delay = d[read8(copies[n] + EffectField::kObjectSubtype)];
        // At frame f it stands where the player stood at the end of frame f - delay (xs[f - 1] is
        // where the player stood as frame f began).
        for (u32 i = 0; i < shown[n].size(); ++i)
            ASSERT_EQ(shown[n][i], xs[45 + i - delay]) << "copy " << n << " frame " << 45 + i;
    }
    // The gauge mode ends: so do its copies.
    setRec8(0, F::kGaugeModeActive, 0);
    ASSERT_EQ(run(81, 83), "");
    EXPECT_TRUE(live(20).empty());
}

} // namespace
