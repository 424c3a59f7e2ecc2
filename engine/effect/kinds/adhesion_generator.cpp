/*
 * Drives particles that project a decal onto nearby scene triangles, with one uAdhesion unit per
 * particle holding the resulting pieces. Spawning and updating leave request bits in
 * mAdhesionState; animate later finds or creates the unit, blends the particle's look between its
 * two halves, and then either projects again or just refreshes colour, texture coordinates and
 * vertex value. A projection gathers triangles with a box query into the scratch slot of the
 * running thread. New units come from a hook table that has to be installed first: without it
 * animate frees the particles that have no live unit.
 */
#include "engine/effect/kinds/adhesion_generator.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/draw/unit_links.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_scene_services.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/chain/adhesion_unit.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>

DV_DEFINE_CLASS(cParticleGeneratorAdhesion)

namespace adhesion_generator {

// Shared by all generators. It holds a pointer only, so the table has to outlive its use here.
std::atomic<const AdhesionUnitHooks*> gHooks{nullptr};

// Frame flag: a value of the particle changed this step.
constexpr u16 kChangedBit = 0x1000;
constexpr u32 kPlaneAxisShift = 20; // of cParticleGenerator::mDrawBits
// Axis codes from here on name no axis.
constexpr u32 kFirstAxislessCode = 7;
// The culling group that names no distance.
constexpr u32 kNoCullingGroup = 8;
constexpr f32 kBoxScalePerTriangle = 0.70710677f;
constexpr f32 kEyeFraction = 0.9f;
// Fields of the draw parameter block the pieces' colour adjustment takes.
constexpr u32 kAdjustA = 4;
constexpr u32 kAdjustB = 8;
constexpr u32 kAdjustC = 12;

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// `axis` through rows 0-2 of `m`.
Vector3 turned(const Vector3& axis, const Matrix44& m) {
    return rowTimes(axis, m, false);
}

// The axis the decal's up direction is taken from: across both of the first four codes' axes, or
// across the Z axes; none for the codes without an axis.
Vector3 upAxisFor(u32 code) {
    if (code < 4)
        return {0.0f, 0.0f, 1.0f, 0.0f};
    if (code < kFirstAxislessCode)
        return {0.0f, 1.0f, 0.0f, 0.0f};
    return {};
}

// The corner order decides the side: (0,0,0), (1,0,0), (0,1,0) gives +Z, and swapping two corners
// gives -Z.
Vector3 triangleNormal(const Vector3* t) {
    return normalised(cross(sub(t[1], t[0]), sub(t[2], t[0])));
}

// Compares exactly and corner by corner. The same triangle with its corners rotated, or with a
// rounding difference, counts as another one, and projectParticle then keeps the query order.
bool sameTriangle(const Vector3* a, const Vector3* b) {
    for (u32 i = 0; i < 3; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            return false;
    return true;
}

void addTriangleTo(uAdhesion& unit, s32 item, const Matrix44& decal, const Vector3* t,
                   const Vector3& normal) {
    const Vector4 corners[3] = {
        {t[0].x, t[0].y, t[0].z, 0.0f}, {t[1].x, t[1].y, t[1].z, 0.0f}, {t[2].x, t[2].y, t[2].z, 0.0f}};
    unit.addTriangle(item, decal, corners, normal, 0.0f);
}

// The direction runs from the eye towards the surface, at unit length. The item must already have
// been allocated.
void setProjection(uAdhesion& unit, s32 item, const Matrix44& decal, const Vector3& from, const Vector3& to) {
    const Vector3 d = normalised(sub(to, from));
    const f32 direction[3] = {d.x, d.y, d.z};
    unit.updateItem(item, decal, direction);
}

} // namespace adhesion_generator

namespace ag = adhesion_generator;

// Returns the table that was installed before, so a caller can put it back later.
const AdhesionUnitHooks* setAdhesionUnitHooks(const AdhesionUnitHooks* hooks) {
    return ag::gHooks.exchange(hooks);
}

const AdhesionUnitHooks* adhesionUnitHooks() {
    // Acquire pairs with the exchange in setAdhesionUnitHooks: a thread that sees the new pointer
    // also sees the table contents written before it was installed.
    return ag::gHooks.load(std::memory_order_acquire);
}

void linkCullingOf(SynchroLink& link, const cParticleGenerator& gen) {
    // Groups 0 to 7 index mCullDist. A generator without an owner gets 8 and so takes the branch
    // without a distance test, which also keeps the index in range.
    const u32 group = gen.mpOwner != nullptr ? gen.mpOwner->getCullingGroup() : ag::kNoCullingGroup;
    const sEffect* effect = sEffect::spInstance;
    if (group >= ag::kNoCullingGroup || effect == nullptr) {
        link.mDistanceTest = 0;
    } else {
        link.mDistanceLimitSq = effect->mCullDist[group].mSquared;
        link.mDistanceTest = 1;
        const Vector4 slot = gen.slotPosition();
        link.mPosition = {slot.x, slot.y, slot.z, 0.0f};
    }
    cParticleGenerator::ShapeInfo shape;
    // When no shape can be built, all three tests are switched off, because the link may still
    // carry the bounds of an earlier frame.
    if (gen.buildShapeInfo(shape))
        copyShapeInfo(link.mBounds, shape);
    else
        link.mBounds.mSphereTest = link.mBounds.mBoxTest = link.mBounds.mDistanceTest = 0;
}

// Clears the flags first and raises one only after its data is written, so a bound absent from the
// shape cannot stay active from an earlier call. The sphere and the distance test share mCentre;
// both copy it from the same source, so having both valid causes no conflict.
void copyShapeInfo(SynchroBounds& out, const cParticleGenerator::ShapeInfo& shape) {
    out.mSphereTest = out.mBoxTest = out.mDistanceTest = 0;
    out.mMode = shape.mCullMode;
    if (shape.mSphereValid != 0) {
        out.mCentre = {shape.mCentre.x, shape.mCentre.y, shape.mCentre.z, 0.0f};
        out.mRadius = shape.mRadius;
        out.mSphereTest = 1;
    }
    if (shape.mBoxValid != 0) {
        out.mBoxMin = {shape.mBoxA.x, shape.mBoxA.y, shape.mBoxA.z, 0.0f};
        out.mBoxMax = {shape.mBoxB.x, shape.mBoxB.y, shape.mBoxB.z, 0.0f};
        out.mBoxTest = 1;
    }
    if (shape.mDistanceValid != 0) {
        out.mCentre = {shape.mCentre.x, shape.mCentre.y, shape.mCentre.z, 0.0f};
        out.mDistanceLimitSq = shape.mDistanceSq;
        out.mDistanceTest = 1;
    }
}

void cParticleGeneratorAdhesion::start() {
    cParticleGenerator::start();
    startPolygon(ParticleDrawCode::kAdhesion);
    const sEffect* effect = sEffect::spInstance;
    // Without the effect system the limit is 0, and projectParticle then adds no triangles.
    mTriangleLimit = effect != nullptr ? effect->mAdhesionDivideMax : 0;
}

bool cParticleGeneratorAdhesion::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    auto& p = static_cast<AdhesionParticle&>(particle);
    if (!initPolygon(p, params, false))
        return false;
    p.mTriangleCount = 0;
    // A new particle has no pieces yet, so it requests a projection for its first animate.
    p.mAdhesionState = AdhesionParticle::kProjectNext;
    if ((mParticleBlock.u8At(AdhesionBlock::kProjectFlags) & 1u) != 0)
        p.mAdhesionState |= AdhesionParticle::kProjectEveryStep;
    // A particle that keeps turning changes its projection axis each step, so one projection would
    // soon be out of date. The turn counts only when the state bit says that the velocity is
    // integrated.
    const Vector3& turn = p.mRotationVelocity;
    if ((p.mParticleState & kStateVectorIntegrates) != 0 &&
        (turn.x != 0.0f || turn.y != 0.0f || turn.z != 0.0f))
        p.mAdhesionState |= AdhesionParticle::kProjectEveryStep;
    return true;
}

