/*
 * Moves a sphere, capsule or box from a start towards a target, stops it at the nearest hit, and
 * separately lists what a resting shape overlaps. A cast builds a descriptor around two copies of
 * its shape, a row of callbacks chooses the tests, and a traversal feeds candidates to them. The
 * descriptor is the shared state: beginCastPass readies it, the tests keep the nearest hit in it,
 * and finishCast turns that into a position, a result record and a surface code. The sweeps first
 * try a direct pass over a cached face list and fall back to a visitor. The overlap query uses the
 * same rows, but its callbacks append records to a pool block.
 */
#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

// The sphere, capsule and box casts, and the overlap query that lists what a shape touches into a
// handle of the block pool.

namespace cast_rows {

using Entry = sCollision::QueryVisitor::Entry;

// Drops the w a caller's vector may carry, so that differences and sums of positions keep w at 0.
Vector3 point(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// `pair` decides whether mesh quads get a test of their own. Callbacks not assigned here keep what
// Entry{} gives them.
constexpr Entry sphereRow(bool pair) {
    Entry e{};
    e.testMeshQuad = pair ? cast_query::sphereTestMeshQuad : nullptr;
    e.testTriangle = cast_query::sphereTestTriangle;
    e.enterBody = cast_query::sphereEnterBody;
    e.enterWorld = cast_query::sphereEnterWorld;
    e.testDynamicBody = cast_query::convexTestDynamicBody;
    e.testHeightCell = cast_query::sphereTestHeightCell;
    return e;
}

// Unlike the sphere's row this one sets no testMeshQuad.
constexpr Entry capsuleRow() {
    Entry e{};
    e.testTriangle = cast_query::capsuleTestTriangle;
    e.enterBody = cast_query::capsuleEnterBody;
    e.enterWorld = cast_query::capsuleEnterWorld;
    e.testDynamicBody = cast_query::convexTestDynamicBody;
    e.testHeightCell = cast_query::capsuleTestHeightCell;
    return e;
}

// The sweeps' rows, made once.
constexpr Entry kSweepSphereRow = sphereRow(true);
constexpr Entry kSweepCapsuleRow = capsuleRow();

} // namespace cast_rows

const sCollision::QueryVisitor::Entry& cast_query::sweepSphereRow() {
    return cast_rows::kSweepSphereRow;
}

const sCollision::QueryVisitor::Entry& cast_query::sweepCapsuleRow() {
    return cast_rows::kSweepCapsuleRow;
}

namespace cast_rows {

void fillSphere(Entry& e, bool pair) {
    e = sphereRow(pair);
}

void fillCapsule(Entry& e) {
    e = capsuleRow();
}

// The whole entry is replaced first, so no callback of an earlier row stays behind. Neither a mesh
// quad test nor a height cell test is set for boxes.
void fillBox(Entry& e) {
    e = Entry{};
    e.testTriangle = cast_query::boxTestTriangle;
    e.enterBody = cast_query::boxEnterBody;
    e.enterWorld = cast_query::boxEnterWorld;
    e.testDynamicBody = cast_query::convexTestDynamicBody;
}

// Leaves the row and the descriptor to others: the caller fills mEntry[0], which both indices
// point at, and castConvex or collideGeometry sets mpDescriptor. A null `param` becomes the shared
// default.
void prepare(sCollision::QueryVisitor& v, sCollision* system, sCollision::Param* param) {
    v.mpReceiver = system;
    v.mpParam = param != nullptr ? param : &sCollision::Param::defaultInstance();
    v.mSetupIndex = 0;
    v.mCurrentIndex = 0;
}

// Hits on a movable body are kept in that body's space, so they go through its matrix here; others
// are already in world space and only lose their w. Pass true in `asPoint` for positions and false
// for directions.
Vector3 turned(const Vector3& v, const sCollision::SbcInfo& hit, bool asPoint) {
    if (hit.mMovable != 0 && hit.mpLocalToWorld != nullptr)
        return rowTimes(v, *hit.mpLocalToWorld, asPoint);
    return point(v);
}

// A sphere or capsule cast's shapes and descriptor, from start towards target.
struct SphereCast {
    // `d` must stay the last member: members are built in the order they are declared, and `d` is
    // given the addresses of both shapes. The motion is the whole way from start to target, not a
    // unit direction, so times along it are fractions of that way.
    SphereCast(const Vector3& target, const Vector3& start, const SphereRecord& sphere,
               sCollision::TriangleInfo* result)
        : d(start, sub(point(target), point(start)), &shape, &work, result, 0.01f) {
        // Both copies start out equal. `shape` is the world one, `work` the one for a transformed
        // body's space.
        shape.mSphere = sphere;
        work.mSphere = sphere;
    }
    DvGeomSphere shape;
    DvGeomSphere work;
    sCollision::ScrCollisionInfoCastConvex d;
};

struct CapsuleCast {
    CapsuleCast(const Vector3& target, const Vector3& start, const CapsuleRecord& capsule,
                sCollision::TriangleInfo* result)
        : d(start, sub(point(target), point(start)), &shape, &work, result, 0.01f) {
        shape.mCapsule = capsule;
        work.mCapsule = capsule;
        // Holds the radius on each axis; the length of the capsule's segment is not part of it.
        d.mShapeExtent = {capsule.r, capsule.r, capsule.r, 0.0f};
    }
    DvGeomCapsule shape;
    DvGeomCapsule work;
    sCollision::ScrCollisionInfoCastConvex d;
};

// A sweep over a list of world-space static-body faces, without a visitor: the pass the visitor's
// re-query would run, then castConvex's end. False for any other list, the target and the result
// as they were (the cast's descriptor is then spent).
template <class Cast>
bool sweepWorldFaces(sCollision& system, Cast& c, Vector3* target, const Vector3& start,
                     const CollisionPoolBlock* cached, const sCollision::QueryVisitor::Entry& row,
                     sCollision::Param* param, SweepFaceNames* names, scene_requery::ListedFaceTest listed,
                     u32* code) {
    // An overflowed list lacks the faces the pool had no room for, so a pass over it could miss
    // the nearest hit.
    if (cached == nullptr || cached->mOverflow)
        return false;
    // The same default as in prepare, so both ways of sweeping run with the same parameters.
    sCollision::Param* p = param != nullptr ? param : &sCollision::Param::defaultInstance();
    sCollision::beginCastPass(&c.d, p);
    if (!scene_requery::requeryWorldFaces(system, &c.d, *cached, row, names, listed))
        return false;
    *code = system.finishCast(target, start, &c.d, p);
    // True means the pass was run, not that something was hit: with no hit `code` is 0, and the
    // caller returns that without a second walk.
    return true;
}

} // namespace cast_rows

// Shared by castConvex and sweepWorldFaces so that both start from the same state. It has to run
// before any test. The end is the start plus the whole motion: from x = 1 with a motion of 4 it is
// x = 5.
void sCollision::beginCastPass(ScrCollisionInfoCastConvex* d, Param* param) {
    d->mpParam = param;
    d->reset();
    d->mEndPos = add(d->mPos, d->mMove);
}

// Returns 0 with the target unchanged when an argument is missing, when there is no box to walk,
// or when nothing was hit. The visitor must come with its receiver, parameters and row already
// set.
u32 sCollision::castConvex(Vector3* target, const Vector3& start, TriangleInfo* result, QueryVisitor* v,
                           ScrCollisionInfoCastConvex* d, Traversal traversal) {
    if (target == nullptr || v == nullptr || d == nullptr || traversal == nullptr)
        return 0;
    // The descriptor carries the result record it was built with.
    (void)result;
    // castSphere, castCapsule and castBox hand in a local descriptor, so this pointer is good only
    // until they return. Each cast sets it anew.
    v->mpDescriptor = d;
    beginCastPass(d, v->mpParam);
    DvGeomAABB* box = getCastQueryBox(d, 0, false);
    if (box == nullptr)
        return 0;
    (this->*traversal)(box, v);
    return finishCast(target, start, d, v->mpParam);
}

u32 sCollision::finishCast(Vector3* target, const Vector3& start, ScrCollisionInfoCastConvex* d,
                           Param* param) {
    // With no hit, the target and the result record keep their old contents and the callback is
    // not run.
    if (!d->mContact.bFind)
        return 0;
    // Runs before anything is derived from the hit and gets it by pointer, so a change the
    // callback makes to it shows in the position, the record and the code below.
    if (param != nullptr)
        CollisionCallback::invoke(*param, d, &d->mHit);
    const SbcInfo& hit = d->mHit;
    const Vector3 n = cast_rows::turned(d->mNearestNormal, hit, false);
    const Vector3 s = cast_rows::point(start);
    // The shape stops 0.1 off the contact along the normal. With start x = 0, motion 10, time 0.5
    // and normal x = -1, it ends at 5 - 0.1 = 4.9. With a toi of 0 the motion is ignored: a
    // distance of -0.03 moves it 0.13 along the normal, out of the overlap and on to the same gap.
    Vector3 t = d->mContact.toi != 0.0f ? add(add(s, scale(d->mMove, d->mNearestTime)), scale(n, 0.1f))
                                        // Touching at the start: pushed out.
                                        : add(s, scale(n, 0.1f - d->mContact.distance));
    t.w = 0.0f;
    *target = t;
    // The surface class at the end goes by this plane normal, while `n`, the contact normal,
    // places the target.
    const Vector3 np =
        cast_rows::turned({d->mNearestPlane[0], d->mNearestPlane[1], d->mNearestPlane[2], 0.0f}, hit, false);
    if (d->mpResult != nullptr) {
        TriangleInfo& r = *d->mpResult;
        // Copies just the base part that identifies the hit; the fields of TriangleInfo itself are
        // filled one by one below.
        static_cast<SbcInfo&>(r) = hit;
        r.mHitPos = cast_rows::turned(d->mNearestPoint, hit, true);
        r.mHitNormal = n;
        if (hit.mMovable != 0 && hit.mpLocalToWorld != nullptr) {
            r.mPlane[0] = np.x;
            r.mPlane[1] = np.y;
            r.mPlane[2] = np.z;
            // The fourth plane value belongs to the body's space and does not survive the
            // transform, so it is found again from the world hit point. For a point at y = 3 and
            // normal (0, 1, 0) it is -3, which makes the plane equation 0 at that point.
            r.mPlane[3] = -dot(r.mHitPos, np);
        } else {
            std::memcpy(r.mPlane, d->mNearestPlane, sizeof(r.mPlane));
        }
        r.mCastDistance = d->mContact.toi;
        // Overlap is a negative distance, so the depth comes out positive: -0.02 gives 0.02.
        r.mDepth = -d->mContact.distance;
    }
    // Forced attributes override the normal, and their order matters: a face with both the floor
    // and the wall bit counts as floor. Hits on scroll geometry carry the extra bit 0x20 in every
    // case, as in 0x81 and 0xa1, or 0x204 and 0x224.
    const u32 a = hit.getAttribute();
    const bool scroll = hit.mpScrollGeometry != nullptr;
    if ((a & mForcedFloorMask) != 0)
        return scroll ? 0xa1 : 0x81;
    if ((a & mForcedSlopeMask) != 0)
        return scroll ? 0x122 : 0x102;
    if ((a & mForcedWallMask) != 0)
        return scroll ? 0x224 : 0x204;
    return classifyByNormalY(0, np.y) | (scroll ? 0x20u : 0u);
}

u32 sCollision::castSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                           TriangleInfo* result, QueryVisitor* v, Traversal traversal, bool bounds) {
    // castConvex checks for null too, but the descriptor below already reads the target.
    if (target == nullptr)
        return 0;
    cast_rows::SphereCast c(*target, start, sphere, result);
    if (bounds)
        cast_query::sphereToBounds(sphere, &c.d);
    return castConvex(target, start, result, v, &c.d, traversal);
}

