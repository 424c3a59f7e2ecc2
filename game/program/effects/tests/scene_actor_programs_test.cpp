// The actors' programs of subtypes 16 to 66, run as the scene's frames run them.
#include "game/program/effects/scene_cast_local.h"
#include "game/program/effects/tests/scene_actors_fixture.h"

#include <algorithm>
#include <set>

namespace {

// Adds a bounded wait to the actor fixture, for steps that come after a number of frames the test
// does not fix.
class SceneActorProgramsTest : public SceneActorsTest {
protected:
    // Runs frames at `phase` until `done` or `limit` frames; the frames run.
    template <class Done> static u32 runUntil(u16 phase, u32 limit, Done done) {
        // The condition is tested before each frame, so the result is 0 if it already holds. A
        // result equal to the limit means it was not seen in time, which is why callers compare
        // with less than.
        u32 n = 0;
        while (n < limit && !done()) {
            frame(phase);
            ++n;
        }
        return n;
    }
};

// Speeds in a cast record have 8 fraction bits: 0x200 is 2 pixels a frame, so the 30 pixels from
// 100 to 130 take 15 of the 30 frames run before the check. Subtype 5 then goes on to targetY,
// used here as an x of 160, while subtype 9 stays at 130.
TEST_F(SceneActorProgramsTest, WalkersStopOnTheirTargetThenGoOnAsTheirSecondCueSays) {
    struct Case {
        u8 subtype;
        bool leaves; // walks off the screen and is released
        s16 finalX;
        u8 arrival;   // started on the target
        u8 animation; // started at the second cue
    };
    for (const Case c : {Case{5, false, 160, 64, 65}, Case{9, false, 130, 64, 68}, Case{13, true, 0, 64, 65},
                         Case{58, true, 0, 64, 65}, Case{43, true, 0, 65, 67}}) {
        setupEffectPool();
        CastMember m = actor(c.subtype);
        m.x = 100;
        m.targetX = 130;
        m.targetY = 160; // subtype 5's second target
        m.vx = 0x200;
        m.ax = -0x400; // subtype 43's speed off
        m.cue1 = 0;
        m.cue2 = 20;
        const BoardAddress e = spawnOne(m);
        for (u32 n = 0; n < 30; ++n)
            frame(1);
        EXPECT_EQ(x(e), 130) << int(c.subtype) << ": stopped on its target";
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(c.arrival)) << int(c.subtype);
        frame(20);
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(c.animation)) << int(c.subtype);
        // A walker that does not leave uses up all 300 frames, which also gives subtype 5 time to
        // reach its second target before x is compared.
        const u32 frames = runUntil(20, 300, [e] { return !active(e); });
        EXPECT_EQ(frames < 300, c.leaves) << int(c.subtype);
        if (!c.leaves) {
            EXPECT_EQ(x(e), c.finalX) << int(c.subtype);
        }
    }
}

TEST_F(SceneActorProgramsTest, TheCyclerPlaysItsFourAnimationsInTurn) {
    CastMember m = actor(22);
    m.cue1 = 0;
    const BoardAddress e = spawnOne(m);
    // Records a frame pointer when it changes, so an animation held for several frames counts
    // once. The fifth expected entry is 0x44 again, which proves that the cycle wraps after 0x43.
    std::vector<BoardAddress> played;
    BoardAddress last = 0;
    for (u32 n = 0; n < 40; ++n) {
        frame(1);
        if (read32(e + Cast::kFramePointer) != last)
            played.push_back(last = read32(e + Cast::kFramePointer));
    }
    // Its cue comes in its first frame: 0x44 at once, never its first animation.
    const std::vector<BoardAddress> expected = {animationFrame(0x44), animationFrame(0x45),
                                                animationFrame(0x46), animationFrame(0x43),
                                                animationFrame(0x44)};
    // The length has to be asserted before the resize, as resizing a shorter list would pad it
    // with zeros.
    ASSERT_GE(played.size(), expected.size());
    played.resize(expected.size());
    EXPECT_EQ(played, expected);
}

