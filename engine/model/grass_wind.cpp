/*
 * Computes the wind that grass and other consumers sample: plane, radial and segment waves, and
 * one kind that forwards a grid wind. The base constructor and destructor tie each wind to the
 * scene system when one exists. Each frame move advances the shared mElapsedPhase, except in the
 * global kind, then lateMove turns the local points of point and line winds into the world
 * geometry and box that the queries read, so queries made before lateMove see the previous
 * geometry. The queries themselves do not change the wind. Parents are checked for their class
 * when set, which the casts on later reads rely on.
 */
#include "engine/model/grass_wind.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/model/vegetation/wind_phase.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_ABSTRACT_CLASS(uGrassWind)
DV_DEFINE_CLASS(uGrassWindDirection)
DV_DEFINE_CLASS(uGrassWindPoint)
DV_DEFINE_CLASS(uGrassWindLine)
DV_DEFINE_CLASS(uGrassWindGlobal)

namespace {

// What the scene system's wind tree reads of a wind. Only winds report category 7, so every object
// these are called for is a uGrassWind.
void windBoundsOf(cUnit* wind, Vector3Pair* box) {
    static_cast<uGrassWind*>(wind)->getBounds(box);
}
SceneCullHandle* windTrailerOf(cUnit* wind) {
    return static_cast<uGrassWind*>(wind)->getTrailer();
}

constexpr f32 kEverywhere = 10000.0f;

using PT = PropertyType;

// The property attributes of the winds' lists.
constexpr u32 kWindMaskAttributes = PropertyAttribute::Tool0800; // shown as bits
constexpr u32 kWindParentAttributes = PropertyAttribute::ReferenceOnly;

// Keeps a value that compares below 1 and then above 0: a NaN becomes 1, so a zero radius (0/0 at
// the centre, x/0 elsewhere) fades to nothing rather than spreading NaNs.
f32 clampFalloff(f32 x) {
    // The direction of this comparison matters: NaN < 1 is false, so NaN takes the 1. Written as x
    // > 1 ? 1 : x it would let the NaN through to the force.
    const f32 upper = x < 1.0f ? x : 1.0f;
    return upper > 0.0f ? upper : 0.0f;
}

// `d` over its length, or `d` itself when it is too short to have a direction.
Vector3 unitOrSelf(const Vector3& d, f32 length) {
    // Dividing by a near-zero length would blow up, so a short vector is returned unscaled. At the
    // exact centre of a wave this gives a zero vector, and so no force.
    return length >= kNormaliseEpsilon ? scale(d, 1.0f / length) : d;
}

Vector4 asRow(const Vector3& v, f32 w) {
    return Vector4{v.x, v.y, v.z, w};
}

// The radial wave at `offset` from the nearest point of the field: along the offset, faded to
// nothing at `radius`.
Vector4* radialForce(const uGrassWind& wind, Vector4* out, const Vector3& offset, f32 radius) {
    // mFrequency is in radians per world unit here: at 1.0 the wave repeats about every 6.28 units
    // of distance.
    const f32 distance = length(offset);
    const f32 wave = std::sin(wind.mFrequency * distance + wind.mElapsedPhase);
    // With amplification 100, radius 100 and distance 25 the falloff is 0.75, so the force runs
    // from 0 (sine -1) through 75 (sine 0) to 150 (sine 1). The + 1 below keeps the wave from
    // changing sign, so a positive amplification does not pull towards the centre. With radius 0
    // at the centre the falloff is 1, but the offset is zero there and the force with it.
    const f32 falloff = clampFalloff(1.0f - distance / radius);
    *out = asRow(scale(unitOrSelf(offset, distance), wind.mAmplification * falloff * (wave + 1.0f)), 0.0f);
    return out;
}

// The centre is the middle of the box and the radius reaches its corner, so the sphere encloses
// the whole box, not just the field. A point wind of attenuation 100 has a box of half-size 100
// and a sphere of radius about 173.2. A box of no size gives radius 0; there is no failing case.
bool sphereAround(const Vector3Pair& box, f32* x, f32* y, f32* z, f32* radius) {
    const Vector3 centre = scale(add(box.first, box.second), 0.5f);
    *x = centre.x;
    *y = centre.y;
    *z = centre.z;
    *radius = length(sub(box.second, centre));
    return true;
}

// Moves all three coordinates by the same amount: a negative amount gives the low corner of a box
// around v, a positive one the high corner.
Vector3 grow(const Vector3& v, f32 by) {
    return Vector3{v.x + by, v.y + by, v.z + by, 0.0f};
}

// Accessors of the parent and grid-wind references.
DvObject* readPointParent(uGrassWindPoint* wind) {
    return wind->mpParent.get();
}
// Writing the property goes through GrassWindParent::set, so a unit that is not a uCoord clears
// the parent instead of being stored.
void writePointParent(uGrassWindPoint* wind, DvObject* unit) {
    wind->mpParent.set(unit);
}
DvObject* readLineParent(uGrassWindLine* wind) {
    return wind->mpParent.get();
}
void writeLineParent(uGrassWindLine* wind, DvObject* unit) {
    wind->mpParent.set(unit);
}
DvObject* readGridWind(uGrassWindGlobal* wind) {
    return wind->mpWind.get();
}
void writeGridWind(uGrassWindGlobal* wind, DvObject* unit) {
    // This check is what makes the unchecked cast to uWind in uGrassWindGlobal::getForceAt valid.
    // A null or a unit of another class clears the reference.
    if (unit != nullptr && unit->isKindOf(&uWind::sDTI))
        wind->mpWind.set(static_cast<cUnit*>(unit));
    else
        wind->mpWind.reset();
}

} // namespace

