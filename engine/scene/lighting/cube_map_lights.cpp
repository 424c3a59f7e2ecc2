/*
 * Lights an object with a cube map's stored harmonics, tinted by the light's colour and, in the
 * bounded kinds, faded by where the object's sphere lies. setCubeMap copies the map's coefficients
 * into the factor groups, and projectToSH reads those groups rather than the map, so factors
 * written later take the place of the copied ones. Each bounded kind runs the base projection
 * first, which overwrites the output, and then scales the result by its own fade. Bounds are
 * derived from the positions in lateMove, so after shiftOrigin they are out of date until the next
 * lateMove.
 */
#include "engine/scene/lighting/cube_map_lights.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/geometry_math.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uCubeMapLight)
DV_DEFINE_CLASS(uPointCubeMapLight)
DV_DEFINE_CLASS(uCapsuleCubeMapLight)
DV_DEFINE_CLASS(uCuboidCubeMapLight)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// The three factor groups are one harmonics record, channel by channel.
static_assert(sizeof(uCubeMapLight::FactorR) == sizeof(ShLighting::mChannels[0]));
// The texture carries nine coefficients a channel.
constexpr u32 kCoefficients = 9;
// setCubeMap reads mCubeParams up to index 2 * 9 + 8 = 26 without a check, so a change of its size
// has to stop the build here.
static_assert(sizeof(rTexture::mCubeParams) == 3 * kCoefficients * sizeof(f32));

// Coefficient k lives in vector k / 4 at component k % 4: number 6 is the z of the second vector.
// An index above 3 would read w, so callers must reduce it first.
f32 component(const Vector4& v, u32 i) {
    switch (i) {
    case 0:
        return v.x;
    case 1:
        return v.y;
    case 2:
        return v.z;
    default:
        return v.w;
    }
}
void setComponent(Vector4& v, u32 i, f32 value) {
    switch (i) {
    case 0:
        v.x = value;
        break;
    case 1:
        v.y = value;
        break;
    case 2:
        v.z = value;
        break;
    default:
        v.w = value;
        break;
    }
}

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vector4 shifted(const Vector4& v, const Vector3& offset) {
    return {v.x + offset.x, v.y + offset.y, v.z + offset.z, 0.0f};
}

// One factor for every coefficient dims the light and leaves its directional shape as it was.
void scaleAll(ShLighting* out, f32 f) {
    for (auto& channel : out->mChannels)
        for (f32& c : channel)
            c *= f;
}

// Full before `start`, falling linearly to 0 at `end`; `d` is at most `end`. Start and end may
// meet in scene data: the fade then steps from full to nothing instead of dividing by zero.
f32 distanceFade(f32 d, f32 start, f32 end) {
    // A negative `d`, from an object that overlaps the light's position, is full strength too as
    // long as `start` is not below it.
    if (start > d)
        return 1.0f;
    // With start 100 and end 3000, a distance of 1550 gives 1 - 1450 / 2900 = 0.5.
    const f32 range = std::max(end - start, kNormaliseEpsilon);
    return std::clamp(1.0f - (d - start) / range, 0.0f, 1.0f);
}

void setCube(Vector3Pair& box, const Vector3& centre, f32 radius) {
    box.first = {centre.x - radius, centre.y - radius, centre.z - radius, 0.0f};
    box.second = {centre.x + radius, centre.y + radius, centre.z + radius, 0.0f};
}

void appendGroup(DvObject* owner, DvPropertyList* list, const char* name) {
    list->append(DvProperty::makeStructural(owner, PT::Group, name, PA::Transient));
}

// The cube map through the custom "resource" type, so that loading a light takes its reference
// and copies its coefficients before the saved factors are applied.
cResource* readCubeMap(uCubeMapLight* light) {
    return light->mpCubeMap;
}
void writeCubeMap(uCubeMapLight* light, cResource* const& texture) {
    light->setCubeMap(texture);
}

} // namespace

// ---- the plain kind ----

uCubeMapLight::uCubeMapLight() {
    mFlags |= kShOnly;
}

uCubeMapLight::~uCubeMapLight() {
    if (mpCubeMap != nullptr) {
        cResource::release(mpCubeMap);
        mpCubeMap = nullptr;
    }
}

void uCubeMapLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    // Has to stay ahead of the factor arrays: its setter fills them from the map, and applied
    // after them it would overwrite the saved values.
    list->append(DvProperty(this, "mpCubeMap", "resource", propertyGetter<PT::Custom, &readCubeMap>(),
                            propertySetter<PT::Custom, &writeCubeMap>()));
    appendGroup(this, list, "SH Factor");
    list->append(DvProperty(this, "FactorR", PT::Vector4, PA::Array, &FactorR[0], 3));
    list->append(DvProperty(this, "FactorG", PT::Vector4, PA::Array, &FactorG[0], 3));
    list->append(DvProperty(this, "FactorB", PT::Vector4, PA::Array, &FactorB[0], 3));
}

void uCubeMapLight::lateMove() {
    // These lights only add to the harmonics, whatever the attribute byte says.
    mFunctionKey = 0;
    mApproxFunctionKey = 0;
    uLight::lateMove();
}

void uCubeMapLight::setCubeMap(cResource* texture) {
    // This test also protects the order below, where the old map is released before the new one is
    // referenced: with the same map and a single reference left, that release could destroy it.
    // Null on an empty light ends here too.
    if (texture == mpCubeMap)
        return;
    // Anything else would be read as a texture's coefficients.
    if (texture != nullptr && !texture->isKindOf(&rTexture::sDTI))
        return;
    if (mpCubeMap != nullptr) {
        cResource::release(mpCubeMap);
        mpCubeMap = nullptr;
    }
    if (texture == nullptr)
        return;
    mpCubeMap = static_cast<rTexture*>(texture);
    cResource::addRef(mpCubeMap);
    // Channel 1, coefficient 5 comes from mCubeParams[14] and lands in FactorG[1].y. Floats 9-11
    // of each group keep their values.
    Vector4* groups[3] = {FactorR, FactorG, FactorB};
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < kCoefficients; ++k)
            setComponent(groups[ch][k / 4], k % 4, mpCubeMap->mCubeParams[ch * kCoefficients + k]);
}

bool uCubeMapLight::projectToSH(cDraw*, const f32*, ShLighting* out) {
    // The map serves only as a switch here: once it is dropped the light adds nothing, though its
    // factors are still held.
    if (mpCubeMap == nullptr)
        return false;
    const Vector4* groups[3] = {FactorR, FactorG, FactorB};
    const f32 colour[3] = {mColor.x, mColor.y, mColor.z};
    // Runs over all 12 floats, not just the nine coefficients, so no float of a channel keeps what
    // the caller had in it.
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < 12; ++k)
            out->mChannels[ch][k] = component(groups[ch][k / 4], k % 4) * colour[ch];
    return true;
}

// ---- point ----

uPointCubeMapLight::uPointCubeMapLight() {
    mFlags |= kBounded;
}

void uPointCubeMapLight::registerProperties(DvPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    appendGroup(this, list, "Coord");
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    appendGroup(this, list, "Attenuation");
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
}

void uPointCubeMapLight::lateMove() {
    // mEnd serves as half edge and as radius because projectToSH refuses anything farther away, so
    // the bounds cover the light's whole reach.
    setCube(mBoundingBox, xyz(mPos), mEnd);
    mBoundingSphere = {mPos.x, mPos.y, mPos.z, mEnd};
    uCubeMapLight::lateMove();
}

void uPointCubeMapLight::shiftOrigin(Vector3& offset, Vector3&) {
    mPos = shifted(mPos, offset);
}

bool uPointCubeMapLight::projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) {
    if (!uCubeMapLight::projectToSH(ctx, sphere, out))
        return false;
    const Vector3 centre{sphere[0], sphere[1], sphere[2], 0.0f};
    // Measured to the nearest point of the object's sphere: a centre 500 away with radius 50 gives
    // 450, and with the default start and end a fade of 1 - 350 / 2900, about 0.88.
    const f32 d = length(sub(centre, xyz(mPos))) - sphere[3];
    // `out` already holds the unfaded light at this point, so a caller must go by the return value
    // and not use the record after false.
    if (d > mEnd)
        return false;
    scaleAll(out, distanceFade(d, mStart, mEnd));
    return true;
}

// ---- capsule ----

uCapsuleCubeMapLight::uCapsuleCubeMapLight() {
    mFlags |= kBounded;
}

void uCapsuleCubeMapLight::registerProperties(DvPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    appendGroup(this, list, "Coord");
    list->append(DvProperty(this, "mPosA", PT::Vector3, 0, &mPosA));
    list->append(DvProperty(this, "mPosB", PT::Vector3, 0, &mPosB));
    appendGroup(this, list, "Attenuation");
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
}

