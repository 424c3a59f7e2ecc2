#pragma once

#include "game/program/base/object_records.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "port/sys/types.h"

// The linked pair of slots 30 and 31: the record bytes both use, the partner link and the services
// either side calls on the other. A6 = the player; the partner is the record the link names.
namespace board {

struct PairField : PlayerField {
    // word: 16-bit address of the partner record, 0 none; written only at the record's set-up.
    static constexpr u32 kPartnerLink = kSlotThirtyOpponentLink;
    static constexpr u32 kPartnerPhase = kMoveLong84;      // byte: the steering's (or a pose's) step
    static constexpr u32 kPassiveFlag = kStandingSubPhase; // byte: 0xFF on the passive side
    // byte: the joint moves' handshake: 0 at the start, bits 0 and 1 by the two sides, 0xFF done.
    static constexpr u32 kHandshake = kMoveDirection;
    static constexpr u32 kPhaseTimer = kDizzyTimer;   // byte (a word in the slide and the pose wait)
    static constexpr u32 kMoveTimer = kScriptTimer;   // byte: a phase's countdown or the hit budget
    static constexpr u32 kLoopCounter = kVelX + 2;    // byte (a word in the pose wait)
    static constexpr u32 kLoopCounterB = kVelX + 3;   // byte
    static constexpr u32 kSavedA0 = 0x6C;             // long: A0 kept across the ready test
    static constexpr u32 kSavedA4 = kCharacterByte70; // long: A4 kept across a partner start
    static constexpr u32 kProtection = kInvulnerableTimer;
    static constexpr u32 kProtectionB = kCameraExcluded;
    static constexpr u32 kCancelLock = kByte0CE;
    // The partner's request to the computer script: the word +0x200 = 0x0202, the request in
    // board order in +0x202 (high byte) and +0x203.
    static constexpr u32 kAiRequestMark = kAiScriptLoaded;
    static constexpr u32 kAiRequestHigh = kAiActivityPhase;
    static constexpr u32 kAiRequestLow = kAiActivity;
};

// The partner's current frame byte that says it may join a joint move now.
inline constexpr u32 kFrameJoinReady = PlayerFrame::kSecondPart;

inline constexpr u8 kPairSlotA = 30;
inline constexpr u8 kPairSlotB = 31;
inline constexpr u32 kMaskedStateLong = 0x00FFFFFF;
inline constexpr u32 kSpecialClassState = 0x000E0002;
inline constexpr u32 kGaugeClassState = 0x00100002;

// The moves both slots number alike (+0xAA).
enum PairMove : u8 {
    kPairHeal = 0x0E,
    kPairRepeatingSlide = 0x10,
    kPairJointRush = 0x1C,
    kPairJointStrike = 0x22,
};

// The AI requests a joint move posts to a computer partner.
inline constexpr u16 kAiRequestHeal = 0x0800;
inline constexpr u16 kAiRequestJoin = 0x0A00;

// The partner record A6's link names: one of the four player records, else 0. A nonzero link that
// names no player record is no partner, counted as bad data, so a stray link writes nowhere.
BoardAddress partnerRecord();
bool isPlayerRecordAddress(BoardAddress address);

// The set-up hooks' rows by fight state (0, 2, 4, 6); slot 31's fight-state-6 row is the core's
// linkSlot30Opponent.
void clearPartnerLink();
void linkPartner31FightState2();
void linkPartner31FightState4();
void linkPartner31FightState6();
void linkPartner30FightState2();
void linkPartner30FightState4();
// The set-up hooks themselves: the row of the fight state (a bad fight state word is counted).
void setupHook30();
void setupHook31();

// D0 = flagResult = 1 when the partner (slot 31 for isSlot31PartnerReady, slot 30 for
// isPartnerReady) may join now: alive, not in the gauge mode, its frame's join byte set. A0 and A4
// are kept.
void isSlot31PartnerReady();
void isPartnerReady();
// D0.w: posted to a computer partner; a human partner gets nothing.
void sendPartnerAiRequest();
// The partner into the passive side: of the heal (move 0x0E at phase 6), of the joint strike (move
// 0x22 at phase 0x0E, passive), each with its AI request. A4 = the partner afterwards.
void startPartnerHealOnPartner();
void startJointStrikeOnPartner();

// The computer's answer for the joint rush: linked, level 0, a full gauge.
void cpuJointRushAllowed();
// The counter both slots start: slot 22's at a nonzero level, else the repeating slide at its loop.
void counterStart30();
// The lunging kick's step: x by the frame byte +0x34 (forwards), neutral at the animation end.
void lungingKickStep();
// Clears the command step states: the longs +0x180 to +0x1EC and +0x380 to +0x394.
void clearCommandSteps();

} // namespace board
