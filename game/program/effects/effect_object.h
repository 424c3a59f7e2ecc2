#pragma once

#include "game/program/base/object_records.h"

namespace board {

// An EffectObject (family 0x10, 128 bytes): the head, then the family's fields. The bytes +0x3A..+0x3F
// and +0x50..+0x7F are each type's own; the names below them say which types use them how.
struct EffectField : ObjectHeader {
    static constexpr u32 kSubState = 0x05;           // byte, even: index into the routine's sub-states
    static constexpr u32 kShowDuringOverride = 0x30; // overlay: byte: still shown while layerOverride is set
    static constexpr u32 kFrameByte35 = 0x35;        // byte: the frame's flag byte, a per-frame signal
    static constexpr u32 kParent = 0x38;             // word: 16-bit address of the object it follows
    static constexpr u32 kFloorY = 0x64;             // word: floor height copied at the spawn

    // +0x0A, +0x31 and +0x3A..+0x3F are each type's own: effect_type_fields.h names them by type.
    // Spawners of the types without a struct there write these two as the family's.
    static constexpr u32 kSpawnVariant = 0x0A;   // byte: the type's variant or animation index
    static constexpr u32 kSpawnParameter = 0x3C; // byte: the spawner's parameter

    // Overlays: fields of single types over the bytes above.
    static constexpr u32 kFrameCode = 0x03;      // overlay: type 65: the frame code shown (the subtype byte)
    static constexpr u32 kWord26 = 0x26;         // overlay: word: the types' own word over kRowIndex
    static constexpr u32 kHotspotList = 0x40;    // overlay: long, over kVelX: the list of hot spots
    static constexpr u32 kRememberedX = 0x42;    // word, over kVelX's low word
    static constexpr u32 kAnchorX = 0x50;        // word
    static constexpr u32 kPaletteCounter = 0x50; // overlay: byte, over kAnchorX in the palette types
    static constexpr u32 kPaletteControl = 0x51; // byte
    static constexpr u32 kAnchorY = 0x52;        // word
    static constexpr u32 kPaletteStep = 0x54;    // byte
    static constexpr u32 kSoundClass = 0x57;     // byte
    static constexpr u32 kKeptSlot5F = 0x5F; // byte: the owner's character slot kept at start (some types)
    static constexpr u32 kNoJitter = 0x67;   // byte
};

constexpr u32 kEffectSlotCount = 32;
constexpr u32 kEffectObjectSize = 0x80;

constexpr u32 kFlashPaletteOffset = 0x48000; // BoardMemory offset of the flash palettes

} // namespace board