// The frame timer falls by one per animation step, so the fall over 12 frames counts the steps: 12
// for period 1 and 12 / 3 = 4 for period 3. Starting at 50 keeps it from running out within the
// test.
TEST_F(SceneActorProgramsTest, TheSlowActorStepsItsAnimationOnceEveryPeriodOfItsRecord) {
    for (const auto& [period, steps] : {std::pair<u8, u32>{1, 12}, {3, 4}}) {
        setupEffectPool();
        setAnimation(1, 50, 0, 0);
        CastMember m = actor(54);
        m.p7E = period;
        const BoardAddress e = spawnOne(m);
        const u8 before = 50;
        for (u32 n = 0; n < 12; ++n)
            frame(1);
        EXPECT_EQ(before - read8(e + Cast::kFrameTimer), steps) << "period " << int(period);
    }
}

// The partner watches the distance: at 200 it is 100 away from the worker and waits in step 2, at
// 140 it is 40 away and signals. The pair is spawned together because each reads or writes the
// other's record.
TEST_F(SceneActorProgramsTest, AWorkerIsKnockedAwayByItsPartnerWhoSparksOnceOnEachOfItsTags) {
    CastMember worker = actor(29);
    worker.x = 100;
    worker.facing = 1;
    worker.cue1 = 0;
    CastMember partner = actor(30);
    partner.x = 200;
    partner.vx = -0x400; // walks in while it approaches: a record speed its program never reads
    partner.p7E = 2;
    const std::vector<BoardAddress> pair = spawn({worker, partner});
    const BoardAddress w = pair.at(0), p = pair.at(1);
    frame(1);
    frame(1);
    EXPECT_EQ(step(p), 2) << "too far: waits";
    write16(p + Cast::kX, 140);
    frame(1);
    EXPECT_EQ(step(p), 4) << "close enough: signals";
    EXPECT_EQ(effectsOfType(77).size(), 1u) << "with a spark";
    for (u32 n = 0; n < 40; ++n)
        frame(1);
    EXPECT_EQ(step(w), 6);
    // Speeds 12, 11.5 and so on down to 0.5 add up to 150 over 24 frames, so the worker is at rest
    // well within the 40 frames run.
    EXPECT_EQ(x(w), 100 + 150) << "12 a frame, braking by a half, then still";
    EXPECT_EQ(s32At(w, Cast::kVelX), 0);
    // Sparks are compared with this count, not with a fixed number, since earlier ones may still
    // be alive or already gone.
    const size_t sparks = effectsOfType(77).size();
    // The tag is written into the worker's frame word by hand. The partner clears it when it
    // reacts, so the following frame finds 0 and adds no spark.
    write8(w + Cast::kFrameWord + 1, 2);
    frame(1);
    EXPECT_EQ(read8(w + Cast::kFrameWord + 1), 0) << "the tag is taken";
    EXPECT_EQ(read32(p + Cast::kFramePointer), animationFrame(0x47));
    EXPECT_EQ(effectsOfType(77).size(), sparks + 1);
    frame(1);
    EXPECT_EQ(effectsOfType(77).size(), sparks + 1) << "each tag counts once";
    write8(w + Cast::kFrameWord + 1, 0x80);
    frame(1);
    EXPECT_EQ(step(p), 6) << "a negative tag ends its sparking";
}

