/*
 * Turns a wanted motion of a sphere or capsule into a reachable end point by repeated sweeps. The
 * entry functions fill a visitor with callback rows, wrap the shape in a descriptor and hand both
 * to adjustPosition. There a traversal fills the descriptor with the nearest contact,
 * convertProbeHits brings the probe results to world space, and respondToHit rewrites the
 * remaining move for the next pass. The probe row stands before the plain cast row, and the driver
 * steps past it once a hit has been judged with the probe's result. The driver changes a copy of
 * the parameters, so the caller's stay as they were.
 */
#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_sweeps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

// The adjust-position query: a sphere or capsule moved through the world over several passes,
// sliding along what each pass meets, with the probe of its parameters tested beside it.

using Adjust = sCollision::ScrCollisionInfoAdjustPosition;
using SbcInfo = sCollision::SbcInfo;

namespace adjust_query {

// Single-precision machine epsilon. It is compared with lengths in some places and with squared
// lengths in others; as a squared length it means about 0.00035.
constexpr f32 kEpsilon = 1.1920929e-7f;

// Clears w, because several vectors here carry something else in it: the probe sphere its radius,
// the kept wall normal its plane distance.
Vector3 point(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vector3 vmin(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}
Vector3 vmax(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}
// A null box is allowed and ignored: prepareProbe passes null when the geometry to grow is not an
// AABB.
void include(AabbRecord* box, const Vector3& p) {
    if (box == nullptr)
        return;
    box->minpos = vmin(box->minpos, p);
    box->maxpos = vmax(box->maxpos, p);
}
// The sphere (centre, r) at the start and at the end of its motion.
void includeSweptSphere(AabbRecord* box, const Vector3& c, f32 r, const Vector3& m) {
    // Four corners are enough to bound both end spheres. With c = (0,0,0), r = 1 and m = (5,0,0)
    // the box grows to x from -1 to 6, and y and z from -1 to 1.
    const Vector3 e{r, r, r, 0.0f};
    include(box, sub(c, e));
    include(box, add(sub(c, e), m));
    include(box, add(c, e));
    include(box, add(add(c, e), m));
}
Vector3 horizontalUnit(const Vector3& v) {
    const f32 h = std::sqrt(v.x * v.x + v.z * v.z);
    // A vector with almost no horizontal part is returned undivided, which avoids a division by
    // zero. Its dot product with a unit vector is then near 0, so the cosine tests in the driver
    // read it as no agreement.
    return h < kEpsilon ? Vector3{v.x, 0.0f, v.z, 0.0f} : Vector3{v.x / h, 0.0f, v.z / h, 0.0f};
}
bool isZero(const Vector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
// Hits on movable bodies carry a normal in the body's own space. It is turned as a direction (last
// argument false), while points are passed with true; other hits get their normal back with w
// cleared.
Vector3 turnedNormal(const Vector3& n, const SbcInfo& hit) {
    if (hit.mMovable != 0 && hit.mpLocalToWorld != nullptr)
        return normalised(rowTimes(n, *hit.mpLocalToWorld, false));
    return point(n);
}
// The direction of the line two planes share; false when they are parallel.
bool planesMeet(const Vector3& n0, const Vector3& n1, Vector3* dir) {
    const Vector3 d = cross(n0, n1);
    // For unit normals this is the squared sine of the angle between the planes, so planes within
    // about 0.02 degrees of each other count as parallel and dir stays untouched.
    if (dot(d, d) < kEpsilon)
        return false;
    *dir = normalised(d);
    return true;
}

// The surface attribute overrides the class found from the normal. Floor is checked before slope
// and slope before wall, so an attribute in two masks takes the earlier one. The low five bits of
// the results are 1, 2 and 4, the classes respondToHit branches on.
u32 forcedOr(const sCollision& s, u32 a, u32 otherwise) {
    if ((a & s.mForcedFloorMask) != 0)
        return 0x81;
    if ((a & s.mForcedSlopeMask) != 0)
        return 0x102;
    if ((a & s.mForcedWallMask) != 0)
        return 0x204;
    return otherwise;
}

// The classification mode is the low half of the response flags; the upper half holds flags tested
// separately. Rewriting the low bits in adjustPosition therefore changes how later contacts are
// classified.
u16 modeOf(const sCollision::Param& p) {
    return static_cast<u16>(p.mResponseFlags & 0xFFFFu);
}

// Compares for the exact type, so the static_casts after this check are valid. Other descriptors
// get the plain cast result from the callbacks below.
bool isAdjust(const sCollision::ScrCollisionInfo* d) {
    return d != nullptr && d->getDTI() == &Adjust::sDTI;
}

// ---- the visitor rows ----

enum class Probe { kNone, kSegment, kSphere };

template <Probe kProbe> u32 probeTriangle(SbcInfo* hit, sCollision::ScrCollisionInfo* d) {
    if (!isAdjust(d))
        return 0;
    Adjust& a = *static_cast<Adjust*>(d);
    return kProbe == Probe::kSegment ? a.testTriangleShape(hit) : a.testTriangleSweptSphere(hit);
}

template <Probe kProbe>
void prepareProbe(DvGeometry* boxOut, SbcInfo* body, sCollision::ScrCollisionInfo* d) {
    if (!isAdjust(d))
        return;
    Adjust& a = *static_cast<Adjust*>(d);
    AabbRecord* box = boxOut != nullptr && boxOut->mType == GeomType::AABB
                          ? &static_cast<DvGeomAABB*>(boxOut)->mAABB
                          : nullptr;
    // Triangles of a movable body are tested in the body's space, so the probe is brought there
    // with the world-to-local matrix. Without a body or a matrix the probe stays in world space.
    const bool local = body != nullptr && body->mMovable != 0 && body->mpWorldToLocal != nullptr;
    if (kProbe == Probe::kSegment)
        local ? a.prepareSegmentProbeLocal(box, *body->mpWorldToLocal) : a.prepareSegmentProbeWorld(box);
    else
        local ? a.prepareSphereProbeLocal(box, *body->mpWorldToLocal) : a.prepareSphereProbeWorld(box);
}

// The cast runs first and the probe second on the same triangle. Their answers are combined with
// or, so a triangle met by the probe alone also gives a nonzero result.
template <bool kSphere, Probe kProbe>
s32 candidate(void* receiver, SbcInfo* hit, sCollision::ScrCollisionInfo* d) {
    const s32 r = kSphere ? cast_query::sphereTestTriangle(receiver, hit, d)
                          : cast_query::capsuleTestTriangle(receiver, hit, d);
    return r | static_cast<s32>(probeTriangle<kProbe>(hit, d));
}

template <bool kSphere, Probe kProbe>
s32 transformedBegin(void* receiver, DvGeometry* boxOut, SbcInfo* body, sCollision::ScrCollisionInfo* d) {
    kSphere ? cast_query::sphereEnterBody(receiver, boxOut, body, d)
            : cast_query::capsuleEnterBody(receiver, boxOut, body, d);
    // The probe widens the same box after the cast's setup, so that geometry beside the shape's
    // path but within the probe's range is covered too.
    prepareProbe<kProbe>(boxOut, body, d);
    return 0;
}

template <bool kSphere, Probe kProbe>
s32 worldBegin(void* receiver, DvGeometry* boxOut, SbcInfo* body, sCollision::ScrCollisionInfo* d) {
    kSphere ? cast_query::sphereEnterWorld(receiver, boxOut, body, d)
            : cast_query::capsuleEnterWorld(receiver, boxOut, body, d);
    // Passing null for the body makes prepareProbe take its world-space branch, whatever body the
    // caller was given.
    prepareProbe<kProbe>(boxOut, nullptr, d);
    return 0;
}

// A cell's record names one of its two triangles; the probe meets either.
template <Probe kProbe> u32 probeCell(sCollision::QueryVisitor* v, sCollision::ScrCollisionInfo* d) {
    if (v == nullptr || v->mpCurrentHit == nullptr)
        return 0;
    SbcInfo* hit = v->mpCurrentHit;
    // mCellTriangle is borrowed to select triangle 0 and then 1. The former value is put back so
    // that the record still names the triangle the cast left there.
    const s32 kept = hit->mCellTriangle;
    u32 k = 0;
    for (s32 t = 0; t < 2; ++t) {
        hit->mCellTriangle = t;
        k |= probeTriangle<kProbe>(hit, d);
    }
    hit->mCellTriangle = kept;
    return k;
}

template <bool kSphere, Probe kProbe>
s32 cellPair(void* receiver, sCollision::QueryVisitor* v, sCollision::ScrCollisionInfo* d) {
    const s32 r = kSphere ? cast_query::sphereTestHeightCell(receiver, v, d)
                          : cast_query::capsuleTestHeightCell(receiver, v, d);
    if (!isAdjust(d))
        return r;
    return r | static_cast<s32>(probeCell<kProbe>(v, d));
}

// The probe only records into the descriptor: the entry's answer is the cast's own. One body for
// both probe kinds: the descriptor's test picks the parameters' probe.
s32 probeEntry(void* receiver, sCollision::QueryVisitor* v, SbcInfo* hit, DvGeometry* entry,
               sCollision::ScrCollisionInfo* d, uScrollCollisionGeometry* unit, s32 index) {
    const s32 r = cast_query::convexTestDynamicPart(receiver, v, hit, entry, d, unit, index);
    if (!isAdjust(d) || hit == nullptr)
        return r;
    // The probe's record is the entry's own.
    Adjust& a = *static_cast<Adjust*>(d);
    // testGeometry files its result under mHit, so the entry's record is lent to it. If the cast
    // missed, the former record returns, since a probe hit must not replace the cast's nearest
    // hit; if the cast hit, the entry's record stays.
    const SbcInfo kept = a.mHit;
    a.mHit = *hit;
    a.testGeometry(entry);
    if (r == 0)
        a.mHit = kept;
    return r;
}

bool probeUnit(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
               uScrollCollisionGeometry* unit, sCollision::ScrCollisionInfo* d) {
    if (system == nullptr || v == nullptr)
        return false;
    // With mFlgAltShape set, the part shape stands in for the query shape in the scroll geometry
    // test.
    DvGeometry* shape = v->mFlgAltShape != 0 ? v->mpPartShape : v->mpQueryShape;
    return system->queryScrollGeometry(shape, v, unit, d, receiver, probeEntry);
}

// The plain cast row; the adjust queries take quads triangle by triangle.
template <bool kSphere> void fillCastRow(sCollision::QueryVisitor::Entry& e) {
    // Starting from a fresh entry drops callbacks an earlier setup left in this row; those not
    // assigned below keep the entry's defaults.
    e = sCollision::QueryVisitor::Entry{};
    e.testTriangle = kSphere ? cast_query::sphereTestTriangle : cast_query::capsuleTestTriangle;
    e.enterBody = kSphere ? cast_query::sphereEnterBody : cast_query::capsuleEnterBody;
    e.enterWorld = kSphere ? cast_query::sphereEnterWorld : cast_query::capsuleEnterWorld;
    e.testDynamicBody = cast_query::convexTestDynamicBody;
    e.testHeightCell = kSphere ? cast_query::sphereTestHeightCell : cast_query::capsuleTestHeightCell;
}

template <bool kSphere, Probe kProbe> void fillProbeRow(sCollision::QueryVisitor::Entry& e) {
    e = sCollision::QueryVisitor::Entry{};
    e.testTriangle = candidate<kSphere, kProbe>;
    e.enterBody = transformedBegin<kSphere, kProbe>;
    e.enterWorld = worldBegin<kSphere, kProbe>;
    e.testDynamicBody = probeUnit;
    e.testHeightCell = cellPair<kSphere, kProbe>;
}

// Lays out the rows the driver steps through. From mSetupIndex 0 with a probe, the probe row goes
// to 0, the cast row to 1, and mSetupIndex ends at 1; without a probe the cast row goes to 0 and
// the index stays 0. The driver recognises a pending probe row by mCurrentIndex being below
// mSetupIndex.
template <bool kSphere>
void setupAdjustVisitor(sCollision::QueryVisitor& v, sCollision* s, sCollision::Param* p) {
    v.mpReceiver = s;
    v.mpParam = p;
    v.mFlgAltShape = 0;
    // Rows an earlier setup counted stay; the rows never run past the last.
    constexpr u32 kRows = std::extent_v<decltype(sCollision::QueryVisitor::mEntry)>;
    v.mSetupIndex = std::min(v.mSetupIndex, kRows - 1);
    // A probe row needs a further row behind it for the plain cast. When none is left, the probe
    // is dropped and the cast row still fits.
    const bool room = v.mSetupIndex + 1 < kRows;
    if (room && p != nullptr && p->hasProbeSegment())
        fillProbeRow<kSphere, Probe::kSegment>(v.mEntry[v.mSetupIndex++]);
    else if (room && p != nullptr && p->hasProbeSphere())
        fillProbeRow<kSphere, Probe::kSphere>(v.mEntry[v.mSetupIndex++]);
    // Written at mSetupIndex without counting it, so the index names the cast row itself.
    fillCastRow<kSphere>(v.mEntry[v.mSetupIndex]);
}

// Gives a reference so that the rest of the code needs no null check. Without caller parameters it
// is the shared default instance, which the driver copies before changing flags.
sCollision::Param& paramOr(sCollision::Param* p) {
    return p != nullptr ? *p : sCollision::Param::defaultInstance();
}

} // namespace adjust_query

// ---- the descriptor's probe ----

s32 Adjust::prepareSegmentProbeLocal(AabbRecord* box, const Matrix44& w) {
    if (mpParam == nullptr)
        return 0;
    for (u32 i = 0; i < 2; ++i) {
        mTestProbeSegment[i] = rowTimes(mpParam->mProbeSegment[i], w, true);
        adjust_query::include(box, mTestProbeSegment[i]);
    }
    // From here the triangle tests read the body-space copy, until prepareSegmentProbeWorld points
    // back to world data.
    mpTestProbeSegment = mTestProbeSegment;
    return 0;
}

// A pointer to the body-space copy is a leftover of a movable body visited before, and is turned
// back to the world segment. A pointer set by the driver is kept, since it already refers to world
// coordinates.
s32 Adjust::prepareSegmentProbeWorld(AabbRecord* box) {
    if (mpParam == nullptr)
        return 0;
    // The driver may have pointed it at its working copy of the parameters.
    if (mpTestProbeSegment == nullptr || mpTestProbeSegment == mTestProbeSegment)
        mpTestProbeSegment = mpParam->mProbeSegment;
    adjust_query::include(box, mpTestProbeSegment[0]);
    adjust_query::include(box, mpTestProbeSegment[1]);
    return 0;
}

s32 Adjust::prepareSphereProbeLocal(AabbRecord* box, const Matrix44& w) {
    if (mpParam == nullptr)
        return 0;
    const f32* s = mpParam->mProbeSphere;
    const Vector3 c = rowTimes({s[0], s[1], s[2], 0.0f}, w, true);
    // The centre is transformed as a point, while the radius in w is carried over unscaled.
    mTestProbeSphere = {c.x, c.y, c.z, s[3]};
    const Vector3 m = adjust_query::point(mpParam->mProbeSphereMove);
    // The length is measured in world space and put back after the turn: a move of (0,-3,0) is
    // turned as (0,-1,0) and then multiplied by 3. The short-move branch avoids dividing by a
    // length near zero.
    const f32 len = length(m);
    mTestProbeSphereMove = len < adjust_query::kEpsilon
                               ? scale(rowTimes(m, w, false), len)
                               : scale(rowTimes(scale(m, 1.0f / len), w, false), len);
    mpTestProbeSphere = &mTestProbeSphere;
    mpTestProbeSphereMove = &mTestProbeSphereMove;
    adjust_query::includeSweptSphere(box, c, s[3], mTestProbeSphereMove);
    return 0;
}

s32 Adjust::prepareSphereProbeWorld(AabbRecord* box) {
    if (mpParam == nullptr)
        return 0;
    // The four floats x, y, z and radius are read as one Vector3 with the radius in w, the layout
    // prepareSphereProbeLocal also produces. Nothing is copied, so the parameters must outlive the
    // tests.
    mpTestProbeSphere = reinterpret_cast<Vector3*>(mpParam->mProbeSphere);
    mpTestProbeSphereMove = &mpParam->mProbeSphereMove;
    const f32* s = mpParam->mProbeSphere;
    adjust_query::includeSweptSphere(box, {s[0], s[1], s[2], 0.0f}, s[3],
                                     adjust_query::point(mpParam->mProbeSphereMove));
    return 0;
}

bool Adjust::hasSphereProbe() const {
    return mpParam != nullptr && mpParam->hasProbeSphere();
}
const f32* Adjust::getParamSphere() const {
    return mpParam != nullptr ? mpParam->mProbeSphere : nullptr;
}
const Vector3* Adjust::getParamSphereMove() const {
    return mpParam != nullptr ? &mpParam->mProbeSphereMove : nullptr;
}

bool Adjust::intersectSegmentTriangle(const Vector3 seg[2], const TriangleRecord& tri, const Vector3& n,
                                      GeomContact* out) {
    const Vector3 p = adjust_query::point(seg[0]);
    const Vector3 d = sub(adjust_query::point(seg[1]), p);
    const f32 len = length(d);
    const Vector3 u = len > 0.0f ? scale(d, 1.0f / len) : d;
    // Positive when the segment runs along the normal, out through the back of the triangle. Such
    // crossings are refused, which makes the test one-sided.
    const f32 k = dot(n, d);
    if (k > 0.0f)
        return false;
    const f32 s = dot(n, p) - dot(n, tri.p0);
    if (std::fabs(k) < 1e-4f)
        return false;
    // The fraction of the segment at which it crosses the plane. Starting 2 above a floor with d =
    // (0,-5,0), s is 2 and k is -5, so t is 0.4; a value outside 0 to 1 means the plane is not
    // reached.
    const f32 t = -s / k;
    if (t < 0.0f || t > 1.0f)
        return false;
    const Vector3 x = add(p, scale(d, t));
    const Vector3* c[3] = {&tri.p0, &tri.p1, &tri.p2};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3& e = *c[i];
        const Vector3& f = *c[(i + 1) % 3];
        // Checks that the crossing lies on the inner side of the three edges in turn. The
        // tolerance is a cross product, so it shrinks with edge length: with a unit normal, an
        // edge of length 1 admits points 0.01 outside, one of length 100 only 0.0001.
        if (dot(n, cross(sub(e, x), sub(f, e))) < -0.01f)
            return false;
    }
    // The time stored is the fraction t, not a distance. The callers take just this time from the
    // contact and use the triangle's own normal.
    out->set(x, u, 0.0f, t, true);
    return true;
}

namespace adjust_query {

// Rules for a live dynamic-body triangle; true when it is refused.
bool refusedTriangle(const SbcInfo& h, const TriangleRecord& t,
                     const sCollision::ScrCollisionInfoCastConvex& d) {
    // Triangles from other sources pass unchecked; the tests below apply to live dynamic bodies,
    // whose vertices may have collapsed.
    if (!h.isLiveDynamicTriangle())
        return false;
    const Vector3 ab = sub(t.p1, t.p0), bc = sub(t.p2, t.p1), ca = sub(t.p0, t.p2);
    if (dot(ab, ab) < kEpsilon || dot(bc, bc) < kEpsilon || dot(ca, ca) < kEpsilon)
        return true;
    // Two consecutive edges in line, in the same or the opposite direction, make a sliver without
    // a usable normal.
    if (std::fabs(dot(normalised(ab), normalised(bc))) >= 0.99999988f)
        return true;
    // The cross product's length is twice the area, so a squared length below 1e-4 refuses
    // triangles with an area under 0.005.
    const Vector3 x = cross(ab, sub(t.p2, t.p0));
    if (dot(x, x) < 1e-4f)
        return true;
    // A sound triangle of a mesh part is still refused while the cast's contact has a negative
    // distance.
    return h.mpMeshPart != nullptr && d.mContact.distance < 0.0f;
}

} // namespace adjust_query

namespace {

// Stores a probe or reach hit when strictly nearer; its kind, else 0.
u32 storeProbeHit(u32* kind, Vector3* normal, f32* time, u8* fresh, SbcInfo* record, const SbcInfo& hit,
                  const Vector3& n, f32 t) {
    sCollision* s = sCollision::spInstance;
    // Written as a negated comparison so that a time that is not a number is refused as well. An
    // equal time keeps the earlier hit; testTriangleSweptSphere handles its ties itself.
    if (s == nullptr || !(t < *time))
        return 0;
    // Classified with mode 0 and the normal as given, which may be in body space. The fresh mark
    // tells convertProbeHits to turn the normal and classify again.
    const Vector3 nn = adjust_query::point(n);
    *kind = s->classifyHit(0, &nn, hit.getAttribute());
    *normal = nn;
    *time = t;
    *fresh = 1;
    *record = hit;
    return *kind;
}

} // namespace

// Builds the segment used to look beyond the probe. It starts where the probe starts and follows
// the probe's direction; it gives false, leaving out unset, when no probe has been prepared.
bool Adjust::getReachSegment(Vector3 out[2]) const {
    if (mpParam == nullptr)
        return false;
    if (mpParam->hasProbeSegment() && mpTestProbeSegment != nullptr) {
        const Vector3 p = adjust_query::point(mpTestProbeSegment[0]);
        const Vector3 q = adjust_query::point(mpTestProbeSegment[1]);
        out[0] = p;
        out[1] = q;
        if (mpTestMove != nullptr) {
            const f32 len = length(sub(q, p));
            // The segment is lengthened but not shortened: a probe of length 2 with mpTestMove->y
            // at 5 reaches 5, while a negative y leaves it at 2.
            const f32 reach = std::max(len, mpTestMove->y);
            if (reach > len)
                out[1] = add(p, scale(normalised(sub(q, p)), reach));
        }
        return true;
    }
    if (mpParam->hasProbeSphere() && mpTestProbeSphere != nullptr && mpTestProbeSphereMove != nullptr) {
        const Vector3 c = adjust_query::point(*mpTestProbeSphere);
        const f32 r = mpTestProbeSphere->w;
        const Vector3 m = adjust_query::point(*mpTestProbeSphereMove);
        const f32 m2 = dot(m, m);
        const Vector3 dir = m2 <= adjust_query::kEpsilon ? Vector3{} : scale(m, 1.0f / std::sqrt(m2));
        out[0] = c;
        // The radius is added so that the segment ends at the sphere's front. A move of length 3,
        // mpTestMove->y of 1 and a radius of 0.5 give a reach of 3.5. A sphere without motion has
        // no direction, and its segment shrinks to about a point.
        out[1] = mpTestMove != nullptr ? add(c, scale(dir, std::max(std::sqrt(m2), mpTestMove->y) + r))
                                       : add(add(c, m), scale(dir, r));
        return true;
    }
    return false;
}

// Works like the segment probe, but on the longer segment and with its own set of result fields.
// It can therefore report a surface past the probe's end while the probe itself has hit nothing.
u32 Adjust::testTriangleReach(SbcInfo* hit) {
    Vector3 seg[2];
    if (hit == nullptr || !getReachSegment(seg))
        return 0;
    TriangleRecord tri{};
    hit->getTriangle(tri);
    if (adjust_query::refusedTriangle(*hit, tri, *this))
        return 0;
    Vector3 n{};
    hit->getNormal(&n);
    GeomContact c;
    clearContact(c);
    if (!intersectSegmentTriangle(seg, tri, n, &c))
        return 0;
    return storeProbeHit(&mReachHitKind, &mReachHitNormal, &mReachHitTime, &mFlgReachHitFresh, &mReachHit,
                         *hit, n, c.toi);
}

u32 Adjust::testTriangleShape(SbcInfo* hit) {
    if (hit == nullptr || mpParam == nullptr || !mpParam->hasProbeSegment() || mpTestProbeSegment == nullptr)
        return 0;
    TriangleRecord tri{};
    hit->getTriangle(tri);
    if (adjust_query::refusedTriangle(*hit, tri, *this))
        return 0;
    Vector3 n{};
    hit->getNormal(&n);
    GeomContact c;
    clearContact(c);
    u32 k = 0;
    if (intersectSegmentTriangle(mpTestProbeSegment, tri, n, &c))
        k = storeProbeHit(&mProbeHitKind, &mProbeHitNormal, &mProbeHitTime, &mFlgProbeHitFresh, &mProbeHit,
                          *hit, n, c.toi);
    // Run whether or not the probe hit. Its kind is left out of the return value, which speaks for
    // the probe alone.
    testTriangleReach(hit);
    return k;
}

u32 Adjust::testTriangleSweptSphere(SbcInfo* hit) {
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || hit == nullptr || mpParam == nullptr || !mpParam->hasProbeSphere() ||
        mpTestProbeSphere == nullptr || mpTestProbeSphereMove == nullptr)
        return 0;
    TriangleRecord tri{};
    hit->getTriangle(tri);
    if (adjust_query::refusedTriangle(*hit, tri, *this))
        return 0;
    const Vector3 m = adjust_query::point(*mpTestProbeSphereMove);
    const f32 len = length(m);
    const Vector3 dir = len < adjust_query::kEpsilon ? m : scale(m, 1.0f / len);
    Vector3 n{};
    hit->getNormal(&n);
    const f32 e = dot(n, dir);
    // Skips triangles facing along the motion and those nearly parallel to it. A sphere without
    // motion gives a product near 0 and also ends here, before the reach is tested.
    if (e > 0.0f || std::fabs(e) < 1e-4f)
        return 0;
    const SphereRecord sphere{{mpTestProbeSphere->x, mpTestProbeSphere->y, mpTestProbeSphere->z},
                              mpTestProbeSphere->w};
    f32 travel = 0.0f;
    if (!sweepSphereTriangle(sphere, tri, m, &travel, nullptr, nullptr))
        return 0;
    // The sweep reports a distance; dividing by the move's length makes it a fraction comparable
    // with the stored time. A travel of 1.5 on a move of 3 gives 0.5.
    const f32 f = len > 0.0f ? travel / len : 0.0f;
    u32 k = 0;
    if (f < mProbeHitTime) {
        k = storeProbeHit(&mProbeHitKind, &mProbeHitNormal, &mProbeHitTime, &mFlgProbeHitFresh, &mProbeHit,
                          *hit, n, f);
    } else if (f == mProbeHitTime) {
        // A tie: a slope replaces a floor, a wall a floor or a slope, by the world normal.
        const Vector3 world = adjust_query::turnedNormal(n, *hit);
        const u32 kind = system->classifyHit(0, &world, hit->getAttribute()) & 0xFu;
        // Where a floor and a wall are touched at the same time, kind 4 replaces a stored kind 1,
        // while a floor arriving after the wall changes nothing. The seam thus counts as a wall in
        // either order.
        const bool replace =
            (kind == 2 && (mProbeHitKind & 1u) != 0) || (kind == 4 && (mProbeHitKind & 3u) != 0);
        if (replace) {
            mProbeHitKind = kind;
            // The normal is stored unturned and marked fresh although the world normal is at hand,
            // because convertProbeHits does the turning for the stored hits later.
            mProbeHitNormal = adjust_query::point(n);
            mFlgProbeHitFresh = 1;
            mProbeHit = *hit;
            k = kind;
        }
    }
    testTriangleReach(hit);
    return k;
}