bool cParticleGeneratorAdhesion::updateParticle(PolygonParticle& particle) {
    if (!cParticleGeneratorPolygon::updateParticle(particle))
        return false;
    auto& p = static_cast<AdhesionParticle&>(particle);
    // The request stays set until projectParticle clears it, so a change seen in an update is not
    // lost if animate runs later.
    if ((p.mFrameFlags & ag::kChangedBit) != 0)
        p.mAdhesionState |= AdhesionParticle::kProjectNext;
    return true;
}

bool cParticleGeneratorAdhesion::addUnit(cUnit* unit) const {
    // The check for 0 lines also protects the subtraction below, which would wrap around.
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr || units->getLineCount() == 0)
        return false;
    // The line after the owner's, so that the unit follows it within the frame; the last line when
    // there is none after it (or the owner is in no line).
    const u32 last = units->getLineCount() - 1;
    const u32 ownerLine = mpOwner != nullptr ? mpOwner->getMoveLine() : cUnit::kNoMoveLine;
    const u32 line = ownerLine < last ? ownerLine + 1 : last;
    return units->addWithGroupOf(line, unit, mpOwner);
}

// Returns the particle's live unit, or makes, registers and attaches a new one. Null means that
// there is no hook, the limit for counted units is reached, or creating or registering failed;
// animate answers it by freeing the particle.
uAdhesion* cParticleGeneratorAdhesion::getSynchroUnit(AdhesionParticle& p) {
    if (p.isAttachedUnitAlive())
        return static_cast<uAdhesion*>(p.mpUnit);
    const AdhesionUnitHooks* hooks = adhesionUnitHooks();
    if (hooks == nullptr || hooks->create == nullptr)
        return nullptr;
    // Only counted units are held to the effect system's limit. The same flag goes to the create
    // hook.
    const bool counted = (mDrawFlags & kFlagCountedUnits) != 0;
    if (counted) {
        sEffect* effect = sEffect::spInstance;
        if (effect == nullptr || !effect->canAddAdhesion())
            return nullptr;
    }
    uAdhesion* unit = hooks->create(mpOwner, counted);
    if (unit == nullptr)
        return nullptr;
    if (!addUnit(unit)) {
        delete unit; // nothing else holds it
        return nullptr;
    }
    unit->setLightGroup(mLightValue);
    // Attached only after registration succeeded, so the particle never points at a unit deleted
    // above.
    p.attachUnit(unit);
    return unit;
}

