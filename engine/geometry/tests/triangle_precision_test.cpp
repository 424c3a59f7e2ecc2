// Triangles at the edge of float precision, against references in double precision on the same
// float inputs: slivers of every thinness, the same triangles scaled from 1e-6 to 1e6, and the ray
// overlap test against the ray cast over seeded random cases.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/triangle_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace triangle_precision_tests {

using geom_test::v;

struct D3 {
    double x, y, z;
};
D3 d3(const Vector3& p) {
    return {p.x, p.y, p.z};
}
D3 operator-(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator+(const D3& a, const D3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator*(const D3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dotD(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The textbook closest point of a triangle (the regions of the vertices, the edges and the face),
// in double precision.
D3 closestOnTriangle(const D3& p, const D3& a, const D3& b, const D3& c) {
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotD(ab, ap), d2 = dotD(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const D3 bp = p - b;
    const double d3v = dotD(ab, bp), d4 = dotD(ac, bp);
    if (d3v >= 0 && d4 <= d3v)
        return b;
    const double vc = d1 * d4 - d3v * d2;
    if (vc <= 0 && d1 >= 0 && d3v <= 0)
        return a + ab * (d1 / (d1 - d3v));
    const D3 cp = p - c;
    const double d5 = dotD(ab, cp), d6 = dotD(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3v * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3v) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3v) / ((d4 - d3v) + (d5 - d6)));
    const double den = 1.0 / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}
double sqDistReference(const TriangleRecord& t, const Vector3& p) {
    const D3 q = d3(p), c = closestOnTriangle(q, d3(t.p0), d3(t.p1), d3(t.p2));
    return dotD(q - c, q - c);
}
double longestEdge(const TriangleRecord& t) {
    const D3 a = d3(t.p0), b = d3(t.p1), c = d3(t.p2);
    return std::sqrt(std::max({dotD(b - a, b - a), dotD(c - b, c - b), dotD(a - c, a - c)}));
}

Vector3 scaled(const Vector3& p, f32 s) {
    return v(p.x * s, p.y * s, p.z * s);
}
TriangleRecord scaled(const TriangleRecord& t, f32 s) {
    return {scaled(t.p0, s), scaled(t.p1, s), scaled(t.p2, s)};
}

// Seeded triangles about the unit cube, a third of them slivers whose apex stands off the base by
// 1e-8 to 1e-1 of its length, and points around them.
struct Cases {
    std::vector<TriangleRecord> tris;
    std::vector<Vector3> points;
};
Cases randomCases(u32 seed, u32 count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f), along(-0.2f, 1.2f), thin(-8.0f, -1.0f);
    auto point = [&] { return v(u(rng), u(rng), u(rng)); };
    Cases c;
    for (u32 i = 0; i < count; ++i) {
        TriangleRecord t{point(), point(), point()};
        if (i % 3 == 0) {
            const Vector3 base = sub(t.p1, t.p0);
            const Vector3 across = normalised(cross(base, point()));
            const f32 off = std::pow(10.0f, thin(rng)) * length(base);
            t.p2 = add(add(t.p0, scale(base, along(rng))), scale(across, off));
        }
        c.tris.push_back(t);
        c.points.push_back(scale(point(), 1.5f));
    }
    return c;
}

// The distance of every triangle, thin or not, within what its flatness allows: a flat one is
// measured as its longest edge, at most its height kFlatRatio L off; a proper one exactly.
TEST(TrianglePrecision, PointDistancesAgreeWithTheReference) {
    const Cases c = randomCases(181, 2500);
    u32 flat = 0;
    for (size_t i = 0; i < c.tris.size(); ++i) {
        const TriangleRecord& t = c.tris[i];
        const double want = std::sqrt(sqDistReference(t, c.points[i]));
        const double got = std::sqrt(sqDistTrianglePoint(t, c.points[i]));
        const double L = longestEdge(t);
        const bool isFlat = isFlatTriangle(t);
        flat += isFlat ? 1 : 0;
        const double tol = (isFlat ? kFlatRatio * L : 0.0) + 2e-5 * (L + 1.0);
        ASSERT_NEAR(got, want, tol) << "case " << i << (isFlat ? " (flat)" : "");
    }
    // Both kinds are read.
    EXPECT_GT(flat, 100u);
    EXPECT_LT(flat, 1000u);
}

// The same triangle at any size: the same flatness, the squared distance scaled by the square,
// and a ray's crossing, parameter and point scaled.
TEST(TrianglePrecision, ScaledTrianglesGiveTheScaledAnswers) {
    struct Shape {
        const char* name;
        TriangleRecord tri;
        Vector3 point;           // for the distance
        Vector3 rayFrom, rayDir; // for the ray contact
        bool crosses;
    };
    const Shape shapes[] = {
        {"right triangle, legs 1",
         {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)},
         v(0.2f, 0.2f, 1e-4f),
         v(0.25f, 0.25f, 2),
         v(0, 0, -1),
         true},
        {"right triangle, legs 1, point beyond its edge",
         {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)},
         v(0.8f, 0.8f, 0),
         v(0.8f, 0.8f, 2),
         v(0, 0, -1),
         false},
        {"sliver 1 by 0.01",
         {v(0, 0, 0), v(1, 0, 0), v(0.5f, 0.01f, 0)},
         v(0.5f, 0.005f, 0.003f),
         v(0.5f, 0.004f, 1),
         v(0, 0, -1),
         true},
        {"sliver 1 by 0.01, ray beside it",
         {v(0, 0, 0), v(1, 0, 0), v(0.5f, 0.01f, 0)},
         v(0.5f, 0.02f, 0),
         v(0.5f, 0.02f, 1),
         v(0, 0, -1),
         false},
        {"slanted",
         {v(0.1f, 0.2f, 0.3f), v(0.9f, -0.1f, 0.4f), v(0.3f, 0.8f, -0.5f)},
         v(0.4f, 0.3f, 0.6f),
         v(0.4f, 0.3f, 2),
         v(0, 0, -1),
         true},
    };
    // Right triangles of legs 3e-4 used to count as flat and measure as their hypotenuse.
    EXPECT_NEAR(sqDistTrianglePoint({v(0, 0, 0), v(3e-4f, 0, 0), v(0, 3e-4f, 0)}, v(1e-4f, 1e-4f, 1e-4f)),
                1e-8f, 1e-12f);
    const f32 scales[] = {1e-6f, 3e-4f, 1e-2f, 1.0f, 1e2f, 1e6f};
    for (const Shape& s : shapes) {
        const bool flat = isFlatTriangle(s.tri);
        ASSERT_FALSE(flat) << s.name;
        const f32 base = sqDistTrianglePoint(s.tri, s.point);
        GeomContact baseRec;
        f32 baseT = 0.0f;
        const bool baseHit = contactTriangleRay(s.tri, {s.rayFrom, s.rayDir}, &baseRec, &baseT);
        EXPECT_EQ(baseHit, s.crosses) << s.name;
        for (const f32 k : scales) {
            const std::string at = std::string(s.name) + " at scale " + std::to_string(k);
            const TriangleRecord t = scaled(s.tri, k);
            EXPECT_EQ(isFlatTriangle(t), flat) << at;
            EXPECT_NEAR(sqDistTrianglePoint(t, scaled(s.point, k)) / (k * k), base, 1e-4f * (base + 1e-6f))
                << at;
            GeomContact rec;
            f32 tt = 0.0f;
            EXPECT_EQ(contactTriangleRay(t, {scaled(s.rayFrom, k), s.rayDir}, &rec, &tt), s.crosses) << at;
            EXPECT_NEAR(tt / k, baseT, 1e-4f * (std::fabs(baseT) + 1.0f)) << at;
            // A ray beside the triangle is measured to an edge by the ray-segment distance, which
            // takes a segment shorter than sqrt(1.1920929e-7) for its start point.
            if (!s.crosses && longestEdge(t) * longestEdge(t) < 1.1920929e-7)
                continue;
            EXPECT_NEAR(rec.distance / k, baseRec.distance, 1e-4f * (std::fabs(baseRec.distance) + 1.0f))
                << at;
            geom_test::expectNear(scaled(rec.pos, 1.0f / k), baseRec.pos, 1e-4f);
        }
    }
}

