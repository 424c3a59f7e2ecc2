/*
 * Gathers the scene triangles and scroll geometry entries that overlap a query shape into an array
 * supplied by the caller. A public call builds a descriptor, the shape's type selects a function
 * that copies the shape to the stack, and a visitor then walks the scene inside the shape's grown
 * bounding box. On the way, the enter callbacks point mpTestShape at the shape expressed in the
 * space of what is walked next, and the collector tests candidates against it, so both must agree
 * on that space. Triangle vertices are written in world space. mAreaCount is both the next free
 * slot and the returned result.
 */
#include "engine/collision/scene_query.h"
#include "engine/collision/scroll_units.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

using SbcInfo = sCollision::SbcInfo;
using Info = sCollision::ScrCollisionInfo;
using AreaPoly = sCollision::ScrCollisionInfoGetAreaPoly;
using QueryVisitor = sCollision::QueryVisitor;

namespace {

// Drops whatever w the source carried. Positions and directions both have w at zero here; the flag
// passed to rowTimes tells them apart.
Vector3 point(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 vmin(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}
Vector3 vmax(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}
// A negative amount moves a minimum corner outwards, a positive one a maximum corner.
Vector3 grow(const Vector3& a, f32 by) {
    return {a.x + by, a.y + by, a.z + by, 0.0f};
}

// The box the traversal walks next: an AABB gets the box, a segment (a segment query's walk
// shape) the box's diagonal.
void writeBox(DvGeometry* out, const Vector3& lo, const Vector3& hi) {
    if (out == nullptr)
        return;
    if (out->mType == GeomType::AABB) {
        static_cast<DvGeomAABB*>(out)->mAABB = {point(lo), point(hi)};
    } else if (out->mType == GeomType::LineSegment) {
        // The diagonal steers the walk alone; the exact test still uses mpTestShape.
        static_cast<DvGeomLineSegment*>(out)->mLineSegment = {point(lo), point(hi)};
    }
}

// Keeps a normal whose dot product with the filter direction is strictly below the limit. With
// direction (0,1,0) and limit 0.5, normal (0,1,0) gives 1 and is rejected, while (1,0,0) gives 0
// and passes.
bool passesNormalFilter(const AreaPoly& d, const Vector3& n) {
    return d.mFlgAreaNormalFilter == 0 || dot(point(n), point(d.mAreaFilterDir)) < d.mAreaFilterLimit;
}

// Brings a body-space normal to world space, where the filter direction lives. The false flag
// leaves translation out; without a matrix the normal is taken as it is.
Vector3 turned(const SbcInfo& h, const Vector3& n) {
    return h.mpLocalToWorld != nullptr ? rowTimes(n, *h.mpLocalToWorld, false) : point(n);
}

bool overlaps(const AreaPoly& d, const TriangleRecord& t) {
    return d.mpTestShape != nullptr && d.mpTestShape->isHit(t);
}

// Needs a free slot: the collectors compare mAreaCount with the capacity before they get here.
void appendHit(AreaPoly& d, const SbcInfo& h, s32 face) {
    AreaHitRecord& e = d.mpAreaTriangles[d.mAreaCount];
    e.mFaceIndex = face;
    h.getWorldTriangle(&e.mTriangle[0], &e.mTriangle[1], &e.mTriangle[2]);
    for (Vector3& v : e.mTriangle)
        v.w = 0.0f;
    e.mHit = h;
    ++d.mAreaCount;
}

// Storage for one query: world stays untouched as the source for each transform, body is scratch
// that enterBodySpace overwrites. Both live in the calling function's frame, so the descriptor's
// pointers to them are good only until runArea returns.
template <class Shape> struct LocalShapes {
    Shape world;
    Shape body;
};

s32 runArea(sCollision& system, DvGeometry* caller, AreaPoly* d, sCollision::Param* p,
            area_query::Collector c, DvGeometry* shape, DvGeometry* workShape) {
    d->setShapes(shape, workShape);
    // Candidates met before any enter callback has run are tested against the world shape.
    d->mpTestShape = shape;
    d->mpParam = p;
    QueryVisitor v;
    v.mpReceiver = &system;
    v.mpDescriptor = d;
    v.mpParam = p;
    QueryVisitor::Entry& e = v.mEntry[0];
    e.testTriangle = c;
    e.enterBody = area_query::enterBodySpace;
    e.enterWorld = area_query::enterWorldSpace;
    e.testDynamicBody = area_query::visitScrollGeometryUnit;
    AabbRecord box{};
    caller->getAABB(&box);
    // One unit of margin on each side, so a box from 0 to 4 is walked as -1 to 5. This only widens
    // the set of candidates; the collector's overlap test still decides.
    system.queryBox(grow(box.minpos, -1.0f), grow(box.maxpos, 1.0f), &v);
    return static_cast<s32>(d->mAreaCount);
}

// The type tag chooses the cast made in the called function, so it must match the real object.
// Other types, a triangle for instance, return 0 without a walk.
s32 dispatch(sCollision& system, DvGeometry* shape, AreaPoly* d, sCollision::Param* p,
             area_query::Collector c) {
    switch (shape->mType) {
    case GeomType::LineSegment:
        return area_query::queryAreaSegment(system, shape, d, p, c);
    case GeomType::Sphere:
        return area_query::queryAreaSphere(system, shape, d, p, c);
    case GeomType::Capsule:
        return area_query::queryAreaCapsule(system, shape, d, p, c);
    case GeomType::AABB:
        return area_query::queryAreaBox(system, shape, d, p, c);
    case GeomType::OBB:
        return area_query::queryAreaOrientedBox(system, shape, d, p, c);
    default:
        return 0;
    }
}

} // namespace

namespace area_query {

bool isDegenerateTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = sub(point(b), point(a));
    const Vector3 bc = sub(point(c), point(b));
    const Vector3 ca = sub(point(a), point(c));
    constexpr f32 kShort = 1.1920929e-7f;
    // These are squared lengths, so an edge shorter than about 0.000345 units counts as collapsed.
    // Checking this first also keeps near-zero vectors away from normalised below.
    if (dot(ab, ab) < kShort || dot(bc, bc) < kShort || dot(ca, ca) < kShort)
        return true;
    // The absolute value catches edges that run on in the same direction as well as edges that
    // fold back.
    if (std::fabs(dot(normalised(ab), normalised(bc))) >= 0.9999999f)
        return true;
    // The cross product is twice the area long, so the limit rejects areas under 0.005. Legs of
    // 0.1 and 0.05 at a right angle give 0.005 squared, 0.000025, and are rejected; legs of 0.2
    // and 0.1 give 0.0004 and pass.
    const Vector3 x = cross(sub(point(c), point(a)), ab);
    return dot(x, x) < 1e-4f;
}

s32 queryAreaSegment(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p,
                     Collector c) {
    LocalShapes<DvGeomLineSegment> s;
    const SegmentRecord& from = static_cast<const DvGeomLineSegment*>(shape)->mLineSegment;
    s.world.mLineSegment = {point(from.p0), point(from.p1)};
    s.body.mLineSegment = s.world.mLineSegment;
    return runArea(system, shape, d, p, c, &s.world, &s.body);
}

s32 queryAreaSphere(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c) {
    LocalShapes<DvGeomSphere> s;
    s.world.mSphere = static_cast<const DvGeomSphere*>(shape)->mSphere;
    s.body.mSphere = s.world.mSphere;
    return runArea(system, shape, d, p, c, &s.world, &s.body);
}

s32 queryAreaCapsule(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p,
                     Collector c) {
    LocalShapes<DvGeomCapsule> s;
    const CapsuleRecord& from = static_cast<const DvGeomCapsule*>(shape)->mCapsule;
    s.world.mCapsule.p0 = point(from.p0);
    s.world.mCapsule.p1 = point(from.p1);
    s.world.mCapsule.r = from.r;
    s.body.mCapsule = s.world.mCapsule;
    return runArea(system, shape, d, p, c, &s.world, &s.body);
}

// The body copy is not used for the transformed shape here: a turned box no longer fits an AABB,
// so enterBodySpace builds an oriented one in the descriptor instead.
s32 queryAreaBox(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c) {
    LocalShapes<DvGeomAABB> s;
    const AabbRecord& from = static_cast<const DvGeomAABB*>(shape)->mAABB;
    s.world.mAABB = {point(from.minpos), point(from.maxpos)};
    s.body.mAABB = s.world.mAABB;
    return runArea(system, shape, d, p, c, &s.world, &s.body);
}

s32 queryAreaOrientedBox(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p,
                         Collector c) {
    LocalShapes<DvGeomOBB> s;
    const ObbRecord& from = static_cast<const DvGeomOBB*>(shape)->mOBB;
    s.world.mOBB.coord = from.coord;
    s.world.mOBB.extent = point(from.extent);
    s.body.mOBB = s.world.mOBB;
    return runArea(system, shape, d, p, c, &s.world, &s.body);
}

// Undoes the effect of an earlier enterBodySpace by pointing the test back at the world shape.
// This happens even when there is no box to write.
s32 enterWorldSpace(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    d->mpTestShape = d->mpShape;
    if (d->mpShape != nullptr && boxOut != nullptr) {
        AabbRecord box{};
        d->mpShape->getAABB(&box);
        writeBox(boxOut, box.minpos, box.maxpos);
    }
    return 0;
}

// Moves the query shape into the body's space, so the body's triangles can be tested without
// transforming them. The work shape must have the same type as mpShape, because the cases cast it
// unchecked.
s32 enterBodySpace(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* info) {
    // Bodies that don't move or have no matrix are tested in world space.
    if (body == nullptr || body->mMovable == 0 || body->mpWorldToLocal == nullptr || info->mpShape == nullptr)
        return enterWorldSpace(receiver, boxOut, body, info);
    AreaPoly& d = *static_cast<AreaPoly*>(info);
    const Matrix44& m = *body->mpWorldToLocal;
    DvGeometry* work = d.mpWorkShape;
    switch (d.mpShape->mType) {
    case GeomType::Sphere: {
        SphereRecord s = static_cast<const DvGeomSphere*>(d.mpShape)->mSphere;
        // For an unrotated body at (10,0,0), a sphere at (12,0,0) with radius 1 gets centre
        // (2,0,0) and spans 1 to 3 on x. The radius is carried over as it is, which presumes a
        // matrix without scale.
        const Vector3 c = rowTimes({s.pos.x, s.pos.y, s.pos.z, 0.0f}, m, true);
        s.pos = {c.x, c.y, c.z};
        static_cast<DvGeomSphere*>(work)->mSphere = s;
        d.mpTestShape = work;
        writeBox(boxOut, grow(c, -s.r), grow(c, s.r));
        break;
    }
    case GeomType::Capsule: {
        const CapsuleRecord& s = static_cast<const DvGeomCapsule*>(d.mpShape)->mCapsule;
        CapsuleRecord& l = static_cast<DvGeomCapsule*>(work)->mCapsule;
        l.p0 = rowTimes(s.p0, m, true);
        l.p1 = rowTimes(s.p1, m, true);
        l.r = s.r;
        d.mpTestShape = work;
        writeBox(boxOut, grow(vmin(l.p0, l.p1), -s.r), grow(vmax(l.p0, l.p1), s.r));
        break;
    }
    case GeomType::AABB: {
        const AabbRecord& b = static_cast<const DvGeomAABB*>(d.mpShape)->mAABB;
        ObbRecord& o = d.mAreaWorkBox.mOBB;
        // With row vectors, the first three rows of the matrix are the world axes seen from the
        // body, which are exactly the axes of the turned box. The fourth column is cleared and the
        // last row replaced by the transformed centre.
        o.coord = m;
        for (u32 r = 0; r < 3; ++r)
            o.coord.m[r][3] = 0.0f;
        const Vector3 centre = rowTimes(scale(add(b.minpos, b.maxpos), 0.5f), m, true);
        o.coord.m[3][0] = centre.x;
        o.coord.m[3][1] = centre.y;
        o.coord.m[3][2] = centre.z;
        o.coord.m[3][3] = 1.0f;
        // Extents are half sizes: a box from (0,0,0) to (4,2,2) has centre (2,1,1) and extent
        // (2,1,1).
        o.extent = point(scale(sub(b.maxpos, b.minpos), 0.5f));
        d.mpTestShape = &d.mAreaWorkBox;
        AabbRecord box{};
        d.mAreaWorkBox.getAABB(&box);
        writeBox(boxOut, box.minpos, box.maxpos);
        break;
    }
    case GeomType::OBB: {
        const ObbRecord& s = static_cast<const DvGeomOBB*>(d.mpShape)->mOBB;
        DvGeomOBB& l = *static_cast<DvGeomOBB*>(work);
        // Order matters: box to world first, then world to body.
        l.mOBB.coord = multiply(s.coord, m);
        l.mOBB.extent = point(s.extent);
        d.mpTestShape = work;
        AabbRecord box{};
        l.getAABB(&box);
        writeBox(boxOut, box.minpos, box.maxpos);
        break;
    }
    case GeomType::Triangle: {
        const TriangleRecord& s = static_cast<const DvGeomTriangle*>(d.mpShape)->mTriangle;
        TriangleRecord& l = static_cast<DvGeomTriangle*>(work)->mTriangle;
        l.p0 = rowTimes(s.p0, m, true);
        l.p1 = rowTimes(s.p1, m, true);
        l.p2 = rowTimes(s.p2, m, true);
        d.mpTestShape = work;
        writeBox(boxOut, vmin(vmin(l.p0, l.p1), l.p2), vmax(vmax(l.p0, l.p1), l.p2));
        break;
    }
    case GeomType::LineSegment: {
        // Tested where the body's triangles are, not with the last body's shape.
        const SegmentRecord& s = static_cast<const DvGeomLineSegment*>(d.mpShape)->mLineSegment;
        SegmentRecord& l = static_cast<DvGeomLineSegment*>(work)->mLineSegment;
        l.p0 = rowTimes(s.p0, m, true);
        l.p1 = rowTimes(s.p1, m, true);
        d.mpTestShape = work;
        writeBox(boxOut, vmin(l.p0, l.p1), vmax(l.p0, l.p1));
        break;
    }
    default:
        break;
    }
    return 0;
}

bool visitScrollGeometryUnit(void* receiver, sCollision* system, QueryVisitor* v,
                             uScrollCollisionGeometry* unit, Info* d) {
    // The visitor's flag decides which of its two shapes is handed to the entry walk.
    DvGeometry* shape = v->mFlgAltShape != 0 ? v->mpPartShape : v->mpQueryShape;
    return system->queryScrollGeometry(shape, v, unit, d, receiver, visitScrollGeometryEntry);
}

s32 visitScrollGeometryEntry(void* receiver, QueryVisitor* v, SbcInfo* hit, DvGeometry* entryShape, Info* d,
                             uScrollCollisionGeometry* unit, s32 index) {
    (void)entryShape;
    (void)unit;
    // Must be set before the collector runs, since it looks up the entry's bounds and shape by
    // this index.
    hit->mGeometryIndex = index;
    const QueryVisitor::Entry& e = v->entry();
    return e.testTriangle != nullptr ? e.testTriangle(receiver, hit, d) : 0;
}

// Returns 1 when a record was added and 0 otherwise. Once the array is full, further hits are
// dropped and the count stays at the capacity.
s32 collectAreaHit(void*, SbcInfo* h, Info* info) {
    AreaPoly& d = *static_cast<AreaPoly*>(info);
    if (h == nullptr || d.mpAreaTriangles == nullptr || d.mAreaCount >= d.mAreaCapacity)
        return 0;
    if (h->mpScrollGeometry != nullptr) {
        const Vector3* b = h->mpScrollGeometry->getEntryBounds(h->mGeometryIndex);
        DvGeometry* entry = h->mpScrollGeometry->getEntryShape(h->mGeometryIndex);
        // The bounds test comes first and spares the shape test for entries that are clearly
        // apart.
        if (b == nullptr || entry == nullptr || d.mpTestShape == nullptr ||
            !d.mpTestShape->isHit(AabbRecord{b[0], b[1]}) || !d.mpTestShape->isHitGeometry(entry))
            return 0;
        // An entry is a shape, not a triangle: its vertices stay unwritten.
        AreaHitRecord& e = d.mpAreaTriangles[d.mAreaCount];
        e.mFaceIndex = -1;
        e.mHit = *h;
        d.mHit = *h;
        ++d.mAreaCount;
        return 1;
    }
    TriangleRecord t{};
    Vector3 n{};
    if (h->mHeightFieldHandle != -1) {
        h->getTriangle(t);
        h->getNormal(&n);
        if (!overlaps(d, t) || !passesNormalFilter(d, n))
            return 0;
        appendHit(d, *h, -1);
        return 1;
    }
    if (h->mpMeshPart != nullptr) {
        h->getNormal(&n);
        h->getTriangle(t);
        // Overlap is tested in the space of the part, but the normal is turned to world space for
        // the filter.
        if (!overlaps(d, t) || !passesNormalFilter(d, turned(*h, n)))
            return 0;
        // The hit's face index counts from the start of the part: first face 120 and index 7 are
        // stored as 127.
        appendHit(d, *h, static_cast<s32>(h->mpMeshPart->mFirstFace) + h->mFaceIndex);
        return 1;
    }
    if (h->isLiveDynamicTriangle()) {
        TriangleRecord dyn{};
        // A collapsed dynamic triangle is skipped before its normal is needed.
        if (!h->getDynamicTriangle(&dyn.p0, &dyn.p1, &dyn.p2) || isDegenerateTriangle(dyn.p0, dyn.p1, dyn.p2))
            return 0;
        h->getTriangle(t);
        if (!overlaps(d, t))
            return 0;
        h->getDynamicNormal(&n);
        if (!passesNormalFilter(d, turned(*h, n)))
            return 0;
        appendHit(d, *h, -1);
        return 1;
    }
    return 0;
}

// Writes bare vertices instead of hit records, and leaves out scroll geometry entries because they
// have no triangle to give.
s32 collectAreaTriangle(void*, SbcInfo* h, Info* info) {
    AreaPoly& d = *static_cast<AreaPoly*>(info);
    if (h == nullptr || d.mpAreaVertices == nullptr || d.mAreaCount >= d.mAreaCapacity)
        return 0;
    const bool mesh = h->mHeightFieldHandle != -1 || h->mpMeshPart != nullptr;
    if (!mesh && (h->mpScrollGeometry != nullptr || !h->isLiveDynamicTriangle()))
        return 0;
    TriangleRecord t{};
    h->getTriangle(t);
    // Height field and mesh triangles skip this check; it applies to dynamic ones alone.
    if (!mesh && isDegenerateTriangle(t.p0, t.p1, t.p2))
        return 0;
    if (!overlaps(d, t))
        return 0;
    if (d.mFlgAreaNormalFilter != 0) {
        Vector3 n{};
        // Already in world space, so it needs no turning before the filter.
        h->getWorldNormal(&n);
        if (!passesNormalFilter(d, n))
            return 0;
    }
    // Three vertices per triangle: with two stored, the next goes to elements 6 to 8.
    Vector3* out = d.mpAreaVertices + 3u * d.mAreaCount;
    h->getWorldTriangle(&out[0], &out[1], &out[2]);
    for (u32 i = 0; i < 3; ++i)
        out[i].w = 0.0f;
    ++d.mAreaCount;
    return 1;
}

} // namespace area_query

