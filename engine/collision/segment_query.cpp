#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/segment_face_cache.h"

#include "engine/collision/height_field.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/height_cells.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

using SbcInfo = sCollision::SbcInfo;
using Info = sCollision::ScrCollisionInfo;
using Find = sCollision::ScrCollisionInfoFind;

void CellQuad::set(const Vector3& a00, const Vector3& a01, const Vector3& a10, const Vector3& a11,
                   const f32* normal) {
    c00 = {a00.x, a00.y, a00.z, 0.0f};
    c01 = {a01.x, a01.y, a01.z, 0.0f};
    c10 = {a10.x, a10.y, a10.z, 0.0f};
    c11 = {a11.x, a11.y, a11.z, 0.0f};
    n = {normal[0], normal[1], normal[2]};
    d = -(n.x * c00.x + n.y * c00.y + n.z * c00.z);
    e1 = sub(c10, c00);
    e0 = sub(c01, c00);
    lenE1 = length(e1);
    lenE0 = length(e0);
    unitE1 = lenE1 > 0.0f ? scale(e1, 1.0f / lenE1) : e1;
    unitE0 = lenE0 > 0.0f ? scale(e0, 1.0f / lenE0) : e0;
}

namespace {

// Below this squared length a segment has no direction.
constexpr f32 kShortSegment = 1.1920929e-7f;

const SegmentRecord& segmentOf(const DvGeometry* shape) {
    return static_cast<const DvGeomLineSegment*>(shape)->mLineSegment;
}

void writeBounds(DvGeometry* out, const Vector3& p0, const Vector3& p1) {
    if (out == nullptr)
        return;
    if (out->mType == GeomType::LineSegment) {
        static_cast<DvGeomLineSegment*>(out)->mLineSegment.p0 = p0;
        static_cast<DvGeomLineSegment*>(out)->mLineSegment.p1 = p1;
    } else if (out->mType == GeomType::AABB) {
        AabbRecord& b = static_cast<DvGeomAABB*>(out)->mAABB;
        b.minpos = {std::min(p0.x, p1.x) - 1.0f, std::min(p0.y, p1.y) - 1.0f, std::min(p0.z, p1.z) - 1.0f,
                    0.0f};
        b.maxpos = {std::max(p0.x, p1.x) + 1.0f, std::max(p0.y, p1.y) + 1.0f, std::max(p0.z, p1.z) + 1.0f,
                    0.0f};
    }
}

// What every segment test stores with a hit it keeps.
void record(Find& d, const SbcInfo& hit, const Vector3& at, const Vector3& n, f32 d0, f32 t, u8 found) {
    d.mNearestPoint = at;
    d.mNearestPlane[0] = n.x;
    d.mNearestPlane[1] = n.y;
    d.mNearestPlane[2] = n.z;
    d.mNearestPlane[3] = d0;
    d.mNearestNormal = scale(*d.mpSegDir, -1.0f);
    d.mHitTestPos = d.mTestPos;
    d.mHitTestMove = d.mTestMove;
    d.mFlgHit = found;
    d.mHit = hit;
    d.mNearestTime = t;
}

// A mesh face too small or too thin for the segment test: a short edge, two edges in line or
// next to no area.
bool degenerateFace(const Vector3& v0, const Vector3& v1, const Vector3& v2) {
    const Vector3 e10 = sub(v1, v0), e21 = sub(v2, v1), e02 = sub(v0, v2);
    if (dot(e10, e10) < kShortSegment || dot(e21, e21) < kShortSegment || dot(e02, e02) < kShortSegment)
        return true;
    const f32 c = dot(normalised(e21), normalised(e10));
    if (std::fabs(c) >= 0.9999999f)
        return true;
    const Vector3 x = cross(sub(v2, v0), e10);
    return dot(x, x) < 1e-4f;
}

// Where the segment meets the triangle `corner` of normal n and plane offset d0, no later than
// `nearest`: the time along it and the point. `edges` lets a segment parallel to the plane meet it
// at the nearest edge within reach (the time then a fraction of `segLength`).
bool meetTriangle(const Vector3* corner, const Vector3& n, f32 d0, const SegmentRecord& seg,
                  const Vector3& segVector, const Vector3& segLength, f32 nearest, bool twoSided, bool edges,
                  f32* time, Vector3* at) {
    const f32 c = dot(n, segVector);
    if (!twoSided && c > 0.0f)
        return false;
    f32 t;
    const bool parallel = std::fabs(c) < 1e-4f;
    if (parallel) {
        if (!edges)
            return false;
        f32 best = FLT_MAX;
        const f32 len = segLength.x;
        for (u32 e = 0; e < 3; ++e) {
            const SegmentRecord edge{corner[e], corner[(e + 1) % 3]};
            f32 s = 0.0f;
            if (sqDistSegmentSegment(seg, edge, &s, nullptr, 0.001f) <= 0.001f) {
                const f32 f = len > 0.0f ? s / len : 0.0f;
                if (f < best)
                    best = f;
            }
        }
        if (best == FLT_MAX)
            return false;
        t = best;
    } else {
        t = -(dot(n, seg.p0) + d0) / c;
    }
    // Written so that a NaN time fails.
    const bool inRange = t <= nearest && (parallel || (t >= 0.0f && t <= 1.0f));
    if (!inRange)
        return false;
    const Vector3 p = add(seg.p0, scale(segVector, t));
    for (u32 e = 0; e < 3; ++e) {
        const Vector3& a = corner[e];
        const Vector3& b = corner[(e + 1) % 3];
        if (dot(n, cross(sub(a, p), sub(b, a))) < -0.1f)
            return false;
    }
    *time = t;
    *at = p;
    return true;
}

// The triangle tests; `edges` tests a parallel segment against the edges.
s32 testTriangle(SbcInfo* h, Info* info, bool twoSided, bool edges) {
    Find& d = *static_cast<Find*>(info);
    Vector3 corner[3] = {};
    h->getTriangle(&corner[0], &corner[1], &corner[2]);
    Vector3 n{};
    h->getNormal(&n);
    const f32 d0 = -dot(n, corner[0]);
    // Height-field cells stay one-sided in every query.
    if (h->mHeightFieldHandle != -1)
        twoSided = false;
    f32 t = 0.0f;
    Vector3 p{};
    if (!meetTriangle(corner, n, d0, segmentOf(d.mpTestShape), *d.mpSegVector, *d.mpSegLength, d.mNearestTime,
                      twoSided, edges, &t, &p))
        return 0;
    // Last, as the cheaper tests above turn most faces away first; the outcome is the same.
    if (h->isMeshTriangle() && degenerateFace(corner[0], corner[1], corner[2]))
        return 0;
    record(d, *h, p, n, d0, t, 1);
    return 1;
}

// A two-face primitive as the pair test reads it: its first triangle's corners and the corner the
// second adds, the first face's plane, and both faces as a hit names them.
struct PairFaces {
    Vector3 corner[4];
    Vector3 n;
    f32 d0 = 0.0f;
    s32 faceIndex[2] = {};
    const SbcFace* face[2] = {};
};

// False for a record that names no valid two-face primitive.
bool readPair(const SbcInfo& h, PairFaces* out) {
    sCollision* system = sCollision::spInstance;
    const sCollision::Sbc* body = system != nullptr && system->mpSbcArray != nullptr && h.mBodyIndex >= 0
                                      ? system->mpSbcArray->body(static_cast<u32>(h.mBodyIndex))
                                      : nullptr;
    const SbcMeshPart* part = h.mpMeshPart;
    if (body == nullptr || body->mpResource == nullptr || part == nullptr || h.mpVertices == nullptr ||
        h.mPrimitiveIndex < 0 || static_cast<u32>(h.mPrimitiveIndex) >= part->mPrimitiveNum)
        return false;
    const rCollision& mesh = *body->mpResource;
    const SbcPrimitive& prim = mesh.mpPrimitives[part->mFirstPrimitive + static_cast<u32>(h.mPrimitiveIndex)];
    if (prim.mFace[1] == SbcPrimitive::kNoSecondFace)
        return false;
    const SbcFace* fa = &mesh.mpFaces[part->mFirstFace + prim.mFace[0]];
    const SbcFace* fb = &mesh.mpFaces[part->mFirstFace + prim.mFace[1]];
    Vector3 q[6];
    for (u32 i = 0; i < 3; ++i) {
        q[i] = h.mpVertices[fa->mVertex[i]];
        q[3 + i] = h.mpVertices[fb->mVertex[i]];
    }
    for (Vector3& v : q)
        v.w = 0.0f;
    const u8 s0 = prim.mCorner[0], s1 = prim.mCorner[1], s2 = prim.mCorner[2], s3 = prim.mReserved7;
    if (s0 > 5 || s1 > 5 || s2 > 5 || s3 > 2)
        return false;
    out->corner[0] = q[s0];
    out->corner[1] = q[s1];
    out->corner[2] = q[s2];
    out->corner[3] = q[3 + s3];
    out->n = {fa->mNormal[0], fa->mNormal[1], fa->mNormal[2], 0.0f};
    out->d0 = -dot(out->n, q[0]);
    out->faceIndex[0] = prim.mFace[0];
    out->faceIndex[1] = prim.mFace[1];
    out->face[0] = fa;
    out->face[1] = fb;
    return true;
}

// Where the segment meets the pair's plane inside one of its triangles (`corner` 0 1 2, else 0 1
// 3), no later than `nearest`: the time, the point and which face.
bool meetPair(const Vector3* corner, const Vector3& n, f32 d0, const SegmentRecord& seg,
              const Vector3& segVector, const Vector3& segDir, f32 nearest, bool twoSided, f32* time,
              Vector3* at, u32* which) {
    const f32 c = dot(n, segDir);
    if ((!twoSided && c > 0.0f) || std::fabs(c) < 1e-4f)
        return false;
    const f32 t = -(dot(n, seg.p0) + d0) / dot(n, segVector);
    if (!(t >= 0.0f && t <= 1.0f && t <= nearest))
        return false;
    const Vector3 p = add(seg.p0, scale(segVector, t));
    if (getTriangleRegion(corner[0], corner[1], corner[2], p) == 0)
        *which = 0;
    else if (getTriangleRegion(corner[0], corner[1], corner[3], p) == 0)
        *which = 1;
    else
        return false;
    *time = t;
    *at = p;
    return true;
}

s32 testQuad(SbcInfo* h, Info* info, bool twoSided) {
    Find& d = *static_cast<Find*>(info);
    PairFaces q;
    if (!readPair(*h, &q))
        return 0;
    f32 t = 0.0f;
    Vector3 p{};
    u32 which = 0;
    if (!meetPair(q.corner, q.n, q.d0, segmentOf(d.mpTestShape), *d.mpSegVector, *d.mpSegDir, d.mNearestTime,
                  twoSided, &t, &p, &which))
        return 0;
    h->mFaceIndex = q.faceIndex[which];
    h->mpFace = q.face[which];
    record(d, *h, p, q.n, q.d0, t, 1);
    return 1;
}

} // namespace