const SceneWindHooks uGrassWind::kSceneHooks{windBoundsOf, windTrailerOf};

// Registration happens while the object is still only a uGrassWind: virtual calls made now reach
// the base versions, and mEffectType stays kGlobal until the constructor of the kind sets it.
uGrassWind::uGrassWind() : uGrassEffect(127) {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uGrassWind::~uGrassWind() {
    // The scene system may be absent, in which case there is nothing to leave. The handle is
    // handed back for every kind, including directional and global winds, whose handle keeps its
    // initial value.
    if (sScene* scene = sScene::instance()) {
        scene->unregisterObject(this);
        // The kinds' getTrailer is gone by now; the handle is the base's own field.
        scene->removeCullObject(&mCullHandle);
    }
}

void uGrassWind::registerProperties(DvPropertyList* list) {
    uGrassEffect::registerProperties(list);
    list->append(DvProperty(this, "mAmplification", PT::F32, 0, &mAmplification));
    list->append(DvProperty(this, "mFrequency", PT::F32, 0, &mFrequency));
    list->append(DvProperty(this, "mPhase", PT::F32, 0, &mPhase));
    list->append(DvProperty(this, "mElapsedPhase", PT::F32, 0, &mElapsedPhase));
    appendToolGroup(list, this, "wind group");
    list->append(DvProperty(this, "mWindGroup", PT::U32, kWindMaskAttributes, &mWindGroup));
    appendToolGroupEnd(list, this);
}

// The cast makes the whole product long double, so the small step is not rounded to a float before
// it is added. With a delta of 1 frame, mPhase 1, 30 frames per second and speed 1, the phase
// grows by 1/30 radian.
void uGrassWind::advancePhase(f32 speed) {
    const long double step =
        static_cast<long double>(mDeltaTime) * mPhase / windphase::framesPerSecond() * speed;
    // Wrapping loses nothing, as the sine repeats every 2 pi, and it keeps the float fine enough
    // to take small steps: near 1,000,000 a float can only move by 0.0625.
    mElapsedPhase = windphase::wrap(mElapsedPhase + step);
}

// Only the low byte of mPriority counts, so the result stays within 0 to 255 and the unsigned
// subtraction cannot wrap. An mPriority of 300 has the low byte 44 and gives 211.
void uGrassWind::getSortKey(s32* category, s32* priority) {
    *category = kSceneWind;
    *priority = static_cast<s32>(255u - priorityByte());
}

Vector3Pair* uGrassWind::getBounds(Vector3Pair* out) {
    return out;
}

Vector4* uGrassWind::getCenter(Vector4* out) {
    *out = Vector4{};
    return out;
}

Vector4* uGrassWind::getAxis(Vector4* out) {
    *out = Vector4{};
    return out;
}

Vector4* uGrassWind::getDirectionAt(Vector4* out, const Vector3*) {
    *out = Vector4{};
    return out;
}

Vector4* uGrassWind::getWindAt(Vector4* out, const Vector3*, const f32*) {
    *out = Vector4{};
    return out;
}

Vector4* uGrassWind::getForceAt(Vector4* out, const Vector3*) {
    *out = Vector4{};
    return out;
}

SceneCullHandle* uGrassWind::getTrailer() {
    return nullptr;
}

// ---- parent ----

void GrassWindParent::set(DvObject* unit) {
    if (unit != nullptr && unit->isKindOf(&uCoord::sDTI))
        mUnit.set(static_cast<cUnit*>(unit));
    else
        mUnit.reset();
}

// Without a parent the point is taken as already in the world. The cast relies on set having
// stored nothing but a uCoord.
Vector3 GrassWindParent::place(const Vector3& local, s32 jointNo) const {
    auto* parent = static_cast<uCoord*>(mUnit.get());
    if (parent == nullptr)
        return Vector3{local.x, local.y, local.z, 0.0f};
    const Matrix44* joint = parent->getJointMatrix(jointNo);
    // The unit's own matrix stands in when the parent returns no matrix for this joint number.
    const auto& m = (joint != nullptr ? *joint : parent->mWmat).m;
    Vector3 world;
    // Points are row vectors, so the translation is in row 3 of the matrix, and the fourth column
    // is not used. With no rotation and a translation of (10, 0, 5), the local point (1, 2, 3)
    // lands at (11, 2, 8).
    world.x = local.x * m[0][0] + local.y * m[1][0] + local.z * m[2][0] + m[3][0];
    world.y = local.x * m[0][1] + local.y * m[1][1] + local.z * m[2][1] + m[3][1];
    world.z = local.x * m[0][2] + local.y * m[1][2] + local.z * m[2][2] + m[3][2];
    return world;
}

// ---- directional ----

uGrassWindDirection::uGrassWindDirection(const Vector3& direction)
    : mDirection{direction.x, direction.y, direction.z, 0.0f} {
    mEffectType = kDirectional;
}

void uGrassWindDirection::registerProperties(DvPropertyList* list) {
    uGrassWind::registerProperties(list);
    // Three floats of the four-float field.
    list->append(DvProperty(this, "mDirection", PT::Float3, 0, static_cast<void*>(&mDirection)));
    list->append(DvProperty(this, "mParam", PT::Class, 0, &mParam));
}

void uGrassWindDirection::move() {
    // The oscillator is updated before the phase, because advancePhase takes the speed the
    // oscillator holds after this update.
    mParam.update(mFrequency, mPhase);
    advancePhase(mParam.mCurrentPhaseSpeed);
    advanceAnimation();
}

void uGrassWindDirection::shiftOrigin(Vector3& offset, Vector3&) {
    // The force takes the sine of p . mDirection x mFrequency + phase, so adding an offset to all
    // positions is cancelled by taking the offset's share off the phase. With direction (0, 0, 1),
    // frequency 0.5 and an offset of 4 in z, a point at z 6 had the angle 3 + phase; at z 10 it
    // has 5 + phase - 2, the same.
    const long double moved = static_cast<long double>(dot(offset, mDirection)) * mFrequency;
    mElapsedPhase = windphase::wrap(mElapsedPhase - moved);
}

void uGrassWindDirection::getSortKey(s32* category, s32* priority) {
    *category = kSceneDirectionalWind;
    *priority = static_cast<s32>(255u - priorityByte());
}

Vector3Pair* uGrassWindDirection::getBounds(Vector3Pair* out) {
    out->first = Vector3{-kEverywhere, -kEverywhere, -kEverywhere, 0.0f};
    out->second = Vector3{kEverywhere, kEverywhere, kEverywhere, 0.0f};
    return out;
}

Vector4* uGrassWindDirection::getCenter(Vector4* out) {
    *out = asRow(mDirection, 0.0f);
    return out;
}

Vector4* uGrassWindDirection::getDirectionAt(Vector4* out, const Vector3*) {
    *out = asRow(mDirection, 0.0f);
    return out;
}

Vector4* uGrassWindDirection::getWindAt(Vector4* out, const Vector3* position, const f32* phaseOffset) {
    // Both pointers are needed here and must not be null, whereas the base version ignores them.
    return mParam.evaluate(out, position, *phaseOffset);
}

Vector4* uGrassWindDirection::getForceAt(Vector4* out, const Vector3* position) {
    // mDirection enters twice: a direction of length 2 doubles the force and also halves the
    // distance between wave crests. With a unit direction and amplification 100 the force lies
    // between 0 and 200.
    const f32 wave = std::sin(dot(*position, mDirection) * mFrequency + mElapsedPhase);
    *out = asRow(scale(mDirection, (wave + 1.0f) * mAmplification), 0.0f);
    return out;
}

// ---- point ----

// The world point and box are the local ones until the first late move: the wind is in the scene
// from here on, and the scene may read them before that.
uGrassWindPoint::uGrassWindPoint(const Vector3& point, f32 attenuation)
    : mBounds{Vector3{point.x, point.y, point.z, 0.0f}, Vector3{point.x, point.y, point.z, 0.0f}},
      mWorldPoint{point.x, point.y, point.z, 0.0f}, mPoint{point.x, point.y, point.z, 0.0f},
      mAttenuation(attenuation) {
    mEffectType = kPoint;
}

void uGrassWindPoint::registerProperties(DvPropertyList* list) {
    uGrassWind::registerProperties(list);
    list->append(DvProperty(this, "mPoint", PT::Vector3, 0, &mPoint));
    list->append(DvProperty(this, "mAttenuation", PT::F32, 0, &mAttenuation));
    appendToolGroup(list, this, "Relation");
    // The parent is registered through accessors rather than a field address, so that every write
    // made through the property passes the class check in set.
    list->append(DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &readPointParent>(),
                            propertySetter<PT::ClassRef, &writePointParent>(), kWindParentAttributes));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    appendToolGroupEnd(list, this);
    list->append(DvProperty(this, "mParam", PT::Class, 0, &mParam));
}

