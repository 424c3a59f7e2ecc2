/*
 * Builds small collision worlds and compares what the system's queries report with an independent
 * answer: a brute-force search over the world's own triangle and sphere lists, or numbers worked
 * out by hand for shapes at known places. Random worlds come from a WorldSpec and seeded segments,
 * while Placed moves the sphere entries to fixed points and refreshes the search tree. The filter
 * tests change one setting at a time and put the shared unit or body back before the next case.
 * The re-query tests wrap the visitor's function row with counters, so they can also tell which
 * path produced the answer.
 */
#include "engine/collision/pool_hit_record.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/system/thread_work_slot.h"
#include "engine/geometry/geometry_distances.h"
#include "tests/collision_world/collision_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// The walks over scroll-collision units and dynamic bodies: segment casts, area queries and
// re-queries on a world that holds both.
namespace unit_walks_test {

using collision_world::World;
using collision_world::WorldSpec;

Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// A world of one unit of sphere entries and one dynamic body, nothing else; a field far below.
struct Small {
    // Only the spec is filled here. The test constructs the World from it afterwards, so a change
    // to spec has to come before that.
    explicit Small(bool transformed = false) {
        spec.triangles = 0;
        spec.bodies = 0;
        spec.scrollSpheres = 4;
        spec.dynamicTriangles = 12;
        spec.transformed = transformed;
        spec.fieldCells = 0;
    }
    WorldSpec spec;
};

// Returns 2 * count points, where segment i runs from element 2i to element 2i + 1. Each draw is
// stretched from 0..1 to -span..span, so 0.25 becomes -0.5 * span, and y is halved to keep the
// points in a flatter slab. The state starts from the seed, so a run repeats the same segments.
std::vector<Vector3> randomEnds(u32 count, u32 seed, f32 span) {
    std::vector<Vector3> ends;
    u32 state = seed;
    for (u32 i = 0; i < 2 * count; ++i) {
        auto r = [&]() { return (collision_world::random01(state) * 2.0f - 1.0f) * span; };
        ends.push_back(v3(r(), r() * 0.5f, r()));
    }
    return ends;
}

// The brute-force helpers give the nearest triangle and the nearest sphere entry separately, and
// the smaller of the two is what the cast must report. Distances are fractions of the segment,
// with FLT_MAX standing for no crossing. The hit's kind and record must then also name the right
// source.
TEST(UnitWalksTest, SegmentCastsMatchBruteForceOverEntriesAndDynamicTriangles) {
    struct Case {
        u32 triangles, bodies, spheres, dynamic, seed;
        bool transformed;
    } cases[] = {
        {200, 4, 12, 200, 1, true}, {400, 4, 30, 600, 2, false}, {200, 2, 20, 1001, 3, true}, // four sections
        {0, 0, 40, 300, 4, true},   {800, 8, 8, 2000, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        WorldSpec spec;
        spec.triangles = c.triangles;
        spec.bodies = c.bodies;
        spec.seed = c.seed;
        spec.transformed = c.transformed;
        spec.scrollSpheres = c.spheres;
        spec.dynamicTriangles = c.dynamic;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        const std::vector<Vector3> ends = randomEnds(200, 11 + c.seed, spec.span);
        u32 sphereHits = 0, dynamicHits = 0;
        for (u32 i = 0; i < 200; ++i) {
            // The end points lie in pairs, so segment 3 is ends[6] and ends[7], and the pointer
            // can go straight to castSegment as its two-point array.
            const Vector3* seg = &ends[2 * i];
            s32 which = -1;
            const f32 tri = collision_world::nearestCrossing(world, seg[0], seg[1], false, &which);
            const f32 ball = collision_world::nearestSphereCrossing(world, seg[0], seg[1]);
            sCollision::Param p;
            sCollision::TriangleInfo out;
            const u32 kind = world.system.castSegment(seg, false, &out, &p);
            const f32 best = std::min(tri, ball);
            if (best == FLT_MAX) {
                EXPECT_EQ(kind, 0u) << "segment " << i;
                continue;
            }
            ASSERT_NE(kind, 0u) << "segment " << i;
            // A cast may disagree with the brute force in one way only: it reports a triangle
            // earlier, because it accepts points slightly outside the edges. The hit must then
            // carry no scroll geometry and lie within 0.06 of some triangle. The distance is
            // squared, hence 0.06f * 0.06f.
            if (std::fabs(out.mCastDistance - best) > 2e-4f) {
                // Only an earlier hit within the edge tolerance of a triangle may differ.
                EXPECT_LT(out.mCastDistance, best) << "segment " << i;
                EXPECT_EQ(out.mpScrollGeometry, nullptr) << "segment " << i;
                f32 nearest = FLT_MAX;
                for (const collision_world::WorldTriangle& t : world.triangles)
                    nearest = std::min(
                        nearest, sqDistTrianglePoint(TriangleRecord{t.v[0], t.v[1], t.v[2]}, out.mHitPos));
                EXPECT_LT(nearest, 0.06f * 0.06f) << "segment " << i;
                continue;
            }
            // Near ties between the two sources may go either way.
            if (std::fabs(tri - ball) < 1e-3f)
                continue;
            // From here the two distances differ by at least 1e-3, so the source is certain. The
            // 0x20 bit of the kind and the scroll geometry pointer must agree on it, both set for
            // a sphere entry and both clear for a triangle.
            const bool onSphere = ball < tri;
            EXPECT_EQ((kind & 0x20u) != 0, onSphere) << "segment " << i << " kind " << kind;
            EXPECT_EQ(out.mpScrollGeometry != nullptr, onSphere) << "segment " << i;
            if (onSphere) {
                ++sphereHits;
                // The expected point is rebuilt from the fraction: start plus ball times the whole
                // segment. This ties the reported position to the brute-force distance and not
                // merely to the cast's own.
                const Vector3 at = add(seg[0], scale(sub(seg[1], seg[0]), ball));
                EXPECT_LT(length(sub(out.mHitPos, at)), 1e-2f) << "segment " << i;
            } else if (world.triangles[static_cast<size_t>(which)].body == -2) {
                ++dynamicHits;
                EXPECT_EQ(out.mpDynamicSbc, world.dynamicBody.get());
            }
        }
        // Without these counts a case whose segments missed one of the sources would pass with
        // nothing compared. They are kept per case, so every spec in the table must yield both
        // sorts of hit.
        EXPECT_GT(sphereHits, 0u);
        EXPECT_GT(dynamicHits, 0u);
    }
}

// A segment straight down at x through one sphere entry or one dynamic triangle of a hand-made
// world: entries and dynamic triangles at known places.
struct Placed {
    // Moves the entries of a finished world to x = 0, 10 and 20 with radius 1. The order matters:
    // the shapes are set, updateBounds derives the unit's box from them, and only then is that box
    // put into the tree. A leaf left with the old box would let queries pass by the moved spheres.
    Placed() : world(spec()) {
        uScrollCollisionGeometry& u = *world.scrollUnit;
        for (u32 i = 0; i < u.getEntryCount(); ++i) {
            auto* s = static_cast<DvGeomSphere*>(u.getEntryShape(static_cast<s32>(i)));
            s->mSphere.pos = {10.0f * static_cast<f32>(i), 0.0f, 0.0f};
            s->mSphere.r = 1.0f;
        }
        u.updateBounds();
        reinsert(world.system.mpSbcObject->mStillTree[0], &u, u.mBounds);
    }
    static WorldSpec spec() {
        WorldSpec s;
        s.bodies = 0;
        s.triangles = 0;
        s.scrollSpheres = 3;
        s.dynamicTriangles = 4;
        s.transformed = false;
        s.fieldCells = 0;
        return s;
    }
    // Taking out the root removes the right leaf only while the tree holds a single leaf, which
    // then is the root. With more units in the world the caller would have to find the unit's own
    // leaf.
    static void reinsert(cDynamicBVHCollision& tree, void* user, const Vector3 box[2]) {
        tree.removeLeaf(tree.root());
        tree.insertLeaf(AabbRecord{box[0], box[1]}, user);
    }
    // The segment is 10 long, from y = 5 to y = -5. A unit sphere centred under it is met at y =
    // 1, after 4 units, so the expected distance is 4 / 10 = 0.4. With x = 10 that is entry 1,
    // with x = 20 entry 2.
    u32 castDown(f32 x, sCollision::Param* p, sCollision::TriangleInfo* out = nullptr) {
        const Vector3 seg[2] = {v3(x, 5, 0), v3(x, -5, 0)};
        return world.system.castSegment(seg, false, out, p);
    }
    World world;
};

TEST(UnitWalksTest, EntryHitsAddTheScrollFlagToEveryKind) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    sCollision::TriangleInfo out;
    sCollision::Param p;
    // The expected 0x21 is 0x01 for the floor with 0x20 for the scroll entry on top. Below, 0x81
    // with the same bit gives 0xA1.
    const u32 kind = w.castDown(10.0f, &p, &out);
    // A floor (normal up) flagged as a scroll-collision entry.
    EXPECT_EQ(kind, 0x21u);
    EXPECT_EQ(out.mpScrollGeometry, w.world.scrollUnit.get());
    EXPECT_EQ(out.mGeometryIndex, 1);
    EXPECT_NEAR(out.mHitPos.y, 1.0f, 1e-4f);
    EXPECT_NEAR(out.mCastDistance, 0.4f, 1e-4f);
    // The forced floor mask gives 0x81 and the flag still comes on top.
    w.world.system.mForcedFloorMask = w.world.scrollUnit->getEntryAttribute(1);
    EXPECT_EQ(w.castDown(10.0f, &p), 0xA1u);
}

// Every case starts from a fresh Param and a unit in its default state, changes one thing, and
// casts through entry 1. A case that changes a new field of the unit also needs a line in the
// reset at the end of the loop, or it leaks into the cases after it.
TEST(UnitWalksTest, ScrollUnitFiltersAndSwitches) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    uScrollCollisionGeometry& u = *w.world.scrollUnit;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the setters capture nothing and get the
        // parameter and the unit as arguments.
        void (*set)(sCollision::Param& p, uScrollCollisionGeometry& u);
        bool hit;
    } cases[] = {
        {"defaults", [](sCollision::Param&, uScrollCollisionGeometry&) {}, true},
        {"units switched off",
         [](sCollision::Param& p, uScrollCollisionGeometry&) { p.mQueryScrollUnits = 0; }, false},
        {"body flags without bit 3",
         [](sCollision::Param& p, uScrollCollisionGeometry&) { p.mBodyFlags = 7; }, false},
        {"ignored unit",
         [](sCollision::Param& p, uScrollCollisionGeometry& u) {
             p.mIgnoreKind = 2;
             p.mpIgnore = &u;
         },
         false},
        {"ignored unit of another kind",
         [](sCollision::Param& p, uScrollCollisionGeometry& u) {
             p.mIgnoreKind = 3;
             p.mpIgnore = &u;
         },
         true},
        {"type mask",
         [](sCollision::Param& p, uScrollCollisionGeometry& u) {
             // The unit's type 2 and the mask 1 share no bit, so the unit is passed over.
             u.mFilter.mScrType = 2;
             p.mTypeMask = 1;
         },
         false},
        {"group mask", [](sCollision::Param& p, uScrollCollisionGeometry&) { p.mGroupMask = 2; }, false},
        {"ignored owner",
         [](sCollision::Param& p, uScrollCollisionGeometry& u) {
             u.mpOwner = &u.mFilter;
             p.mIgnoreOwnerId = &u.mFilter;
         },
         false},
        {"not moving", [](sCollision::Param&, uScrollCollisionGeometry& u) { u.setMove(false); }, false},
        {"entry inactive",
         [](sCollision::Param&, uScrollCollisionGeometry& u) { u.getEntry(1)->mFlgActive = false; }, false},
        {"attribute mask", [](sCollision::Param& p, uScrollCollisionGeometry&) { p.mAttributeMask = 0; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        c.set(p, u);
        sCollision::TriangleInfo out;
        const u32 kind = w.castDown(10.0f, &p, &out);
        // A nonzero kind alone is not enough, since another shape could have answered. The record
        // must name this very unit.
        EXPECT_EQ(kind != 0 && out.mpScrollGeometry == &u, c.hit) << kind;
        // Undoes whatever the setter did to the unit. All type bits are set again, so a type mask
        // with at least one bit matches.
        u.mFilter.mScrType = 0xFFFFFFFFu;
        u.mpOwner = nullptr;
        u.setMove(true);
        u.getEntry(1)->mFlgActive = true;
    }
    // A filter callback sees the entry named in the record.
    sCollision::Param f;
    // The callback is a function pointer and cannot capture a local, so the list is static. It
    // outlives the test and is emptied first in case the test runs again in the same process.
    static std::vector<s32> named;
    named.clear();
    f.mpFilterOwner = &named;
    // Records each scroll entry offered and refuses entry 1 by returning false. That is the only
    // sphere the segment at x = 10 crosses, so the cast comes back with 0 although entries 0 and 2
    // were let through.
    f.mpFilterCallback = [](void*, sCollision::SbcInfo* h, u32) {
        if (h->mpScrollGeometry != nullptr)
            named.push_back(h->mGeometryIndex);
        return h->mGeometryIndex != 1;
    };
    EXPECT_EQ(w.castDown(10.0f, &f), 0u);
    // The filter runs before the entry's box is looked at.
    EXPECT_EQ(named, (std::vector<s32>{0, 1, 2}));
}

TEST(UnitWalksTest, DynamicBodyFiltersAndBodyFlags) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    uDynamicSbc& d = *w.world.dynamicBody;
    // A segment through the centroid of the dynamic triangle the list names first, away from the
    // spheres.
    sCollision::SbcInfo first;
    // Names the triangle by its place in the body's lists, so its corners and normal can be read
    // back without a query. The cases below show that it belongs to part 3: hiding that part loses
    // the hit, hiding part 4 does not.
    first.setDynamicTriangle(&d, 0, 0, 0);
    Vector3 a, b, c;
    first.getTriangle(&a, &b, &c);
    const Vector3 mid = scale(add(add(a, b), c), 1.0f / 3.0f);
    Vector3 n;
    first.getNormal(&n);
    n = normalised(n);
    // The segment is one unit long with its middle on the centroid, half a unit to either side.
    // The normal has to be unit length first, or the ends would lie at some other distance from
    // the plane.
    const Vector3 seg[2] = {add(mid, scale(n, 0.5f)), sub(mid, scale(n, 0.5f))};
    auto hitsDynamic = [&](sCollision::Param& p) {
        sCollision::TriangleInfo out;
        const u32 kind = w.world.system.castSegment(seg, false, &out, &p);
        return kind != 0 && out.mpDynamicSbc == &d;
    };
    // Body flags of 3 still give a hit, unlike the scroll unit, which needs bit 3 of them: the
    // dynamic body is switched by mQueryDynamicBodies instead. A body without an owner is not hit
    // even with an untouched Param.
    struct Case {
        const char* name;
        void (*set)(sCollision::Param& p, uDynamicSbc& d);
        bool hit;
    } cases[] = {
        {"defaults", [](sCollision::Param&, uDynamicSbc&) {}, true},
        {"body flags without bit 2", [](sCollision::Param& p, uDynamicSbc&) { p.mBodyFlags = 3; }, true},
        {"dynamic bodies switched off", [](sCollision::Param& p, uDynamicSbc&) { p.mQueryDynamicBodies = 0; },
         false},
        {"ignored owner", [](sCollision::Param& p, uDynamicSbc& d) { p.mIgnoreOwnerId = d.getOwner(); },
         false},
        {"no owner while none is ignored", [](sCollision::Param&, uDynamicSbc& d) { d.mpOwner = nullptr; },
         false},
        {"not ready", [](sCollision::Param&, uDynamicSbc& d) { d.mFlgReady = 0; }, false},
        {"part hidden", [](sCollision::Param&, uDynamicSbc& d) { d.mFlgPartsActive[3] = 0; }, false},
        {"another part hidden", [](sCollision::Param&, uDynamicSbc& d) { d.mFlgPartsActive[4] = 0; }, true},
        {"ignored body",
         [](sCollision::Param& p, uDynamicSbc& d) {
             p.mIgnoreKind = 3;
             p.mpIgnore = &d;
         },
         false},
        {"group mask", [](sCollision::Param& p, uDynamicSbc&) { p.mGroupMask = 4; }, false},
        {"attribute mask", [](sCollision::Param& p, uDynamicSbc&) { p.mAttributeMask = 2; }, false},
    };
    // One case clears the owner, so it is kept here and put back after every case. The ignored
    // owner is read through the body, so that case also depends on the owner being in place.
    uModel* owner = d.mpOwner;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sCollision::Param p;
        k.set(p, d);
        EXPECT_EQ(hitsDynamic(p), k.hit);
        d.mpOwner = owner;
        d.mFlgReady = 1;
        d.mFlgPartsActive[3] = 1;
        d.mFlgPartsActive[4] = 1;
    }
}

