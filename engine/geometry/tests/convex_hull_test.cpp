/*
 * Convex hull data is taken through load, save, support, bounds and GJK queries and compared with
 * known cube answers. Fixtures build a hull file as bytes, loadBytes feeds them to a resource
 * through a memory stream, and a shape answers from the resource it points at. The resource
 * therefore has to be loaded before the shape is queried, and the uncounted pointer is cleared
 * before the shape is destroyed. The refusal tests load bad bytes over a good cube, so they see
 * both the failed result and what the hull still holds.
 */
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/convex_hull.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/gjk_simplex.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "tests/fixtures/collision/hull_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using collision_fixtures::cubeHull;
using collision_fixtures::HullFile;
using collision_fixtures::writeHullFile;
using geom_test::expectNear;
using geom_test::v;

// The by-value copy gives the stream a mutable buffer that lasts until load returns. It is gone
// afterwards, so whatever the tests then read from the hull has to be the hull's own storage.
bool loadBytes(rConvexHull& hull, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return hull.load(&stream);
}

std::vector<u8> savedBytes(rConvexHull& hull) {
    DvMemoryStream stream(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    EXPECT_TRUE(hull.save(&stream));
    const u8* data = stream.getBuffer();
    // The copy is made while the stream still exists, and tell() limits it to the bytes written
    // rather than the whole 4096.
    return std::vector<u8>(data, data + stream.tell());
}

// A cube hull loaded from a file the fixtures wrote, and a shape over it.
struct CubeHull : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test queries a shape
        // over an empty hull.
        ASSERT_TRUE(loadBytes(resource, writeHullFile(cubeHull(1.0f))));
        shape.mpResource = &resource; // no resource manager here: the reference is not counted
    }
    // No reference was counted when the pointer was set, so it must be null by the time the
    // shape's destructor runs.
    void TearDown() override { shape.mpResource = nullptr; }

    Vector3 support(const Vector3& d) {
        Vector3 out;
        shape.getSupport(&out, &d);
        return out;
    }

    // Declared before the shape, so it is destroyed after it.
    rConvexHull resource;
    cGeomConvexHull shape;
};

TEST_F(CubeHull, ClimbsToTheFirstImprovingNeighbour) {
    // One corner wins outright: (1, 1, 1) scores 3 and its neighbours 1, so the handling of ties
    // has no part in it.
    expectNear(support(v(1, 1, 1)), v(1, 1, 1));
    // Along x alone the climb stops at the first x = 1 vertex: moves of no gain are not taken.
    expectNear(support(v(1, 0, 0)), v(1, -1, -1));
    expectNear(support(v(-1, -1, -1)), v(-1, -1, -1));
}

TEST_F(CubeHull, FollowsItsTransform) {
    Matrix44 m = identityMatrix();
    // Row 3 holds the translation, so the local corner (1, 1, 1) ends up at (11, 1, 1).
    m.m[3][0] = 10.0f;
    shape.setTransform(m);
    expectNear(support(v(1, 1, 1)), v(11, 1, 1));
    AabbRecord box;
    shape.getAABB(&box);
    expectNear(box.minpos, v(9, -1, -1));
    expectNear(box.maxpos, v(11, 1, 1));

    m = identityMatrix();
    // The radius has to grow with the scale: sqrt(3) for the unit cube becomes 2 sqrt(3).
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    shape.setTransform(m);
    SphereRecord sphere;
    shape.getBoundingSphere(&sphere);
    EXPECT_FLOAT_EQ(sphere.r, 2.0f * std::sqrt(3.0f));
    expectNear(support(v(1, -1, 1)), v(2, -2, 2));

    // A rotation composed after the source's transform; the support then goes through the new
    // inverse.
    cGeomConvexHull turned;
    turned.mpResource = &resource;
    Matrix44 quarter = identityMatrix(); // 90 degrees about z: x goes to y
    quarter.m[0][0] = 0.0f;
    quarter.m[0][1] = 1.0f;
    quarter.m[1][0] = -1.0f;
    quarter.m[1][1] = 0.0f;
    // The scale of 2 has to go first. setTransformed composes with the source's transform, and the
    // expected y would otherwise be 2.
    shape.setTransform(identityMatrix());
    turned.setTransformed(&shape, quarter);
    Vector3 out;
    // The small x and z parts avoid ties. Turned back into hull space the direction is (1, -0.1,
    // 0.1), which picks corner (1, -1, 1), and the rotation takes that corner to (1, 1, 1).
    const Vector3 up = v(0.1f, 1, 0.1f);
    turned.getSupport(&out, &up);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    // TearDown only clears the fixture's shape, so this one is cleared by hand.
    turned.mpResource = nullptr;
}

TEST_F(CubeHull, CopyFromKeepsItsOwnResource) {
    cGeomConvexHull other;
    Matrix44 m = identityMatrix();
    m.m[3][1] = 4.0f;
    other.setTransform(m);
    // The source has no resource. Only its transform may come across, or the shape would lose its
    // hull; the corner's y then becomes 1 + 4 = 5.
    shape.copyFrom(&other);
    EXPECT_EQ(shape.mpResource, &resource);
    expectNear(support(v(1, 1, 1)), v(1, 5, 1));
}

