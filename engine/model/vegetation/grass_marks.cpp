/*
 * Keeps spheres and capsules in world space for the grass system to query. The base constructor
 * and destructor enter and leave the system's mark list, and the derived constructors fill in the
 * world values at once. After that, lateMove rebuilds them from the local points, the parent and
 * the joint numbers, and the getters hand out what it stored. A changed property or a shifted
 * origin therefore reaches the queries with the next lateMove.
 */
#include "engine/model/vegetation/grass_marks.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>

DV_DEFINE_ABSTRACT_CLASS(uGrassMark)
constinit GrassClassRecord<uGrassMarkPoint> uGrassMarkPoint::sDTI{};
constinit GrassClassRecord<uGrassMarkLine> uGrassMarkLine::sDTI{};

namespace grassmarks {
namespace {

using PT = PropertyType;

// Copies the three coordinates and forces the fourth component to 0, whatever the caller left in
// it.
Vector3 point3(const Vector3& v) {
    return Vector3{v.x, v.y, v.z, 0.0f};
}

Vector3 grow(const Vector3& v, f32 by) {
    return Vector3{v.x + by, v.y + by, v.z + by, 0.0f};
}

// Centre (10, 0, 5) with radius 2 gives the corners (8, -2, 3) and (12, 2, 7).
Vector3Pair sphereBox(const Vector3& centre, f32 radius) {
    return Vector3Pair{grow(centre, -radius), grow(centre, radius)};
}

// The box around the spheres at both ends of a capsule.
Vector3Pair capsuleBox(const Vector3& tail, f32 tailRadius, const Vector3& head, f32 headRadius) {
    // Both ends are compared on both sides, since the radii differ and one sphere can swallow the
    // other. With the tail at x 0, radius 5, and the head at x 2, radius 1, the low side is
    // min(-5, 1) = -5 and the high side max(5, 3) = 5, both from the tail.
    const Vector3 tailLow = grow(tail, -tailRadius), headLow = grow(head, -headRadius);
    const Vector3 tailHigh = grow(tail, tailRadius), headHigh = grow(head, headRadius);
    return Vector3Pair{Vector3{std::min(tailLow.x, headLow.x), std::min(tailLow.y, headLow.y),
                               std::min(tailLow.z, headLow.z), 0.0f},
                       Vector3{std::max(tailHigh.x, headHigh.x), std::max(tailHigh.y, headHigh.y),
                               std::max(tailHigh.z, headHigh.z), 0.0f}};
}

// These accessors let the property list reach the parent as a plain object pointer, while the mark
// itself holds a GrassWindParent.
DvObject* readPointParent(uGrassMarkPoint* mark) {
    return mark->mpParent.get();
}
void writePointParent(uGrassMarkPoint* mark, DvObject* unit) {
    mark->mpParent.set(unit);
}
DvObject* readLineParent(uGrassMarkLine* mark) {
    return mark->mpParent.get();
}
void writeLineParent(uGrassMarkLine* mark, DvObject* unit) {
    mark->mpParent.set(unit);
}

} // namespace
} // namespace grassmarks

using namespace grassmarks;

// ---- the base ----

uGrassMark::uGrassMark(u32 effectType) : uGrassEffect(127), mEffectType(effectType) {
    mpResource = nullptr;
    mAnimationSpeed = 1.0f;
    // Only the base part exists at this point: a virtual call on the mark from inside registerMark
    // would reach the base versions.
    if (sGrass* grass = sGrass::spInstance)
        grass->registerMark(this);
}

uGrassMark::~uGrassMark() {
    // The derived part is already destroyed here, and the system may have gone before the mark,
    // hence the test.
    if (sGrass* grass = sGrass::spInstance)
        grass->unregisterMark(this);
}

void uGrassMark::registerProperties(DvPropertyList* list) {
    uGrassEffect::registerProperties(list);
    list->append(DvProperty(this, "mMark", PT::F32, 0, &mMark));
    list->append(DvProperty(this, "mFreeze", PT::F32, 0, &mFreeze));
    list->append(DvProperty(this, "mColorTeak", PT::F32, 0, &mColorTeak));
}

void uGrassMark::move() {
    advanceAnimation();
}

bool uGrassMark::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    // The midpoint of the box and its half diagonal. For a point mark this is wider than the mark
    // itself: radius 2 gives a box with half sides of 2 and a sphere of about 3.46.
    const Vector3 centre = scale(add(mBounds.first, mBounds.second), 0.5f);
    *x = centre.x;
    *y = centre.y;
    *z = centre.z;
    *radius = length(sub(mBounds.second, centre));
    return true;
}

Vector3Pair* uGrassMark::getBounds(Vector3Pair* out) {
    return out;
}

Vector4* uGrassMark::getCenter(Vector4* out) {
    *out = Vector4{};
    return out;
}

// Point marks keep this version, so their axis row is zero: no length and no change of radius.
Vector4* uGrassMark::getAxis(Vector4* out) {
    *out = Vector4{};
    return out;
}

