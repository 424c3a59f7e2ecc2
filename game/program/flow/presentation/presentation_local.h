#pragma once

// Local to this folder: what the presentation's driver, toolkit and scenes share.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"

namespace board::presentation {

using R = PresentationLayerRecord;

// A slot's variables: slot 1 (set A) or slot 2 (set B).
struct SlotVars {
    s32 state, sub, counters;
    const PresentationVideoSet& set;
};
inline const SlotVars kSlot1{WorkRamGlobals::kSlot1State, WorkRamGlobals::kSlot1Sub,
                             WorkRamGlobals::kSlot1Counters, kPresentationSetA};
inline const SlotVars kSlot2{WorkRamGlobals::kSlot2State, WorkRamGlobals::kSlot2Sub,
                             WorkRamGlobals::kSlot2Counters, kPresentationSetB};

inline u8 counter(const SlotVars& slot, u32 n) {
    return byteAt(slot.counters + static_cast<s32>(n));
}
inline void setCounter(const SlotVars& slot, u32 n, u32 v) {
    setByteAt(slot.counters + static_cast<s32>(n), v);
}
inline u8 subState(const SlotVars& slot) {
    return byteAt(slot.sub);
}
inline void setSubState(const SlotVars& slot, u32 v) {
    setByteAt(slot.sub, v);
}

// Layer record n (0-2) of a set.
inline BoardAddress layerRecord(const PresentationVideoSet& set, u32 n) {
    return wramAddress(set.records[n]);
}
inline s32 wholeX(BoardAddress record) {
    return static_cast<s16>(read32(record + R::kX) >> 16);
}
inline s32 wholeY(BoardAddress record) {
    return static_cast<s16>(read32(record + R::kY) >> 16);
}
inline void setPosition(BoardAddress record, s32 x, s32 y) {
    write32(record + R::kX, static_cast<u32>(x) << 16);
    write32(record + R::kY, static_cast<u32>(y) << 16);
}
inline void setWholeY(BoardAddress record, s32 y) {
    write32(record + R::kY, (static_cast<u32>(y) << 16) | (read32(record + R::kY) & 0xFFFF));
}
inline void setOffsets(BoardAddress record, s32 x, s32 y) {
    write16(record + R::kOffsetX, static_cast<u16>(x));
    write16(record + R::kOffsetY, static_cast<u16>(y));
}

inline void setControlWords(const PresentationVideoSet& set, u16 control, u16 priority) {
    setWordAt(set.controlWord, control);
    setWordAt(set.priorityWord, priority);
}
inline void setSetPaletteBase(const PresentationVideoSet& set, u32 offset) {
    setLongAt(set.paletteBase, boardAddress(offset));
}

// Palettes [first, first + count) of the presentation palette data, at full brightness, into the
// same palettes of the set's palette RAM.
void loadPresentationPalettes(const PresentationVideoSet& set, u32 first, u32 count);
// One presentation palette into palette `to` of the set.
void loadPresentationPaletteAs(const PresentationVideoSet& set, u32 palette, u32 to);
// The skeleton's set-up steps 1-5 for a slot.
void beginSceneSetUp(const SlotVars& slot);
// Effect objects: true when at least `count` are free.
bool effectSlotsFree(u32 count);
// Takes an effect object and starts it (+0 = 1, type, subtype); false when none was free.
bool startEffectObject(u8 type, u8 subtype);
bool startSceneObject(u8 type, u8 subtype);
// The fade masks of a set (four longs).
void setFadeMasks(s32 masks, u32 g0, u32 g1, u32 g2, u32 g3);

} // namespace board::presentation