void uGrassWindPoint::move() {
    mParam.update(mFrequency, mPhase);
    advancePhase(mParam.mCurrentPhaseSpeed);
    advanceAnimation();
}

void uGrassWindPoint::lateMove() {
    // The wind dies with the unit it follows.
    if (mpParent.isDead()) {
        // Resetting before the geometry is worked out makes place take its path without a parent,
        // so the dead unit's matrices are no longer read. The function carries on after kill, so
        // the world point and box are still filled in.
        mpParent.reset();
        kill();
    }
    mWorldPoint = mpParent.place(mPoint, mParentNo);
    // mAttenuation is a world distance: a scale in the parent's matrix moves the point but does
    // not widen the field or its box.
    mBounds = Vector3Pair{grow(mWorldPoint, -mAttenuation), grow(mWorldPoint, mAttenuation)};
}

bool uGrassWindPoint::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    return sphereAround(mBounds, x, y, z, radius);
}

void uGrassWindPoint::shiftOrigin(Vector3& offset, Vector3&) {
    // A parented mPoint is relative to the joint and must not be shifted as well. mWorldPoint and
    // mBounds take up the new mPoint at the next lateMove.
    if (mpParent.get() == nullptr)
        mPoint = add(mPoint, offset);
}

Vector3Pair* uGrassWindPoint::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}

