#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/geometry/convex_pair.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/gjk_epa.h"

#include "engine/geometry/tests/convex_support_shapes.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace gjk_intersect_tests {

using geom_test::expectNear;
using geom_test::SupportBox;
using geom_test::SupportCapsule;
using geom_test::SupportSphere;
using geom_test::v;

TEST(GjkIntersect, WideningAndSeparation) {
    DvCollisionGjk gjk;
    // 0.05 apart: inside the 0.08 widening.
    SupportSphere a(v(0, 0, 0), 1), near(v(2.05f, 0, 0), 1), far(v(3, 0, 0), 1);
    EXPECT_TRUE(gjk.gjkIntersect(&a, &near, nullptr, nullptr));
    GeomContact ra, rb;
    EXPECT_FALSE(gjk.gjkIntersect(&a, &far, &ra, &rb));
    EXPECT_FALSE(ra.bFind || rb.bFind);
    // The gap of the raw supports, which GJK may stop short of by the simplex's tolerance.
    EXPECT_GT(ra.distance, 0.95f);
    EXPECT_LT(ra.distance, 1.0f + 1e-4f);
    EXPECT_EQ(ra.distance, rb.distance);
    expectNear(ra.normal, v(1, 0, 0), 1e-3f);
    expectNear(rb.normal, v(-1, 0, 0), 1e-3f);
    EXPECT_NEAR(ra.pos.x, 1.0f, 0.05f);
    EXPECT_NEAR(rb.pos.x, 2.0f, 0.05f);
    EXPECT_EQ(ra.toi, 0.0f);
}

TEST(GjkIntersect, OverlappingRecordsMeasureTheDepth) {
    DvCollisionGjk gjk;
    SupportSphere a(v(0, 0, 0), 1), b(v(1.5f, 0.2f, 0), 1);
    GeomContact ra, rb;
    ASSERT_TRUE(gjk.gjkIntersect(&a, &b, &ra, &rb));
    const f32 depth = 2.0f - length(v(1.5f, 0.2f, 0));
    EXPECT_NEAR(ra.distance, -depth, 1e-3f);
    EXPECT_EQ(ra.distance, rb.distance);
    // The normal is the raw witnesses' direction, which the polytope's last face tilts a little.
    const Vector3 n = normalised(v(1.5f, 0.2f, 0));
    EXPECT_GT(dot(ra.normal, n), 0.995f);
    EXPECT_NEAR(length(ra.normal), 1.0f, 1e-5f);
    expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
    EXPECT_TRUE(ra.bFind && rb.bFind);
    EXPECT_EQ(ra.toi, 0.0f);
    EXPECT_EQ(rb.toi, 0.0f);
    expectNear(ra.pos, n, 0.05f);
    EXPECT_NEAR(length(sub(rb.pos, ra.pos)), depth, 1e-3f);
}

TEST(GjkIntersect, CoincidentCentresTakeTheFallbackContact) {
    DvCollisionGjk gjk;
    SupportSphere a(v(1, 2, 3), 1);
    SupportBox b(v(0, 1.5f, 2), v(2, 2.5f, 4));
    EXPECT_TRUE(gjk.gjkIntersect(&a, &b, nullptr, nullptr));
    // The single vertex cannot start EPA; a second one from a start of its own finds the least
    // penetration: along (0, 1, 0), A's top 1.5 into B's bottom face.
    GeomContact ra, rb;
    ASSERT_TRUE(gjk.gjkIntersect(&a, &b, &ra, &rb));
    expectNear(ra.pos, v(1, 3, 3), 5e-3f);
    expectNear(ra.normal, v(0, 1, 0), 1e-4f);
    EXPECT_NEAR(rb.pos.y, 1.5f, 1e-3f); // on B's bottom face
    expectNear(rb.normal, v(0, -1, 0), 1e-4f);
    EXPECT_NEAR(ra.distance, -1.5f, 1e-3f);
    EXPECT_EQ(rb.distance, ra.distance);
    EXPECT_TRUE(ra.bFind && rb.bFind);
    EXPECT_EQ(ra.toi, 0.0f);
    // Only one record wanted: the same contact.
    GeomContact only;
    ASSERT_TRUE(gjk.gjkIntersect(&a, &b, nullptr, &only));
    expectNear(only.pos, rb.pos);
    EXPECT_EQ(only.distance, rb.distance);
}

