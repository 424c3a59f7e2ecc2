/*
 * Works out how many bytes one 2D-effect particle record needs, from the kinds in an element's
 * table entry and a few bytes of its particle block. effect2DRecordLayout gathers the four part
 * sizes, and the size functions above it each answer for one part, giving 0 for a part that is
 * absent.
 */
#include "engine/effect/e2d/e2d_blocks.h"

#include "engine/effect/e2d/e2d_element.h"

u32 effect2DBaseRecordSize(u32 kind) {
    switch (kind) {
    case 0:
        return effect2DAlign16(sizeof(Effect2DSpriteParticle));
    case 1:
        return effect2DAlign16(sizeof(Effect2DRibbonParticle));
    case 2:
        return effect2DAlign16(sizeof(Effect2DStripParticle));
    case 3:
        return effect2DAlign16(sizeof(Effect2DLineParticle));
    case 4:
        return effect2DAlign16(sizeof(Effect2DModelParticle));
    default:
        return 0;
    }
}

u32 effect2DStripStateSize(u32 mode, u32 points) {
    // Without points there is no state at all, not even the fixed tail, so extraOffset() reports
    // the part as absent.
    if (points == 0)
        return 0;
    switch (mode) {
    case 1: // two slots of points, then scale x, y, their speeds, the angle and the spin
        // A point is 8 bytes, so two slots take 16 per point: 5 points need 80 + 32 = 112 bytes.
        return 16 * points + 32;
    case 2: // two slots of points, then length, its speed, the angle and the spin
        return 16 * points + 16;
    default: // two slots of relative points and the absolute history
        // Two slots and the history make 24 bytes per point: 5 points need 120, rounded up to 128.
        return effect2DAlign16(24 * points);
    }
}

u32 effect2DLifeStateSize(u32 lifeKind) {
    if (lifeKind >= 1 && lifeKind <= 6)
        return 16;
    if (lifeKind == 7 || lifeKind == 8)
        return sizeof(Effect2DCurveLife);
    return 0;
}

u32 effect2DMotionStateSize(u32 motionKind) {
    if (motionKind == 0 || motionKind == 3)
        return sizeof(Effect2DFixedMotion);
    if (motionKind == 1 || motionKind == 2)
        return sizeof(Effect2DVelocityMotion);
    return 0;
}

bool effect2DRecordLayout(const Effect2DElementEntry& entry, EffectDataView particleBlock,
                          Effect2DRecordLayout* out) {
    // On a bad kind the function returns before writing, so *out keeps its old content.
    const u32 kind = entry.kind(Effect2DElementEntry::kParticle);
    if (kind >= kEffect2DKindCount)
        return false;
    Effect2DRecordLayout layout;
    layout.mBaseSize = effect2DBaseRecordSize(kind);
    if (!particleBlock.empty()) {
        if (kind == 1 || kind == 2)
            layout.mExtraSize = effect2DStripStateSize(particleBlock.u8At(E2DParticle::kStripMode) & 0xFu,
                                                       particleBlock.u8At(E2DParticle::kStripPoints));
        else if (kind == 3)
            layout.mExtraSize = effect2DStripStateSize(particleBlock.u8At(E2DParticle::kLineMode) & 0xFu,
                                                       particleBlock.u8At(E2DParticle::kLinePoints));
        else if (kind == 4 && particleBlock.u32At(E2DParticle::kScrollRecord) != 0)
            layout.mExtraSize = 32;
    }
    layout.mLifeSize = effect2DLifeStateSize(entry.kind(Effect2DElementEntry::kLife));
    layout.mMotionSize = effect2DMotionStateSize(entry.kind(Effect2DElementEntry::kMotion));
    *out = layout;
    return true;
}
