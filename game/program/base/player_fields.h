#pragma once

#include "game/program/base/object_records.h"

namespace board {

// The four player records, 1 KB each from A5+0x400.
inline constexpr u32 kPlayerRecordCount = 4;
inline constexpr u32 kPlayerRecordSize = 0x400;

// A PlayerRecord: the object head, then the player's own fields. Every module of the game
// program names a record field here, once.
struct PlayerField : ObjectHeader {
    // State long (after the head's routine byte), animation and scratch.
    static constexpr u32 kMode = 0x05;      // byte
    static constexpr u32 kAction = 0x06;    // byte
    static constexpr u32 kSubState = 0x07;  // byte
    static constexpr u32 kEffectCue = 0x0A; // byte: a move's count shared with its effects (pieces, summons)
    static constexpr u32 kAirborne = 0x31;  // byte: 1 jumping, 0xFF knocked into the air, 0 on the floor
    static constexpr u32 kFrameCue = 0x35;  // byte: the frame's cue (frame byte +0x03)
    static constexpr u32 kByte24 = 0x24;    // byte: no name given, the offset kept
    static constexpr u32 kOpponent = 0x38;  // word: 16-bit address of the opposing record
    static constexpr u32 kDizzyTimer =
        0x3A; // word: frames of dizziness left; also the block's push-dust word
    static constexpr u32 kScriptTimer = 0x3B;    // byte: countdown of the current step
    static constexpr u32 kMoveDirection = 0x3C;  // byte
    static constexpr u32 kFrameSoundCopy = 0x3D; // byte: kFrameSound, copied at every frame load
    static constexpr u32 kGaugeAttack = 0x3E;    // byte: set while a move paid with gauge runs
    static constexpr u32 kForceStrong = 0x3F;    // byte: not 0 forces strength 4

    // Motion.
    static constexpr u32 kVertSpeed = 0x46; // word: the integer part of kVelY

    // Vitality, hits taken and the attack in progress.
    static constexpr u32 kVitality = 0x50;        // signed word: 0..144, negative after a knock-out
    static constexpr u32 kTrailStart = 0x52;      // word: the shown vitality; -1 with vitality at a knock-out
    static constexpr u32 kDamageClass = 0x54;     // byte: damage class
    static constexpr u32 kReactionKind = 0x55;    // byte: reaction played by the damage states
    static constexpr u32 kKnockbackKind = 0x57;   // byte: row of the knock-back slide table
    static constexpr u32 kAttackerSlot = 0x5A;    // byte: the record's index among the attackers
    static constexpr u32 kAttackContact = 0x5B;   // byte: 1 after the attack hit, 0xFF after a block
    static constexpr u32 kByte5D = 0x5D;          // byte: no name given, the offset kept
    static constexpr u32 kComboCount = 0x5E;      // byte: hits taken in the current combo, stops at 99
    static constexpr u32 kHitStopTimer = 0x5F;    // byte: frames the player stays frozen (hit stop)
    static constexpr u32 kBoxSetHeader = 0x60;    // long: address of the box set's five offsets
    static constexpr u32 kFloorY = 0x64;          // word: floor height for landing tests
    static constexpr u32 kPushDirection = 0x66;   // byte: direction in which a hit pushes the defender
    static constexpr u32 kHoldingOpponent = 0x67; // byte: not 0 while holding the opponent
    static constexpr u32 kGaugeBlocked = 0x68;    // byte: not 0: addGauge adds nothing
    static constexpr u32 kCharacterByte6A = 0x6A; // byte: no name given, the offset kept
    static constexpr u32 kCharacterByte6B = 0x6B; // byte: no name given, the offset kept
    static constexpr u32 kCharacterByte6F = 0x6F; // byte: no name given, the offset kept
    static constexpr u32 kCharacterByte70 = 0x70; // byte: no name given, the offset kept

    // The current attack, boxes and tables.
    static constexpr u32 kStance = 0x80;           // byte: stance of the current attack (0 or 2)
    static constexpr u32 kButtonGroup = 0x81;      // byte: button group of the current attack
    static constexpr u32 kStrength = 0x82;         // byte: strength of the current attack (0, 2, 4)
    static constexpr u32 kStartDirection = 0x83;   // byte: the input's direction nibble when the move started
    static constexpr u32 kMoveLong84 = 0x84;       // long: a move's scratch long, cleared by a CPU test
    static constexpr u32 kStandingSubPhase = 0x85; // overlay: byte: the standing state's sub-phase
    static constexpr u32 kFrameBoxIndexTable = 0x88; // long: frame box index table
    static constexpr u32 kFrameBoxIndexEntry = 0x8C; // long: the current frame's entry of that table
    static constexpr u32 kBoxTables = 0x90;          // five longs: the box tables, +0xA0 the attack table
    static constexpr u32 kPushBoxTable = 0x9C;       // long: the push boxes, the fourth box table
    static constexpr u32 kAttackTable = 0xA0;        // long: the player's AttackRecord table

