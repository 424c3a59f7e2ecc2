/*
 * Tests a moving sphere, capsule or box against triangles, height field cells and dynamic parts,
 * and keeps the best hit in the query record. An enter function has to run first: it points
 * mpTestPos, mpTestMove and mpTestShape at world values or at copies in a body's space, and writes
 * the swept box. The tests then find the moving shape through these pointers. Contacts at the
 * start are mostly ranked by depth in mNearestDepth, later ones by their fraction of the motion in
 * mNearestTime. Once a depth is recorded, compareHitCandidates admits no later contact.
 */
#include "engine/collision/cast_callbacks.h"

#include "engine/collision/collision_param.h"
#include "engine/collision/height_field.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/sweep_face_names.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/height_cells.h"
#include "engine/geometry/plane_cell_contacts.h"
#include "engine/geometry/triangle_box_contacts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

using Cast = sCollision::ScrCollisionInfoCastConvex;

namespace cast_query {
namespace {

// Compared mostly with squared lengths, so a vector counts as zero below a length of about
// 0.000345.
constexpr f32 kEpsilon = 1.1920929e-7f;

Vector3 of(const Float3& f) {
    return {f.x, f.y, f.z, 0.0f};
}
Float3 float3(const Vector3& v) {
    return {v.x, v.y, v.z};
}
Vector3 vmin(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}
Vector3 vmax(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}
Vector3 grow(const Vector3& a, f32 by) {
    return {a.x + by, a.y + by, a.z + by, 0.0f};
}

// The distance starts at FLT_MAX so that a solver which leaves the contact unfilled cannot pass
// for a touch: boxTestTriangle reads the distance even after the contact test has returned false.
GeomContact freshContact() {
    GeomContact c;
    clearContact(c);
    c.distance = FLT_MAX;
    return c;
}

// The box (lo, hi) placed at the current start and swept over the current motion.
void writeSweptBox(DvGeometry* out, const Vector3& lo, const Vector3& hi, const Vector3& m) {
    if (out == nullptr || out->mType != GeomType::AABB)
        return;
    AabbRecord& b = static_cast<DvGeomAABB*>(out)->mAABB;
    // Taking the minimum and maximum over start and end handles motion of either sign: x from 0 to
    // 1 moved by -3 gives -3 to 1.
    b.minpos = vmin(lo, add(lo, m));
    b.maxpos = vmax(hi, add(hi, m));
}

// Both conditions are needed for the body-space path. When either fails, the enter functions fall
// back to world space.
bool transformedBody(const sCollision::SbcInfo* body) {
    return body != nullptr && body->mMovable != 0 && body->mpWorldToLocal != nullptr;
}

// The pointers lead into d itself, so a query record copied after this would still read its
// position and motion from the old one.
void pointAtWorld(cast_query::Info* d) {
    d->mpTestPos = &d->mPos;
    d->mpTestMove = &d->mMove;
    d->mpTestShape = d->mpShape;
}
void pointAtBody(cast_query::Info* d) {
    d->mpTestPos = &d->mTestPos;
    d->mpTestMove = &d->mTestMove;
    d->mpTestShape = d->mpWorkShape;
}

const SphereRecord& sphereOf(const DvGeometry* s) {
    return static_cast<const DvGeomSphere*>(s)->mSphere;
}
const CapsuleRecord& capsuleOf(const DvGeometry* s) {
    return static_cast<const DvGeomCapsule*>(s)->mCapsule;
}

// The edge flags of a record: a mesh face's own, 1 for anything else.
void edgeFlags(const sCollision::SbcInfo& h, bool out[3]) {
    // A zero byte counts as set, and otherwise bit 1 decides: 0, 2 and 3 give true, 1 gives false.
    for (u32 k = 0; k < 3; ++k) {
        const u8 byte = h.mpMeshPart != nullptr && h.mpFace != nullptr ? h.mpFace->mEdge[k] : 0;
        out[k] = byte == 0 || (byte & 2u) != 0;
    }
}

// A corner or normal that is NaN or infinite turns every contact with the triangle into NaN: such a
// triangle is never hit.
// `n`: the face's normal, read once by the caller for the tests after this one.
bool finiteTriangle(const TriangleRecord& tri, const Vector3& n) {
    for (const Vector3& v : {tri.p0, tri.p1, tri.p2, n})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

// Reads the normal itself, for a caller that has not fetched it yet.
bool finiteTriangle(const TriangleRecord& tri, const sCollision::SbcInfo& h) {
    Vector3 n{};
    h.getNormal(&n);
    return finiteTriangle(tri, n);
}

// A contact the solvers could not resolve (a NaN normal or point from a degenerate pair) is no hit.
bool finiteContact(const GeomContact& c) {
    for (const Vector3& v : {c.pos, c.normal})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return std::isfinite(c.distance) && std::isfinite(c.toi);
}

// A penetrating hit on a mesh part already held: further mesh triangles are not tested.
bool holdsPenetration(const Cast& d) {
    // storeStatic has already taken 0.001 off the distance, so a start contact that merely
    // touches, with distance 0, also counts as penetration here.
    return d.mHit.mpMeshPart != nullptr && d.mContact.distance < 0.0f;
}

// Writes what both kinds of hit share, but leaves mNearestTime, mNearestDepth and mFlgEdge to the
// two callers. The stored normal is the contact normal turned round, while the plane is the face's
// own, n with d0.
void storeCommon(Cast& d, const sCollision::SbcInfo& h, const GeomContact& c, const Vector3& n, f32 d0) {
    d.mContact = c;
    d.mContact.bFind = true;
    d.mNearestPoint = {c.pos.x, c.pos.y, c.pos.z, 0.0f};
    d.mNearestNormal = scale(c.normal, -1.0f);
    d.mNearestPlane[0] = n.x;
    d.mNearestPlane[1] = n.y;
    d.mNearestPlane[2] = n.z;
    d.mNearestPlane[3] = d0;
    // Copied by value, because the next enter function can repoint mpTestPos and mpTestMove or
    // overwrite the body-space values behind them.
    d.mHitTestPos = *d.mpTestPos;
    d.mHitTestMove = *d.mpTestMove;
    d.mHit = h;
    d.mFlgRecorded = 1;
}

// A contact at the start: ranked by depth, stored 0.001 deeper.
void storeStatic(Cast& d, const sCollision::SbcInfo& h, const GeomContact& c, const Vector3& n, f32 d0,
                 u8 edge) {
    storeCommon(d, h, c, n, d0);
    d.mNearestTime = 0.0f;
    // The extra 0.001 keeps nearly equal contacts from replacing each other. A contact at -0.02 is
    // stored as -0.021, so one at -0.0205 loses the later depth comparison and one at -0.03 wins
    // it.
    d.mContact.distance = c.distance - 0.001f;
    d.mNearestDepth = d.mContact.distance;
    d.mFlgEdge = edge;
}

// Leaves mNearestDepth alone. It stays at FLT_MAX while only moving hits are held, which keeps
// compareHitCandidates open for nearer ones.
void storeMoving(Cast& d, const sCollision::SbcInfo& h, const GeomContact& c, const Vector3& n, f32 d0, f32 f,
                 u8 edge) {
    storeCommon(d, h, c, n, d0);
    d.mNearestTime = f;
    d.mFlgEdge = edge;
}

sCollision* systemOf(void* receiver) {
    return receiver != nullptr ? static_cast<sCollision*>(receiver) : sCollision::spInstance;
}

// A query without parameters is treated as one that rejects contacts starting behind a face.
bool rejectBehind(const cast_query::Info& d) {
    return d.mpParam == nullptr || d.mpParam->mRejectStartInside != 0;
}

// The cell the visitor points at: its four corners, triangles and record.
struct Cell {
    const HeightFieldQuad* quad = nullptr;
    Vector3 tri0[3], tri1[3], c00, c01, c10, c11;
};

// Fails, and the cell tests then report no hit, when there is no current hit, system, field
// resource or cell record, or when the height field handle is negative.
bool cellOf(sCollision::QueryVisitor* v, Cell* out) {
    sCollision::SbcInfo* c = v != nullptr ? v->mpCurrentHit : nullptr;
    sCollision* system = sCollision::spInstance;
    if (c == nullptr || system == nullptr || c->mHeightFieldHandle < 0)
        return false;
    sCollision::cSbcHeightField::cHeightField* entry =
        system->getHeightFieldEntry(static_cast<u32>(c->mHeightFieldHandle));
    const rCollisionHeightField* field = entry != nullptr ? entry->mpResource : nullptr;
    if (field == nullptr)
        return false;
    const u32 index = field->getCellIndex(c->mCellX, c->mCellZ);
    out->quad = field->getQuadRecord(index);
    if (out->quad == nullptr)
        return false;
    field->getTriangleVertices(out->tri0, out->tri1, &out->c00, &out->c01, &out->c10, &out->c11, index);
    return true;
}

// Only valid for a flat cell: the height comes from one corner and the outline from two opposite
// ones.
CellRect rectOf(const Cell& c) {
    CellRect r;
    r.c0 = {c.c00.x, c.c00.z};
    r.c1 = {c.c00.x, c.c11.z};
    r.c2 = {c.c11.x, c.c00.z};
    r.c3 = {c.c11.x, c.c11.z};
    r.y = c.c00.y;
    return r;
}

// The shared tail of the two cell tests.
s32 recordCell(sCollision::QueryVisitor* v, Cast& d, const Cell& cell, const GeomContact& k, u32 region,
               const Vector3& n, f32 d0, bool negate) {
    const f32 len = length(*d.mpTestMove);
    // A contact found without motion is at the start.
    const f32 f = len > 0.0f ? k.toi / len : 0.0f;
    if (!(f <= d.mNearestTime))
        return 0;
    sCollision::SbcInfo* rec = v->mpCurrentHit;
    // Set on the visitor's record before that record is copied into mHit, so that both name the
    // same triangle of the cell.
    rec->mCellTriangle = getTriangleRegion(cell.tri0[0], cell.tri0[1], cell.tri0[2], k.pos) == 0 ? 0 : 1;
    d.mContact = k;
    d.mContact.bFind = true;
    d.mNearestPoint = {k.pos.x, k.pos.y, k.pos.z, 0.0f};
    // The sphere test asks for the contact normal to be turned round and the capsule test for it
    // as it is, so negate has to match the sweep that filled k.
    d.mNearestNormal = negate ? scale(k.normal, -1.0f) : Vector3{k.normal.x, k.normal.y, k.normal.z, 0.0f};
    d.mNearestPlane[0] = n.x;
    d.mNearestPlane[1] = n.y;
    d.mNearestPlane[2] = n.z;
    d.mNearestPlane[3] = d0;
    d.mHitTestPos = *d.mpTestPos;
    d.mHitTestMove = *d.mpTestMove;
    d.mHit = *rec;
    d.mNearestTime = f;
    d.mFlgEdge = region != 0 ? 1 : 0;
    d.mFlgRecorded = 1;
    return 1;
}

} // namespace
} // namespace cast_query

// The result is a shared scratch object, chosen by shape type, copy number and thread index. A
// later call with the same three overwrites it, so use it at once and give shapes needed together
// different copy numbers. A null shape, a copy number out of range or a type not listed gives
// null.
DvGeometry* sCollision::getTranslatedScratchShape(const DvGeometry* shape, u32 copy, const Vector3& offset) {
    if (shape == nullptr || copy >= kScratchCopies)
        return nullptr;
    const u32 slot = getCollisionThreadIndex();
    // The fourth component is cleared so that it cannot leak into the points' own.
    const Vector3 o{offset.x, offset.y, offset.z, 0.0f};
    switch (shape->mType) {
    case GeomType::LineSegment: {
        DvGeomLineSegment& s = scratchSegment(copy, slot);
        s.mLineSegment = static_cast<const DvGeomLineSegment*>(shape)->mLineSegment;
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        s.mLineSegment.p0 = add(s.mLineSegment.p0, o);
        s.mLineSegment.p1 = add(s.mLineSegment.p1, o);
        return &s;
    }
    case GeomType::Sphere: {
        DvGeomSphere& s = scratchSphere(copy, slot);
        s.mSphere = cast_query::sphereOf(shape);
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        s.mSphere.pos = cast_query::float3(add(cast_query::of(s.mSphere.pos), o));
        return &s;
    }
    case GeomType::Capsule: {
        DvGeomCapsule& s = scratchCapsule(copy, slot);
        s.mCapsule = cast_query::capsuleOf(shape);
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        s.mCapsule.p0 = add(s.mCapsule.p0, o);
        s.mCapsule.p1 = add(s.mCapsule.p1, o);
        return &s;
    }
    case GeomType::AABB: {
        DvGeomAABB& s = scratchAABB(copy, slot);
        s.mAABB = static_cast<const DvGeomAABB*>(shape)->mAABB;
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        s.mAABB.minpos = add(s.mAABB.minpos, o);
        s.mAABB.maxpos = add(s.mAABB.maxpos, o);
        return &s;
    }
    case GeomType::OBB: {
        DvGeomOBB& s = scratchOBB(copy, slot);
        s.mOBB = static_cast<const DvGeomOBB*>(shape)->mOBB;
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        // Moving a box with its own axes only changes the translation row; the axes and the extent
        // stay.
        s.mOBB.coord.m[3][0] += o.x;
        s.mOBB.coord.m[3][1] += o.y;
        s.mOBB.coord.m[3][2] += o.z;
        return &s;
    }
    case GeomType::Triangle: {
        DvGeomTriangle& s = scratchTriangle(copy, slot);
        s.mTriangle = static_cast<const DvGeomTriangle*>(shape)->mTriangle;
        s.mMargin = static_cast<const DvGeomConvex*>(shape)->mMargin;
        s.mTriangle.p0 = add(s.mTriangle.p0, o);
        s.mTriangle.p1 = add(s.mTriangle.p1, o);
        s.mTriangle.p2 = add(s.mTriangle.p2, o);
        return &s;
    }
    default:
        return nullptr;
    }
}

// Breaks a near tie by surface kind. It returns 1 when only the recorded hit is a floor, 2 when
// only the new one is, and 0 when both or neither are. A difference above 0.001 also gives 0, so
// distance then decides alone.
s32 sCollision::compareFloorKinds(f32 distance, const Vector3* direction, const SbcInfo* hit,
                                  const ScrCollisionInfoCastConvex* query, const Vector3* other,
                                  f32 tolerance, f32 difference) const {
    (void)distance;
    (void)other;
    (void)tolerance;
    if (difference > 0.001f || query == nullptr)
        return 0;
    const u16 mode =
        query->mpParam != nullptr ? static_cast<u16>(query->mpParam->mResponseFlags & 0xFFFFu) : 0;
    const Vector3 up{0.0f, -direction->y, 0.0f, 0.0f};
    const u32 k1 = classifyHit(mode, &up, hit != nullptr ? hit->getAttribute() : 0x3FFFFFFFu);
    Vector3 best;
    query->getWorldHitNormal(&best, query->mHit);
    const u32 k2 = classifyHit(mode, &best, query->mHit.getAttribute());
    const bool floor1 = (k1 & 1u) != 0, floor2 = (k2 & 1u) != 0;
    if (!floor1 && floor2)
        return 1;
    if (floor1 && !floor2)
        return 2;
    return 0;
}

// Decides whether a moving contact may replace the recorded one, with distance as a fraction of
// the motion. It refuses a distance of exactly 0 and anything once a start contact is held, so
// callers must deal with start contacts before asking.
bool sCollision::compareHitCandidates(f32 distance, const Vector3* direction, const SbcInfo* hit,
                                      const ScrCollisionInfoCastConvex* query, const Vector3* other,
                                      f32 tolerance) const {
    // A NaN distance is never nearer than what is recorded.
    if (distance == 0.0f || std::isnan(distance) || query == nullptr || query->mNearestDepth != FLT_MAX)
        return false;
    const f32 best = query->mNearestTime;
    // A nearer contact loses only to a recorded floor that is almost level with it. With 0.5
    // recorded as a floor, a non-floor at 0.4995 is refused and one at 0.498 is accepted.
    if (distance <= best)
        return compareFloorKinds(distance, direction, hit, query, other, tolerance, best - distance) != 1;
    const s32 r = compareFloorKinds(distance, direction, hit, query, other, tolerance, distance - best);
    if (r == 2)
        return true;
    if (r == 1)
        return false;
    // A slightly later contact can still replace an edge hit if it meets its face squarely, that
    // is if its normal is exactly the face normal turned round. The triangle tests pass mSkin as
    // the tolerance.
    return query->mFlgEdge != 0 && direction->x == -other->x && direction->y == -other->y &&
           direction->z == -other->z && distance - best <= tolerance;
}

namespace cast_query {

// Says whether a triangle is too small or too narrow to be tested: an edge of almost no length,
// two edges in one line, or a tiny area.
bool isThinTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = sub(b, a), bc = sub(c, b), ca = sub(a, c);
    const f32 abab = dot(ab, ab), bcbc = dot(bc, bc);
    if (abab < kEpsilon || bcbc < kEpsilon || dot(ca, ca) < kEpsilon)
        return true;
    // Two edges whose angle's cosine squared is 0.99 or less are far from the parallel test's
    // bound, whatever the rounding of either form: the roots and quotients are not needed to say so.
    // A product past the floats (or a NaN) fails the check and takes the full test.
    const f32 abbc = dot(ab, bc), lengths = abab * bcbc;
    const bool angled = abbc * abbc <= 0.99f * lengths && lengths <= FLT_MAX;
    if (!angled && std::fabs(dot(normalised(ab), normalised(bc))) >= 0.9999999f)
        return true;
    // The cross product's length is twice the area, so this refuses areas below 0.005. Legs of 1
    // and 0.005 give 0.005, squared 0.000025, and count as thin although the angle test lets them
    // through.
    const Vector3 x = cross(sub(c, a), ab);
    return dot(x, x) < 1e-4f;
}

// The box is padded by 0.01 but the extent is not: radius 0.5 at x = 2 gives 1.49 to 2.51 and an
// extent of 0.5.
void sphereToBounds(const SphereRecord& sphere, Info* d) {
    const Vector3 c = of(sphere.pos);
    d->mShapeBoxMin = grow(c, -(sphere.r + 0.01f));
    d->mShapeBoxMax = grow(c, sphere.r + 0.01f);
    d->mShapeExtent = {sphere.r, sphere.r, sphere.r, 0.0f};
}

// Copies everything behind the first pointer, the usual place of the virtual table pointer, so the
// destination keeps its own dispatch. size counts from the start of the object and must not exceed
// either one.
void copyShapeBody(DvGeometry* destination, const DvGeometry* source, u32 size) {
    constexpr u32 kHead = sizeof(void*);
    if (size <= kHead || destination == nullptr || source == nullptr)
        return;
    std::memcpy(reinterpret_cast<u8*>(static_cast<void*>(destination)) + kHead,
                reinterpret_cast<const u8*>(static_cast<const void*>(source)) + kHead, size - kHead);
}

// The shape's record is relative to the query position, so the centre is the sum of both. The
// pointers are set even when the shape is no sphere; only the swept box is then left unwritten.
s32 sphereEnterWorld(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    pointAtWorld(d);
    if (d->mpShape != nullptr && d->mpShape->mType == GeomType::Sphere) {
        const SphereRecord& s = sphereOf(d->mpShape);
        const Vector3 c = add(d->mPos, of(s.pos));
        writeSweptBox(boxOut, grow(c, -s.r), grow(c, s.r), d->mMove);
    }
    return 0;
}

// Moves the query into the body's space, so that the triangles need no transform. Without a usable
// transform or a sphere to work in, it runs the world version.
s32 sphereEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d) {
    if (!transformedBody(body) || d->mpWorkShape == nullptr || d->mpWorkShape->mType != GeomType::Sphere)
        return sphereEnterWorld(receiver, boxOut, body, d);
    const Matrix44& w = *body->mpWorldToLocal;
    // A position passes true to rowTimes and a motion or offset false, because the body's
    // translation may only enter once. The shape's centre is an offset too, since the start is
    // added to it later.
    d->mTestPos = rowTimes(d->mPos, w, true);
    d->mTestMove = rowTimes(d->mMove, w, false);
    const SphereRecord& s = sphereOf(d->mpShape);
    SphereRecord& local = static_cast<DvGeomSphere*>(d->mpWorkShape)->mSphere;
    local.pos = float3(rowTimes(of(s.pos), w, false));
    // The radius is taken over unchanged, which is right only while the matrix does not scale.
    local.r = s.r;
    pointAtBody(d);
    const Vector3 c = add(d->mTestPos, of(local.pos));
    writeSweptBox(boxOut, grow(c, -local.r), grow(c, local.r), d->mTestMove);
    return 0;
}