void uCapsuleCubeMapLight::lateMove() {
    const Vector3 lo{std::min(mPosA.x, mPosB.x) - mEnd, std::min(mPosA.y, mPosB.y) - mEnd,
                     std::min(mPosA.z, mPosB.z) - mEnd, 0.0f};
    const Vector3 hi{std::max(mPosA.x, mPosB.x) + mEnd, std::max(mPosA.y, mPosB.y) + mEnd,
                     std::max(mPosA.z, mPosB.z) + mEnd, 0.0f};
    mBoundingBox = {lo, hi};
    const Vector3 centre = scale(add(lo, hi), 0.5f);
    // The sphere passes through the box's corners, so it is looser than the capsule. Ends at x = 0
    // and x = 100 with mEnd 10 give a half diagonal of (60, 10, 10) and a radius of about 61.6.
    mBoundingSphere = {centre.x, centre.y, centre.z, length(sub(hi, centre))};
    uCubeMapLight::lateMove();
}

void uCapsuleCubeMapLight::shiftOrigin(Vector3& offset, Vector3&) {
    mPosA = shifted(mPosA, offset);
    mPosB = shifted(mPosB, offset);
}

bool uCapsuleCubeMapLight::projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) {
    if (!uCubeMapLight::projectToSH(ctx, sphere, out))
        return false;
    const Vector3 centre{sphere[0], sphere[1], sphere[2], 0.0f};
    // Coincident ends make a segment without a direction, which the routine takes as its first end.
    const f32 d = std::sqrt(sqDistPointSegment({xyz(mPosA), xyz(mPosB)}, centre, nullptr)) - sphere[3];
    if (d > mEnd)
        return false;
    scaleAll(out, distanceFade(d, mStart, mEnd));
    return true;
}

// ---- cuboid ----

uCuboidCubeMapLight::uCuboidCubeMapLight() {
    mFlags |= kBounded;
    // The class gives the matrices no initial values, so they are built here for a projectToSH
    // that comes before the first lateMove.
    placeBox();
}

void uCuboidCubeMapLight::registerProperties(DvPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    appendGroup(this, list, "Coord");
    appendSoftBoxProperties(this, list);
    appendGroup(this, list, "Attenuation");
    list->append(DvProperty(this, "mDecayStart", PT::Vector3, 0, &mDecayStart));
}

void uCuboidCubeMapLight::placeBox() {
    const Vector3 half = getHalfSizes();
    const Vector3 centre = getBoxCenter();
    mBoxMatrix = getBoxMatrix();
    mBoxMatrixCopy = mBoxMatrix;
    // A flat box has no inverse; world points are then read as cube points.
    if (!invert(mBoxMatrixCopy, mInvBoxMatrix))
        mInvBoxMatrix = identityMatrix();
    mDecayScale = softBoxDecayScale(mDecayStart);
    // The half diagonal reaches the corners whatever the rotation: half sizes 3, 4 and 12 give 13.
    // The bounding box is then the cube about that sphere, so it needs no rotation either.
    const f32 radius = length(half);
    mBoundingSphere = {centre.x, centre.y, centre.z, radius};
    setCube(mBoundingBox, centre, radius);
}

void uCuboidCubeMapLight::lateMove() {
    placeBox();
    uCubeMapLight::lateMove();
}

void uCuboidCubeMapLight::shiftOrigin(Vector3& offset, Vector3&) {
    // Moves the centre alone; projectToSH goes on using the old inverse matrix until lateMove
    // calls placeBox.
    mCenter = add(mCenter, offset);
}

bool uCuboidCubeMapLight::projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) {
    if (!uCubeMapLight::projectToSH(ctx, sphere, out))
        return false;
    // In this space the box's faces lie at -1 and 1 on each axis, so one test serves any size and
    // rotation.
    const Vector3 q = rowTimes({sphere[0], sphere[1], sphere[2], 0.0f}, mInvBoxMatrix, true);
    const f32 local[3] = {q.x, q.y, q.z};
    const f32 start[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    const f32 decayScale[3] = {mDecayScale.x, mDecayScale.y, mDecayScale.z};
    f32 f = 1.0f;
    for (u32 i = 0; i < 3; ++i) {
        // Without the limit of 1 a point outside would get negative factors, and two of them
        // multiply to a positive one: 1.2 on two axes with start 0.8 would give -1 * -1, full
        // light.
        const f32 a = std::min(std::fabs(local[i]), 1.0f);
        // Start 0.8 has scale 5, so 0.9 on one axis gives 1 - 5 * 0.1 = 0.5, and 0.9 on two axes
        // gives 0.25.
        f *= 1.0f - decayScale[i] * std::max(0.0f, a - start[i]);
    }
    scaleAll(out, f);
    return true;
}