TEST(GjkIntersect, NoRecordsTakeNoMemory) {
    RecordingAllocator memory;
    ScopedAllocatorEntry entry(kMemCollision, &memory);
    DvCollisionGjk gjk;
    SupportSphere a(v(0, 0, 0), 1), b(v(1.2f, 0.3f, -0.4f), 1);
    EXPECT_TRUE(gjk.gjkIntersect(&a, &b, nullptr, nullptr));
    EXPECT_TRUE(memory.calls.empty());
    GeomContact ra;
    EXPECT_TRUE(gjk.gjkIntersect(&a, &b, &ra, nullptr));
    EXPECT_EQ(memory.calls.size(), 2u);
    EXPECT_TRUE(memory.live.empty());
    // Without memory the fallback along the centres still answers true.
    memory.failAll = true;
    GeomContact rb;
    EXPECT_TRUE(gjk.gjkIntersect(&a, &b, &ra, &rb));
    expectNear(ra.normal, normalised(v(1.2f, 0.3f, -0.4f)));
    EXPECT_TRUE(ra.bFind);
    EXPECT_LT(ra.distance, 0.0f);
}

TEST(GjkIntersect, TheSimplexUpdateByRegion) {
    GjkSimplex s;
    Vector3 out;
    EXPECT_EQ(s.updateClosest(out), GjkSimplex::Status::Empty);
    // The origin beyond the edge b-c of the triangle: its foot there, (b, c) kept with supports.
    const Vector3 a = v(0, 5, 0), b = v(-2, 1, 0.5f), c = v(2, 1, 0.5f);
    for (const Vector3& w : {a, b, c})
        s.addVertex(w, add(w, v(1, 0, 0)), v(-1, 0, 0));
    ASSERT_EQ(s.updateClosest(out), GjkSimplex::Status::Ok);
    expectNear(out, v(0, 1, 0.5f));
    ASSERT_EQ(s.mCount, 2u);
    expectNear(s.mW[0], b);
    expectNear(s.mW[1], c);
    expectNear(s.mA[0], add(b, v(1, 0, 0)));
    expectNear(s.mClosest, out);
    EXPECT_EQ(s.mConverged, 1);
}

// A box whose frame rows are scaled, flattened or empty: the corner farthest along d by brute force.
Vector3 extremeCorner(const ObbRecord& box, const Vector3& d) {
    Vector3 best{};
    f32 bestDot = -FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        const f32 s[3] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        Vector3 p = v(box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2]);
        const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (int k = 0; k < 3; ++k)
            p = add(p, scale(v(box.coord.m[k][0], box.coord.m[k][1], box.coord.m[k][2]), s[k] * e[k]));
        if (dot(p, d) > bestDot + 1e-5f) {
            bestDot = dot(p, d);
            best = p;
        }
    }
    return best;
}

TEST(GjkPairSupports, OrientedBoxAndTriangle) {
    ObbRecord box = geom_test::axisBox(v(1, 2, 3), v(0.5f, 1, 2));
    const TriangleRecord tri{v(1, 1, 0), v(0, 2, 0), v(0, 0, 1)};
    OBBTrianglePair pair(box, tri);
    // A zero direction: the (+, +, +) corner, and the corner with the largest x + y + z, p1 over p0.
    const Vector3 w = pair.support(v(0, 0, 0));
    expectNear(pair.mSupportA, v(1.5f, 3, 5));
    expectNear(pair.mSupportB, tri.p1);
    expectNear(w, sub(v(1.5f, 3, 5), tri.p1));
    // The earlier corner keeps a tie with p2.
    const TriangleRecord tie{v(2, 0, 0), v(0, 1, 0), v(1, 1, 0)};
    expectNear(supportOf(tie, v(0, 0, 0)), tie.p0);
    // A zero local component takes the negative extent.
    expectNear(supportOf(box, v(1, 0, 0)), v(1.5f, 1, 1));

    // Scaled, flattened and empty frames still give their extreme corner.
    ObbRecord scaled = geom_test::axisBox(v(0, 0, 0), v(1, 1, 1), 2.0f);
    ObbRecord flat = box;
    flat.coord.m[2][0] = flat.coord.m[2][1] = flat.coord.m[2][2] = 0.0f;
    ObbRecord turned = box;
    const f32 c = std::cos(0.7f), s = std::sin(0.7f);
    turned.coord.m[0][0] = 3 * c, turned.coord.m[0][1] = 3 * s;
    turned.coord.m[1][0] = -s, turned.coord.m[1][1] = c;
    turned.coord.m[2][0] = 0.0f, turned.coord.m[2][1] = 0.0f, turned.coord.m[2][2] = 0.0f;
    const Vector3 dirs[] = {v(1, 0.2f, -0.3f), v(-0.3f, 1, 0.5f), v(0.1f, -0.4f, -1), v(-1, -1, 1)};
    for (const ObbRecord* b : {&scaled, &flat, &turned})
        for (const Vector3& d : dirs)
            EXPECT_NEAR(dot(supportOf(*b, d), d), dot(extremeCorner(*b, d), d), 1e-4f);
    expectNear(centreOf(box), v(1, 2, 3));
}