    // Hit pass, damage and modes.
    static constexpr u32 kProjectileLink = 0xA4;    // word: 16-bit address of the newest projectile
    static constexpr u32 kHalfWidth = 0xA6;         // word: half the body width, for the screen limits
    static constexpr u32 kHitPassSkip = 0xA8;       // byte: not 0 keeps the attack out of the hit pass
    static constexpr u32 kCounterHittable = 0xA9;   // byte: set while the move can be counter-hit
    static constexpr u32 kSpecialMoveNumber = 0xAA; // byte
    static constexpr u32 kExclusiveRun = 0xAB;    // byte: only records with it set run; negative: gauge spent
    static constexpr u32 kEdgeContact = 0xAC;     // byte: 0 free; 1 or 2 held at a screen edge
    static constexpr u32 kTumbling = 0xAD;        // byte: keepOnScreen does not push the opponent
    static constexpr u32 kHoldTimer = 0xAE;       // word: the thrower's hold time
    static constexpr u32 kLongB0 = 0xB0;          // long: no name given, the offset kept
    static constexpr u32 kFinishKind = 0xB4;      // byte: how the round was won
    static constexpr u32 kGaugeModeActive = 0xB9; // byte: set while the gauge mode runs
    static constexpr u32 kGaugeDrainTimer = 0xBA; // word: caps the gauge; drops one every 3 frames
    static constexpr u32 kSetupPermission =
        0xBC; // byte: the round set-up's permission; a stock some moves spend
    static constexpr u32 kCollisionClass = 0xBD;      // byte
    static constexpr u32 kFrameAttributeTable = 0xC0; // long
    static constexpr u32 kFrameAttribute =
        0xC4;                                // overlay: long: the frame's attribute entry, its bytes named
    static constexpr u32 kFrameSound = 0xC6; // byte, in kFrameAttribute: the frame-sound number
    static constexpr u32 kAnimateInHitStop = 0xC5;   // byte: not 0: the animation steps in hit stop
    static constexpr u32 kCounterGroupByte = 0xC7;   // byte: signed: the frame's extra group byte
    static constexpr u32 kFrameBoxIndices = 0xC8;    // byte: body boxes 0-2, then the push box +0xCB
    static constexpr u32 kPushBoxIndex = 0xCB;       // byte
    static constexpr u32 kPower = 0xCC;              // byte
    static constexpr u32 kDrawnBehind = 0xCD;        // byte
    static constexpr u32 kByte0CE = 0xCE;            // byte: no name given, the offset kept
    static constexpr u32 kTargetMask = 0xCF;         // byte: bit n set: the attacks test record n
    static constexpr u32 kAttachmentBits = 0xD0;     // word: ORed into the first word of the sprites
    static constexpr u32 kByteD2 = 0xD2;             // byte: no name given, the offset kept
    static constexpr u32 kByteD3 = 0xD3;             // byte: no name given, the offset kept
    static constexpr u32 kShakeOffset = 0xD4;        // word
    static constexpr u32 kOutOfCollision = 0xD6;     // byte
    static constexpr u32 kSlowOnHit = 0xD7;          // byte
    static constexpr u32 kHitByAttack = 0xD8;        // long: AttackRecord that hit the player this frame
    static constexpr u32 kDownHitMode = 0xDD;        // signed byte: which down frames the attacks hit
    static constexpr u32 kNoPush = 0xDE;             // byte: not 0: body-push contact moves nobody
    static constexpr u32 kDownTimer = 0xDF;          // byte: frames the player stays down
    static constexpr u32 kHitByObject = 0xE0;        // word: 16-bit address of the object that hit
    static constexpr u32 kModeStep = 0xE2;           // word
    static constexpr u32 kModeLength = 0xE4;         // word
    static constexpr u32 kFrameSoundTable = 0xE6;    // word
    static constexpr u32 kBoxesHit = 0xEA;           // byte: bits 0-2, the defender's body boxes touched
    static constexpr u32 kHandicapMode = 0xEB;       // byte: smaller attack boxes, larger body boxes
    static constexpr u32 kDamageBoostMode = 0xEC;    // byte: x1.5 damage dealt
    static constexpr u32 kOpponentCrouchHint = 0xED; // byte
    static constexpr u32 kGaugeLock = 0xF0;          // byte: no gauge; the gauges are hidden
    static constexpr u32 kOtherStrongest = 0xF1;     // byte: not 0: the computer plays at full level
    static constexpr u32 kEntryStatus = 0x100;       // byte: 0 not in the game, 2 in the game