// The overlap test and the cast take one rule, flat triangles included: the same answer and, on
// a hit, the same parameter.
TEST(TrianglePrecision, TheRayOverlapAndTheRayCastAgree) {
    const Cases c = randomCases(1810, 2500);
    std::mt19937 rng(77);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
    u32 hits = 0, flatHits = 0;
    for (size_t i = 0; i < c.tris.size(); ++i) {
        TriangleRecord t = c.tris[i];
        // Every fifth a collinear one, its apex on the base's line.
        if (i % 5 == 1)
            t.p2 = add(t.p0, scale(sub(t.p1, t.p0), 0.3f + 0.4f * u(rng)));
        // Rays aimed near a point of the triangle, some from behind it.
        const f32 a = 0.5f + 0.5f * u(rng), b = (1.0f - a) * (0.5f + 0.5f * u(rng));
        const Vector3 target = add(add(scale(t.p0, 1.0f - a - b), scale(t.p1, a)), scale(t.p2, b));
        const Vector3 aim = add(target, scale(v(u(rng), u(rng), u(rng)), 0.05f));
        const Vector3 from = scale(v(u(rng), u(rng), u(rng)), 3.0f);
        const RayRecord ray{from, normalised(sub(aim, from))};
        f32 tOverlap = 0.0f, tCast = 0.0f;
        const bool overlap = isHitTriangleRay(t, ray, nullptr, &tOverlap);
        const bool cast = sweepRayTriangle(ray, t, &tCast, nullptr, nullptr);
        ASSERT_EQ(overlap, cast) << "case " << i << (isFlatTriangle(t) ? " (flat)" : "");
        if (overlap) {
            ++hits;
            flatHits += isFlatTriangle(t) ? 1 : 0;
            EXPECT_NEAR(tOverlap, tCast, 1e-4f) << "case " << i;
        }
    }
    EXPECT_GT(hits, 500u);
    EXPECT_GT(flatHits, 20u);
}

} // namespace triangle_precision_tests
