#include "engine/collision/units/attached_shapes.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <cmath>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace attached_shapes_test {

using nAttached::Follow;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

void expectAt(const Vector3& got, const Vector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

void expectFrame(const Matrix44& got, const Matrix44& want) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

Vector3 crossed(const Vector3& a, const Vector3& b) {
    return v(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// p turned by the unit quaternion (x, y, z, w): p + 2w (u x p) + 2 u x (u x p), u = (x, y, z).
Vector3 turned(const Vector4& q, const Vector3& p) {
    const Vector3 u = v(q.x, q.y, q.z);
    const Vector3 a = crossed(u, p);
    const Vector3 b = crossed(u, a);
    return v(p.x + 2 * (q.w * a.x + b.x), p.y + 2 * (q.w * a.y + b.y), p.z + 2 * (q.w * a.z + b.z));
}

// The row-vector product a b, written out here rather than taken from the engine's.
Matrix44 product(const Matrix44& a, const Matrix44& b) {
    Matrix44 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

TEST(AttachedShapes, TheModelFrameTurnsAsItsQuaternionAndStandsAtItsPositionUnscaled) {
    uModel model;
    const f32 n = std::sqrt(0.1f * 0.1f + 0.5f * 0.5f + 0.3f * 0.3f + 0.8f * 0.8f);
    model.mQuat = {0.1f / n, 0.5f / n, -0.3f / n, 0.8f / n};
    // A scaled world matrix: only its position is taken.
    model.mWmat = Matrix44{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, -5, 6, 1}}};
    model.mScale = v(2, 2, 2);
    const Matrix44 frame = nAttached::modelFrame(model);
    for (const Vector3& p : {v(1, 0, 0), v(0, 1, 0), v(0, 0, 1), v(1, 2, -3)}) {
        const Vector3 want = turned(model.mQuat, p);
        expectAt(nAttached::apply(frame, p), v(want.x + 4, want.y - 5, want.z + 6));
    }
    EXPECT_EQ(frame.m[0][3], 0.0f);
    EXPECT_EQ(frame.m[1][3], 0.0f);
    EXPECT_EQ(frame.m[2][3], 0.0f);
    EXPECT_EQ(frame.m[3][3], 1.0f);
}

// A frame that cannot be inverted counts as the identity when a world shape is stored back.
TEST(AttachedShapes, ASingularFrameStoresTheWorldShapeAsItIs) {
    const Matrix44 flat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {3, 4, 5, 1}}};
    expectAt(nAttached::toLocal(Follow::Frame, flat, v(7, -8, 9)), v(7, -8, 9));
    const Matrix44 world{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, -8, 9, 1}}};
    expectFrame(nAttached::coordToLocal(Follow::Frame, flat, world, Matrix44{}), world);
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    expectFrame(nAttached::inverseOrIdentity(flat), identity);
}

// A box's frame by each way of following: carried whole, moved by the frame's position in all three
// axes, put at it, or left; stored back, it comes out as it went in (a placed one at the origin),
// its rotation and its last column kept wherever only the position follows.
TEST(AttachedShapes, ABoxFrameFollowsAndComesBackByEachWay) {
    // The attach frame turned 90 degrees about z (x goes to y) at (1, 2, 3); the box turned about x
    // (y goes to z) at (4, 5, 6).
    const Matrix44 frame{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    const Matrix44 box{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {4, 5, 6, 1}}};
    Matrix44 moved = box;
    moved.m[3][0] = 5, moved.m[3][1] = 7, moved.m[3][2] = 9;
    Matrix44 placed = box;
    placed.m[3][0] = 1, placed.m[3][1] = 2, placed.m[3][2] = 3;
    Matrix44 atOrigin = box;
    atOrigin.m[3][0] = atOrigin.m[3][1] = atOrigin.m[3][2] = 0;
    struct Case {
        Follow how;
        Matrix44 world;
        Matrix44 back;
    };
    const Case cases[] = {
        {Follow::Frame, product(box, frame), box},
        {Follow::Offset, moved, box},
        {Follow::Place, placed, atOrigin},
        {Follow::AsIs, box, box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        const Matrix44 world = nAttached::coordToWorld(c.how, frame, box);
        expectFrame(world, c.world);
        expectFrame(nAttached::coordToLocal(c.how, frame, world, box), c.back);
        // A point goes the same way as a box's position.
        const Vector3 p = nAttached::toWorld(c.how, frame, v(4, 5, 6));
        expectAt(p, v(c.world.m[3][0], c.world.m[3][1], c.world.m[3][2]));
        expectAt(nAttached::toLocal(c.how, frame, p), v(c.back.m[3][0], c.back.m[3][1], c.back.m[3][2]));
    }
}

// A turned box's world box holds all eight corners: here each axis reaches farthest at another
// one, z at the corner of three positive extents.
TEST(AttachedShapes, ATurnedBoxsBoundsHoldEveryCorner) {
    const f32 h = std::sqrt(0.5f);
    ObbRecord b{};
    // 45 degrees about z, then 45 about x, at (10, 0, 0).
    b.coord = Matrix44{{{h, 0.5f, 0.5f, 0}, {-h, 0.5f, 0.5f, 0}, {0, -h, h, 0}, {10, 0, 0, 1}}};
    b.extent = v(1, 2, 3);
    const AabbRecord box = nAttached::obbBox(b);
    const f32 across = 3 * h;        // 1 h + 2 h
    const f32 up = 0.5f + 1 + 3 * h; // 1 / 2 + 2 / 2 + 3 h, in y and in z
    expectAt(box.minpos, v(10 - across, -up, -up));
    expectAt(box.maxpos, v(10 + across, up, up));
}

} // namespace attached_shapes_test