    // Entry, score and match (written by the game flow).
    static constexpr u32 kSideIndex = 0x101;     // byte: the record's index among the four, 0..3
    static constexpr u32 kCharacterSlot = 0x102; // byte: character slot 0..31
    static constexpr u32 kSeenCredits = 0x103;   // byte: credits when the continue countdown started
    static constexpr u32 kEntryMode = 0x104;     // byte, even: the entry mode
    static constexpr u32 kEntryStep = 0x105;     // byte, even: the step within the entry mode
    static constexpr u32 kEntryTimer = 0x106;    // word: the first of the entry's timer words; no name given
    static constexpr u32 kContinueTicks = 0x10B; // byte: continue countdown ticks
    static constexpr u32 kContinueDigit = 0x10D; // byte: the continue digit
    static constexpr u32 kTickDivider = 0x10F;   // byte: the countdown's tick divider
    static constexpr u32 kNameIdle = 0x10A;      // overlay: word: the name entry's idle timer
    static constexpr u32 kNameBlink = 0x10B;     // overlay: byte: the name entry's blink countdown
    static constexpr u32 kNameRepeat = 0x10D;    // overlay: byte: the name entry's repeat phase
    static constexpr u32 kWord10C = 0x10C;       // overlay: word: no name given, the offset kept
    static constexpr u32 kNameEntryTime = 0x10E; // overlay: word: the name entry's time left
    static constexpr u32 kScore = 0x110;         // long: 8 BCD digits
    static constexpr u32 kEventCode = 0x114;     // byte
    static constexpr u32 kBestCombo = 0x115;     // byte: largest comboCount the player has caused
    static constexpr u32 kOtherMessage = 0x118;  // byte: what the other side shows while it waits
    static constexpr u32 kContinues = 0x119;     // byte: continues, at most 99
    static constexpr u32 kRawInput = 0x11A;      // word: directions low, buttons high, start bit 15
    static constexpr u32 kHeldButtons = 0x11B;   // byte, in kRawInput: the buttons held
    static constexpr u32 kRawInputPrevious = 0x11C; // word: kRawInput of the previous frame
    static constexpr u32 kGauge = 0x11E;            // word: 0 .. 144
    static constexpr u32 kLargeKnockOut = 0x122;    // byte: the large knock-out; select: fixes level 0
    static constexpr u32 kGaugeStyle = 0x123;       // byte: 0 .. 2; not 0 scales gauge gains by 9/8
    static constexpr u32 kByte124 = 0x124;          // byte: no name given, the offset kept
    static constexpr u32 kCpuControlled = 0x125;    // byte: nonzero when the computer plays this side
    static constexpr u32 kWins = 0x126;             // byte: rounds won in the match
    static constexpr u32 kPowerLevel = 0x127;       // byte: level 0..31, set by the game flow
    static constexpr u32 kAlternateColour = 0x128;  // byte: 0 or 1
    static constexpr u32 kRoundResults = 0x12A;     // bytes: one a round
    static constexpr u32 kSeenCoins = 0x12F;        // byte: coins when the continue countdown started
    static constexpr u32 kStreak = 0x130;           // byte
    static constexpr u32 kHandicapOption = 0x131;   // byte: start option, copied to kHandicapMode
    static constexpr u32 kGaugeLevel = 0x132;       // signed byte: the level, and the gauge's kind
    static constexpr u32 kLong134 = 0x134;     // long: cleared at the join; no name given, the offset kept
    static constexpr u32 kRoundPoints = 0x138; // long: the round's points
    static constexpr u32 kRoundStartScore = 0x13C; // long: the score at the round's start
    static constexpr u32 kBeaten = 0x140;          // long: bit n set once character n is beaten
    static constexpr u32 kLoserFlag = 0x145;       // byte
    static constexpr u32 kByte146 = 0x146;       // byte: cleared at the entry; no name given, the offset kept
    static constexpr u32 kByte147 = 0x147;       // byte: cleared at the entry; no name given, the offset kept
    static constexpr u32 kByte148 = 0x148;       // byte: cleared at the entry; no name given, the offset kept
    static constexpr u32 kStory = 0x149;         // byte: start option
    static constexpr u32 kEntryMessage = 0x14A;  // byte: the side's entry message (0 none)
    static constexpr u32 kSeriesRequest = 0x14B; // byte: start option
    static constexpr u32 kBasePalettes = 0x14C;  // long: five palettes in CharacterPalettes
    static constexpr u32 kPaletteDestination = 0x150; // long: where they were loaded in palette RAM
    static constexpr u32 kPresetVitality = 0x154;     // word: a preset handicap vitality, 144 after the join
    static constexpr u32 kByte158 = 0x158;            // byte: no name given, the offset kept
    static constexpr u32 kByte159 = 0x159;            // byte: no name given, the offset kept
    static constexpr u32 kDamageBoostOption = 0x15A;  // byte: start option, copied to kDamageBoostMode
    static constexpr u32 kMatchEnd = 0x15B;           // byte
    static constexpr u32 kRandomSelection = 0x15C;    // byte: the select screen's random choice remembered
    static constexpr u32 kByte15D = 0x15D;            // byte: no name given, the offset kept
    static constexpr u32 kGaugeLockOption = 0x15E;    // byte: start option, copied to kGaugeLock
    static constexpr u32 kStrongestCpu = 0x15F;       // byte: start option: the strongest computer opponent
    static constexpr u32 kChosenSlot = 0x160;         // byte: the chosen character
    static constexpr u32 kChosenColour = 0x161;       // byte: the chosen colour
    static constexpr u32 kChosenLevel = 0x162;        // byte: the chosen level
    static constexpr u32 kRankedStreak = 0x163;       // byte: the win streak the ranking entry keeps
    static constexpr u32 kRankedScore = 0x164;        // long, BCD: the score the ranking entry keeps
    static constexpr u32 kRankedName = 0x168;         // four name codes of the ranking entry
    static constexpr u32 kScoreRank = 0x16C;          // byte: rank in the score table, from 1
    static constexpr u32 kStreakRank = 0x16D;         // byte: rank in the streak table, from 1
    static constexpr u32 kShownRank = 0x16E;          // byte
    static constexpr u32 kNameCursor = 0x16F;         // byte: the name entry's cursor
    static constexpr u32 kCommandStates = 0x180;      // 8 bytes each: the character's command states, 15
    static constexpr u32 kCommandStatesB = 0x300;     // 16 bytes: the command states past the first block
    static constexpr u32 kByte1D0 = 0x1D0;            // byte: no name given, the offset kept
    static constexpr u32 kByte1E0 = 0x1E0;            // byte, 0..7: added to a projectile's power by level
    static constexpr u32 kEmitterIndex = 0x1E1;       // byte, even 0..0x0E: the next charge-effect offset
    static constexpr u32 kLandingX = 0x1E0;           // overlay: word: where a type-33 throw came down
    static constexpr u32 kLandingY = 0x1E2;           // word
    static constexpr u32 kByte1E4 = 0x1E4;      // byte: cleared when a type-33 throw lands; no name given
    static constexpr u32 kCatcherTaken = 0x1E5; // byte: a slot-27 record has been looked at by a catcher
    static constexpr u32 kWord1E8 = 0x1E8;      // word: a character's own timer; no name given
    static constexpr u32 kByte1EA = 0x1EA;      // byte: a character's own value; no name given
    static constexpr u32 kByte1EB = 0x1EB;      // byte: a character's own value; no name given
    static constexpr u32 kByte1EC = 0x1EC;      // byte: a character's own flag; no name given
    static constexpr u32 kByte1F1 = 0x1F1;      // byte: a dropped item's side of the owner; no name given
    static constexpr u32 kByte1F2 = 0x1F2;      // byte: a character's own counter; no name given
    static constexpr u32 kByte1F3 = 0x1F3;      // byte: a character's own counter; no name given
    static constexpr u32 kByte1F5 = 0x1F5;      // byte: a character's own counter; no name given
    static constexpr u32 kByte1F6 = 0x1F6;      // byte: a character's own counter; no name given
    static constexpr u32 kByte1F8 = 0x1F8;      // byte: a character's own flag; no name given