// Gives a freshly allocated item its look. Both projection modes call it after setProjection and
// before adding triangles.
void cParticleGeneratorAdhesion::setupItem(uAdhesion& unit, s32 item, const AdhesionParticle& p,
                                           const ItemLook& look) const {
    unit.setItemTarget(item, look.mpTexture[0], look.mpTexture[1], look.mpTexture[2]);
    // The flip code packs two values: 0x0201 passes 1 from the low byte and 2 from the high one.
    if (look.mpTexture[1] != nullptr)
        unit.setItemFlags(item, p.mFlipCode & 0xFFu, p.mFlipCode >> 8);
    if (look.mpTexture[2] != nullptr) {
        const f32* info = mpElementInfo != nullptr ? mpElementInfo->mDrawParam : nullptr;
        unit.setItemParams(item, mParticleBlock.f32At(AdhesionBlock::kPieceParam),
                           mParticleBlock.u8At(AdhesionBlock::kPieceMode),
                           static_cast<f32>(mParticleBlock.u8At(AdhesionBlock::kPieceValue)),
                           info != nullptr ? info[0] : 0.0f, info != nullptr ? info[1] : 0.0f,
                           info != nullptr ? info[2] : 5.0f);
    }
    unit.setItemColor(item, &look.mColor);
    unit.setItemUV(item, &look.mUv[0], &look.mUv[2]);
    unit.setItemRenderWords(item, p.mDrawKey[0], p.mDrawKey[1]);
    unit.setItemVertexValue(item, look.mScalar);
    unit.setItemVertexByte(item, p.mTexIndex);
    unit.setItemVertexWord(item, static_cast<s32>(mParticleBlock.u32At(PolygonBlock::kVertexWord)));
}

