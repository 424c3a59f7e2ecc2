/*
 * Runs collision queries against static bodies, scroll units, skinned bodies and height fields,
 * and re-tests candidates saved by earlier queries. queryScene prepares the visitor and sends it
 * through the trees, where callbacks filter a body, name it in a hit record, run a begin step and
 * go down through parts and primitives to the face callbacks of the visitor's current row. The
 * record, body and shapes in use travel in the QueryVisitor itself, so one visitor serves one
 * traversal at a time. The re-query functions rebuild the same state from saved indices, and
 * requeryCandidates and requeryHit go back to queryScene when the saved data cannot be used.
 * Results are integers combined with OR, zero meaning that nothing was reported.
 */
#include "engine/collision/scene_query.h"
#include "engine/collision/cast_callbacks.h"
#include "engine/collision/sweep_face_names.h"

#include "engine/collision/height_field.h"
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/collision_work_slot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

DV_DEFINE_CLASS(sCollision::ScrCollisionInfoBase)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfo)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoFind)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoCastConvex)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoAdjustPosition)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoGetAreaPoly)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoOriginal)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoPreTraverse)
DV_DEFINE_CLASS(sCollision::ScrCollisionInfoFind4)

using Sbc = sCollision::Sbc;
using SbcInfo = sCollision::SbcInfo;
using Param = sCollision::Param;
using QueryVisitor = sCollision::QueryVisitor;

namespace {

Vector3 point(const Vector3& v) {
    // The fourth component is dropped, so that whatever a caller left in w does not travel into
    // positions, normals or boxes.
    return {v.x, v.y, v.z, 0.0f};
}
Vector3 of(const Float3& f) {
    return {f.x, f.y, f.z, 0.0f};
}
Vector3 vmin(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}
Vector3 vmax(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}
Vector3 grow(const Vector3& a, f32 by) {
    // Shifts all three axes by one amount. The box code passes a negative radius for the low
    // corner and a positive one for the high corner.
    return {a.x + by, a.y + by, a.z + by, 0.0f};
}

} // namespace

// ---- descriptors ----

sCollision::ScrCollisionInfoBase::ScrCollisionInfoBase() : ScrCollisionInfoBase({}, {}) {}

sCollision::ScrCollisionInfoBase::ScrCollisionInfoBase(const Vector3& start, const Vector3& motion)
    : mPos(point(start)), mTestPos(point(start)), mMove(point(motion)), mTestMove(point(motion)) {
    // These point at this object's own members. They are valid as long as the object lives, and a
    // member-by-member copy would still point into the source object.
    mpTestPos = &mPos;
    mpTestMove = &mMove;
}

// FLT_MAX stands for nothing found yet: isNearerHit then accepts any candidate with a smaller
// time, so the first real hit needs no special case.
sCollision::ScrCollisionInfoFind::ScrCollisionInfoFind(const Vector3& start, const Vector3& motion,
                                                       DvGeometry* shape, DvGeometry* workShape,
                                                       TriangleInfo* result)
    : ScrCollisionInfo(start, motion), mNearestTime(FLT_MAX), mNearestDepth(FLT_MAX), mpResult(result) {
    setShapes(shape, workShape);
    mpTestShape = shape;
}

void sCollision::ScrCollisionInfoFind::getSweptBox(AabbRecord* out) const {
    // Without a work shape, or with one that is neither sphere nor capsule, out is left untouched,
    // so the caller has to fill it beforehand.
    if (mpWorkShape == nullptr)
        return;
    const Vector3 p = mTestPos;
    const Vector3 m = mTestMove;
    if (mpWorkShape->mType == GeomType::Sphere) {
        const SphereRecord& s = static_cast<const DvGeomSphere*>(mpWorkShape)->mSphere;
        const Vector3 a = add(p, of(s.pos));
        const Vector3 b = add(a, m);
        // The box holds the sphere at both ends of the motion plus a small margin. A sphere of
        // radius 0.5 centred on x = 1 and moving by +2 has ends 1 and 3, so it spans 0.49 to 3.51
        // on that axis.
        out->minpos = grow(vmin(a, b), -(s.r + 0.01f));
        out->maxpos = grow(vmax(a, b), s.r + 0.01f);
    } else if (mpWorkShape->mType == GeomType::Capsule) {
        const CapsuleRecord& c = static_cast<const DvGeomCapsule*>(mpWorkShape)->mCapsule;
        const Vector3 a = add(p, c.p0);
        const Vector3 b = add(p, c.p1);
        // Both end points are taken at the start and at the end of the motion. The swept capsule
        // lies within the radius of the hull of these four points, so their box grown by the
        // radius contains it.
        const Vector3 lo = vmin(vmin(a, b), vmin(add(a, m), add(b, m)));
        const Vector3 hi = vmax(vmax(a, b), vmax(add(a, m), add(b, m)));
        out->minpos = grow(lo, -(c.r + 0.001f));
        out->maxpos = grow(hi, c.r + 0.001f);
    }
}

void sCollision::ScrCollisionInfoFind::getWorldHitNormal(Vector3* out, const SbcInfo& hit) const {
    Vector3 n = point(mNearestNormal);
    if (hit.mMovable != 0 && hit.mpLocalToWorld != nullptr) {
        const Matrix44& m = *hit.mpLocalToWorld;
        // The normal is multiplied as a row vector by the upper three rows and columns, which
        // leaves the translation out. A normal of (1, 0, 0) becomes the matrix's first row. It is
        // normalised afterwards because a scaling matrix changes its length.
        const Vector3 r{n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                        n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                        n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2], 0.0f};
        n = normalised(r);
    }
    *out = n;
}

sCollision::ScrCollisionInfoCastConvex::ScrCollisionInfoCastConvex()
    : ScrCollisionInfoCastConvex({}, {}, nullptr, nullptr, nullptr, 0.0f) {}

sCollision::ScrCollisionInfoCastConvex::ScrCollisionInfoCastConvex(const Vector3& start,
                                                                   const Vector3& motion, DvGeometry* shape,
                                                                   DvGeometry* workShape,
                                                                   TriangleInfo* result, f32 skin)
    : ScrCollisionInfoFind(start, motion, shape, workShape, result), mSkin(skin) {
    mContact.distance = FLT_MAX;
    mContact.toi = FLT_MAX;
    mContact.bFind = false;
}

void sCollision::ScrCollisionInfoCastConvex::reset() {
    // Position, motion and shapes are kept, so the same descriptor can be cast again with its
    // nearest hit forgotten.
    mNearestTime = FLT_MAX;
    mNearestDepth = FLT_MAX;
    mContact.toi = FLT_MAX;
    mContact.bFind = false;
    mFlgEdge = 0;
    mFlgBehind = 0;
}

sCollision::ScrCollisionInfoAdjustPosition::ScrCollisionInfoAdjustPosition(
    const Vector3& start, const Vector3& motion, DvGeometry* shape, DvGeometry* workShape,
    TriangleInfo* result, f32 skin, u8 option)
    : ScrCollisionInfoCastConvex(start, motion, shape, workShape, result, skin), mDriverOption(option),
      mProbeHitTime(FLT_MAX), mReachHitTime(FLT_MAX) {}

sCollision::ScrCollisionInfoGetAreaPoly::ScrCollisionInfoGetAreaPoly(
    const Vector3& start, const Vector3& motion, DvGeometry* shape, DvGeometry* workShape, u32 capacity,
    bool normalFilter, const Vector3& filterDir, f32 filterLimit)
    : ScrCollisionInfo(start, motion), mAreaCapacity(capacity), mFlgAreaNormalFilter(normalFilter ? 1u : 0u),
      mAreaFilterDir(point(filterDir)), mAreaFilterLimit(filterLimit) {
    setShapes(shape, workShape);
    mpTestShape = shape;
}

bool sCollision::isNearerHit(f32 recordedDepth, f32 recordedTime, f32 candidateDepth, f32 candidateTime) {
    // A smaller time wins whatever the depths: recorded 0.5 against candidate 0.3 is true. When
    // the recorded hit already touches at time zero or less, a smaller depth wins as well: both
    // times 0 with depths -0.1 recorded and -0.3 offered is true. With both values equal the
    // answer is false, so the hit found first stays.
    return (recordedTime <= 0.0f && recordedDepth > candidateDepth) || recordedTime > candidateTime;
}

bool sCollision::Param::applyFilter(SbcInfo* hit) const {
    // The owner decides whether filtering is on at all: without one the callback is not called
    // even if it is set. With an owner but no callback, every hit passes.
    if (mpFilterOwner == nullptr)
        return true;
    return mpFilterCallback == nullptr || mpFilterCallback(mpFilterOwner, hit, mFilterValue);
}