// Tests the probe against a whole geometry element instead of a triangle, filing the results under
// mHit; probeEntry sets that record beforehand. A probe that misses the element returns at once,
// without a reach test.
u32 Adjust::testGeometry(DvGeometry* element) {
    if (element == nullptr || mpParam == nullptr)
        return 0;
    GeomContact probe;
    clearContact(probe);
    GeomContact reach;
    clearContact(reach);
    f32 probeTime = FLT_MAX;
    f32 reachTime = FLT_MAX;
    if (mpParam->hasProbeSegment() && mpTestProbeSegment != nullptr) {
        DvGeomLineSegment seg;
        seg.mLineSegment = {adjust_query::point(mpTestProbeSegment[0]),
                            adjust_query::point(mpTestProbeSegment[1])};
        const Vector3 zero{};
        // The segment is swept with zero motion, since its own extent is the path being probed.
        // The contact time is then divided by the segment's length to give a fraction.
        if (!seg.sweepGeometry(element, &zero, &probe))
            return 0;
        const f32 len = length(sub(seg.mLineSegment.p1, seg.mLineSegment.p0));
        probeTime = len > 0.0f ? probe.toi / len : 0.0f;
        reach = probe;
        reachTime = probeTime;
    } else if (mpParam->hasProbeSphere() && mpTestProbeSphere != nullptr &&
               mpTestProbeSphereMove != nullptr) {
        DvGeomSphere sphere;
        sphere.mSphere = {{mpTestProbeSphere->x, mpTestProbeSphere->y, mpTestProbeSphere->z},
                          mpTestProbeSphere->w};
        const Vector3 m = adjust_query::point(*mpTestProbeSphereMove);
        if (!sphere.sweepGeometry(element, &m, &probe))
            return 0;
        const f32 len = length(m);
        probeTime = len > 0.0f ? probe.toi / len : 0.0f;
        // The reach: the static contact of the segment to the sphere's front at the end of its
        // motion, its time a fraction of that segment, its normal out of the element.
        const Vector3 dir = dot(m, m) <= adjust_query::kEpsilon ? Vector3{} : scale(m, 1.0f / len);
        const Vector3 c = adjust_query::point(*mpTestProbeSphere);
        DvGeomLineSegment seg;
        seg.mLineSegment = {c, add(add(c, m), scale(dir, mpTestProbeSphere->w))};
        const Vector3 zero{};
        GeomContact r;
        clearContact(r);
        if (seg.sweepGeometry(element, &zero, &r)) {
            const f32 rl = length(sub(seg.mLineSegment.p1, seg.mLineSegment.p0));
            reach = r;
            reach.normal = scale(r.normal, -1.0f);
            reachTime = rl > 0.0f ? r.toi / rl : 0.0f;
        }
    } else {
        return 0;
    }
    // reachTime is still FLT_MAX when the reach segment met nothing, and then loses this
    // comparison, so the cleared contact is not stored.
    if (reachTime < mReachHitTime)
        storeProbeHit(&mReachHitKind, &mReachHitNormal, &mReachHitTime, &mFlgReachHitFresh, &mReachHit, mHit,
                      reach.normal, reachTime);
    // The sweep's normal is reversed before it is classified, so that it points out of the element
    // like a triangle's normal.
    const u32 k = storeProbeHit(&mProbeHitKind, &mProbeHitNormal, &mProbeHitTime, &mFlgProbeHitFresh,
                                &mProbeHit, mHit, scale(probe.normal, -1.0f), probeTime);
    testTriangleReach(&mHit);
    return k;
}