    // Computer opponent.
    static constexpr u32 kAiScriptLoaded = 0x200;    // byte: 0 until the slot's script is loaded, then 2
    static constexpr u32 kAiActivityRunning = 0x201; // byte: 0 fetch instructions, 2 an activity runs
    static constexpr u32 kAiActivityPhase = 0x202; // byte: step of the running activity (+0x203 the activity)
    static constexpr u32 kAiActivity = 0x203;      // byte: the running activity (even)
    static constexpr u32 kAiSlot = 0x204; // byte: script slot: 0 main, 2 situation, 4 defence, 6 reaction
    static constexpr u32 kAiSituation = 0x205;     // byte: 0, 2, 4 or 6 from round time and vitality
    static constexpr u32 kAiTopState = 0x206;      // word: header word of the loaded script, 0, 2 or 4
    static constexpr u32 kAiMode = 0x208;          // byte: mode of the current instruction (+0x209 its group)
    static constexpr u32 kAiGroup = 0x209;         // byte: group of the current instruction
    static constexpr u32 kAiOperand = 0x20A;       // word: first operand; a second-set condition's code
    static constexpr u32 kCpuFormFlags = 0x20B;    // overlay: byte: the two-form character's wishes
    static constexpr u32 kAiOperand2 = 0x20C;      // word: second operand; some conditions' operand
    static constexpr u32 kAiOperand3 = 0x20E;      // word: third operand
    static constexpr u32 kAiMoveCode = 0x210;      // byte: command-move code for the player core
    static constexpr u32 kAiMoveVariant = 0x211;   // byte: command-move variant or walking direction
    static constexpr u32 kAiCancelRequest = 0x212; // byte: the CPU's attack may be cancelled
    static constexpr u32 kAiScriptRow = 0x213;     // byte: offset added to the random index of a choice row
    static constexpr u32 kAiGuardMode = 0x214;     // byte: the guard instruction's mode byte
    static constexpr u32 kAiDepthB = 0x215;        // byte: nesting depth of second-set condition blocks
    static constexpr u32 kScoredByStrength = 0x216;    // byte
    static constexpr u32 kByte217 = 0x217;             // byte: no name given, the offset kept
    static constexpr u32 kAiSavedTopState = 0x218;     // word: aiTopState when a situation script is called
    static constexpr u32 kAiTimer = 0x21A;             // word: frames left in the current activity
    static constexpr u32 kOpponentBoxDistance = 0x21C; // word: distance to the opponent's body box
    static constexpr u32 kAiReactionIndex = 0x21E;     // byte: reaction kind 0..3
    static constexpr u32 kAiScriptIndex = 0x21F;       // byte: number of the script last chosen
    static constexpr u32 kAiSlotPc = 0x220;            // four longs: resume addresses of slots 0, 2, 4, 6
    static constexpr u32 kAiPc = 0x230;                // long: address of the next instruction
    static constexpr u32 kAiMainScriptStart = 0x234;   // long: first instruction of the loaded main script

