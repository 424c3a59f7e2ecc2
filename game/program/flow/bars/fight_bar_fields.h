#pragma once

// The fields of the fight bars' records: what the four bars share, then each bar's own bytes,
// which lie over one another from 0x28 on.

#include "game/program/base/board_address.h"
#include "game/program/services/object_header.h"

namespace board::fightbars {

struct FightBarField : ObjectHeader {
    static constexpr u32 kSubState =
        0x05;                            // byte, even, while it appears: set up, wait for the intro, slide in
    static constexpr u32 kLong20 = 0x20; // long: cleared at the set-up; no name given, the offset kept
    static constexpr u32 kWord24 = 0x24; // word: cleared at the set-up; no name given, the offset kept
};

// The score bar (type 2).
struct ScoreBarField : FightBarField {
    static constexpr u32 kMarkState = 0x06; // byte: the round marks' flash state
    static constexpr u32 kLeadingDigit =
        0x28; // overlay: byte: the first digit shown of a score, over kCompanion0
    static constexpr u32 kMarksChanged =
        0x2A; // overlay: byte: set when the round marks must be redrawn, over kCompanion0B
    static constexpr u32 kFrame = 0x40;         // overlay: frame header (kind 4), then its pieces, over kVelX
    static constexpr u32 kPieces = 0x46;        // the frame's pieces, 8 bytes each
    static constexpr u32 kRoundEntriesA = 0x7E; // the left side's round-mark pieces
    static constexpr u32 kRoundEntriesB = 0xC6; // the right side's round-mark pieces
    static constexpr u32 kPanel = 0x10E;        // the panel's pieces
    static constexpr u32 kScoreA = 0x126;       // the left score's digit pieces
    static constexpr u32 kScoreB = 0x15E;       // the right score's digit pieces
    static constexpr u32 kTagA = 0x196;         // piece: the left side's tag
    static constexpr u32 kTagB = 0x19E;         // piece: the right side's tag
};

// The super-combo gauge bar (type 5).
struct ComboGaugeField : FightBarField {
    static constexpr u32 kShownLeft =
        0x28; // overlay: word: the left gauge shown; the right side's at +0x2A, over kCompanion0
    static constexpr u32 kKind = 0x2C; // overlay: byte: the gauge's style, over kCompanion1
    static constexpr u32 kLevelLeft =
        0x2E; // overlay: byte: the left level; the right side's at +0x2F, over kCompanion1B
    static constexpr u32 kStep4 = 0x3A;  // byte: colour step of cycle 4
    static constexpr u32 kCount4 = 0x3B; // byte: its countdown
    static constexpr u32 kFullRight =
        0x40; // overlay: byte: the right gauge is full; the left side's at +0x41, over kVelX
    static constexpr u32 kActiveRight = 0x42; // byte: the right gauge is active; the left side's at +0x43
    static constexpr u32 kToggle = 0x44;      // overlay: byte: the blink toggle, over kVelY
    static constexpr u32 kToggleCount = 0x45; // byte: its countdown
    static constexpr u32 kStep3 = 0x46;       // byte: colour step of cycle 3
    static constexpr u32 kCount3 = 0x47;      // byte: its countdown
    static constexpr u32 kStep2 = 0x4A;       // byte: colour step of cycle 2
    static constexpr u32 kCount2 = 0x4B;      // byte: its countdown
    static constexpr u32 kFrame = 0x50;       // frame header (kind 4), then its pieces
    static constexpr u32 kCentre = 0x176;     // the centre pieces
};

// The vitality bar (type 6).
struct VitalityBarField : FightBarField {
    static constexpr u32 kLeftShown = 0x28;  // overlay: word: the left vitality shown, over kCompanion0
    static constexpr u32 kLeftTrail = 0x2A;  // overlay: word: the left trail behind it, over kCompanion0B
    static constexpr u32 kRightShown = 0x2C; // overlay: word: the right vitality shown, over kCompanion1
    static constexpr u32 kRightTrail = 0x2E; // overlay: word: the right trail behind it, over kCompanion1B
    static constexpr u32 kModeCopy = 0x31;   // byte: the bar's copy of the display mode
    static constexpr u32 kShownMember =
        0x34;                            // overlay: word: 16-bit address of the member shown, over kFrameWord
    static constexpr u32 kWord3A = 0x3A; // word: cleared at the set-up; no name given, the offset kept
    static constexpr u32 kFrame = 0x40;  // overlay: frame header (kind 4), then its pieces, over kVelX
    static constexpr u32 kFaceLeft = 0x46;            // pieces: the left face
    static constexpr u32 kFaceRight = 0x4E;           // pieces: the right face
    static constexpr u32 kNameLeft = 0x56;            // pieces: the left name plate
    static constexpr u32 kNameRight = 0x5E;           // pieces: the right name plate
    static constexpr u32 kTimerTens = 0x66;           // pieces: the timer's tens digit
    static constexpr u32 kTimerUnits = 0x6E;          // pieces: the timer's units digit
    static constexpr u32 kFramePieces = 0x76;         // pieces: the bar's frame
    static constexpr u32 kLeftTrailLayer = 0x96;      // pieces: the left trail layer
    static constexpr u32 kLeftVitalityLayer = 0xDE;   // pieces: the left vitality layer
    static constexpr u32 kRightTrailLayer = 0x126;    // pieces: the right trail layer
    static constexpr u32 kRightVitalityLayer = 0x16E; // pieces: the right vitality layer
    static constexpr u32 kExtraFace = 0x1B6;          // pieces: the extra face
    static constexpr u32 kExtraName = 0x1BE;          // pieces: the extra name plate
};

// The length gauges (type 9).
struct LengthGaugeField : FightBarField {
    static constexpr u32 kFlashCopy = 0x07; // byte: the panel's flash count, copied
    static constexpr u32 kLengthLeft =
        0x28; // overlay: byte: the left gauge's length, the panel's copy, over kCompanion0
    static constexpr u32 kUsedLeft = 0x29;    // byte: the left gauge's used part, the panel's copy
    static constexpr u32 kLengthRight = 0x2A; // overlay: byte: the right gauge's length, over kCompanion0B
    static constexpr u32 kUsedRight = 0x2B;   // byte: the right gauge's used part
    static constexpr u32 kFlashCountRight =
        0x40; // overlay: byte: the right gauge's flash countdown, over kVelX
    static constexpr u32 kLastTriggerRight = 0x41; // byte: the right gauge's last trigger
    static constexpr u32 kFlashCountLeft = 0x42;   // byte: the left gauge's flash countdown
    static constexpr u32 kLastTriggerLeft = 0x43;  // byte: the left gauge's last trigger
    static constexpr u32 kWarningRight = 0x4A;     // byte: the right gauge's warning is shown
    static constexpr u32 kWarningLeft = 0x4B;      // byte: the left gauge's warning is shown
    static constexpr u32 kShrinkStep = 0x3A;       // byte: the shrink's colour step
    static constexpr u32 kShrinkCount = 0x3B;      // byte: its countdown
    static constexpr u32 kFrame = 0x50;            // frame header (kind 4), then its pieces
};

} // namespace board::fightbars
