/*
 * Pins how a box divides the space around it: six-bit outcodes for points, the faces, edges and
 * corners those codes name, and the segments a plane cuts from an oriented box. The first four
 * tests share one box with a different size along each axis, so a mixed-up axis shows as a wrong
 * number. Small cases fix coordinates by hand, then a loop over all 64 codes checks the
 * corner-number form against the coordinate forms.
 */
#include "engine/geometry/box_classification.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geom_test::v;

const AabbRecord kBox{v(0, 0, 0), v(2, 4, 6)};

TEST(BoxOutcodes, FacesEdgesCornersAndBoundary) {
    struct Case {
        Vector3 p;
        u32 code;
    };
    // Bits 1 and 2 mean x below and above the box, 4 and 8 the same for y, 16 and 32 for z, and
    // they add up: (-1, -1, 7) gives 1 + 4 + 32 = 37. A point on the surface counts as inside, so
    // (0, 4, 6) gives 0.
    const Case cases[] = {
        {v(1, 1, 1), 0}, {v(0, 4, 6), 0},   {v(-1, 1, 1), 1}, {v(3, 1, 1), 2},  {v(1, -1, 1), 4},
        {v(1, 5, 1), 8}, {v(1, 1, -1), 16}, {v(1, 1, 7), 32}, {v(3, 5, 1), 10}, {v(-1, -1, 7), 37},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getBoxOutcode(kBox, c.p), c.code);
}

TEST(BoxEdges, SelectedFacesHaveTheirEdgesOnTheFace) {
    // face bit -> the coordinate every point of its edges shares
    struct Case {
        u32 bit;
        int axis;
        f32 value;
    };
    // The z bits run opposite to the outcodes: here 16 selects the edges at z = 6 and 32 those at
    // z = 0.
    const Case cases[] = {{1, 0, 0}, {2, 0, 2}, {4, 1, 0}, {8, 1, 4}, {16, 2, 6}, {32, 2, 0}};
    for (const Case& c : cases) {
        bool flags[12];
        selectBoxEdges(c.bit, flags);
        int count = 0;
        for (u32 e = 0; e < 12; ++e) {
            SegmentRecord s;
            if (!getBoxEdge(kBox, s, flags, e))
                continue;
            ++count;
            // Indexing from x by axis number relies on x, y and z lying next to each other in
            // memory.
            const f32* a = &s.p0.x;
            const f32* b = &s.p1.x;
            EXPECT_EQ(a[c.axis], c.value);
            EXPECT_EQ(b[c.axis], c.value);
            // an edge runs along exactly one axis
            EXPECT_EQ((s.p0.x != s.p1.x) + (s.p0.y != s.p1.y) + (s.p0.z != s.p1.z), 1);
        }
        EXPECT_EQ(count, 4);
    }
    bool all[12];
    // Code 0 names no face, and selects all twelve edges.
    selectBoxEdges(0, all);
    for (bool f : all)
        EXPECT_TRUE(f);
    SegmentRecord s;
    EXPECT_TRUE(getBoxEdge(kBox, s, all, 0));
    EXPECT_EQ(s.p0.x, 0.0f);
    EXPECT_EQ(s.p1.x, 2.0f);
    EXPECT_EQ(s.p0.y, 4.0f);
    EXPECT_EQ(s.p0.z, 6.0f);
}

TEST(BoxRegions, EdgesAndCornersOfRegions) {
    SegmentRecord e[4];
    EXPECT_EQ(getBoxRegionEdges(kBox, 8, e), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].p0.y, 4.0f);
        EXPECT_EQ(e[i].p1.y, 4.0f);
        EXPECT_EQ(e[(i + 1) % 4].p0.x, e[i].p1.x); // closed loop
        EXPECT_EQ(e[(i + 1) % 4].p0.z, e[i].p1.z);
    }
    SegmentRecord edge;
    // Two bits on different axes name the edge at x = 2, z = 6. It runs along y; its direction is
    // left open, so only the length 4 is checked.
    ASSERT_TRUE(getBoxRegionEdge(kBox, 2 | 32, edge));
    EXPECT_EQ(edge.p0.x, 2.0f);
    EXPECT_EQ(edge.p0.z, 6.0f);
    EXPECT_EQ(edge.p1.z, 6.0f);
    EXPECT_EQ(std::fabs(edge.p1.y - edge.p0.y), 4.0f);
    Vector3 c;
    ASSERT_TRUE(getBoxRegionCorner(kBox, 1 | 8 | 16, c));
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 4.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(getBoxRegionEdges(kBox, 1 | 8 | 16, e), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(e[i].p0.y, 4.0f);
    EXPECT_EQ(getBoxRegionEdges(kBox, 0, e), 0u);
    EXPECT_FALSE(getBoxRegionEdge(kBox, 8, edge));
    // 3 holds both x bits, which no point can produce, so no corner is named.
    EXPECT_FALSE(getBoxRegionCorner(kBox, 3 | 4, c));
}