// Capacity counts records. The normal filter is passed as off, so overlap alone decides which
// triangles are kept.
s32 sCollision::getAreaHits(DvGeometry* shape, AreaHitRecord* out, u32 capacity, Param* param) {
    if (shape == nullptr || out == nullptr)
        return 0;
    ScrCollisionInfoGetAreaPoly d({}, {}, nullptr, nullptr, capacity, false, {}, 0.0f);
    d.mpAreaTriangles = out;
    return dispatch(*this, shape, &d, param, area_query::collectAreaHit);
}

// Capacity counts triangles, so out must hold three times as many vectors: 30 for a capacity of
// 10. Without a param the filter is off.
s32 sCollision::getAreaTriangles(DvGeometry* shape, Vector3* out, u32 capacity, AreaTriangleParam* param) {
    if (shape == nullptr || out == nullptr)
        return 0;
    const bool filter = param != nullptr && param->mFlgNormalFilter != 0;
    ScrCollisionInfoGetAreaPoly d({}, {}, nullptr, nullptr, capacity, filter,
                                  param != nullptr ? param->mFilterDir : Vector3{},
                                  param != nullptr ? param->mFilterLimit : 0.0f);
    d.mpAreaVertices = out;
    return dispatch(*this, shape, &d, param, area_query::collectAreaTriangle);
}