namespace segment_query {

s32 segmentEnterWorld(void*, DvGeometry* boxOut, SbcInfo*, Info* d) {
    d->mpTestPos = &d->mPos;
    d->mpTestMove = &d->mMove;
    d->mpTestShape = d->mpShape;
    d->mpSegVector = &d->mSegVector;
    d->mpSegDir = &d->mSegDir;
    d->mpSegLength = &d->mSegLength;
    const SegmentRecord& s = segmentOf(d->mpShape);
    writeBounds(boxOut, s.p0, s.p1);
    return 0;
}

// Both points come into body space, so the exact segment is tested there.
s32 segmentEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d) {
    if (body == nullptr || body->mMovable == 0 || body->mpWorldToLocal == nullptr)
        return segmentEnterWorld(receiver, boxOut, body, d);
    const Matrix44& w = *body->mpWorldToLocal;
    const SegmentRecord& s = segmentOf(d->mpShape);
    SegmentRecord& local = static_cast<DvGeomLineSegment*>(d->mpWorkShape)->mLineSegment;
    local.p0 = rowTimes(s.p0, w, true);
    local.p1 = rowTimes(s.p1, w, true);
    writeBounds(boxOut, local.p0, local.p1);
    d->mpTestPos = &d->mTestPos;
    d->mpTestMove = &d->mTestMove;
    d->mpTestShape = d->mpWorkShape;
    d->mSegVectorBody = sub(local.p1, local.p0);
    const f32 len = length(d->mSegVectorBody);
    d->mSegLengthBody = {len, len, len, 0.0f};
    d->mSegDirBody = len > 0.0f ? scale(d->mSegVectorBody, 1.0f / len) : Vector3{};
    d->mpSegVector = &d->mSegVectorBody;
    d->mpSegDir = &d->mSegDirBody;
    d->mpSegLength = &d->mSegLengthBody;
    return 0;
}