    // Projectiles, guard, hits and damage.
    static constexpr u32 kProjectileCount = 0x238;   // byte: projectiles not yet released
    static constexpr u32 kProjectileContact = 0x239; // byte: 1 after a projectile hit, 0xFF after a block
    static constexpr u32 kByte23A = 0x23A;           // byte: no name given, the offset kept
    static constexpr u32 kProjectileCancel = 0x23B;  // byte: set when interrupted: drops projectiles
    static constexpr u32 kByte23C = 0x23C;        // byte: the shadows of type 23 not released; no name given
    static constexpr u32 kSlidMoved = 0x23D;      // byte: a slide step moved the player this frame
    static constexpr u32 kCancelKeepB = 0x23E;    // byte
    static constexpr u32 kHitTestDelay = 0x23F;   // byte
    static constexpr u32 kAiReactionMask = 0x240; // word: bits 0-3 enable the four CPU reaction kinds
    static constexpr u32 kModeStrength = 0x244;   // byte
    static constexpr u32 kHeldByOther = 0x245;    // byte: not 0 while another record's freeze holds it
    static constexpr u32 kAiDefenceBlock = 0x246; // byte: not 0 keeps the CPU's defence trigger off
    static constexpr u32 kBasicStarted = 0x247;   // byte
    static constexpr u32 kPaidStrength = 0x248;   // byte: strength whose gauge cost is paid (0/2/4)
    static constexpr u32 kByte249 = 0x249;        // byte: no name given, the offset kept
    static constexpr u32 kByte24A = 0x24A;        // byte: no name given, the offset kept
    static constexpr u32 kGuardRecoveryDelay = 0x24B; // byte: 90 after a hit, 120 after a block
    static constexpr u32 kGuardLimit = 0x24C;         // byte: the guard meter's limit
    static constexpr u32 kGuardDamage = 0x24D;        // byte: the guard meter
    static constexpr u32 kStunRecovery = 0x24E;       // byte: frames of dizziness left; mashing shortens it
    static constexpr u32 kGuardDamageTotal = 0x24F;   // byte: sum of guard damage
    static constexpr u32 kOnceEffectB = 0x250;        // byte: once-flags of the reaction effects
    static constexpr u32 kOnceEffectA = 0x251;        // byte
    static constexpr u32 kOnceEffectTriple = 0x252;   // byte
    static constexpr u32 kRollBackward = 0x253;       // byte
    static constexpr u32 kMoveByte254 = 0x254;        // byte
    static constexpr u32 kAiDepthA = 0x255;           // byte: nesting depth of first-set condition blocks
    static constexpr u32 kThrowInputDelay = 0x256;    // byte
    static constexpr u32 kChained = 0x257;            // byte
    static constexpr u32 kHeavyKnockdown = 0x258;     // byte
    static constexpr u32 kLastHitNumber = 0x25A;      // bytes: + attacker slot
    static constexpr u32 kByte25C = 0x25C;            // byte: no name given, the offset kept
    static constexpr u32 kInvulnerableTimer = 0x25D;  // byte: frames in which the player cannot be hit
    static constexpr u32 kOpponentReselectTimer =
        0x25E;                             // byte: frames until the nearest opponent is chosen again
    static constexpr u32 kHitKind = 0x25F; // byte: 3 gauge combo, 2 in the air, 1 counter hit, 0 normal
    static constexpr u32 kCameraExcluded = 0x263;     // byte: not 0 leaves the record out of the camera
    static constexpr u32 kAttachmentTable = 0x264;    // long: the attachment table
    static constexpr u32 kSlideStep = 0x268;          // word: index into the current damage slide list
    static constexpr u32 kStunBonus = 0x26A;          // byte
    static constexpr u32 kStunBonusShare = 0x26B;     // byte
    static constexpr u32 kCounterHit = 0x26C;         // byte: 1 when the current hit is a counter hit
    static constexpr u32 kRecoveryRow = 0x26D;        // byte
    static constexpr u32 kGuardCrushBits = 0x26E;     // byte: bit (own attackerSlot & 7) set at a guard crush
    static constexpr u32 kCameraHold = 0x26F;         // byte: not 0 holds the stage camera
    static constexpr u32 kByte270 = 0x270;            // byte: no name given, the offset kept
    static constexpr u32 kPaletteLayout = 0x271;      // byte: 0, 2, 4, 6 or 8, set at the player's set-up
    static constexpr u32 kSequenceCounterHit = 0x273; // byte
    static constexpr u32 kByte274 = 0x274;            // byte: no name given, the offset kept
    static constexpr u32 kSlotThirtyOpponentLink = 0x276; // word: the slot-30 opposing record
    static constexpr u32 kGuardDelayCap = 0x278;          // byte: cap of kGuardRecoveryDelay
    static constexpr u32 kLyingDown = 0x279; // byte: 1 while lying down; a new value flashes the length gauge
    static constexpr u32 kRecoveryLatch = 0x27A;      // byte: a human's air-recovery request, latched
    static constexpr u32 kShakeTimer = 0x27B;         // byte: frames of the one-pixel shake in kShakeOffset
    static constexpr u32 kCompanion = 0x27C;          // word
    static constexpr u32 kByte27E = 0x27E;            // byte: no name given, the offset kept
    static constexpr u32 kByte27F = 0x27F;            // byte: no name given, the offset kept
    static constexpr u32 kContactByAttacker = 0x280;  // word
    static constexpr u32 kByte282 = 0x282;            // byte: no name given, the offset kept
    static constexpr u32 kPendingSlotToggle = 0x283;  // byte: form changes asked while busy; bit 0 due
    static constexpr u32 kTimedDamageA = 0x284;       // byte
    static constexpr u32 kTimedDamageB = 0x285;       // byte
    static constexpr u32 kTimedDamageValue = 0x286;   // byte
    static constexpr u32 kTimedDamagePerTick = 0x288; // word
    static constexpr u32 kAfterDizzy = 0x28A;         // byte
    static constexpr u32 kHitByGaugeAttack = 0x28D;   // byte: the attacker's gaugeAttack at its first hit
    static constexpr u32 kCancelWindow = 0x28E;       // byte: frames in which a normal attack may chain
    static constexpr u32 kTimedDamageC = 0x28F;       // byte
    static constexpr u32 kTimer291 = 0x291;           // byte: no name given, the offset kept
    static constexpr u32 kCancelKeepA = 0x293;        // byte
    static constexpr u32 kDamageMultiplier = 0x294;   // byte: 0 none, 1 x2, 2 x1.25, 3 x1.5 damage
    static constexpr u32 kByte295 = 0x295;            // byte: no name given, the offset kept
    static constexpr u32 kLimitBeforeCancel = 0x296;  // byte: kGuardLimit before the last shrink
    static constexpr u32 kBlockStreak = 0x297;        // byte: block counter kept by the player code
    static constexpr u32 kPushContact = 0x298;        // byte: counts push-box contacts in the body push
    static constexpr u32 kGuardCrushCount = 0x299;    // byte: guard crushes suffered
    static constexpr u32 kLastGuardDamage = 0x29A;    // byte: guard damage of the last block
    static constexpr u32 kEscapeInput = 0x29B;        // byte
    static constexpr u32 kPushOrderSwap = 0x29D;      // byte: record 0: the body push tests the pair swapped
    static constexpr u32 kByte29E = 0x29E;            // byte: no name given, the offset kept
    static constexpr u32 kKnockbackRow = 0x29F;       // byte: knock-back row from AttackRecord +0x0A

