/*
 * Animates palettes: starting or stepping an animation copies the palettes listed by the new
 * frame's script into palette RAM. The three start functions form a chain, from number to byte
 * offset to frame, and end in applyPaletteScript, which takes the frame from A0.
 */
#include "game/program/services/palette_animation.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/services/animation_steps.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

// The word A5+0x100 (the stage) picks the set of the stage-dependent palette-set rows.

} // namespace

void applyPaletteScript() {
    BoardAddress entry = read32(gCpu.A0 + AnimationFrame::kData);
    const BoardAddress setTable = convertedDataAddress(kPaletteSetTableOffset);
    for (;;) {
        // A script that runs off the address space has lost its last entry: stop rather than spin.
        if (resolveRead(entry, PaletteScriptEntry::kSize) == nullptr) {
            return;
        }
        const u16 destination = read16(entry + PaletteScriptEntry::kDestination);
        const u16 setIndex = read16(entry + PaletteScriptEntry::kSetIndex);
        const u16 paletteOffset = read16(entry + PaletteScriptEntry::kPaletteOffset);
        entry += PaletteScriptEntry::kSize;

        gCpu.A1 = boardAddress(kPaletteRamOffset) + static_cast<u32>(signExtendWord(destination));
        // The top nibble is read before the loop overwrites that colour; it is then ORed into all
        // 16.
        setLowWord(gCpu.D1, read16(gCpu.A1) & 0xF000u);
        gCpu.A0 = read32(setTable + 4u * setIndex);
        if (setIndex < kPaletteSetStageDependentCount) {
            const s32 stage = signExtendWord(read16(wramAddress(WorkRamGlobals::kStageNumber)));
            // The set begins with signed offset words relative to its own start, and the stage
            // word is added unscaled as a byte offset: 6 picks the fourth word.
            gCpu.A0 += static_cast<u32>(signExtendWord(read16(gCpu.A0 + static_cast<u32>(stage))));
        }
        // A word of 0x0041 gives offset 0x40, the third 32-byte palette, and its bit 0 ends the
        // script below.
        gCpu.A0 += paletteOffset & PaletteScriptEntry::kOffsetMask;
        for (u32 colour = 0; colour < 16; ++colour) {
            write16(gCpu.A1, read16(gCpu.A0) | lowWord(gCpu.D1));
            gCpu.A0 += 2;
            gCpu.A1 += 2;
        }
        if (paletteOffset & PaletteScriptEntry::kLast) {
            return;
        }
    }
}

void startPaletteAnimation() {
    startAnimation();
    applyPaletteScript();
}

void startPaletteAnimationByOffset() {
    services::selectFromOffsetTable();
    startPaletteAnimation();
}

void startPaletteAnimationByIndex() {
    services::animationNumberToOffset();
    startPaletteAnimationByOffset();
}

void stepPaletteAnimation() {
    if (services::advanceAnimation(AnimationFrame::kSize)) {
        applyPaletteScript();
    }
}

} // namespace board
