#pragma once

#include "game/program/effects/effect_object.h"

namespace board {

// The effect types' own bytes. Each type reads +0x0A, +0x31 and +0x3A..+0x3F for a purpose of its
// own, so each type names them here, once, beside the family's fields. A type's use of the
// family's kSpawnVariant or kSpawnParameter, and a second use of one byte within a type, is an
// overlay.

// Type 4, the hit spark (hit_sparks.cpp).
struct HitSparkField : EffectField {
    static constexpr u32 kSoundColumn = 0x3A;   // byte: hit-sound column as a byte offset: 0, 2 or 4
    static constexpr u32 kFlashFrames = 0x3B;   // byte: not 0: the screen flash lasts this many frames
    static constexpr u32 kSoundAndFlash = 0x3A; // overlay: word: the two above, cleared together
};

// Type 5, the animation at a point (hit_sparks.cpp).
struct ImpactField : EffectField {
    static constexpr u32 kAnimation = 0x3C; // overlay: byte: animation number in the effect animation table
};

// Type 6, the knock-out presentation and its particles (knock_out_effect.cpp).
struct KnockOutField : EffectField {
    static constexpr u32 kIntensity = 0x31; // byte: the round's knock-out intensity; a particle's speed shift
    static constexpr u32 kSequenceDelay = 0x3A; // byte: kind 8: frames to the next object of its sequence
    static constexpr u32 kSequenceIndex = 0x3B; // byte: kind 8: the next pair of its sequence
    static constexpr u32 kSequence = 0x3A;      // overlay: word: kind 8: delay and index, cleared together
    static constexpr u32 kParticleLife = 0x3B;  // overlay: byte: a particle's frames left
    static constexpr u32 kStarterFacing = 0x3C; // overlay: byte: facing of the object that started the effect
    static constexpr u32 kSequenceDone = 0x3F;  // byte: kind 8: 0xFF once its sequence is finished
};

// Type 7, the strength-dependent power effect (strength_effects.cpp).
struct StrengthEffectField : EffectField {
    static constexpr u32 kNoFinalAnimation = 0x31; // byte: not 0: ends without its final animation
    static constexpr u32 kSpiralIndex = 0x3A;      // byte: kind 4: position index in the spiral path
    static constexpr u32 kPhaseTimer = 0x3B;       // byte: frame counter of the current phase
    static constexpr u32 kGroupNumber = 0x3C; // overlay: byte: the object's number within its group, 0..2
    static constexpr u32 kAnimation = 0x3C;   // overlay: byte: kinds 6 and 8: the animation number
};

// Types 0 and 1, the dropped item, and type 2, the sinking item (dropped_items.cpp). The subtype
// byte is the owner's character slot.
struct DroppedItemField : EffectField {
    static constexpr u32 kIndicator = 0x28; // overlay: word, in kCompanion0: the attached indicator
};

// Type 9, the dizziness ring (reaction_spawners.cpp).
struct DizzyRingField : EffectField {
    static constexpr u32 kRingMode = 0x0A;   // overlay: signed byte: circles for ever, while dizzy, or ends
    static constexpr u32 kRingNumber = 0x31; // byte: number within the group, 0..2
    static constexpr u32 kOwnerSlot = 0x3B;  // byte: the owner's character slot, picks the head anchor
    static constexpr u32 kAngleStep = 0x3C;  // overlay: byte: angle step 0..63 on the ellipse
};

// Type 10, the body effects (reaction_spawners.cpp).
struct BodyEffectField : EffectField {
    static constexpr u32 kOwnerSlot = 0x3B; // byte: the owner's character slot
    static constexpr u32 kVariant = 0x3C;   // overlay: byte: variant 0, 2, 4 or 6
};

// Type 15, the smoke puff (reaction_spawners.cpp, smoke_puffs.cpp).
struct SmokePuffField : EffectField {
    static constexpr u32 kFramesRun = 0x3A;  // word: frames run so far
    static constexpr u32 kAnimation = 0x3C;  // overlay: byte: animation number in the effect animation table
    static constexpr u32 kBaseX = 0x40;      // overlay: long, 16.16, over kVelX: the x it swings about
    static constexpr u32 kBaseXWhole = 0x42; // overlay: word, in kBaseX: its integer part
    static constexpr u32 kRiseSpeed = 0x44;  // overlay: long, 16.16, over kVelY
    static constexpr u32 kSwing = 0x48;      // overlay: long, 16.16, over kAccelX: grows 0.75 a frame
    static constexpr u32 kRiseAccel = 0x4C;  // overlay: long, 16.16, over kAccelY
};

// Type 37, the two-stage animation a projectile leaves behind (one_shot_effects.cpp).
struct ProjectileTraceField : EffectField {
    static constexpr u32 kFirstStageLeft = 0x3A; // byte: frames left of the first stage
};

// Types 3, 11, 17 and 20, the trail copies that replay the owner's trail (types 17 and 20 are set
// by the player's gauge mode; 3 and 11 by trail_copies.cpp).
struct TrailCopyField : EffectField {
    static constexpr u32 kReplayDelay = 0x3B; // byte: frames before the copy replays
    static constexpr u32 kTrailNumber = 0x3C; // overlay: byte: the owner's sideIndex, whose trail it replays
    static constexpr u32 kTrailIndex = 0x42;  // overlay: word, over kVelX: the trail entry it shows
    static constexpr u32 kKeptState = 0x44; // overlay: long, over kVelY: type 3: the owner state it lives in
    static constexpr u32 kEndByte = 0x44;   // overlay: long: type 11 subtype 2: the byte whose sign ends it
};

// Type 66, another character shown beside a player (guest_effects.cpp).
struct GuestEffectField : EffectField {
    static constexpr u32 kAttachedObject = 0x2C; // overlay: word, in kCompanion1: its attached object
    static constexpr u32 kShakeIndex = 0x3A;     // word: byte offset into a shake table, down by 2
    static constexpr u32 kHoverCountdown = 0x3B; // overlay: byte, in kShakeIndex: frames to the turn
    static constexpr u32 kShakeCentreX = 0x42;   // overlay: word, in kVelX: the x the shake is about
    static constexpr u32 kFirstFrame = 0x50;     // overlay: long: subtype 0: first frame of its set 1
    static constexpr u32 kPoseRows = 0x54;       // overlay: long: subtype 0: the partner poses' rows
    static constexpr u32 kAnimationSet0 = 0x70;  // long: the guest's animation sets, level 0
    static constexpr u32 kAnimationSet1 = 0x74;  // long
    static constexpr u32 kAnimationSet2 = 0x78;  // long
    static constexpr u32 kAnimationSet3 = 0x7C;  // long
};

// Type 57, the props of character slots 22, 30 and 31 and a projectile's delayed copies
// (character_props.cpp).
struct CharacterPropField : EffectField {
    static constexpr u32 kDelay = 0x3A;     // word: subtypes 8, 9: run frames before it moves
    static constexpr u32 kCountdown = 0x3B; // overlay: byte, in kDelay: subtypes 0, 1, 5
    static constexpr u32 kBobPhase = 0x3C;  // overlay: byte: subtype 1: 0..31
    static constexpr u32 kRowIndex = 0x3C;  // overlay: byte: subtypes 4, 8: the spawner's row
};

// Type 58, the pose props of character slots 6 and 12 (character_props.cpp).
struct PosePropField : EffectField {
    static constexpr u32 kCountdown = 0x3B;  // byte
    static constexpr u32 kFloatPhase = 0x3C; // overlay: byte: subtypes 0, 1: 0..31
};

// Type 59, the props of character slot 14 (prop_spawners.cpp, character_props.cpp).
struct SlotFourteenPropField : EffectField {
    static constexpr u32 kTimer = 0x3A;       // word: subtype 8's second wait
    static constexpr u32 kCountdown = 0x3B;   // overlay: byte, in kTimer
    static constexpr u32 kAnimation = 0x3C;   // overlay: byte: the animation number
    static constexpr u32 kBodyOffsetX = 0x42; // overlay: word, in kVelX: subtype 5 on the body point
    static constexpr u32 kBodyOffsetY = 0x46; // overlay: word, in kVelY
};

// Type 61, the overlays of character slot 16 keyed to its frame events (form_overlays.cpp).
struct FormOverlayField : EffectField {
    static constexpr u32 kAttributeIndex = 0x31; // byte: the sprite-attribute row, by character slot
    static constexpr u32 kCountdown = 0x3B;      // byte: subtype 6's end-flag frames
    static constexpr u32 kAnimation = 0x3C;      // overlay: byte: the Effect61Animations number shown
    static constexpr u32 kOffsetX = 0x42;        // overlay: word, in kVelX: from the owner, mirrored
    static constexpr u32 kOffsetY = 0x46;        // overlay: word, in kVelY
};

// Type 62, the objects of character slot 29 that cross the screen (screen_crossers.cpp).
struct ScreenCrosserField : EffectField {
    static constexpr u32 kSoundPlayer = 0x38; // overlay: word, kParent: subtype 12: whose sound it plays
    static constexpr u32 kStartDelay = 0x3A;  // word
    static constexpr u32 kCountdown = 0x3B;   // overlay: byte, in kStartDelay
};

// Type 70, the companion of character slot 15 (character_companion.cpp). The subtype byte is the
// owner's character slot.
struct WatchingCompanionField : EffectField {
    static constexpr u32 kModeStep = 0x06;       // byte: the step within the mode (+5), 0 or 2
    static constexpr u32 kReactionWait = 0x3B;   // byte: frames before a reaction
    static constexpr u32 kLookDirection = 0x3C;  // overlay: byte: the looking animation shown, 0 or 1
    static constexpr u32 kOwnerSideIndex = 0x5A; // byte: the owner's sideIndex, from the creator
};

// Type 63, the overlay keyed to the owner's frame event byte (overlay_effects.cpp).
struct EventOverlayField : EffectField {
    static constexpr u32 kCountdown = 0x3B; // byte: frames left to show
    static constexpr u32 kLastEvent = 0x3C; // overlay: byte: the event value whose animation runs; 0 none
};

// Type 13, the presentation between fights: the continue countdown's bands, digit, portrait and
// strip, and the game-over banners (presentation_pieces.cpp).
struct PresentationPieceField : EffectField {
    static constexpr u32 kPicture = 0x0A;    // overlay: byte: banners and companion: picture; banners' mirror
    static constexpr u32 kStripTicks = 0x30; // overlay: byte: the strip: the ticks byte it was built for
    static constexpr u32 kStripDigit = 0x31; // overlay: byte: the strip: the digit it was built for
    static constexpr u32 kCompanionLink = 0x36; // overlay: word, over kOwner: a banner's companion
    static constexpr u32 kStripFrame = 0x38;    // overlay: the strip's own frame: long 0x4001, list pointer
    static constexpr u32 kStripList =
        0x40; // overlay: the strip's frame data: kind, counts, offsets, 26 tiles
    static constexpr u32 kStripTiles = 0x4C; // overlay: 26 words: two runs of 12 tiles, then two blank
    static constexpr u32 kCountdown = 0x3A;  // word: hold or shake counter
    static constexpr u32 kShownValue = 0x3C; // overlay: byte: the digit shown
    static constexpr u32 kStepX = 0x42;      // overlay: word, in kVelX: x step a frame in pixels
    static constexpr u32 kBandSpeedY = 0x44; // overlay: long, 16.16, kVelY: a looping band's rise
    static constexpr u32 kStepY = 0x46;      // overlay: word, in kVelY: a banner's y step a frame
    static constexpr u32 kDigitFrame =
        0x50; // overlay: the digit's own frame: long 0x4001, list pointer, 7 words
    static constexpr u32 kDigitTile = 0x5E; // word, in kDigitFrame's list: the digit's tile
};

// Type 18, the match-end and story screen parts.
struct ScreenPartField : EffectField {
    static constexpr u32 kShownCharacter = 0x31; // overlay: byte: the name's character; the portrait's colour
    static constexpr u32 kSlideTime = 0x3B;      // byte: frames left to slide, through 0 to -1
    static constexpr u32 kStepX = 0x42;          // overlay: word, in kVelX: x step per frame in pixels
    static constexpr u32 kStepY = 0x46;          // overlay: word, in kVelY: y step per frame in pixels
    static constexpr u32 kTargetY = 0x48;        // overlay: word, over kAccelX: a bar's y target
    static constexpr u32 kStepChange = 0x4A;     // overlay: word, in kAccelX: the portrait's step change
};

// Type 35, the pose pictures and decorations of the match-end and ranking screens.
struct PoseScreenField : EffectField {
    static constexpr u32 kLevel = 0x0A;          // overlay: byte: level or version index; subtype 2: the rank
    static constexpr u32 kTargetX = 0x30;        // overlay: word, over kShowDuringOverride: subtypes 6 and 8
    static constexpr u32 kShownCharacter = 0x31; // overlay: byte: the poses' character
    static constexpr u32 kDelay = 0x3B;          // byte: subtypes 6, 8: frames before they glide
    static constexpr u32 kColour = 0x3C;         // overlay: byte: the poses' colour variant
    static constexpr u32 kVelXWhole = 0x42;      // overlay: word, in kVelX: x step per frame in pixels
    static constexpr u32 kPoseTable = 0x50;      // overlay: long: the poses' animation table (20-byte frames)
};

// Types 72 to 80, the scene cast of the endings: the fields their list entries give.
struct SceneCastField : EffectField {
    static constexpr u32 kAttributeHigh = 0x19;   // overlay: byte, in kSpriteAttributeOr: its high byte
    static constexpr u32 kVelXWhole = 0x42;       // overlay: word, in kVelX: 1/256 pixel a frame
    static constexpr u32 kVelYWhole = 0x46;       // overlay: word, in kVelY
    static constexpr u32 kAccelXWhole = 0x4A;     // overlay: word, in kAccelX
    static constexpr u32 kAccelYWhole = 0x4E;     // overlay: word, in kAccelY
    static constexpr u32 kFirstParameter = 0x70;  // byte: animation, palette set or picture, by type
    static constexpr u32 kTargetX = 0x72;         // word: x target, or a parameter by type
    static constexpr u32 kTargetY = 0x74;         // word: y target, or a parameter by type
    static constexpr u32 kSecondParameter = 0x76; // byte
    static constexpr u32 kPhases = 0x78;          // bytes: start phase, end phase, cue phases 1 and 2
    static constexpr u32 kParameters = 0x7C;      // bytes: cue phase 3 and three parameters
    // The phase and parameter bytes one by one; a type gives the parameters its own local names.
    static constexpr u32 kStartPhase = 0x78;  // overlay: byte, in kPhases: the phase the object starts at
    static constexpr u32 kEndPhase = 0x79;    // byte, in kPhases: the phase it ends at
    static constexpr u32 kCuePhase1 = 0x7A;   // byte, in kPhases
    static constexpr u32 kCuePhase2 = 0x7B;   // byte, in kPhases
    static constexpr u32 kCuePhase3 = 0x7C;   // overlay: byte, in kParameters (or a parameter)
    static constexpr u32 kParameter7D = 0x7D; // byte, in kParameters
    static constexpr u32 kParameter7E = 0x7E; // byte, in kParameters
    static constexpr u32 kActorSlot = 0x7F;   // byte, in kParameters: type 75: the actor's character slot
    // The moving objects' own bytes.
    static constexpr u32 kStepTimer = 0x3A;       // word (or byte): the program step's timer
    static constexpr u32 kCountdown = 0x3B;       // byte: the program step's countdown, in kStepTimer
    static constexpr u32 kTargetFlags = 0x3C;     // overlay: byte: bit 0 x target armed, bit 1 y target
    static constexpr u32 kSwingLimitY = 0x50;     // overlay: long, 16.16: the vertical swing's turning speed
    static constexpr u32 kSwingLimitX = 0x54;     // overlay: long, 16.16: the sideways swing's turning speed
    static constexpr u32 kFrameBase = 0x60;       // long: attached riders: the frame base
    static constexpr u32 kAttachmentTable = 0x6A; // long: attached riders: the attachment table
    static constexpr u32 kTakenFacing = 0x6A;     // overlay: byte: a player's look taken over: its facing
    static constexpr u32 kPartnerSignal = 0x67;   // overlay: byte: actors: the signal a partner reads
    static constexpr u32 kTrailIndex = 0x5C;      // long: actors that trail: their trail's index word
    static constexpr u32 kTrailEntries = 0x60;    // overlay: long, over kFrameBase: the trail's entries
};

// Type 21, the pieces and fragments of character slots 7 and 27 (fragment_pieces.cpp). Velocity
// words are 1/256 pixel a frame; a pair of fragments shares one object, shown on alternate frames.
struct FragmentField : EffectField {
    static constexpr u32 kPieceNumber = 0x0A; // overlay: byte: compared with the owner's count
    static constexpr u32 kLanded = 0x31;      // byte: subtypes 0 to 2: bit 0 fragment A, bit 1 B landed
    static constexpr u32 kTimer = 0x3B;       // byte: drop delay, the copy's and the flash's countdowns
    static constexpr u32 kBreakCount = 0x3C;  // overlay: byte: the owner's count at which the piece breaks
    static constexpr u32 kFlyingA = 0x3E;     // byte: subtype 11: fragment A still flying
    static constexpr u32 kFlyingB = 0x3F;     // byte: subtype 11: fragment B still flying
    static constexpr u32 kVelocities = 0x40;  // overlay: 8 words over the motion longs (subtypes 0 to 2, 11)
    static constexpr u32 kPairAFrame =
        0x32;                            // overlay: long, subtypes 0 to 2: fragment A's frame (not stepped)
    static constexpr u32 kPairAX = 0x50; // overlay: long 16.16, subtypes 0 to 2
    static constexpr u32 kPairAY = 0x54; // overlay: long 16.16
    static constexpr u32 kPairBX = 0x58; // long 16.16
    static constexpr u32 kPairBFrame = 0x5C;   // long
    static constexpr u32 kPairBY = 0x60;       // long 16.16
    static constexpr u32 kBrokenAFrame = 0x58; // overlay: long, subtype 11
    static constexpr u32 kBrokenBFrame = 0x5C; // overlay: long, subtype 11
    static constexpr u32 kBrokenAX = 0x70;     // long 16.16, subtype 11
    static constexpr u32 kBrokenAY = 0x74;     // long 16.16
    static constexpr u32 kBrokenBX = 0x78;     // long 16.16
    static constexpr u32 kBrokenBY = 0x7C;     // long 16.16
};

// Type 22, the companion of character slot 26 (companion_effects.cpp). The subtype byte is the
// owner's character slot.
struct CompanionField : EffectField {
    static constexpr u32 kVariant = 0x31;        // byte, even: 0 to 12
    static constexpr u32 kTimer = 0x3A;          // word: variants 2, 6, 10
    static constexpr u32 kCountdown = 0x3B;      // overlay: byte, in kTimer
    static constexpr u32 kBehaviour = 0x3C;      // overlay: byte: variant 6's behaviour, 0 to 3
    static constexpr u32 kStepX = 0x42;          // overlay: word, in kVelX: variant 4's x step a frame
    static constexpr u32 kShownAnimation = 0x51; // overlay: byte: variant 0: the animation last started
};

// Type 28, the shared flashes of character slots 5, 11, 12 and 27 (move_flashes.cpp).
struct SharedFlashField : EffectField {
    static constexpr u32 kDelay = 0x3B; // byte: subtype 8: frames before it shows
    static constexpr u32 kLinked =
        0x38; // overlay: word: subtypes 2, 4, 10: the object it is on; 6: the record
    static constexpr u32 kOffsetX8 = 0x42; // overlay: word, in kVelX: subtype 8's x offset
    static constexpr u32 kOffsetY8 = 0x46; // overlay: word, in kVelY: subtype 8's y offset
    static constexpr u32 kOffsetX = 0x46;  // overlay: word, in kVelY: subtypes 12 to 18, mirrored
    static constexpr u32 kOffsetY = 0x4E;  // overlay: word, in kAccelY: subtypes 12 to 18
    static constexpr u32 kStuckX = 0x50;   // overlay: word: subtypes 2, 4: offset from the object it is on
    static constexpr u32 kStuckY = 0x52;   // overlay: word
};

// Type 34, the summoned object of character slot 29, its two pieces and its sparks
// (summoned_effects.cpp).
struct SummonField : EffectField {
    static constexpr u32 kSparkCountdown = 0x3A; // byte: hovering frames to the next spark, from 4
    static constexpr u32 kSwayCountdown = 0x3B;  // byte: frames to the next turn of its sway, from 32
    static constexpr u32 kDirection = 0x3C;      // overlay: byte: a spark's direction, 0x00..0x70 by 0x10
    static constexpr u32 kPieceA = 0x50;         // overlay: word: 16-bit address of its subtype-2 piece
    static constexpr u32 kPieceB = 0x52;         // overlay: word: of its subtype-4 piece
};

// Type 36, the move effects of character slot 21 (character_move_effects.cpp).
struct SlotTwentyOneField : EffectField {
    static constexpr u32 kOverlayCountdown = 0x3A; // byte: subtypes 10, 12: frames left to follow
    static constexpr u32 kCountdown = 0x3B;        // byte: subtype 6's blink, subtypes 0, 2 once landed
    static constexpr u32 kOwnerStartX = 0x42;      // overlay: word, in kVelX: subtype 14: the owner's x
};

// Type 119, slot 13's tossed prop (tossed_prop_effect.cpp).
struct TossedPropField : EffectField {
    static constexpr u32 kHoldCount = 0x3A; // byte: frames left hanging at the hold height
};

// Type 38, the special battle's presentation objects (special_battle_presentation.cpp).
struct PresentationObjectField : EffectField {
    static constexpr u32 kPicture = 0x0A;      // overlay: byte: variants 8, 0x16: the picture number
    static constexpr u32 kTile = 0x38;         // overlay: word: a banner letter's tile
    static constexpr u32 kCountdown = 0x3A;    // word: the variants' countdowns
    static constexpr u32 kFlightFrames = 0x3A; // overlay: byte: a banner letter's flight frames left
    static constexpr u32 kStartDelay = 0x3B;   // overlay: byte: variants 8, 0x10: counts down through 0 to -1
    static constexpr u32 kStep = 0x42;         // overlay: word: variants 4, 6, 0xC: x step a frame
    static constexpr u32 kFallStep = 0x46;     // overlay: word: variant 0x12: y step a frame
    static constexpr u32 kTargetX = 0x4A;      // overlay: word: a banner letter's target
    static constexpr u32 kTargetY = 0x4E;      // overlay: word
    static constexpr u32 kLetterFrame = 0x60;  // 22 bytes: a banner letter's own one-frame animation
};

// Types 48 to 53, the attract scenes' objects (attract_scene_objects.cpp); the sliding bands keep
// their glide in ScreenSlideField's words.
struct AttractObjectField : EffectField {
    static constexpr u32 kFrameNumber = 0x0A; // overlay: byte: type 51: the item's frame of its picture set
    static constexpr u32 kBaseX = 0x10;       // overlay: word, kPosX's fraction: type 51: the item's place
    static constexpr u32 kBaseY = 0x14;       // overlay: word, kPosY's fraction
    static constexpr u32 kCountdown = 0x3B;   // byte: type 49: the plate's frames at its slowest
    static constexpr u32 kHalf = 0x3C;        // overlay: byte: type 48: the band's half, 0 or 1
    static constexpr u32 kParameter = 0x3C;   // overlay: byte: type 49: the item; 51: the layer
    static constexpr u32 kPhaseX = 0x40;      // overlay: long, 16.16: type 48 subtype 3: the picture phase
    static constexpr u32 kPhaseXWhole = 0x42; // overlay: word, in kPhaseX
    static constexpr u32 kPhaseY = 0x44;      // overlay: long, 16.16: type 48 subtype 0
    static constexpr u32 kPhaseYWhole = 0x46; // overlay: word, in kPhaseY
    static constexpr u32 kRiseSpeed = 0x46;   // overlay: word, 8.8: type 52
};

// Type 50, the attract scene's character demonstration (character_demonstration.cpp); the bars and
// the sliding plate keep their glide in ScreenSlideField's words.
struct DemonstrationField : EffectField {
    static constexpr u32 kParameter = 0x3C;      // overlay: byte: the spawner's; the poses' character
    static constexpr u32 kGhostSpeed = 0x42;     // overlay: word, in kVelX: an afterimage's drift, 8.8
    static constexpr u32 kGhostOffset = 0x48;    // overlay: long, 16.16, kAccelX: its distance from the pose
    static constexpr u32 kShownAnimation = 0x5C; // word: an attachment's animation shown
    static constexpr u32 kAttachmentList = 0x60; // long: an attachment: its pose character's pair list
};

// Type 55, the title pieces (title_pieces.cpp). Its words +0x40..+0x4F are 8.8 words of its own.
struct TitlePieceField : EffectField {
    static constexpr u32 kLetterVariant =
        0x0A;                                 // overlay: byte: the spawner's variant: still, blinking, flying
    static constexpr u32 kArrivalBits = 0x06; // byte: flying letter: bit 0 x, bit 1 y reached this leg
    static constexpr u32 kTrailEnd = 0x07;    // byte: 0 running, 1 end asked, 0xFF ended
    static constexpr u32 kTrailNewest = 0x24; // word: byte index (0, 4 .. 0x1C) of the newest trail entry
    static constexpr u32 kLegOffset = 0x26;   // overlay: word, over kRowIndex: the leg, 0, 8, 0x10, 0x18
    static constexpr u32 kBounces = 0x3A;     // byte: flying letter: bounces left
    static constexpr u32 kCoastFrames = 0x3A; // overlay: word: rolling piece: coasting frames left
    static constexpr u32 kCountdown = 0x3B;   // byte: the delays and settle frames
    static constexpr u32 kChainPlace =
        0x3C; // overlay: byte: 0 leader, 1..3 followers; rolling piece: its number
    static constexpr u32 kDirectionX = 0x40;  // overlay: byte: 0xFF: the bounce moves by the negated speed
    static constexpr u32 kMovesX = 0x41;      // overlay: byte: 0xFF when the leg moves x
    static constexpr u32 kSpeedX = 0x42;      // overlay: word, 8.8
    static constexpr u32 kDirectionY = 0x44;  // overlay: byte
    static constexpr u32 kMovesY = 0x45;      // overlay: byte
    static constexpr u32 kSpeedY = 0x46;      // overlay: word, 8.8; rolling piece: the phase's speed
    static constexpr u32 kTargetX = 0x48;     // overlay: word
    static constexpr u32 kAccelX = 0x4A;      // overlay: word, 8.8
    static constexpr u32 kTargetY = 0x4C;     // overlay: word
    static constexpr u32 kAccelY = 0x4E;      // overlay: word, 8.8; rolling piece: the phase's
    static constexpr u32 kSavedTimers = 0x40; // overlay: long: shine: the other animation's +0x32..+0x35
    static constexpr u32 kSavedFrame = 0x44;  // overlay: long: shine: the other animation's frame
    static constexpr u32 kPhase = 0x50; // overlay: long, 16.16, over kAnchorX: rolling piece: the roll phase
    static constexpr u32 kPhaseWhole = 0x52; // overlay: word, in kPhase, over kAnchorY: 0..0x9B
    static constexpr u32 kTrail = 0x60;      // 8 (x, y) word pairs: the ring of the last positions
};

} // namespace board