    // Palette, tables and slides.
    static constexpr u32 kPaletteEffect = 0x2A0;      // byte
    static constexpr u32 kPaletteEffectShown = 0x2A1; // byte
    static constexpr u32 kKoTimersStarted = 0x2A4;    // byte: set at the round's first knock-out
    static constexpr u32 kObjectHitThisFrame = 0x2A5; // byte: a pooled object's hit was applied this frame
    static constexpr u32 kCompanionLength = 0x2A6;    // word
    static constexpr u32 kTrailLength = 0x2A8;        // word
    static constexpr u32 kRecentPresses = 0x2AA;      // word: bits newly set in the last three frames
    static constexpr u32 kPaletteFlashTimer =
        0x2AD;                             // byte: frames kPaletteFlashEffect overrides kPaletteEffect
    static constexpr u32 kByte2AC = 0x2AC; // byte: no name given, the offset kept
    static constexpr u32 kPaletteFlashEffect = 0x2AE; // byte
    static constexpr u32 kByte2AF = 0x2AF;            // byte: no name given, the offset kept
    static constexpr u32 kAnimationTable0 = 0x2B0;    // long: animation table 0
    static constexpr u32 kAnimationTable1 = 0x2B4;    // long: animation table 1
    static constexpr u32 kAnimationTable2 = 0x2B8;    // long: animation table 2
    static constexpr u32 kFrameBlockTable = 0x2BC;    // long: table of frame blocks (boxes and attacks)
    static constexpr u32 kByte2C0 = 0x2C0;            // byte: no name given, the offset kept
    static constexpr u32 kByte2C1 = 0x2C1;            // byte: no name given, the offset kept
    static constexpr u32 kSlideCounter = 0x2C2;       // byte: frames of knock-back slide left
    static constexpr u32 kGuardPushActive = 0x2C3;    // byte: 1 while the guard push counter runs
    static constexpr u32 kByte2C4 = 0x2C4;            // byte: no name given, the offset kept
    static constexpr u32 kByte2C5 = 0x2C5;            // byte: no name given, the offset kept
    static constexpr u32 kByte2C6 = 0x2C6;            // byte: no name given, the offset kept

