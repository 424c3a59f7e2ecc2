/*
 * Runs single scene actors, type 75 cast members, on the emulated board and checks what each
 * leaves in its record, the palette buffer and the display lists. A test shapes an animation frame
 * or two in the fixture's table, fills in a cast entry, spawns it and then calls frame() with a
 * scene phase, reading the results between passes. Effects live in a shared pool, so a test that
 * needs a second cast resets that pool first. Since queued() reports the last pass alone,
 * visibility has to be read after each frame.
 */
#include "game/program/effects/scene_cast_local.h"
#include "game/program/effects/tests/scene_actors_fixture.h"

#include "game/program/services/animation_steps.h"

#include <tuple>

namespace {

using namespace board;

TEST_F(SceneActorsTest, AnActorThatTakesOverAPlayersLookStartsNoAnimation) {
    setWram16(WorkRamGlobals::kWinner, wordFromAddress(player(0)));
    setWram16(WorkRamGlobals::kLoser, wordFromAddress(player(1)));
    write8(player(0) + E::kFacing, 1);
    write8(player(1) + E::kFacing, 1);
    // Both players face 1, so the 0 expected for looks 2 and 7 cannot be a plain copy of the
    // player's facing.
    for (const auto& [look, n, facing] : {std::tuple<u8, u32, u8>{1, 0, 1}, {2, 1, 0}, {7, 1, 0}}) {
        // Without the reset, the previous look's actor would still be in the pool and run
        // alongside the new one.
        setupEffectPool();
        write8(player(n) + E::kOnScreen, 1);
        CastMember m = actor(0);
        m.second = look;
        const BoardAddress e = spawnOne(m);
        frame(0);
        EXPECT_EQ(x(e), x(player(n))) << int(look);
        EXPECT_EQ(read32(e + Cast::kFramePointer), read32(player(n) + E::kFramePointer))
            << "not animation +0x70";
        EXPECT_EQ(read8(e + Cast::kTakenFacing), facing);
        EXPECT_EQ(read8(player(n) + E::kOnScreen), 0) << "the player is not shown";
    }
    // With second left at 0 no look is taken, and the same subtype plays its own animation 1,
    // which proves the pointers above came from the players.
    setupEffectPool();
    const BoardAddress own = spawnOne(actor(0));
    frame(0);
    EXPECT_EQ(read32(own + Cast::kFramePointer), animationFrame(1));
}

TEST_F(SceneActorsTest, AFollowerShowsItsLeadersPoseOfItsDelayAgo) {
    // Delay 7 is an ordinary one. Delay 32 wraps to 0 in the lag below, so that follower shows the
    // newest record it can read.
    for (const u8 delay : {7, 32}) {
        setupEffectPool();
        CastMember leader = actor(71);
        leader.x = 100;
        leader.vx = 0x100;
        leader.cue1 = 0;
        CastMember follower = actor(70);
        follower.cue1 = 0;
        follower.p7D = delay;
        follower.p7E = 1;
        const std::vector<BoardAddress> pair = spawn({leader, follower});
        const BoardAddress lead = pair.at(0), follow = pair.at(1);
        // Run after its leader, it reads this frame's record; before it, last frame's.
        const s32 lag = (delay % 32) + (follow > lead ? 0 : 1);
        std::vector<s16> leaderX;
        for (u32 n = 0; n < 40; ++n) {
            frame(1);
            leaderX.push_back(x(lead));
            // Passes that leave the follower in another step are not compared, as it does not yet
            // copy the leader there.
            if (step(follow) != 4)
                continue;
            // With delay 7 and the follower running after its leader, frame 10 expects leaderX[3].
            // Frame 5 gives -2, before the first record, so the leader's starting 100 is expected.
            const s32 then = static_cast<s32>(n) - lag;
            EXPECT_EQ(x(follow), then >= 0 ? leaderX[static_cast<u32>(then)] : 100) << int(delay) << " " << n;
        }
        // At 0x100, one pixel a frame, 40 frames carry the leader well past 130. A leader that
        // stood still would make every comparison above pass for nothing.
        EXPECT_GT(x(lead), 130);
    }
}

TEST_F(SceneActorsTest, TheBlinkingActorIsHiddenOnOddFramesAndGoneInItsFortyFirst) {
    CastMember m = actor(10);
    m.cue1 = 0;
    const BoardAddress e = spawnOne(m);
    frame(1);
    EXPECT_TRUE(queued(e)) << "shown in the frame of its cue";
    // The cue's own frame is not counted: k = 1 is hidden, k = 2 shown, and k = 40 is the last one
    // shown before the actor moves to state 4.
    for (u32 k = 1; k <= 40; ++k) {
        frame(1);
        EXPECT_EQ(queued(e), k % 2 == 0) << k;
        EXPECT_EQ(state(e), 2) << k;
    }
    frame(1);
    EXPECT_EQ(state(e), 4) << "the 41st";
    EXPECT_FALSE(queued(e));
}

TEST_F(SceneActorsTest, ARiderWhosePartnerGivesNoSignalIsThrownOffAtOnce) {
    CastMember partner = actor(72);
    partner.start = 9; // not started yet: its signal byte is still clear
    CastMember rider = actor(73);
    rider.y = 40;
    rider.p7E = 6;
    const std::vector<BoardAddress> pair = spawn({partner, rider});
    frame(0);
    const BoardAddress e = pair.at(1);
    EXPECT_EQ(step(e), 4);
    EXPECT_EQ(s32At(e, Cast::kVelY), 0x88000);
    EXPECT_EQ(read8(e + Cast::kPaletteNumber), 6);
    EXPECT_TRUE(queued(e));
    // The partner's start phase 9 is not reached by these frames of phase 1 either, so the rider
    // falls without its help. The limit of 200 turns a rider that never lands into a failed step
    // check instead of an endless loop.
    for (u32 n = 0; n < 200 && step(e) < 10; ++n)
        frame(1);
    EXPECT_EQ(step(e), 10) << "lands, bounces and lands";
    EXPECT_EQ(y(e), 40) << "back on its floor";
}

TEST_F(SceneActorsTest, AKnockDownLeavesLayerThreeWhereItStoodAndSignalsThePartner) {
    // Whatever a record's last user left in +0x62 is no layer position.
    for (u32 n = 0; n < 32; ++n) {
        // The value goes into all 32 records, so it does not matter which one the spawn takes. Had
        // the actor used the leftover as a position, layer 3 would no longer read the 0x123 from
        // SetUp.
        const BoardAddress slot = wram(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(n));
        write16(slot + 0x62, 0x777); // the address is the point
    }
    setAnimation(1, 4, 0, 0x80); // a knock-down frame
    CastMember m = actor(72);
    m.p7D = 9;
    const BoardAddress e = spawnOne(m);
    frame(0);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer3Y), 0x123);
    EXPECT_EQ(step(e), 10);
    EXPECT_EQ(flash(), 0xFFFF);
    EXPECT_EQ(read8(e + Cast::kPaletteNumber), 9);
    EXPECT_EQ(read8(e + Cast::kPartnerSignal), 0);
}