void cParticleGeneratorAdhesion::projectParticle(AdhesionParticle& p, uAdhesion& unit, const ItemLook& look) {
    // Cleared before the early returns, so a failed attempt uses up the request as well.
    // kProjectEveryStep stays set and brings animate back here on its next run. Returns ahead of
    // resetPools leave the unit's earlier pieces in place.
    p.mAdhesionState &= static_cast<u8>(~AdhesionParticle::kProjectNext);
    const f32 t = mTimeFraction;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();

    // The particle's frame at size 1: the projection runs against its axis D, the decal's up U.
    const Vector4& r0 = p.mRotation[prev];
    const Vector4& r1 = p.mRotation[cur];
    const Vector4& d0 = p.mDirection[prev];
    const Vector4& d1 = p.mDirection[cur];
    const Vector3 angles{r0.x + (r1.x - r0.x) * t, r0.y + (r1.y - r0.y) * t, r0.z + (r1.z - r0.z) * t, 0.0f};
    const Vector3 facing{d0.x + (d1.x - d0.x) * t, d0.y + (d1.y - d0.y) * t, d0.z + (d1.z - d0.z) * t, 0.0f};
    Matrix44 m;
    buildParticleMatrix(*this, m, p.mFrameFlags, angles, facing, 1.0f);
    const u32 axisCode = (mDrawBits >> ag::kPlaneAxisShift) & 0xFu;
    Vector4 axis;
    axisUnitVector(axis, axisCode);
    // This axis points back at the projector; the scene is searched along its negative, hence the
    // subtractions below.
    const Vector3 d = normalised(ag::turned(ag::xyz(axis), m));
    const Vector3 up = normalised(ag::turned(ag::upAxisFor(axisCode), m));
    // Without an axis there is nothing to project along: every point would land on the decal's
    // centre and whole triangles would take one texel.
    if (length(d) < kNormaliseEpsilon)
        return;

    Vector4 at;
    p.lerpVectorA(at, t);
    const Vector3 origin = ag::xyz(at);
    const f32 nearDistance = mParticleBlock.f32At(AdhesionBlock::kNear);
    const f32 farDistance = nearDistance + mParticleBlock.f32At(AdhesionBlock::kDepth);
    // With a near distance of 10 and a depth of 40, far is 50, the box centre lies 30 along the
    // projection and its half depth is 20.
    const Vector3 centre = sub(origin, scale(d, (nearDistance + farDistance) * 0.5f));
    const bool perTriangle = mParticleBlock.u8At(AdhesionBlock::kProjectionMode) != 0;
    const f32 size = p.mScalarB[prev] + (p.mScalarB[cur] - p.mScalarB[prev]) * t;
    const f32 boxSize = perTriangle ? size * ag::kBoxScalePerTriangle : size;

    // The view from the particle down its axis; its rows orient the query box, so that the box's
    // depth runs along the projection whatever the axis.
    const Vector3 target = sub(origin, scale(d, farDistance));
    const Matrix44 view = makeLookAtRH(origin, target, up);
    const Matrix44 frame = rigidInverse(view);
    ObbRecord box;
    // Only the rotation is taken from the inverse view. Row 3 is the box centre, not the eye
    // position.
    for (u32 r = 0; r < 3; ++r)
        setMatrixRow(box.coord, r, {frame.m[r][0], frame.m[r][1], frame.m[r][2], 0.0f});
    setMatrixRow(box.coord, 3, {centre.x, centre.y, centre.z, 1.0f});
    // Extents are half sizes, and the absolute values keep them positive when a width, height or
    // depth is negative.
    box.extent = {std::fabs(boxSize * look.mWidth), std::fabs(boxSize * look.mHeight),
                  std::fabs(farDistance - nearDistance) * 0.5f, 0.0f};

    sEffect* effect = sEffect::spInstance;
    const sMain* main = sMain::spInstance;
    // Each job thread has its own scratch slot, so particles animated in parallel do not overwrite
    // each other's query results. Without sMain slot 0 is used.
    const s32 thread = main != nullptr ? main->getJobThreadIndex() : 0;
    auto* records = effect != nullptr && thread >= 0
                        ? static_cast<Vector3*>(effect->getScratchSlot(static_cast<u32>(thread)))
                        : nullptr;
    const u32 capacity = records != nullptr ? effect->mTempBuffSize / kScratchBytesPerTriangle : 0;
    if (records == nullptr || capacity == 0)
        return;
    // Only faces turned towards the projector take the decal.
    AreaTriangleParam filter;
    filter.mTypeMask = effect->getCollisionMask();
    filter.mAttributeMask = effect->getCollisionThird();
    filter.mFlgNormalFilter = 1;
    filter.mFilterDir = scale(d, -1.0f);
    filter.mFilterLimit = 0.0f;
    // Clamped again after the call so that the loops below stay inside the scratch buffer whatever
    // count comes back.
    const u32 found = std::min(effectSceneServices().boxTriangles(box, records, capacity, &filter), capacity);
    u32 n = std::min(found, u32{mTriangleLimit});
    if (n == 0)
        return;
    const u32 items = perTriangle ? n : 1;
    // Each triangle is given room for four pieces: 6 triangles need 24, with 6 items in
    // per-triangle mode and 1 otherwise. Pools that are big enough are reused. If growing fails, n
    // becomes 0 and the unit ends up empty.
    if ((unit.itemCount() < items || unit.pieceCount() < 4 * n) && !unit.createPools(items, 4 * n))
        n = 0;
    p.mTriangleCount = static_cast<u16>(n);
    // Must come before the first allocItem, or the new pieces would join those of the last
    // projection.
    unit.resetPools();
    if (n == 0)
        return;

    // Takes full widths, hence the factor 2 against the box's half extents. It uses the unscaled
    // size even in per-triangle mode, where only the query box shrinks.
    const Matrix44 ortho =
        makeOrthoRH(size * look.mWidth * 2.0f, size * look.mHeight * 2.0f, 1.0f, farDistance);
    if (!perTriangle) {
        const Matrix44 decal = multiply(view, ortho);
        const s32 item = unit.allocItem();
        if (item < 0)
            return;
        ag::setProjection(unit, item, decal, origin, target);
        setupItem(unit, item, p, look);
        for (u32 k = 0; k < n; ++k) {
            const Vector3* triangle = records + 3 * k;
            ag::addTriangleTo(unit, item, decal, triangle, ag::triangleNormal(triangle));
        }
        return;
    }

    // One projection a triangle, each facing it, from where the particle's axis meets the scene.
    const Vector3 segment[2] = {sub(origin, scale(d, nearDistance)), target};
    if (length(sub(segment[1], segment[0])) < kNormaliseEpsilon)
        return;
    sCollision::TriangleInfo hit;
    sCollision::Param param(effect->mCollision);
    // On a miss the unit stays empty, as its pools have already been reset.
    if (effectSceneServices().castSegment(segment, &hit, &param) == 0)
        return;
    const Vector3 hitPoint = withoutW(hit.mHitPos);
    const Vector3 hitNormal = normalised(withoutW(hit.mHitNormal));
    // The hit triangle first when it is among the found ones, then the others in query order.
    u32 first = n;
    Vector3 named[3];
    if (effectSceneServices().hitTriangle(hit, named))
        for (u32 k = 0; k < n && first == n; ++k)
            if (ag::sameTriangle(records + 3 * k, named))
                first = k;
    const Vector3 against = scale(d, -1.0f);
    for (u32 k = 0; k < n; ++k) {
        u32 index = k;
        // Moves the hit triangle to the front and shifts the ones before it back by one: with
        // first = 2 and n = 4 the order is 2, 0, 1, 3.
        if (first != n)
            index = k == 0 ? first : (k <= first ? k - 1 : k);
        const Vector3* triangle = records + 3 * index;
        const Vector3 normal = ag::triangleNormal(triangle);
        Vector3 point = hitPoint;
        Vector3 facingNormal = hitNormal;
        if (k != 0) {
            // Plane through the triangle's first corner: the normal, and the negated distance
            // along it in w.
            const Vector4 plane{normal.x, normal.y, normal.z, -dot(normal, triangle[0])};
            point = uAdhesion::foldPointOntoPlane(plane, hitNormal, hitPoint);
            facingNormal = normal;
        }
        // With far at 50 the eye stands 45 off the surface, so the surface lies inside the
        // projection's range of 1 to 50 with some depth left behind it.
        const Vector3 eye = add(point, scale(facingNormal, farDistance * ag::kEyeFraction));
        Matrix44 arc;
        shortestArcMatrix(arc, against, facingNormal);
        const Vector3 turnedUp = normalised(ag::turned(up, arc));
        const Matrix44 decal = multiply(makeLookAtRH(eye, point, turnedUp), ortho);
        const s32 item = unit.allocItem();
        if (item < 0)
            return;
        ag::setProjection(unit, item, decal, eye, point);
        setupItem(unit, item, p, look);
        ag::addTriangleTo(unit, item, decal, triangle, normal);
    }
}

