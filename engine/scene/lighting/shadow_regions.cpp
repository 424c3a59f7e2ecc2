/*
 * Places four kinds of shadow region in the world and answers how strongly each covers a bounding
 * sphere. Each lateMove carries the edited positions through the parent's matrix and stores world
 * data and bounds; getIntensity then reads that stored data, so a moved centre or face shows only
 * after the next lateMove. The point and capsule kinds share one linear distance falloff, the spot
 * kind multiplies a like falloff by a rim fade, and the cuboid kind measures in unit-cube
 * coordinates through its inverse world matrix.
 */
#include "engine/scene/lighting/shadow_regions.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/geometry_math.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uPointShadowRegion)
DV_DEFINE_CLASS(uSpotShadowRegion)
DV_DEFINE_CLASS(uCapsuleShadowRegion)
DV_DEFINE_CLASS(uCuboidShadowRegion)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// A decay start of 1 or more would make the decay range infinite and the face term 0 times
// infinity; just below 1 the fade becomes a hard edge at the face instead.
constexpr f32 kMaxDecayStart = 1.0f - kNormaliseEpsilon;

Vector3 point(const f32 sphere[4]) {
    return {sphere[0], sphere[1], sphere[2], 0.0f};
}

// `local` as a point (or a direction without the translation) in the frame of `matrix`; itself
// when there is no matrix.
Vector3 place(const Vector3& local, const Matrix44* matrix, bool translate = true) {
    return matrix != nullptr ? rowTimes(local, *matrix, translate) : withoutW(local);
}

// Start and end may meet (or cross) in scene data: the falloff then steps from full to nothing
// rather than dividing by zero.
f32 falloffRange(f32 start, f32 end) {
    return std::max(end - start, kNormaliseEpsilon);
}

// mIntensity up to `start`, 0 past `end`, linear between.
f32 distanceFalloff(f32 intensity, f32 d, f32 start, f32 end) {
    // The end is tested first, so it wins when the two cross: with start 500 and end 300 a
    // distance of 400 gives 0, not full intensity.
    if (d > end)
        return 0.0f;
    if (d < start)
        return intensity;
    // With start 100, end 3000 and d 1550, t is 1 - 1450 / 2900 = 0.5. When d, start and end are
    // equal, both tests let it through and t is 1.
    const f32 t = 1.0f - (d - start) / falloffRange(start, end);
    return intensity * std::clamp(t, 0.0f, 1.0f);
}

void setBoundsAbout(const Vector3& centre, f32 radius, Vector4& boundsMin, Vector4& boundsMax,
                    Vector4& sphere) {
    sphere = {centre.x, centre.y, centre.z, radius};
    boundsMin = {centre.x - radius, centre.y - radius, centre.z - radius, 0.0f};
    boundsMax = {centre.x + radius, centre.y + radius, centre.z + radius, 0.0f};
}

void appendAttenuationGroup(DvObject* owner, DvPropertyList* list) {
    list->append(DvProperty::makeStructural(owner, PT::Group, "Attenuation", PA::Transient));
}

} // namespace

// ---- point ----

uPointShadowRegion::uPointShadowRegion() = default;

void uPointShadowRegion::registerProperties(DvPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    appendAttenuationGroup(this, list);
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
}

void uPointShadowRegion::lateMove() {
    mWorldPos = place(mPos, parentMatrix());
    // mEnd serves as the radius because the falloff is 0 once the gap between the centre and a
    // sphere's surface exceeds it, so whatever lies outside these bounds gets nothing.
    setBoundsAbout(mWorldPos, mEnd, mBoundsMin, mBoundsMax, mBoundingSphere);
    checkParent();
}

f32 uPointShadowRegion::getIntensity(const f32 sphere[4]) {
    // A centre 1600 away with radius 50 counts as 1550. The result is negative when the sphere
    // covers the region's centre, which still reads as nearer than a start of 0 or more.
    const f32 d = length(sub(point(sphere), mWorldPos)) - sphere[3];
    return distanceFalloff(mIntensity, d, mStart, mEnd);
}

// ---- spot ----

uSpotShadowRegion::uSpotShadowRegion() = default;