// The taker compares the cue in its owner's current frame with the last one it took. Cue 2, with
// bit 1 set, starts 0x46 and cue 1 starts 0x47. Cue 3 has bit 1 set as well, yet it knocks down,
// so the attack's reaction kind outweighs the bit.
TEST_F(SceneActorProgramsTest, AHitTakerCountsEachCueOnceAndIsThrownByAKnockDown) {
    // Slot 12's attacks (the address is the point): attack 3 knocks down, the others do not.
    const BoardAddress sets = scratch(-0x3000), header = sets + 0x10, records = header + 0x40;
    // Builds the chain the lookup follows: the row's entry for slot 12 (4 bytes each, so +48)
    // leads to the sets, their first pointer to the header, and the header's word at +8 gives the
    // records' offset, 0x40.
    write32(sets, header);
    write16(header + 8, 0x40);
    write8(records + AttackRecord::kSize * 3 + AttackRecord::kReactionKind, 13);
    const BoardAddress row = scratch(-0x2E00);
    write32(row + 4 * 12, sets);
    // The character tables are global, so the old ones are kept and set again at the end;
    // otherwise later tests would look up attacks in this scratch memory.
    const GuestCharacterTables saved = guestCharacterTables();
    GuestCharacterTables tables = saved;
    tables.boxSetRow = row;
    setGuestCharacterTables(tables);
    setAnimation(1, 50, 0, 0, 0, 2); // the owner's frame cues attack 2
    const std::vector<BoardAddress> pair = spawn({actor(0), actor(32)});
    const BoardAddress owner = pair.at(0), taker = pair.at(1);
    frame(1);
    frame(1);
    EXPECT_EQ(read32(taker + Cast::kFramePointer), animationFrame(0x46)) << "cue 2, bit 1 set";
    const u8 timer = read8(taker + Cast::kFrameTimer);
    frame(1);
    frame(1);
    EXPECT_LT(read8(taker + Cast::kFrameTimer), timer) << "the same cue starts nothing again";
    write8(read32(owner + Cast::kFramePointer) + 9, 1); // the address is the point: the frame's cue
    frame(1);
    EXPECT_EQ(read32(taker + Cast::kFramePointer), animationFrame(0x47));
    EXPECT_EQ(step(taker), 2);
    write8(read32(owner + Cast::kFramePointer) + 9, 3);
    frame(1);
    EXPECT_EQ(step(taker), 4) << "knocked down";
    EXPECT_EQ(read32(taker + Cast::kFramePointer), animationFrame(81));
    EXPECT_EQ(s32At(taker, Cast::kVelY), 0x5C000) << "thrown up";
    setGuestCharacterTables(saved);
}

// Height grows upwards. With speed 0x800, 8 a frame, and a pull of 0x40, a quarter a frame,
// subtypes 62 and 63 rise about 128 in 32 frames and fall back in about as many, well inside the
// limit of 200.
TEST_F(SceneActorProgramsTest, JumpersRiseAndComeDownOntoTheirHeight) {
    struct Case {
        u8 subtype;
        u8 last;      // the step it ends in
        u8 animation; // started when it reached its height (or after it)
    };
    for (const Case c : {Case{60, 12, 67}, Case{62, 12, 75}, Case{63, 10, 71}}) {
        setupEffectPool();
        CastMember m = actor(c.subtype);
        m.x = 100;
        m.targetX = 100; // there already
        m.targetY = 50;
        m.vy = 0x800; // 62 and 63 jump at the record's speed, 60 at its own
        m.ay = -0x40;
        m.cue1 = 0;
        m.cue2 = 0;
        const BoardAddress e = spawnOne(m);
        s16 top = 0;
        runUntil(1, 200, [e, &top, c] {
            // The highest point is updated before the step is tested, so the frame that ends the
            // wait is counted too.
            top = std::max(top, y(e));
            return step(e) == c.last;
        });
        ASSERT_EQ(step(e), c.last) << int(c.subtype);
        EXPECT_GT(top, 50) << int(c.subtype) << ": rose past its height";
        EXPECT_EQ(y(e), 50) << int(c.subtype) << ": set down on it";
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(c.animation)) << int(c.subtype);
    }
}

// Phase 1 lies before the first cue, 2, so the turn comes in the second frame. Facing goes to 1
// with animation 66, then to 64 while it stands, and the second cue turns it back to 0 with 65.
TEST_F(SceneActorProgramsTest, TheTurnerTurnsAtItsFirstCueTurnsBackAtItsSecondAndWalksOff) {
    for (const u8 subtype : {4, 16}) {
        setupEffectPool();
        CastMember m = actor(subtype);
        m.x = 200;
        m.vx = 0x400;
        m.cue1 = 2;
        m.cue2 = 20;
        const BoardAddress e = spawnOne(m);
        frame(1);
        frame(2);
        EXPECT_EQ(read8(e + Cast::kFacing), 1) << int(subtype);
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(66)) << int(subtype);
        runUntil(2, 20, [e] { return step(e) == 4; });
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(64)) << int(subtype) << ": after the turn";
        EXPECT_EQ(x(e), 200) << int(subtype) << ": stands";
        frame(20);
        EXPECT_EQ(read8(e + Cast::kFacing), 0) << int(subtype);
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(65)) << int(subtype);
        // Two frames at phase 20 have moved it by 4, one step of speed 0x400, so one of the two
        // does not walk.
        frame(20);
        EXPECT_EQ(x(e), 204) << int(subtype) << ": walks on at its speed";
        EXPECT_LT(runUntil(20, 100, [e] { return !active(e); }), 100u) << int(subtype) << ": off the screen";
    }
}

