/*
 * Checks effects tied to the state of their owner: the ring of type 9 that circles a dizzy
 * player's head, the flourish pair of type 8 and the body effects of type 10. Tests set the
 * player's flags and state, create the effect by its spawner or by make() and ring(), then step
 * the pool and watch the routine byte: 2 while it lives, 4 once it has decided to end, and the
 * slot is released on a later run. Because the effects read the owner again while they run,
 * changing a player field between runs is how a test steers them.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <tuple>

namespace {

using namespace board;
using RingT = DizzyRingField;
using BodyT = BodyEffectField;

class OwnerEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The slot selects the head anchor, so every ring position expected below rests on this 6.
        write8(player(0) + PlayerField::kCharacterSlot, 6); // head anchor (-32, 94)
        // Flourishes of kind 0 live only in this state, and their test later leaves it by writing
        // 0x00100004.
        write32(player(0) + PlayerField::kRoutine, 0x00100002u);
    }
    static BoardAddress make(u8 type, u8 subtype, BoardAddress owner = player(0)) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        write16(e + E::kOwner, wordFromAddress(owner));
        write8(e + E::kCoordinateFrame, 8);
        return e;
    }
    // Fills in what a ring's spawner would set, with a free choice of start angle. A mode of -1 is
    // stored as 0xFF and read back as signed.
    static BoardAddress ring(u8 angle, s8 mode, u8 number = 0, u8 set = 0) {
        const BoardAddress e = make(9, set);
        write8(e + RingT::kOwnerSlot, 6);
        write8(e + RingT::kAngleStep, angle);
        write8(e + RingT::kRingMode, static_cast<u8>(mode));
        write8(e + RingT::kRingNumber, number);
        return e;
    }
    static bool playsEffectAnimation(BoardAddress e, u32 number) {
        const u32 table = EffectsData::kEffectAnimationTable;
        const BoardAddress first = effectsData(table) + read16(effectsData(table + 2 * number));
        const BoardAddress frame = read32(e + E::kFramePointer);
        // 24 bytes cover three 8-byte frames, so the check holds while the animation steps on.
        return frame >= first && frame < first + 24;
    }
    static void frame(BoardAddress e) {
        // Clearing the byte first means a 1 afterwards was written in this very run, not left from
        // an earlier one.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
    }
};

TEST_F(OwnerEffectsTest, TheEllipseTableIsTheTruncatedRuleAtItsQuarters) {
    const auto entry = [](u32 i) {
        // An entry is four bytes, a signed X word and a signed Y word. Quarter turns are 16
        // entries apart, so a full circle has 64.
        const BoardAddress p = effectsData(EffectsData::kDizzyEllipseTable + 4 * i);
        return std::pair<s16, s16>(static_cast<s16>(read16(p)), static_cast<s16>(read16(p + 2)));
    };
    EXPECT_EQ(entry(0), (std::pair<s16, s16>(-32, 0)));
    EXPECT_EQ(entry(16), (std::pair<s16, s16>(0, -12)));
    EXPECT_EQ(entry(32), (std::pair<s16, s16>(32, 0)));
    EXPECT_EQ(entry(48), (std::pair<s16, s16>(0, 12)));
    // Entry 8 is at 45 degrees: 32 * 0.707 = 22.6 and 12 * 0.707 = 8.5. Rounding to nearest would
    // give -23 for X, so this entry tells the two rules apart.
    EXPECT_EQ(entry(8), (std::pair<s16, s16>(-22, -8))) << "22.6 and 8.5 truncated toward zero";
}

TEST_F(OwnerEffectsTest, TheRingGoesBehindTheOwnerBelowAngleThirtyTwoAndInFrontFromThere) {
    // Starting two steps before 0x20 lets the third run cross from the back half to the front
    // half.
    const BoardAddress e = ring(0x1E, -1, 0, 2);
    frame(e); // set-up: placed, not moved on
    EXPECT_EQ(read8(e + RingT::kAngleStep), 0x1E);
    frame(e);
    EXPECT_EQ(read8(e + RingT::kAngleStep), 0x1F);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 2);
    EXPECT_EQ(read8(e + E::kFacing), 1);
    // Each set has two animations, back and front, so set 2 adds 2 * 2 = 4: 0x1C behind the owner
    // and 0x1D in front.
    EXPECT_TRUE(playsEffectAnimation(e, 0x18 + 4));
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
    const BoardAddress p = effectsData(EffectsData::kDizzyEllipseTable + 4 * 0x1F);
    // Owner X, then the head anchor's -32, then the ellipse offset. The sum is cut to 16 bits to
    // match the word in the record.
    EXPECT_EQ(read16(e + E::kX), static_cast<u16>(200 - 32 + static_cast<s16>(read16(p))));
    EXPECT_EQ(read16(e + E::kY), static_cast<u16>(40 + 94 + static_cast<s16>(read16(p + 2))));
    frame(e);
    EXPECT_EQ(read8(e + RingT::kAngleStep), 0x20);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 4);
    EXPECT_EQ(read8(e + E::kFacing), 0);
    EXPECT_TRUE(playsEffectAnimation(e, 0x19 + 4));
    // Angle 0x20 is entry 32, whose offset is (32, 0), so it cancels the anchor and the ring
    // stands at X 200.
    EXPECT_EQ(read16(e + E::kX), 200 - 32 + 32);
    // An owner facing the other way mirrors the head anchor, not the ellipse.
    write8(player(0) + E::kFacing, 1);
    frame(e);
    const BoardAddress q = effectsData(EffectsData::kDizzyEllipseTable + 4 * 0x21);
    // The anchor turns from -32 to +32, while the offset for angle 0x21 is added with its sign
    // unchanged.
    EXPECT_EQ(read16(e + E::kX), static_cast<u16>(200 + 32 + static_cast<s16>(read16(q))));
}

TEST_F(OwnerEffectsTest, TheRingCirclesWhileItsOwnerIsDizzyAndItsFirstClearsTheFlagAtItsEnd) {
    struct Case {
        const char* name;
        s8 mode;
        s16 vitality;
        u8 stunned;
        u16 stateWord;
        u8 damageClass;
        bool circles;
    };
    // Mode -1 circles even with vitality -1, and mode 1 ends even when stunned and dizzy. Mode 0
    // asks the owner: negative vitality ends it first, then the stunned flag keeps it, and
    // otherwise both state 0x0202 and damage class 0x0C are needed. The last two rows each break
    // one half of that pair.
    const Case cases[] = {
        {"for ever", -1, -1, 0, 0x0002, 0, true},        {"ends", 1, 100, 1, 0x0202, 0x0C, false},
        {"knocked out", 0, -1, 1, 0x0202, 0x0C, false},  {"stunned", 0, 100, 1, 0x0002, 0, true},
        {"dizzy state", 0, 100, 0, 0x0202, 0x0C, true},  {"other class", 0, 100, 0, 0x0202, 0x0B, false},
        {"other state", 0, 100, 0, 0x0204, 0x0C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only ring number 0 may clear the owner's flag. Number 1 must leave it at 1, so a single
        // ring of the group speaks for all of them.
        for (const u8 number : {0, 1}) {
            setupEffectPool();
            write16(player(0) + PlayerField::kVitality, static_cast<u16>(c.vitality));
            write8(player(0) + PlayerField::kStunned, c.stunned);
            write16(player(0) + PlayerField::kRoutine, c.stateWord);
            write8(player(0) + PlayerField::kDamageClass, c.damageClass);
            write8(player(0) + PlayerField::kRingFlag, 1);
            const BoardAddress e = ring(0x10, c.mode, number);
            frame(e);
            // The first run only sets the ring up. This second one makes the decision: it either
            // moves the angle from 0x10 to 0x11 or goes to routine 4 with the angle untouched.
            frame(e);
            EXPECT_EQ(read8(e + E::kRoutine), c.circles ? 2 : 4);
            EXPECT_EQ(read8(e + RingT::kAngleStep), c.circles ? 0x11 : 0x10);
            frame(e);
            EXPECT_EQ(read8(e + E::kActive), c.circles ? 1 : 0);
            EXPECT_EQ(read8(player(0) + PlayerField::kRingFlag), !c.circles && number == 0 ? 0 : 1)
                << int(number);
        }
    }
}

TEST_F(OwnerEffectsTest, AFrozenActionHoldsTheRingAndTheFlourishesStillButDrawsThem) {
    // Mode 1 would end on the run after set-up, so a ring still in routine 2 later shows that the
    // freeze comes before the end test.
    const BoardAddress r = ring(0x10, 1);
    gCpu.A6 = player(0);
    spawnEffect8Pair();
    // Set-up has to happen before the freeze, so that it is the running state that is held.
    frame(r);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 1);
    write8(player(0) + PlayerField::kAirborne, 1); // would end the flourishes
    for (u32 n = 0; n < 3; ++n)
        frame(r);
    EXPECT_EQ(read8(r + E::kRoutine), 2) << "a ring that would end";
    EXPECT_EQ(read8(r + E::kOnScreen), 1);
    for (const auto& f : effectsOfType(8))
        EXPECT_EQ(f.routine, 2);
}

TEST_F(OwnerEffectsTest, SpawnEffect9IfThreeMakesAFullRingThatCirclesForEverOrNone) {
    write8(player(0) + E::kCoordinateFrame, 4);
    gCpu.A6 = player(0);
    spawnEffect9IfThree();
    const auto rings = effectsOfType(9);
    ASSERT_EQ(rings.size(), 3u);
    // Angles are collected and sorted, so the check does not depend on which slot received which
    // angle.
    std::vector<u8> angles;
    for (const auto& r : rings) {
        EXPECT_EQ(r.subtype, 0);
        EXPECT_EQ(static_cast<s8>(read8(r.object + RingT::kRingMode)), -1);
        EXPECT_EQ(read8(r.object + RingT::kRingNumber), 0);
        EXPECT_EQ(read8(r.object + RingT::kOwnerSlot), 6);
        EXPECT_EQ(read8(r.object + E::kCoordinateFrame), 4);
        angles.push_back(read8(r.object + RingT::kAngleStep));
    }
    std::sort(angles.begin(), angles.end());
    EXPECT_EQ(angles, (std::vector<u8>{0x10, 0x24, 0x34}));
    setupEffectPool();
    // Leaves two free slots, one fewer than the ring needs. The count must still be 2 afterwards:
    // the spawner takes nothing rather than making part of a ring.
    while (freeSlots() > 2)
        take();
    spawnEffect9IfThree();
    EXPECT_TRUE(effectsOfType(9).empty());
    EXPECT_EQ(freeSlots(), 2);
}

TEST_F(OwnerEffectsTest, TheFlourishPairStandsEitherSideAndEachKindEndsByItsOwnRule) {
    write8(player(0) + E::kCoordinateFrame, 4);
    gCpu.A6 = player(0);
    spawnEffect8Pair();
    auto pair = effectsOfType(8);
    ASSERT_EQ(pair.size(), 2u);
    for (const auto& f : pair) {
        EXPECT_EQ(f.subtype, 2);
        const u8 facing = read8(f.object + E::kFacing);
        // Facing 0 stands at 200 + 32 = 232 and facing 1 at 168. The check after the loop that the
        // two facings differ is what proves there is one on each side.
        EXPECT_EQ(read16(f.object + E::kX), facing == 0 ? 200 + 0x20 : 200 - 0x20);
        EXPECT_EQ(read8(f.object + E::kCoordinateFrame), 4);
    }
    EXPECT_NE(read8(pair[0].object + E::kFacing), read8(pair[1].object + E::kFacing));
    runEffectObjects();
    for (const auto& f : effectsOfType(8)) {
        EXPECT_TRUE(playsEffectAnimation(f.object, 0x0F));
        EXPECT_EQ(read8(f.object + E::kStageYFlag), 1);
        EXPECT_EQ(read8(f.object + E::kDisplayPriority), 2);
    }
    // Either field alone ends kind 2. Each round takes a new pair through set-up and one ordinary
    // run first, so the ending is due to the flag.
    for (const u32 field : {PlayerField::kProjectileCancel, PlayerField::kAirborne}) {
        setupEffectPool();
        gCpu.A6 = player(0);
        spawnEffect8Pair();
        runEffectObjects();
        runEffectObjects();
        write8(player(0) + field, 1);
        runEffectObjects();
        for (const auto& f : effectsOfType(8))
            EXPECT_EQ(f.routine, 4) << field;
        // Reset so that the next round tests its own field alone, and so that kind 0 below starts
        // with its owner on the floor.
        write8(player(0) + field, 0);
    }

    // Kind 0 waits unseen for its owner to leave the floor, then lives in state 0x100002.
    setupEffectPool();
    gCpu.A6 = player(0);
    spawnEffect8PairKind0();
    const BoardAddress f = effectsOfType(8)[0].object;
    for (u32 n = 0; n < 3; ++n)
        frame(f);
    EXPECT_EQ(read8(f + E::kOnScreen), 0);
    // Being airborne, which ends kind 2, is the signal kind 0 waits for, so the two kinds treat
    // the same field in opposite ways.
    write8(player(0) + PlayerField::kAirborne, 1);
    frame(f);
    EXPECT_EQ(read8(f + E::kOnScreen), 1);
    EXPECT_TRUE(playsEffectAnimation(f, 0x0F));
    frame(f);
    EXPECT_EQ(read8(f + E::kRoutine), 2);
    write32(player(0) + PlayerField::kRoutine, 0x00100004u);
    frame(f);
    EXPECT_EQ(read8(f + E::kRoutine), 4);
    EXPECT_EQ(read8(f + E::kSubState), 0);
    frame(f);
    EXPECT_EQ(read8(f + E::kActive), 0);
}

TEST_F(OwnerEffectsTest, BodyEffectsMirrorEveryFrameAndEndWithTheirOwnersFlags) {
    // Variant 6 (spawnEffect10Pair with A1 = the player): mirrored each frame while its owner is
    // in the air; ends when the effects stop.
    write8(player(0) + PlayerField::kAirborne, 1);
    // This spawner takes the owner from A1. A6 holds a marker value so the test can see that it
    // comes back unchanged.
    gCpu.A1 = player(0);
    gCpu.A6 = 0x1234;
    spawnEffect10Pair();
    EXPECT_EQ(gCpu.A6, 0x1234u);
    auto pair = effectsOfType(10);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(read8(pair[0].object + BodyT::kVariant), 6);
    const BoardAddress e = pair[0].object;
    std::vector<u8> facings;
    for (u32 n = 0; n < 4; ++n) {
        // The test drives the frame counter itself, since nothing else here moves it on. Counts 0
        // to 3 go with facings 0, 1, 0, 1.
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(n));
        frame(e);
        facings.push_back(read8(e + E::kFacing));
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
    }
    EXPECT_EQ(facings, (std::vector<u8>{0, 1, 0, 1})) << "set-up turns it from the owner, then each frame";
    // The owner is still in the air, so the stop flag by itself must end the effect.
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 1);
    frame(e);
    EXPECT_EQ(read8(e + E::kRoutine), 4);
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 0);

    // Variant 4 burns while any of the owner's three flags is set.
    setupEffectPool();
    // One flag of the three is enough to keep the flames alive, and clearing it later leaves none
    // set.
    write8(player(0) + PlayerField::kOnceEffectTriple, 1);
    gCpu.A6 = player(0);
    spawnEffect10Triple();
    const auto flames = effectsOfType(10);
    ASSERT_EQ(flames.size(), 3u);
    runEffectObjects();
    const u8 flame = read8(effectsData(EffectsData::kBodyFlameAnimationTable + 6));
    EXPECT_EQ(flame, 62);
    for (const auto& f : flames) {
        // The subtype divided by 4 is added to the base animation: subtypes 0 to 3 play 62 and 4
        // to 7 play 63.
        EXPECT_TRUE(playsEffectAnimation(f.object, flame + read8(f.object + E::kObjectSubtype) / 4u));
        EXPECT_EQ(read8(f.object + E::kFacing), read8(player(0) + E::kFacing)) << "faces as its owner";
    }
    write8(player(0) + PlayerField::kOnceEffectTriple, 0);
    runEffectObjects();
    for (const auto& f : effectsOfType(10))
        EXPECT_EQ(f.routine, 4);

    // Variant 0 changes to its second animation once the flags clear, then plays it out.
    setupEffectPool();
    write8(player(0) + PlayerField::kOnceEffectA, 1);
    gCpu.A6 = player(0);
    spawnEffect10PairVariant0();
    const BoardAddress v = effectsOfType(10)[0].object;
    runEffectObjects();
    // 0x33 is the second animation, ruled out here so that the later match proves a change.
    EXPECT_FALSE(playsEffectAnimation(v, 0x33));
    runEffectObjects();
    write8(player(0) + PlayerField::kOnceEffectA, 0);
    runEffectObjects();
    EXPECT_TRUE(playsEffectAnimation(v, 0x33));
    u32 passes = 0;
    // The flags are already clear, yet the effect stays in routine 2 until the second animation
    // has run out. The limit of 20 stops the loop if it never does.
    while (read8(v + E::kRoutine) == 2 && passes < 20) {
        runEffectObjects();
        ++passes;
    }
    EXPECT_EQ(read8(v + E::kRoutine), 4);
    EXPECT_LT(passes, 10u);
}

TEST_F(OwnerEffectsTest, UnknownSubtypesAndVariantsAreBadJumps) {
    // Has to live for the whole test, as each case provokes a bad jump on purpose and only the
    // count is of interest.
    const BadJumpAssertionsOff countedOnly;
    // Type 9 is tried with subtype 3, type 8 with 1 and 4, and type 10 with variants 8 and 1. The
    // tests above use sets 0 and 2, kinds 0 and 2, and variants 0, 4 and 6.
    for (const auto& [type, subtype, variant] :
         {std::tuple<u8, u8, u8>{9, 3, 0}, {10, 0, 8}, {10, 0, 1}, {8, 1, 0}, {8, 4, 0}}) {
        setupEffectPool();
        const BoardAddress e = make(type, subtype);
        write8(e + BodyT::kVariant, variant);
        // Cleared just before the run, so a count of 1 belongs to this case and a second bad jump
        // in the same run would show as 2.
        clearAddressSpaceFaults();
        runEffectObjects();
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(type) << " " << int(subtype) << " " << int(variant);
    }
    // The last case leaves a counted fault behind, which is removed before the test ends.
    clearAddressSpaceFaults();
}

} // namespace