s32 segmentTestDynamicPart(void* receiver, sCollision::QueryVisitor* v, SbcInfo* h, DvGeometry* partShape,
                           Info* info, uScrollCollisionGeometry* unit, s32 index) {
    (void)receiver;
    (void)v;
    (void)unit;
    (void)index;
    Find& d = *static_cast<Find*>(info);
    DvGeometry* shape = d.mpTestShape;
    if (shape == nullptr || partShape == nullptr)
        return 0;
    GeomContact k;
    k.distance = FLT_MAX;
    k.toi = 0.0f;
    k.bFind = false;
    // The segment is cast along itself: a segment query has no motion.
    if (!shape->sweepGeometry(partShape, d.mpTestMove, &k))
        return 0;
    const Vector3 n = scale(k.normal, -1.0f);
    f32 t;
    if (shape->mType == GeomType::LineSegment) {
        const SegmentRecord& seg = segmentOf(shape);
        const f32 len = length(sub(seg.p1, seg.p0));
        t = len > 0.0f ? k.toi / len : 0.0f;
    } else {
        const f32 len = length(*d.mpTestMove);
        t = len > 0.0f ? k.toi / len : 0.0f;
    }
    // Ties keep the recorded hit.
    if (!sCollision::isNearerHit(d.mNearestDepth, d.mNearestTime, k.distance, t))
        return 0;
    d.mNearestTime = t;
    d.mHitTestPos = d.mTestPos;
    d.mHitTestMove = d.mTestMove;
    d.mFlgHit = 1;
    d.mHit = *h;
    d.mNearestPoint = {k.pos.x, k.pos.y, k.pos.z, 0.0f};
    d.mNearestNormal = n;
    d.mNearestPlane[0] = n.x;
    d.mNearestPlane[1] = n.y;
    d.mNearestPlane[2] = n.z;
    d.mNearestPlane[3] = -dot(d.mNearestPoint, n);
    d.mNearestDepth = k.distance;
    d.mHitTravel = k.toi;
    d.mFlgDynamicPartHit = 1;
    return 1;
}

bool segmentTestDynamicBody(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                            uScrollCollisionGeometry* unit, Info* d) {
    DvGeometry* shape = v->mFlgAltShape != 0 ? v->mpPartShape : v->mpQueryShape;
    return system->queryScrollGeometry(shape, v, unit, d, receiver, segmentTestDynamicPart);
}