// Brings stored probe and reach hits from body space to world space. The driver calls it after a
// traversal that found a contact, and before the callback and the response read the kinds.
void Adjust::convertProbeHits() {
    sCollision* s = sCollision::spInstance;
    auto convert = [&](u8& fresh, const SbcInfo& record, Vector3& normal, u32& kind) {
        if (fresh == 0)
            return;
        // Hits on static geometry are already in world space. On a movable body the kind has to be
        // found again as well: on a body rolled by 90 degrees, a local floor normal (0,1,0) may
        // become (1,0,0), which is a wall.
        if (record.mMovable != 0 && s != nullptr) {
            Vector3 n;
            if (record.mpScrollGeometry != nullptr && record.mpLocalToWorld != nullptr)
                n = normalised(rowTimes(normal, *record.mpLocalToWorld, false));
            else
                record.getWorldNormal(&n);
            kind = s->classifyHit(0, &n, record.getAttribute());
            normal = n;
        }
        // Clearing the mark keeps a hit that survives into a later pass from being turned a second
        // time.
        fresh = 0;
    };
    convert(mFlgProbeHitFresh, mProbeHit, mProbeHitNormal, mProbeHitKind);
    convert(mFlgReachHitFresh, mReachHit, mReachHitNormal, mReachHitKind);
}