s32 capsuleEnterWorld(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    pointAtWorld(d);
    if (d->mpShape != nullptr && d->mpShape->mType == GeomType::Capsule) {
        const CapsuleRecord& c = capsuleOf(d->mpShape);
        writeSweptBox(boxOut, grow(add(d->mPos, vmin(c.p0, c.p1)), -c.r),
                      grow(add(d->mPos, vmax(c.p0, c.p1)), c.r), d->mMove);
    }
    return 0;
}

s32 capsuleEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d) {
    if (!transformedBody(body) || d->mpWorkShape == nullptr || d->mpWorkShape->mType != GeomType::Capsule)
        return capsuleEnterWorld(receiver, boxOut, body, d);
    const Matrix44& w = *body->mpWorldToLocal;
    d->mTestPos = rowTimes(d->mPos, w, true);
    // The motion is the difference of the two transformed ends, so the body's translation cancels
    // out.
    d->mTestMove = sub(rowTimes(d->mEndPos, w, true), d->mTestPos);
    const CapsuleRecord& c = capsuleOf(d->mpShape);
    CapsuleRecord& local = static_cast<DvGeomCapsule*>(d->mpWorkShape)->mCapsule;
    local.p0 = rowTimes(c.p0, w, false);
    local.p1 = rowTimes(c.p1, w, false);
    local.r = c.r;
    pointAtBody(d);
    if (boxOut != nullptr && boxOut->mType == GeomType::AABB)
        static_cast<Cast*>(d)->getSweptBox(&static_cast<DvGeomAABB*>(boxOut)->mAABB);
    return 0;
}