// Calls the part test directly, with no tree walk and no filters, so the nearest time already
// recorded can be chosen freely. Entry 1 is crossed at 0.4: a recorded 0.5 is replaced, while a
// tie at 0.4 and an earlier 0.3 stay.
TEST(UnitWalksTest, DynamicPartReplacesOnlyAStrictlyNearerHit) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    uScrollCollisionGeometry& u = *w.world.scrollUnit;
    DvGeomLineSegment world;
    world.mLineSegment = {v3(10, 5, 0), v3(10, -5, 0)};
    // The unit has no matrix here, so the segment is the same in world space and in the unit's own
    // space, and one copy serves as both.
    DvGeomLineSegment body = world;
    sCollision::TriangleInfo result;
    sCollision::ScrCollisionInfoFind d({}, {}, &world, &body, &result);
    sCollision::SbcInfo hit;
    hit.setScrollGeometry(&u, 0, 2);
    hit.mGeometryIndex = 1;
    DvGeometry* entry = u.getEntryShape(1);
    struct Case {
        f32 recordedTime, recordedDepth;
        bool replaced;
    } cases[] = {
        {FLT_MAX, FLT_MAX, true},
        {0.5f, FLT_MAX, true},
        {0.4f, FLT_MAX, false},
        {0.3f, FLT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordedTime);
        d.mNearestTime = c.recordedTime;
        d.mNearestDepth = c.recordedDepth;
        // Cleared for each case, so a flag left by an earlier replacement cannot pass for one made
        // by this call.
        d.mFlgDynamicPartHit = 0;
        const s32 r = segment_query::segmentTestDynamicPart(nullptr, nullptr, &hit, entry, &d, &u, 1);
        EXPECT_EQ(r != 0, c.replaced);
        EXPECT_EQ(d.mFlgDynamicPartHit != 0, c.replaced);
        if (c.replaced) {
            EXPECT_NEAR(d.mNearestTime, 0.4f, 1e-5f);
            // The travel is a length, not a fraction: 0.4 of a segment of 10 is 4. The plane is y
            // - 1 = 0 at the top of the sphere, hence the 1 in slot 1 and the -1 in slot 3.
            EXPECT_NEAR(d.mHitTravel, 4.0f, 1e-4f);
            EXPECT_NEAR(d.mNearestPlane[1], 1.0f, 1e-5f);
            EXPECT_NEAR(d.mNearestPlane[3], -1.0f, 1e-4f);
            EXPECT_EQ(d.mHit.mGeometryIndex, 1);
        } else {
            EXPECT_EQ(d.mNearestTime, c.recordedTime);
        }
    }
}

