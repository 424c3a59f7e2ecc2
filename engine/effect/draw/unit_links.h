#pragma once

// How the particle code looks at engine units: the liveness of a unit reference, and the link that
// lets an engine unit following an effect (a model, a light, a wind source, an adhesion, a light
// shaft) show only where and when the effect it follows is drawn. A particle's own attached unit
// is handled by ParticleRecord::isAttachedUnitAlive and releaseAttachedUnit.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

// True when the referenced unit exists and its life state is 1 (starting) or 2 (alive).
inline bool isRefAlive(const UnitRef& ref) {
    return ref.alive() != nullptr;
}

// The follower's own bounds tests against the camera viewports.
struct SynchroBounds {
    static constexpr u8 kModeNoTests = 2;

    Vector4 mCentre;    // w not read
    Vector4 mBoxMin;    // world space, w not read
    Vector4 mBoxMax;    // world space, w not read
    f32 mRadius = 0.0f; // of the sphere at the centre
    f32 mDistanceLimitSq = 0.0f;
    u8 mSphereTest = 0;
    u8 mBoxTest = 0;
    u8 mDistanceTest = 0;
    u8 mMode = 0; // kModeNoTests turns every test off
};

// Inside every particle-following unit, which fills it each frame before apply().
struct SynchroLink {
    // Kept as a checked reference: the follower holds no reference on the effect it follows,
    // which may be deleted first.
    UnitRef mFollowed;
    u16 mDrawMode = 0;
    u16 mViewMask = 0;     // bit j: viewport j (0-7) may show the follower
    u32 mDistanceTest = 0; // nonzero: viewports whose camera is farther than the limit drop out
    f32 mDistanceLimitSq = 0.0f;
    Vector4 mPosition; // w not read
    SynchroBounds mBounds;

    // The follower's draw bit := whether the followed unit is drawn (alive, both draw bits set and
    // its move line drawing); its draw mode := the link's; its draw views := the link's view mask
    // thinned by the link's distance test (a viewport without a camera drops out) and by
    // filterViews. Main thread, with the unit passes.
    void apply(cUnit& follower) const;
    // `mask` with the viewports dropped whose camera is beyond the bounds' distance limit (a
    // viewport without a camera passes that test) or, while the sphere or box test is on, whose
    // frustum neither enabled shape reaches. Unchanged with no test on or in kModeNoTests.
    static u32 filterViews(const SynchroBounds& bounds, u32 mask);
};