s32 boxEnterWorld(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    pointAtWorld(d);
    if (d->mpShape != nullptr && d->mpShape->mType == GeomType::AABB) {
        const AabbRecord& b = static_cast<const DvGeomAABB*>(d->mpShape)->mAABB;
        writeSweptBox(boxOut, add(d->mPos, b.minpos), add(d->mPos, b.maxpos), d->mMove);
    }
    return 0;
}

// An axis-aligned box is generally no longer aligned in the body's space, so it becomes an
// oriented box in mpWorkShape. boxTestTriangle then tells the two cases apart by the type of
// mpTestShape.
s32 boxEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d) {
    if (!transformedBody(body) || d->mpWorkShape == nullptr || d->mpWorkShape->mType != GeomType::OBB ||
        d->mpShape == nullptr || d->mpShape->mType != GeomType::AABB)
        return boxEnterWorld(receiver, boxOut, body, d);
    const Matrix44& w = *body->mpWorldToLocal;
    const AabbRecord& b = static_cast<const DvGeomAABB*>(d->mpShape)->mAABB;
    ObbRecord& obb = static_cast<DvGeomOBB*>(d->mpWorkShape)->mOBB;
    for (u32 r = 0; r < 3; ++r) {
        // Each row of the matrix is a world axis as the body sees it, so the rows serve directly
        // as the box's axes.
        for (u32 k = 0; k < 3; ++k)
            obb.coord.m[r][k] = w.m[r][k];
        obb.coord.m[r][3] = 0.0f;
    }
    // A box from (-1, 0, -1) to (1, 2, 1) has the centre (0, 1, 0) and the extent (1, 1, 1).
    const Vector3 centre = scale(add(b.minpos, b.maxpos), 0.5f);
    // The offset of the box from the start turns with the body, like a sphere's centre.
    const Vector3 turned = rowTimes(centre, w, false);
    // Holds only the turned offset and not the start, because boxTestTriangle adds mpTestPos to
    // this row.
    obb.coord.m[3][0] = turned.x;
    obb.coord.m[3][1] = turned.y;
    obb.coord.m[3][2] = turned.z;
    obb.coord.m[3][3] = 1.0f;
    obb.extent = sub(b.maxpos, centre);
    d->mTestPos = rowTimes(d->mPos, w, true);
    d->mTestMove = rowTimes(d->mMove, w, false);
    pointAtBody(d);
    if (boxOut != nullptr && boxOut->mType == GeomType::AABB) {
        Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
        const Vector3 axis[3] = {{w.m[0][0], w.m[0][1], w.m[0][2], 0.0f},
                                 {w.m[1][0], w.m[1][1], w.m[1][2], 0.0f},
                                 {w.m[2][0], w.m[2][1], w.m[2][2], 0.0f}};
        // The three low bits of i choose the sides: 5 is plus on the first axis, minus on the
        // second and plus on the third. The eight corners together bound the turned box at the
        // start.
        for (u32 i = 0; i < 8; ++i) {
            Vector3 p = add(d->mTestPos, turned);
            p = add(p, scale(axis[0], (i & 1) ? obb.extent.x : -obb.extent.x));
            p = add(p, scale(axis[1], (i & 2) ? obb.extent.y : -obb.extent.y));
            p = add(p, scale(axis[2], (i & 4) ? obb.extent.z : -obb.extent.z));
            lo = vmin(lo, p);
            hi = vmax(hi, p);
        }
        writeSweptBox(boxOut, lo, hi, d->mTestMove);
    }
    return 0;
}

