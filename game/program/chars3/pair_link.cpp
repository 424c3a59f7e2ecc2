/*
 * Links the records of the paired slots 30 and 31 and starts the moves they perform together. A
 * set-up hook picks a row by fight state, and that row stores the address word of the chosen
 * player record in the player's own record, or 0 if that record holds another slot. Later steps
 * turn the word back into an address through partnerRecord(), so a start or a request without a
 * partner changes nothing. Arguments pass through the emulated registers: a request travels in D0,
 * and a partner start leaves A4 on the partner.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/slot30_31_pair.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using P = PairField;

namespace pair_link {
namespace {

// One row for each of the fight states 0, 2, 4 and 6: the state is twice the row number.
constexpr u32 kFightStateRows = 4;

// The candidate record at A5 + `offset` becomes the partner when it holds `slot`.
void linkCandidate(s32 offset, u8 slot) {
    // The result is always stored, so a mismatch also wipes a link left from an earlier set-up.
    const BoardAddress candidate = workRamGlobal(offset);
    setSelf16(P::kPartnerLink, read8(candidate + P::kCharacterSlot) == slot ? wordFromAddress(candidate) : 0);
}

// The link of fight states 2 and 4: record 2 for an odd side index, record 3 for an even one; the
// side index `alone` has no partner.
void linkToRecords2Or3(u8 alone, u8 slot) {
    const u8 side = self8(P::kSideIndex);
    if (side == alone)
        return setSelf16(P::kPartnerLink, 0);
    // With alone = 0, side 1 tests record 2, side 2 tests record 3 and side 3 tests record 2
    // again.
    const u32 record = (side & 1) != 0 ? 2 : 3;
    linkCandidate(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(record * kPlayerRecordSize), slot);
}

void hookByFightState(const RoutineTable& rows) {
    rows.jump(wordAt(WorkRamGlobals::kFightState));
}

constexpr Routine kHook30Rows[kFightStateRows] = {&clearPartnerLink, &linkPartner31FightState2,
                                                  &linkPartner31FightState4, &linkPartner31FightState6};
constexpr RoutineTable kHook30Table{kHook30Rows, "slot 30 set-up by fight state"};
constexpr Routine kHook31Rows[kFightStateRows] = {&clearPartnerLink, &linkPartner30FightState2,
                                                  &linkPartner30FightState4, &linkSlot30Opponent};
constexpr RoutineTable kHook31Table{kHook31Rows, "slot 31 set-up by fight state"};

// Answers through answerTest(). The caller's A0 and A4 are kept in the player's record and put
// back before the answer. Without a partner the answer is no, and no partner field is read.
void partnerReady(u8 slot) {
    setSelf32(P::kSavedA0, gCpu.A0);
    setSelf32(P::kSavedA4, gCpu.A4);
    const BoardAddress partner = partnerRecord();
    bool ready = false;
    if (partner != 0) {
        const BoardAddress frame = read32(partner + P::kFramePointer);
        // Vitality is tested as a signed word, so 0 still passes and a negative value fails. The
        // join byte belongs to the partner's current animation frame, so the answer can change
        // from frame to frame.
        ready = read8(partner + P::kCharacterSlot) == slot &&
                static_cast<s16>(read16(partner + P::kVitality)) >= 0 &&
                read8(partner + P::kGaugeModeActive) == 0 && read8(frame + kFrameJoinReady) != 0;
    }
    gCpu.A0 = self32(P::kSavedA0);
    gCpu.A4 = self32(P::kSavedA4);
    answerTest(ready);
}

// The partner's state long, move and counter flag, facing its saved facing; A4 = the partner.
void startPartner(BoardAddress partner, u32 state, u8 move, u8 counterHittable) {
    gCpu.A4 = partner;
    // One long replaces the whole state, so nothing of the partner's interrupted move stays in it.
    write32(partner + P::kRoutine, state);
    write8(partner + P::kSpecialMoveNumber, move);
    write8(partner + P::kCounterHittable, counterHittable);
    write8(partner + P::kFacing, read8(partner + P::kSavedFacing));
}

void postRequest(u16 request) {
    // The request goes in D0, where sendPartnerAiRequest() reads it; that routine finds the
    // partner again through the link in the player's record, not through A4.
    gCpu.D0 = request;
    sendPartnerAiRequest();
}

} // namespace
} // namespace pair_link

bool isPlayerRecordAddress(BoardAddress address) {
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        if (address == playerRecord(n))
            return true;
    return false;
}

// Returns 0 both for no link and for a word that is not the exact start of a player record; the
// second case is also counted. Callers need to test for 0 only.
BoardAddress partnerRecord() {
    const u16 link = self16(P::kPartnerLink);
    if (link == 0)
        return 0;
    const BoardAddress partner = addressFromWord(link);
    if (isPlayerRecordAddress(partner))
        return partner;
    countBadRoutineCall(link);
    return 0;
}

void clearPartnerLink() {
    setSelf16(P::kPartnerLink, 0);
}

void linkPartner31FightState2() {
    pair_link::linkToRecords2Or3(0, kPairSlotB);
}
void linkPartner31FightState4() {
    pair_link::linkToRecords2Or3(1, kPairSlotB);
}
void linkPartner31FightState6() {
    if (self8(P::kSideIndex) == 2)
        return clearPartnerLink();
    // Here the pair sits in records 0 and 1: side 0 tests record 1, side 1 tests record 0, and
    // side 2 has already left without a partner.
    const u32 record = (self8(P::kSideIndex) & 1) != 0 ? 0 : 1;
    pair_link::linkCandidate(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(record * kPlayerRecordSize),
                             kPairSlotB);
}
void linkPartner30FightState2() {
    pair_link::linkToRecords2Or3(0, kPairSlotA);
}
void linkPartner30FightState4() {
    pair_link::linkToRecords2Or3(1, kPairSlotA);
}

void setupHook30() {
    pair_link::hookByFightState(pair_link::kHook30Table);
}
void setupHook31() {
    pair_link::hookByFightState(pair_link::kHook31Table);
}

void isSlot31PartnerReady() {
    pair_link::partnerReady(kPairSlotB);
}
void isPartnerReady() {
    pair_link::partnerReady(kPairSlotA);
}

void sendPartnerAiRequest() {
    const u16 request = static_cast<u16>(gCpu.D0);
    const BoardAddress partner = partnerRecord();
    // A partner played by a human gets no request.
    if (partner == 0 || read8(partner + P::kCpuControlled) == 0)
        return;
    write8(partner + P::kAiRequestMark, 2);
    write8(partner + P::kAiRequestMark + 1, 2);
    // The low word of D0 is split into two bytes: 0x0102 stores 0x01 as the high part and 0x02 as
    // the low one.
    write8(partner + P::kAiRequestHigh, static_cast<u8>(request >> 8));
    write8(partner + P::kAiRequestLow, static_cast<u8>(request));
}

void startPartnerHealOnPartner() {
    const BoardAddress partner = partnerRecord();
    if (partner == 0)
        return;
    pair_link::startPartner(partner, 0x06000000 | kSpecialClassState, kPairHeal, 0);
    pair_link::postRequest(kAiRequestHeal);
}

// Unlike the heal, this start marks the partner as open to a counter and also resets two more of
// its fields before the request is posted.
void startJointStrikeOnPartner() {
    const BoardAddress partner = partnerRecord();
    if (partner == 0)
        return;
    pair_link::startPartner(partner, 0x0E000000 | kGaugeClassState, kPairJointStrike, 1);
    write32(partner + P::kMoveLong84, 0);
    write8(partner + P::kPassiveFlag, 0xFF);
    pair_link::postRequest(kAiRequestJoin);
}

void cpuJointRushAllowed() {
    // The raw link word is enough here; a gauge of 144 passes and 143 does not.
    answerTest(self16(P::kPartnerLink) != 0 && selfLevel() == 0 && self16(P::kGauge) >= 144);
}

void counterStart30() {
    if (selfLevel() != 0)
        return slot22EnterMove04At0C();
    setSelf32(P::kRoutine, 0x06000000 | kSpecialClassState);
    setSelf8(P::kSpecialMoveNumber, kPairRepeatingSlide);
    setSelf8(P::kCrouchPosture, 0);
    setSelf8(P::kCounterHittable, 1);
    setSelf8(P::kStrength, 4);
    // The player's own hit stop ends now while the opponent's is set to 0x14, 20 in decimal, so
    // the player can act first.
    setSelf8(P::kHitStopTimer, 0);
    setSelf8(P::kFacing, self8(P::kSavedFacing));
    write8(selfOpponent() + P::kHitStopTimer, 0x14);
    setSelf8(P::kProtection, 0x18);
    generic::animationSet1(0x28);
}

void lungingKickStep() {
    // The first byte of the frame word is a signed shift in pixels: 0xFC moves by -4. It is
    // cleared once used, so a frame shown for several steps moves the player once.
    const s8 shift = static_cast<s8>(self8(P::kFrameWord));
    if (shift != 0) {
        setSelf8(P::kFrameWord, 0);
        generic::movePixelsByFacing(shift);
    }
    if (animationEnded())
        return generic::run(&returnToNeutral);
    generic::step();
}

void clearCommandSteps() {
    // Both upper bounds are inclusive and name the last long, so the bytes up to 0x1EF and 0x397
    // are cleared.
    for (u32 at = P::kCommandStates; at <= 0x1EC; at += 4)
        setSelf32(at, 0);
    for (u32 at = 0x380; at <= 0x394; at += 4)
        setSelf32(at, 0);
}

} // namespace board