u32 sCollision::castCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                            TriangleInfo* result, QueryVisitor* v, Traversal traversal) {
    if (target == nullptr)
        return 0;
    cast_rows::CapsuleCast c(*target, start, capsule, result);
    return castConvex(target, start, result, v, &c.d, traversal);
}

// Takes no list of its own: the caller puts it in the visitor's mpCachedCandidates first, as
// sweepCapsule does.
u32 sCollision::castCapsuleCached(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                                  TriangleInfo* result, QueryVisitor* v) {
    return castCapsule(target, start, capsule, result, v, &sCollision::requeryCandidates);
}

u32 sCollision::castBox(Vector3* target, const Vector3& start, const AabbRecord& box, TriangleInfo* result,
                        QueryVisitor* v, Traversal traversal) {
    if (target == nullptr)
        return 0;
    DvGeomAABB shape;
    shape.mAABB = box;
    // In a transformed body's space the box is an oriented one.
    DvGeomOBB work;
    // The box is turned into a centre and half extents: corners (0, 0, 0) and (2, 4, 6) give
    // centre (1, 2, 3) and extents (1, 2, 3).
    const Vector3 centre = scale(add(box.minpos, box.maxpos), 0.5f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            work.mOBB.coord.m[r][k] = r == k ? 1.0f : 0.0f;
    // The translation goes in the fourth row, over the identity set above; m[3][3] stays 1.
    work.mOBB.coord.m[3][0] = centre.x;
    work.mOBB.coord.m[3][1] = centre.y;
    work.mOBB.coord.m[3][2] = centre.z;
    work.mOBB.extent = sub(box.maxpos, centre);
    ScrCollisionInfoCastConvex d(start, sub(cast_rows::point(*target), cast_rows::point(start)), &shape,
                                 &work, result, 0.01f);
    return castConvex(target, start, result, v, &d, traversal);
}

u32 sCollision::castSphereQuery(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                                TriangleInfo* result, Param* param) {
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    cast_rows::fillSphere(v.mEntry[0], true);
    return castSphere(target, start, sphere, result, &v, &sCollision::queryScene, true);
}

u32 sCollision::castCapsuleQuery(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                                 TriangleInfo* result, Param* param) {
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    cast_rows::fillCapsule(v.mEntry[0]);
    return castCapsule(target, start, capsule, result, &v, &sCollision::queryScene);
}

u32 sCollision::castBoxQuery(Vector3* target, const Vector3& start, const AabbRecord& box,
                             TriangleInfo* result, Param* param) {
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    cast_rows::fillBox(v.mEntry[0]);
    return castBox(target, start, box, result, &v, &sCollision::queryScene);
}

// mType alone picks the downcast, so it must match the object's real class. Other kinds, oriented
// boxes and line segments among them, return 0 and leave the target alone.
u32 sCollision::castShapeQuery(Vector3* target, const Vector3& start, const DvGeometry* shape,
                               TriangleInfo* result, Param* param) {
    if (shape == nullptr)
        return 0;
    switch (shape->mType) {
    case GeomType::Sphere:
        return castSphereQuery(target, start, static_cast<const DvGeomSphere*>(shape)->mSphere, result,
                               param);
    case GeomType::Capsule:
        return castCapsuleQuery(target, start, static_cast<const DvGeomCapsule*>(shape)->mCapsule, result,
                                param);
    case GeomType::AABB:
        return castBoxQuery(target, start, static_cast<const DvGeomAABB*>(shape)->mAABB, result, param);
    default:
        return 0;
    }
}

u32 sCollision::sweepSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                            const CollisionPoolBlock* cached, TriangleInfo* result, Param* param,
                            SweepFaceNames* names) {
    // This scope has its own descriptor. When the list cannot be handled directly, that descriptor
    // is dropped and castSphere below builds a new one, so nothing from the abandoned pass leaks
    // into the second. A null target skips to castSphere, which returns 0.
    if (target != nullptr) {
        cast_rows::SphereCast c(*target, start, sphere, result);
        u32 code = 0;
        if (cast_rows::sweepWorldFaces(*this, c, target, start, cached, cast_rows::kSweepSphereRow, param,
                                       names, cast_query::sphereTestListedFace, &code))
            return code;
    }
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    v.mEntry[0] = cast_rows::kSweepSphereRow;
    v.mpCachedCandidates = cached;
    return castSphere(target, start, sphere, result, &v, &sCollision::requeryCandidates, false);
}