// Tests two faces of a mesh primitive in one sweep and records them as one hit. The record that is
// stored is the caller's h, with the plane of the primitive's first face.
s32 sphereTestMeshQuad(void* receiver, SbcInfo* h, Info* info) {
    Cast& d = *static_cast<Cast*>(info);
    sCollision* system = systemOf(receiver);
    if (system == nullptr || h == nullptr || d.mpTestShape == nullptr ||
        d.mpTestShape->mType != GeomType::Sphere)
        return 0;
    GeomContact k = freshContact();
    u8 flag = 0;
    TriangleRecord tri{};
    f32 side = 0.0f;
    if (!system->sweepSphereFacePair(h, *d.mpTestPos, *d.mpTestMove, sphereOf(d.mpTestShape), &k, &flag, &tri,
                                     &side))
        return 0;
    // The plane is the pair's: its first face's normal through that face's first corner.
    Vector3 n{};
    Vector3 a{};
    {
        // A copy, so that setting mpFace to read the first face does not change the caller's
        // record.
        SbcInfo first = *h;
        const sCollision::Sbc* body = system->mpSbcArray != nullptr
                                          ? system->mpSbcArray->body(static_cast<u32>(h->mBodyIndex))
                                          : nullptr;
        const rCollision* mesh = body != nullptr ? body->mpResource : nullptr;
        if (mesh == nullptr || h->mpMeshPart == nullptr)
            return 0;
        const SbcPrimitive& prim =
            mesh->mpPrimitives[h->mpMeshPart->mFirstPrimitive + static_cast<u32>(h->mPrimitiveIndex)];
        first.mpFace = &mesh->mpFaces[h->mpMeshPart->mFirstFace + prim.mFace[0]];
        first.getNormal(&n);
        Vector3 b{}, c{};
        first.getTriangle(&a, &b, &c);
    }
    const f32 d0 = -dot(n, a);
    const f32 len = length(*d.mpTestMove);
    // A toi other than zero is a hit during the motion and competes by time. Zero means contact at
    // the start, which competes by depth below.
    if (k.toi != 0.0f) {
        const f32 f = len > 0.0f ? k.toi / len : 0.0f;
        if (!system->compareHitCandidates(f, &k.normal, h, &d, &n, d.mSkin))
            return 0;
        storeMoving(d, *h, k, n, d0, f, flag);
        return 1;
    }
    if (rejectBehind(d) && side < 0.0f)
        return 0;
    const bool inFront = side > 0.0f;
    // A contact seen from in front replaces one recorded from behind, whatever their depths. In
    // all other cases the new one has to be deeper.
    if ((d.mFlgBehind == 0 || !inFront) && k.distance >= d.mNearestDepth)
        return 0;
    storeStatic(d, *h, k, n, d0, flag);
    d.mFlgBehind = inFront ? 0 : 1;
    return 1;
}