// ---- the driver ----

void sCollision::nudgeOffEdge(Vector3* position, const Vector3& move, const Vector3& n, const SbcInfo* hit,
                              const Adjust* d) {
    if (d == nullptr || d->mDriverOption == 0 || hit == nullptr)
        return;
    // Applies to a move straight down onto a contact normal pointing straight up. The comparisons
    // with zero are exact, so a slight sideways part turns the nudge off.
    if (!(move.x == 0.0f && move.y < 0.0f && move.z == 0.0f && n.x == 0.0f && n.y > 0.0f && n.z == 0.0f))
        return;
    Vector3 nf{1.0f, 0.0f, 0.0f, 0.0f};
    if (hit->mpScrollGeometry == nullptr)
        hit->getWorldNormal(&nf);
    if (std::fabs(nf.x - n.x) > 0.0001f || std::fabs(nf.y - n.y) > 0.0001f || std::fabs(nf.z - n.z) > 0.0001f)
        *position = adjust_query::point(add(add(*position, n), nf));
}

// Rewrites the remaining move after a hit, according to the class of the surface. Results 0 and 4
// let the driver go on, 4 meaning that the move follows the line between two planes; 1 ends the
// loop, and 2 ends it at the driver's safe position. A null argument gives 1.
s32 sCollision::respondToHit(Vector3* position, const Vector3& passStart, const Vector3& initialEnd,
                             Vector3* move, const Vector3& passMove, const Vector3& initialMove,
                             const DvGeometry* shape, const Vector3& c, const Vector3& n, Param* param,
                             const SbcInfo* hit, Adjust* d, u32* flags) {
    (void)flags;
    if (position == nullptr || move == nullptr || param == nullptr || hit == nullptr || d == nullptr)
        return 1;
    Param& p = *param;
    Vector3& m = *move;
    const u16 mode = adjust_query::modeOf(p);
    const u32 a = hit->getAttribute();
    const bool byNormal = (p.mResponseFlags & Param::kClassifyDownByNormal) != 0;
    u32 kind;
    // While moving down with this flag, the class comes from the triangle's face normal rather
    // than the contact normal. Touching the rim of a floor, where the contact normal leans
    // outwards, then still counts as floor.
    if (m.y < 0.0f && byNormal) {
        if (hit->mpScrollGeometry != nullptr) {
            kind = classifyHit(mode, &n, a);
        } else {
            Vector3 fn{};
            if (hit->mMovable != 0)
                hit->getWorldNormal(&fn);
            else
                hit->getNormal(&fn);
            kind = adjust_query::forcedOr(*this, a, classifyByNormalY(mode, fn.y));
        }
    } else {
        kind = adjust_query::forcedOr(*this, a, classifyByNormalY(mode, n.y));
    }
    // The low five bits hold the class: 1 floor, 2 slope, 4 wall, while 8 is handled like a slope
    // and 16 has its own branch.
    const u32 cls = kind & 0x1fu;
    const Vector3 startMove = m;
    s32 result = 0;
    // Removes the part of the move that runs along the normal: (3,-4,0) on a floor with normal
    // (0,1,0) becomes (3,0,0). The nudge has to come first, because it looks at the downward part
    // that is removed here.
    auto slide = [&]() {
        nudgeOffEdge(position, m, n, hit, d);
        m = adjust_query::point(sub(m, scale(n, dot(m, n))));
    };
    bool asWall = cls == 4;
    if (cls == 1) {
        // Set by the climbing branch below when the reach had found a floor. Meeting a floor
        // afterwards ends the motion; the zero move makes the driver leave its loop.
        if (d->mFlgDriverSecond != 0) {
            m = {};
            return 0;
        }
        const Vector3 u = normalised(m);
        d->mFlgDriverWall = 0;
        // A move straight down that lands on a floor ends there instead of sliding.
        if (std::fabs(u.x) <= 0.001f && u.y <= kNormaliseEpsilon && std::fabs(u.z) <= 0.001f) {
            const f32 tolerance =
                hit->mMovable != 0 && hit->mStill == 0 ? mPushTolerance[1] : mPushTolerance[0];
            m = {};
            // A contact within the tolerance means the shape had practically been standing on the
            // floor already. Result 2 then returns to the safe position, so the small offset of
            // this pass does not build up. Bodies in motion have a tolerance of their own.
            return d->mNearestTime <= tolerance ? 2 : 1;
        }
        // Projects just the horizontal part of the move onto the floor plane, so falling does not
        // turn into sliding downhill. With n = (0.6,0.8,0) and m = (1,-1,0), r is 0.6 and the move
        // becomes (0.64,-0.48,0).
        const f32 r = m.x * n.x + m.z * n.z;
        m = {m.x - r * n.x, -r * n.y, m.z - r * n.z, 0.0f};
    } else if (cls == 2 || cls == 8) {
        // With mSlopeAsWall set, a slope acts as a wall when the probe has found nothing;
        // otherwise the shape slides along it.
        if (p.mSlopeAsWall == 0 || d->mProbeHitKind != 0) {
            slide();
            d->mFlgDriverWall = 0;
        } else {
            asWall = true;
        }
    } else if (cls == 16) {
        slide();
        // Ends the motion when the slide would carry the shape against the direction first asked
        // for.
        if (dot(normalised(m), normalised(initialMove)) < 0.0f) {
            m = {};
            result = 1;
        }
        d->mFlgDriverWall = 0;
    }
    if (asWall) {
        bool keep;
        // keep decides whether the slide may retain its upward part. An edge hit treated as a wall
        // with a segment probe that found nothing refuses it; otherwise a climb limit of 0 allows
        // it, as does a surface that is not a forced wall when mWallClimbForcedOnly is set.
        if (p.mSlopeAsWall != 0 && p.hasProbeSegment() && d->mProbeHitKind == 0 && d->mFlgEdge != 0)
            keep = false;
        else
            keep = p.mWallClimbLimit == 0 || (p.mWallClimbForcedOnly != 0 && (a & mForcedWallMask) == 0);
        slide();
        if (!keep && !byNormal) {
            if (d->mReachHitKind == 0 || (d->mReachHitKind & 4u) != 0) {
                if (m.y > 0.0f) {
                    // The horizontal tangent of the wall. With n = (1,0,0) it is (0,0,-1), so m =
                    // (0,0.5,2) becomes (0,0,2): the rise is gone and the motion along the wall
                    // remains.
                    const Vector3 t = normalised(Vector3{n.z, 0.0f, -n.x, 0.0f});
                    m = scale(t, dot(t, m));
                }
                result = 0;
            } else if (std::fabs(dot(n, d->mReachHitNormal)) < 0.9999999f) {
                Vector3 dir;
                if (adjust_query::planesMeet(n, adjust_query::point(d->mReachHitNormal), &dir)) {
                    // The reach found a floor or slope beside the wall, so the shape follows the
                    // line where the two planes meet. The speed is this pass's horizontal move
                    // measured along that line, which keeps the sense of travel whichever way dir
                    // points.
                    m = scale(dir, dir.x * passMove.x + dir.z * passMove.z);
                    result = 4;
                }
            }
        }
        const bool vertical = std::fabs(initialMove.x) <= 0.001f && std::fabs(initialMove.z) <= 0.001f;
        // Climbing needs its flag, and a purely vertical request is left out unless surfaces are
        // classified by face normal.
        if ((p.mResponseFlags & Param::kWallClimb) != 0 && !(!byNormal && vertical)) {
            const Vector3 u = adjust_query::horizontalUnit(m);
            const f32 c0 = dot(u, adjust_query::horizontalUnit(initialMove));
            const f32 c1 = dot(u, adjust_query::horizontalUnit(startMove));
            const bool hadWall = d->mFlgDriverWall != 0;
            // The previous wall's normal must be read before the next line replaces it, since both
            // are needed to find the corner between two walls.
            const Vector3 keptWall = d->mDriverWallNormal;
            d->mDriverWallNormal = {n.x, n.y, n.z, -dot(c, n)};
            d->mFlgDriverWall = 1;
            // A small cosine means the slide has turned far from the first request or from the
            // move before this hit. The sideways motion is then given up for one up or down the
            // wall.
            if (c0 < p.mClimbCosLimit || c1 < p.mClimbCosLimit) {
                if (!byNormal && d->mReachHitKind == 1)
                    d->mFlgDriverSecond = 1;
                // The height still missing from the request: a pass that starts at y = 2 with a
                // planned end at y = 5 leaves 3.
                const f32 dy = initialEnd.y - passStart.y;
                Vector3 dir;
                if (hadWall && d->mNearestTime < 0.1f &&
                    adjust_query::planesMeet(n, adjust_query::point(keptWall), &dir)) {
                    // Two walls met in short succession form a corner, and the shape follows their
                    // common line. Scaling by dir.y as well makes the result the same for either
                    // sign of dir.
                    m = scale(dir, dir.y * dy);
                    result = 4;
                } else {
                    const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
                    // The double cross product gives the steepest line in the wall, pointing down.
                    // For n = (1,0,0) it is (0,-1,0); with dy = 3 the factor is -3 and the move
                    // becomes (0,3,0).
                    const Vector3 along = normalised(cross(n, cross(n, up)));
                    m = scale(along, along.y * dy);
                }
            }
        }
    }
    // Replaces the move computed above by a short push away from the contact point, so that the
    // shape clears the edge sideways.
    if (((p.mResponseFlags & Param::kStepDownWhenMovingDown) != 0 && m.y < 0.0f) ||
        (cls == 4 && p.mStepAfterWall != 0)) {
        // The nearest point of a movable body is in its local space and must be brought to world
        // space before it is compared with the shape's position.
        const Vector3 ph = hit->mMovable != 0 && hit->mpLocalToWorld != nullptr
                               ? rowTimes(d->mNearestPoint, *hit->mpLocalToWorld, true)
                               : adjust_query::point(d->mNearestPoint);
        Vector3 v{};
        f32 r = 0.0f;
        if (shape != nullptr && shape->mType == GeomType::Sphere) {
            const SphereRecord& s = static_cast<const DvGeomSphere*>(shape)->mSphere;
            // From the contact point to the sphere's centre, flattened so that the push stays
            // horizontal. The capsule branch measures from the closest point on its axis line
            // instead and keeps the height.
            v = sub(add(*position, {s.pos.x, s.pos.y, s.pos.z, 0.0f}), ph);
            v.y = 0.0f;
            r = s.r;
        } else if (shape != nullptr && shape->mType == GeomType::Capsule) {
            const CapsuleRecord& s = static_cast<const DvGeomCapsule*>(shape)->mCapsule;
            const Vector3 a0 = add(*position, s.p0);
            const Vector3 a1 = add(*position, s.p1);
            const RayRecord line{a0, normalised(sub(a1, a0))};
            f32 t = 0.0f;
            sqDistPointLine(line, ph, &t);
            v = sub(add(a0, scale(line.dir, t)), ph);
            r = s.r;
        }
        const f32 len = length(v);
        const Vector3 dir = len < kNormaliseEpsilon ? v : scale(v, 1.0f / len);
        // Moves until the contact point lies 0.01 outside the radius: with r = 0.5 and a distance
        // of 0.3 the push is 0.21. It is capped at the length of this pass's move, and is zero
        // when the distance vector is zero.
        m = adjust_query::point(scale(dir, std::min(r - len + 0.01f, length(passMove))));
        result = 0;
    }
    return result;
}