TEST(GjkPairSupports, PrimitiveTiesAndCells) {
    const CapsuleRecord cap{v(0, 0, 0), v(0, 2, 0), 0.5f};
    // Across the axis the products tie: p1.
    expectNear(supportOf(cap, v(1, 0, 0)), v(0.5f, 2, 0));
    expectNear(supportOf(cap, v(0, -1, 0)), v(0, -0.5f, 0));
    const SphereRecord ball{{3, 0, 0}, 1};
    CapsuleSpherePair cs(cap, ball);
    cs.support(v(1, 0, 0));
    expectNear(cs.mSupportB, v(2, 0, 0));
    const AabbRecord box{v(-1, -2, -3), v(1, 2, 3)};
    expectNear(supportOf(box, v(1, 0, 0)), v(1, -2, -3));
    const CellRect cell = geom_test::flatCell(1, 2, 3, 5, 0.75f);
    struct Row {
        Vector3 e, want;
    };
    const Row rows[] = {{v(1, 1, 1), v(3, 0.75f, 5)},
                        {v(-1, 9, -1), v(1, 0.75f, 2)},
                        {v(0, -4, 1), v(1, 0.75f, 5)},
                        {v(1, 0, 0), v(3, 0.75f, 2)}};
    for (const Row& r : rows)
        expectNear(supportOf(cell, r.e), r.want);
    CapsuleCellRectPair cp(cap, cell);
    cp.support(v(0, 1, 0));
    EXPECT_EQ(cp.mSupportB.y, 0.75f);
}