Vector4* uGrassWindPoint::getCenter(Vector4* out) {
    *out = asRow(mWorldPoint, mAttenuation);
    return out;
}

Vector4* uGrassWindPoint::getDirectionAt(Vector4* out, const Vector3* position) {
    const Vector3 d = sub(*position, mWorldPoint);
    *out = asRow(unitOrSelf(d, length(d)), 0.0f);
    return out;
}

Vector4* uGrassWindPoint::getWindAt(Vector4* out, const Vector3* position, const f32* phaseOffset) {
    // The clamp is on the ratio, not on the fade, so the NaN of 0/0 becomes 1 and the fade 0: a
    // zero attenuation gives no swing anywhere, even at the centre. With attenuation 100, a
    // distance of 25 gives a fade of 0.75.
    const f32 fade = 1.0f - clampFalloff(length(sub(*position, mWorldPoint)) / mAttenuation);
    Vector4 swing;
    mParam.evaluate(&swing, position, *phaseOffset);
    *out = scale4(swing, fade);
    return out;
}

Vector4* uGrassWindPoint::getForceAt(Vector4* out, const Vector3* position) {
    return radialForce(*this, out, sub(*position, mWorldPoint), mAttenuation);
}

// ---- line ----

// As for the point wind: the world ends are the local ones until the first late move.
uGrassWindLine::uGrassWindLine(const Vector3& tail, const Vector3& head, f32 attenuation)
    : mBounds{Vector3{tail.x, tail.y, tail.z, 0.0f}, Vector3{tail.x, tail.y, tail.z, 0.0f}},
      mWorldTail{tail.x, tail.y, tail.z, 0.0f}, mHeadPoint{head.x, head.y, head.z, 0.0f},
      mTailPoint{tail.x, tail.y, tail.z, 0.0f}, mHeadAttenuation(attenuation), mTailAttenuation(attenuation) {
    // Set in the body because mWorldAxis is declared before the two points, which would not yet
    // hold their values if it were computed from them in the initialiser list.
    mWorldAxis = sub(mHeadPoint, mTailPoint);
    mEffectType = kLine;
}