TEST(UnitWalksTest, TransformedUnitHitsComeBackInWorldSpace) {
    Small s(true);
    World world(s.spec);
    ASSERT_TRUE(world.loaded);
    ASSERT_TRUE(world.scrollUnit->hasMatrix());
    // Straight down onto the top of each sphere's world centre.
    for (const collision_world::WorldSphere& ball : world.spheres) {
        // The segment starts 2 above the sphere's top and ends 0.5 below its centre, so it is r +
        // 2.5 long and meets the top at 2 / (r + 2.5). For r = 1 that is 2 / 3.5, about 0.571.
        const Vector3 seg[2] = {add(ball.centre, v3(0, ball.r + 2, 0)), add(ball.centre, v3(0, -0.5f, 0))};
        sCollision::TriangleInfo out;
        sCollision::Param p;
        const u32 kind = world.system.castSegment(seg, false, &out, &p);
        // The distance is taken from all spheres, because a neighbour may cover this one.
        // Position, normal and plane are compared only where the fraction shows that this sphere's
        // own top was met.
        const f32 expected = collision_world::nearestSphereCrossing(world, seg[0], seg[1]);
        ASSERT_NE(kind, 0u);
        EXPECT_NEAR(out.mCastDistance, expected, 1e-4f);
        if (std::fabs(expected - 2.0f / (ball.r + 2.5f)) > 1e-4f)
            continue; // another entry lies above this one
        EXPECT_NEAR(out.mHitPos.y, ball.centre.y + ball.r, 1e-3f);
        EXPECT_NEAR(out.mHitNormal.y, 1.0f, 1e-3f);
        EXPECT_NEAR(out.mPlane[1], 1.0f, 1e-3f);
        EXPECT_NEAR(out.mPlane[3], -(ball.centre.y + ball.r), 2e-3f);
    }
}