// Every outcode: the corner codes name the edges of the face corners, the region edge or the
// region corner, as the geometric forms give them, and nothing for codes that name no region.
TEST(BoxRegions, EdgeCornerCodesAgreeWithTheRegionsForEveryOutcode) {
    auto same = [](const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    u32 faces = 0, edges = 0, corners = 0;
    // Below, within or above on three axes makes 27 reachable codes; without 0 these are the 6
    // faces, 12 edges and 8 corners. The other 37 set both bits of some axis and must end in the
    // last branch, as 0 does.
    for (u32 code = 0; code < 64; ++code) {
        u32 ends[4][2];
        const u32 n = getBoxRegionEdgeCorners(code, ends);
        Vector3 face[4], corner;
        SegmentRecord edge;
        if (getBoxFaceCorners(kBox, code, face)) {
            ++faces;
            ASSERT_EQ(n, 4u) << code;
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_TRUE(same(getBoxCorner(kBox, ends[i][0]), face[i])) << code;
                EXPECT_TRUE(same(getBoxCorner(kBox, ends[i][1]), face[(i + 1) % 4])) << code;
            }
        } else if (getBoxRegionEdge(kBox, code, edge)) {
            ++edges;
            ASSERT_EQ(n, 1u) << code;
            EXPECT_TRUE(same(getBoxCorner(kBox, ends[0][0]), edge.p0)) << code;
            EXPECT_TRUE(same(getBoxCorner(kBox, ends[0][1]), edge.p1)) << code;
        } else if (getBoxRegionCorner(kBox, code, corner)) {
            ++corners;
            ASSERT_EQ(n, 3u) << code;
            // Corner numbers keep one bit per axis, so the XOR of both ends is 1, 2 and 4 for the
            // edges along x, y and z.
            for (u32 i = 0; i < 3; ++i) {
                EXPECT_TRUE(same(getBoxCorner(kBox, ends[i][0]), corner)) << code;
                // each leaves the corner along one axis, a different one each time
                EXPECT_EQ(ends[i][0] ^ ends[i][1], 1u << i) << code;
            }
        } else {
            EXPECT_EQ(n, 0u) << code;
        }
    }
    EXPECT_EQ(faces, 6u);
    EXPECT_EQ(edges, 12u);
    EXPECT_EQ(corners, 8u);
}

TEST(BoxSection, PlaneThroughTheMiddleCutsFourFaces) {
    ObbRecord box;
    for (int i = 0; i < 3; ++i)
        box.coord.m[i][i] = 1.0f;
    box.coord.m[3][0] = 5.0f;
    box.coord.m[3][3] = 1.0f;
    box.extent = v(1, 1, 1);
    SegmentRecord seg[6];
    // The plane is y = 0.5. It crosses the four sides of a box reaching from y = -1 to 1, but
    // neither its top nor its bottom.
    const u32 n = sectionOBBPlane(box, PlaneRecord{{0, 1, 0}, -0.5f}, seg);
    ASSERT_EQ(n, 4u);
    for (u32 i = 0; i < n; ++i) {
        EXPECT_NEAR(seg[i].p0.y, 0.5f, 1e-6f);
        EXPECT_NEAR(seg[i].p1.y, 0.5f, 1e-6f);
        EXPECT_NEAR(length(sub(seg[i].p1, seg[i].p0)), 2.0f, 1e-5f);
        // The centre at x = 5 puts the box between 4 and 6, so this fails if the translation row
        // is ignored.
        EXPECT_GE(seg[i].p0.x, 4.0f - 1e-6f);
    }
    EXPECT_EQ(sectionOBBPlane(box, PlaneRecord{{0, 1, 0}, -3.0f}, seg), 0u);
}

} // namespace