namespace {

// What the sphere test reads of a face before it sweeps: its triangle, normal and plane, its edge
// flags, and whether the face can be hit at all (finite, and for a mesh face not thin).
struct SphereFace {
    SweptMeshFace face{};
    bool edges[3] = {};
    bool testable = false;
};

SphereFace readSphereFace(const SbcInfo& h) {
    TriangleRecord tri{};
    h.getTriangle(tri);
    Vector3 n{};
    h.getNormal(&n);
    SphereFace f;
    // Only mesh faces are refused for being thin; any other triangle just has to be finite.
    f.testable = finiteTriangle(tri, n) && !(h.isMeshTriangle() && isThinTriangle(tri.p0, tri.p1, tri.p2));
    f.face = sweptMeshFace(tri, n);
    edgeFlags(h, f.edges);
    return f;
}

// The sphere test of a face read by readSphereFace, testable.
s32 sphereCastFace(sCollision* system, const SbcInfo& h, const SweptMeshFace& face, const bool edges[3],
                   const Vector3& motion, const SphereRecord& sphere, Cast& d) {
    if (h.isMeshTriangle() && holdsPenetration(d))
        return 0;
    const Vector3& n = face.n;
    const f32 d0 = face.d;
    GeomContact k = freshContact();
    u8 e = 0;
    if (!sCollision::sweepSphereFace(sphere, motion, face, &e, &k, edges[0], edges[1], edges[2]))
        return 0;
    if (k.toi != 0.0f) {
        const f32 f = k.toi / length(motion);
        if (!system->compareHitCandidates(f, &k.normal, &h, &d, &n, d.mSkin))
            return 0;
        storeMoving(d, h, k, n, d0, f, e);
        return 1;
    }
    // Signed distance of the sphere's centre from the plane at the start; negative means behind
    // the face.
    const f32 s = dot(n, of(sphere.pos)) + d0;
    if (rejectBehind(d) && s < 0.0f)
        return 0;
    const bool front = s > 0.0f;
    // The same preference as in sphereTestMeshQuad: a front contact displaces a held back contact
    // without comparing depth.
    if (!(d.mFlgBehind != 0 && front) && k.distance >= d.mNearestDepth)
        return 0;
    storeStatic(d, h, k, n, d0, e);
    d.mFlgBehind = front ? 0 : 1;
    return 1;
}

} // namespace