// Every area hit of a box, by brute force over the world's triangles and sphere entries.
TEST(UnitWalksTest, AreaQueriesListEntriesAndDynamicTrianglesAsBruteForceDoes) {
    for (bool transformed : {false, true}) {
        SCOPED_TRACE(transformed);
        WorldSpec spec;
        spec.triangles = 200;
        spec.bodies = 4;
        spec.seed = 7;
        spec.transformed = transformed;
        spec.scrollSpheres = 30;
        spec.dynamicTriangles = 300;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        u32 state = 3;
        for (u32 q = 0; q < 40; ++q) {
            const f32 x = (collision_world::random01(state) * 2 - 1) * 25,
                      z = (collision_world::random01(state) * 2 - 1) * 25;
            DvGeomAABB box;
            // The box is 12 wide in x and z and 20 high, and its centre lies up to 25 from the
            // origin on either axis.
            box.mAABB = {v3(x - 6, -10, z - 6), v3(x + 6, 10, z + 6)};
            u32 dynamicExpected = 0, spheresExpected = 0;
            for (const collision_world::WorldTriangle& t : world.triangles)
                if (t.body == -2 && box.isHit(TriangleRecord{t.v[0], t.v[1], t.v[2]}))
                    ++dynamicExpected;
            for (const collision_world::WorldSphere& s : world.spheres) {
                DvGeomSphere ball;
                ball.mSphere.pos = {s.centre.x, s.centre.y, s.centre.z};
                ball.mSphere.r = s.r;
                // The expected counts use the same overlap tests on world-space shapes, one by
                // one. What is checked is thus the search and the change of space, not the overlap
                // formulas themselves.
                if (box.isHitGeometry(&ball))
                    ++spheresExpected;
            }
            // The buffer holds 2000 records, far more than the 500 triangles and 30 spheres asked
            // for in the spec, so the limit should not cut the counts short.
            std::vector<AreaHitRecord> hits(2000);
            const s32 n = world.system.getAreaHits(&box, hits.data(), 2000, nullptr);
            u32 dynamicFound = 0, spheresFound = 0;
            for (s32 i = 0; i < n; ++i) {
                const AreaHitRecord& h = hits[static_cast<size_t>(i)];
                // Hits that are neither entries nor dynamic triangles come from the static
                // triangles. They are not counted here, but they are part of n and so enter the
                // comparison with the triangle list below.
                if (h.mHit.mpScrollGeometry != nullptr) {
                    ++spheresFound;
                    EXPECT_EQ(h.mFaceIndex, -1);
                } else if (h.mHit.mpDynamicSbc != nullptr && h.mHit.mDynamicValid != 0) {
                    ++dynamicFound;
                    EXPECT_EQ(h.mFaceIndex, -1);
                }
            }
            EXPECT_EQ(spheresFound, spheresExpected) << "query " << q;
            EXPECT_EQ(dynamicFound, dynamicExpected) << "query " << q;
            // The triangle list leaves the entries out and keeps everything else.
            std::vector<Vector3> triangles(3 * 2000);
            EXPECT_EQ(world.system.getAreaTriangles(&box, triangles.data(), 2000, nullptr),
                      n - static_cast<s32>(spheresFound))
                << "query " << q;
        }
    }
}