void uSpotShadowRegion::registerProperties(DvPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mDir", PT::Vector3, 0, &mDir));
    list->append(DvProperty(this, "mTargetPos", PT::Vector3, 0, &mTargetPos));
    list->append(DvProperty(this, "mTargetMode", PT::Bool, 0, &mTargetMode));
    list->append(DvProperty(this, "mpTarget", PT::ClassRef, PA::ReferenceOnly, &mpTarget));
    list->append(DvProperty(this, "mTargetNo", PT::S32, 0, &mTargetNo));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    appendAttenuationGroup(this, list);
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
    list->append(DvProperty(this, "mCone", PT::F32, 0, &mCone));
    list->append(DvProperty(this, "mSpread", PT::F32, 0, &mSpread));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

void uSpotShadowRegion::lateMove() {
    if (uCoord* target = follow(mpTarget, mTargetLink)) {
        const u32 state = target->getBeFlag();
        if (state != kBeCreated && state != kBeAlive)
            mpTarget = nullptr;
    }
    const Matrix44* parent = parentMatrix();
    mWorldPos = place(mPos, parent);
    if (mTargetMode) {
        uCoord* target = follow(mpTarget, mTargetLink);
        // Without a target mTargetPos is taken as a world point; the parent's matrix is not
        // applied to it.
        const Vector3 aim =
            place(mTargetPos, target != nullptr ? &jointMatrixOf(target, mTargetNo) : nullptr);
        // An aim on the apex leaves a zero axis, which no sphere lies along.
        mWorldDir = normalised(sub(aim, mWorldPos));
    } else {
        mWorldDir = place(mDir, parent, false);
    }
    // The sphere is centred halfway down the axis and reaches the rim of the cone's base: half the
    // length along the axis and mEnd * tanHalf across it. A 30 degree cone of length 3000 gives a
    // centre 1500 along a unit axis and a radius of about 1702.
    const Vector3 centre = add(mWorldPos, scale(mWorldDir, mEnd * 0.5f));
    const f32 tanHalf = std::tan(mCone * 0.5f * 0.017453292f);
    setBoundsAbout(centre, mEnd * std::sqrt(tanHalf * tanHalf + 0.25f), mBoundsMin, mBoundsMax,
                   mBoundingSphere);
    checkParent();
}

f32 uSpotShadowRegion::getIntensity(const f32 sphere[4]) {
    const Vector3 v = sub(point(sphere), mWorldPos);
    const f32 l = length(v);
    const f32 d = l - sphere[3];
    if (d > mEnd)
        return 0.0f;
    const Vector3 u = l < kNormaliseEpsilon ? v : scale(v, 1.0f / l);
    const f32 k = dot(mWorldDir, u);
    // Both angles are halved, so mSpread comes off the full opening: a cone of 30 with a spread of
    // 10 fades between 15 and 10 degrees from the axis. Cosines shrink as angles grow, hence k
    // below cosOuter means outside.
    const f32 cosOuter = std::cos(mCone * 0.0055555557f * 3.1415927f * 0.5f);
    const f32 cosInner = std::cos((mCone - mSpread) * 0.0055555557f * 3.1415927f * 0.5f);
    if (k < cosOuter)
        return 0.0f;
    // No clamp is needed: the return above keeps d at or below mEnd, which holds m between 0 and 1
    // even when start and end meet or cross.
    const f32 m = d < mStart ? 1.0f : 1.0f - (d - mStart) / falloffRange(mStart, mEnd);
    // Only reached with cosOuter <= k < cosInner, so the band's width is not zero.
    if (k < cosInner)
        return mIntensity * m * (1.0f - (k - cosInner) / (cosOuter - cosInner));
    return mIntensity * m;
}

// ---- capsule ----

uCapsuleShadowRegion::uCapsuleShadowRegion() = default;

void uCapsuleShadowRegion::registerProperties(DvPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->append(DvProperty(this, "mPosA", PT::Vector3, 0, &mPosA));
    list->append(DvProperty(this, "mPosB", PT::Vector3, 0, &mPosB));
    appendAttenuationGroup(this, list);
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
}

void uCapsuleShadowRegion::lateMove() {
    checkParent();
    const Matrix44* parent = parentMatrix();
    mWorldPosA = place(mPosA, parent);
    mWorldPosB = place(mPosB, parent);
    // The bounds go about the world end points: the scene culls with them against world spheres.
    mBoundsMin = {std::min(mWorldPosA.x, mWorldPosB.x) - mEnd, std::min(mWorldPosA.y, mWorldPosB.y) - mEnd,
                  std::min(mWorldPosA.z, mWorldPosB.z) - mEnd, 0.0f};
    mBoundsMax = {std::max(mWorldPosA.x, mWorldPosB.x) + mEnd, std::max(mWorldPosA.y, mWorldPosB.y) + mEnd,
                  std::max(mWorldPosA.z, mWorldPosB.z) + mEnd, 0.0f};
    // The sphere goes round the box, not the capsule itself, so it is the looser bound. Ends 1000
    // apart along x with mEnd 3000 give a box of 7000 by 6000 by 6000 and a radius of 5500.
    const Vector3 lo{mBoundsMin.x, mBoundsMin.y, mBoundsMin.z, 0.0f};
    const Vector3 hi{mBoundsMax.x, mBoundsMax.y, mBoundsMax.z, 0.0f};
    const Vector3 centre = scale(add(lo, hi), 0.5f);
    mBoundingSphere = {centre.x, centre.y, centre.z, length(sub(hi, lo)) * 0.5f};
    checkParent();
}

f32 uCapsuleShadowRegion::getIntensity(const f32 sphere[4]) {
    // Coincident ends make a segment without a direction, which the routine takes as its first end.
    const f32 d = std::sqrt(sqDistPointSegment({mWorldPosA, mWorldPosB}, point(sphere), nullptr)) - sphere[3];
    return distanceFalloff(mIntensity, d, mStart, mEnd);
}

// ---- cuboid ----

uCuboidShadowRegion::uCuboidShadowRegion() {
    // These match SoftBox's default faces of 500. Until the first lateMove mInvDecayRange is still
    // zero, so getIntensity returns mIntensity everywhere.
    mBoxMatrix = identityMatrix();
    mBoxMatrix.m[0][0] = 500.0f;
    mBoxMatrix.m[1][1] = 500.0f;
    mBoxMatrix.m[2][2] = 500.0f;
    mWorldMatrix = mBoxMatrix;
    mInvWorldMatrix = identityMatrix();
}

void uCuboidShadowRegion::registerProperties(DvPropertyList* list) {
    uShadowRegion::registerProperties(list);
    appendSoftBoxProperties(this, list);
    appendAttenuationGroup(this, list);
    list->append(DvProperty(this, "mDecayStart", PT::Vector3, 0, &mDecayStart));
}

void uCuboidShadowRegion::lateMove() {
    mBoxMatrix = getBoxMatrix();

    const Matrix44* parent = parentMatrix();
    mWorldMatrix = parent != nullptr ? multiply(mBoxMatrix, *parent) : mBoxMatrix;
    // A pair of faces that sums to 0 flattens the box and leaves no inverse. With the identity in
    // its place, getIntensity reads world coordinates as unit-cube coordinates.
    if (!invert(mWorldMatrix, mInvWorldMatrix))
        mInvWorldMatrix = identityMatrix();

    mInvDecayRange = softBoxDecayScale(mDecayStart);

    // The sphere goes about the world box: the scene culls with it against world spheres. Its
    // radius is the longest half diagonal, which a parent's scale may stretch.
    const Vector3 ax{mWorldMatrix.m[0][0], mWorldMatrix.m[0][1], mWorldMatrix.m[0][2], 0.0f};
    const Vector3 ay{mWorldMatrix.m[1][0], mWorldMatrix.m[1][1], mWorldMatrix.m[1][2], 0.0f};
    const Vector3 az{mWorldMatrix.m[2][0], mWorldMatrix.m[2][1], mWorldMatrix.m[2][2], 0.0f};
    f32 radius = 0.0f;
    // Four sign pairs are enough for eight corners, since opposite corners lie equally far from
    // the centre. Half sizes of 500 without a parent's scale give about 866 for each.
    for (const f32 sy : {1.0f, -1.0f})
        for (const f32 sz : {1.0f, -1.0f})
            radius = std::max(radius, length(add(ax, add(scale(ay, sy), scale(az, sz)))));
    const Vector3 worldCentre{mWorldMatrix.m[3][0], mWorldMatrix.m[3][1], mWorldMatrix.m[3][2], 0.0f};
    setBoundsAbout(worldCentre, radius, mBoundsMin, mBoundsMax, mBoundingSphere);
    checkParent();
}

f32 uCuboidShadowRegion::getIntensity(const f32 sphere[4]) {
    const Vector3 l = rowTimes(point(sphere), mInvWorldMatrix, true);
    const f32 local[3] = {l.x, l.y, l.z};
    const f32 decayStart[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    const f32 invRange[3] = {mInvDecayRange.x, mInvDecayRange.y, mInvDecayRange.z};
    f32 f = mIntensity;
    for (u32 i = 0; i < 3; ++i) {
        // Points beyond a face count as on it. Without the limit a factor could go below 0, and
        // two such axes would multiply back to a positive intensity.
        const f32 a = std::min(std::fabs(local[i]), 1.0f);
        // With a start of 0.8 the inverse range is 5, so a coordinate of 0.9 gives 1 - 5 * 0.1 =
        // 0.5, and two axes at 0.9 give 0.25.
        const f32 e = std::max(a - std::min(decayStart[i], kMaxDecayStart), 0.0f);
        f *= 1.0f - invRange[i] * e;
    }
    return f;
}