// start is not read, so the sphere must come with the start already added to its centre, as
// sphereTestTriangle does.
s32 sphereCastTriangle(SbcInfo* h, const Vector3& start, const Vector3& motion, const SphereRecord& sphere,
                       Info* info) {
    (void)start;
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || h == nullptr)
        return 0;
    const SphereFace f = readSphereFace(*h);
    if (!f.testable)
        return 0;
    return sphereCastFace(system, *h, f.face, f.edges, motion, sphere, *static_cast<Cast*>(info));
}

s32 sphereTestTriangle(void*, SbcInfo* h, Info* d) {
    if (d->mpTestShape == nullptr || d->mpTestShape->mType != GeomType::Sphere)
        return 0;
    const SphereRecord& s = sphereOf(d->mpTestShape);
    const Vector3 c = add(*d->mpTestPos, of(s.pos));
    return sphereCastTriangle(h, *d->mpTestPos, *d->mpTestMove, SphereRecord{float3(c), s.r}, d);
}

// Does the per-face work once, so that sphereTestListedFace can sweep many spheres against it
// without reading the triangle again. It must run before that test, and again if the face's
// geometry changes.
void prepareListedFace(SweepFaceNames::Face& face) {
    const SphereFace f = readSphereFace(face.named);
    face.attribute = face.named.getAttribute();
    face.face = f.face;
    std::copy(std::begin(f.edges), std::end(f.edges), std::begin(face.edges));
    face.testable = f.testable;
}

s32 sphereTestListedFace(void*, const SweepFaceNames::Face& face, Info* d) {
    if (d->mpTestShape == nullptr || d->mpTestShape->mType != GeomType::Sphere)
        return 0;
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || !face.testable)
        return 0;
    const SphereRecord& s = sphereOf(d->mpTestShape);
    const Vector3 c = add(*d->mpTestPos, of(s.pos));
    return sphereCastFace(system, face.named, face.face, face.edges, *d->mpTestMove,
                          SphereRecord{float3(c), s.r}, *static_cast<Cast*>(d));
}

s32 capsuleTestTriangle(void*, SbcInfo* h, Info* info) {
    Cast& d = *static_cast<Cast*>(info);
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || h == nullptr || d.mpTestShape == nullptr ||
        d.mpTestShape->mType != GeomType::Capsule)
        return 0;
    const Vector3 m = *d.mpTestMove;
    const f32 mlen = length(m);
    // A motion too short to normalise is used as it is; only the sign of its product with the face
    // normal matters below.
    const Vector3 u = mlen < kEpsilon ? m : scale(m, 1.0f / mlen);
    const CapsuleRecord& shape = capsuleOf(d.mpTestShape);
    const CapsuleRecord capsule{add(*d.mpTestPos, shape.p0), add(*d.mpTestPos, shape.p1), shape.r};
    TriangleRecord tri{};
    h->getTriangle(tri);
    Vector3 n{};
    h->getNormal(&n);
    if (!finiteTriangle(tri, n))
        return 0;
    const f32 d0 = -dot(n, tri.p0);
    // Standing still counts as facing, so that a capsule at rest can still report an overlap.
    const bool facing = (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f) || dot(n, u) <= 0.0f;
    if (h->isMeshTriangle() && (isThinTriangle(tri.p0, tri.p1, tri.p2) || holdsPenetration(d)))
        return 0;
    bool edges[3];
    edgeFlags(*h, edges);
    f32 t = FLT_MAX;
    GeomContact k = freshContact();
    u8 flag = 0;
    // The time recorded so far goes in as well as the motion, and edge flags decide which edges
    // take part.
    if (!sCollision::sweepCapsuleFace(capsule, tri, n, m, d.mNearestTime, &t, &k, &flag, edges[0], edges[1],
                                      edges[2]))
        return 0;
    if (facing && k.distance < 0.0f) {
        if (rejectBehind(d)) {
            f32 s = 0.0f;
            sqDistTriangleSegment(tri, SegmentRecord{capsule.p0, capsule.p1}, &s);
            const Vector3 axis = sub(capsule.p1, capsule.p0);
            const f32 len = length(axis);
            const Vector3 p = len < kEpsilon ? capsule.p0 : add(capsule.p0, scale(axis, s / len));
            if (dot(n, p) + d0 < 0.0f)
                return 0;
        }
        if (k.distance >= d.mNearestDepth)
            return 0;
        storeStatic(d, *h, k, n, d0, flag);
        return 1;
    }
    // An overlap at the start is already held, and no moving contact may replace it.
    if (d.mNearestDepth != FLT_MAX)
        return 0;
    // Motions shorter than about 0.001, or leading away from the face, give no moving hit. This
    // also keeps the division by mlen below well away from zero.
    if (dot(m, m) < 1.0000001e-6f || dot(n, u) > 0.0f)
        return 0;
    const f32 f = k.toi / mlen;
    // Touching at the start is taken without asking compareHitCandidates, which would refuse a
    // fraction of 0. It is stored as a moving hit at time 0, so mNearestDepth stays at FLT_MAX.
    if (k.toi == 0.0f && k.distance <= 0.0f) {
        k.distance = 0.0f;
    } else if (!system->compareHitCandidates(f, &k.normal, h, &d, &n, d.mSkin)) {
        return 0;
    }
    storeMoving(d, *h, k, n, d0, f, flag);
    return 1;
}