// Runs sweep and response until the move is used up, the path is free or a limit is reached, then
// writes the end point to target. The motion comes from the descriptor's mPos and mMove, not from
// start. Returns the collected class flags with the probe kinds above them, or 0 with target
// untouched when an argument is null.
u32 sCollision::adjustPosition(Vector3* target, const Vector3& start, QueryVisitor* v, Traversal traversal,
                               Adjust* d) {
    (void)start;
    if (target == nullptr || v == nullptr || d == nullptr || traversal == nullptr || d->mpParam == nullptr)
        return 0;
    Param* caller = d->mpParam;
    // The first start, move and end are kept because mPos and mMove change in the loop, while the
    // progress, climbing and final checks compare with the original request.
    const Vector3 s0 = d->mPos;
    const Vector3 m0 = d->mMove;
    const Vector3 e0 = add(s0, m0);
    const f32 horizontal = std::sqrt(m0.x * m0.x + m0.z * m0.z);
    const Vector3 hdir = adjust_query::horizontalUnit(m0);
    const f32 progress = horizontal >= mHorizontalReach ? mVeryFineEpsilon : mFineEpsilon;
    // A working copy, since the probe's result rewrites the response flags between passes. Visitor
    // and probe segment point into it, so both depend on this local object while the loop runs.
    Param p(*caller);
    v->mpParam = &p;
    v->mpDescriptor = d;
    if (p.hasProbeSegment())
        d->mpTestProbeSegment = p.mProbeSegment;
    // A limit of 0 switches the count off; the loop then ends through its other exits.
    const bool limited = p.mIterationLimit != 0;
    s32 iterations = p.mIterationLimit;
    s32 retries = p.mRetryCount;
    const u32 slot = getCollisionThreadIndex();
    mHitCount[slot] = 0;
    u32 f = 0;
    bool firstPush = true;
    bool firstPass = true;
    // The position of the latest pass before skin offset and response, to which a failed step
    // returns.
    Vector3 safe = d->mPos;
    for (;;) {
        const Vector3 sp = d->mPos;
        const Vector3 mp = d->mMove;
        d->mFlgHit = 0;
        d->reset();
        d->mEndPos = add(d->mPos, d->mMove);
        DvGeomAABB* box = getCastQueryBox(d, 1, firstPass);
        if (box == nullptr)
            break;
        // The probe sphere reaches past the moving shape, so the first box is widened by its whole
        // sweep.
        if (firstPass && p.hasProbeSphere())
            adjust_query::includeSweptSphere(&box->mAABB,
                                             {p.mProbeSphere[0], p.mProbeSphere[1], p.mProbeSphere[2], 0},
                                             p.mProbeSphere[3], adjust_query::point(p.mProbeSphereMove));
        firstPass = false;
        (this->*traversal)(box, v);
        // The descriptor's parameters are the caller's again after the traversal.
        d->mpParam = caller;
        // Nothing in the way: the rest of the move stays in mMove and is added in full after the
        // loop.
        if (!d->mContact.bFind)
            break;
        d->convertProbeHits();
        CollisionCallback::invoke(p, d, &d->mHit);
        const SbcInfo& hit = d->mHit;
        const Vector3 n = adjust_query::turnedNormal(d->mNearestNormal, hit);
        // Stops 0.01 short of the contact so that the next sweep does not start touching. From y =
        // 5 straight down with a contact distance of 2, c lies at y = 3.01. A contact at distance
        // 0 steps off along the normal instead.
        const Vector3 c = d->mContact.toi != 0.0f
                              ? add(d->mPos, scale(normalised(d->mMove), d->mContact.toi - 0.01f))
                              : add(d->mPos, scale(n, 0.01f));
        const u32 a = hit.getAttribute();
        const u16 mode = adjust_query::modeOf(p);
        const u32 k = adjust_query::forcedOr(*this, a, classifyByNormalY(mode, n.y));
        // Holds while the probe row is in use. The probe's verdict goes into the working flags,
        // and advancing mCurrentIndex hands the following passes to the next row, so this is done
        // once for a visitor with one probe row.
        if (v->mCurrentIndex < v->mSetupIndex && (caller->hasProbeSegment() || caller->hasProbeSphere()) &&
            (mode == 0 || (mode & 1u) != 0 || (mode & 4u) != 0)) {
            const u32 flags = p.mResponseFlags;
            if (d->mProbeHitKind == 0) {
                // Without a probe hit the lower flags are replaced by mode 2. On the edge of a
                // floor with mEdgeStepDown set, bit 28 is set in addition; otherwise just the top
                // two bits survive.
                p.mResponseFlags = (k & 1u) != 0 && d->mFlgEdge != 0 && p.mEdgeStepDown != 0
                                       ? (flags & 0xd0000002u) | 0x10000002u
                                       : (flags & 0xc0000000u) | 2u;
                f |= 0x400;
            } else if ((d->mProbeHitKind & 1u) != 0) {
                if ((flags & Param::kClassifyDownByNormal) != 0 && d->mFlgEdge != 0 && p.mEdgeStepDown != 0)
                    p.mResponseFlags = (flags & 0xd0000002u) | 0x10000002u;
            } else {
                p.mResponseFlags = flags | 2u;
            }
            ++v->mCurrentIndex;
        }
        const f32 w = d->mContact.distance;
        bool repeat = false;
        // Uses up the distance covered so far. A move of 10 stopped at c after 3.99 leaves 6.01,
        // clamped at zero. A request without motion has no length to share out and is left alone.
        auto shorten = [&]() {
            firstPush = false;
            if (!adjust_query::isZero(m0)) {
                const f32 left = std::max(0.0f, length(d->mMove) - length(sub(c, d->mPos)));
                d->mMove = scale(normalised(d->mMove), left);
            }
        };
        Vector3 cc = c;
        if (d->mFlgHit != 0) {
            f |= k | 0x20u;
            if (w == 0.0f) {
                shorten();
            } else {
                if (firstPush)
                    d->mPos = adjust_query::point(add(d->mPos, scale(n, -(w + 0.1f))));
                else
                    cc = add(cc, scale(n, -w));
                if (p.mResweep != 0) {
                    Param copy(p);
                    TriangleInfo scratch;
                    Vector3 t = add(d->mPos, d->mMove);
                    castShapeQuery(&t, d->mPos, d->mpShape, &scratch, &copy);
                    d->mPos = adjust_query::point(add(d->mPos, scale(n, 0.1f)));
                }
                // The shape was pushed out, so the same move is swept again. With no retries left,
                // firstPush is cleared and one last repeat follows; after that the pass goes on to
                // the response.
                if (firstPush) {
                    if (retries > 0)
                        --retries;
                    else
                        firstPush = false;
                    repeat = true;
                }
            }
        } else {
            f |= k;
            if (w == 0.0f) {
                shorten();
            } else {
                // An overlap is resolved along the normal, with the skin width and, at first, a
                // spare 0.1. For w = -0.3 and a skin of 0.02 the shape moves out by 0.42.
                const f32 push = firstPush ? w - p.mSkinWidth - 0.1f : w - p.mSkinWidth;
                d->mPos = adjust_query::point(add(d->mPos, scale(n, -push)));
                if (retries > 0) {
                    --retries;
                    repeat = true;
                } else {
                    firstPush = false;
                }
            }
        }
        // A repeated pass skips the response and does not count towards the iteration limit;
        // mRetryCount bounds it instead.
        if (repeat)
            continue;
        safe = d->mPos;
        // The skin offset is added against static or resting geometry. On a body in motion the
        // shape stays at the contact position.
        d->mPos =
            hit.mMovable == 0 || hit.mStill != 0 ? add(cc, scale(n, d->mSkin)) : adjust_query::point(cc);
        d->mPos.w = 0.0f;
        // Depth is negative inside a surface, so this means an overlap of 0.5 or more; FLT_MAX
        // marks that no depth was recorded.
        if (d->mFlgHit == 0 && d->mNearestDepth != FLT_MAX && d->mNearestDepth <= -0.5f) {
            // A deep start overlap: give up the move when the shape still meets something.
            TriangleInfo scratch;
            Vector3 t = add(d->mPos, d->mMove);
            if (castShapeQuery(&t, d->mPos, d->mpShape, &scratch, caller) != 0) {
                d->mPos = safe;
                d->mMove = {};
                break;
            }
        }
        // Against a wall or class 8, with a short remaining move, the direction covered so far is
        // compared with the one requested. Too little agreement drops the horizontal rest, which
        // stops jitter in a corner, while the vertical part goes on.
        if ((caller->mResponseFlags & Param::kClassifyDownByNormal) == 0 && (k & 0xcu) != 0 &&
            dot(d->mMove, d->mMove) < mReachLimit) {
            const Vector3 gone = adjust_query::horizontalUnit(sub(d->mPos, s0));
            if (progress > dot(hdir, gone)) {
                d->mMove.x = 0.0f;
                d->mMove.z = 0.0f;
            }
        }
        // With a limit of 3, the third resolved hit ends the loop before its response, and its
        // remaining move is discarded. On a forced wall the height also returns to the safe one.
        if (limited && --iterations <= 0) {
            d->mMove = {};
            if ((a & mForcedWallMask) != 0)
                d->mPos.y = safe.y;
            break;
        }
        const s32 r = respondToHit(&d->mPos, sp, e0, &d->mMove, mp, m0, d->mpShape, c, n, &p, &hit, d, &f);
        if (r == 1)
            break;
        if (r == 2) {
            d->mPos = safe;
            break;
        }
        ++mHitCount[slot];
        // Compares the squared length, so a remaining move shorter than about 0.003 ends the loop.
        if (dot(d->mMove, d->mMove) < 1e-5f)
            break;
    }
    Vector3 e = adjust_query::point(add(d->mPos, d->mMove));
    // A further sweep down to the planned height follows when a wall was met with mStepAfterWall
    // set, or when a downward request ended too high. With e.y = 1.2 and e0.y = 1.0, the shape is
    // swept from 1.2 to 1.0 at the same x and z.
    if (caller->mFinalStep != 0 &&
        (((f & 4u) != 0 && caller->mStepAfterWall != 0) ||
         ((p.mResponseFlags & Param::kStepDownWhenMovingDown) != 0 && m0.y < 0.0f && e.y > e0.y))) {
        // The loop may have altered the copy's flags, so it is refilled from the caller. Clearing
        // mFinalStep keeps the nested query from starting another one.
        p.assign(*caller);
        p.mFinalStep = 0;
        Vector3 down{e.x, e0.y, e.z, 0.0f};
        const DvGeometry* shape = d->mpShape;
        if (shape != nullptr && shape->mType == GeomType::Sphere) {
            f |= adjustSphere(&down, e, static_cast<const DvGeomSphere*>(shape)->mSphere, &p);
            e = down;
        } else if (shape != nullptr && shape->mType == GeomType::Capsule) {
            f |= adjustCapsule(&down, e, static_cast<const DvGeomCapsule*>(shape)->mCapsule, &p);
            e = down;
        }
    }
    *target = e;
    // Undoes a horizontal request that achieved little: when the distance gained is below the
    // limit and its direction also strays too far from the request, the shape stays at its start.
    if ((caller->mResponseFlags & Param::kFinalSlideCheck) != 0 &&
        (std::fabs(m0.x) > kNormaliseEpsilon || std::fabs(m0.z) > kNormaliseEpsilon)) {
        const Vector3 gone = sub(e, s0);
        if (dot(gone, gone) < caller->mSlideDistanceSq &&
            dot(hdir, adjust_query::horizontalUnit(gone)) < caller->mSlideCosLimit)
            *target = s0;
    }
    // The visitor must not keep pointing at the local copy, which ends with this function.
    v->mpParam = caller;
    // The probe kind starts at bit 20 and the reach kind at bit 24: probe kind 1 and reach kind 4
    // give 0x04100000, combined with the flags in f.
    return (((d->mReachHitKind << 4) | d->mProbeHitKind) << 20) | f;
}