TEST_F(SceneActorsTest, TheHitActorIsShownOnlyOnFramesWithATagAndFlashesAfterAHit) {
    // These frames lack the end control byte and lie one after another in the table, so animation
    // 1 runs on into the frames of 2 and 3. Timers of 1 move it on with each pass, and the timer
    // of 50 then holds the last frame for the rest of the test.
    setAnimation(1, 1, 0, 0);       // untagged: hidden
    setAnimation(2, 1, 0, 1, 0x20); // tagged, with a hit
    setAnimation(3, 50, 0, 1);      // tagged
    CastMember m = actor(72);
    const BoardAddress e = spawnOne(m);
    frame(0);
    EXPECT_FALSE(queued(e)) << "tag 0, before its first cue";
    frame(0);
    EXPECT_TRUE(queued(e)) << "the hit frame";
    EXPECT_EQ(read8(e + Cast::kFrameWord), 0) << "the hit is taken";
    // The first sample belongs to the hit frame itself. White therefore lasts that frame and two
    // more, and the colour then falls to 0xFF00 and settles at 0xF000.
    std::vector<u16> flashes{flash()};
    for (u32 n = 0; n < 5; ++n) {
        frame(0);
        flashes.push_back(flash());
    }
    EXPECT_EQ(flashes, (std::vector<u16>{0xFFFF, 0xFFFF, 0xFFFF, 0xFF00, 0xF000, 0xF000}));
}