s32 segmentTestMeshQuad(void*, SbcInfo* h, Info* d) {
    return testQuad(h, d, false);
}
s32 segmentTestMeshQuadTwoSided(void*, SbcInfo* h, Info* d) {
    return testQuad(h, d, true);
}
s32 segmentTestTriangle(void*, SbcInfo* h, Info* d) {
    return testTriangle(h, d, false, false);
}
s32 segmentTestTriangleTwoSided(void*, SbcInfo* h, Info* d) {
    return testTriangle(h, d, true, false);
}
s32 segmentTestTriangleEdges(void*, SbcInfo* h, Info* d) {
    return testTriangle(h, d, false, true);
}
s32 segmentTestTriangleEdgesTwoSided(void*, SbcInfo* h, Info* d) {
    return testTriangle(h, d, true, true);
}

// One-sided in every query.
s32 segmentTestHeightCell(void*, sCollision::QueryVisitor* v, Info* info) {
    Find& d = *static_cast<Find*>(info);
    SbcInfo* c = v->mpCurrentHit;
    sCollision* system = sCollision::spInstance;
    if (c == nullptr || system == nullptr)
        return 0;
    sCollision::cSbcHeightField::cHeightField* entry =
        c->mHeightFieldHandle >= 0 ? system->getHeightFieldEntry(static_cast<u32>(c->mHeightFieldHandle))
                                   : nullptr;
    const rCollisionHeightField* field = entry != nullptr ? entry->mpResource : nullptr;
    if (field == nullptr)
        return 0;
    const u32 quad = field->getCellIndex(c->mCellX, c->mCellZ);
    const HeightFieldQuad* q = field->getQuadRecord(quad);
    if (q == nullptr)
        return 0;
    Vector3 tri0[3], tri1[3], c00, c01, c10, c11;
    field->getTriangleVertices(tri0, tri1, &c00, &c01, &c10, &c11, quad);
    const SegmentRecord& seg = segmentOf(d.mpTestShape);
    const Vector3 u = normalised(sub(seg.p1, seg.p0));
    Vector3 n;
    f32 d0;
    f32 s = 0.0f;
    Vector3 p;
    if (q->mFlat != 0) {
        n = {0.0f, 1.0f, 0.0f, 0.0f};
        d0 = -c00.y;
        if (u.y > 0.0f)
            return 0;
        if (!castSegmentPlane(seg, PlaneRecord{{0.0f, 1.0f, 0.0f}, d0}, &s, kShortSegment))
            return 0;
        p = add(seg.p0, scale(u, s));
        if (!(c00.x <= p.x && p.x <= c11.x && c00.z <= p.z && p.z <= c11.z))
            return 0;
    } else if (q->mPlanar != 0) {
        CellQuad cell;
        cell.set(c00, c01, c10, c11, q->mRecord.mNormal0);
        n = {cell.n.x, cell.n.y, cell.n.z, 0.0f};
        d0 = cell.d;
        if (dot(n, u) > 0.0f)
            return 0;
        if (!castSegmentPlane(seg, PlaneRecord{cell.n, d0}, &s, kShortSegment))
            return 0;
        p = add(seg.p0, scale(u, s));
        const Vector3 r = sub(p, cell.c00);
        const f32 a = dot(r, cell.unitE1), b = dot(r, cell.unitE0);
        if (a < 0.0f || a > cell.lenE1 || b < 0.0f || b > cell.lenE0)
            return 0;
    } else {
        return 0;
    }
    const f32 len = d.mpSegLength->x;
    const f32 t = len > 0.0f ? s / len : 0.0f;
    if (!(t <= d.mNearestTime))
        return 0;
    c->mCellTriangle = getTriangleRegion(tri0[0], tri0[1], tri0[2], p) == 0 ? 0 : 1;
    record(d, *c, p, n, d0, t, 0);
    return 1;
}

} // namespace segment_query

sCollision::QueryVisitor* sCollision::setupQueryVisitor(QueryVisitor* v, Param* param, bool twoSided) {
    using namespace segment_query;
    v->mpReceiver = this;
    v->mpParam = param;
    QueryVisitor::Entry& e = v->mEntry[v->mSetupIndex < 3 ? v->mSetupIndex : 0];
    const bool edges = param != nullptr && param->mAltTriangleTest != 0;
    e.testMeshQuad = twoSided ? segmentTestMeshQuadTwoSided : segmentTestMeshQuad;
    e.testTriangle = twoSided ? (edges ? segmentTestTriangleEdgesTwoSided : segmentTestTriangleTwoSided)
                              : (edges ? segmentTestTriangleEdges : segmentTestTriangle);
    e.enterBody = segmentEnterBody;
    e.enterWorld = segmentEnterWorld;
    e.testDynamicBody = segmentTestDynamicBody;
    e.testHeightCell = segmentTestHeightCell;
    return v;
}

namespace segment_cast {

// One segment query's two copies of the segment, its descriptor and the shape the broad phase
// meets: the segment's box grown by 1 when it is shorter than the system's limit, else the
// segment itself.
struct SegmentCast {
    SegmentCast(const Vector3 segment[2], bool twoSided, sCollision::TriangleInfo* result, f32 lengthLimit);
    SegmentCast(const SegmentCast&) = delete;
    SegmentCast& operator=(const SegmentCast&) = delete;