// Must run before runAdjustSphere with the same visitor: it stores the parameters that function
// reads back and the rows the traversal calls.
void sCollision::setupAdjustSphereVisitor(QueryVisitor* v, Param* param) {
    if (v != nullptr)
        adjust_query::setupAdjustVisitor<true>(*v, this, param);
}

void sCollision::setupAdjustCapsuleVisitor(QueryVisitor* v, Param* param) {
    if (v != nullptr)
        adjust_query::setupAdjustVisitor<false>(*v, this, param);
}

u32 sCollision::runAdjustSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                                QueryVisitor* v, Traversal traversal) {
    if (target == nullptr || v == nullptr)
        return 0;
    // The parameters travel through the visitor, and a null there still falls back to the default
    // instance.
    Param& p = adjust_query::paramOr(v->mpParam);
    DvGeomSphere shape;
    DvGeomSphere work;
    shape.mSphere = sphere;
    work.mSphere = sphere;
    // target holds the wanted end on entry, and its difference from start is the move. Shape and
    // working copy live on this stack frame, as does the descriptor that points to them.
    Adjust d(start, sub(adjust_query::point(*target), adjust_query::point(start)), &shape, &work, nullptr,
             p.mSkinWidth, p.mAdjustOption);
    d.mpParam = &p;
    cast_query::sphereToBounds(sphere, &d);
    return adjustPosition(target, start, v, traversal, &d);
}