TEST(ConvexHullShape, WithoutAResourceBoundsSitAtTheOffset) {
    cGeomConvexHull shape;
    shape.mOffset = v(1, 2, 3);
    Matrix44 m = identityMatrix();
    m.m[3][0] = 10.0f;
    shape.setTransform(m);
    AabbRecord box;
    shape.getAABB(&box);
    expectNear(box.minpos, v(11, 2, 3));
    expectNear(box.maxpos, v(11, 2, 3));
    SphereRecord sphere;
    shape.getBoundingSphere(&sphere);
    EXPECT_EQ(sphere.r, 0.0f);
    EXPECT_FLOAT_EQ(sphere.pos.x, 11.0f);
    Vector3 out;
    const Vector3 d = v(1, 0, 0);
    // Without a hull the support is the plain zero vector, with neither the offset nor the
    // transform applied, unlike the bounds above.
    expectNear(*shape.getSupport(&out, &d), v(0, 0, 0));
}

TEST(ConvexHullResource, VersionByteAndTag) {
    // Only the low byte of the version decides: 0x102 ends in 2 and loads, 0x203 ends in 3 and is
    // refused.
    const struct {
        u32 version;
        bool loads;
    } cases[] = {{2, true}, {0x102, true}, {3, false}, {0x203, false}};
    for (const auto& c : cases) {
        HullFile file = cubeHull(1.0f);
        file.version = c.version;
        rConvexHull hull;
        EXPECT_EQ(loadBytes(hull, writeHullFile(file)), c.loads) << c.version;
        EXPECT_EQ(hull.mVertexCount, c.loads ? 8u : 0u);
    }
    std::vector<u8> bytes = writeHullFile(cubeHull(1.0f));
    bytes[0] = 'X';
    rConvexHull hull;
    EXPECT_FALSE(loadBytes(hull, bytes));
    EXPECT_STREQ(hull.getExt(), "hul");
    EXPECT_EQ(hull.mAttr, 0x16u);
}

TEST(ConvexHullResource, SavedAndLoadedAgainIsTheSame) {
    HullFile file = cubeHull(1.5f);
    file.stride = 5; // lists shorter than their slots are stored packed
    // One list shorter than the others makes the saved counts differ, so a loader that assumed
    // equal lengths would misplace the lists after it.
    file.neighbours[2].pop_back();
    rConvexHull first;
    ASSERT_TRUE(loadBytes(first, writeHullFile(file)));
    const std::vector<u8> saved = savedBytes(first);
    u32 listed = 0;
    for (const auto& list : file.neighbours)
        listed += static_cast<u32>(list.size());
    // Seven lists of 3 and one of 2 make 23 entries: 12 + 128 + 4 + 92 + 40 = 276 bytes. Writing
    // all 40 slots would give 344.
    EXPECT_EQ(saved.size(), 12u + 16u * 8u + 4u + 4u * listed + 40u);
    EXPECT_EQ(saved, writeHullFile(file));

    rConvexHull second;
    ASSERT_TRUE(loadBytes(second, saved));
    ASSERT_EQ(second.mVertexCount, 8u);
    EXPECT_EQ(second.mNeighbourStride, 5u);
    EXPECT_EQ(std::memcmp(second.mpVertices, first.mpVertices, 8 * sizeof(Vector3)), 0);
    for (u32 i = 0; i < 8; ++i) {
        ASSERT_EQ(second.mpNeighbourCounts[i], file.neighbours[i].size());
        // In memory each vertex owns 5 slots whatever its count, so the list of vertex 3 starts at
        // entry 15. Slots past the count are not compared.
        for (u32 k = 0; k < second.mpNeighbourCounts[i]; ++k)
            EXPECT_EQ(second.mpNeighbours[i * 5 + k], file.neighbours[i][k]);
    }
    expectNear(second.mBoundsMin, v(-1.5f, -1.5f, -1.5f));
    expectNear(second.mBoundsMax, v(1.5f, 1.5f, 1.5f));
    EXPECT_FLOAT_EQ(second.mBoundingSphere.r, 1.5f * std::sqrt(3.0f));
}

