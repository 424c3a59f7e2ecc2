#pragma once

// The adhesion kind: every particle is a decal. Once a step, after the particles were updated, the
// generator casts each particle's quad along one of its axes onto the scene triangles under it and
// hands the clipped pieces to a unit of the particle's own (a decal pool that follows the effect);
// the generator itself draws nothing. A particle is projected when it is born, after a step that
// changed it, and every step while it turns or its block asks; between projections only its
// colour, texture corners and scalar reach its pieces.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/polygon_generators.h"

class cUnit;
class rTexture;
class uAdhesion;
struct SynchroBounds;
struct SynchroLink;

// Fields of the adhesion particle block past the polygon ones (offsets from the block start).
namespace AdhesionBlock {
inline constexpr u32 kProjectionMode = 496; // byte: 0 one projection for all, else one per triangle
inline constexpr u32 kProjectFlags = 497;   // byte: bit 0 project every step
inline constexpr u32 kPieceMode = 498;      // byte, handed to the unit
inline constexpr u32 kPieceValue = 499;     // byte, handed to the unit as a number
inline constexpr u32 kPieceParam = 500;     // f32, handed to the unit
inline constexpr u32 kNear = 504;           // f32: the projection range starts this far along the axis
inline constexpr u32 kDepth = 508;          // f32: and runs this far on
inline constexpr u32 kBlockBytes = 512;
} // namespace AdhesionBlock

// What the generator needs of the unit its decals live in, the particle-following decal pool (built
// with the other particle-following units, whose registration installs these). Every entry may be
// null: without a creator no unit is made and the particles are freed; without the others their
// step is left out.
struct AdhesionUnitHooks {
    // A new unit following `owner`, counted in the effect system's adhesion budget when `counted`;
    // not added anywhere. Null when there is no memory.
    uAdhesion* (*create)(uEffect* owner, bool counted);
    // The link through which the unit follows its owner; the generator writes its distance test and
    // bounds every frame.
    SynchroLink* (*link)(uAdhesion* unit);
    // The owner's draw mode and view mask into the link.
    void (*copyOwnerFlags)(uAdhesion* unit, const cUnit* owner);
    // The owner's eight per-view opacities.
    void (*copyOwnerFactors)(uAdhesion* unit, const f32 factors[8]);
};
// Installs `hooks` (null: none) and returns the ones before; the hooks must outlive their use. Read
// from the job threads that animate effects: install before they run.
const AdhesionUnitHooks* setAdhesionUnitHooks(const AdhesionUnitHooks* hooks);
const AdhesionUnitHooks* adhesionUnitHooks();

// The element's cull shape as a follower's bounds: the valid bytes cleared, the mode copied, then
// each valid part of `shape` with its byte set. The fourth components are 0.
void copyShapeInfo(SynchroBounds& out, const cParticleGenerator::ShapeInfo& shape);
// A follower's distance culling and bounds from its generator: no distance test for an owner in
// culling group 8 or above (the group that names no distance), without an owner or without an
// effect system; else the system's squared distance of the group about the generator's place. The
// bounds are the element's cull shape, or no tests when it has none.
void linkCullingOf(SynchroLink& link, const cParticleGenerator& gen);

struct AdhesionParticle : PolygonParticle {
    // Bits of mAdhesionState.
    static constexpr u8 kProjectNext = 0x01;      // at the next animate
    static constexpr u8 kProjectEveryStep = 0x10; // at every animate

    u16 mTriangleCount; // found at the last projection (0 also when the pools could not grow)
    u8 mAdhesionState;
};
static_assert(sizeof(AdhesionParticle) <= kPolygonRecordBytes);

class cParticleGeneratorAdhesion : public cParticleGeneratorPolygon {
    DV_DECLARE_CLASS(cParticleGeneratorAdhesion)
public:
    // Particle block flag word (+4): the units count against the effect system's adhesion budget.
    static constexpr u32 kFlagCountedUnits = 1u << 28;
    // Scratch bytes the box query is given for each triangle record (48 of them written).
    static constexpr u32 kScratchBytesPerTriangle = 52;

    // The polygon start with the adhesion draw code, and the effect system's triangle limit.
    void start() override;
    void draw(cDraw*, u32, void*) override {}
    // The polygon particle, to be projected at the next animate (and every one after it when the
    // block asks or the particle turns by itself).
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The polygon step; a step that changed the particle asks for a projection.
    bool updateParticle(PolygonParticle& p) override;
    // The decal pass: every particle's unit made or kept, projected when due, its look and link
    // written. A particle without a unit is freed.
    void animate() override;

    // The particle's unit while it lives, else a new one added to the unit system; null when none
    // can be had (no creator, the counted budget spent, no memory, no move line).
    uAdhesion* getSynchroUnit(AdhesionParticle& p);

    // The look of a particle's pieces at this frame's fraction.
    struct ItemLook {
        const rTexture* mpTexture[3];
        u32 mColor;
        f32 mUv[4]; // ua, va, ub, vb
        f32 mWidth;
        f32 mHeight;
        u16 mScalar;
    };
    // Clears the particle's due bit and projects it into `unit`'s pools.
    void projectParticle(AdhesionParticle& p, uAdhesion& unit, const ItemLook& look);

    u8 mTriangleLimit = 0; // triangles one particle may cover, from the effect system at start

private:
    void setupItem(uAdhesion& unit, s32 item, const AdhesionParticle& p, const ItemLook& look) const;
    bool addUnit(cUnit* unit) const;
};
