// The soft body's wind: gathered each simulated frame from the scene's grass winds near the target
// in up to three modes (the scene's own rows, a summed direction with point winds, or the force of
// the last wind listed), and packed with the two ray winds for the integration pass.

#include "engine/model/softbody/soft_body_frame_support.h"

#include "engine/core/math/geometry_types.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/model/grass_wind.h"
#include "engine/render/scene_system/scene_system.h"

#include <cmath>

namespace {

namespace SB = SoftBodyParam;

using soft_body_frame::kTinyLength;
using soft_body_frame::length3;
// Shared limit of both gather functions: it sizes their local lists, caps what collectWinds may
// write and clamps the count that comes back. It must stay the one number for all three, or a loop
// could run past the list.
constexpr u32 kWindListMax = 8;

f32 distance3(const Vector4& a, const Vector3& b) {
    const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Both gather functions add to or fill only part of these fields, so they start from zero. Without
// this the directions would pile up from frame to frame and unused point rows would keep an old
// wind.
void clearWindFields(uSimSoftBody& unit) {
    for (u32 i = 0; i < uSimSoftBody::kPointWindNum; ++i) {
        unit.mPointWind[i] = {};
        unit.mPointWindPower[i] = 0.0f;
    }
    unit.mWindDir = {};
    unit.mWindPower = 0.0f;
}

// Walks one collected list twice, first for directional winds, then for point winds. Directions
// are summed, each weighted by amplification times the direction scale, so aligned unit directions
// of weight 2 and 3 give power 5, while opposite equal ones cancel.
void gatherDetailed(uSimSoftBody& unit, sScene& scene, const Vector3Pair& box, const Vector3& centre) {
    uGrassWind* list[kWindListMax] = {};
    u32 n = scene.collectWinds(kWindListMax, &box, list, 0xFFFFFFFFu, unit.mWindGroupMask);
    n = n < kWindListMax ? n : kWindListMax;
    clearWindFields(unit);
    u32 d = 0;
    for (u32 i = 0; i < n && d < kWindListMax; ++i) {
        uGrassWind* wind = list[i];
        if (wind == nullptr || !wind->isKindOf(&uGrassWindDirection::sDTI))
            continue;
        const f32 w = wind->mAmplification * unit.mWindScaleDirection;
        Vector4 v{};
        wind->getDirectionAt(&v, &centre);
        unit.mWindDir.x += v.x * w;
        unit.mWindDir.y += v.y * w;
        unit.mWindDir.z += v.z * w;
        unit.mWindPower += w;
        d += 1;
    }
    const AabbRecord aabb{box.first, box.second};
    u32 k = 0;
    for (u32 i = 0; i < n && k < uSimSoftBody::kPointWindNum; ++i) {
        uGrassWind* wind = list[i];
        if (wind == nullptr || !wind->isKindOf(&uGrassWindPoint::sDTI))
            continue;
        f32 x = 0.0f, y = 0.0f, z = 0.0f, r = 0.0f;
        wind->getBoundingSphere(&x, &y, &z, &r);
        // Being in the collected list is not enough for a point wind: its bounding sphere must
        // also touch the target's box. A miss uses up no row, so the rows stay packed from 0.
        if (!isHitAABBSphere(aabb, SphereRecord{{x, y, z}, r}))
            continue;
        wind->getCenter(&unit.mPointWind[k]);
        unit.mPointWindPower[k] = wind->mAmplification * unit.mWindScalePoint;
        k += 1;
    }
    // The summed vector's length becomes the power and the vector is scaled to length 1. A sum too
    // short to divide by falls through to the default below.
    if (d > 0) {
        const f32 l = length3(unit.mWindDir);
        unit.mWindPower = l;
        if (l > kTinyLength) {
            unit.mWindDir.x /= l, unit.mWindDir.y /= l, unit.mWindDir.z /= l;
            return;
        }
    }
    // Reached without directional winds or when they cancel out. The direction stays a valid unit
    // vector and zero power mutes it; the point winds gathered above are kept.
    unit.mWindDir = {1.0f, 0.0f, 0.0f, 0.0f};
    unit.mWindPower = 0.0f;
}

// Runs after gatherDetailed when both switches are on, and clears first, so its result replaces
// the detailed one, point winds included.
void gatherPseudo(uSimSoftBody& unit, sScene& scene, const Vector3Pair& box, const Vector3& centre) {
    clearWindFields(unit);
    uGrassWind* list[kWindListMax] = {};
    u32 n = scene.collectWinds(kWindListMax, &box, list, 0xFFFFFFFFu, unit.mWindGroupMask);
    n = n < kWindListMax ? n : kWindListMax;
    for (u32 i = 0; i < n; ++i) {
        if (list[i] == nullptr)
            continue;
        Vector4 v{};
        list[i]->getForceAt(&v, &centre);
        // Assigned, not added: each wind overwrites the one before, which leaves the last non-null
        // entry in force.
        unit.mWindDir = {v.x * unit.mWindScaleDirection, v.y * unit.mWindScaleDirection,
                         v.z * unit.mWindScaleDirection, 0.0f};
    }
    const f32 l = length3(unit.mWindDir);
    unit.mWindPower = l;
    if (l >= kTinyLength)
        unit.mWindDir.x /= l, unit.mWindDir.y /= l, unit.mWindDir.z /= l;
}

} // namespace

// Returning early leaves the wind fields as they were. The block writer still sends them, with the
// three mode words at zero when no mode is on.
void soft_body_frame::gatherWind(uSimSoftBody& unit, cDraw* ctx) {
    sScene* scene = sScene::spInstance;
    if (scene == nullptr || !(unit.mGrassWind || unit.mDetailedWind || unit.mPseudoWind))
        return;
    SoftBodyBox b;
    unit.getTargetSphereBox(&b);
    const Vector3Pair box{{b.min.x, b.min.y, b.min.z, 0.0f}, {b.max.x, b.max.y, b.max.z, 0.0f}};
    const Vector3 centre{(b.min.x + b.max.x) / 2.0f, (b.min.y + b.max.y) / 2.0f, (b.min.z + b.max.z) / 2.0f,
                         0.0f};
    if (unit.mGrassWind)
        scene->setupWindParameters(ctx, kWindListMax, &box, 0xFFFFFFFFu, unit.mWindGroupMask, 1.0f,
                                   unit.mWindScaleDirection, unit.mWindScalePoint);
    if (unit.mDetailedWind)
        gatherDetailed(unit, *scene, box, centre);
    if (unit.mPseudoWind)
        gatherPseudo(unit, *scene, box, centre);
}

void uSimSoftBody::writeWindBlocks(cDraw* ctx, u32 e) {
    namespace SBF = soft_body_frame;
    const DeformWeightLayer* layer = SBF::layerOf(*this, e);
    // Approximate screen collision zeroes all three mode words below, whatever the wind switches
    // say.
    const f32 scr = mApproxScrCollision ? 0.0f : 1.0f;
    Vector4 position{};
    getTargetSortPosition(&position);
    {
        // The inner scope ends this writer before the one for the point winds is opened.
        SBF::BlockWriter wind(ctx, SB::kWindBlock);
        wind.set(0, mWindDir.x), wind.set(1, mWindDir.y), wind.set(2, mWindDir.z);
        wind.set(3, mGrassWind ? scr : 0.0f);
        wind.set(4, static_cast<f32>(layer != nullptr ? layer->mWord2 : 0u));
        wind.set(5, mWindPower);
        wind.set(6, mDetailedWind ? scr : 0.0f);
        wind.set(7, mPseudoWind ? scr : 0.0f);
        const Vector3* dir[2] = {&mSbRayDirection0, &mSbRayDirection1};
        const Vector3* start[2] = {&mSbRayStartPos0, &mSbRayStartPos1};
        const f32 radius[2] = {mSbRayRadius0, mSbRayRadius1};
        const f32 power[2] = {mSbRayPower0, mSbRayPower1};
        for (u32 r = 0; r < 2; ++r) {
            // Ray 0 fills words 8 to 15 and ray 1 words 16 to 23. The attenuators follow at 24 and
            // 25, and the distances from the target's sort position to each ray start at 26 and
            // 27.
            const u32 at = 8 + 8 * r;
            wind.set(at + 0, dir[r]->x), wind.set(at + 1, dir[r]->y), wind.set(at + 2, dir[r]->z);
            wind.set(at + 3, radius[r]);
            wind.set(at + 4, start[r]->x), wind.set(at + 5, start[r]->y), wind.set(at + 6, start[r]->z);
            wind.set(at + 7, power[r]);
            wind.set(26 + r, distance3(position, *start[r]));
        }
        wind.set(24, mSbRayAttenuator0);
        wind.set(25, mSbRayAttenuator1);
    }
    SBF::BlockWriter points(ctx, SB::kPointWindBlock);
    for (u32 i = 0; i < kPointWindNum; ++i) {
        points.setRow(4 * i, mPointWind[i]);
        // The powers follow the positions, one to a row: wind i has its power in the first word of
        // row kPointWindNum + i.
        points.set(4 * (kPointWindNum + i), mPointWindPower[i]);
    }
}