QueryVisitor::QueryVisitor() {
    mQueryBox.mMargin = 0.04f;
}

// ---- the cast box ----

DvGeomAABB* sCollision::getCastQueryBox(const ScrCollisionInfo* d, u32 scratch, bool includeProbe) {
    // Null comes back for a missing descriptor or shape, a scratch index out of range, or a shape
    // other than sphere, capsule and box, so callers must check before using the result. Unlike
    // getSweptBox, this reads mPos and mMove and adds no margin.
    if (d == nullptr || d->mpShape == nullptr || scratch >= kScratchCopies)
        return nullptr;
    const Vector3 p0 = d->mPos;
    const Vector3 m = d->mMove;
    Vector3 lo;
    Vector3 hi;
    const DvGeometry* s = d->mpShape;
    if (s->mType == GeomType::Sphere) {
        const SphereRecord& r = static_cast<const DvGeomSphere*>(s)->mSphere;
        const Vector3 a = add(p0, of(r.pos));
        lo = grow(vmin(a, add(a, m)), -r.r);
        hi = grow(vmax(a, add(a, m)), r.r);
    } else if (s->mType == GeomType::Capsule) {
        const CapsuleRecord& c = static_cast<const DvGeomCapsule*>(s)->mCapsule;
        const Vector3 a = add(p0, c.p0);
        const Vector3 b = add(p0, c.p1);
        lo = grow(vmin(vmin(a, b), vmin(add(a, m), add(b, m))), -c.r);
        hi = grow(vmax(vmax(a, b), vmax(add(a, m), add(b, m))), c.r);
    } else if (s->mType == GeomType::AABB) {
        const AabbRecord& b = static_cast<const DvGeomAABB*>(s)->mAABB;
        const Vector3 a0 = add(p0, b.minpos);
        const Vector3 a1 = add(p0, b.maxpos);
        // The low corner follows the motion when it goes down and the high corner when it goes up.
        // A box from -1 to 1 at the origin moving by -3 on x gives lo = -4 and hi = 1.
        lo = vmin(a0, add(a0, m));
        hi = vmax(a1, add(a1, m));
    } else {
        return nullptr;
    }
    // Only the adjust-position kind carries a probe; a kind derived from it would not.
    if (includeProbe && d->getDTI() == &ScrCollisionInfoAdjustPosition::sDTI && d->mpParam != nullptr &&
        d->mpParam->hasProbeSegment()) {
        // The probe's points are used as they are, without adding the start position, so they must
        // be in the same space as mPos.
        for (const Vector3& q : d->mpParam->mProbeSegment) {
            lo = vmin(lo, point(q));
            hi = vmax(hi, point(q));
        }
    }
    // The result lives in this thread's scratch storage and is not the caller's to delete. Another
    // call with the same scratch index on the same thread overwrites it, so two boxes needed
    // together must use different indices.
    DvGeomAABB& box = scratchAABB(scratch, getCollisionThreadIndex());
    box.mAABB.minpos = lo;
    box.mAABB.maxpos = hi;
    return &box;
}

// ---- the traversal ----

namespace {

// The context handed through the tree queries as a void pointer. It owns nothing and must outlive
// the query it is passed to, which is why the callers keep it on their stack.
struct Walk {
    sCollision* system;
    QueryVisitor* v;
    const Param* p;
};

bool bodyMoving(const nCollision::cScrCollisionMoveMatrix& m) {
    return m.mFlgHasMatrix != 0 && m.mFlgStationary == 0;
}

bool motionAdmitted(const Param& p, bool moving) {
    // Bit 1 admits moving bodies and bit 2 those that are not: flags of 2 let a still body through
    // and refuse a moving one, flags of 3 let both through.
    return (p.mBodyFlags & (moving ? 1u : 2u)) != 0;
}

// Steps 1 to 4 of the body filter.
bool admitBody(const Sbc* b, const Param& p) {
    if (b == nullptr || b->mFlgEnable == 0)
        return false;
    // The null check comes first, so that a query that ignores no owner does not drop every body
    // without user data.
    if (b->mpUserData != nullptr && b->mpUserData == p.mIgnoreOwnerId)
        return false;
    if (p.mIgnoreKind == 1 && p.mpIgnore == b)
        return false;
    return b->mFilter.isMatch(p.mTypeMask, p.mGroupMask);
}

// The candidate slots a face visit calls: the visitor's current row, or a row called without a
// visitor.
struct FaceCalls {
    void* receiver;
    const QueryVisitor::Entry* row;
    QueryVisitor::Descriptor* d;