TEST_F(SceneActorsTest, APausingLoopReloadsItsCountdownAndPlaysItsThreeAnimations) {
    CastMember m = actor(67);
    // The numbers 5, 6 and 7 all differ, so a changed frame pointer tells which animation was
    // started.
    m.cue2 = 5;
    m.cue3 = 6;
    m.p7D = 7;
    m.p7E = 3;
    setAnimation(5, 2, AnimationFrame::kEnd, 0);
    setAnimation(6, 2, AnimationFrame::kEnd, 0);
    setAnimation(7, 2, AnimationFrame::kEnd, 0);
    const BoardAddress e = spawnOne(m);
    std::vector<std::pair<u32, BoardAddress>> changes;
    frame(1);
    EXPECT_EQ(read8(e + Cast::kCoordinateFrame), 8);
    // The first pass ran above as frame 0, so n is the frame's index. Animation 5 stays from 3 to
    // 5, 7 takes over at 6, and 6 follows at 7, so 5 and 6 alternate with 7 between them.
    for (u32 n = 1; n < 12; ++n) {
        const BoardAddress before = read32(e + Cast::kFramePointer);
        frame(1);
        if (read32(e + Cast::kFramePointer) != before)
            changes.emplace_back(n, read32(e + Cast::kFramePointer));
    }
    // Reloads at 3 and 7: each pause ends 4 frames after the last reload, less the animation's.
    const std::vector<std::pair<u32, BoardAddress>> expected = {{3, animationFrame(5)},
                                                                {6, animationFrame(7)},
                                                                {7, animationFrame(6)},
                                                                {10, animationFrame(7)},
                                                                {11, animationFrame(5)}};
    EXPECT_EQ(changes, expected);
}

TEST_F(SceneActorsTest, AStrikeCuesASparkBesideTheActorAndASparkMadeAtTheEndPhaseNeverShows) {
    CastMember m = actor(14);
    m.x = 60;
    m.y = 30;
    m.cue1 = 0;
    m.p7E = 5;
    // The one in the cue place is byte +9 of the frame. The actor plays this animation because
    // actor() sets first to 1.
    setAnimation(1, 4, 0, 0, 0, 1); // cues a spark
    spawnOne(m);
    frame(1);
    frame(1);
    ASSERT_EQ(effectsOfType(77).size(), 1u);
    const BoardAddress spark = effectsOfType(77).at(0).object;
    EXPECT_EQ(read8(spark + Cast::kObjectSubtype), 2);
    EXPECT_EQ(read8(spark + Cast::kPaletteNumber), 5);
    frame(1);
    frame(1);
    EXPECT_EQ(x(spark), 60 + 122) << "row 13, beside the actor at its start";
    EXPECT_EQ(y(spark), 30 + 95);
    EXPECT_TRUE(queued(spark));

    setupEffectPool();
    const BoardAddress host = take();
    write8(host + Cast::kEndPhase, 5);
    // The spawner is called directly here, with the host in A6 as its parent. The host's end phase
    // equals the current phase, so the spark is born when its scene part is already over.
    gCpu.A6 = host;
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    setWram16(WorkRamGlobals::kScenePhase, 5);
    spawnSceneSpark();
    const BoardAddress late = effectsOfType(77).at(0).object;
    bool shown = false;
    for (u32 n = 0; n < 3; ++n) {
        frame(5);
        // The result is gathered over all three frames, because a spark shown once and then
        // released would look hidden at the end.
        shown |= queued(late);
    }
    EXPECT_FALSE(active(late)) << "released on its first run";
    EXPECT_FALSE(shown);
}