u32 sCollision::runAdjustCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                                 QueryVisitor* v, Traversal traversal) {
    if (target == nullptr || v == nullptr)
        return 0;
    Param& p = adjust_query::paramOr(v->mpParam);
    DvGeomCapsule shape;
    DvGeomCapsule work;
    shape.mCapsule = capsule;
    work.mCapsule = capsule;
    Adjust d(start, sub(adjust_query::point(*target), adjust_query::point(start)), &shape, &work, nullptr,
             p.mSkinWidth, p.mAdjustOption);
    d.mpParam = &p;
    // The capsule's extent is its radius on the three axes; the sphere version has its bounds
    // filled in by sphereToBounds.
    d.mShapeExtent = {capsule.r, capsule.r, capsule.r, 0.0f};
    return adjustPosition(target, start, v, traversal, &d);
}

// target is both input and output: the wanted end goes in, the reachable one comes out. This
// version searches the whole scene through queryScene.
u32 sCollision::adjustSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                             Param* param) {
    QueryVisitor v;
    setupAdjustSphereVisitor(&v, &adjust_query::paramOr(param));
    return runAdjustSphere(target, start, sphere, &v, &sCollision::queryScene);
}

u32 sCollision::adjustCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                              Param* param) {
    QueryVisitor v;
    setupAdjustCapsuleVisitor(&v, &adjust_query::paramOr(param));
    return runAdjustCapsule(target, start, capsule, &v, &sCollision::queryScene);
}

u32 sCollision::adjustSphereCached(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                                   const CollisionPoolBlock* cached, Param* param) {
    QueryVisitor v;
    setupAdjustSphereVisitor(&v, &adjust_query::paramOr(param));
    // Set after the setup and before the run, because requeryCandidates works from this block
    // instead of searching the scene. The block must stay valid until the call returns.
    v.mpCachedCandidates = cached;
    return runAdjustSphere(target, start, sphere, &v, &sCollision::requeryCandidates);
}

u32 sCollision::adjustCapsuleCached(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                                    const CollisionPoolBlock* cached, Param* param) {
    QueryVisitor v;
    setupAdjustCapsuleVisitor(&v, &adjust_query::paramOr(param));
    v.mpCachedCandidates = cached;
    return runAdjustCapsule(target, start, capsule, &v, &sCollision::requeryCandidates);
}