    // Guard, stun and knock-out.
    static constexpr u32 kGuardCancelled = 0x2C7; // byte: set by a guard cancel; cleared by the length gauges
    static constexpr u32 kCrouchPosture = 0x2C8;  // byte: crouch posture: 0 standing, 1 crouching
    static constexpr u32 kSavedFacing = 0x2C9;    // byte: facing toward the opponent
    static constexpr u32 kKnockedOut = 0x2CA;     // byte: set when the player is knocked out
    static constexpr u32 kStunDecayTimer = 0x2CB; // byte: 180 at every contact
    static constexpr u32 kStunCounter = 0x2CC;    // byte: accumulated stun
    static constexpr u32 kStunLimit = 0x2CD;      // byte: stun at which the player becomes stunned
    static constexpr u32 kStunned = 0x2CE;        // byte: 1 while the player is stunned
    static constexpr u32 kRingFlag = 0x2CF; // byte: a dizziness ring circles; a hit clears it with kStunned

    // Gauge-mode tables and the last box test.
    static constexpr u32 kWalkSpeedTable = 0x2D0;   // long: walk-speed table of the gauge mode
    static constexpr u32 kJumpTable = 0x2D4;        // long: jump-vector table of the gauge mode
    static constexpr u32 kAirbornePrevious = 0x2D8; // byte: airborne of the previous frame
    static constexpr u32 kByte2D9 = 0x2D9;          // byte: no name given, the offset kept
    static constexpr u32 kAttackBoxCentreX = 0x2DA; // word: x centre of the attack box, last box test
    static constexpr u32 kHurtBoxCentreX = 0x2DC;   // word: x centre of the body box, last box test
    static constexpr u32 kAttackBoxCentreY = 0x2DE; // word: y centre of the attack box, last box test
    static constexpr u32 kHurtBoxCentreY = 0x2E0;   // word: y centre of the body box, last box test
    static constexpr u32 kBodyBoxDistance = 0x2E2;  // three words: |dx|+|dy| to body boxes 0-2
    static constexpr u32 kBodyBoxCentres = 0x2E8;   // words: three groups of four words
    static constexpr u32 kPunchPairCommand = 0x320; // 8 bytes: the command state of the punch-pair input
    static constexpr u32 kByte328 = 0x328;          // byte: no name given, the offset kept

    // Presentation.
    static constexpr u32 kComboDisplay = 0x329;   // byte: combo count shown for this record
    static constexpr u32 kByte32A = 0x32A;        // byte: no name given, the offset kept
    static constexpr u32 kIntroVariant = 0x32B;   // byte: intro variant (0 = own intro)
    static constexpr u32 kPoseVariant = 0x32C;    // byte: pose variant
    static constexpr u32 kByte32D = 0x32D;        // byte: no name given, the offset kept
    static constexpr u32 kKoVoicePlayed = 0x32E;  // byte: 0xFF once the knock-out voice has been
    static constexpr u32 kCurrentAttack = 0x32F;  // byte: index of the attack that a grab or attack
    static constexpr u32 kLastTickDamage = 0x331; // byte