// Closed-form references.
struct Gen {
    std::mt19937 rng;
    explicit Gen(u32 seed) : rng(seed) {}
    f32 uni(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    Vector3 point(f32 s) { return v(uni(-s, s), uni(-s, s), uni(-s, s)); }
    Vector3 unit() {
        Vector3 d;
        do
            d = point(1);
        while (length(d) < 0.1f);
        return normalised(d);
    }
};

struct PairCase {
    std::string name;
    // Builds A and B with their true distance (negative: the depth), or FLT_MAX when no depth is known.
    std::function<void(Gen&, std::unique_ptr<DvGeomConvex>&, std::unique_ptr<DvGeomConvex>&, f32& gap)> make;
};

std::vector<PairCase> pairCases() {
    std::vector<PairCase> list;
    list.push_back({"sphere-sphere", [](Gen& g, auto& a, auto& b, f32& gap) {
                        const f32 ra = g.uni(0.2f, 2), rb = g.uni(0.2f, 2);
                        const Vector3 ca = g.point(3);
                        // Overlaps up to half the smaller radius: deeper ones bring the origin near
                        // the middle of the difference, where all faces are about as near and 128
                        // of them cannot follow the sphere to 1e-3.
                        const f32 dist = g.uni(ra + rb - 0.5f * std::min(ra, rb), ra + rb + 0.4f);
                        a = std::make_unique<SupportSphere>(ca, ra);
                        b = std::make_unique<SupportSphere>(add(ca, scale(g.unit(), dist)), rb);
                        gap = dist - ra - rb;
                    }});
    list.push_back(
        {"box-box", [](Gen& g, auto& a, auto& b, f32& gap) {
             const Vector3 ha = v(g.uni(0.3f, 2), g.uni(0.3f, 2), g.uni(0.3f, 2));
             const Vector3 hb = v(g.uni(0.3f, 2), g.uni(0.3f, 2), g.uni(0.3f, 2));
             const Vector3 ca = g.point(3);
             const Vector3 cb = add(ca, scale(g.point(1), 1.2f * (length(ha) + length(hb)) / 1.7f));
             a = std::make_unique<SupportBox>(sub(ca, ha), add(ca, ha));
             b = std::make_unique<SupportBox>(sub(cb, hb), add(cb, hb));
             const f32 sx = std::fabs(cb.x - ca.x) - ha.x - hb.x, sy = std::fabs(cb.y - ca.y) - ha.y - hb.y,
                       sz = std::fabs(cb.z - ca.z) - ha.z - hb.z;
             if (sx < 0 && sy < 0 && sz < 0) {
                 gap = std::max(sx, std::max(sy, sz));
             } else {
                 const f32 qx = std::max(sx, 0.0f), qy = std::max(sy, 0.0f), qz = std::max(sz, 0.0f);
                 gap = std::sqrt(qx * qx + qy * qy + qz * qz);
             }
         }});
    list.push_back({"capsule-capsule", [](Gen& g, auto& a, auto& b, f32& gap) {
                        const SegmentRecord sa{g.point(2), g.point(2)}, sb{g.point(2), g.point(2)};
                        const f32 ra = g.uni(0.2f, 1), rb = g.uni(0.2f, 1);
                        a = std::make_unique<SupportCapsule>(sa.p0, sa.p1, ra);
                        b = std::make_unique<SupportCapsule>(sb.p0, sb.p1, rb);
                        const f32 d =
                            std::sqrt(sqDistSegmentSegment(sa, sb, nullptr, nullptr, 0.001f)) - ra - rb;
                        gap = d < 0 ? FLT_MAX : d; // apart only: the depth has no closed form here
                    }});
    list.push_back({"sphere-box", [](Gen& g, auto& a, auto& b, f32& gap) {
                        const Vector3 h = v(g.uni(0.3f, 2), g.uni(0.3f, 2), g.uni(0.3f, 2));
                        const Vector3 c = g.point(1);
                        const AabbRecord box{sub(c, h), add(c, h)};
                        const f32 r = g.uni(0.2f, 1.5f);
                        const Vector3 p = add(c, scale(g.unit(), g.uni(0, length(h) + r + 0.3f)));
                        a = std::make_unique<SupportSphere>(p, r);
                        b = std::make_unique<SupportBox>(box.minpos, box.maxpos);
                        const f32 d = std::sqrt(sqDistPointAABB(box, p)) - r;
                        gap = d < 0 ? FLT_MAX : d;
                    }});
    return list;
}

TEST(GjkIntersectProperties, DecidesAsTheClosedFormsAtTheWidenedDistance) {
    DvCollisionGjk gjk;
    for (const PairCase& pc : pairCases()) {
        SCOPED_TRACE(pc.name);
        Gen g(std::hash<std::string>{}(pc.name) & 0xFFFF);
        u32 inside = 0, outside = 0, measured = 0;
        for (u32 i = 0; i < 3000; ++i) {
            std::unique_ptr<DvGeomConvex> a, b;
            f32 gap = 0;
            pc.make(g, a, b, gap);
            if (gap == FLT_MAX) {
                // Overlapping without a closed-form depth: overlap all the same.
                EXPECT_TRUE(gjk.gjkIntersect(a.get(), b.get(), nullptr, nullptr)) << i;
                continue;
            }
            // Within the widening (less the cast tolerance's reach) they touch; beyond the widening
            // plus sqrt(0.002) they do not. The band between is the tolerances' to decide.
            if (gap < 0.07f) {
                ++inside;
                EXPECT_TRUE(gjk.gjkIntersect(a.get(), b.get(), nullptr, nullptr)) << i << " gap " << gap;
            } else if (gap > 0.13f) {
                ++outside;
                GeomContact ra, rb;
                EXPECT_FALSE(gjk.gjkIntersect(a.get(), b.get(), &ra, &rb)) << i << " gap " << gap;
                // The witnesses lie in the shapes, so never nearer than the true gap; GJK stops
                // short of it by the simplex's slack.
                EXPECT_GE(ra.distance, gap - 1e-4f) << i;
                EXPECT_LE(ra.distance, gap + 0.05f) << i;
            }
            if (gap < -0.02f) {
                GeomContact ra, rb;
                gjk_epa::RunCounts counts;
                ConvexPair pair(a.get(), b.get());
                ASSERT_TRUE(gjk_epa::intersect(gjk, pair, &ra, &rb, &counts)) << i;
                if (counts.epaFallback)
                    continue;
                ++measured;
                // The raw supports' depth: the widening does not enter it.
                EXPECT_NEAR(ra.distance, gap, 1e-3f) << i;
                EXPECT_EQ(ra.distance, rb.distance);
                expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
            }
        }
        EXPECT_GT(inside, 20u);
        EXPECT_GT(outside, 100u);
        if (pc.name != "capsule-capsule" && pc.name != "sphere-box") {
            EXPECT_GT(measured, 100u);
        }
    }
}

// Two point hulls (the hull of each set through its support mapping; the centre the mean).
struct PointHullPair {
    std::vector<Vector3> a, b;
    Vector3 mSupportA{}, mSupportB{};

