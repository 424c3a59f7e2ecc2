// A whole scene's cast: one list holding every type, run as the script raises the phase.
#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/flow/services/animation_steps.h"

#include <algorithm>
#include <set>

namespace {

using namespace board;

class SceneCastSceneTest : public SceneCastTest {
protected:
    // The effect pool's free stack: the records it would hand out, from its head.
    static std::vector<u16> freeStack() {
        const ObjectPoolShape& pool = kObjectPools[kEffectPool];
        std::vector<u16> records;
        const BoardAddress head = addressFromWord(wram16(pool.headWord));
        for (u32 n = 0; n < wram8(pool.countByte); ++n)
            records.push_back(read16(head + 2 * n));
        return records;
    }
};

TEST_F(SceneCastSceneTest, EveryTypeAppearsInPhaseOrderPlaysAndAllVanishAtTheEndPhase) {
    // The host actor's frames carry pose 9; the striker's cue a spark.
    const BoardAddress actors = read32(sceneCastData(SceneCastData::kActorAnimationSets));
    const u32 first = actors + read16(actors + 2) - convertedDataAddress(0);
    writeConvertedByte(first + 0x13, 9);
    writeConvertedByte(first + 9, 1);
    constexpr u8 kEnd = 40;
    const std::vector<CastMember> list = {
        {.type = 72, .subtype = 1, .first = 2, .start = 1, .end = kEnd},
        {.type = 73,
         .subtype = 1,
         .x = 0,
         .y = 50,
         .targetX = 64,
         .vx = 0x400,
         .start = 2,
         .end = kEnd,
         .cue1 = 3},
        {.type = 74, .x = 300, .targetX = 200, .vx = -0x800, .start = 3, .end = kEnd},
        {.type = 76, .subtype = 0, .start = 4, .end = kEnd},
        {.type = 75, .subtype = 77, .first = 1, .x = 150, .y = 40, .start = 4, .end = kEnd},
        {.type = 75,
         .subtype = 14,
         .first = 1,
         .x = 100,
         .y = 40,
         .start = 5,
         .end = kEnd,
         .cue1 = 5,
         .p7E = 3},
        {.type = 78, .x = 0, .y = 100, .targetX = 40, .vx = 0x200, .start = 6, .end = kEnd, .cue1 = 7},
        {.type = 80,
         .subtype = 13,
         .x = 60,
         .y = 10,
         .targetY = 30,
         .vy = 0x400,
         .start = 7,
         .end = kEnd,
         .cue1 = 7},
        {.type = 80, .subtype = 12, .first = 3, .start = 8, .end = kEnd},
    };
    const std::vector<BoardAddress> cast = spawn(list);
    ASSERT_EQ(cast.size(), list.size());
    std::vector<u32> startedAt(cast.size(), 0);
    bool sparkSeen = false, propChildSeen = false, companionShown = false;
    for (u16 phase = 1; phase < kEnd; ++phase) {
        frame(phase);
        // The picture runs from its first pass; it appears at its start phase.
        for (u32 m = 0; m < cast.size(); ++m)
            if (startedAt[m] == 0 && (list[m].type == 74 ? step(cast[m]) != 0 : state(cast[m]) != 0))
                startedAt[m] = phase;
        sparkSeen |= !effectsOfType(77).empty();
        propChildSeen |= !effectsOf(80, 7).empty();
        companionShown |= queued(cast[3]) && read16(cast[3] + Cast::kAttachmentTable) == 9;
    }
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_EQ(startedAt[m], std::max<u32>(list[m].start, 1)) << "member " << m;
    EXPECT_TRUE(sparkSeen) << "the striker's spark";
    EXPECT_TRUE(propChildSeen) << "the emitter's props";
    EXPECT_TRUE(companionShown) << "the companion shows the host's pose";
    EXPECT_EQ(x(cast[1]), 64) << "the mover arrived";
    EXPECT_EQ(x(cast[2]), 200) << "the picture slid in";
    EXPECT_EQ(x(cast[6]), 40) << "the panel slid in";
    EXPECT_GE(y(cast[7]), 26) << "the settler bobs 4 about its target";
    EXPECT_LE(y(cast[7]), 34);
    frame(kEnd);
    frame(kEnd);
    frame(kEnd);
    for (const EffectCensusEntry& e : effectCensus())
        EXPECT_TRUE(e.type == 77 || (e.type == 80 && e.subtype == 7)) << "left: type " << int(e.type);
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_FALSE(active(cast[m])) << "member " << m;
}

TEST_F(SceneCastSceneTest, AListLongerThanTheFreeRecordsMakesWhatFitsAndKeepsThePoolWhole) {
    for (u32 n = 0; n < 20; ++n)
        take();
    std::vector<CastMember> list(16, CastMember{.type = 73, .subtype = 0, .end = 3});
    const std::vector<BoardAddress> cast = spawn(list);
    EXPECT_EQ(cast.size(), 12u);
    EXPECT_EQ(freeSlots(), 0);
    frame(1);
    frame(3);
    frame(3);
    EXPECT_EQ(freeSlots(), 12);
    const std::vector<u16> stack = freeStack();
    const std::set<u16> distinct(stack.begin(), stack.end());
    EXPECT_EQ(distinct.size(), 12u);
    for (const BoardAddress e : cast)
        EXPECT_TRUE(distinct.count(wordFromAddress(e)) == 1) << "every member's record is free again";
}

} // namespace