TEST(UnitWalksTest, AreaEntryHitsLeaveTheVerticesUnwritten) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    DvGeomSphere probe;
    probe.mSphere.pos = {20.5f, 0.0f, 0.0f};
    probe.mSphere.r = 0.7f;
    AreaHitRecord hits[4];
    // A mark of 7 is put into each first vertex. An entry hit has no triangle, so the mark must
    // still be there afterwards, and a caller must not read the vertices of such a record.
    for (AreaHitRecord& h : hits)
        h.mTriangle[0] = v3(7, 7, 7);
    ASSERT_EQ(w.world.system.getAreaHits(&probe, hits, 4, nullptr), 1);
    EXPECT_EQ(hits[0].mFaceIndex, -1);
    EXPECT_EQ(hits[0].mHit.mpScrollGeometry, w.world.scrollUnit.get());
    EXPECT_EQ(hits[0].mHit.mGeometryIndex, 2);
    EXPECT_EQ(hits[0].mTriangle[0].x, 7.0f);
    Vector3 out[6];
    EXPECT_EQ(w.world.system.getAreaTriangles(&probe, out, 2, nullptr), 0);
    // Overlapping the entry's box but not its sphere: not listed.
    probe.mSphere.pos = {20.9f, 0.9f, 0.9f};
    // The probe's centre is sqrt(3 * 0.81), about 1.56, from the sphere at (20, 0, 0), more than
    // the radii 1 + 0.2 together. It is still inside the entry's box, which reaches to (21, 1, 1).
    probe.mSphere.r = 0.2f;
    EXPECT_EQ(w.world.system.getAreaHits(&probe, hits, 4, nullptr), 0);
}