void uGrassWindLine::registerProperties(DvPropertyList* list) {
    uGrassWind::registerProperties(list);
    appendToolGroup(list, this, "Head");
    list->append(DvProperty(this, "mHeadPoint", PT::Vector3, 0, &mHeadPoint));
    list->append(DvProperty(this, "mHeadAttenuation", PT::F32, 0, &mHeadAttenuation));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Tail");
    list->append(DvProperty(this, "mTailPoint", PT::Vector3, 0, &mTailPoint));
    list->append(DvProperty(this, "mTailAttenuation", PT::F32, 0, &mTailAttenuation));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Relation");
    list->append(DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &readLineParent>(),
                            propertySetter<PT::ClassRef, &writeLineParent>(), kWindParentAttributes));
    list->append(DvProperty(this, "mHeadParentNo", PT::S32, 0, &mHeadParentNo));
    list->append(DvProperty(this, "mTailParentNo", PT::S32, 0, &mTailParentNo));
    appendToolGroupEnd(list, this);
}

void uGrassWindLine::move() {
    // Line winds have no swing oscillator, so the speed is fixed at 1 and mPhase alone sets the
    // pace; getWindAt stays the base's zero.
    advancePhase(1.0f);
    advanceAnimation();
}

void uGrassWindLine::lateMove() {
    if (mpParent.isDead()) {
        mpParent.reset();
        kill();
    }
    const Vector3 head = mpParent.place(mHeadPoint, mHeadParentNo);
    const Vector3 tail = mpParent.place(mTailPoint, mTailParentNo);
    mWorldTail = tail;
    mWorldAxis = sub(head, tail);
    const Vector3 tailLow = grow(tail, -mTailAttenuation);
    const Vector3 headLow = grow(head, -mHeadAttenuation);
    const Vector3 tailHigh = grow(tail, mTailAttenuation);
    const Vector3 headHigh = grow(head, mHeadAttenuation);
    // Both ends have to be compared on every axis, since the end further out need not reach
    // further: tail x 0 with radius 5 and head x 2 with radius 1 give -5 to 5, both from the tail.
    // As position and radius change evenly between the ends, the box also holds everything between
    // them.
    mBounds.first = Vector3{std::min(tailLow.x, headLow.x), std::min(tailLow.y, headLow.y),
                            std::min(tailLow.z, headLow.z), 0.0f};
    mBounds.second = Vector3{std::max(tailHigh.x, headHigh.x), std::max(tailHigh.y, headHigh.y),
                             std::max(tailHigh.z, headHigh.z), 0.0f};
}

