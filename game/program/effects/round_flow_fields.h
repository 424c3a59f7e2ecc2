#pragma once

#include "game/program/base/object_records.h"

namespace board {

// The round-flow types' own uses of a RoundFlowObject's bytes, over the family's RoundFlowField.
// Pieces that show numbers or labels build an AnimationFrame and a SpriteDefinition in their
// record; the names below say where.

// Type 1, the round's pieces (round_banner_pieces.cpp, round_result_pieces.cpp).
struct RoundPieceField : RoundFlowField {
    // Pieces 0x0E, 0x1A and 0x1E: the frame at +0x50 points at +0x58 (or at the work-RAM buffer).
    static constexpr u32 kOwnFrame = 0x50;    // overlay: 8 bytes, an AnimationFrame
    static constexpr u32 kOwnPicture = 0x58;  // overlay: a SpriteDefinition of kind 0x000E
    static constexpr u32 kOwnTiles = 0x64;    // overlay: words, its tile codes
    static constexpr u32 kTimerDigits = 0x66; // overlay: 4 words, the round-start timer's tiles
    // Pieces 0x10 and 0x12, the result labels: the frame at +0x44 points at +0x4C.
    static constexpr u32 kLabelFrame = 0x44;    // overlay: 8 bytes, an AnimationFrame
    static constexpr u32 kLabelPicture = 0x4C;  // overlay: a SpriteDefinition of kind 0x000C or 0x0008
    static constexpr u32 kBadgeVariable = 0x6A; // overlay: long, piece 0x10's sixth (tile, attribute) pair
    static constexpr u32 kLabelAccel = 0x40;    // overlay: word, in kVelX: a label's speed step as it leaves
    static constexpr u32 kLabelHold = 0x32;     // overlay: byte, over kFrameTimer: a label's hold frames
};

// Type 2, the hit-counter display (hit_counters.cpp).
struct HitCounterField : RoundFlowField {
    static constexpr u32 kMode = 0x06;           // overlay: byte, over kStep: what it shows
    static constexpr u32 kModeStep = 0x07;       // overlay: byte, over kVoiceDelay: the step within the mode
    static constexpr u32 kByte0A = 0x0A;         // byte: cleared at init; no routine gives it a meaning
    static constexpr u32 kBlinkCountdown = 0x3A; // overlay: byte, over kCountdownByte
    static constexpr u32 kDisplayCountdown = 0x3B; // overlay: byte, over kSecondCountdown
    static constexpr u32 kShownCount = 0x46;       // overlay: byte, in kVelYWhole: the hit count shown
    static constexpr u32 kLastCount = 0x47;        // overlay: byte, in kVelYWhole: the last hit count seen
    static constexpr u32 kOwnFrame = 0x48;         // overlay: 8 bytes, an AnimationFrame pointing at kPicture
    static constexpr u32 kPicture = 0x52;          // overlay: a SpriteDefinition of kind 0x000C
    static constexpr u32 kPictureOffsets = 0x58;   // overlay: long, its (x, y) pairs
    static constexpr u32 kFirstDigit = 0x5C;       // overlay: word, the first entry's tile
    static constexpr u32 kFirstAttribute = 0x5E;   // overlay: word
    static constexpr u32 kSecondDigit = 0x60;      // overlay: word, the second entry's tile
    static constexpr u32 kSecondAttribute = 0x62;  // overlay: word
    static constexpr u32 kFixedEntry = 0x64;       // overlay: long, the third (tile, attribute) pair
};

// Types 3 and 4, the combo finish and event labels (hit_counters.cpp).
struct HitLabelField : RoundFlowField {
    static constexpr u32 kCounter = 0x36; // overlay: word, over kOwner: the hit counter it belongs to
    static constexpr u32 kPlayer = 0x38;  // overlay: word, over kSecondOwner: the counter's player
};

} // namespace board