TEST_F(SceneActorsTest, AttackSparksLandInTheAttacksBoxAndKeepTheirRhythmWithThePoolFull) {
    // Slot 3's box set: the header's fifth word leads to the attack records (the address is the
    // point). Attack 0x69 has an empty box at (20, 30), attack 0x6A a box of masks 0x0F.
    const BoardAddress sets = scratch(-0x3000), header = sets + 0x10, records = header + 0x40;
    // The lookup runs from the row's entry for slot 3 to sets, from there to the header, and by
    // the header's offset 0x40 to the records.
    write32(sets, header);
    write16(header + 8, 0x40);
    for (const auto& [attack, mask] : {std::pair<u32, u16>{0x69, 0}, {0x6A, 0x0F}}) {
        const BoardAddress r = records + AttackRecord::kSize * attack;
        write16(r + AttackRecord::kBoxX, 20);
        write16(r + AttackRecord::kBoxY, 30);
        write16(r + AttackRecord::kBoxHalfWidth, mask);
        write16(r + AttackRecord::kBoxHalfHeight, mask);
        write8(r + AttackRecord::kSparkKind, 4);
    }
    const BoardAddress row = scratch(-0x2E00); // the box-set row: 32 longs by slot
    write32(row + 4 * kSlot, sets);
    // The tables are replaced for the whole program, so the saved copy goes back at the end of the
    // test.
    const GuestCharacterTables saved = guestCharacterTables();
    GuestCharacterTables tables = saved;
    tables.boxSetRow = row;
    setGuestCharacterTables(tables);
    CastMember m = actor(68);
    m.x = 100;
    m.y = 50;
    m.facing = 1;
    const BoardAddress e = spawnOne(m);
    std::vector<u32> madeAt;
    for (u32 n = 1; n <= 12; ++n) {
        const size_t before = effectsOf(77, 3).size();
        frame(1);
        if (effectsOf(77, 3).size() > before)
            madeAt.push_back(n);
        EXPECT_FALSE(queued(e));
    }
    // One spark is made every fourth frame, while the actor itself is never queued.
    EXPECT_EQ(madeAt, (std::vector<u32>{4, 8, 12}));
    for (const auto& s : effectsOf(77, 3)) {
        const s16 sx = x(s), sy = y(s);
        // Attack 0x69 gives exactly 100 - 20 = 80, and 0x6A spreads up to 8 to either side of it.
        // Without mirroring, x would lie around 120. Height is not mirrored: 50 + 30 = 80.
        EXPECT_TRUE(sx == 80 || (sx >= 100 - 20 - 8 && sx <= 100 - 20 + 8))
            << sx << " mirrored by the facing";
        EXPECT_TRUE(sy >= 80 - 8 && sy <= 80 + 8) << sy;
    }

    setupEffectPool();
    const BoardAddress starved = spawnOne(m);
    // The pool is filled before the first pass, so the attempts at frames 4 and 8 find no record.
    fillPool();
    for (u32 n = 0; n < 10; ++n)
        frame(1);
    EXPECT_TRUE(effectsOfType(77).empty());
    EXPECT_EQ(read8(starved + Cast::kCountdown), 2) << "the rhythm goes on: 10 frames, 2 past a spark's";
    setGuestCharacterTables(saved);
}

TEST_F(SceneActorsTest, ASubtypePastTheTableIsCountedAndDoesNothing) {
    CastMember m = actor(78);
#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the actor spawned there does not exist in this one
    // and is made again below.
    EXPECT_DEATH(
        {
            spawnOne(m);
            frame(0);
        },
        "effect type 75 subtypes");
#endif
    const BadJumpAssertionsOff countedOnly;
    setupEffectPool();
    const BoardAddress e = spawnOne(m);
    // Clearing after the spawn leaves just this frame's bad jump to be counted.
    clearAddressSpaceFaults();
    frame(0);
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_FALSE(queued(e));
    clearAddressSpaceFaults();
}

} // namespace