// The time-over byte picks the case. At 0 the actor takes the facing stored in its record, 1, and
// plays 67; at 1 it keeps facing 0 and plays its own animation from p7E, 90. Both cases end in
// step 4 with animation 90.
TEST_F(SceneActorProgramsTest, ThePlayersLookTurnsThePlayersWayOutsideADemoAndPlaysItsOwnInOne) {
    for (const u8 demo : {0, 1}) {
        setupEffectPool();
        setWram8(WorkRamGlobals::kTimeOver, demo);
        CastMember m = actor(20);
        m.cue1 = 0;
        m.p7E = 90;
        const BoardAddress e = spawnOne(m);
        write8(e + Cast::kTakenFacing, 1);
        frame(1);
        EXPECT_EQ(read8(e + Cast::kFacing), demo == 0 ? 1 : 0) << int(demo);
        EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(demo == 0 ? 67 : 90)) << int(demo);
        runUntil(1, 20, [e] { return step(e) == 4; });
        EXPECT_EQ(step(e), 4) << int(demo);
        EXPECT_EQ(read32(e + Cast::kFramePointer) - animationFrame(90), 0u)
            << int(demo) << ": its own at last";
    }
    setWram8(WorkRamGlobals::kTimeOver, 0);
}

TEST_F(SceneActorProgramsTest, TheHopperLandsOnItsFloorAndHopsAgainAtItsFirstSpeed) {
    CastMember m = actor(23);
    m.y = 30;
    m.vy = 0x300; // 3 a frame
    m.ay = -0x40;
    m.cue1 = 0;
    const BoardAddress e = spawnOne(m);
    std::vector<u32> landings;
    s16 top = 0;
    for (u32 n = 1; n <= 120; ++n) {
        const u8 before = step(e);
        frame(1);
        top = std::max(top, y(e));
        // The change from step 4 to step 6 marks a landing, and its frame number is kept.
        if (before == 4 && step(e) == 6) {
            landings.push_back(n);
            EXPECT_EQ(y(e), 30) << "on its floor";
        }
        EXPECT_GE(y(e), 30) << n;
    }
    ASSERT_GE(landings.size(), 3u);
    // The intervals are measured between landings, so the time before the first hop does not
    // count. Equal intervals show that the start speed is loaded again for each hop and not
    // carried over from the fall.
    EXPECT_EQ(landings[2] - landings[1], landings[1] - landings[0]) << "each hop alike";
    // At 3 a frame with a pull of a quarter the hop lasts about 12 frames upwards and gains 16 to
    // 20, so from 30 it tops out above 40.
    EXPECT_GT(top, 40);
}

// The phases 1, 3 and 5 are held for 20 frames apiece, so an animation has time to show before the
// next cue. The whole list is compared, and an extra or missing change fails. Subtype 47 takes its
// 90 from p7E, and subtype 64 plays 91 from p7D and then 92 from p7E.
TEST_F(SceneActorProgramsTest, ActorsThatPlayAtTheirCuesPlayTheirAnimationsInOrder) {
    struct Case {
        u8 subtype;
        std::vector<u32> animations; // from its start on
    };
    const Case cases[] = {{19, {1, 65}}, {26, {1, 67, 64}}, {27, {1, 69, 67}},
                          {47, {1, 90}}, {64, {1, 91, 92}}, {46, {1, 71, 64}}};
    for (const Case& c : cases) {
        setupEffectPool();
        CastMember m = actor(c.subtype);
        m.cue1 = 3;
        m.cue2 = 5;
        m.p7D = 91;
        m.p7E = c.subtype == 64 ? 92 : 90;
        const BoardAddress e = spawnOne(m);
        std::vector<BoardAddress> shown;
        for (const u16 phase : {1, 3, 5})
            for (u32 n = 0; n < 20; ++n) {
                frame(phase);
                const BoardAddress now = read32(e + Cast::kFramePointer);
                if (shown.empty() || shown.back() != now)
                    shown.push_back(now);
            }
        std::vector<BoardAddress> expected;
        for (const u32 a : c.animations)
            expected.push_back(animationFrame(a));
        EXPECT_EQ(shown, expected) << int(c.subtype);
        EXPECT_TRUE(queued(e)) << int(c.subtype);
    }
}

