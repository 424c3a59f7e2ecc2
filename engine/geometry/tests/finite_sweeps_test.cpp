// Sweeps and casts over finite data give finite results: seeded shapes of every size within 1e6,
// and values near the float maximum, never make a NaN or an infinite contact.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace finite_sweeps_tests {

using geom_test::v;

bool finite(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A record a sweep wrote is finite throughout.
void expectFinite(const GeomContact& c, const std::string& at) {
    if (c.distance == FLT_MAX)
        return; // not written
    EXPECT_TRUE(finite(c.pos)) << at;
    EXPECT_TRUE(finite(c.normal)) << at;
    EXPECT_TRUE(std::isfinite(c.distance)) << at;
    EXPECT_TRUE(std::isfinite(c.toi)) << at;
}

struct Gen {
    std::mt19937 rng;
    explicit Gen(u32 seed) : rng(seed) {}
    f32 uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    // A size from 10^lo to 10^hi.
    f32 size(f32 lo, f32 hi) { return std::pow(10.0f, uniform(lo, hi)); }
    Vector3 within(f32 r) { return v(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
    // A turned frame whose rows are scaled on their own, about a centre.
    Matrix44 frame(f32 lo, f32 hi, f32 centre) {
        const Vector3 a = normalised(within(1.0f));
        Vector3 b = normalised(cross(a, within(1.0f)));
        const Vector3 c = cross(a, b);
        const Vector3 rows[3] = {scale(a, size(lo, hi)), scale(b, size(lo, hi)), scale(c, size(lo, hi))};
        const Vector3 t = within(centre);
        return {{{rows[0].x, rows[0].y, rows[0].z, 0},
                 {rows[1].x, rows[1].y, rows[1].z, 0},
                 {rows[2].x, rows[2].y, rows[2].z, 0},
                 {t.x, t.y, t.z, 1}}};
    }
};

TEST(FiniteSweeps, ASphereAgainstAnOrientedBoxOfAnySizeWithin1e6) {
    Gen g(181);
    u32 hits = 0;
    for (u32 i = 0; i < 20000; ++i) {
        const f32 reach = g.size(-3.0f, 6.0f);
        ObbRecord box;
        box.coord = g.frame(-3.0f, 3.0f, reach);
        if (i % 4 == 1) // sheared: rows of any direction
            for (u32 r = 0; r < 3; ++r) {
                const Vector3 row = scale(g.within(1.0f), g.size(-3.0f, 3.0f));
                box.coord.m[r][0] = row.x, box.coord.m[r][1] = row.y, box.coord.m[r][2] = row.z;
            }
        if (i % 8 == 6) // nearly singular: two rows all but parallel
            for (u32 k = 0; k < 3; ++k)
                box.coord.m[1][k] = box.coord.m[0][k] * (1.0f + g.size(-7.0f, -3.0f));
        if (i % 8 == 7) // rows of 1e-6
            for (u32 r = 0; r < 3; ++r)
                for (u32 k = 0; k < 3; ++k)
                    box.coord.m[r][k] *= 1e-6f;
        box.extent = v(g.size(-3.0f, 6.0f), g.size(-3.0f, 6.0f), g.size(-3.0f, 6.0f));
        if (i % 8 == 2)
            box.extent.y = 0.0f; // a flat box
        const Vector3 c =
            i % 8 == 3 ? v(box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2]) : g.within(reach);
        const SphereRecord sphere{{c.x, c.y, c.z}, i % 8 == 4 ? 0.0f : g.size(-3.0f, 5.0f)};
        Vector3 motion = i % 8 == 5 ? scale(g.within(1.0f), 1e-3f) : g.within(reach);
        if (i % 3 == 0) // along one of the box's axes
            motion = scale(v(box.coord.m[i % 9 / 3][0], box.coord.m[i % 9 / 3][1], box.coord.m[i % 9 / 3][2]),
                           g.uniform(-1.0f, 1.0f) * reach);
        GeomContact a, b;
        clearContact(a);
        clearContact(b);
        f32 travel = 0.0f;
        const std::string at = "case " + std::to_string(i);
        if (sweepSphereOBB(sphere, box, motion, &travel, &a, &b)) {
            ++hits;
            EXPECT_TRUE(std::isfinite(travel)) << at;
        }
        expectFinite(a, at);
        expectFinite(b, at);
    }
    EXPECT_GT(hits, 100u);
}

// Values near the float maximum: each cast either misses or reports finite numbers, and the same
// shapes within the loaders' bound (kCoordinateBound) are still met. The capsule casts lose their
// hit past 1e6 (a precision limit of their own, not an overflow), so they are held to it only there.
TEST(FiniteSweeps, HugeButFiniteValuesMissOrStayFinite) {
    struct Case {
        const char* name;
        f32 scale; // the shapes' size and place
    };
    for (const Case& k : {Case{"3e38", 3e38f}, Case{"1e38", 1e38f}, Case{"1e20", 1e20f}, Case{"1e12", 1e12f},
                          Case{"the bound", kCoordinateBound}, Case{"1e6", 1e6f}, Case{"1e7", 1e7f}}) {
        const f32 s = k.scale;
        const TriangleRecord tri{v(-s, 0, -s), v(s, 0, -s), v(0, 0, s)};
        const TriangleRecord far{v(s, s, s), v(-s, s, s), v(s, -s, -s)};
        const SphereRecord sphere{{0, 0.5f * s, 0}, 0.25f * s};
        const SphereRecord small{{0, 0.5f * s, 0}, 1.0f};
        ObbRecord box;
        box.coord = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -0.5f * s, 0, 1}}};
        box.extent = v(0.5f * s, 0.25f * s, 0.5f * s);
        const AabbRecord aabb{v(-s, -s, -s), v(s, -0.5f * s, s)};
        const CapsuleRecord capsule{v(-s, -0.5f * s, 0), v(s, -0.5f * s, 0), 0.25f * s};
        const RayRecord down{v(0.1f * s, s, 0.1f * s), v(0, -1, 0)};
        const SegmentRecord seg{v(0.1f * s, s, 0.1f * s), v(0.1f * s, -s, 0.1f * s)};
        const Vector3 motion = v(0, -s, 0);
        struct Cast {
            const char* name;
            std::function<bool(f32*, GeomContact*, GeomContact*)> run;
            f32 metUpTo = kCoordinateBound; // the largest scale at which the hit is asserted
        };
        const Cast casts[] = {
            {"ray-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepRayTriangle(down, tri, t, a, b); }},
            {"ray-far-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepRayTriangle(down, far, t, a, b); },
             0.0f},
            {"segment-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentTriangle(seg, tri, t, a, b); }},
            {"ray-sphere",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepRaySphere(down, sphere, t, a, b); }},
            {"segment-sphere", [&](f32* t, GeomContact* a,
                                   GeomContact* b) { return sweepSegmentSphere(seg, sphere, t, a, b); }},
            {"ray-capsule",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepRayCapsule(down, capsule, t, a, b); },
             1e6f},
            {"ray-obb",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepRayOBB(down, box, t, a, b); }},
            {"segment-aabb",
             [&](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentAABB(seg, aabb, t, a, b); }},
            {"sphere-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) {
                 return sweepSphereTriangle(sphere, tri, motion, t, a, b);
             }},
            {"small-sphere-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) {
                 return sweepSphereTriangle(small, tri, motion, t, a, b);
             }},
            {"sphere-far-triangle",
             [&](f32* t, GeomContact* a, GeomContact* b) {
                 return sweepSphereTriangle(sphere, far, motion, t, a, b);
             }},
            {"sphere-obb", [&](f32* t, GeomContact* a,
                               GeomContact* b) { return sweepSphereOBB(sphere, box, motion, t, a, b); }},
            {"sphere-aabb", [&](f32* t, GeomContact* a,
                                GeomContact* b) { return sweepSphereAABB(sphere, aabb, motion, t, a, b); }},
            {"sphere-capsule",
             [&](f32* t, GeomContact* a, GeomContact* b) {
                 return sweepSphereCapsule(sphere, capsule, motion, t, a, b);
             },
             1e6f},
            {"sphere-sphere",
             [&](f32* t, GeomContact* a, GeomContact* b) {
                 return sweepSphereSphere(sphere, {{0, -0.5f * s, 0}, 0.25f * s}, motion, t, a, b);
             }},
        };
        for (const Cast& c : casts) {
            const std::string at = std::string(k.name) + " " + c.name;
            GeomContact a, b;
            clearContact(a);
            clearContact(b);
            f32 travel = 0.0f;
            const bool hit = c.run(&travel, &a, &b);
            // A miss leaves its records unwritten or finite too; a hit has written its own.
            EXPECT_TRUE(std::isfinite(travel)) << at;
            expectFinite(a, at);
            expectFinite(b, at);
            if (hit) {
                EXPECT_NE(a.distance, FLT_MAX) << at;
            }
            if (s <= c.metUpTo) {
                EXPECT_TRUE(hit) << at;
            }
        }
    }
}

} // namespace finite_sweeps_tests
