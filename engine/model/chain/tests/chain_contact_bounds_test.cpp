#include "engine/geometry/box_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/model/chain/chain_contact_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace chain_contact_bounds_test {

Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// One shape of each kind the kernels test: a sphere of radius 2 at the origin, a capsule along x
// from -3 to 3 of radius 1, a box (-2, -1, -2)-(2, 1, 2), and the same box turned 45 degrees about y
// (and, scaled, with a frame twice as long on x).
enum class Kind { Sphere, Capsule, Box, Turned, Scaled };

struct ShapeUnderTest {
    Kind kind;
    SphereRecord sphere{{0.0f, 0.0f, 0.0f}, 2.0f};
    CapsuleRecord capsule{v3(-3, 0, 0), v3(3, 0, 0), 1.0f};
    AabbRecord box{v3(-2, -1, -2), v3(2, 1, 2)};
    ObbFrame frame;

    explicit ShapeUnderTest(Kind k) : kind(k) {
        const f32 c = std::sqrt(0.5f);
        ObbRecord obb;
        const f32 stretch = k == Kind::Scaled ? 2.0f : 1.0f;
        obb.coord = {{{c * stretch, 0, -c * stretch, 0}, {0, 1, 0, 0}, {c, 0, c, 0}, {5, 0, 0, 1}}};
        obb.extent = v3(2, 1, 2);
        frame = prepareObbFrame(obb);
    }
    ChainShapeBounds bounds() const {
        switch (kind) {
        case Kind::Sphere:
            return chainSphereBounds(sphere);
        case Kind::Capsule:
            return chainCapsuleBounds(capsule);
        case Kind::Box:
            return chainBoxBounds(box);
        default:
            return chainFrameBounds(frame);
        }
    }
    // The exact tests the shape kernel runs.
    bool hits(const SphereRecord& node) const {
        GeomContact c;
        switch (kind) {
        case Kind::Sphere:
            return contactSphereSphere(node, sphere, &c, nullptr);
        case Kind::Capsule:
            return contactCapsuleSphere(capsule, node, nullptr, &c);
        case Kind::Box:
            return contactSphereAABB(node, box, &c, nullptr);
        default:
            return contactObbFrameSphere(frame, node, nullptr, &c);
        }
    }
    bool hits(const CapsuleRecord& node) const {
        GeomContact c;
        switch (kind) {
        case Kind::Sphere:
            return contactCapsuleSphere(node, sphere, &c, nullptr);
        case Kind::Capsule:
            return contactCapsuleCapsule(node, capsule, &c, nullptr);
        case Kind::Box:
            return contactAABBCapsule(box, node, nullptr, &c);
        default:
            return contactObbFrameCapsule(frame, node, nullptr, &c);
        }
    }
};

// A node of radius 1 whose centre (or, for a capsule node, whose nearer end, the axis leading away
// along `away`) stands at `at`.
struct PairCase {
    const char* name;
    Kind kind;
    Vector3 at;
    bool capsuleNode;
    Vector3 away;
    bool hit;     // what the exact test finds
    bool skipped; // what the early-out in the shape's own bounds says
};

SphereRecord sphereAt(const Vector3& p) {
    return {{p.x, p.y, p.z}, 1.0f};
}

CapsuleRecord capsuleAt(const Vector3& p, const Vector3& away) {
    return {p, v3(p.x + away.x, p.y + away.y, p.z + away.z), 1.0f};
}