// At 2 a frame the legs from 0x20 to 0x40, 0x90, 0xF0, 0x140 and back to 0xC0 take 16, 40, 48, 40
// and 64 frames. With four pauses of 4 frames and 4 frames to reach 0x20, the walk ends near frame
// 228, inside the limit of 400.
TEST_F(SceneActorProgramsTest, TheWaypointWalkerVisitsEachWaypointPausingAndEndsWithAnimation64) {
    CastMember m = actor(59);
    m.x = 0x10;
    m.targetX = 0x20;
    m.vx = 0x400; // 4 pixels a frame to its first stop
    m.ax = 0x200; // 2 a frame between the waypoints
    m.cue1 = 0;
    m.cue2 = 0;
    m.p7E = 3;
    const BoardAddress e = spawnOne(m);
    std::vector<s16> stops;
    std::vector<u32> pauses;
    u32 pause = 0;
    for (u32 n = 0; n < 400 && step(e) != 10; ++n) {
        frame(1);
        if (step(e) == 8) {
            // Step 8 is the pause. Its first frame notes the place, and leaving the step stores
            // how many frames it lasted; p7E = 3 is seen as 4.
            if (pause++ == 0)
                stops.push_back(x(e));
        } else if (pause != 0) {
            pauses.push_back(pause);
            pause = 0;
        }
    }
    EXPECT_EQ(stops, (std::vector<s16>{0x40, 0x90, 0xF0, 0x140})) << "pauses at each but the last";
    EXPECT_EQ(pauses, (std::vector<u32>(4, 3 + 1)));
    ASSERT_EQ(step(e), 10);
    EXPECT_EQ(x(e), 0xC0) << "the last waypoint, walked back to";
    EXPECT_EQ(read8(e + Cast::kFacing), 0);
    EXPECT_EQ(read32(e + Cast::kFramePointer), animationFrame(64));
}

// Of the 32 records one belongs to the emitter, which leaves 31 for gliders. The way from 0x20 to
// 0x120 at 4 a frame takes 64 frames, so none arrives and frees its record during the 40 frames
// run, and the count stays at 31.
TEST_F(SceneActorProgramsTest, AnEmitterWithoutAPeriodSendsAGliderEveryFrameWhileRecordsAreFree) {
    // A look-over byte left in the records by their last users is no glider's.
    for (u32 n = 0; n < 32; ++n)
        write8(wram(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(n)) + Cast::kSecondParameter,
               1);
    CastMember m = actor(55);
    m.x = 0x20;
    m.y = 0x40;
    m.cue3 = 1; // ActorCopyRows row 1: to x 0x120 at 4 a frame
    m.p7D = 6;
    m.p7E = 0;
    const BoardAddress e = spawnOne(m);
    for (u32 n = 1; n <= 40; ++n) {
        frame(1);
        EXPECT_EQ(effectsOf(75, 53).size(), std::min<u32>(n, 31)) << n;
    }
    EXPECT_EQ(read8(e + Cast::kCountdown), 0) << "reloaded with no record free";
    const BoardAddress stand = read32(sceneCastData(SceneCastData::kActorAnimationSets) + 4 * 10);
    for (const BoardAddress g : effectsOf(75, 53)) {
        EXPECT_EQ(read8(g + Cast::kPaletteNumber), 6);
        EXPECT_EQ(read8(g + Cast::kActorSlot), 10);
        // Gliders differ in age, so one may show the first or the second frame of animation 0x4C.
        // Both are accepted, and the offset is taken from the start of slot 10's set.
        const u32 offset = read32(g + Cast::kFramePointer) - stand, first = read16(stand + 2 * 0x4C);
        EXPECT_TRUE(offset == first || offset == first + AnimationFrame::kLongSize)
            << "its own animation, not a player's look";
        EXPECT_EQ(y(g), 0x40);
    }
}