// A receiver that counts the begin steps and candidates of the segment row it wraps.
struct Wrapped {
    // The row holds plain function pointers, so the wrappers have no object to keep state in and
    // the saved row and counters are static. One visitor can be wrapped at a time.
    static sCollision::QueryVisitor::Entry sRow;
    static int sBegins, sCandidates, sUnits;
    static void install(sCollision::QueryVisitor& v) {
        // The row is copied before any pointer is replaced. Otherwise the wrappers would find
        // themselves in sRow and call themselves without end. Installing on a fresh visitor avoids
        // the same trap, and zeroing the counters makes them describe the latest cast only.
        sRow = v.mEntry[0];
        sBegins = sCandidates = sUnits = 0;
        v.mEntry[0].enterWorld = [](void* r, DvGeometry* b, sCollision::SbcInfo* h,
                                    sCollision::ScrCollisionInfo* d) -> s32 {
            ++sBegins;
            return sRow.enterWorld(r, b, h, d);
        };
        v.mEntry[0].enterBody = [](void* r, DvGeometry* b, sCollision::SbcInfo* h,
                                   sCollision::ScrCollisionInfo* d) -> s32 {
            ++sBegins;
            return sRow.enterBody(r, b, h, d);
        };
        v.mEntry[0].testTriangle = [](void* r, sCollision::SbcInfo* h,
                                      sCollision::ScrCollisionInfo* d) -> s32 {
            ++sCandidates;
            return sRow.testTriangle(r, h, d);
        };
        // This step takes a scroll unit, so sUnits counts units tested, not dynamic bodies. The
        // wrapper passes the result through unchanged, as the others do, so the counting does not
        // alter the query.
        v.mEntry[0].testDynamicBody = [](void* r, sCollision* s, sCollision::QueryVisitor* q,
                                         uScrollCollisionGeometry* u,
                                         sCollision::ScrCollisionInfo* d) -> bool {
            ++sUnits;
            return sRow.testDynamicBody(r, s, q, u, d);
        };
    }
};
sCollision::QueryVisitor::Entry Wrapped::sRow;
int Wrapped::sBegins = 0;
int Wrapped::sCandidates = 0;
int Wrapped::sUnits = 0;

TEST(UnitWalksTest, RequeryOfACachedEntryOrDynamicTriangle) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    sCollision& system = w.world.system;
    uScrollCollisionGeometry& u = *w.world.scrollUnit;
    sCollision::Param p;
    // Cached: entry 1 at x = 10.
    sCollision::SbcInfo cachedEntry;
    cachedEntry.setScrollGeometry(&u, 0, 2);
    cachedEntry.mGeometryIndex = 1;
    // Each cast makes its own visitor: set up first, then wrapped, then given the cached hit.
    // Passing requeryHit makes the query try that hit first and fall back to the full traversal
    // when it finds nothing.
    auto cast = [&](f32 x, const sCollision::SbcInfo* cached, sCollision::TriangleInfo* out) {
        sCollision::QueryVisitor v;
        system.setupQueryVisitor(&v, &p, false);
        Wrapped::install(v);
        v.mpCachedHit = cached;
        const Vector3 seg[2] = {v3(x, 5, 0), v3(x, -5, 0)};
        return system.querySegmentHitKind(seg, false, out, &v, &sCollision::requeryHit);
    };
    sCollision::TriangleInfo out;
    // Still touched: the unit alone, no dynamic triangle looked at.
    EXPECT_EQ(cast(10.0f, &cachedEntry, &out), 0x21u);
    EXPECT_EQ(Wrapped::sUnits, 1);
    EXPECT_EQ(Wrapped::sCandidates, 0);
    EXPECT_EQ(out.mGeometryIndex, 1);
    // The cached unit is tested whole: another of its entries is found by its slot alone.
    EXPECT_EQ(cast(20.0f, &cachedEntry, &out), 0x21u);
    EXPECT_EQ(out.mGeometryIndex, 2);
    EXPECT_EQ(Wrapped::sUnits, 1);
    // Nowhere near the unit: the full traversal runs and finds nothing.
    EXPECT_EQ(cast(40.0f, &cachedEntry, &out), 0u);

    // A cached dynamic triangle: still touched, its candidate alone.
    uDynamicSbc& d = *w.world.dynamicBody;
    sCollision::SbcInfo cachedTriangle;
    cachedTriangle.setDynamicTriangle(&d, 0, 0, 0);
    Vector3 a, b, c;
    cachedTriangle.getTriangle(&a, &b, &c);
    const Vector3 mid = scale(add(add(a, b), c), 1.0f / 3.0f);
    Vector3 n;
    cachedTriangle.getNormal(&n);
    n = normalised(n);
    // Same steps as cast, but along the normal through the cached triangle's centroid. The record
    // is written to the shared out.
    auto castAt = [&](const sCollision::SbcInfo* cached) {
        sCollision::QueryVisitor v;
        system.setupQueryVisitor(&v, &p, false);
        Wrapped::install(v);
        v.mpCachedHit = cached;
        const Vector3 seg[2] = {add(mid, scale(n, 0.5f)), sub(mid, scale(n, 0.5f))};
        return system.querySegmentHitKind(seg, false, &out, &v, &sCollision::requeryHit);
    };
    EXPECT_NE(castAt(&cachedTriangle), 0u);
    // One begin step and one candidate with no unit tested show that the answer came from the
    // cached triangle alone. A full traversal would have reached more than that.
    EXPECT_EQ(Wrapped::sCandidates, 1);
    EXPECT_EQ(Wrapped::sBegins, 1);
    EXPECT_EQ(Wrapped::sUnits, 0);
    EXPECT_EQ(out.mpDynamicSbc, &d);
    // The part hidden since: skipped by the cached test and by the full traversal.
    d.mFlgPartsActive[3] = 0;
    EXPECT_EQ(castAt(&cachedTriangle), 0u);
    EXPECT_EQ(Wrapped::sCandidates, 0);
    // The part is shown again before the next cast, so that the cached triangle fails there
    // because the segment is elsewhere and not because it is hidden.
    d.mFlgPartsActive[3] = 1;
    // A cached triangle no longer touched: the full traversal finds the entry below.
    EXPECT_EQ(cast(10.0f, &cachedTriangle, &out), 0x21u);
    EXPECT_EQ(Wrapped::sUnits, 1);
    EXPECT_EQ(out.mGeometryIndex, 1);
}