// Crafted files that would write past a list's slots or the table, read past the vertices, or
// claim more data than they hold: refused, and the hull loaded before stays whole.
TEST(ConvexHullResource, RefusesFilesThatBreakTheLayout) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    HullFile longList = cubeHull(1.0f);
    longList.stride = 2; // c[i] = 3 > M
    HullFile badIndex = cubeHull(1.0f);
    badIndex.neighbours[5][1] = 8; // index = N
    HullFile manySlots = cubeHull(1.0f);
    // 2^30 slots for 8 vertices at 4 bytes each is 2^35, which wraps to 0 in 32 bits and would
    // look like an empty table.
    manySlots.stride = 0x40000000; // M N 4 past any allocation
    std::vector<u8> pastTheData = writeHullFile(cubeHull(1.0f));
    // N starts at byte 8 with its low byte first, so this one write turns 8 into 255.
    pastTheData[8] = 0xFF; // N = 255 over the bytes of 8 vertices
    std::vector<u8> hugeCount = writeHullFile(cubeHull(1.0f));
    std::memset(&hugeCount[8], 0xFF, 4);
    std::vector<u8> truncated = writeHullFile(cubeHull(1.0f));
    truncated.resize(truncated.size() - 20);
    const Case cases[] = {{"c[i] > M", writeHullFile(longList)},
                          {"index >= N", writeHullFile(badIndex)},
                          {"M N too large", writeHullFile(manySlots)},
                          {"N past the data", pastTheData},
                          {"N of 2^32 - 1", hugeCount},
                          {"lists past the data", truncated}};
    for (const Case& c : cases) {
        rConvexHull hull;
        // This cube is twice the size of those in the refused files, so a bounds maximum of 2
        // shows that the old data is still there.
        ASSERT_TRUE(loadBytes(hull, writeHullFile(cubeHull(2.0f))));
        const Vector3* vertices = hull.mpVertices;
        EXPECT_FALSE(loadBytes(hull, c.bytes)) << c.name;
        EXPECT_EQ(hull.mpVertices, vertices) << c.name;
        EXPECT_EQ(hull.mVertexCount, 8u) << c.name;
        EXPECT_EQ(hull.mNeighbourStride, 3u) << c.name;
        EXPECT_FLOAT_EQ(hull.mBoundsMax.x, 2.0f) << c.name;
    }
}

TEST(ConvexHullResource, RefusesNonFiniteFloatsAndKeepsWhatItHeld) {
    for (f32 bad : {NAN, INFINITY, -INFINITY}) {
        HullFile vertex = cubeHull(1.0f);
        vertex.vertices[3].y = bad;
        HullFile bounds = cubeHull(1.0f);
        bounds.boundsMax.z = bad;
        HullFile radius = cubeHull(1.0f);
        radius.sphere.w = bad;
        const std::pair<const char*, HullFile> cases[] = {
            {"vertex 3 y", vertex}, {"bounds max z", bounds}, {"sphere radius", radius}};
        for (const auto& [name, file] : cases) {
            rConvexHull hull;
            ASSERT_TRUE(loadBytes(hull, writeHullFile(cubeHull(2.0f))));
            EXPECT_FALSE(loadBytes(hull, writeHullFile(file))) << name << " " << bad;
            EXPECT_EQ(hull.mVertexCount, 8u) << name;
            // The same vertex that is bad in the first file, so a load that wrote as it read would
            // show here.
            EXPECT_FLOAT_EQ(hull.mpVertices[3].y, 2.0f) << name;
        }
    }
}

// The cube hull stands for the box it spans: the same supports, intersections and sweeps.
TEST_F(CubeHull, AnswersAsTheBoxItSpans) {
    DvGeomAABB box;
    box.mAABB = {v(-1, -1, -1), v(1, 1, 1)};
    std::mt19937 rng(17);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
    DvCollisionGjk gjk;
    int hits = 0;
    for (int n = 0; n < 100; ++n) {
        Vector3 d = v(u(rng), u(rng), u(rng));
        // With a component near zero, corners on both sides score almost the same, and hull and
        // box may each pick a different one.
        if (std::fabs(d.x) < 1e-3f || std::fabs(d.y) < 1e-3f || std::fabs(d.z) < 1e-3f)
            continue;
        Vector3 fromBox;
        box.getSupport(&fromBox, &d);
        expectNear(support(d), fromBox);

        DvGeomSphere ball;
        // Centres reach 3 along each axis while the box ends at 1 and the radius is 0.5, so both
        // hits and misses can occur.
        ball.mSphere = {Float3{3 * u(rng), 3 * u(rng), 3 * u(rng)}, 0.5f};
        GeomContact hullA, hullB, boxA, boxB;
        const bool viaHull = gjk.gjkIntersect(&shape, &ball, &hullA, &hullB);
        const bool viaBox = gjk.gjkIntersect(&box, &ball, &boxA, &boxB);
        EXPECT_EQ(viaHull, viaBox) << n;
        EXPECT_NEAR(hullA.distance, boxA.distance, 1e-4f) << n;
        hits += viaHull ? 1 : 0;

        const Vector3 motion = v(4 * u(rng), 4 * u(rng), 4 * u(rng));
        const bool sweptHull = gjk.gjkSweep(&shape, &ball, motion, &hullA, &hullB, false);
        const bool sweptBox = gjk.gjkSweep(&box, &ball, motion, &boxA, &boxB, false);
        EXPECT_EQ(sweptHull, sweptBox) << n;
        // Times of impact are compared only when both sweeps hit; a miss is covered by the
        // comparison of the two results.
        if (sweptHull && sweptBox) {
            EXPECT_NEAR(hullA.toi, boxA.toi, 1e-4f) << n;
        }
    }
    // Without a single hit the agreement above would only cover separated pairs.
    EXPECT_GT(hits, 0);
}

} // namespace
