// The draw-flag word of an element: what the draw code needs to know of the particle block's flags,
// folded into one word when the element starts, so the draw never reads the block again.

#include "engine/effect/effect_data_view.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/base_effect_unit.h"

namespace {

// Particle block fields beside the ones the layout header names.
constexpr u32 kBlockFlagHalf = 2;     // u16
constexpr u32 kTextureIndexBase = 22; // u8
constexpr u32 kTextureIndexCount = 23;

// Flag half-word bit 1 picks the first kind row before any particle flag.
constexpr u16 kHalfFirstRow = 1u << 1;

// Particle flags (block +4) copied straight across: flag, draw bit.
struct FlagCopy {
    u32 flag;
    u32 bits;
};
constexpr FlagCopy kCopies[] = {
    {0x00C00000u, 0x00020000u}, {0x04000000u, 0x00000010u}, {0x00000004u, 0x00000100u},
    {0x00000020u, 0x00000002u}, {0x00000080u, 0x00000008u}, {0x00002000u, 0x00040000u},
    {0x08000000u, 0x04000000u}, {0x80000000u, 0x00000004u},
};
constexpr u32 kFlagNoFog = 0x1000u;
constexpr u32 kDrawNoFog = 0x1000u;

constexpr u32 kDrawAtlas = 0x200u;
constexpr u32 kDrawSubBlockOne = 0x20000000u;
constexpr u32 kDrawSubBlockOther = 0x40000000u;

} // namespace

u32 uBaseEffect::buildDrawFlags(const EffectDataView& particleBlock) const {
    const u32 f = particleBlock.u32At(ParticleBlock::kDrawFlags);
    const u16 h = particleBlock.u16At(kBlockFlagHalf);
    const u32 textures = particleBlock.u8At(kTextureIndexBase) + particleBlock.u8At(kTextureIndexCount);
    const bool atlas = textures != 0 && !hasFlag(kModeVBInvalid);

    u32 r = 0;
    for (const FlagCopy& copy : kCopies)
        if ((f & copy.flag) != 0)
            r |= copy.bits;
    if (hasFlag(kModeNoFog) || (f & kFlagNoFog) != 0)
        r |= kDrawNoFog;

    // The first matching kind of the element picks its bits and which texture test follows.
    enum class Next { SubBlock, AtlasA, AtlasB } next = Next::AtlasA;
    if ((h & kHalfFirstRow) != 0) {
        r |= 0x20u;
        next = Next::SubBlock;
    } else if ((f & 0x60000010u) != 0) {
        r |= 0x1u;
        if ((f & 0x20000000u) != 0)
            r |= 0x1000000u;
        else if ((f & 0x40000000u) != 0)
            r |= 0x2000000u;
    } else if ((f & 0x4000u) != 0) {
        r |= 0x200000u;
    } else if ((f & 0x1000000u) != 0) {
        r |= 0x1000000u;
    } else if ((f & 0x2000000u) != 0) {
        r |= 0x2000000u;
    } else if ((f & 0x10000000u) != 0) {
        r |= 0x200001u;
        next = Next::SubBlock;
    } else {
        next = Next::AtlasB;
    }

    if (next == Next::AtlasA && atlas) {
        r |= kDrawAtlas;
    } else if (next == Next::AtlasB && atlas) {
        if ((f & 0x400u) != 0)
            r |= 0x800u;
        else if ((f & 0x800u) != 0)
            r |= 0x400u;
        else if ((f & 0x8u) != 0)
            r |= 0x100000u;
        else
            r |= kDrawAtlas;
    }

    // The draw parameter block, when the element has one, tells its kind by its first word.
    const u16 subOffset = particleBlock.u16At(ParticleBlock::kDrawParams);
    if (subOffset != 0) {
        const EffectDataView sub = subBlock(particleBlock, subOffset);
        r |= sub.u32At(DrawParamBlock::kWord0) == 1 ? kDrawSubBlockOne : kDrawSubBlockOther;
    }
    return r;
}