// From 0x60 to 0x58 at -4 a frame is two steps, 0x5C and 0x58. The position is noted while the
// glider is active, because its record means nothing once it is released.
TEST_F(SceneActorProgramsTest, AGliderArrivesAndVanishes) {
    CastMember m = actor(52);
    m.x = 0x60;
    m.cue1 = 0;
    m.cue3 = 2; // row 2: to x 0x58 at -4 a frame
    m.p7E = 50;
    spawnOne(m);
    ASSERT_LT(runUntil(1, 20, [] { return !effectsOf(75, 53).empty(); }), 20u);
    const BoardAddress g = effectsOf(75, 53).at(0);
    s16 last = x(g);
    const u32 alive = runUntil(1, 10, [g, &last] {
        if (active(g))
            last = x(g);
        return !active(g);
    });
    EXPECT_EQ(last, 0x58) << "stopped on its target";
    EXPECT_LE(alive, 4u) << "two frames of flight, then it releases itself";
}

// Speed 0x4000 is 64 a frame, so 0xC0 reaches 0x100 in one frame and later rises from 0 need four,
// within the limit of 10. Step 2 is the wait out of sight, and step 0 starts again from height 0.
TEST_F(SceneActorProgramsTest, TheRiserRestartsFromTheBottomAfterOneToThirtyTwoFramesKeepingItsX) {
    CastMember m = actor(51);
    m.x = 77;
    m.y = 0xC0;
    m.vy = 0x4000; // 64 a frame
    const BoardAddress e = spawnOne(m);
    std::set<u32> waits;
    for (u32 cycle = 0; cycle < 24; ++cycle) {
        runUntil(1, 10, [e] { return step(e) == 2; });
        ASSERT_EQ(step(e), 2);
        EXPECT_GE(y(e), 0x100);
        const u32 wait = runUntil(1, 40, [e] { return step(e) == 0; });
        EXPECT_GE(wait, 1u);
        EXPECT_LE(wait, 32u);
        waits.insert(wait);
        EXPECT_EQ(y(e), 0);
        EXPECT_EQ(x(e), 77);
    }
    EXPECT_GT(waits.size(), 4u) << "the waits are random";
}

// Dimming turns the top nibble of a colour word from F to 3, so 0xF5A5 becomes 0x35A5. The restore
// belongs to the actor's own program: once the actor is released at phase 9 it does not run, and
// the palettes stay dim.
TEST_F(SceneActorProgramsTest, AStrikerEndedBetweenDimAndRestoreLeavesThePalettesDim) {
    struct Case {
        u8 subtype;
        u8 strike; // its animation with the tagged frames
        bool ended;
    };
    for (const Case c : {Case{56, 68, true}, Case{56, 68, false}, Case{66, 66, true}, Case{66, 66, false}}) {
        setupEffectPool();
        for (u32 p = 0; p < 128; ++p)
            for (u32 w = 0; w < 16; ++w)
                write16(palette(p) + 2 * w, 0xF5A5);
        // Two tagged frames, then the next animation's untagged frame.
        setAnimation(c.strike, 2, 0, 1);
        setAnimation(c.strike + 1u, 50, AnimationFrame::kEnd, 0);
        CastMember m = actor(c.subtype);
        m.end = 9;
        m.cue1 = 0;
        m.cue2 = 0;
        const BoardAddress e = spawnOne(m);
        runUntil(1, 10, [] { return (read16(palette(5)) & 0xF000) != 0xF000; });
        ASSERT_EQ(read16(palette(5)), 0x35A5) << int(c.subtype) << ": dimmed";
        frame(c.ended ? 9 : 1);
        EXPECT_EQ(read16(palette(5)), 0x35A5) << int(c.subtype) << ": dim while the tag lasts";
        frame(c.ended ? 9 : 1);
        frame(c.ended ? 9 : 1);
        frame(c.ended ? 9 : 1);
        const u16 expected = c.ended ? 0x35A5 : 0xF5A5;
        // Offset 30 is a palette's last word, 15, whereas the waits above look at word 0; together
        // they show that the change reaches both ends of a palette. Palettes 4, 10 and 31 lie just
        // outside the changed ranges.
        for (const u32 p : {5u, 9u, 32u, 127u})
            EXPECT_EQ(read16(palette(p) + 30), expected) << int(c.subtype) << " palette " << p;
        for (const u32 p : {4u, 10u, 31u})
            EXPECT_EQ(read16(palette(p)), 0xF5A5)
                << int(c.subtype) << " palette " << p << " is not the scene's";
        EXPECT_EQ(active(e), !c.ended);
    }
}