// Listed candidates name a unit by its serial id, not by pointer. The id is looked up when the
// list is walked, so a record of a unit that has left the table is skipped.
TEST(UnitWalksTest, RequeryOfListedEntriesSkipsUnregisteredUnits) {
    Placed w;
    ASSERT_TRUE(w.world.loaded);
    sCollision& system = w.world.system;
    uScrollCollisionGeometry& u = *w.world.scrollUnit;
    sCollision::SbcInfo entry;
    entry.setScrollGeometry(&u, 0, 2);
    PoolHitRecord record{};
    entry.copyIdentification(record);
    ASSERT_EQ(record.mScrollGeometryId, u.mSerialId);
    CollisionPoolBlock list;
    std::vector<u8> storage(sizeof(PoolHitRecord));
    // The list takes its records as raw bytes, so the record is copied into a buffer that has to
    // outlive every cast through the list.
    std::memcpy(storage.data(), &record, sizeof(record));
    list.mpData = storage.data();
    list.mNum = 1;
    sCollision::Param p;
    auto cast = [&](f32 x) {
        sCollision::QueryVisitor v;
        system.setupQueryVisitor(&v, &p, false);
        Wrapped::install(v);
        v.mpCachedCandidates = &list;
        const Vector3 seg[2] = {v3(x, 5, 0), v3(x, -5, 0)};
        return system.querySegmentHitKind(seg, false, nullptr, &v, &sCollision::requeryCandidates);
    };
    EXPECT_EQ(cast(0.0f), 0x21u);
    EXPECT_EQ(Wrapped::sUnits, 1);
    EXPECT_EQ(Wrapped::sCandidates, 0); // nothing but the list
    // An empty list tests nothing; overflowed, the full traversal runs.
    list.mNum = 0;
    // The sphere at x = 0 is still there, but an empty list that did not overflow counts as
    // complete, so nothing is found. With the overflow mark the list cannot be relied on and the
    // whole world is searched.
    EXPECT_EQ(cast(0.0f), 0u);
    list.mOverflow = true;
    EXPECT_EQ(cast(0.0f), 0x21u);
    list.mOverflow = false;
    list.mNum = 1;
    // The unit left the table since the list was made: killed, its removal applied by the move.
    u.kill();
    system.move();
    EXPECT_EQ(system.mpSbcObject->registeredCount(), 0u);
    // The list still holds its one record, so the miss comes from the id lookup. No unit test
    // runs, as the count of 0 shows.
    EXPECT_EQ(cast(0.0f), 0u);
    EXPECT_EQ(Wrapped::sUnits, 0);
    // storage is declared after list and so is destroyed first. Clearing the pointer keeps list
    // from holding a dangling one when its own turn comes.
    list.mpData = nullptr;
}