// Tries a contact at the start first and sweeps only when there is none. An aligned box is tested
// in world space and an oriented one in the body's space, so triangle and normal have to be
// fetched to match.
s32 boxTestTriangle(void*, SbcInfo* h, Info* info) {
    Cast& d = *static_cast<Cast*>(info);
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || h == nullptr || d.mpTestShape == nullptr)
        return 0;
    TriangleRecord tri{};
    h->getTriangle(tri);
    if (!finiteTriangle(tri, *h))
        return 0;
    if (h->isMeshTriangle() && (isThinTriangle(tri.p0, tri.p1, tri.p2) || holdsPenetration(d)))
        return 0;
    const Vector3 m = *d.mpTestMove;
    const bool aligned = d.mpTestShape->mType == GeomType::AABB;
    if (!aligned && d.mpTestShape->mType != GeomType::OBB)
        return 0;
    Vector3 n{};
    AabbRecord box{};
    ObbRecord obb{};
    if (aligned) {
        // The box stayed in world space but the triangle belongs to a body with its own transform,
        // so it is the triangle that moves.
        if (h->mMovable != 0 && h->mpLocalToWorld != nullptr) {
            tri.p0 = rowTimes(tri.p0, *h->mpLocalToWorld, true);
            tri.p1 = rowTimes(tri.p1, *h->mpLocalToWorld, true);
            tri.p2 = rowTimes(tri.p2, *h->mpLocalToWorld, true);
            h->getWorldNormal(&n);
        } else {
            h->getNormal(&n);
        }
        const AabbRecord& b = static_cast<const DvGeomAABB*>(d.mpTestShape)->mAABB;
        box = {add(*d.mpTestPos, b.minpos), add(*d.mpTestPos, b.maxpos)};
    } else {
        h->getNormal(&n);
        obb = static_cast<const DvGeomOBB*>(d.mpTestShape)->mOBB;
        obb.coord.m[3][0] += d.mpTestPos->x;
        obb.coord.m[3][1] += d.mpTestPos->y;
        obb.coord.m[3][2] += d.mpTestPos->z;
    }
    // A box leaving the face is skipped. One at rest or sliding along the face gives a product of
    // 0 and is still tested.
    if (dot(n, m) > 0.0f)
        return 0;
    const f32 d0 = -dot(n, tri.p0);
    GeomContact c1 = freshContact();
    const bool touching =
        aligned ? contactTriangleAABB(tri, box, nullptr, &c1) : contactTriangleOBB(tri, obb, nullptr, &c1);
    bool takeStatic = touching;
    // A gap under 0.001 counts as touching: 0.0005 becomes distance 0 and is handled as a start
    // contact without a sweep.
    if (!touching && c1.distance < 0.001f) {
        c1.distance = 0.0f;
        takeStatic = true;
    }
    if (!takeStatic) {
        GeomContact c2 = freshContact();
        bool swept;
        if (aligned) {
            swept = sweepAABBTriangle(box, tri, m, nullptr, &c2, nullptr, 0.00001f, 0.00001f);
        } else {
            DvCollisionGjk gjk(0.002f, 64, 0.001f, 0.001f);
            GeomContact other = freshContact();
            swept = gjk.gjkSweep(obb, tri, m, &c2, &other, true);
            // This sweep gives a fraction of the motion where the aligned one gives a length.
            // Scaling it lets both share the code below, which divides by the length again.
            c2.toi *= length(m);
        }
        if (!swept)
            return 0;
        const f32 travel = c2.toi;
        if (travel == 0.0f && c2.distance == 0.0f) {
            c1.distance = 0.0f;
        } else if (travel < 0.0f || c2.distance >= 0.0f) {
            const f32 len = length(m);
            const f32 f = len > 0.0f ? travel / len : 0.0f;
            if (!system->compareHitCandidates(f, &c2.normal, h, &d, &n, d.mSkin))
                return 0;
            if (!finiteContact(c2))
                return 0;
            // The sum vanishes when the contact normal is the face normal turned round, which
            // marks a face hit. For a face normal (0, 1, 0), the contact normal (0, -1, 0) gives
            // 0, while (-0.6, -0.8, 0) gives a squared length of 0.4 and is flagged as an edge.
            const Vector3 s = add(c2.normal, n);
            storeMoving(d, *h, c2, n, d0, f, dot(s, s) > kEpsilon ? 1 : 0);
            return 1;
        }
    }
    if (!(c1.distance < d.mNearestDepth) || !finiteContact(c1))
        return 0;
    const Vector3 s = add(c1.normal, n);
    storeStatic(d, *h, c1, n, d0, dot(s, s) > kEpsilon ? 1 : 0);
    return 1;
}