// A pair just touching (or a hair inside the margin) always reaches the exact test; a pair far
// apart is skipped, and the exact test rejects it too. A skip is never of a pair in contact, in an
// oriented box's own frame or through the world bounds that stand for it.
TEST(ChainContactBounds, SkipsOnlyPairsTheExactTestRejects) {
    const f32 corner = 5.0f + 2.0f * std::sqrt(2.0f); // the turned box's corner on x
    const std::vector<PairCase> cases = {
        {"sphere node touching a sphere", Kind::Sphere, v3(3, 0, 0), false, {}, true, false},
        {"sphere node far from a sphere", Kind::Sphere, v3(4.5f, 0, 0), false, {}, false, true},
        {"sphere node in a sphere's box corner", Kind::Sphere, v3(2.1f, 2.1f, 0), false, {}, true, false},
        {"capsule node touching a sphere", Kind::Sphere, v3(0, 3, 0), true, v3(0, 2, 0), true, false},
        {"capsule node far from a sphere", Kind::Sphere, v3(0, 4.2f, 0), true, v3(0, 2, 0), false, true},
        {"sphere node touching a capsule's end", Kind::Capsule, v3(5, 0, 0), false, {}, true, false},
        {"sphere node far above a capsule", Kind::Capsule, v3(0, 3.5f, 0), false, {}, false, true},
        {"capsule node touching a capsule", Kind::Capsule, v3(-4, 2, 0), true, v3(8, 0, 0), true, false},
        {"capsule node far beside a capsule", Kind::Capsule, v3(-4, 0, 3.5f), true, v3(8, 0, 0), false, true},
        {"sphere node resting on a box", Kind::Box, v3(0, 2, 0), false, {}, true, false},
        {"sphere node within the margin over a box", Kind::Box, v3(0, 2.005f, 0), false, {}, false, false},
        {"sphere node far over a box", Kind::Box, v3(0, 3, 0), false, {}, false, true},
        {"capsule node pressing on a box", Kind::Box, v3(-5, 1.9f, 0), true, v3(10, 0, 0), true, false},
        {"capsule node far past a box's side", Kind::Box, v3(3.5f, -4, 0), true, v3(0, 8, 0), false, true},
        {"sphere node on a turned box's corner",
         Kind::Turned,
         v3(corner + 0.9f, 0, 0),
         false,
         {},
         true,
         false},
        {"sphere node off a turned box's corner",
         Kind::Turned,
         v3(corner + 1.5f, 0, 0),
         false,
         {},
         false,
         true},
        {"sphere node in a turned box's world box only",
         Kind::Turned,
         v3(7.4f, 0, 2.4f),
         false,
         {},
         false,
         true},
        {"capsule node across a turned box", Kind::Turned, v3(5, 1.9f, -6), true, v3(0, 0, 12), true, false},
        {"capsule node far over a turned box", Kind::Turned, v3(5, 3, -6), true, v3(0, 0, 12), false, true},
        {"sphere node on a scaled box", Kind::Scaled, v3(5, 1.9f, 0), false, {}, true, false},
        {"sphere node far from a scaled box", Kind::Scaled, v3(5, 0, 12), false, {}, false, true},
    };
    for (const PairCase& t : cases) {
        SCOPED_TRACE(t.name);
        const ShapeUnderTest shape(t.kind);
        const ChainShapeBounds own = shape.bounds();
        const ChainShapeBounds world = chainWorldBounds(own);
        ASSERT_TRUE(own.usable);
        ASSERT_TRUE(world.usable);
        bool exact, apart, worldApart;
        if (t.capsuleNode) {
            const CapsuleRecord node = capsuleAt(t.at, t.away);
            exact = shape.hits(node);
            apart = chainCapsuleApart(own, node);
            worldApart = chainCapsuleApart(world, node);
        } else {
            const SphereRecord node = sphereAt(t.at);
            exact = shape.hits(node);
            apart = chainSphereApart(own, node);
            worldApart = chainSphereApart(world, node);
        }
        EXPECT_EQ(exact, t.hit);
        EXPECT_EQ(apart, t.skipped);
        EXPECT_FALSE(exact && (apart || worldApart));
    }
}

TEST(ChainContactBounds, FarPairsSkippedThroughTheUnionOfShapes) {
    const ShapeUnderTest sphere(Kind::Sphere), turned(Kind::Turned);
    const ChainShapeBounds all =
        chainUnionBounds(chainWorldBounds(sphere.bounds()), chainWorldBounds(turned.bounds()));
    ASSERT_TRUE(all.usable);
    // Between the two shapes: inside the union's box, so each shape's own test decides.
    EXPECT_FALSE(chainSphereApart(all, sphereAt(v3(2.5f, 0, 0))));
    EXPECT_FALSE(chainSphereApart(all, sphereAt(v3(5, 1.9f, 0))));
    EXPECT_TRUE(chainSphereApart(all, sphereAt(v3(2.5f, 6, 0))));
    EXPECT_TRUE(chainCapsuleApart(all, capsuleAt(v3(-10, -5, 0), v3(20, 0, 0))));
    // One shape that cannot be bounded leaves every pair to the exact tests.
    ChainShapeBounds bad = chainSphereBounds({{0, 0, 0}, -1.0f});
    EXPECT_FALSE(bad.usable);
    EXPECT_FALSE(chainUnionBounds(all, bad).usable);
    EXPECT_FALSE(chainSphereApart(bad, sphereAt(v3(100, 0, 0))));
}