TEST(UnitWalksTest, EightJobSlotsGiveTheSerialResults) {
    WorldSpec spec;
    spec.triangles = 200;
    spec.bodies = 2;
    spec.seed = 12;
    spec.scrollSpheres = 20;
    spec.dynamicTriangles = 1200;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    constexpr u32 kCount = 200;
    const std::vector<Vector3> ends = randomEnds(kCount, 99, spec.span);
    // Packs one cast and one area query into a comparable pair. The fraction is at most 1 and the
    // kind a whole number, so kind 0x21 at 0.4 becomes 33.4, and -1 marks a miss. Parameters,
    // record and hits are locals, so threads share only the world, which must not change
    // meanwhile.
    auto run = [&](u32 i) {
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const u32 kind = world.system.castSegment(&ends[2 * i], false, &out, &p);
        DvGeomSphere probe;
        probe.mSphere.pos = {ends[2 * i].x, ends[2 * i].y, ends[2 * i].z};
        probe.mSphere.r = 6.0f;
        AreaHitRecord hits[64];
        const s32 n = world.system.getAreaHits(&probe, hits, 64, nullptr);
        return std::pair<f32, s32>(kind != 0 ? out.mCastDistance + static_cast<f32>(kind) : -1.0f, n);
    };
    std::vector<std::pair<f32, s32>> serial(kCount);
    for (u32 i = 0; i < kCount; ++i)
        serial[i] = run(i);
    // Every thread writes its own row, so no element is shared. The start is shifted by 31 per
    // thread so they work on different segments at once: at i = 0, thread 1 runs segment 31 and
    // thread 7 runs 217 % 200 = 17.
    std::vector<std::vector<std::pair<f32, s32>>> parallel(8, std::vector<std::pair<f32, s32>>(kCount));
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes its own slot, 1 to 8, before its first query, so no two of them
            // work in the same one.
            setThreadWorkSlot(static_cast<s32>(1 + t));
            for (u32 i = 0; i < kCount; ++i)
                parallel[t][i] = run((i + 31 * t) % kCount);
        });
    for (std::thread& th : threads)
        th.join();
    for (u32 t = 0; t < 8; ++t)
        for (u32 i = 0; i < kCount; ++i)
            ASSERT_EQ(parallel[t][i], serial[(i + 31 * t) % kCount]) << t << " " << i;
}

TEST(UnitWalksTest, UnitAccessorsAndBounds) {
    uScrollCollisionGeometry u;
    ASSERT_EQ(u.getEntryCount(), 1u);
    auto* s = static_cast<DvGeomSphere*>(u.getEntryShape(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mSphere.r, 100.0f);
    EXPECT_TRUE(u.isEntryActive(0));
    EXPECT_EQ(u.getEntryAttribute(0), 0x3FFFFFFFu);
    // An index outside the entries gives null or inactive instead of failing. The attribute is the
    // exception: it returns the same value as a default entry, so it cannot tell a bad index from
    // a good one.
    for (s32 bad : {-1, 1, 7}) {
        EXPECT_EQ(u.getEntryShape(bad), nullptr);
        EXPECT_EQ(u.getEntryBounds(bad), nullptr);
        EXPECT_EQ(u.getEntryAttributes(bad), nullptr);
        EXPECT_FALSE(u.isEntryActive(bad));
        EXPECT_EQ(u.getEntryAttribute(bad), 0x3FFFFFFFu);
    }
    ASSERT_TRUE(u.setEntryCount(3));
    EXPECT_EQ(u.getEntry(2)->mElementIndex, 2u);
    // The pointer was taken before the count grew to 3 and is still used to shrink entry 0, so
    // growing has to keep the existing shapes in place.
    s->mSphere.r = 1.0f;
    auto* second = static_cast<DvGeomSphere*>(u.getEntryShape(1));
    second->mSphere.pos = {4.0f, 0.0f, 0.0f};
    second->mSphere.r = 1.0f;
    u.getEntry(2)->mFlgActive = false; // its radius-100 sphere counts for nothing
    // Turned a quarter about y and moved by (10, 0, 0): (4, 0, 0) goes to (10, 0, -4).
    Matrix44 m;
    // Points are multiplied as rows, with the translation in row 3. For (4, 0, 0) the new z is 4 *
    // m[0][2] = -4 and the new x is m[3][0] = 10.
    m.m[0][2] = -1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][0] = 1.0f;
    m.m[3][0] = 10.0f;
    m.m[3][3] = 1.0f;
    u.mScrMatrix.setMatrix(&m, true, false);
    u.updateBounds();
    // Entry 0 moves to (10, 0, 0) and entry 1 to (10, 0, -4), both with radius 1. Together they
    // span x from 9 to 11 and z from -5 to 1.
    EXPECT_NEAR(u.mBounds[0].x, 9.0f, 1e-5f);
    EXPECT_NEAR(u.mBounds[1].x, 11.0f, 1e-5f);
    EXPECT_NEAR(u.mBounds[0].z, -5.0f, 1e-5f);
    EXPECT_NEAR(u.mBounds[1].z, 1.0f, 1e-5f);
    EXPECT_NEAR(u.getEntryBounds(1)[0].x, 3.0f, 1e-5f); // the entry keeps its own space
    EXPECT_TRUE(u.setEntryCount(1));
    EXPECT_EQ(u.getEntryCount(), 1u);

    uDynamicSbc d;
    // A new body is not ready for queries, though all its parts may already count as active. Its
    // box starts with a minimum of FLT_MAX, and asking for a triangle gives null.
    EXPECT_FALSE(d.isQueryable());
    EXPECT_EQ(d.mFlgPartsActive[255], 1);
    EXPECT_EQ(d.mBounds[0].x, FLT_MAX);
    EXPECT_EQ(d.getTriangle(0, 0, 0), nullptr);
}

} // namespace unit_walks_test
