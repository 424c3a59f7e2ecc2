// A whole scene's cast: one list holding every type, run as the script raises the phase.
#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/base/address_space.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/services/animation_steps.h"

#include <algorithm>
#include <set>

namespace {

using namespace board;

// Gives the whole-scene tests a view of the pool's free stack. The number of free records alone
// would not show a record released twice.
class SceneCastSceneTest : public SceneCastTest {
protected:
    // The effect pool's free stack: the records it would hand out, from its head.
    static std::vector<u16> freeStack() {
        const ObjectPoolShape& pool = kObjectPools[kEffectPool];
        std::vector<u16> records;
        // The head is kept as a 16-bit address and the stack holds one word per free record, so
        // entry n lies 2 * n bytes above the head.
        const BoardAddress head = addressFromWord(wram16(pool.headWord));
        for (u32 n = 0; n < wram8(pool.countByte); ++n)
            records.push_back(read16(head + 2 * n));
        return records;
    }
};

TEST_F(SceneCastSceneTest, EveryTypeAppearsInPhaseOrderPlaysAndAllVanishAtTheEndPhase) {
    // The host actor's frames carry pose 9; the striker's cue a spark.
    const BoardAddress actors = read32(sceneCastData(SceneCastData::kActorAnimationSets));
    // The word at +2 is the table's entry 1, the distance from the table to animation 1. Taking
    // away the start of the converted data turns the address into the offset that
    // writeConvertedByte expects. Host and striker both play animation 1, so both bytes go into
    // the same frame.
    const u32 first = actors + read16(actors + 2) - convertedDataAddress(0);
    writeConvertedByte(first + 0x13, 9);
    writeConvertedByte(first + 9, 1);
    // The end lies late enough for the slides to finish first. The mover needs 64 / 4 = 16 frames
    // from phase 3, the picture 100 / 8, so 13 from phase 3, and the panel 40 / 2 = 20 from phase
    // 7.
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
    // The loops below use one index for both cast and list, so a shorter cast has to stop the test
    // here.
    ASSERT_EQ(cast.size(), list.size());
    std::vector<u32> startedAt(cast.size(), 0);
    bool sparkSeen = false, propChildSeen = false, companionShown = false;
    // The end phase is left out, so what is gathered here happened while the scene was still
    // playing.
    for (u16 phase = 1; phase < kEnd; ++phase) {
        frame(phase);
        // The picture runs from its first pass; it appears at its start phase.
        for (u32 m = 0; m < cast.size(); ++m)
            if (startedAt[m] == 0 && (list[m].type == 74 ? step(cast[m]) != 0 : state(cast[m]) != 0))
                startedAt[m] = phase;
        // Sparks and props may come and go between passes, so each is remembered once seen instead
        // of being looked for at the end.
        sparkSeen |= !effectsOfType(77).empty();
        propChildSeen |= !effectsOf(80, 7).empty();
        // Pose 9 was written into the host's frame, not into the companion's entry, so finding it
        // here shows that it was passed on.
        companionShown |= queued(cast[3]) && read16(cast[3] + Cast::kAttachmentTable) == 9;
    }
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_EQ(startedAt[m], std::max<u32>(list[m].start, 1)) << "member " << m;
    EXPECT_TRUE(sparkSeen) << "the striker's spark";
    EXPECT_TRUE(propChildSeen) << "the emitter's props";
    EXPECT_TRUE(companionShown) << "the companion shows the host's pose";
    EXPECT_EQ(x(cast[1]), 64) << "the mover arrived";
    // The distance of 100 is no multiple of the 8 pixels a frame, so landing on exactly 200 shows
    // that the last move is cut short.
    EXPECT_EQ(x(cast[2]), 200) << "the picture slid in";
    EXPECT_EQ(x(cast[6]), 40) << "the panel slid in";
    EXPECT_GE(y(cast[7]), 26) << "the settler bobs 4 about its target";
    EXPECT_LE(y(cast[7]), 34);
    frame(kEnd);
    frame(kEnd);
    frame(kEnd);
    // Sparks and the emitter's props are made during play and are not in the list, so they may
    // outlast the end phase. Anything else still in the pool is a failure.
    for (const EffectCensusEntry& e : effectCensus())
        EXPECT_TRUE(e.type == 77 || (e.type == 80 && e.subtype == 7)) << "left: type " << int(e.type);
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_FALSE(active(cast[m])) << "member " << m;
}

TEST_F(SceneCastSceneTest, AListLongerThanTheFreeRecordsMakesWhatFitsAndKeepsThePoolWhole) {
    // Taking 20 of the 32 records leaves 12 for a list of 16, so the last four entries get none.
    for (u32 n = 0; n < 20; ++n)
        take();
    std::vector<CastMember> list(16, CastMember{.type = 73, .subtype = 0, .end = 3});
    const std::vector<BoardAddress> cast = spawn(list);
    EXPECT_EQ(cast.size(), 12u);
    EXPECT_EQ(freeSlots(), 0);
    frame(1);
    // Phase 3 is the members' end phase. Just their 12 records must come back, since the 20 taken
    // by hand stay out.
    frame(3);
    frame(3);
    EXPECT_EQ(freeSlots(), 12);
    const std::vector<u16> stack = freeStack();
    // A set drops repeats: a record released twice could still bring the count to 12, but it would
    // leave fewer than 12 distinct entries.
    const std::set<u16> distinct(stack.begin(), stack.end());
    EXPECT_EQ(distinct.size(), 12u);
    for (const BoardAddress e : cast)
        EXPECT_TRUE(distinct.count(wordFromAddress(e)) == 1) << "every member's record is free again";
}

// The scene run by the ending's own task: its script names the list and raises the phase a pass
// at a time, and the scene's passes run the cast.
class SceneCastEndingTest : public SceneCastSceneTest {
protected:
    // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test's body, so the
    // ending does not run with a table unregistered.
    void SetUp() override {
        SceneCastSceneTest::SetUp();
        // The flow's tables: the scenes' layer requests and the screens the ending clears to.
        ASSERT_TRUE(registerDisplayData());
        ASSERT_TRUE(registerGameFlowData());
        ASSERT_TRUE(registerScreenData());
        ASSERT_TRUE(registerPresentationData());
        loadConvertedGameData();
        setWram16(WorkRamGlobals::kSubMode, 10);
        // sceneRunning() reads this state, so it must start below 4 or the loops would not make a
        // single pass.
        setWram16(WorkRamGlobals::kMatchState, 0);
        setWram8(WorkRamGlobals::kEndingVariant, 0);
        setWram8(WorkRamGlobals::kSidesInPlay, 2);
        setWram8(WorkRamGlobals::kSystemNewest, 0);
        setWram8(WorkRamGlobals::kSystemPrevious, 0);
    }
    // The script: list 1's cast at once, then the phases 1 to `last` one a pass, held at `last`
    // for `hold` passes more, then the end.
    static void writeScript(u16 last, u16 hold) {
        std::vector<u16> words = {0, 0xF501, 1};
        // One entry is written per pass, last + hold in all. For writeScript(3, 3) the phases are
        // 1, 2, 3, 3, 3, 3. The hold gives the members passes in which to end before the script
        // does.
        for (u16 p = 1; p <= last + hold; ++p)
            words.insert(words.end(), {2, 0x0301, std::min(p, last)});
        words.insert(words.end(), {2, 0x0000});
        const BoardAddress script = scratch(-0x5000); // the address is the point
        for (u32 n = 0; n < words.size(); ++n)
            write16(script + 2 * n, words[n]);
        // The script's table lies right before the one writeList() fills, and both are indexed by
        // the scene number. Changing kScene therefore moves both together.
        writeConvertedLong(kSceneTablesOffset + 2 * kSceneCount * 4 + 4 * kScene, script);
    }
    static u16 phase() { return wram16(WorkRamGlobals::kScenePhase); }
    // Before its first pass and while its passes run; its end (state 4) clears the video memory,
    // which is the screens' own work.
    static bool sceneRunning() { return wram16(WorkRamGlobals::kMatchState) < 4; }
};

TEST_F(SceneCastEndingTest, TheEndingsScenePeoplesItsSceneInPhaseOrderAndEmptiesItAtTheEndPhase) {
    // The actors' animation 1 carries pose 9 and a spark's cue.
    const BoardAddress actors = read32(sceneCastData(SceneCastData::kActorAnimationSets));
    const u32 first = actors + read16(actors + 2) - convertedDataAddress(0);
    writeConvertedByte(first + 0x13, 9);
    writeConvertedByte(first + 9, 1);
    constexpr u8 kEnd = 40;
    // Places in this list matter, as the checks use them directly: 2 is the picture, 3 the
    // companion, 4 the host, 5 its rider and 6 the walker. A new entry belongs at the end, or
    // those numbers have to change.
    const std::vector<CastMember> list = {
        {.type = 72, .subtype = 1, .first = 2, .start = 1, .end = kEnd},
        {.type = 73, .subtype = 1, .y = 50, .targetX = 64, .vx = 0x400, .start = 2, .end = kEnd, .cue1 = 3},
        {.type = 74, .x = 300, .targetX = 200, .vx = -0x800, .start = 3, .end = kEnd},
        {.type = 76, .start = 4, .end = kEnd},
        {.type = 75, .subtype = 77, .first = 1, .x = 150, .y = 40, .start = 4, .end = kEnd},
        {.type = 75, .subtype = 38, .first = 1, .start = 5, .end = kEnd, .cue1 = 5}, // rides the host
        {.type = 75,
         .subtype = 5,
         .first = 1,
         .x = 100,
         .y = 40,
         .targetX = 130,
         .vx = 0x200,
         .start = 5,
         .end = kEnd,
         .cue1 = 6},
        {.type = 75,
         .subtype = 14,
         .first = 1,
         .x = 100,
         .y = 40,
         .start = 5,
         .end = kEnd,
         .cue1 = 5,
         .p7E = 3},
        {.type = 77, .subtype = 2, .x = 4, .y = 4, .start = 6, .end = kEnd},
        {.type = 78, .y = 100, .targetX = 40, .vx = 0x200, .start = 6, .end = kEnd, .cue1 = 7},
        {.type = 79, .subtype = 9, .first = 4, .start = 7, .end = kEnd, .cue1 = 8, .p7F = 2},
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
    writeList(list);
    writeScript(kEnd, 3);
    // The counts start from zero here, so the checks at the end cover the whole run of the ending.
    clearAddressSpaceFaults();
    std::vector<BoardAddress> cast;
    std::vector<u16> startedAt(list.size(), 0);
    bool sparkSeen = false, propChildSeen = false, companionShown = false, riderOnHost = false;
    u32 passes = 0;
    // The script raises the phase by one a pass, so about 40 passes are enough. The limit of 200
    // ends the loop if the phase gets stuck, and the check of the phase below then fails.
    while (sceneRunning() && phase() < kEnd && passes < 200) {
        runEnding();
        ++passes;
        // The script makes the cast during one of the passes, so the chain is read until it holds
        // something. The addresses are then kept, because the later checks need them after the
        // members have ended.
        if (cast.empty())
            cast = chainMembers(list.size());
        if (cast.size() != list.size())
            continue;
        for (u32 m = 0; m < cast.size(); ++m)
            if (startedAt[m] == 0 && (list[m].type == 74 ? step(cast[m]) != 0 : state(cast[m]) != 0))
                startedAt[m] = phase();
        // One spark is a member of the list itself, so more than one is needed to show that
        // another was made in play.
        sparkSeen |= effectsOfType(77).size() > 1;
        propChildSeen |= !effectsOf(80, 7).empty();
        companionShown |= read16(cast[3] + Cast::kAttachmentTable) == 9;
        // The rider's own entry leaves x and y at 0 while the host stands at 150, 40, so equal
        // positions mean that the rider took the host's.
        riderOnHost |= step(cast[5]) == 2 && x(cast[5]) == x(cast[4]) && y(cast[5]) == y(cast[4]);
    }
    ASSERT_EQ(cast.size(), list.size()) << "the script's list, made whole";
    ASSERT_EQ(phase(), kEnd);
    // A spark keeps no start phase: it runs from its first pass.
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_EQ(startedAt[m], list[m].type == 77 ? 1 : list[m].start) << "member " << m;
    EXPECT_TRUE(sparkSeen) << "the striker's and the line's sparks";
    EXPECT_TRUE(propChildSeen) << "the emitter's props";
    EXPECT_TRUE(companionShown) << "the companion shows the host's published pose";
    EXPECT_TRUE(riderOnHost) << "the rider rides its host";
    EXPECT_EQ(x(cast[6]), 130) << "the walker walked to its target";
    EXPECT_EQ(x(cast[2]), 200) << "the picture slid in";
    // The script holds the end phase for three passes after the one that reached it. Using two
    // lets the members end while the scene is still running.
    for (u32 n = 0; n < 2 && sceneRunning(); ++n)
        runEnding();
    ASSERT_TRUE(sceneRunning()) << "the script still holds the phase";
    // This is checked before the script ends, so it is the end phase that removed the members and
    // not the ending's own clearing.
    for (u32 m = 0; m < cast.size(); ++m)
        EXPECT_FALSE(active(cast[m])) << "member " << m << " ends with the scene's phase";
    // The remaining pass of the hold and the end entry need only a few calls; the limit again
    // guards against a script that does not finish.
    for (u32 n = 0; n < 10 && sceneRunning(); ++n)
        runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 4) << "the script's end";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

TEST_F(SceneCastEndingTest, AListLongerThanThePoolMakesWhatFitsAndGivesEveryRecordBack) {
    // Four entries more than the pool's 32 records, and with an end phase of 3, so the pool fills
    // completely and empties again within a short script.
    writeList(std::vector<CastMember>(36, CastMember{.type = 73, .subtype = 0, .start = 1, .end = 3}));
    writeScript(3, 3);
    clearAddressSpaceFaults();
    for (u32 n = 0; n < 3; ++n)
        runEnding();
    EXPECT_EQ(freeSlots(), 0) << "all 32 records taken";
    // Asking for 36 keeps the limit above the pool's size, so 32 is the real length of the chain
    // and not where the walk was cut off.
    EXPECT_EQ(chainMembers(36).size(), 32u);
    // With the three passes above this makes seven, enough for the members to end at phase 3 while
    // the script still holds it.
    for (u32 n = 0; n < 4; ++n)
        runEnding();
    ASSERT_TRUE(sceneRunning());
    EXPECT_EQ(phase(), 3);
    EXPECT_EQ(freeSlots(), 32);
    const std::vector<u16> stack = freeStack();
    // With 32 entries on the stack and 32 distinct ones, no record is missing and none was
    // released twice.
    EXPECT_EQ(std::set<u16>(stack.begin(), stack.end()).size(), 32u) << "each record once on the stack";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