    // Input.
    static constexpr u32 kDirectionInput = 0x370;    // word: the direction bits of this frame after the
    static constexpr u32 kInputLast1 = 0x372;        // word: directionInput of one frame before
    static constexpr u32 kInputLast2 = 0x374;        // word: directionInput of two frames before
    static constexpr u32 kInputLast3 = 0x376;        // word: directionInput of three frames before
    static constexpr u32 kPressedButtons = 0x378;    // word: bits of the input word newly set this frame
    static constexpr u32 kPressedHigh = 0x379;       // byte
    static constexpr u32 kReleasedButtons = 0x37A;   // word: bits set in the previous frame and clear in
    static constexpr u32 kReleasedHigh = 0x37B;      // byte
    static constexpr u32 kInputWord = 0x37C;         // word: the raw input word of the player this frame
    static constexpr u32 kInputWordPrevious = 0x37E; // word: inputWord of the previous frame
};

// A player's animation frame: 20 bytes, the long form of the animation frames.
struct PlayerFrame {
    static constexpr u32 kDuration = 0x00;       // byte: frames, 1..255
    static constexpr u32 kControl = 0x01;        // byte: bit 7 a jump, bit 6 the last frame
    static constexpr u32 kFrameWord = 0x02;      // word: copied to the record's kFrameWord
    static constexpr u32 kFollowUp = 0x03;       // byte, in kFrameWord: copied to the record's kFrameCue
    static constexpr u32 kPicture = 0x04;        // long: the picture data for the display list
    static constexpr u32 kBoxIndex = 0x08;       // byte: entry of the record's kFrameBoxIndexTable
    static constexpr u32 kAttackIndex = 0x09;    // byte: read by the hit pass
    static constexpr u32 kAttributeIndex = 0x0A; // byte: entry of the record's kFrameAttributeTable
    static constexpr u32 kFootOffset = 0x0B;     // byte: read by the landing test
    static constexpr u32 kGuardCode = 0x0D;      // byte: the frame's guard and defence code
    static constexpr u32 kAttachmentEntry =
        0x0E;                                  // byte: entry of the record's kAttachmentTable; 0 draws none
    static constexpr u32 kAttackByte = 0x0F;   // byte: read by the attack-reach checks
    static constexpr u32 kHeldFrame = 0x10;    // byte: the held opponent's frame selector
    static constexpr u32 kHotspotIndex = 0x11; // byte: low 4 bits pick the character's hot spot
    static constexpr u32 kFirstPart = 0x12;    // byte: the part an attached object shows, 0 none
    static constexpr u32 kSecondPart = 0x13;   // byte: the part a second attached object shows
    static constexpr u32 kSize = 0x14;
};

// An AttackRecord: 32 bytes, its HitBox first.
struct AttackRecord {
    static constexpr u32 kBoxX = 0x00;              // signed word: the attack box's x offset
    static constexpr u32 kBoxY = 0x02;              // signed word: its y offset
    static constexpr u32 kBoxHalfWidth = 0x04;      // word
    static constexpr u32 kBoxHalfHeight = 0x06;     // word
    static constexpr u32 kDamageClass = 0x08;       // byte
    static constexpr u32 kKnockbackKind = 0x09;     // byte
    static constexpr u32 kReactionParameter = 0x0A; // byte
    static constexpr u32 kPushDirectionMode = 0x0B; // byte
    static constexpr u32 kStun = 0x0C;              // byte
    static constexpr u32 kReactionKind = 0x0D;      // byte
    static constexpr u32 kHitNumber = 0x0E;         // byte
    static constexpr u32 kSparkParameter = 0x0F;    // byte
    static constexpr u32 kHitStop = 0x10;           // byte
    static constexpr u32 kGaugeGain = 0x11;         // byte
    static constexpr u32 kChip = 0x12;              // byte
    static constexpr u32 kAttackKind = 0x13;        // byte
    static constexpr u32 kSparkKind = 0x14;         // byte
    static constexpr u32 kGuardBreak = 0x15;        // byte
    static constexpr u32 kFinishKind = 0x16;        // byte
    static constexpr u32 kKnockOutEffect = 0x17;    // byte
    static constexpr u32 kRandomRow = 0x18;         // byte
    static constexpr u32 kPriority = 0x19;          // byte
    static constexpr u32 kGuardValue = 0x1A;        // byte
    static constexpr u32 kStunBonus = 0x1B;         // byte
    static constexpr u32 kFallParameter = 0x1C;     // byte
    static constexpr u32 kComboRow = 0x1D;          // byte
    static constexpr u32 kSize = 0x20;              // the record's length
};

} // namespace board