u32 sCollision::sweepCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                             const CollisionPoolBlock* cached, TriangleInfo* result, Param* param,
                             SweepFaceNames* names) {
    // The same two steps as sweepSphere, except that no listed-face test is passed for capsules.
    if (target != nullptr) {
        cast_rows::CapsuleCast c(*target, start, capsule, result);
        u32 code = 0;
        if (cast_rows::sweepWorldFaces(*this, c, target, start, cached, cast_rows::kSweepCapsuleRow, param,
                                       names, nullptr, &code))
            return code;
    }
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    v.mEntry[0] = cast_rows::kSweepCapsuleRow;
    v.mpCachedCandidates = cached;
    return castCapsuleCached(target, start, capsule, result, &v);
}

// ---- the overlap query ----

namespace overlap_query {

// Stamps of list fills, one counter for every system; 0 is never given.
u32 nextFillStamp() {
    static std::atomic<u32> stamps{0};
    // The atomic add gives concurrent fills different stamps, and relaxed order is enough as no
    // other data depends on it. When the counter stands at 0xffffffff the sum wraps to 0, so the
    // loop draws again and gets 1.
    u32 stamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
    while (stamp == 0)
        stamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
    return stamp;
}

using Info = sCollision::ScrCollisionInfo;
using SbcInfo = sCollision::SbcInfo;

// The descriptor of an overlap query: its output handle beside the shapes.
class Descriptor : public sCollision::ScrCollisionInfo {
public:
    // Not owned. The collect callbacks use it without a null check, so it has to be set before the
    // walk.
    CollisionPoolBlock* mpOut = nullptr;
};

// One more record in the handle; false (and the overflow flag) when the pool cannot give it.
bool growOut(CollisionPoolBlock& out) {
    sCollision* system = sCollision::spInstance;
    // Once set, the overflow flag ends all further growth of this fill, so the list stays a plain
    // prefix of what was found.
    if (out.mOverflow || system == nullptr)
        return false;
    if (!system->blockPool().grow(&out, out.mNum * sizeof(PoolHitRecord), sizeof(PoolHitRecord))) {
        out.mOverflow = true;
        return false;
    }
    return true;
}

// Needs a growOut that succeeded just before, which makes the room but leaves mNum as it was; the
// count goes up here, after the bytes are in place.
void append(CollisionPoolBlock& out, const SbcInfo& hit) {
    PoolHitRecord r;
    hit.copyIdentification(r);
    std::memcpy(out.mpData + out.mNum * sizeof(PoolHitRecord), &r, sizeof(r));
    ++out.mNum;
}

s32 collectOverlapTriangle(void*, SbcInfo* hit, Info* info) {
    // The cast holds because collideGeometry puts these callbacks only in a row whose descriptor
    // is this class.
    Descriptor& d = *static_cast<Descriptor*>(info);
    CollisionPoolBlock& out = *d.mpOut;
    if (out.mOverflow || hit == nullptr || d.mpShape == nullptr)
        return 0;
    TriangleRecord tri{};
    hit->getWorldTriangle(tri);
    if (!d.mpShape->isHit(tri))
        return 0;
    if (!growOut(out))
        return 0;
    // The second face of a primitive is not listed again.
    if (hit->mpMeshPart != nullptr && out.mNum > 0) {
        // Only the last record is compared, so a repeat is caught when both faces arrive one after
        // the other. A last record with a height field handle or a scroll geometry id does not
        // count as a repeat.
        PoolHitRecord last;
        std::memcpy(&last, out.mpData + (out.mNum - 1) * sizeof(PoolHitRecord), sizeof(last));
        if (last.mBodyIndex == hit->mBodyIndex && last.mPartIndex == hit->mPartIndex &&
            last.mPrimitiveIndex == hit->mPrimitiveIndex && last.mHeightFieldHandle == -1 &&
            last.mScrollGeometryId == 0)
            return 0;
    }
    append(out, *hit);
    return 1;
}

s32 collectOverlapEntry(void*, sCollision::QueryVisitor*, SbcInfo* hit, DvGeometry*, Info* info,
                        uScrollCollisionGeometry* unit, s32 index) {
    Descriptor& d = *static_cast<Descriptor*>(info);
    CollisionPoolBlock& out = *d.mpOut;
    if (out.mOverflow || unit == nullptr || d.mpShape == nullptr)
        return 0;
    AabbRecord box{};
    d.mpShape->getAABB(&box);
    const Vector3* b = unit->getEntryBounds(index);
    // Compares boxes, not the exact shape, so an entry near a sphere's corner region can be listed
    // without being touched. b[0] is the low corner and b[1] the high one. Boxes that just meet
    // count: a maximum of 2 against a minimum of 2 passes.
    if (b == nullptr || box.maxpos.x < b[0].x || box.minpos.x > b[1].x || box.maxpos.y < b[0].y ||
        box.minpos.y > b[1].y || box.maxpos.z < b[0].z || box.minpos.z > b[1].z)
        return 0;
    if (!growOut(out))
        return 0;
    append(out, *hit);
    return 1;
}

s32 enterWorldBounds(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    if (boxOut != nullptr && boxOut->mType == GeomType::AABB && d->mpShape != nullptr)
        d->mpShape->getAABB(&static_cast<DvGeomAABB*>(boxOut)->mAABB);
    return 0;
}

// A cube about the shape's box centre in body space that holds the shape whatever the turn.
s32 enterBodyBounds(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d) {
    // Without a movable body and its matrix, the walk is in world space and the plain box will do.
    if (body == nullptr || body->mpWorldToLocal == nullptr || body->mMovable == 0)
        return enterWorldBounds(receiver, boxOut, body, d);
    if (boxOut == nullptr || boxOut->mType != GeomType::AABB || d->mpShape == nullptr)
        return 0;
    AabbRecord box{};
    d->mpShape->getAABB(&box);
    const Vector3 c = rowTimes(scale(add(box.minpos, box.maxpos), 0.5f), *body->mpWorldToLocal, true);
    // Half the box's diagonal reaches its farthest corner in any direction: a box of 2 by 4 by 4
    // has a diagonal of 6, so the cube reaches 3 each way. This relies on the body's matrix not
    // enlarging lengths.
    const f32 h = 0.5f * length(sub(box.maxpos, box.minpos));
    AabbRecord& out = static_cast<DvGeomAABB*>(boxOut)->mAABB;
    out.minpos = {c.x - h, c.y - h, c.z - h, 0.0f};
    out.maxpos = {c.x + h, c.y + h, c.z + h, 0.0f};
    return 0;
}

// Sends each entry of the unit to collectOverlapEntry, which does the listing.
bool visitOverlapUnit(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                      uScrollCollisionGeometry* unit, Info* d) {
    if (system == nullptr || v == nullptr)
        return false;
    return system->queryScrollGeometry(v->mpQueryShape, v, unit, d, receiver, collectOverlapEntry);
}

} // namespace overlap_query