bool uGrassWindLine::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    return sphereAround(mBounds, x, y, z, radius);
}

void uGrassWindLine::shiftOrigin(Vector3& offset, Vector3&) {
    if (mpParent.get() != nullptr)
        return;
    // Both ends move by the same offset, so the axis between them and its length stay as they
    // were.
    mHeadPoint = add(mHeadPoint, offset);
    mTailPoint = add(mTailPoint, offset);
}

Vector3Pair* uGrassWindLine::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}

Vector4* uGrassWindLine::getCenter(Vector4* out) {
    *out = asRow(mWorldTail, mTailAttenuation);
    return out;
}

// Read together with getCenter, this gives the radius at a fraction t along the segment as
// centre.w + t x axis.w, the same blend getForceAt uses. A tail of 100 and a head of 40 give -60
// here, and 70 halfway.
Vector4* uGrassWindLine::getAxis(Vector4* out) {
    *out = asRow(mWorldAxis, mHeadAttenuation - mTailAttenuation);
    return out;
}

Vector4* uGrassWindLine::getForceAt(Vector4* out, const Vector3* position) {
    // t is the position projected on the axis, as a fraction from tail (0) to head (1). With the
    // tail at the origin and the axis (10, 0, 0), a position at x 4 gives 40 / 100 = 0.4.
    // Positions past an end clamp to that end, which rounds off the field there.
    const Vector3& axis = mWorldAxis;
    // A segment of no length gives 0/0 here, which the clamp turns into the head's end.
    const f32 t = clampFalloff(dot(sub(*position, mWorldTail), axis) / dot(axis, axis));
    const Vector3 closest = add(mWorldTail, scale(axis, t));
    const f32 radius = mTailAttenuation + (mHeadAttenuation - mTailAttenuation) * t;
    return radialForce(*this, out, sub(*position, closest), radius);
}

// ---- global ----

uGrassWindGlobal::uGrassWindGlobal() {
    mEffectType = kGlobal;
}

void uGrassWindGlobal::registerProperties(DvPropertyList* list) {
    uGrassWind::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "mpWind", propertyGetter<PT::ClassRef, &readGridWind>(),
                            propertySetter<PT::ClassRef, &writeGridWind>()));
    list->append(DvProperty(this, "mStiffness", PT::F32, 0, &mStiffness));
    list->append(DvProperty(this, "mDamper", PT::F32, 0, &mDamper));
    list->append(DvProperty(this, "mPhaseCoefficient", PT::F32, 0, &mPhaseCoefficient));
    list->append(DvProperty(this, "mPhaseAttenuation", PT::F32, 0, &mPhaseAttenuation));
}

void uGrassWindGlobal::move() {
    // A grid wind that has ended is dropped, but unlike a point or line wind with a dead parent
    // this wind lives on, with zero force, and can be given another.
    if (!mpWind.empty() && mpWind.alive() == nullptr)
        mpWind.reset();
}

Vector4* uGrassWindGlobal::getDirectionAt(Vector4* out, const Vector3* position) {
    Vector4 force;
    // The direction is derived from a full force query, so it costs as much as getForceAt. A force
    // too weak to normalise is returned as it is, not as a unit vector.
    getForceAt(&force, position);
    const Vector3 v{force.x, force.y, force.z, 0.0f};
    *out = asRow(unitOrSelf(v, length(v)), 0.0f);
    return out;
}

Vector4* uGrassWindGlobal::getForceAt(Vector4* out, const Vector3* position) {
    // Asked until the move drops it; a deleted grid wind reads as none.
    // Only grid winds are ever stored.
    if (const auto* grid = static_cast<const uWind*>(mpWind.get())) {
        const Vector3 force = grid->getWindAt(*position);
        *out = Vector4{force.x, force.y, force.z, 0.0f};
        return out;
    }
    *out = Vector4{};
    return out;
}