void uGrassMark::dropDeadParent() {
    if (!mpParent.isDead())
        return;
    // Reset comes before kill because lateMove carries on after this returns, and its place calls
    // must then find no dead parent.
    mpParent.reset();
    kill();
}

// ---- point ----

uGrassMarkPoint::uGrassMarkPoint(const Vector3& point, f32 attenuation)
    : uGrassMark(kPointMark), mWorldPoint(point3(point)), mPoint(point3(point)), mAttenuation(attenuation) {
    // Uses the same formula as lateMove, so the first late move of an unmoved mark has a matching
    // box to replace.
    mBounds = sphereBox(mWorldPoint, mAttenuation);
}

void uGrassMarkPoint::registerProperties(DvPropertyList* list) {
    // The base properties go first, so they lead the list ahead of those of the shape.
    uGrassMark::registerProperties(list);
    list->append(DvProperty(this, "mPoint", PT::Vector3, 0, &mPoint));
    list->append(DvProperty(this, "mAttenuation", PT::F32, 0, &mAttenuation));
    appendToolGroup(list, this, "Relation");
    list->append(DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &readPointParent>(),
                            propertySetter<PT::ClassRef, &writePointParent>(),
                            PropertyAttribute::ReferenceOnly));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    appendToolGroupEnd(list, this);
}

void uGrassMarkPoint::lateMove() {
    // A dead parent has to go before place uses the handle, and the box has to follow the world
    // point it is built from.
    dropDeadParent();
    mWorldPoint = mpParent.place(mPoint, mParentNo);
    mBounds = sphereBox(mWorldPoint, mAttenuation);
}

void uGrassMarkPoint::shiftOrigin(Vector3& offset, Vector3&) {
    // With a parent, mPoint is relative to a joint that moves by itself; adding the offset would
    // shift the mark twice.
    if (mpParent.get() == nullptr)
        mPoint = add(mPoint, offset);
}

Vector4* uGrassMarkPoint::getCenter(Vector4* out) {
    *out = Vector4{mWorldPoint.x, mWorldPoint.y, mWorldPoint.z, mAttenuation};
    return out;
}

Vector3Pair* uGrassMarkPoint::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}

// ---- line ----

uGrassMarkLine::uGrassMarkLine(const Vector3& tail, const Vector3& head, f32 attenuation)
    : uGrassMark(kLineMark), mWorldTail(point3(tail)), mWorldAxis(sub(head, tail)), mHeadPoint(point3(head)),
      mTailPoint(point3(tail)), mHeadAttenuation(attenuation), mTailAttenuation(attenuation) {
    mBounds = capsuleBox(mTailPoint, mTailAttenuation, mHeadPoint, mHeadAttenuation);
}

void uGrassMarkLine::registerProperties(DvPropertyList* list) {
    uGrassMark::registerProperties(list);
    // Groups are opened and closed in pairs, so a new property belongs between the two calls of
    // its group.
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
                            propertySetter<PT::ClassRef, &writeLineParent>(),
                            PropertyAttribute::ReferenceOnly));
    list->append(DvProperty(this, "mHeadParentNo", PT::S32, 0, &mHeadParentNo));
    list->append(DvProperty(this, "mTailParentNo", PT::S32, 0, &mTailParentNo));
    appendToolGroupEnd(list, this);
}

void uGrassMarkLine::lateMove() {
    dropDeadParent();
    // Each end goes through its own joint number, so a capsule can stretch between two joints of
    // one parent.
    const Vector3 head = mpParent.place(mHeadPoint, mHeadParentNo);
    const Vector3 tail = mpParent.place(mTailPoint, mTailParentNo);
    mWorldTail = tail;
    // Stored as a difference, so mWorldTail plus mWorldAxis gives the head again. Tail and axis
    // must be updated together.
    mWorldAxis = sub(head, tail);
    mBounds = capsuleBox(tail, mTailAttenuation, head, mHeadAttenuation);
}

void uGrassMarkLine::shiftOrigin(Vector3& offset, Vector3&) {
    // Both ends are shifted or neither, which keeps the length and direction of the capsule.
    if (mpParent.get() != nullptr)
        return;
    mHeadPoint = add(mHeadPoint, offset);
    mTailPoint = add(mTailPoint, offset);
}

Vector4* uGrassMarkLine::getCenter(Vector4* out) {
    *out = Vector4{mWorldTail.x, mWorldTail.y, mWorldTail.z, mTailAttenuation};
    return out;
}

// Adding this row to the centre row gives the head end with its radius: with radii 2 at the tail
// and 5 at the head, the fourth component is 3, and 2 + 3 = 5. It is negative when the head is the
// thinner end.
Vector4* uGrassMarkLine::getAxis(Vector4* out) {
    *out = Vector4{mWorldAxis.x, mWorldAxis.y, mWorldAxis.z, mHeadAttenuation - mTailAttenuation};
    return out;
}

Vector3Pair* uGrassMarkLine::getBounds(Vector3Pair* out) {
    *out = mBounds;
    return out;
}