    static Vector3 farthest(const std::vector<Vector3>& set, const Vector3& d) {
        Vector3 best = set[0];
        for (const Vector3& p : set)
            if (dot(p, d) > dot(best, d))
                best = p;
        return best;
    }
    static Vector3 mean(const std::vector<Vector3>& set) {
        Vector3 m{};
        for (const Vector3& p : set)
            m = add(m, p);
        return scale(m, 1.0f / static_cast<f32>(set.size()));
    }
    Vector3 support(const Vector3& d) {
        mSupportA = farthest(a, d);
        mSupportB = farthest(b, scale(d, -1.0f));
        return add(sub(mSupportA, mSupportB), scale(d, kGjkWidening));
    }
    Vector3 supportOnA(const Vector3& d) const { return farthest(a, d); }
    Vector3 supportOnB(const Vector3& d) const { return farthest(b, d); }
    Vector3 centreA() const { return mean(a); }
    Vector3 centreB() const { return mean(b); }
};

// The squared distance from the origin to the triangle a, b, c in double precision, by its regions.
double closestToOriginSq(const Vector3& pa, const Vector3& pb, const Vector3& pc) {
    struct D3 {
        double x, y, z;
    };
    auto d3 = [](const Vector3& p) { return D3{p.x, p.y, p.z}; };
    auto minus = [](const D3& p, const D3& q) { return D3{p.x - q.x, p.y - q.y, p.z - q.z}; };
    auto dt = [](const D3& p, const D3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
    auto along = [](const D3& p, const D3& e, double t) {
        return D3{p.x + e.x * t, p.y + e.y * t, p.z + e.z * t};
    };
    const D3 a = d3(pa), b = d3(pb), c = d3(pc), o{0, 0, 0};
    const D3 ab = minus(b, a), ac = minus(c, a), ap = minus(o, a), bp = minus(o, b), cp = minus(o, c);
    const double d1 = dt(ab, ap), d2 = dt(ac, ap), d3v = dt(ab, bp), d4 = dt(ac, bp), d5 = dt(ab, cp),
                 d6 = dt(ac, cp);
    D3 q;
    const double vc = d1 * d4 - d3v * d2, vb = d5 * d2 - d1 * d6, va = d3v * d6 - d5 * d4;
    if (d1 <= 0 && d2 <= 0)
        q = a;
    else if (d3v >= 0 && d4 <= d3v)
        q = b;
    else if (d6 >= 0 && d5 <= d6)
        q = c;
    else if (vc <= 0 && d1 >= 0 && d3v <= 0)
        q = along(a, ab, d1 / (d1 - d3v));
    else if (vb <= 0 && d2 >= 0 && d6 <= 0)
        q = along(a, ac, d2 / (d2 - d6));
    else if (va <= 0 && d4 - d3v >= 0 && d5 - d6 >= 0)
        q = along(b, minus(c, b), (d4 - d3v) / ((d4 - d3v) + (d5 - d6)));
    else {
        const double den = va + vb + vc;
        if (!(std::fabs(den) > 0))
            q = a; // no area: its edges are measured by the triples around it
        else
            q = along(along(a, ab, vb / den), ac, vc / den);
    }
    return dt(q, q);
}

// The penetration depth of two point hulls in double precision: the least distance from the
// origin to a face plane of the hull of A - B (every triple whose plane has all points on one side).
double hullDepthReference(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    struct D3 {
        double x, y, z;
    };
    std::vector<D3> d;
    for (const Vector3& p : a)
        for (const Vector3& q : b)
            d.push_back({double(p.x) - q.x, double(p.y) - q.y, double(p.z) - q.z});
    double best = 1e300;
    for (size_t i = 0; i < d.size(); ++i)
        for (size_t j = i + 1; j < d.size(); ++j)
            for (size_t k = j + 1; k < d.size(); ++k) {
                const D3 e{d[j].x - d[i].x, d[j].y - d[i].y, d[j].z - d[i].z};
                const D3 f{d[k].x - d[i].x, d[k].y - d[i].y, d[k].z - d[i].z};
                D3 n{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
                const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                if (l < 1e-12)
                    continue;
                n = {n.x / l, n.y / l, n.z / l};
                const double offset = n.x * d[i].x + n.y * d[i].y + n.z * d[i].z;
                bool below = true, above = true;
                for (const D3& q : d) {
                    const double side = n.x * q.x + n.y * q.y + n.z * q.z - offset;
                    below = below && side <= 1e-9;
                    above = above && side >= -1e-9;
                }
                if (below)
                    best = std::min(best, offset);
                else if (above)
                    best = std::min(best, -offset);
            }
    return best;
}

// The distance between two point hulls apart, in double precision: the least distance from the
// origin to a triangle of points of A - B (the hull's nearest point lies on one of them).
double hullDistanceReference(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    std::vector<Vector3> d;
    for (const Vector3& p : a)
        for (const Vector3& q : b)
            d.push_back(sub(p, q));
    double best = 1e300;
    for (size_t i = 0; i < d.size(); ++i)
        for (size_t j = i + 1; j < d.size(); ++j)
            for (size_t k = j + 1; k < d.size(); ++k)
                best = std::min(best, closestToOriginSq(d[i], d[j], d[k]));
    return std::sqrt(best);
}

// Found by a seeded search over random hulls overlapping by a thin slab: GJK ends on a simplex
// the EPA cannot start from. Along the line of the centres this pair measured 0.438 deep; the
// portal refinement measures the thin overlap itself.
TEST(GjkIntersect, ThinOverlapWhereEpaCannotStart) {
    PointHullPair pair;
    pair.a = {v(0.0513571203f, 0.641378582f, -2.73885703f), v(0.277663261f, 0.674988031f, -2.7411406f),
              v(0.602908015f, 0.652509511f, -2.61057687f),  v(0.0684948564f, 0.47945559f, -2.46389008f),
              v(0.33381173f, 0.507913351f, -2.8187232f),    v(0.709179938f, 0.380621463f, -2.73375368f),
              v(0.215184286f, 0.403496146f, -2.70031381f),  v(0.165637001f, 0.332400441f, -2.4932785f),
              v(0.425906062f, 0.468836427f, -2.46221042f)};
    pair.b = {v(0.613689005f, 0.329821527f, -2.00264049f),  v(-0.674646497f, 1.20862961f, -4.01324463f),
              v(-0.718729138f, 0.315719783f, -2.33671713f), v(1.7305131f, 1.71731627f, -3.02723384f),
              v(1.23195601f, 1.92208731f, -2.00628495f),    v(-0.984375477f, 2.18931365f, -2.7595191f)};
    const double depth = hullDepthReference(pair.a, pair.b);
    ASSERT_NEAR(depth, 0.0024, 1e-4);
    DvCollisionGjk gjk;
    EXPECT_TRUE(gjk_epa::intersect(gjk, pair, nullptr, nullptr));
    GeomContact ra, rb;
    gjk_epa::RunCounts counts;
    ASSERT_TRUE(gjk_epa::intersect(gjk, pair, &ra, &rb, &counts));
    EXPECT_TRUE(counts.epaFallback); // the path under test
    EXPECT_NEAR(-ra.distance, depth, 1e-3);
    EXPECT_EQ(ra.distance, rb.distance);
    EXPECT_TRUE(ra.bFind && rb.bFind);
    expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-6f);
    EXPECT_NEAR(length(ra.normal), 1.0f, 1e-5f);
    // The witnesses lie within about the depth of each other.
    EXPECT_LT(length(sub(rb.pos, ra.pos)), 0.01f);
}

// A seeded search over random hulls overlapping by a thin slab (1e-4 to 1e-2 along a random
// direction): the first 400 pairs where the EPA cannot start or finish. Each depth is within 1e-3
// or 1% of the true one.
TEST(GjkIntersect, ThinOverlapsWhereEpaCannotMeasureGetTheirTrueDepth) {
    std::mt19937 rng(2027);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f), thin(-4.0f, -2.0f);
    auto point = [&] { return v(u(rng), u(rng), u(rng)); };
    u32 found = 0, tries = 0, overlapping = 0;
    while (found < 400 && tries < 20000) {
        ++tries;
        PointHullPair pair;
        const Vector3 ca = scale(point(), 3.0f);
        for (u32 i = 0; i < 9; ++i)
            pair.a.push_back(add(ca, scale(point(), 0.4f)));
        for (u32 i = 0; i < 6; ++i)
            pair.b.push_back(add(ca, scale(point(), 1.5f)));
        // B moved along d until the two overlap by `slab` along it: every other pair along the
        // outward normal of a face of B's hull (a corner of A sinks into that face), the rest along
        // a random direction (many of those stay apart along another axis).
        Vector3 d = normalised(point());
        if (tries % 2 == 0) {
            for (size_t i = 0; i < 6; ++i)
                for (size_t j = i + 1; j < 6; ++j)
                    for (size_t k = j + 1; k < 6; ++k) {
                        const Vector3 m =
                            normalised(cross(sub(pair.b[j], pair.b[i]), sub(pair.b[k], pair.b[i])));
                        f32 lo = FLT_MAX, hi = -FLT_MAX;
                        for (const Vector3& p : pair.b) {
                            lo = std::min(lo, dot(sub(p, pair.b[i]), m));
                            hi = std::max(hi, dot(sub(p, pair.b[i]), m));
                        }
                        if (hi <= 1e-6f)
                            d = scale(m, -1.0f); // B lies below the face: A comes from above
                        else if (lo >= -1e-6f)
                            d = m;
                    }
        }
        f32 maxA = -FLT_MAX, minB = FLT_MAX;
        for (const Vector3& p : pair.a)
            maxA = std::max(maxA, dot(p, d));
        for (const Vector3& p : pair.b)
            minB = std::min(minB, dot(p, d));
        const f32 slab = std::pow(10.0f, thin(rng));
        for (Vector3& p : pair.b)
            p = add(p, scale(d, maxA - minB - slab));
        DvCollisionGjk gjk;
        GeomContact ra, rb;
        gjk_epa::RunCounts counts;
        if (!gjk_epa::intersect(gjk, pair, &ra, &rb, &counts) || !counts.epaFallback)
            continue;
        ++found;
        // Apart along another axis (within the widening): the distance, else the depth.
        const double depth = hullDepthReference(pair.a, pair.b);
        const double signedDistance = depth > 0.0 ? -depth : hullDistanceReference(pair.a, pair.b);
        const double error = std::fabs(ra.distance - signedDistance);
        overlapping += depth > 0.0 ? 1 : 0;
        EXPECT_LE(error, std::max(1e-3, 0.01 * std::fabs(signedDistance)))
            << "pair " << found << " depth " << depth;
        EXPECT_NEAR(length(ra.normal), 1.0f, 1e-4f);
    }
    EXPECT_EQ(found, 400u);
    EXPECT_GT(overlapping, 0u); // both kinds are read
}

} // namespace gjk_intersect_tests