// What the exact tests could still call a contact, or cannot judge, is never skipped.
TEST(ChainContactBounds, OddInputsGoToTheExactTest) {
    const ShapeUnderTest box(Kind::Box);
    const ChainShapeBounds b = box.bounds();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct OddCase {
        const char* name;
        SphereRecord node;
    };
    const OddCase cases[] = {
        {"a negative radius", {{0, 50, 0}, -1.0f}},
        {"a NaN radius", {{0, 50, 0}, nan}},
        {"a NaN centre", {{nan, 50, 0}, 1.0f}},
        {"an infinite centre", {{inf, 50, 0}, 1.0f}},
    };
    for (const OddCase& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_FALSE(chainSphereApart(b, t.node));
    }
    // A box turned inside out, or a frame without an inverse, bounds nothing.
    EXPECT_FALSE(chainBoxBounds({v3(1, 0, 0), v3(-1, 1, 1)}).usable);
    ObbRecord flat;
    flat.extent = v3(1, 1, 1);
    EXPECT_FALSE(chainFrameBounds(prepareObbFrame(flat)).usable);
}

// A sphere node's box made once says what the sphere test says, for every kind of bounds (an
// oriented box's own, the world bounds that grow the radius, a union) and odd nodes alike.
TEST(ChainContactBounds, ASphereBoxMadeOnceSkipsWhatTheSphereTestSkips) {
    // The oriented boxes' own bounds point at their shapes' frames.
    const ShapeUnderTest shapes[] = {ShapeUnderTest(Kind::Sphere), ShapeUnderTest(Kind::Capsule),
                                     ShapeUnderTest(Kind::Box), ShapeUnderTest(Kind::Turned),
                                     ShapeUnderTest(Kind::Scaled)};
    std::vector<ChainShapeBounds> bounds;
    for (const ShapeUnderTest& shape : shapes) {
        bounds.push_back(shape.bounds());
        bounds.push_back(chainWorldBounds(shape.bounds()));
    }
    bounds.push_back(chainUnionBounds(bounds[1], bounds[7]));
    bounds.push_back(chainSphereBounds({{0, 0, 0}, -1.0f}));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    std::vector<SphereRecord> nodes = {{{0, 50, 0}, -1.0f},
                                       {{0, 50, 0}, nan},
                                       {{nan, 50, 0}, 1.0f},
                                       {{inf, 50, 0}, 1.0f},
                                       {{0, 2.005f, 0}, 1.0f}};
    for (f32 x = -9.0f; x <= 9.0f; x += 0.75f)
        for (f32 y = -4.0f; y <= 4.0f; y += 1.3f)
            nodes.push_back({{x, y, 0.5f * x - 1.0f}, 0.25f + 0.1f * std::fabs(y)});
    u32 skipped = 0;
    for (u32 b = 0; b < bounds.size(); ++b)
        for (const SphereRecord& node : nodes) {
            const bool apart = chainSphereApart(bounds[b], node);
            EXPECT_EQ(chainSphereApart(bounds[b], chainSphereBox(node)), apart)
                << "bounds " << b << " node (" << node.pos.x << ", " << node.pos.y << ", " << node.pos.z
                << ") r " << node.r;
            skipped += apart ? 1u : 0u;
        }
    // Both answers came up: the comparison is of skips and of pairs left to the exact test.
    EXPECT_GT(skipped, 0u);
    EXPECT_LT(skipped, static_cast<u32>(bounds.size() * nodes.size()));
}

// The stage sweeps' swept box against the floor's box: reaching the floor, or within each axis'
// margin of it, goes to the sweep; well clear of it is skipped.
TEST(ChainContactBounds, SweptBoxAgainstTheFaces) {
    const ChainShapeBounds floor = chainBoxBounds({v3(-200, 0, -200), v3(200, 0, 200)});
    struct SweptCase {
        const char* name;
        Vector3 lo, hi;
        bool apart;
    };
    const SweptCase cases[] = {
        {"resting on the floor", v3(10, 1, 10), v3(10, 1.2f, 10), false},
        {"a hair above, within the margin", v3(10, 1.005f, 10), v3(10, 1.3f, 10), false},
        {"falling through the floor", v3(10, -0.5f, 10), v3(10, 3, 10), false},
        {"clear above the floor", v3(-150, 1.05f, 170), v3(-150, 2, 170), true},
        {"past the floor's edge", v3(203, -1, 0), v3(205, 1, 0), true},
    };
    for (const SweptCase& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(chainSweptBoxApart(floor, t.lo, t.hi, 1.0f), t.apart);
    }
    EXPECT_FALSE(chainSweptBoxApart(floor, v3(0, 50, 0), v3(0, 51, 0), -1.0f));
}

} // namespace chain_contact_bounds_test