    // A missing receiver or an empty slot in the row counts as no hit, so rows may leave out the
    // callbacks they do not need.
    s32 candidate(SbcInfo* hit) const {
        return receiver != nullptr && row->testTriangle != nullptr ? row->testTriangle(receiver, hit, d) : 0;
    }
    s32 pair(SbcInfo* hit) const {
        return receiver != nullptr && row->testMeshQuad != nullptr ? row->testMeshQuad(receiver, hit, d) : 0;
    }
};

FaceCalls callsOf(QueryVisitor* v) {
    return {v->mpReceiver, &v->entry(), v->mpDescriptor};
}

s32 callCandidate(QueryVisitor* v, SbcInfo* hit) {
    return callsOf(v).candidate(hit);
}
void callBegin(QueryVisitor* v, bool transformed, DvGeometry* box, SbcInfo* hit) {
    const QueryVisitor::Entry& e = v->entry();
    // The begin step depends on the space the faces will be met in: enterBody for a body or part
    // with a matrix, enterWorld for faces already in world space. An empty slot is skipped.
    QueryVisitor::BodyBegin f = transformed ? e.enterBody : e.enterWorld;
    if (v->mpReceiver != nullptr && f != nullptr)
        f(v->mpReceiver, box, hit, v->mpDescriptor);
}

bool attributeAdmitted(sCollision& system, const Param& p, const SbcInfo& hit) {
    const u32 a = hit.getAttribute();
    return system.matchAttribute(p.mAttributeMask, &a);
}
bool attributeAdmitted(Walk& w, const SbcInfo& hit) {
    return attributeAdmitted(*w.system, *w.p, hit);
}

// The faces of the record's primitive; the record names its part.
s32 visitFaces(const Param& p, const FaceCalls& calls, SbcInfo* hit, const rCollision& mesh,
               const SbcPrimitive& prim) {
    const SbcMeshPart* part = hit->mpMeshPart;
    auto name = [&](u32 f) {
        // The index kept in the record counts within the part, while the pointer goes into the
        // mesh's whole face table. With a first face of 100, face 7 gives mFaceIndex 7 and points
        // at entry 107.
        hit->mFaceIndex = static_cast<s32>(f);
        hit->mpFace = &mesh.mpFaces[part->mFirstFace + f];
    };
    if (prim.mFace[1] == SbcPrimitive::kNoSecondFace) {
        name(prim.mFace[0]);
        return p.applyFilter(hit) ? calls.candidate(hit) : 0;
    }
    // A row with a pair callback gets a two-face primitive in one call, with the first face named.
    // Otherwise each face is named and offered in turn and the two results are combined.
    const bool hasPair = calls.row->testMeshQuad != nullptr;
    auto both = [&]() -> s32 {
        name(prim.mFace[0]);
        if (hasPair)
            return calls.pair(hit);
        s32 r = calls.candidate(hit);
        name(prim.mFace[1]);
        return r | calls.candidate(hit);
    };
    if (p.mpFilterOwner == nullptr)
        return both();
    // The filter reads the record, so each face has to be named before it is asked about. both()
    // then names the first face again, since the record is left on the second.
    name(prim.mFace[0]);
    const bool pass0 = p.applyFilter(hit);
    name(prim.mFace[1]);
    const bool pass1 = p.applyFilter(hit);
    if (pass0 && pass1)
        return both();
    if (pass0) {
        // The record still names the second face from the filter step and must be turned back to
        // the first. The case below, where the second alone passes, needs no renaming.
        name(prim.mFace[0]);
        return calls.candidate(hit);
    }
    return pass1 ? calls.candidate(hit) : 0;
}

// Names primitive `item` of the record's part (its first face and its attribute) in the record.
const SbcPrimitive& namePrimitive(SbcInfo* hit, const rCollision& mesh, s32 item) {
    // No range is checked here: the record must already have its mesh part, and item must be below
    // that part's primitive count. item counts within the part and is offset by its first
    // primitive. One attribute serves both faces of a pair.
    const SbcPrimitive& prim = mesh.mpPrimitives[hit->mpMeshPart->mFirstPrimitive + static_cast<u32>(item)];
    hit->mPrimitiveIndex = item;
    hit->mpFace = &mesh.mpFaces[hit->mpMeshPart->mFirstFace + prim.mFace[0]];
    hit->mpAttribute = &mesh.mpAttributes[prim.mAttributeIndex];
    return prim;
}

// boxShape is the same object that the begin callback received, so whatever that callback writes
// into it is what the parts are tested against. It is null when the visitor brings its own part
// shape.
struct PartContext {
    Walk* w;
    Sbc* body;
    DvGeometry* boxShape;
};

s32 primitiveVisitor(void* context, void* user, s32 item, const GridQueryStamp* stamp) {
    PartContext& c = *static_cast<PartContext*>(context);
    (void)user;
    SbcInfo* hit = c.w->v->mpCurrentHit;
    const rCollision* mesh = c.body->mpResource;
    if (hit == nullptr || mesh == nullptr || hit->mpMeshPart == nullptr || item < 0 ||
        static_cast<u32>(item) >= hit->mpMeshPart->mPrimitiveNum)
        return 0;
    // The primitive is named before the attribute check, which reads the attribute through the
    // record.
    const SbcPrimitive& prim = namePrimitive(hit, *mesh, item);
    if (!attributeAdmitted(*c.w, *hit))
        return 0;
    // With a stamp the item came from a grid, where it can be filed in several cells. visit
    // refuses an item this query has already met, so its faces are not offered twice.
    if (stamp != nullptr) {
        const SbcPartStructure* s = mesh->partStructure(static_cast<u32>(hit->mPartIndex));
        if (s != nullptr && s->mpGridItems != nullptr && !s->mpGridItems[item].visit(*stamp))
            return 0;
        // The item's box is compared here just for an untransformed body, where the query box and
        // the item's box share world space. A transformed body's items are in its own space, which
        // mQueryBox is not.
        if (!hit->isBodyTransformed()) {
            DvGeometry* against = c.w->v->mFlgAltShape != 0 ? c.w->v->mpPartShape : &c.w->v->mQueryBox;
            if (against != nullptr && s != nullptr && s->mpGridItems != nullptr &&
                !against->isHit(s->mpGridItems[item].box()))
                return 0;
        }
    }
    return visitFaces(*c.w->p, callsOf(c.w->v), hit, *mesh, prim);
}

template <bool kAny> s32 partVisitor(void* context, void* user, s32 item, const GridQueryStamp* stamp) {
    PartContext& c = *static_cast<PartContext*>(context);
    (void)user;
    Walk& w = *c.w;
    QueryVisitor* v = w.v;
    Sbc::Parts* own = item >= 0 ? c.body->part(static_cast<u32>(item)) : nullptr;
    rCollision* mesh = c.body->mpResource;
    // A body with part entries must have one for this index. A body with none at all goes on, and
    // its parts count as active.
    if (mesh == nullptr || (own == nullptr && c.body->mPartNum != 0))
        return 0;
    // A part with a leaf of its own is the part-tree walk's.
    if (own != nullptr && (own->mFlgActive == 0 || own->mpPartLeaf != nullptr))
        return 0;
    const SbcMeshPart* meshPart = mesh->part(static_cast<u32>(item));
    if (meshPart == nullptr)
        return 0;
    if (stamp != nullptr && mesh->mpRootGridItems != nullptr) {
        if (!mesh->mpRootGridItems[item].visit(*stamp))
            return 0;
        DvGeometry* against = v->mFlgAltShape != 0 ? v->mpPartShape : c.boxShape;
        if (against != nullptr && !against->isHit(meshPart->box()))
            return 0;
    }
    SbcInfo local;
    // The walk of transformed bodies has already made a record for the whole body, and just its
    // part is changed here. The walk of untransformed bodies leaves the pointer null, so each part
    // gets a record and a world begin step of its own.
    const bool ownRecord = v->mpCurrentHit == nullptr;
    if (!ownRecord) {
        v->mpCurrentHit->setMeshPart(item);
    } else {
        local.setSbcPart(static_cast<s32>(c.body->mIndex), item, nCollision::kMoveMatrixCurrent,
                         nCollision::kMoveMatrixPrevious);
        if (local.mpMeshPart == nullptr)
            local.setMeshPart(item);
        v->mpCurrentHit = &local;
        callBegin(v, false, v->mpQueryShape, &local);
    }
    DvGeometry* shape = v->mFlgAltShape != 0 ? v->mpPartShape : c.boxShape;
    const s32 r = kAny ? mesh->queryPartAny(static_cast<u32>(item), shape, &c, primitiveVisitor, nullptr,
                                            v->mThreadSlot)
                       : mesh->queryPartAll(static_cast<u32>(item), shape, &c, primitiveVisitor, nullptr,
                                            v->mThreadSlot);
    // The record lives in this call's frame, so the pointer must not outlast it. Left set, it
    // would also make the next part believe that the body had supplied a record.
    if (ownRecord)
        v->mpCurrentHit = nullptr;
    return r;
}

// The box shape handed to a transformed body's begin callback: a segment copy for a segment query,
// else the query box.
struct BoxShape {
    DvGeomLineSegment segment;
    DvGeomAABB box;
    DvGeometry* make(QueryVisitor* v) {
        // With the alternative shapes on, the walk uses mpPartShape and needs no box. Otherwise
        // the result points into this object, which must stay alive as long as the walk or begin
        // state that uses it.
        if (v->mFlgAltShape != 0)
            return nullptr;
        if (v->mpQueryShape != nullptr && v->mpQueryShape->mType == GeomType::LineSegment) {
            segment.copyFrom(v->mpQueryShape);
            return &segment;
        }
        box.mAABB = v->mQueryBox.mAABB;
        return &box;
    }
};

s32 localBodyVisitor(void* context, DvGeometry* shape, void* user, void* argument) {
    (void)shape;
    (void)argument;
    Walk& w = *static_cast<Walk*>(context);
    Sbc* b = static_cast<Sbc*>(user);
    // The motion flags are not checked here, because queryScene walks this tree just when still
    // bodies are wanted.
    if (!admitBody(b, *w.p) || b->mpResource == nullptr)
        return 0;
    w.v->mpCurrentSbc = b;
    // Null tells partVisitor to build a record for each part. A record left from an earlier body
    // would have its part changed instead and keep the wrong body.
    w.v->mpCurrentHit = nullptr;
    PartContext c{&w, b, w.v->mpQueryShape};
    DvGeometry* s = w.v->mFlgAltShape != 0 ? w.v->mpPartShape : w.v->mpQueryShape;
    return b->mpResource->queryPartsAll(s, &c, partVisitor<false>, nullptr, w.v->mThreadSlot);
}

s32 transformedBodyVisitor(void* context, DvGeometry* shape, void* user, void* argument) {
    (void)shape;
    (void)argument;
    Walk& w = *static_cast<Walk*>(context);
    Sbc* b = static_cast<Sbc*>(user);
    if (!admitBody(b, *w.p) || !motionAdmitted(*w.p, bodyMoving(b->mMoveMatrix)) || b->mpResource == nullptr)
        return 0;
    SbcInfo hit;
    hit.setSbc(static_cast<s32>(b->mIndex), nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
    BoxShape holder;
    DvGeometry* box = holder.make(w.v);
    // The begin step comes before the parts are queried, since it may turn the box into the body's
    // space. The shape used for the query below is that same box, so swapping the two would test
    // the parts with a world-space box.
    callBegin(w.v, true, box, &hit);
    w.v->mpCurrentHit = &hit;
    w.v->mpCurrentSbc = b;
    PartContext c{&w, b, box};
    DvGeometry* s = w.v->mFlgAltShape != 0 ? w.v->mpPartShape : box;
    // queryScene clears mFlgFirstHit before the walk, so the first-hit variant is taken when
    // something called during the walk has set the flag since.
    const s32 r = w.v->mFlgFirstHit != 0
                      ? b->mpResource->queryPartsAny(s, &c, partVisitor<true>, nullptr, w.v->mThreadSlot)
                      : b->mpResource->queryPartsAll(s, &c, partVisitor<false>, nullptr, w.v->mThreadSlot);
    w.v->mpCurrentHit = nullptr;
    return r;
}

s32 partLeafVisitor(void* context, DvGeometry* shape, void* user, void* argument) {
    (void)argument;
    Walk& w = *static_cast<Walk*>(context);
    Sbc::Parts* part = static_cast<Sbc::Parts*>(user);
    Sbc* b = part != nullptr ? part->mpOwnerSbc : nullptr;
    if (!admitBody(b, *w.p) || b->mpResource == nullptr)
        return 0;
    // Leaves out one part of a body while its other parts can still be met, whereas admitBody's
    // check of mpIgnore drops the whole body.
    if (w.p->mIgnoreKind == 1 && w.p->mpIgnoreNode != nullptr && w.p->mpIgnoreNode == part->mpPartLeaf)
        return 0;
    // A part with a leaf of its own is judged by its own matrix, which may move while the body
    // stands still.
    if (!motionAdmitted(*w.p, bodyMoving(part->mMoveMatrix)))
        return 0;
    switch (shape != nullptr ? shape->mType : 0u) {
    case GeomType::LineSegment:
    case GeomType::Ray:
    case GeomType::Sphere:
    case GeomType::Capsule:
    case GeomType::AABB:
    case GeomType::OBB:
    case GeomType::RayY:
        break;
    default:
        return 0;
    }
    if (part->mFlgActive == 0)
        return 0;
    SbcInfo hit;
    hit.setSbcPart(static_cast<s32>(b->mIndex), static_cast<s32>(part->mPartIndex),
                   nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
    w.v->mpCurrentSbc = b;
    BoxShape holder;
    DvGeometry* box = holder.make(w.v);
    callBegin(w.v, true, box, &hit);
    w.v->mpCurrentHit = &hit;
    PartContext c{&w, b, box};
    DvGeometry* s = w.v->mFlgAltShape != 0 ? w.v->mpPartShape : box;
    const s32 r =
        b->mpResource->queryPartAll(part->mPartIndex, s, &c, primitiveVisitor, nullptr, w.v->mThreadSlot);
    w.v->mpCurrentHit = nullptr;
    return r;
}

s32 walkTree(Walk& w, cDynamicBVHCollision& tree, DynamicBVHQueryCallback visit) {
    if (tree.root() == nullptr)
        return 0;
    // The tree is walked with the container shape when the visitor brings alternative shapes, and
    // with the query shape otherwise. Without a shape the tree is skipped, not walked whole.
    DvGeometry* shape = w.v->mFlgAltShape != 0 ? w.v->mpContainerShape : w.v->mpQueryShape;
    if (shape == nullptr)
        return 0;
    return tree.queryGeometry(shape, &w, visit, nullptr, false, static_cast<s32>(w.v->mThreadSlot));
}

// ---- scroll-collision units and dynamic bodies ----

s32 scrollUnitVisitor(void* context, DvGeometry* shape, void* user, void* argument) {
    (void)shape;
    (void)argument;
    Walk& w = *static_cast<Walk*>(context);
    uScrollCollisionGeometry* u = static_cast<uScrollCollisionGeometry*>(user);
    if (u == nullptr || !u->isMoving())
        return 0;
    if (u->mpOwner != nullptr && u->mpOwner == w.p->mIgnoreOwnerId)
        return 0;
    const QueryVisitor::Entry& e = w.v->entry();
    if (w.v->mpReceiver == nullptr || e.testDynamicBody == nullptr)
        return 0;
    return e.testDynamicBody(w.v->mpReceiver, w.system, w.v, u, w.v->mpDescriptor) ? 1 : 0;
}

// The dynamic body's section trees take segments, rays, boxes and vertical rays; any other shape
// walks them with its box, the callbacks testing the shape itself.
DvGeometry* sectionShape(QueryVisitor* v) {
    DvGeometry* s = v->mFlgAltShape != 0 ? v->mpPartShape : v->mpQueryShape;
    if (s == nullptr)
        return nullptr;
    switch (s->mType) {
    case GeomType::LineSegment:
    case GeomType::Ray:
    case GeomType::AABB:
    case GeomType::RayY:
        return s;
    default:
        return v->mFlgAltShape != 0 ? s : &v->mQueryBox;
    }
}

bool admitDynamic(const uDynamicSbc* u, const Param& p) {
    return u != nullptr && u->isQueryable() && u->mFilter.isMatch(p.mTypeMask, p.mGroupMask) &&
           static_cast<const void*>(u->getOwner()) != p.mIgnoreOwnerId &&
           !(p.mIgnoreKind == 3 && p.mpIgnore == u);
}

// One triangle t of the visitor's current dynamic unit, part and section.
s32 dynamicTriangleVisitor(void* context, void* argument, s32 t, const GridQueryStamp* stamp) {
    (void)argument;
    (void)stamp;
    Walk& w = *static_cast<Walk*>(context);
    QueryVisitor* v = w.v;
    SbcInfo hit;
    // The section's tree supplies nothing but the triangle number. The unit, part and section come
    // from the visitor, where dynamicBodyVisitor puts them before it queries the tree.
    hit.setDynamicTriangle(v->mpCurrentDynamic, static_cast<s32>(v->mPartIndex),
                           static_cast<u16>(v->mSectionIndex), t);
    v->mpCurrentHit = &hit;
    callBegin(v, false, v->mpQueryShape, &hit);
    s32 r = 0;
    if (attributeAdmitted(w, hit) && w.p->applyFilter(&hit))
        r = callCandidate(v, &hit);
    v->mpCurrentHit = nullptr;
    return r;
}

s32 dynamicBodyVisitor(void* context, DvGeometry* shape, void* user, void* argument) {
    (void)shape;
    (void)argument;
    Walk& w = *static_cast<Walk*>(context);
    uDynamicSbc* u = static_cast<uDynamicSbc*>(user);
    if (!admitDynamic(u, *w.p) || u->mpParts == nullptr)
        return 0;
    QueryVisitor* v = w.v;
    v->mpCurrentDynamic = u;
    v->mpCurrentHit = nullptr;
    DvGeometry* s = sectionShape(v);
    if (s == nullptr)
        return 0;
    s32 r = 0;
    for (u32 j = 0; j < u->mPartNum; ++j) {
        if (!u->isPartActive(j))
            continue;
        const uDynamicSbc::DynamicSbcPart& part = u->mpParts[j];
        for (u32 k = 0; k < part.mSectionNum; ++k) {
            cBVHCollision* tree = part.sections()[k].mpTree;
            if (tree == nullptr)
                continue;
            // Set before the query, because dynamicTriangleVisitor builds its record from these
            // fields. Each active part and each of its section trees is visited, and the results
            // are combined.
            v->mPartIndex = j;
            v->mSectionIndex = k;
            r |= tree->queryAll(s, &w, dynamicTriangleVisitor, nullptr, v->mThreadSlot);
        }
    }
    v->mpCurrentDynamic = nullptr;
    return r;
}

struct CellContext {
    Walk* w;
    s32 handle;
    const rCollisionHeightField* field;
};

s32 cellVisitor(void* user, s32 x, s32 z, u32 quad, void* data, const GridQueryStamp* stamp) {
    (void)data;
    (void)stamp; // the field's query meets every quad once
    CellContext& c = *static_cast<CellContext*>(user);
    Walk& w = *c.w;
    QueryVisitor* v = w.v;
    if (w.p->mIgnoreKind == 4 && w.p->mpIgnore == c.field)
        return 0;
    const HeightFieldQuad* q = c.field->getQuadRecord(quad);
    if (q == nullptr)
        return 0;
    // The record is the visitor's own member and not a local one, so it still exists after this
    // function returns. The callers clear mpCurrentHit once they are done with the field or the
    // cell.
    SbcInfo& hit = v->mCellHit;
    hit.setHeightField(c.handle, -1, x, z);
    v->mpCurrentHit = &hit;
    callBegin(v, false, nullptr, &hit);
    const QueryVisitor::Entry& e = v->entry();
    const bool present0 = q->mRecord.mPresent0 != 0;
    const bool present1 = q->mRecord.mPresent1 != 0;
    s32 r = 0;
    auto candidate = [&](s32 t) {
        hit.mCellTriangle = t;
        return callCandidate(v, &hit);
    };
    auto pair = [&]() -> s32 {
        return v->mpReceiver != nullptr ? e.testHeightCell(v->mpReceiver, v, v->mpDescriptor) : 0;
    };
    if (q->mRecord.mPaired != 0 && present0 && present1) {
        // The attribute check reads the record, so a triangle has to be named first. For a paired
        // quad the answer for triangle 0 decides for the whole quad.
        hit.mCellTriangle = 0;
        if (!attributeAdmitted(w, hit))
            return 0;
        if (e.testHeightCell != nullptr) {
            if (w.p->mpFilterOwner == nullptr)
                return pair();
            // Each triangle is put to the filter by itself. If both pass, the quad goes to the
            // pair callback with triangle 0 named again; if one passes, that one is offered as a
            // single candidate.
            hit.mCellTriangle = 0;
            const bool pass0 = w.p->applyFilter(&hit);
            hit.mCellTriangle = 1;
            const bool pass1 = w.p->applyFilter(&hit);
            hit.mCellTriangle = 0;
            if (pass0 && pass1)
                return pair();
            if (pass0)
                return candidate(0);
            return pass1 ? candidate(1) : 0;
        }
        if (!w.p->applyFilter(&hit))
            return 0;
        r = candidate(0);
        return r | candidate(1);
    }
    // A quad that is not handled as a pair has its triangles judged separately. With the first
    // absent and the second present, just t = 1 is named, checked and offered.
    for (s32 t = 0; t < 2; ++t) {
        if (!(t == 0 ? present0 : present1))
            continue;
        hit.mCellTriangle = t;
        if (!attributeAdmitted(w, hit) || !w.p->applyFilter(&hit))
            continue;
        r |= candidate(t);
    }
    return r;
}

} // namespace

// Gathers the results of static bodies, scroll units, skinned bodies and height fields, in that
// order. The visitor's parameters, query box, shape and thread slot are set before the first tree
// is walked, because the callbacks read them from the visitor and not from arguments.
s32 sCollision::queryScene(DvGeometry* shape, QueryVisitor* v) {
    if (v == nullptr)
        return 0;
    // The default stays in the visitor after the call. The descriptor is given the same parameters
    // below, so that callbacks which see just the descriptor apply the same rules.
    if (v->mpParam == nullptr)
        v->mpParam = &Param::defaultInstance();
    const Param& p = *v->mpParam;
    if (v->mpDescriptor != nullptr)
        v->mpDescriptor->mpParam = v->mpParam;
    const u32 slot = getCollisionThreadIndex();
    // A null shape leaves the query box as it was. The trees are then skipped unless the visitor
    // brings alternative shapes.
    if (shape != nullptr)
        shape->getAABB(&v->mQueryBox.mAABB);
    v->mpQueryShape = shape;
    v->mFlgFirstHit = 0;
    v->mThreadSlot = slot;
    Walk w{this, v, &p};
    s32 r = 0;
    if ((p.mBodyFlags & 4u) != 0 && mpSbcArray != nullptr) {
        cSbcArrayBP& a = *mpSbcArray;
        // Bit g of the group mask opens group g's trees: a mask of 5 walks groups 0 and 2 and
        // leaves the others out.
        for (u32 g = 0; g < kTreeGroups; ++g) {
            if ((p.mGroupMask & (1u << g)) == 0)
                continue;
            // Bodies in these trees are taken as still, so bit 2 decides for the whole tree. In
            // the loops below the flag is checked for each body or part, against its own matrix.
            if ((p.mBodyFlags & 2u) != 0)
                r |= walkTree(w, a.mLocalBodyTree[g], localBodyVisitor);
        }
        for (u32 g = 0; g < kTreeGroups; ++g) {
            if ((p.mGroupMask & (1u << g)) == 0)
                continue;
            r |= walkTree(w, a.mStillBodyTree[g], transformedBodyVisitor);
            r |= walkTree(w, a.mMovingBodyTree[g], transformedBodyVisitor);
        }
        for (u32 g = 0; g < kTreeGroups; ++g) {
            if ((p.mGroupMask & (1u << g)) == 0)
                continue;
            r |= walkTree(w, a.mStillPartTree[g], partLeafVisitor);
            r |= walkTree(w, a.mMovingPartTree[g], partLeafVisitor);
        }
    }
    if (p.mQueryScrollUnits != 0 && (p.mBodyFlags & 8u) != 0 && mpSbcObject != nullptr &&
        mpSbcObject->mFlgEnable != 0) {
        for (u32 g = 0; g < kTreeGroups; ++g) {
            if ((p.mGroupMask & (1u << g)) == 0)
                continue;
            r |= walkTree(w, mpSbcObject->mStillTree[g], scrollUnitVisitor);
            r |= walkTree(w, mpSbcObject->mMovingTree[g], scrollUnitVisitor);
        }
    }
    if (p.mQueryDynamicBodies != 0 && mpSkinMesh != nullptr && mpSkinMesh->mFlgEnable != 0)
        r |= walkTree(w, mpSkinMesh->getTree(), dynamicBodyVisitor);
    // Height fields take the alternative part shape first, then the visitor's cell shape, then the
    // query shape. With none of them the loop below does not run.
    DvGeometry* fieldShape = v->mFlgAltShape != 0        ? v->mpPartShape
                             : v->mpCellShape != nullptr ? v->mpCellShape
                                                         : shape;
    for (u32 h = 0; h < getHeightFieldCount() && fieldShape != nullptr; ++h) {
        cSbcHeightField::cHeightField* entry = getHeightFieldEntry(h);
        if (entry == nullptr || entry->mFlgActive == 0 || entry->mpResource == nullptr)
            continue;
        CellContext c{&w, static_cast<s32>(h), entry->mpResource};
        r |= entry->mpResource->query(fieldShape, &c, cellVisitor, nullptr, static_cast<s32>(slot));
        v->mpCurrentHit = nullptr;
    }
    // Without a receiver there was nobody to report a candidate to, so the result is forced to
    // zero.
    return v->mpReceiver != nullptr ? r : 0;
}

s32 sCollision::queryBox(const Vector3& lo, const Vector3& hi, QueryVisitor* v) {
    DvGeomAABB box;
    box.mAABB.minpos = point(lo);
    box.mAABB.maxpos = point(hi);
    // The box lives as long as this call, and the visitor's mpQueryShape points at it, so that
    // pointer must not be used once the query has returned.
    return queryScene(&box, v);
}

bool sCollision::queryScrollGeometry(DvGeometry* shape, QueryVisitor* v, uScrollCollisionGeometry* u,
                                     ScrCollisionInfo* d, void* receiver, ScrollEntryCallback entry) {
    if (v == nullptr || u == nullptr)
        return false;
    const Param& p = v->mpParam != nullptr ? *v->mpParam : Param::defaultInstance();
    if ((p.mIgnoreKind == 2 && p.mpIgnore == u) || !u->isMatch(p.mTypeMask, p.mGroupMask))
        return false;
    // The unit's whole bounds are compared first, so a unit out of reach costs neither a record
    // nor a begin step.
    if (shape != nullptr && !shape->isHit(AabbRecord{u->mBounds[0], u->mBounds[1]}))
        return false;
    SbcInfo hit;
    hit.setScrollGeometry(u, nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
    BoxShape holder;
    DvGeometry* box = holder.make(v);
    const QueryVisitor::Entry& e = v->entry();
    QueryVisitor::BodyBegin begin = u->hasMatrix() ? e.enterBody : e.enterWorld;
    if (receiver != nullptr && begin != nullptr)
        begin(receiver, box, &hit, d);
    // The visitor may already be in the middle of a walk with a record of its own. That record is
    // put back at the end instead of being cleared.
    SbcInfo* previous = v->mpCurrentHit;
    v->mpCurrentHit = &hit;
    DvGeometry* against = v->mFlgAltShape != 0 ? v->mpPartShape : box;
    bool any = false;
    for (u32 i = 0; i < u->getEntryCount(); ++i) {
        const s32 index = static_cast<s32>(i);
        if (!u->isEntryActive(index))
            continue;
        const u32 a = u->getEntryAttribute(index);
        if (!matchAttribute(p.mAttributeMask, &a))
            continue;
        // The entry is named before the filter sees the record. The box test follows, and just the
        // entries that pass every check reach the callback. The loop goes on after a hit, so all
        // such entries are offered.
        hit.mGeometryIndex = index;
        if (!p.applyFilter(&hit))
            continue;
        const Vector3* b = u->getEntryBounds(index);
        if (against != nullptr && !against->isHit(AabbRecord{b[0], b[1]}))
            continue;
        if (entry != nullptr && entry(receiver, v, &hit, u->getEntryShape(index), d, u, index) != 0)
            any = true;
    }
    v->mpCurrentHit = previous;
    return any;
}

// ---- the re-query ----

namespace {

// The box of a primitive's face or faces in body space; false when the record names none.
bool primitiveBox(const rCollision& mesh, const SbcMeshPart& part, const SbcPrimitive& prim,
                  AabbRecord* out) {
    const Vector3* v = mesh.mpVertices + part.mFirstVertex;
    bool any = false;
    for (u32 k = 0; k < 2; ++k) {
        if (k == 1 && prim.mFace[1] == SbcPrimitive::kNoSecondFace)
            break;
        const SbcFace& f = mesh.mpFaces[part.mFirstFace + prim.mFace[k]];
        for (u32 i = 0; i < 3; ++i) {
            const Vector3 p = point(v[f.mVertex[i]]);
            // The first vertex sets both corners, so out needs no preparation. A face (0,0,0),
            // (2,0,0), (0,1,0) gives a box from (0,0,0) to (2,1,0), and a second face that adds
            // (2,1,3) raises the high corner to (2,1,3). The box of a flat face has no thickness
            // on that axis.
            out->minpos = any ? vmin(out->minpos, p) : p;
            out->maxpos = any ? vmax(out->maxpos, p) : p;
            any = true;
        }
    }
    return any;
}

// Which begin callback the last listed candidate had, so that a run of one body's triangles begins
// once.
struct BeginState {
    // No listed body has index -1, so the first mesh record counts as a change and gets its begin
    // step.
    s32 body = -1;
    s32 part = -1;
    // World space is shared by all untransformed bodies, so one world begin step serves them until
    // a transformed body or a scroll unit comes between.
    bool worldBegun = false;
    const void* unit = nullptr;
    BoxShape holder;
    DvGeometry* box = nullptr;
};

// Which face a list record names.
struct ListedFace {
    s32 sbc;
    s32 part;
    s32 primitive;
};

Sbc* listedBody(const sCollision& system, s32 sbcIndex) {
    sCollision::cSbcArrayBP* bodies = system.mpSbcArray;
    return bodies != nullptr && sbcIndex >= 0 ? bodies->body(static_cast<u32>(sbcIndex)) : nullptr;
}

// The listed static-body face's part in `b` (the body the record names, or null), named in `hit` as
// the traversal names it: through the part's own matrix, else the body's. Null when the list names
// no face.
const SbcMeshPart* nameListedFace(const Sbc* b, const ListedFace& face, SbcInfo* hit) {
    if (b == nullptr || b->mpResource == nullptr)
        return nullptr;
    const rCollision& mesh = *b->mpResource;
    const SbcMeshPart* part = face.part >= 0 ? mesh.part(static_cast<u32>(face.part)) : nullptr;
    // The indices were saved by an earlier query, so they are checked against the mesh as it is
    // now before anything is read through them.
    if (part == nullptr || face.primitive < 0 || static_cast<u32>(face.primitive) >= part->mPrimitiveNum)
        return nullptr;
    // A part with its own matrix must be named through it, or its faces would be placed by the
    // body's. Otherwise the body is named first and its part set afterwards.
    const Sbc::Parts* own = b->part(static_cast<u32>(face.part));
    if (own != nullptr && own->mMoveMatrix.mFlgHasMatrix != 0) {
        hit->setSbcPart(face.sbc, face.part, nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
    } else {
        hit->setSbc(face.sbc, nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
        hit->setMeshPart(face.part);
    }
    return hit->mpMeshPart != nullptr ? part : nullptr;
}

// The listed static-body face of a body the parameters admit, named in `hit` as nameListedFace
// names it, with its body; null when there is nothing to test.
const SbcMeshPart* admitListedFace(const sCollision& system, const Param& p, const ListedFace& face,
                                   Sbc** body, SbcInfo* hit) {
    Sbc* b = listedBody(system, face.sbc);
    *body = b;
    // The body has already been written to the caller by now, so a null result does not mean that
    // *body is null.
    if (!admitBody(b, p) || b->mpResource == nullptr)
        return nullptr;
    return nameListedFace(b, face, hit);
}

// One listed static-body face: the body checks, the begin callback when the body or part changed,
// the primitive's box against the query, then its faces.
s32 requeryMesh(Walk& w, const sCollision::SbcInfoBase& ids, BeginState* begin) {
    QueryVisitor* v = w.v;
    SbcInfo hit;
    Sbc* b = nullptr;
    const SbcMeshPart* part =
        admitListedFace(*w.system, *w.p, {ids.mSbcIndex, ids.mPartIndex, ids.mPrimitiveIndex}, &b, &hit);
    if (part == nullptr)
        return 0;
    const rCollision& mesh = *b->mpResource;
    const bool transformed = hit.isBodyTransformed();
    const bool changed = begin == nullptr || begin->body != ids.mSbcIndex || begin->part != ids.mPartIndex;
    // Only a lone re-query needs a state of its own (its box holder costs two shapes to make).
    std::optional<BeginState> local;
    BeginState& s = begin != nullptr ? *begin : local.emplace();
    // For records of body 3, parts 0, 0 and 1, a transformed body gets its begin step at the first
    // and third record. An untransformed one gets a single world begin step, because worldBegun is
    // already set when the part changes.
    if (changed) {
        if (transformed) {
            s.box = s.holder.make(v);
            callBegin(v, true, s.box, &hit);
            // The body's begin step may have replaced what the world one prepared, so the next
            // untransformed body has to begin again.
            s.worldBegun = false;
        } else {
            s.box = nullptr;
            if (!s.worldBegun)
                callBegin(v, false, v->mpQueryShape, &hit);
            s.worldBegun = true;
        }
        s.body = ids.mSbcIndex;
        s.part = ids.mPartIndex;
        // Forgets the last scroll unit, so that the same unit listed again after this mesh face
        // gets a fresh begin step.
        s.unit = nullptr;
    }
    const SbcPrimitive& prim =
        mesh.mpPrimitives[part->mFirstPrimitive + static_cast<u32>(ids.mPrimitiveIndex)];
    AabbRecord box{};
    if (!primitiveBox(mesh, *part, prim, &box))
        return 0;
    // A transformed body's faces are in its own space: they meet the box its begin step gave.
    DvGeometry* against = v->mFlgAltShape != 0 ? v->mpPartShape : transformed ? s.box : v->mpQueryShape;
    if (against != nullptr && !against->isHit(box))
        return 0;
    v->mpCurrentSbc = b;
    v->mpCurrentHit = &hit;
    PartContext c{&w, b, s.box};
    // The null stamp makes primitiveVisitor leave out its grid checks, as the box was compared
    // above. It still names the primitive and applies the attribute mask and the filter, as in a
    // full walk.
    const s32 r = primitiveVisitor(&c, nullptr, ids.mPrimitiveIndex, nullptr);
    v->mpCurrentHit = nullptr;
    return r;
}

// A listed or cached scroll-collision unit: its begin step when the unit changed, then the row's unit
// slot.
bool requeryScroll(Walk& w, uScrollCollisionGeometry* u, BeginState* begin) {
    QueryVisitor* v = w.v;
    if (u == nullptr || !u->isMoving() || (u->mpOwner != nullptr && u->mpOwner == w.p->mIgnoreOwnerId))
        return false;
    if (begin == nullptr || begin->unit != u) {
        SbcInfo hit;
        hit.setScrollGeometry(u, nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
        // This box lasts until the function returns. BeginState keeps just the unit's address for
        // comparison and not the box.
        BoxShape holder;
        if (hit.isBodyTransformed())
            callBegin(v, true, holder.make(v), &hit);
        else
            callBegin(v, false, v->mpQueryShape, &hit);
        if (begin != nullptr) {
            begin->unit = u;
            // A mesh entry after the unit begins its body again.
            begin->body = -1;
            begin->worldBegun = false;
        }
    }
    const QueryVisitor::Entry& e = v->entry();
    return v->mpReceiver != nullptr && e.testDynamicBody != nullptr &&
           e.testDynamicBody(v->mpReceiver, w.system, v, u, v->mpDescriptor);
}

// A cached dynamic-body triangle: the unit still moving, its part shown, the masks, the attribute and
// the filter, then the candidate slot.
s32 requeryDynamic(Walk& w, const SbcInfo& cached) {
    QueryVisitor* v = w.v;
    uDynamicSbc* u = cached.mpDynamicSbc;
    if (u == nullptr || !u->isMoving() || cached.mPartIndex < 0 ||
        !u->isPartActive(static_cast<u32>(cached.mPartIndex)) ||
        !u->mFilter.isMatch(w.p->mTypeMask, w.p->mGroupMask))
        return 0;
    SbcInfo hit;
    hit.setDynamicTriangle(u, cached.mPartIndex, cached.mSubPartIndex, cached.mFaceIndex);
    callBegin(v, false, v->mpQueryShape, &hit);
    if (!attributeAdmitted(w, hit) || !w.p->applyFilter(&hit))
        return 0;
    v->mpCurrentHit = &hit;
    const s32 r = callCandidate(v, &hit);
    v->mpCurrentHit = nullptr;
    return r;
}

s32 requeryCell(Walk& w, const sCollision::SbcInfoBase& ids) {
    sCollision::cSbcHeightField::cHeightField* entry =
        ids.mHeightFieldHandle >= 0 ? w.system->getHeightFieldEntry(static_cast<u32>(ids.mHeightFieldHandle))
                                    : nullptr;
    // The entry is looked up afresh by its handle, since the field may have been switched off
    // after the record was saved.
    if (entry == nullptr || entry->mFlgActive == 0 ||
        !entry->mFilter.isMatch(w.p->mTypeMask, w.p->mGroupMask))
        return 0;
    return w.system->visitHeightFieldCellAt(ids.mHeightFieldHandle, ids.mCellX, ids.mCellZ, ids.mCellTriangle,
                                            w.v);
}

// The visitor's state for a traversal of its own: as queryScene sets it.
Walk beginWalk(sCollision* system, DvGeometry* shape, QueryVisitor* v) {
    if (v->mpParam == nullptr)
        v->mpParam = &Param::defaultInstance();
    if (v->mpDescriptor != nullptr)
        v->mpDescriptor->mpParam = v->mpParam;
    if (shape != nullptr)
        shape->getAABB(&v->mQueryBox.mAABB);
    v->mpQueryShape = shape;
    // Cleared as in queryScene, so that a flag left from an earlier use of the visitor does not
    // carry over.
    v->mFlgFirstHit = 0;
    v->mThreadSlot = getCollisionThreadIndex();
    return Walk{system, v, v->mpParam};
}

} // namespace

s32 sCollision::visitHeightFieldCellAt(s32 handle, s32 cellX, s32 cellZ, s32 triangle, QueryVisitor* v) {
    (void)triangle; // the cell is visited whole, as the traversal visits it
    if (v == nullptr || handle < 0)
        return 0;
    if (v->mpParam == nullptr)
        v->mpParam = &Param::defaultInstance();
    cSbcHeightField::cHeightField* entry = getHeightFieldEntry(static_cast<u32>(handle));
    const rCollisionHeightField* field = entry != nullptr ? entry->mpResource : nullptr;
    // Saved cell coordinates are checked against the grid before they are turned into an index. On
    // a field of 10 by 10 cells, 9 is the last value accepted on either axis.
    if (field == nullptr || field->mpGrid == nullptr || cellX < 0 || cellZ < 0 ||
        cellX >= field->mpGrid->cellsX() || cellZ >= field->mpGrid->cellsZ())
        return 0;
    // The thread slot and the query box are not set here, so a caller whose callbacks read them
    // must have prepared the visitor, as beginWalk does for requeryCell.
    Walk w{this, v, v->mpParam};
    CellContext c{&w, handle, field};
    const s32 r = cellVisitor(&c, cellX, cellZ, field->getCellIndex(cellX, cellZ), nullptr, nullptr);
    v->mpCurrentHit = nullptr;
    return v->mpReceiver != nullptr ? r : 0;
}

s32 sCollision::requeryCandidates(DvGeometry* shape, QueryVisitor* v) {
    if (v == nullptr)
        return 0;
    const CollisionPoolBlock* list = static_cast<const CollisionPoolBlock*>(v->mpCachedCandidates);
    // An overflowed list lacks some candidates, so using it could miss a hit, and the whole scene
    // is queried instead. A list that is present but empty is complete: the loop does not run and
    // the result is zero.
    if (list == nullptr || list->mOverflow)
        return queryScene(shape, v);
    Walk w = beginWalk(this, shape, v);
    BeginState begin;
    s32 r = 0;
    for (u32 i = 0; i < list->mNum; ++i) {
        PoolHitRecord record;
        // The pool is raw bytes with the records packed one after another: record 2 starts at
        // twice the record size. Copying it out avoids reading through a pointer of another type
        // or alignment.
        std::memcpy(&record, list->mpData + i * sizeof(PoolHitRecord), sizeof(record));
        SbcInfoBase ids;
        ids.copyIdentification(record, nullptr);
        // The kinds are told apart in this order: a height-field handle, then a scroll unit id,
        // then a body index. A record with none of them is skipped.
        if (ids.mHeightFieldHandle != -1) {
            r |= requeryCell(w, ids);
        } else if (record.mScrollGeometryId != 0) {
            // A unit unregistered since is no longer in the table.
            uScrollCollisionGeometry* u =
                mpSbcObject != nullptr ? mpSbcObject->findUnit(record.mScrollGeometryId) : nullptr;
            // A scroll unit reports just yes or no, so a hit is entered as the fixed bit 0x20 in
            // the combined result.
            if (requeryScroll(w, u, &begin))
                r |= 0x20;
        } else if (ids.mSbcIndex >= 0) {
            r |= requeryMesh(w, ids, &begin);
        }
    }
    return v->mpReceiver != nullptr ? r : 0;
}

namespace {

// Records a sweep over world-space faces leaves to the visitor: height-field cells and scroll units,
// tested in a space or with bounds of their own, and faces of a body or part with a matrix.
bool visitorsRecord(const sCollision& system, const PoolHitRecord& record) {
    if (record.mHeightFieldHandle != -1 || record.mScrollGeometryId != 0)
        return true;
    const Sbc* b = listedBody(system, record.mSbcIndex);
    // A body that is gone does not send the list to the visitor. The later loops find nothing to
    // name for such a record and pass over it.
    if (b == nullptr)
        return false;
    const Sbc::Parts* own = record.mPartIndex >= 0 ? b->part(static_cast<u32>(record.mPartIndex)) : nullptr;
    return b->mMoveMatrix.mFlgHasMatrix != 0 || (own != nullptr && own->mMoveMatrix.mFlgHasMatrix != 0);
}

} // namespace

bool scene_requery::requeryWorldFaces(sCollision& system, sCollision::ScrCollisionInfo* d,
                                      const CollisionPoolBlock& list, const QueryVisitor::Entry& row) {
    // False tells the caller to use the visitor's walk instead. True means that the list has been
    // dealt with, even if no face was hit or the list was empty.
    if (list.mOverflow || d == nullptr || d->mpParam == nullptr || row.enterWorld == nullptr)
        return false;
    // Found before any face is tested, so that such a list costs no more than the visitor's walk;
    // the first record is looked at before the first test below.
    for (u32 i = 1; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        if (visitorsRecord(system, record))
            return false;
    }
    const Param& p = *d->mpParam;
    // There is no visitor here, so the row's callbacks get the system itself as their receiver.
    const FaceCalls calls{&system, &row, d};
    // The begin step writes the box the faces' boxes meet; no face is tested before it.
    DvGeomAABB box;
    bool begun = false;
    for (u32 i = 0; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        // The loop above started at the second record, so this is where the first one is checked,
        // before any face has been tested.
        if (record.mHeightFieldHandle != -1 || record.mScrollGeometryId != 0)
            return false;
        if (record.mSbcIndex < 0)
            continue;
        const ListedFace face{record.mSbcIndex, record.mPartIndex, record.mPrimitiveIndex};
        SbcInfo hit;
        Sbc* b = nullptr;
        const SbcMeshPart* part = admitListedFace(system, p, face, &b, &hit);
        if (part == nullptr)
            continue;
        // The record's own lookups go through spInstance: a matrix met there is the visitor's too.
        if (hit.isBodyTransformed())
            return false;
        // One begin step is enough because every face tested here is in world space. It gets the
        // first admitted face's record and fills the box that all later face boxes are compared
        // with.
        if (!begun)
            row.enterWorld(&system, &box, &hit, d);
        begun = true;
        const rCollision& mesh = *b->mpResource;
        AabbRecord faceBox{};
        if (!primitiveBox(mesh, *part,
                          mesh.mpPrimitives[part->mFirstPrimitive + static_cast<u32>(face.primitive)],
                          &faceBox) ||
            !box.isHit(faceBox))
            continue;
        const SbcPrimitive& prim = namePrimitive(&hit, mesh, face.primitive);
        if (attributeAdmitted(system, p, hit))
            visitFaces(p, calls, &hit, mesh, prim);
    }
    return true;
}

namespace {

// The names of the list's faces in the order requeryWorldFaces meets them, looked up as it looks
// them up; unusable for a list it leaves to the visitor.
void nameWorldFaces(sCollision& system, const Param& p, const CollisionPoolBlock& list,
                    SweepFaceNames& names) {
    names.list = &list;
    names.made = true;
    // Set before any early return, so that each way out leaves the list to the visitor. made is
    // already true by then, so a list that cannot be used is not looked up again for every sweep.
    names.usable = false;
    names.count = 0;
    for (u32 i = 1; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        if (visitorsRecord(system, record))
            return;
    }
    for (u32 i = 0; i < list.mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, list.mpData + i * sizeof(PoolHitRecord), sizeof(record));
        if (record.mHeightFieldHandle != -1 || record.mScrollGeometryId != 0)
            return;
        if (record.mSbcIndex < 0)
            continue;
        const ListedFace face{record.mSbcIndex, record.mPartIndex, record.mPrimitiveIndex};
        SbcInfo hit;
        Sbc* b = nullptr;
        const SbcMeshPart* part = admitListedFace(system, p, face, &b, &hit);
        if (part == nullptr)
            continue;
        // More faces than the table holds make the whole list unusable, because a partial table
        // would drop candidates without notice.
        if (hit.isBodyTransformed() || names.count == SweepFaceNames::kFaces)
            return;
        SweepFaceNames::Face& f = names.faces[names.count++];
        const rCollision& mesh = *b->mpResource;
        f.hit = hit;
        f.mesh = &mesh;
        f.primitive = face.primitive;
        const SbcPrimitive& prim =
            mesh.mpPrimitives[part->mFirstPrimitive + static_cast<u32>(face.primitive)];
        // A face without a box keeps its entry: it is not tested later, but it can still be the
        // one that triggers the begin step, as in the plain walk.
        f.boxed = primitiveBox(mesh, *part, prim, &f.box);
        // The record the walk's one candidate call is given (namePrimitive, then visitFaces).
        f.single = prim.mFace[1] == SbcPrimitive::kNoSecondFace;
        if (f.single) {
            // A copy is named here, while f.hit stays as the lookup left it for the path that
            // names the primitive again. mFaceIndex is set by hand because namePrimitive does not
            // set it.
            f.named = hit;
            namePrimitive(&f.named, mesh, face.primitive);
            f.named.mFaceIndex = static_cast<s32>(prim.mFace[0]);
            cast_query::prepareListedFace(f);
        }
    }
    names.usable = true;
}

} // namespace

bool scene_requery::requeryWorldFaces(sCollision& system, sCollision::ScrCollisionInfo* d,
                                      const CollisionPoolBlock& list, const QueryVisitor::Entry& row,
                                      SweepFaceNames* names, ListedFaceTest listed) {
    if (names == nullptr)
        return requeryWorldFaces(system, d, list, row);
    if (list.mOverflow || d == nullptr || d->mpParam == nullptr || row.enterWorld == nullptr)
        return false;
    const Param& p = *d->mpParam;
    // The names are tied to the list by its address alone. They also hold the outcome of the body
    // checks, so a names object must not be reused after the list's contents or the parameters'
    // masks and ignored bodies change unless made is cleared.
    if (!names->made || names->list != &list)
        nameWorldFaces(system, p, list, *names);
    if (!names->usable)
        return requeryWorldFaces(system, d, list, row);
    // The walk above, each face's lookup and box read from the names.
    const FaceCalls calls{&system, &row, d};
    DvGeomAABB box;
    bool begun = false;
    // Without a filter a one-face primitive's visit is its attribute check and one candidate call.
    const bool lean = listed != nullptr && p.mpFilterOwner == nullptr;
    for (u32 i = 0; i < names->count; ++i) {
        const SweepFaceNames::Face& f = names->faces[i];
        // begun is required because box has no meaning until enterWorld has filled it. The first
        // face therefore takes the longer way below, even when it is a single one.
        if (lean && f.single && begun) {
            if (f.boxed && box.isHit(f.box) && system.matchAttribute(p.mAttributeMask, &f.attribute))
                listed(&system, f, d);
            continue;
        }
        // Worked on as a copy, since naming the primitive and its faces writes into the record,
        // and the stored one has to serve later sweeps.
        SbcInfo hit(f.hit);
        if (!begun)
            row.enterWorld(&system, &box, &hit, d);
        begun = true;
        if (!f.boxed || !box.isHit(f.box))
            continue;
        if (lean && f.single) {
            if (system.matchAttribute(p.mAttributeMask, &f.attribute))
                listed(&system, f, d);
            continue;
        }
        const SbcPrimitive& prim = namePrimitive(&hit, *f.mesh, f.primitive);
        if (attributeAdmitted(system, p, hit))
            visitFaces(p, calls, &hit, *f.mesh, prim);
    }
    return true;
}

bool sCollision::boundSweepCandidates(const CollisionPoolBlock* cached, AabbRecord* box, u32* faces) const {
    *faces = 0;
    // The box starts inside out, so the first face replaces both corners: min(FLT_MAX, 0) is 0 and
    // max(-FLT_MAX, 2) is 2. If no face is counted the result can still be true with the box
    // inside out, so callers must look at *faces before using it.
    box->minpos = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box->maxpos = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    if (cached == nullptr || cached->mOverflow)
        return false;
    for (u32 i = 0; i < cached->mNum; ++i) {
        PoolHitRecord record;
        std::memcpy(&record, cached->mpData + i * sizeof(PoolHitRecord), sizeof(record));
        SbcInfoBase ids;
        ids.copyIdentification(record, nullptr);
        // The re-query's other kinds are tested in a space or with bounds of their own.
        if (ids.mHeightFieldHandle != -1 || record.mScrollGeometryId != 0)
            return false;
        if (ids.mSbcIndex < 0)
            continue;
        Sbc* b = listedBody(*this, ids.mSbcIndex);
        SbcInfo hit;
        // No parameters are known here, so bodies are not checked against masks or ignore rules.
        // The box may therefore take in faces that a re-query would refuse.
        const SbcMeshPart* part =
            nameListedFace(b, {ids.mSbcIndex, ids.mPartIndex, ids.mPrimitiveIndex}, &hit);
        if (part == nullptr)
            continue;
        // A body in its own space meets the box its begin step turns there.
        if (hit.isBodyTransformed())
            return false;
        const SbcPrimitive& prim =
            b->mpResource->mpPrimitives[part->mFirstPrimitive + static_cast<u32>(ids.mPrimitiveIndex)];
        AabbRecord face{};
        if (!primitiveBox(*b->mpResource, *part, prim, &face))
            continue;
        box->minpos = vmin(box->minpos, face.minpos);
        box->maxpos = vmax(box->maxpos, face.maxpos);
        // Counts primitives, so a two-face primitive adds one.
        ++*faces;
    }
    return true;
}

s32 sCollision::requeryHit(DvGeometry* shape, QueryVisitor* v) {
    if (v == nullptr)
        return 0;
    if (v->mpCachedHit != nullptr) {
        Walk w = beginWalk(this, shape, v);
        const SbcInfo& cached = *v->mpCachedHit;
        s32 r = 0;
        // One kind is tried, chosen in this order: height-field cell, body face, scroll unit,
        // skinned triangle. A cached record that fits none leaves r at zero and leads to the full
        // query.
        if (cached.mHeightFieldHandle != -1)
            r = requeryCell(w, cached);
        else if (cached.mpMeshPart != nullptr && cached.mSbcIndex >= 0)
            r = requeryMesh(w, cached, nullptr);
        else if (cached.mpScrollGeometry != nullptr)
            r = requeryScroll(w, cached.mpScrollGeometry, nullptr) ? 0x20 : 0;
        else if (cached.isLiveDynamicTriangle())
            r = requeryDynamic(w, cached);
        // A cached hit that still reports something ends the search here, so the result is a hit
        // but not necessarily the one a full walk would find. If it reports nothing, the whole
        // scene is queried, and queryScene sets the visitor's state again.
        if (r != 0 && v->mpReceiver != nullptr)
            return r;
    }
    return queryScene(shape, v);
}

// ---- the re-query's face checks, for the segment cast's own run over a list ----

bool scene_requery::bodyAdmitted(const Sbc* body, const Param& param) {
    // The leading :: reaches the helper in this file's unnamed namespace, so callers elsewhere
    // apply the same rules as the traversal.
    return ::admitBody(body, param);
}

const SbcMeshPart* scene_requery::listedFacePart(const sCollision& system, const sCollision::SbcInfoBase& ids,
                                                 Sbc** body, SbcInfo* hit) {
    Sbc* b = listedBody(system, ids.mSbcIndex);
    *body = b;
    // Names the face without checking the body against any parameters; that is left to
    // bodyAdmitted. The body is handed back even when the face cannot be named, and it may be
    // null.
    return nameListedFace(b, {ids.mSbcIndex, ids.mPartIndex, ids.mPrimitiveIndex}, hit);
}

bool scene_requery::primitiveFaceBox(const rCollision& mesh, const SbcMeshPart& part,
                                     const SbcPrimitive& prim, AabbRecord* out) {
    // The result is in the mesh's own space, so for a transformed body it must be compared with a
    // box in that space. The indices of prim must belong to part, as they are not checked.
    return ::primitiveBox(mesh, part, prim, out);
}