// The bounds are 50 and 200, held in targetX and targetY. From 20 the pacer is set on 50 and faces
// 1, even with no speed; from 250 it is set on 200 and faces 0. Inside them with speed 0 nothing
// changes.
TEST_F(SceneActorProgramsTest, ThePacerStaysWithoutSpeedAndSnapsToABoundItIsBeyond) {
    struct Case {
        s16 x;
        s16 vx;
        u8 facing;
        s16 xAfter;
        u8 facingAfter;
    };
    for (const Case c : {Case{100, 0, 0, 100, 0}, Case{100, 0, 1, 100, 1}, Case{20, 0, 0, 50, 1},
                         Case{250, 0x100, 1, 200, 0}}) {
        setupEffectPool();
        CastMember m = actor(35);
        m.x = c.x;
        m.vx = c.vx;
        m.facing = c.facing;
        m.targetX = 50;
        m.targetY = 200;
        const BoardAddress e = spawnOne(m);
        frame(1);
        EXPECT_EQ(x(e), c.xAfter) << c.x;
        EXPECT_EQ(read8(e + Cast::kFacing), c.facingAfter) << c.x;
        EXPECT_TRUE(queued(e));
    }
}

// The strike animation ends after one frame, yet step 10 lasts through three more; the fourth
// finds the end and goes to step 12. A long animation would therefore hold the striker longer, a
// short one no less than this.
TEST_F(SceneActorProgramsTest, ARecovererHoldsThreeFramesThenTestsItsAnimationsEnd) {
    setAnimation(72, 1, AnimationFrame::kEnd, 2); // tag bit 1: the strike
    CastMember m = actor(39);
    m.x = 40;
    m.targetX = 40; // already there
    m.cue1 = 0;
    m.p7E = 2;
    // Striker and struck are spawned as a pair because the strike's signal is meant for the
    // partner, which has to have moved on to step 2 or later by the end.
    const std::vector<BoardAddress> pair = spawn({m, actor(40)});
    const BoardAddress striker = pair.at(0), struck = pair.at(1);
    runUntil(1, 20, [striker] { return step(striker) == 10; });
    ASSERT_EQ(step(striker), 10);
    EXPECT_EQ(read8(striker + 0x5B), 0xFF) << "the signal"; // the address is the point
    EXPECT_FALSE(effectsOfType(77).empty()) << "the strike's spark";
    for (u32 n = 0; n < 3; ++n) {
        frame(1);
        EXPECT_EQ(step(striker), 10) << n;
    }
    frame(1);
    EXPECT_EQ(step(striker), 12) << "the animation had ended";
    EXPECT_EQ(read32(striker + Cast::kFramePointer), animationFrame(64));
    EXPECT_GE(step(struck), 2) << "its partner took the signal";
}

// A spark comes when the cue is not 0 and differs from the one before: 0, 1, 1, 2, 0, 3 gives
// sparks at the first 1, at 2 and at 3.
TEST_F(SceneActorProgramsTest, ASeriesOfBlowsSparksOncePerNewCue) {
    // The blows: a tagged frame that starts them, then frames with cues 1, 1, 2, 0 and 3, the last
    // tagged; one pass each.
    const u8 cues[] = {0, 1, 1, 2, 0, 3};
    for (u32 k = 0; k < 6; ++k)
        setAnimation(69 + k, 1, 0, k == 0 || k == 5 ? 1 : 0, 0, cues[k]);
    CastMember m = actor(44);
    m.x = 40;
    m.targetX = 40; // there already; the blows walk nowhere either
    m.targetY = 40;
    m.cue1 = 0;
    m.cue2 = 0;
    const BoardAddress e = spawnOne(m);
    runUntil(1, 30, [e] { return step(e) == 10; });
    ASSERT_EQ(step(e), 10);
    EXPECT_EQ(effectsOfType(77).size(), 3u) << "cues 1, 2 and 3";
    // The step timer serves as the count of sparks here, and it moves on to the next row after
    // each one.
    EXPECT_EQ(read16(e + Cast::kStepTimer), 3u) << "rows 8, 9 and 10";
}

} // namespace
