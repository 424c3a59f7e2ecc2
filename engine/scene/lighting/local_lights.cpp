/*
 * Turns the authored settings of the point, capsule, spot and cuboid lights into world placement,
 * bounds and shader constants. Each lateMove places the light, through its parent joint where the
 * kind has one, derives the bounds, fills the constant block, chooses the function keys if the
 * light takes them, and ends in uLight::lateMove. The light volumes read the resulting bounds,
 * world values and key, so a change to them in one place has to be matched in the other.
 * projectToSH recomputes the point and spot attenuation on the CPU for a receiving sphere, and
 * shiftOrigin moves the authored positions, which the next lateMove carries into the world values.
 */
#include "engine/scene/lighting/local_lights.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/spherical_harmonics.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uPointLight)
DV_DEFINE_CLASS(uCapsuleLight)
DV_DEFINE_CLASS(uSpotLight)
DV_DEFINE_CLASS(uCuboidLight)

namespace {

// The shortest length that is normalised, and also the smallest fade range and cone span that are
// divided by.
constexpr f32 kEpsilon = 1.1920929e-07f;
// Degrees to radians, pi / 180.
constexpr f32 kDegrees = 0.017453292f;
// The smallest depth range of a cuboid light: its ramps divide by it.
constexpr f32 kMinDepthRange = 0x1p-23f;

// This and the two helpers below work on x, y and z and return w as 0, so a position is not told
// apart from a direction by its w; transform takes a flag for that instead.
Vector4 add(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vector4 sub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vector4 scale(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
f32 dot(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
f32 length(const Vector4& a) {
    return std::sqrt(dot(a, a));
}
// Left as it is when too short to normalise.
Vector4 normalised(const Vector4& a) {
    const f32 l = length(a);
    return l >= kEpsilon ? scale(a, 1.0f / l) : a;
}
Vector3 v3(const Vector4& a) {
    return {a.x, a.y, a.z, 0.0f};
}
Vector4 v4(const Vector3& a) {
    return {a.x, a.y, a.z, 0.0f};
}
// p through `m`, as a point or (without row 3) a direction.
Vector4 transform(const Vector4& p, const Matrix44& m, bool point) {
    return v4(rowTimes(v3(p), m, point));
}

// Writes three floats and leaves the fourth of the slot as it was.
void setTriple(f32* at, const Vector4& v) {
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}
void setTriple(f32* at, const Vector3& v, f32 k) {
    at[0] = v.x * k;
    at[1] = v.y * k;
    at[2] = v.z * k;
}
// Stored row by row, with the translation in elements 12 to 14.
void setMatrix(f32* at, const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            at[4 * r + c] = m.m[r][c];
}
void setCube(Vector3Pair& box, const Vector4& centre, f32 radius) {
    box.first = {centre.x - radius, centre.y - radius, centre.z - radius, 0.0f};
    box.second = {centre.x + radius, centre.y + radius, centre.z + radius, 0.0f};
}

// The texture matrix of the projections: clip space to texture coordinates, scaled by `wrap`.
Matrix44 textureMatrix(f32 wrap) {
    // Maps x to 0.5 + x * wrap / 2 and y to 0.5 - y * wrap / 2, flipping y because texture
    // coordinates run downwards. A wrap of 2 spreads -1..1 over -0.5..1.5, two repeats of the
    // texture. The elements not set here have to be zero from the default constructor.
    Matrix44 t;
    t.m[0][0] = wrap * 0.5f;
    t.m[1][1] = -wrap * 0.5f;
    t.m[2][2] = 1.0f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = 0.5f;
    t.m[3][3] = 1.0f;
    return t;
}

void projectDirectional(const Vector4& direction, const Vector4& colour, f32 f, ShLighting* out) {
    *out = ShLighting{};
    // The factor is applied to the colour before projection, so attenuation scales all the
    // coefficients alike.
    shProjectDirectional(v3(direction), Vector3{colour.x * f, colour.y * f, colour.z * f, 0.0f},
                         out->mChannels[0], out->mChannels[1], out->mChannels[2]);
}

// The limit-range box as the light operations exchange it.
bool copyOut(const Obb& box, u32 flags, f32 out[20]) {
    // Reports false and leaves `out` untouched when the limit is switched off. Otherwise the
    // layout is sixteen floats of matrix, three of extent and a zero.
    if ((flags & uLight::kLimitRange) == 0 || out == nullptr)
        return false;
    setMatrix(out, box.coord);
    out[16] = box.extent.x;
    out[17] = box.extent.y;
    out[18] = box.extent.z;
    out[19] = 0.0f;
    return true;
}
// The inverse of copyOut, except that the last float is ignored and the enable flag is not
// changed: a box set while the limit is off is stored, but copyOut keeps reporting false until the
// flag is on.
void copyIn(Obb& box, const f32 in[20]) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            box.coord.m[r][c] = in[4 * r + c];
    box.extent = {in[16], in[17], in[18], 0.0f};
}

// Accessors of the property lists.
bool readLimitRange(uLight* light) {
    return (light->mFlags & uLight::kLimitRange) != 0;
}
void writeLimitRange(uLight* light, bool on) {
    // Changes the one bit and keeps the other light flags.
    light->mFlags = on ? (light->mFlags | uLight::kLimitRange) : (light->mFlags & ~uLight::kLimitRange);
}
DvObject* readPointParent(uPointLight* light) {
    return light->mpParent.get();
}
void writePointParent(uPointLight* light, DvObject* unit) {
    light->mpParent.set(unit);
}
DvObject* readCapsuleParent(uCapsuleLight* light) {
    return light->mpParent.get();
}
void writeCapsuleParent(uCapsuleLight* light, DvObject* unit) {
    light->mpParent.set(unit);
}
DvObject* readSpotParent(uSpotLight* light) {
    return light->mpParent.get();
}
void writeSpotParent(uSpotLight* light, DvObject* unit) {
    light->mpParent.set(unit);
}
DvObject* readSpotTarget(uSpotLight* light) {
    return light->mpTarget.get();
}
void writeSpotTarget(uSpotLight* light, DvObject* unit) {
    light->mpTarget.set(unit);
}

using PT = PropertyType;
namespace PA = PropertyAttribute;

void appendStructural(DvObject* owner, DvPropertyList* list, PT type, const char* name) {
    // Structural entries only shape the list into groups and pages; they have no field behind them
    // and are marked transient.
    list->append(DvProperty::makeStructural(owner, type, name, PA::Transient));
}
// The limit-range page: the enable bit and the whole box are tool views; the box is saved through
// its two parts, the bit with the attribute byte.
void appendLimitRange(uLight* light, Obb* box, DvPropertyList* list) {
    appendStructural(light, list, PT::PageBegin, "LimitRange");
    list->append(DvProperty(light, PT::Bool, "LimitRangeEnable", propertyGetter<PT::Bool, &readLimitRange>(),
                            propertySetter<PT::Bool, &writeLimitRange>(), PA::Transient));
    list->append(DvProperty(light, "mRangeOBB", PT::Obb, PA::Transient, box));
    appendStructural(light, list, PT::PageEnd, "");
    appendStructural(light, list, PT::PageBegin, "Single Param");
    list->append(DvProperty(light, "mRangeOBB.extent", PT::Vector3, 0, &box->extent));
    list->append(DvProperty(light, "mRangeOBB.coord", PT::Matrix44, 0, &box->coord));
    appendStructural(light, list, PT::PageEnd, "");
}

} // namespace

void LightJointRef::dropDead() {
    // Empties a link whose unit has died. Run at the start of lateMove, it also makes empty() true
    // again, so that shiftOrigin moves the light itself from then on.
    if (!mUnit.empty() && mUnit.alive() == nullptr)
        mUnit.reset();
}

const Matrix44* LightJointRef::matrix(s32 jointNo) const {
    cUnit* unit = mUnit.get();
    // The cast relies on set() having accepted nothing but a uCoord. Without a unit the result is
    // null, which the callers take to mean that their position is already in world space.
    return unit != nullptr ? static_cast<uCoord*>(unit)->getJointMatrix(jointNo) : nullptr;
}

void LightJointRef::set(DvObject* unit) {
    // A null or a unit of another class clears the link instead of keeping the previous one.
    if (unit != nullptr && unit->isKindOf(&uCoord::sDTI))
        mUnit.set(static_cast<cUnit*>(unit));
    else
        mUnit.reset();
}

// ---- point ----

uPointLight::uPointLight() {
    setKind(kKind);
    mFlags |= kAttrDefault | kAttrLocal | kBounded;
}

void uPointLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    appendShadowGroups(list);
    appendStructural(this, list, PT::Group, "Coord");
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    // The parent goes through accessors instead of a field address so that LightJointRef can check
    // the class of whatever is assigned.
    list->append(DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &readPointParent>(),
                            propertySetter<PT::ClassRef, &writePointParent>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    appendStructural(this, list, PT::Group, "Attenuation");
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
    appendStructural(this, list, PT::Group, "Projection");
    list->append(DvProperty(this, "mpProjectionTexture", "resource", &mpProjectionTexture));
    list->append(DvProperty(this, "mProjectionAngle", PT::Vector3, 0, &mProjectionAngle));
    appendLimitRange(this, &mRangeOBB, list);
}

void uPointLight::lateMove() {
    // Must come before the matrix is asked for, so that a dead unit is treated as no parent.
    mpParent.dropDead();
    const Matrix44* parent = mpParent.matrix(mParentNo);
    // mPos is relative to the joint while there is a parent and a world position otherwise; the
    // same numbers change meaning when the parent goes away.
    mWorldPos = parent != nullptr ? transform(mPos, *parent, true) : Vector4{mPos.x, mPos.y, mPos.z, 0.0f};

    setCube(mBoundingBox, mWorldPos, mEnd);
    mBoundingSphere = {mWorldPos.x, mWorldPos.y, mWorldPos.z, mEnd};

    const Vector3 c = signedColour();
    LightConstantBlock& block = constants();
    f32* f = block.f;
    // The unscaled colour is the starting value; mode 3 replaces it further down.
    setTriple(f + 8, c, 1.0f);
    setTriple(f + 0, mWorldPos);
    f[12] = mStart;
    // The spot light puts the cosine of its cone and the inverse of its span in these two places;
    // a point light has no cone and writes constants.
    f[13] = 1.0f / (mEnd - mStart);
    f[14] = -8.0f;
    f[15] = 1.0f;
    writeCommonTerms(block);

    // The angles are in radians. For row vectors the matrix turns about z first, then x, then y: a
    // y angle of 90 degrees alone takes the z axis to +x.
    const f32 sx = std::sin(mProjectionAngle.x), cx = std::cos(mProjectionAngle.x);
    const f32 sy = std::sin(mProjectionAngle.y), cy = std::cos(mProjectionAngle.y);
    const f32 sz = std::sin(mProjectionAngle.z), cz = std::cos(mProjectionAngle.z);
    Matrix44 r;
    r.m[0][0] = sy * sx * sz + cz * cy;
    r.m[0][1] = sz * cx;
    r.m[0][2] = sz * sx * cy - cz * sy;
    r.m[1][0] = cz * sx * sy - cy * sz;
    r.m[1][1] = cz * cx;
    r.m[1][2] = cy * sx * cz + sz * sy;
    r.m[2][0] = sy * cx;
    r.m[2][1] = -sx;
    r.m[2][2] = cy * cx;
    r.m[3][3] = 1.0f;
    setMatrix(f + 32, r);

    if (takesFunctionKey()) {
        const u32 m = mode();
        // The mode is the index into the key table, and the range limit decides which of the two
        // tables it is.
        mFunctionKey = ((mFlags & kLimitRange) != 0 ? LightParam::kPointLimitKey : LightParam::kPointKey)[m];
        const f32 k = balanceScale();
        if (m == 3)
            setTriple(f + 8, c, k);
        LightConstantBlock& approx = approxConstants();
        // Copies the finished block, so every write to it that the approximate variant needs has
        // to come earlier. The changes below then affect the copy alone.
        approx = block;
        f32* a = approx.f;
        // The approximate key is shared with the spot light, so the places where that light has
        // its direction and falloff are filled with neutral-looking fixed values here rather than
        // left over from earlier contents.
        a[4] = a[5] = a[6] = 0.0f;
        a[16] = 1.0f;
        a[17] = a[18] = a[19] = 0.0f;
        setTriple(a + 8, c, k);
        mApproxFunctionKey = LightParam::kApproximateKey;
    }
    uLight::lateMove();
}

void uPointLight::shiftOrigin(Vector3& offset, Vector3&) {
    // A light on a joint moves with the joint, and its position is relative to it, so adding the
    // offset would count the shift twice.
    if (mpParent.empty())
        mPos = add(mPos, v4(offset));
}

bool uPointLight::projectToSH(cDraw*, const f32 sphere[4], ShLighting* out) {
    // Points from the sphere to the light, the direction the light arrives from.
    Vector4 v = sub(mWorldPos, Vector4{sphere[0], sphere[1], sphere[2], 0.0f});
    const f32 d = length(v);
    // A sphere centred on the light takes it from +x.
    if (d < kEpsilon)
        v = {1.0f, 0.0f, 0.0f, 0.0f};
    v = normalised(v);
    // Distance is measured to the sphere's nearest surface, not its centre, and is negative when
    // the light is inside it.
    const f32 surface = d - sphere[3];
    if (surface > mEnd)
        return false;
    // Without a fade range (mEnd on mStart) the light is full up to its end.
    f32 f = 1.0f;
    if (surface >= mStart && mEnd - mStart >= kEpsilon)
        f = std::clamp(1.0f - (surface - mStart) / (mEnd - mStart), 0.0f, 1.0f);
    projectDirectional(v, mColor, f, out);
    return true;
}

bool uPointLight::getLimitRange(f32 out[20]) {
    return copyOut(mRangeOBB, mFlags, out);
}

void uPointLight::setLimitRange(const f32 in[20]) {
    copyIn(mRangeOBB, in);
}

// ---- capsule ----

uCapsuleLight::uCapsuleLight() {
    setKind(kKind);
    mFlags |= kAttrDefault | kAttrLocal | kBounded;
}

void uCapsuleLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    appendShadowGroups(list);
    appendStructural(this, list, PT::Group, "Coord");
    list->append(DvProperty(this, "mPos0", PT::Vector3, 0, &mPos0));
    // Both ends share the single parent joint, so the capsule moves as a rigid whole.
    list->append(DvProperty(this, "mPos1", PT::Vector3, 0, &mPos1));
    list->append(DvProperty(this, PT::ClassRef, "mpParent",
                            propertyGetter<PT::ClassRef, &readCapsuleParent>(),
                            propertySetter<PT::ClassRef, &writeCapsuleParent>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    appendStructural(this, list, PT::Group, "Attenuation");
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
}

void uCapsuleLight::lateMove() {
    mpParent.dropDead();
    const Matrix44* parent = mpParent.matrix(mParentNo);
    mWorldPos0 =
        parent != nullptr ? transform(mPos0, *parent, true) : Vector4{mPos0.x, mPos0.y, mPos0.z, 0.0f};
    mWorldPos1 =
        parent != nullptr ? transform(mPos1, *parent, true) : Vector4{mPos1.x, mPos1.y, mPos1.z, 0.0f};

    // The box encloses a sphere of radius mEnd at either end, and with them the whole capsule.
    // Taking minimum and maximum per axis makes the order of the ends irrelevant.
    const Vector4 low{std::min(mWorldPos0.x, mWorldPos1.x) - mEnd,
                      std::min(mWorldPos0.y, mWorldPos1.y) - mEnd,
                      std::min(mWorldPos0.z, mWorldPos1.z) - mEnd, 0.0f};
    const Vector4 high{std::max(mWorldPos0.x, mWorldPos1.x) + mEnd,
                       std::max(mWorldPos0.y, mWorldPos1.y) + mEnd,
                       std::max(mWorldPos0.z, mWorldPos1.z) + mEnd, 0.0f};
    mBoundingBox = {v3(low), v3(high)};
    const Vector4 centre = scale(add(low, high), 0.5f);
    // Reaches from the box's centre to its corner. Ends at x = 0 and 6 with mEnd 2 give a box of
    // -2 to 8 by -2 to 2 twice, and a radius of sqrt(25 + 4 + 4), about 5.74.
    mBoundingSphere = {centre.x, centre.y, centre.z, length(sub(high, centre))};

    LightConstantBlock& block = constants();
    f32* f = block.f;
    setTriple(f + 0, mWorldPos0);
    // The second end takes the place where the spot light has its direction.
    setTriple(f + 4, mWorldPos1);
    f[12] = mStart;
    f[13] = 1.0f / (mEnd - mStart);
    f[14] = 0.0f;
    f[15] = 0.0f;
    // The balance scale is applied at once, because the capsule has one key for all modes and
    // needs no unscaled colour.
    setTriple(f + 8, signedColour(), balanceScale());
    writeCommonTerms(block);

    if (takesFunctionKey()) {
        mFunctionKey = LightParam::kCapsuleKey;
        // A zero key marks that this kind offers no approximate variant.
        mApproxFunctionKey = 0;
    }
    uLight::lateMove();
}

void uCapsuleLight::shiftOrigin(Vector3& offset, Vector3&) {
    // The ends are relative to the joint when there is a parent, so they stay as they are and
    // follow it.
    if (!mpParent.empty())
        return;
    mPos0 = add(mPos0, v4(offset));
    mPos1 = add(mPos1, v4(offset));
}

// ---- spot ----

uSpotLight::uSpotLight() {
    setKind(kKind);
    mFlags |= kAttrDefault | kAttrLocal | kBounded;
}

void uSpotLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    appendShadowGroups(list);
    appendStructural(this, list, PT::Group, "Coord");
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mDir", PT::Vector3, 0, &mDir));
    list->append(DvProperty(this, "mTargetPos", PT::Vector3, 0, &mTargetPos));
    list->append(DvProperty(this, "mTargetMode", PT::Bool, 0, &mTargetMode));
    list->append(DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &readSpotParent>(),
                            propertySetter<PT::ClassRef, &writeSpotParent>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    list->append(DvProperty(this, PT::ClassRef, "mpTarget", propertyGetter<PT::ClassRef, &readSpotTarget>(),
                            propertySetter<PT::ClassRef, &writeSpotTarget>(), PA::ReferenceOnly));
    list->append(DvProperty(this, "mTargetNo", PT::S32, 0, &mTargetNo));
    appendStructural(this, list, PT::Group, "Attenuation");
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
    list->append(DvProperty(this, "mCone", PT::F32, 0, &mCone));
    list->append(DvProperty(this, "mSpread", PT::F32, 0, &mSpread));
    list->append(DvProperty(this, "mFalloff", PT::F32, 0, &mFalloff));
    appendStructural(this, list, PT::Group, "Projection");
    list->append(DvProperty(this, "mpProjectionTexture", "resource", &mpProjectionTexture));
    list->append(DvProperty(this, "mProjectionWrap", PT::F32, 0, &mProjectionWrap));
    appendLimitRange(this, &mRangeOBB, list);
}

void uSpotLight::lateMove() {
    mpParent.dropDead();
    // The target is a second link that can die independently of the parent; without it mTargetPos
    // counts as a world position.
    mpTarget.dropDead();
    const Matrix44* parent = mpParent.matrix(mParentNo);
    mWorldPos = parent != nullptr ? transform(mPos, *parent, true) : Vector4{mPos.x, mPos.y, mPos.z, 0.0f};
    if (!mTargetMode) {
        // A parent's matrix may carry scale, so the turned direction is normalised. Without a
        // parent mDir is copied as it stands and has to be of unit length already, since the cone
        // volume and the bounds rely on that.
        mWorldDir = parent != nullptr ? normalised(transform(mDir, *parent, false))
                                      : Vector4{mDir.x, mDir.y, mDir.z, 0.0f};
    } else {
        const Matrix44* target = mpTarget.matrix(mTargetNo);
        const Vector4 t = target != nullptr ? transform(mTargetPos, *target, true) : mTargetPos;
        // Aims from the light's world position, so mWorldPos has to be resolved first.
        mWorldDir = normalised(sub(t, mWorldPos));
    }

    // mCone is the full opening angle in degrees, while the trigonometry needs half of it in
    // radians.
    const f32 halfAngle = mCone * 0.5f * kDegrees;
    const Vector4 centre = add(mWorldPos, scale(mWorldDir, mEnd * 0.5f));
    const f32 t = std::tan(halfAngle);
    // The sphere is centred halfway down the axis and passes through the rim of the base. A
    // 90-degree cone of length 10 has a rim 10 from the axis and 5 beyond the centre, so the
    // radius is sqrt(1.25) * 10, about 11.18; the apex, 5 away, is well inside.
    const f32 radius = std::sqrt(t * t + 0.25f) * mEnd;
    mBoundingSphere = {centre.x, centre.y, centre.z, radius};
    setCube(mBoundingBox, centre, radius);

    const f32 cosOuter = std::cos(halfAngle);
    const f32 cosInner = std::cos((mCone - mSpread) * 0.5f * kDegrees);
    // The soft edge lies between the inner and the outer cosine. A cone of 90 with a spread of 30
    // gives 0.866 - 0.707 = 0.159. A spread of zero makes the two equal, and the lower limit keeps
    // the inverse below finite.
    const f32 span = std::max(cosInner - cosOuter, kEpsilon);

    const Vector3 c = signedColour();
    LightConstantBlock& block = constants();
    f32* f = block.f;
    setTriple(f + 8, c, 1.0f);
    setTriple(f + 0, mWorldPos);
    setTriple(f + 4, mWorldDir);
    f[12] = mStart;
    f[13] = 1.0f / (mEnd - mStart);
    f[14] = cosOuter;
    f[15] = 1.0f / span;
    f[16] = mFalloff;
    f[17] = f[18] = f[19] = 0.0f;
    writeCommonTerms(block);

    // Stays the identity without a texture, so the block holds defined values either way.
    Matrix44 projection = identityMatrix();
    if (mpProjectionTexture != nullptr) {
        const Matrix44 view =
            makeLookAtRH(v3(mWorldPos), v3(add(mWorldPos, mWorldDir)), Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        // The cone angle doubles as the field of view, with equal width and height, so the square
        // texture image just encloses the lit circle.
        const Matrix44 perspective = makePerspectiveFovRH(kProjectionNear, mEnd, mCone * kDegrees, 1.0f);
        // Row vectors pass through the factors from left to right: world to view, view to clip,
        // clip to texture.
        projection = multiply(multiply(view, perspective), textureMatrix(mProjectionWrap));
    }
    setMatrix(f + 32, projection);

    if (takesFunctionKey()) {
        const u32 m = mode();
        mFunctionKey = ((mFlags & kLimitRange) != 0 ? LightParam::kSpotLimitKey : LightParam::kSpotKey)[m];
        const f32 k = balanceScale();
        // Mode 3 uses the balanced colour in the main block as well; the other modes keep the
        // unscaled colour there and have the scaled one in the approximate block alone.
        if (m == 3)
            setTriple(f + 8, c, k);
        LightConstantBlock& approx = approxConstants();
        // Unlike the point light, nothing but the colour needs replacing, as the direction and
        // falloff are already in the copied block.
        approx = block;
        setTriple(approx.f + 8, c, k);
        mApproxFunctionKey = LightParam::kApproximateKey;
    }
    uLight::lateMove();
}

void uSpotLight::shiftOrigin(Vector3& offset, Vector3&) {
    if (mpParent.empty())
        mPos = add(mPos, v4(offset));
    mTargetPos = add(mTargetPos, v4(offset));
}

bool uSpotLight::projectToSH(cDraw*, const f32 sphere[4], ShLighting* out) {
    // Points away from the light, the reverse of the point light's vector, so that it can be
    // compared with mWorldDir.
    Vector4 v = sub(Vector4{sphere[0], sphere[1], sphere[2], 0.0f}, mWorldPos);
    const f32 d = length(v);
    if (d >= kEpsilon)
        v = scale(v, 1.0f / d);
    const f32 surface = d - sphere[3];
    if (mEnd < surface)
        return false;
    // Judges the cone by the direction to the sphere's centre; the sphere's radius shortens the
    // distance but does not widen the cone.
    const f32 cosine = dot(v, mWorldDir);
    // The same two half-angle cosines as in lateMove, with the conversion to radians written out
    // as 1 / 180 times pi.
    const f32 outer = std::cos(mCone * 0.0055555557f * 3.1415927f * 0.5f);
    const f32 inner = std::cos((mCone - mSpread) * 0.0055555557f * 3.1415927f * 0.5f);
    if (outer > cosine)
        return false;
    f32 f = 1.0f;
    if (!(mStart > surface))
        f = 1.0f - (surface - mStart) / (mEnd - mStart);
    if (cosine < inner)
        f *= 1.0f - (cosine - inner) / (outer - inner);
    // Turned round to point towards the light, the convention the point light's projection also
    // follows.
    projectDirectional(scale(v, -1.0f), mColor, f, out);
    return true;
}

bool uSpotLight::getLimitRange(f32 out[20]) {
    return copyOut(mRangeOBB, mFlags, out);
}

void uSpotLight::setLimitRange(const f32 in[20]) {
    copyIn(mRangeOBB, in);
}

// ---- cuboid ----

uCuboidLight::uCuboidLight() {
    setKind(kKind);
    // The one kind here that does not add kAttrDefault.
    mFlags |= kAttrLocal | kBounded;
}

void uCuboidLight::registerProperties(DvPropertyList* list) {
    uLight::registerProperties(list);
    appendShadowGroups(list);
    appendStructural(this, list, PT::Group, "Coord");
    // There is no parent link for this kind, so position and axes are in world space as authored.
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mDir", PT::Vector3, 0, &mDir));
    list->append(DvProperty(this, "mUpDir", PT::Vector3, 0, &mUpDir));
    list->append(DvProperty(this, "mWidth", PT::F32, 0, &mWidth));
    list->append(DvProperty(this, "mHeight", PT::F32, 0, &mHeight));
    appendStructural(this, list, PT::Group, "Range");
    list->append(DvProperty(this, "mIncreaseStart", PT::F32, 0, &mIncreaseStart));
    list->append(DvProperty(this, "mIncreaseEnd", PT::F32, 0, &mIncreaseEnd));
    list->append(DvProperty(this, "mDecreaseStart", PT::F32, 0, &mDecreaseStart));
    list->append(DvProperty(this, "mDecreaseEnd", PT::F32, 0, &mDecreaseEnd));
    list->append(DvProperty(this, "mSpread", PT::F32, 0, &mSpread));
    appendStructural(this, list, PT::Group, "Projection");
    list->append(DvProperty(this, "mpProjectionTexture", "resource", &mpProjectionTexture));
    list->append(DvProperty(this, "mProjectionWrap", PT::F32, 0, &mProjectionWrap));
}

void uCuboidLight::lateMove() {
    // A box of no depth would divide the ramps and the projection by zero.
    const f32 depth = std::max(mDecreaseEnd - mIncreaseStart, kMinDepthRange);
    const f32 hw = mWidth * 0.5f;
    const f32 hh = mHeight * 0.5f;
    const f32 hd = (mDecreaseEnd - mIncreaseStart) * 0.5f;
    // The lit depth starts at mIncreaseStart, not at the position. This centre has to agree with
    // the box that CuboidLightVolume builds, since culling uses one and drawing the other.
    const Vector4 centre = add(mPos, scale(mDir, (mIncreaseStart + mDecreaseEnd) * 0.5f));
    // Half the box's diagonal, which holds for any orientation. Width and height 4 with depths 2
    // to 10 give sqrt(4 + 4 + 16), about 4.9, around a centre 6 ahead.
    const f32 radius = std::sqrt(hw * hw + hh * hh + hd * hd);
    mBoundingSphere = {centre.x, centre.y, centre.z, radius};
    setCube(mBoundingBox, centre, radius);

    LightConstantBlock& block = constants();
    f32* f = block.f;
    const Matrix44 view = makeLookAtRH(v3(mPos), v3(add(mPos, mDir)), v3(mUpDir));
    // The far plane at least one step past the near one, so the projection's depth scale stays finite.
    const f32 farPlane = std::max(mDecreaseEnd, std::nextafter(mIncreaseStart, HUGE_VALF));
    // An orthographic projection, as the light's rays are parallel: width and height stay the same
    // along the whole depth.
    const Matrix44 ortho = makeOrthoRH(mWidth, mHeight, mIncreaseStart, farPlane);
    setMatrix(f + 32, multiply(multiply(view, ortho), textureMatrix(mProjectionWrap)));

    const Vector3 c = signedColour();
    setTriple(f + 8, c, 1.0f);
    setTriple(f + 0, mPos);
    // Stored reversed, pointing back towards the light, whereas the spot light stores the
    // direction it shines in.
    setTriple(f + 4, scale(mDir, -1.0f));
    f[12] = mProjectionWrap;
    // Scaled by the wrap like the texture coordinates themselves: a spread of 0.25 with a wrap of
    // 2 gives 1.5.
    f[13] = (1.0f - mSpread) * mProjectionWrap;
    // The ends of the two ramps as fractions of the depth range. Rising from 0 to 2 and falling
    // from 8 to 10 gives 0.2 and 0.8.
    f[14] = (mIncreaseEnd - mIncreaseStart) / depth;
    f[15] = (mDecreaseStart - mIncreaseStart) / depth;
    writeCommonTerms(block);

    if (takesFunctionKey()) {
        const u32 m = mode();
        mFunctionKey = LightParam::kCuboidKey[m];
        const f32 k = balanceScale();
        if (m == 3)
            setTriple(f + 8, c, k);
        LightConstantBlock& approx = approxConstants();
        approx = block;
        setTriple(approx.f + 8, c, k);
        // The approximate variant is the cuboid's own mode 3 key, not the one that point and spot
        // lights share, so the copied projection and ramps keep their meaning.
        mApproxFunctionKey = LightParam::kCuboidKey[3];
    }
    uLight::lateMove();
}

void uCuboidLight::shiftOrigin(Vector3& offset, Vector3&) {
    // Applies unconditionally, as there is no parent to follow. The direction and up vectors do
    // not depend on the origin.
    mPos = add(mPos, v4(offset));
}