// Replaces the list in `result` with what the shape touches and returns the record count. An
// unsupported kind returns before the handle is touched, so an earlier list then survives.
s32 sCollision::collideGeometry(const DvGeometry* shape, CollisionPoolBlock* result, Param* param) {
    if (shape == nullptr || result == nullptr)
        return 0;
    const u32 kind = shape->mType;
    if (kind != GeomType::LineSegment && kind != GeomType::Sphere && kind != GeomType::Capsule &&
        kind != GeomType::AABB && kind != GeomType::OBB)
        return 0;
    // The handle must come in either empty or with a block of this pool, as the old block is given
    // back here.
    if (result->mpData != nullptr)
        mBlockPool.free(result->mpData);
    *result = CollisionPoolBlock{};
    // Set after the handle is cleared, which would otherwise wipe it. From here on even a failed
    // query leaves an empty list with a new stamp.
    result->mFillStamp = overlap_query::nextFillStamp();
    // Two local copies of the query shape; the tests read the world one.
    DvGeometry* world = getTranslatedScratchShape(shape, 3, {});
    if (world == nullptr)
        return 0;
    overlap_query::Descriptor d;
    // One world shape serves as both, because the triangle test fetches its triangles in world
    // space and needs no body-space copy.
    d.setShapes(world, world);
    d.mpTestShape = world;
    d.mpOut = result;
    QueryVisitor v;
    cast_rows::prepare(v, this, param);
    QueryVisitor::Entry& e = v.mEntry[0];
    e.testTriangle = overlap_query::collectOverlapTriangle;
    e.enterBody = overlap_query::enterBodyBounds;
    e.enterWorld = overlap_query::enterWorldBounds;
    e.testDynamicBody = overlap_query::visitOverlapUnit;
    v.mpDescriptor = &d;
    AabbRecord box{};
    world->getAABB(&box);
    queryBox(box.minpos, box.maxpos, &v);
    // With mOverflow set this counts just the records that fitted, so callers who need the full
    // list must look at the flag too.
    return static_cast<s32>(result->mNum);
}