    DvGeomLineSegment world;
    DvGeomLineSegment body;
    Find d;
    DvGeomAABB box;
    DvGeomLineSegment whole;
    // Null for a segment without length, which has no direction to test along.
    DvGeometry* broad = nullptr;
};

SegmentCast::SegmentCast(const Vector3 segment[2], bool twoSided, sCollision::TriangleInfo* result,
                         f32 lengthLimit)
    : d({}, {}, &world, &body, result) {
    const Vector3 p0{segment[0].x, segment[0].y, segment[0].z, 0.0f};
    const Vector3 p1{segment[1].x, segment[1].y, segment[1].z, 0.0f};
    world.mLineSegment = {p0, p1};
    body.mLineSegment = {p0, p1};
    d.mFlgTwoSided = twoSided ? 1 : 0;
    d.mSegVector = sub(p1, p0);
    const f32 len2 = dot(d.mSegVector, d.mSegVector);
    if (len2 < kShortSegment * kShortSegment)
        return;
    const f32 len = std::sqrt(len2);
    d.mSegLength = {len, len, len, 0.0f};
    d.mSegDir = scale(d.mSegVector, 1.0f / len);
    if (lengthLimit > len2) {
        box.mAABB.minpos = {std::min(p0.x, p1.x) - 1.0f, std::min(p0.y, p1.y) - 1.0f,
                            std::min(p0.z, p1.z) - 1.0f, 0.0f};
        box.mAABB.maxpos = {std::max(p0.x, p1.x) + 1.0f, std::max(p0.y, p1.y) + 1.0f,
                            std::max(p0.z, p1.z) + 1.0f, 0.0f};
        broad = &box;
    } else {
        whole.mLineSegment = {p0, p1};
        broad = &whole;
    }
}

// A hit's kind: the forced masks of its attribute first, then its world normal; a scroll-collision
// entry's is flagged for the caller.
u32 hitKind(const sCollision& system, const SbcInfo& hit, const Vector3& n) {
    const u32 a = hit.getAttribute();
    u32 kind;
    if ((a & system.mForcedFloorMask) != 0)
        kind = 0x81;
    else if ((a & system.mForcedSlopeMask) != 0)
        kind = 0x102;
    else if ((a & system.mForcedWallMask) != 0)
        kind = 0x204;
    else
        kind = system.classifyByNormalY(0, n.y);
    if (hit.mpScrollGeometry != nullptr)
        kind += 0x20;
    return kind;
}

// The recorded nearest hit through the parameters' hit callback, in world space, written to
// `result` when given; its hit kind.
u32 finishHit(sCollision& system, Find& d, const sCollision::Param* param, sCollision::TriangleInfo* result) {
    if (param != nullptr)
        CollisionCallback::invoke(*param, &d, &d.mHit);
    Vector3 n{d.mNearestPlane[0], d.mNearestPlane[1], d.mNearestPlane[2], 0.0f};
    if (d.mHit.mMovable != 0 && d.mHit.mpLocalToWorld != nullptr) {
        const Matrix44& m = *d.mHit.mpLocalToWorld;
        d.mNearestPoint = rowTimes(d.mNearestPoint, m, true);
        d.mNearestNormal = rowTimes(d.mNearestNormal, m, false);
        n = rowTimes(n, m, false);
        d.mNearestPlane[0] = n.x;
        d.mNearestPlane[1] = n.y;
        d.mNearestPlane[2] = n.z;
        d.mNearestPlane[3] = -dot(d.mNearestPoint, n);
    }
    if (result != nullptr) {
        static_cast<SbcInfo&>(*result) = d.mHit;
        std::memcpy(result->mPlane, d.mNearestPlane, sizeof(result->mPlane));
        result->mHitPos = d.mNearestPoint;
        result->mHitNormal = d.mNearestNormal;
        result->mCastDistance = d.mNearestTime;
    }
    return hitKind(system, d.mHit, n);
}

// The faces the segment cast over a list tests when the list names only static-body faces, each
// body and part without a matrix, and the parameters set no filter callback: in the list's order,
// each primitive of an admitted body whose box `boxed` takes and whose attribute the parameters
// admit, given to `visit` with its record named as the face test reads it (each run of one body
// part named once). False, part walked, for a list holding anything else or a body that moves.
template <class Boxed, class Visit>
bool walkListedWorldFaces(sCollision& system, const CollisionPoolBlock& list, const sCollision::Param& used,
                          Boxed&& boxed, Visit&& visit) {
    SbcInfo hit;
    sCollision::Sbc* body = nullptr;
    const SbcMeshPart* part = nullptr; // null while the run names no face
    bool named = false;
    s32 runSbc = -1, runPart = -1;
    for (u32 i = 0; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        if (record.mHeightFieldHandle != -1 || record.mScrollGeometryId != 0)
            return false;
        if (record.mSbcIndex < 0)
            continue;
        if (!named || record.mSbcIndex != runSbc || record.mPartIndex != runPart) {
            sCollision::cSbcArrayBP* bodies = system.mpSbcArray;
            body = bodies != nullptr ? bodies->body(static_cast<u32>(record.mSbcIndex)) : nullptr;
            part = nullptr;
            named = false;
            if (!scene_requery::bodyAdmitted(body, used) || body->mpResource == nullptr)
                continue;
            sCollision::SbcInfoBase ids;
            ids.copyIdentification(record, nullptr);
            part = scene_requery::listedFacePart(system, ids, &body, &hit);
            // Out of the part's range: the next record of the part names it again.
            if (part == nullptr)
                continue;
            if (hit.isBodyTransformed())
                return false;
            named = true;
            runSbc = record.mSbcIndex;
            runPart = record.mPartIndex;
        } else if (part == nullptr || record.mPrimitiveIndex < 0 ||
                   static_cast<u32>(record.mPrimitiveIndex) >= part->mPrimitiveNum) {
            continue;
        }
        const rCollision& mesh = *body->mpResource;
        const SbcPrimitive& prim =
            mesh.mpPrimitives[part->mFirstPrimitive + static_cast<u32>(record.mPrimitiveIndex)];
        AabbRecord box{};
        if (!scene_requery::primitiveFaceBox(mesh, *part, prim, &box) || !boxed(box))
            continue;
        // The primitive's record and faces, named as the traversal's primitive visit names them.
        const SbcMeshPart* own = hit.mpMeshPart;
        const s32 item = record.mPrimitiveIndex;
        if (own == nullptr || static_cast<u32>(item) >= own->mPrimitiveNum)
            continue;
        const SbcPrimitive& visited = mesh.mpPrimitives[own->mFirstPrimitive + static_cast<u32>(item)];
        hit.mPrimitiveIndex = item;
        hit.mpFace = &mesh.mpFaces[own->mFirstFace + visited.mFace[0]];
        hit.mpAttribute = &mesh.mpAttributes[visited.mAttributeIndex];
        const u32 attribute = hit.getAttribute();
        if (!system.matchAttribute(used.mAttributeMask, &attribute))
            continue;
        hit.mFaceIndex = static_cast<s32>(visited.mFace[0]);
        visit(hit, visited, box);
    }
    return true;
}

// The segment cast over the faces walkListedWorldFaces gives, without the traversal's visitor.
// False, with nothing written, for a list the walk refuses: the traversal then takes the list whole.
bool castListedWorldFaces(sCollision& system, const Vector3 segment[2], const CollisionPoolBlock& list,
                          bool twoSided, sCollision::TriangleInfo* result, sCollision::Param* param,
                          u32* kind) {
    sCollision::Param* used = param != nullptr ? param : &sCollision::Param::defaultInstance();
    if (list.mOverflow || used->mpFilterOwner != nullptr)
        return false;
    SegmentCast c(segment, twoSided, result, system.mSegmentLengthLimit);
    *kind = 0;
    if (c.broad == nullptr)
        return true;
    // The descriptor as the re-query's walk and its first world-body begin leave it.
    c.d.mpParam = used;
    segment_query::segmentEnterWorld(&system, c.broad, nullptr, &c.d);
    const bool edges = param != nullptr && param->mAltTriangleTest != 0;
    s32 found = 0;
    const bool walked = walkListedWorldFaces(
        system, list, *used, [&](const AabbRecord& box) { return c.broad->isHit(box); },
        [&](SbcInfo& hit, const SbcPrimitive& prim, const AabbRecord&) {
            if (prim.mFace[1] == SbcPrimitive::kNoSecondFace)
                found |= testTriangle(&hit, &c.d, twoSided, edges);
            else
                found |= testQuad(&hit, &c.d, twoSided);
        });
    if (!walked)
        return false;
    if (found != 0)
        *kind = finishHit(system, c.d, used, result);
    return true;
}

SegmentFaceCache::Admission admissionOf(const sCollision::Param& p) {
    return {p.mTypeMask,   p.mGroupMask, p.mAttributeMask, p.mIgnoreOwnerId,
            p.mIgnoreKind, p.mpIgnore,   p.mpFilterOwner};
}

u32 bodyChangesOf(const sCollision& system) {
    return system.mpSbcArray != nullptr ? system.mpSbcArray->changeCount() : 0;
}

u32 bodyStampOf(const sCollision& system, s32 sbc) {
    const sCollision::Sbc* b =
        system.mpSbcArray != nullptr ? system.mpSbcArray->body(static_cast<u32>(sbc)) : nullptr;
    return b != nullptr ? b->mChangeStamp : 0;
}

// The bodies the list names, each once, with their stamps.
void stampListedBodies(const sCollision& system, const CollisionPoolBlock& list, SegmentFaceCache& cache) {
    cache.bodies.clear();
    for (u32 i = 0; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        if (record.mSbcIndex < 0 ||
            std::any_of(cache.bodies.begin(), cache.bodies.end(),
                        [&](const SegmentFaceCache::BodyStamp& b) { return b.sbc == record.mSbcIndex; }))
            continue;
        cache.bodies.push_back({record.mSbcIndex, bodyStampOf(system, record.mSbcIndex)});
    }
}

// Whether no body the list names changed since the cache was built; a change elsewhere only moves
// the count on.
bool listedBodiesAsBuilt(const sCollision& system, SegmentFaceCache& cache) {
    const u32 now = bodyChangesOf(system);
    if (cache.bodyChanges == now)
        return true;
    for (const SegmentFaceCache::BodyStamp& b : cache.bodies)
        if (bodyStampOf(system, b.sbc) != b.stamp)
            return false;
    cache.bodyChanges = now;
    return true;
}

// Whether the cache holds what walkListedWorldFaces would give now. A list filled by hand (stamp
// 0) is never taken for the one the cache was built from.
bool faceCacheCurrent(const sCollision& system, const CollisionPoolBlock& list, const sCollision::Param& used,
                      SegmentFaceCache& cache) {
    return cache.built && cache.system == &system && cache.list == &list && list.mFillStamp != 0 &&
           cache.fillStamp == list.mFillStamp && cache.admission == admissionOf(used) &&
           listedBodiesAsBuilt(system, cache);
}

// The walk's faces laid out with what each face test reads of them. A face the test always turns
// away (a sliver, a pair it cannot read) is left out.
void buildFaceCache(sCollision& system, const CollisionPoolBlock& list, const sCollision::Param& used,
                    SegmentFaceCache& cache) {
    cache.system = &system;
    cache.list = &list;
    cache.fillStamp = list.mFillStamp;
    cache.bodyChanges = bodyChangesOf(system);
    stampListedBodies(system, list, cache);
    cache.admission = admissionOf(used);
    cache.built = true;
    cache.usable = false;
    cache.faces.clear();
    cache.hits.clear();
    if (list.mOverflow || used.mpFilterOwner != nullptr)
        return;
    // The face test keeps height-field cells one-sided; the walk gives mesh faces, and a cache that met
    // a cell would not stand for the test.
    bool cells = false;
    const bool walked = walkListedWorldFaces(
        system, list, used, [](const AabbRecord&) { return true; },
        [&](SbcInfo& hit, const SbcPrimitive& prim, const AabbRecord& box) {
            SegmentFaceCache::Face f;
            f.box = box;
            if (prim.mFace[1] == SbcPrimitive::kNoSecondFace) {
                hit.getTriangle(&f.corner[0], &f.corner[1], &f.corner[2]);
                hit.getNormal(&f.normal);
                if (hit.isMeshTriangle() && degenerateFace(f.corner[0], f.corner[1], f.corner[2]))
                    return;
                f.offset = -dot(f.normal, f.corner[0]);
                cells = cells || hit.mHeightFieldHandle != -1;
            } else {
                PairFaces q;
                if (!readPair(hit, &q))
                    return;
                std::copy(std::begin(q.corner), std::end(q.corner), f.corner);
                f.normal = q.n;
                f.offset = q.d0;
                f.pair = true;
                f.faceIndex[0] = q.faceIndex[0];
                f.faceIndex[1] = q.faceIndex[1];
                f.face[0] = q.face[0];
                f.face[1] = q.face[1];
            }
            cache.faces.push_back(f);
            cache.hits.push_back(hit);
        });
    cache.usable = walked && !cells;
    if (!cache.usable) {
        cache.faces.clear();
        cache.hits.clear();
    }
}

// castListedWorldFaces over a usable cache: the same segment, broad shape, face tests in the same
// order and the same record of the nearest hit, read from the laid-out faces.
u32 castFaceCache(const sCollision& system, const Vector3 segment[2], const SegmentFaceCache& cache,
                  bool twoSided, bool edges, sCollision::TriangleInfo* result) {
    const Vector3 p0{segment[0].x, segment[0].y, segment[0].z, 0.0f};
    const Vector3 p1{segment[1].x, segment[1].y, segment[1].z, 0.0f};
    const SegmentRecord seg{p0, p1};
    const Vector3 segVector = sub(p1, p0);
    const f32 len2 = dot(segVector, segVector);
    if (len2 < kShortSegment * kShortSegment)
        return 0;
    const f32 len = std::sqrt(len2);
    const Vector3 segLength{len, len, len, 0.0f};
    const Vector3 segDir = scale(segVector, 1.0f / len);
    // The broad shape: the segment's box grown by 1, or the segment itself past the length limit.
    const bool boxed = system.mSegmentLengthLimit > len2;
    const AabbRecord reach{
        {std::min(p0.x, p1.x) - 1.0f, std::min(p0.y, p1.y) - 1.0f, std::min(p0.z, p1.z) - 1.0f, 0.0f},
        {std::max(p0.x, p1.x) + 1.0f, std::max(p0.y, p1.y) + 1.0f, std::max(p0.z, p1.z) + 1.0f, 0.0f}};
    std::optional<DvGeomLineSegment> whole;
    if (!boxed) {
        whole.emplace();
        whole->mLineSegment = seg;
    }
    constexpr u32 kNone = 0xFFFFFFFFu;
    u32 best = kNone;
    u32 which = 0;
    f32 nearest = FLT_MAX;
    Vector3 at{};
    const u32 count = static_cast<u32>(cache.faces.size());
    for (u32 i = 0; i < count; ++i) {
        const SegmentFaceCache::Face& f = cache.faces[i];
        const AabbRecord& b = f.box;
        const bool meets = boxed ? b.minpos.x <= reach.maxpos.x && reach.minpos.x <= b.maxpos.x &&
                                       b.minpos.y <= reach.maxpos.y && reach.minpos.y <= b.maxpos.y &&
                                       b.minpos.z <= reach.maxpos.z && reach.minpos.z <= b.maxpos.z
                                 : whole->isHit(b);
        if (!meets)
            continue;
        f32 t = 0.0f;
        Vector3 p{};
        u32 face = 0;
        const bool met = f.pair ? meetPair(f.corner, f.normal, f.offset, seg, segVector, segDir, nearest,
                                           twoSided, &t, &p, &face)
                                : meetTriangle(f.corner, f.normal, f.offset, seg, segVector, segLength,
                                               nearest, twoSided, edges, &t, &p);
        if (!met)
            continue;
        best = i;
        which = face;
        nearest = t;
        at = p;
    }
    if (best == kNone)
        return 0;
    const SegmentFaceCache::Face& f = cache.faces[best];
    const SbcInfo& hit = cache.hits[best];
    if (result != nullptr) {
        static_cast<SbcInfo&>(*result) = hit;
        if (f.pair) {
            result->mFaceIndex = f.faceIndex[which];
            result->mpFace = f.face[which];
        }
        result->mPlane[0] = f.normal.x;
        result->mPlane[1] = f.normal.y;
        result->mPlane[2] = f.normal.z;
        result->mPlane[3] = f.offset;
        result->mHitPos = at;
        result->mHitNormal = scale(segDir, -1.0f);
        result->mCastDistance = nearest;
    }
    return hitKind(system, hit, f.normal);
}

// The cast through the cache, built first when it is not current. False, with nothing written,
// when the cache cannot stand for the list or the parameters call back on a hit (the callback is
// given the traversal's descriptor).
bool castThroughFaceCache(sCollision& system, const Vector3 segment[2], const CollisionPoolBlock& list,
                          SegmentFaceCache& cache, bool twoSided, sCollision::TriangleInfo* result,
                          sCollision::Param* param, u32* kind) {
    const sCollision::Param& used = param != nullptr ? *param : sCollision::Param::defaultInstance();
    if (used.mpHitCallbackOwner != nullptr)
        return false;
    if (!faceCacheCurrent(system, list, used, cache))
        buildFaceCache(system, list, used, cache);
    if (!cache.usable)
        return false;
    const bool edges = param != nullptr && param->mAltTriangleTest != 0;
    *kind = castFaceCache(system, segment, cache, twoSided, edges, result);
    return true;
}

} // namespace segment_cast