// Chooses the sweep by the cell's flags: a level rectangle if flat, a sloped quad if planar. A
// cell with neither flag gives no hit here.
s32 sphereTestHeightCell(void*, sCollision::QueryVisitor* v, Info* info) {
    Cast& d = *static_cast<Cast*>(info);
    Cell cell;
    if (d.mpTestShape == nullptr || d.mpTestShape->mType != GeomType::Sphere || !cellOf(v, &cell))
        return 0;
    const SphereRecord& s = sphereOf(d.mpTestShape);
    const SphereRecord ball{float3(add(*d.mpTestPos, of(s.pos))), s.r};
    const Vector3 m = *d.mpTestMove;
    GeomContact k = freshContact();
    u32 region = 0;
    Vector3 n;
    f32 d0;
    if (cell.quad->mFlat != 0) {
        if (!sweepSphereCellRect(ball, rectOf(cell), m, &k, &region, true))
            return 0;
        n = {0.0f, 1.0f, 0.0f, 0.0f};
        // With the normal straight up, the plane's offset is just the negated height.
        d0 = -cell.c00.y;
    } else if (cell.quad->mPlanar != 0) {
        CellQuad q;
        q.set(cell.c00, cell.c01, cell.c10, cell.c11, cell.quad->mRecord.mNormal0);
        // Without real motion there is no direction to sweep along, so a plain contact test takes
        // its place.
        const bool hit = dot(m, m) >= kEpsilon ? sweepSphereCellQuad(ball, q, m, &k, &region, true)
                                               : contactSphereCell(ball, q, &k, &region);
        if (!hit)
            return 0;
        n = of(q.n);
        d0 = q.d;
    } else {
        return 0;
    }
    return recordCell(v, d, cell, k, region, n, d0, true);
}

// Follows the sphere's version, except that the capsule sweeps are called whatever the length of
// the motion and recordCell keeps the contact normal's direction.
s32 capsuleTestHeightCell(void*, sCollision::QueryVisitor* v, Info* info) {
    Cast& d = *static_cast<Cast*>(info);
    Cell cell;
    if (d.mpTestShape == nullptr || d.mpTestShape->mType != GeomType::Capsule || !cellOf(v, &cell))
        return 0;
    const CapsuleRecord& c = capsuleOf(d.mpTestShape);
    const CapsuleRecord capsule{add(*d.mpTestPos, c.p0), add(*d.mpTestPos, c.p1), c.r};
    const Vector3 m = *d.mpTestMove;
    GeomContact k = freshContact();
    u32 region = 0;
    Vector3 n;
    f32 d0;
    if (cell.quad->mFlat != 0) {
        if (!sweepCapsuleCellRect(capsule, rectOf(cell), m, k, &region, true))
            return 0;
        n = {0.0f, 1.0f, 0.0f, 0.0f};
        d0 = -cell.c00.y;
    } else if (cell.quad->mPlanar != 0) {
        CellQuad q;
        q.set(cell.c00, cell.c01, cell.c10, cell.c11, cell.quad->mRecord.mNormal0);
        if (!sweepCapsuleCellQuad(capsule, q, m, k, &region, true))
            return 0;
        n = of(q.n);
        d0 = q.d;
    } else {
        return 0;
    }
    return recordCell(v, d, cell, k, region, n, d0, false);
}

// The callback for one part of a moving body. It places the test shape at the start in a scratch
// copy, then tests contact or sweeps, depending on whether there is motion, and lets isNearerHit
// compare the result with the recorded depth and time.
s32 convexTestDynamicPart(void* receiver, sCollision::QueryVisitor*, SbcInfo* h, DvGeometry* partShape,
                          Info* info, uScrollCollisionGeometry*, s32) {
    Cast& d = *static_cast<Cast*>(info);
    sCollision* system = systemOf(receiver);
    if (system == nullptr || partShape == nullptr || h == nullptr)
        return 0;
    // Overwrites scratch copy 5 of this shape type, so partShape must not be that same object. A
    // null test shape or an unsupported type ends the test without a hit.
    DvGeometry* q = system->getTranslatedScratchShape(d.mpTestShape, 5, *d.mpTestPos);
    if (q == nullptr)
        return 0;
    GeomContact k = freshContact();
    const Vector3 m = *d.mpTestMove;
    f32 f;
    if (dot(m, m) < kEpsilon) {
        if (!q->checkContactGeometry(partShape, &k))
            return 0;
        f = 0.0f;
    } else {
        if (!q->sweepGeometry(partShape, &m, &k))
            return 0;
        f = k.toi / length(m);
    }
    if (!sCollision::isNearerHit(d.mNearestDepth, d.mNearestTime, k.distance, f))
        return 0;
    const f32 e = k.distance != 0.0f ? k.distance + 0.001f : 0.0f;
    d.mContact = k;
    d.mContact.bFind = true;
    d.mContact.distance = e;
    d.mHitTestPos = *d.mpTestPos;
    d.mHitTestMove = *d.mpTestMove;
    d.mFlgHit = 1;
    d.mHit = *h;
    d.mNearestTime = f;
    d.mNearestDepth = e;
    d.mNearestPoint = {k.pos.x, k.pos.y, k.pos.z, 0.0f};
    d.mNearestNormal = scale(k.normal, -1.0f);
    // No face is at hand, so the plane is built from the contact: its normal turned round, through
    // the contact point. Normal (0, -1, 0) at (0, 2, 0) gives the plane (0, 1, 0, -2).
    d.mNearestPlane[0] = -k.normal.x;
    d.mNearestPlane[1] = -k.normal.y;
    d.mNearestPlane[2] = -k.normal.z;
    d.mNearestPlane[3] = dot(k.normal, k.pos);
    d.mFlgRecorded = 1;
    return 1;
}

// Passes convexTestDynamicPart on as the callback, together with the receiver and query record it
// will need. The visitor's flag decides whether the part shape or the query shape is used for the
// search.
bool convexTestDynamicBody(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                           uScrollCollisionGeometry* unit, Info* d) {
    if (system == nullptr || v == nullptr)
        return false;
    DvGeometry* shape = v->mFlgAltShape != 0 ? v->mpPartShape : v->mpQueryShape;
    return system->queryScrollGeometry(shape, v, unit, d, receiver, convexTestDynamicPart);
}

} // namespace cast_query