void cParticleGeneratorAdhesion::animate() {
    const AdhesionUnitHooks* hooks = adhesionUnitHooks();
    const EffectElementInfo* info = mpElementInfo;
    // The owner's texture omission keeps only the first texture.
    const bool omit = mpOwner != nullptr && mpOwner->isTextureOmitMode();
    // Shared by all particles of the pass: the textures are set once, and the other fields are
    // overwritten for each particle before use.
    ItemLook look{};
    look.mpTexture[0] = info != nullptr ? info->mpTexture[0] : nullptr;
    look.mpTexture[1] = info != nullptr && !omit ? info->mpTexture[1] : nullptr;
    look.mpTexture[2] = info != nullptr && !omit ? info->mpTexture[2] : nullptr;
    const EffectDataView lightBlock = drawParamBlock();
    const s32 t8 = static_cast<s32>(mTimeFraction8);
    const f32 t = mTimeFraction;

    for (ParticleRecord* r = mpActiveHead; r != nullptr;) {
        auto& p = static_cast<AdhesionParticle&>(*r);
        uAdhesion* unit = getSynchroUnit(p);
        if (unit == nullptr) {
            // freeParticle returns the record to go on with, since this one's link can no longer
            // be used.
            r = freeParticle(r);
            continue;
        }
        // Advanced before the work, so the continue at the end of the body cannot visit the same
        // particle again.
        r = r->mpNext;
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();

        // Set on each pass, so the neutral values of the else branch undo an adjustment made
        // earlier.
        if (!lightBlock.empty())
            unit->setColorAdjust(true, lightBlock.f32At(ag::kAdjustA), lightBlock.f32At(ag::kAdjustB),
                                 lightBlock.f32At(ag::kAdjustC));
        else
            unit->setColorAdjust(false, 0.0f, 0.0f, 1.0f);

        quadTexCoords(p, quadPatternCell(p), look.mUv);
        look.mColor = lerpColorBytes(p.mColor[prev], p.mColor[cur], t8);
        look.mWidth = p.mWidth[prev] + (p.mWidth[cur] - p.mWidth[prev]) * t;
        look.mHeight = p.mHeight[prev] + (p.mHeight[cur] - p.mHeight[prev]) * t;
        look.mScalar = static_cast<u16>(lerpFixedPair(p, t8));

        if (p.mAdhesionState != 0) {
            projectParticle(p, *unit, look);
        } else {
            // No projection is due, so the pieces keep their shape and no scene query is made.
            // Width and height have no effect on this path; they enter only through
            // projectParticle.
            for (u32 i = 0; i < unit->itemCount(); ++i) {
                unit->setItemColor(static_cast<s32>(i), &look.mColor);
                unit->setItemUV(static_cast<s32>(i), &look.mUv[0], &look.mUv[2]);
                unit->setItemVertexValue(static_cast<s32>(i), look.mScalar);
            }
        }

        if (hooks != nullptr && mpOwner != nullptr) {
            if (hooks->copyOwnerFlags != nullptr)
                hooks->copyOwnerFlags(unit, mpOwner);
            if (hooks->copyOwnerFactors != nullptr)
                hooks->copyOwnerFactors(unit, mpOwner->mTransparency);
        }
        SynchroLink* link = hooks != nullptr && hooks->link != nullptr ? hooks->link(unit) : nullptr;
        if (link == nullptr)
            continue;
        // Refreshed on each pass, because the link holds copies of the generator's position and
        // bounds.
        linkCullingOf(*link, *this);
    }
}