u32 sCollision::querySegmentHitKind(const Vector3 segment[2], bool twoSided, TriangleInfo* result,
                                    QueryVisitor* v, Traversal traversal) {
    segment_cast::SegmentCast c(segment, twoSided, result, mSegmentLengthLimit);
    if (c.broad == nullptr || v == nullptr || traversal == nullptr)
        return 0;
    v->mpDescriptor = &c.d;
    // The cell test takes only points inside a cell, so the cells the segment crosses are all
    // that can be hit.
    DvGeomLineSegment cells;
    cells.mLineSegment = c.world.mLineSegment;
    DvGeometry* const cellShape = v->mpCellShape;
    v->mpCellShape = &cells;
    const s32 found = (this->*traversal)(c.broad, v);
    v->mpCellShape = cellShape;
    if (found == 0)
        return 0;
    return segment_cast::finishHit(*this, c.d, v->mpParam, result);
}

u32 sCollision::castSegment(const Vector3 segment[2], bool twoSided, TriangleInfo* result, Param* param) {
    QueryVisitor v;
    setupQueryVisitor(&v, param, twoSided);
    return querySegmentHitKind(segment, twoSided, result, &v, &sCollision::queryScene);
}

u32 sCollision::castSegmentInCandidates(const Vector3 segment[2], const CollisionPoolBlock* candidates,
                                        bool twoSided, TriangleInfo* result, Param* param,
                                        SegmentFaceCache* faces) {
    u32 kind = 0;
    if (candidates != nullptr && faces != nullptr &&
        segment_cast::castThroughFaceCache(*this, segment, *candidates, *faces, twoSided, result, param,
                                           &kind))
        return kind;
    if (candidates != nullptr &&
        segment_cast::castListedWorldFaces(*this, segment, *candidates, twoSided, result, param, &kind))
        return kind;
    QueryVisitor v;
    setupQueryVisitor(&v, param, twoSided);
    v.mpCachedCandidates = candidates;
    return querySegmentHitKind(segment, twoSided, result, &v, &sCollision::requeryCandidates);
}

u32 sCollision::castSegmentAtHit(const Vector3 segment[2], const SbcInfo* hit, bool twoSided,
                                 TriangleInfo* result, Param* param) {
    QueryVisitor v;
    setupQueryVisitor(&v, param, twoSided);
    v.mpCachedHit = hit;
    return querySegmentHitKind(segment, twoSided, result, &v, &sCollision::requeryHit);
}
