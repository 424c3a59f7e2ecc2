/*
 * Checks the vertex data of the meshes sScene builds, and how a scene picks up texture parameters
 * and utility meshes from a shader package. The mesh builders are static and return a buffer,
 * which the read-back helpers copy out and release; the tests then check positions, normals and
 * winding by geometry. The light meshes hold bare positions and need no shader layout. For the
 * scene tests the shader system must exist before the scene, which reads it while being
 * constructed.
 */
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/render_state.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/shader_file_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using nDraw::VertexElementDesc;

// The test layout: five named float elements and one the builders do not know.
constexpr u32 kFloat = 1;
// The last argument of each word is the byte offset, which has to agree with MeshVertex: the
// tangent begins at 24, after two elements of three floats, and the weight at 64 ends the vertex
// at 68 bytes.
const VertexElementDesc kMeshElements[] = {
    {0, VertexElementDesc::makeWord(kFloat, 3, 0, 0)},  // Position
    {0, VertexElementDesc::makeWord(kFloat, 3, 0, 12)}, // Normal
    {0, VertexElementDesc::makeWord(kFloat, 4, 0, 24)}, // Tangent
    {0, VertexElementDesc::makeWord(kFloat, 4, 0, 40)}, // Color
    {0, VertexElementDesc::makeWord(kFloat, 2, 0, 56)}, // TexCoord
    {0, VertexElementDesc::makeWord(kFloat, 1, 0, 64)}, // Weight
};
// Names are compared without case.
const char* const kMeshElementNames[] = {"position", "NORMAL", "Tangent", "Color", "uv_0", "Weight"};

// Mirrors the test layout byte for byte, so a locked buffer can be copied straight into an array
// of these. A change to one needs the same change to the other.
struct MeshVertex {
    f32 position[3];
    f32 normal[3];
    f32 tangent[4];
    f32 color[4];
    f32 uv[2];
    f32 weight;
};
static_assert(sizeof(MeshVertex) == 68);

f32 length3(const f32* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class SceneMeshTest : public GpuObjectTest {
protected:
    SceneMeshTest() : mLayout(kMeshElements, 6) {}

    // The result points at the fixture's mLayout, so it must not outlive the test.
    SceneMeshLayout layout() const { return {&mLayout, kMeshElementNames}; }

    // The buffer's vertices; the buffer is released.
    std::vector<MeshVertex> readBack(nDraw::VertexBuffer* buffer) {
        std::vector<MeshVertex> vertices;
        // A missing buffer is reported and gives an empty vector, so callers check the size before
        // they index.
        if (buffer == nullptr) {
            ADD_FAILURE() << "no buffer";
            return vertices;
        }
        EXPECT_EQ(buffer->mSize % sizeof(MeshVertex), 0u);
        vertices.resize(buffer->mSize / sizeof(MeshVertex));
        const u8* memory = buffer->lock(0);
        EXPECT_NE(memory, nullptr);
        if (memory != nullptr)
            std::memcpy(vertices.data(), memory, vertices.size() * sizeof(MeshVertex));
        buffer->unlock();
        // Uses up the caller's reference. Pass a buffer made for this call, never one that a scene
        // still keeps.
        buffer->release();
        return vertices;
    }

    nDraw::InputLayout mLayout;
};

// An octahedron has 8 triangles, stored as 24 separate vertices. Each subdivision splits a
// triangle into four, so two give 24 x 16 = 384 and three give 24 x 64 = 1536.
TEST_F(SceneMeshTest, SpheresAreSubdividedOctahedraOnTheUnitSphere) {
    ASSERT_EQ(mLayout.stride(), sizeof(MeshVertex));
    const struct {
        u32 subdivisions;
        size_t vertices;
    } cases[] = {{0, 24}, {2, 384}, {3, 1536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subdivisions);
        const std::vector<MeshVertex> vertices = readBack(sScene::createSphereMesh(c.subdivisions, layout()));
        ASSERT_EQ(vertices.size(), c.vertices);
        for (const MeshVertex& v : vertices) {
            EXPECT_NEAR(length3(v.position), 1.0f, 1e-5f);
            // On a unit sphere around the origin the normal at a point is the point itself.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(v.normal[i], v.position[i], 1e-5f);
            // (0, 1, 0) x p, normalised: perpendicular to both.
            EXPECT_NEAR(v.tangent[0] * v.position[0] + v.tangent[2] * v.position[2], 0.0f, 1e-5f);
            // The cross product of (0, 1, 0) with (x, y, z) is (z, 0, -x), so y is exactly zero
            // and needs no tolerance.
            EXPECT_EQ(v.tangent[1], 0.0f);
            EXPECT_EQ(v.tangent[3], 1.0f);
            // The colour grows with height and is cut off at zero in the lower half: a y of 0.7071
            // gives about 0.354, a y of -0.7071 gives 0.
            const f32 grey = std::max(0.0f, v.position[1]) * 0.5f;
            EXPECT_FLOAT_EQ(v.color[0], grey);
            EXPECT_EQ(v.color[3], 1.0f);
            EXPECT_GE(v.uv[0], 0.0f);
            EXPECT_LE(v.uv[0], 1.0f);
            EXPECT_GE(v.uv[1], 0.0f);
            EXPECT_LE(v.uv[1], 1.0f);
            EXPECT_EQ(v.weight, 1.0f); // an element of another name
        }
    }
    // The octahedron's corners: the poles and the four normalised equator corners.
    const std::vector<MeshVertex> octahedron = readBack(sScene::createSphereMesh(0, layout()));
    // Rounding to thousandths turns positions into whole numbers that a set can compare, so the 24
    // vertices fall together into six corners.
    std::set<std::vector<int>> corners;
    for (const MeshVertex& v : octahedron)
        corners.insert({static_cast<int>(std::lround(v.position[0] * 1000.0f)),
                        static_cast<int>(std::lround(v.position[1] * 1000.0f)),
                        static_cast<int>(std::lround(v.position[2] * 1000.0f))});
    const std::set<std::vector<int>> expected = {{0, 0, 1000},   {0, 0, -1000},   {707, 707, 0},
                                                 {-707, 707, 0}, {-707, -707, 0}, {707, -707, 0}};
    EXPECT_EQ(corners, expected);
}

TEST_F(SceneMeshTest, TheDoubleConeHasASixteenGonEquatorAndTwoPoles) {
    const std::vector<MeshVertex> vertices = readBack(sScene::createSpindleMesh(2, layout()));
    // Sixteen equator segments, each with one triangle to either pole, make 32 triangles of 3
    // vertices.
    ASSERT_EQ(vertices.size(), 96u);
    std::set<long> equatorAngles;
    for (size_t t = 0; t < vertices.size(); t += 3) {
        // Two equator corners, then the pole.
        for (size_t i = t; i < t + 2; ++i) {
            const MeshVertex& v = vertices[i];
            EXPECT_EQ(v.position[2], 0.0f);
            EXPECT_NEAR(length3(v.position), 1.0f, 1e-5f);
            const f32 degrees = std::atan2(v.position[1], v.position[0]) * 180.0f / 3.14159265f;
            // Angles are kept as whole tenths of a degree, since 22.5 is not a whole number.
            // Adding 360 first makes them positive: -157.5 becomes 202.5 and is stored as 2025.
            // The remainder makes 0 and 360 the same angle.
            equatorAngles.insert(std::lround((degrees + 360.0f) * 10.0f) % 3600);
        }
        const MeshVertex& pole = vertices[t + 2];
        EXPECT_EQ(pole.position[0], 0.0f);
        EXPECT_EQ(pole.position[1], 0.0f);
        EXPECT_EQ(std::fabs(pole.position[2]), 1.0f);
        // Every element but the position is zero.
        for (const MeshVertex* v : {&vertices[t], &pole}) {
            EXPECT_EQ(length3(v->normal), 0.0f);
            EXPECT_EQ(v->color[3], 0.0f);
            EXPECT_EQ(v->weight, 0.0f);
        }
    }
    // 22.5 degrees apart, starting at 45.
    std::set<long> expected;
    // Wraps past the full circle like the measured angles: k = 15 gives 450 + 3375 = 3825, stored
    // as 225.
    for (int k = 0; k < 16; ++k)
        expected.insert((450 + 225 * k) % 3600);
    EXPECT_EQ(equatorAngles, expected);
}

// A cube of 6 faces with 2 triangles each has 36 vertices, and each subdivision multiplies that by
// four, so four give 36 x 256 = 9216.
TEST_F(SceneMeshTest, TheRoundedBoxKeepsItsFacesInsideTheRoundedCubeWithSmoothNormals) {
    const struct {
        u32 subdivisions;
        size_t vertices;
    } cases[] = {{0, 36}, {1, 144}, {4, 9216}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subdivisions);
        const std::vector<MeshVertex> vertices =
            readBack(sScene::createRoundedBoxMesh(c.subdivisions, layout()));
        ASSERT_EQ(vertices.size(), c.vertices);
        for (const MeshVertex& v : vertices) {
            // Rounding may pull a vertex inwards but never push it out past the cube's half edge
            // of 0.7071.
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(std::fabs(v.position[i]), 0.70710677f + 1e-6f);
            EXPECT_NEAR(length3(v.normal), 1.0f, 1e-5f);
            // The normal points away from the centre.
            EXPECT_GT(v.normal[0] * v.position[0] + v.normal[1] * v.position[1] + v.normal[2] * v.position[2],
                      0.0f);
            EXPECT_EQ(v.color[0], 1.0f);
            EXPECT_GE(v.uv[0], 0.0f);
            EXPECT_LE(v.uv[0], 1.0f);
        }
    }
    // Vertices at one position share one normal; a face's centre, which no rounding moves, keeps
    // the face's axis.
    const std::vector<MeshVertex> box = readBack(sScene::createRoundedBoxMesh(2, layout()));
    // Counts the centres found, so that the axis check cannot pass simply because no vertex
    // matched.
    u32 centres = 0;
    for (const MeshVertex& a : box) {
        for (const MeshVertex& b : box) {
            // Triangles do not share vertices, so one corner appears several times. Their normals
            // must agree bit for bit, or the surface would show a seam. Two subdivisions give 576
            // vertices, few enough to compare in pairs.
            if (std::memcmp(a.position, b.position, sizeof(a.position)) == 0) {
                EXPECT_EQ(std::memcmp(a.normal, b.normal, sizeof(a.normal)), 0);
            }
        }
        // Picks the centre of the +z face by exact comparison, which works because its position is
        // not changed by rounding.
        if (a.position[0] == 0.0f && a.position[1] == 0.0f && a.position[2] == 0.70710677f) {
            ++centres;
            EXPECT_FLOAT_EQ(a.normal[2], 1.0f);
        }
    }
    EXPECT_GT(centres, 0u);
}

// ---- light-volume meshes ----

struct Point3 {
    // Double precision keeps the error of the test's own arithmetic far below that of the float
    // positions it checks.
    f64 x, y, z;
};
Point3 operator-(Point3 a, Point3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
f64 dot3(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point3 cross3(Point3 a, Point3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not have zero length, as it is divided by that length. A triangle with no area
// would give one.
Point3 unit3(Point3 a) {
    const f64 length = std::sqrt(dot3(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

// The 12-byte positions of a light mesh; the buffer is released.
std::vector<Point3> readPositions(nDraw::VertexBuffer* buffer) {
    std::vector<Point3> points;
    if (buffer == nullptr) {
        ADD_FAILURE() << "no buffer";
        return points;
    }
    EXPECT_EQ(buffer->mSize % sScene::kLightMeshStride, 0u);
    const u8* memory = buffer->lock(0);
    EXPECT_NE(memory, nullptr);
    // The memory test sits in the loop condition, so a failed lock is reported and gives an empty
    // result and no read through null.
    for (u32 v = 0; memory != nullptr && v < buffer->mSize / sScene::kLightMeshStride; ++v) {
        f32 p[3];
        std::memcpy(p, memory + v * sScene::kLightMeshStride, sizeof(p));
        points.push_back({p[0], p[1], p[2]});
    }
    buffer->unlock();
    buffer->release();
    return points;
}

// Distance from the origin of the plane of triangle (a, b, c), along its right-hand normal:
// positive when the triangle faces away from the origin.
f64 planeDistance(Point3 a, Point3 b, Point3 c) {
    // For (1, 0, 0), (0, 1, 0), (0, 0, 1) the cross product is (1, 1, 1), and the distance is 1 /
    // sqrt(3), about 0.577. Swapping two corners gives -0.577. A plane through the origin gives 0,
    // whichever way it faces.
    return dot3(unit3(cross3(b - a, c - a)), a);
}

// A closed surface uses every edge once in each direction.
void expectClosed(const std::vector<Point3>& points) {
    // Neighbouring triangles hold their own copies of a corner, which may differ in the last bits.
    // Rounding to 1e-4 makes them equal, so their edges can be matched.
    auto quantised = [](Point3 p) {
        return std::vector<long>{std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)};
    };
    std::multiset<std::vector<long>> edges;
    for (size_t t = 0; t + 2 < points.size(); t += 3)
        for (size_t k = 0; k < 3; ++k) {
            std::vector<long> edge = quantised(points[t + k]);
            const std::vector<long> to = quantised(points[t + (k + 1) % 3]);
            // An edge is stored as six numbers, start then end, so its direction is part of the
            // key.
            edge.insert(edge.end(), to.begin(), to.end());
            edges.insert(edge);
        }
    for (const std::vector<long>& edge : edges) {
        const std::vector<long> reverse = {edge[3], edge[4], edge[5], edge[0], edge[1], edge[2]};
        // Two neighbours wound the same way run along their shared edge in opposite directions. A
        // hole leaves the reverse edge without a match, while a doubled or flipped triangle makes
        // an edge appear twice.
        EXPECT_EQ(edges.count(edge), 1u);
        EXPECT_EQ(edges.count(reverse), 1u);
    }
}

// The cosine of pi / 8, about 0.9239: the distance from the centre of a regular octagon to its
// sides when its corners lie on the unit circle.
const f64 kCos22_5 = std::cos(std::acos(-1.0) / 8.0);

TEST_F(SceneMeshTest, TheLightSphereEnclosesTheUnitSphereOnceScaledAndFacesOutwards) {
    // Scaling by 1 / 0.9239, about 1.0824, pushes those sides out to distance 1, so a mesh whose
    // corners lie on the unit circle or sphere then encloses it.
    EXPECT_NEAR(sScene::kLightMeshScale, 1.0 / kCos22_5, 1e-6);
    const std::vector<Point3> points = readPositions(sScene::createLightSphereMesh());
    ASSERT_EQ(points.size(), 384u);
    for (const Point3& p : points)
        EXPECT_NEAR(std::sqrt(dot3(p, p)), 1.0, 1e-5);
    // Starts above any result possible here, since a plane through points at distance 1 cannot be
    // further away than 1.
    f64 nearest = 2.0;
    for (size_t t = 0; t < points.size(); t += 3)
        nearest = std::min(nearest, planeDistance(points[t], points[t + 1], points[t + 2]));
    // Positive: every face turns away from the centre.
    EXPECT_GE(nearest, kCos22_5);
    // The sphere is enclosed when even the nearest face plane lies at distance 1 or more after
    // scaling.
    EXPECT_GE(nearest * sScene::kLightMeshScale, 1.0);
    expectClosed(points);

    // One subdivision fewer would cut into the sphere once scaled.
    const std::vector<MeshVertex> coarser = readBack(sScene::createSphereMesh(1, layout()));
    ASSERT_EQ(coarser.size(), 96u);
    f64 coarserNearest = 2.0;
    auto at = [&](size_t v) {
        return Point3{coarser[v].position[0], coarser[v].position[1], coarser[v].position[2]};
    };
    for (size_t t = 0; t < coarser.size(); t += 3)
        coarserNearest = std::min(coarserNearest, planeDistance(at(t), at(t + 1), at(t + 2)));
    // Shows that two subdivisions are the fewest that work: with one, the nearest plane is closer
    // than 0.9239 and would stay inside the unit sphere after scaling.
    EXPECT_LT(coarserNearest, kCos22_5);
}

TEST_F(SceneMeshTest, TheLightConeHasItsApexAtTheOriginAndAnOctagonBaseWhoseEdgesLieAtCos22_5) {
    const std::vector<Point3> points = readPositions(sScene::createLightConeMesh());
    // Eight side triangles and eight base triangles, 16 x 3 vertices. The apex appears once in
    // each side triangle, which gives the eight counted below.
    ASSERT_EQ(points.size(), 48u);
    u32 apexes = 0;
    for (const Point3& p : points) {
        const bool apex = p.x == 0.0 && p.y == 0.0 && p.z == 0.0;
        apexes += apex;
        if (!apex) {
            EXPECT_EQ(p.z, -1.0) << p.x << ", " << p.y;
        }
    }
    EXPECT_EQ(apexes, 8u);

    std::set<std::vector<long>> rimEdges;
    // A point on the axis, halfway down the cone. The origin cannot serve as the reference here:
    // it is the apex, so the planes of the side triangles pass through it and planeDistance would
    // be 0 for either winding.
    const Point3 inside{0.0, 0.0, -0.5};
    for (size_t t = 0; t < points.size(); t += 3) {
        const Point3 a = points[t], b = points[t + 1], c = points[t + 2];
        const Point3 centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        // The cone is convex, so a triangle faces outwards when its normal points from the inner
        // point towards its centroid.
        EXPECT_GT(dot3(cross3(b - a, c - a), centroid - inside), 0.0) << "triangle " << t / 3;
        // The rim edges: both ends on the unit circle of the base.
        for (size_t k = 0; k < 3; ++k) {
            const Point3 p = points[t + k], q = points[t + (k + 1) % 3];
            const f64 rp = std::hypot(p.x, p.y), rq = std::hypot(q.x, q.y);
            // Keeps the rim alone. Edges to the apex fail the z test, and edges that run to a
            // point inside the base fail the radius test.
            if (p.z != -1.0 || q.z != -1.0 || std::fabs(rp - 1.0) > 1e-6 || std::fabs(rq - 1.0) > 1e-6)
                continue;
            // The distance of the edge's line from the axis.
            const f64 distance = std::fabs(p.x * q.y - p.y * q.x) / std::hypot(q.x - p.x, q.y - p.y);
            // Twice the area of the triangle with the axis, divided by the edge's length. From (1,
            // 0) to (0.7071, 0.7071) that is 0.7071 / 0.7654 = 0.9239.
            EXPECT_NEAR(distance, kCos22_5, 1e-6);
            EXPECT_GE(distance * sScene::kLightMeshScale, 1.0 - 1e-6);
            // The two angles go in as start and end, so an edge and its reverse are separate
            // entries and eight segments count as sixteen.
            rimEdges.insert(
                {std::lround(std::atan2(p.y, p.x) * 1e4), std::lround(std::atan2(q.y, q.x) * 1e4)});
        }
    }
    // Eight segments, each used by its side and its base triangle in opposite directions.
    EXPECT_EQ(rimEdges.size(), 16u);
    expectClosed(points);
}

// These buffers belong to the scene, so the test reads their sizes but does not release them.
TEST_F(SceneMeshTest, TheSceneSystemKeepsBothLightMeshesWithoutAShaderLayout) {
    sScene scene(8);
    const struct {
        const char* name;
        nDraw::VertexBuffer* mesh;
        u32 vertices;
        u32 expected;
    } meshes[] = {{"sphere", scene.getLightSphereMesh(), scene.getLightSphereVertexCount(), 384},
                  {"cone", scene.getLightConeMesh(), scene.getLightConeVertexCount(), 48}};
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.name);
        ASSERT_NE(m.mesh, nullptr);
        EXPECT_EQ(m.vertices, m.expected);
        EXPECT_EQ(m.mesh->mSize, m.expected * sScene::kLightMeshStride);
    }
}

// The layout decides where each element is written, so an empty one gives null and no buffer.
TEST_F(SceneMeshTest, NoLayoutGivesNoMesh) {
    EXPECT_EQ(sScene::createSphereMesh(1, {}), nullptr);
    EXPECT_EQ(sScene::createRoundedBoxMesh(1, {}), nullptr);
    EXPECT_EQ(sScene::createSpindleMesh(1, {}), nullptr);
}

// A package whose object 42 is a vertex format among `values` named value objects (at least 41),
// followed by a value object without a name.
std::vector<u8> packageWithTextures(u32 values) {
    // For 45 values the package has 47 objects: 1 to 41 are named values, 42 is the format, 43 to
    // 46 are the remaining four values and 47 has no name. The unnamed one must not turn into a
    // texture info.
    MfxPackageSpec spec;
    spec.packageVersion = 1;
    u32 named = 0;
    for (u32 index = 1; index <= values + 2; ++index) {
        MfxObjectSpec o;
        if (index == 42) {
            o.kind = ShaderObjectKind::kVertexFormat;
            o.name = "SceneMeshFormat";
            for (u32 i = 0; i < 6; ++i)
                o.elements.push_back({kMeshElementNames[i], kMeshElements[i].mWord});
        } else {
            o.kind = ShaderObjectKind::kValue;
            if (named < values)
                o.name = "gTexture" + std::to_string(named++);
        }
        spec.objects.push_back(o);
    }
    return writeShaderPackage(spec);
}

class SceneTextureInfoTest : public GpuObjectTest {
protected:
    void makeShaders(u32 values) {
        // The old shader system goes before a new one is constructed; assigning over it would have
        // both alive for a moment.
        mShaders.reset();
        auto* package = new rShader2();
        // A failure leaves just this helper, with mShaders empty, and not the test that called it.
        ASSERT_TRUE(shaderfiletest::loadShaderFile(*package, packageWithTextures(values)));
        mShaders = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
    }
    ~SceneTextureInfoTest() override { mShaders.reset(); }

    std::unique_ptr<sShader2> mShaders;
};

// The case of 130 goes past the table's 128 entries, and the surplus must be dropped without
// writing beyond its end.
TEST_F(SceneTextureInfoTest, EveryNamedTextureParameterGetsAnInfoUpTo128) {
    const struct {
        u32 values;
        u32 infos;
    } cases[] = {{45, 45}, {128, 128}, {130, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // Must come before the scene, whose infos are already filled when its constructor returns.
        makeShaders(c.values);
        sScene scene(8);
        ASSERT_EQ(scene.getTextureInfoNum(), c.infos);
        for (u32 i = 0; i < c.infos; ++i) {
            const sScene::TextureInfo& info = scene.getTextureInfo(i);
            // Objects 1-41, then the format at 42, then the rest from 43 on.
            const u32 index = i < 41 ? i + 1 : i + 2;
            // An info keeps the object's index, not its own position. The format at 42 makes the
            // two drift apart: info 40 refers to object 41, but info 41 refers to object 43.
            EXPECT_EQ(info.mParamIndex, index);
            EXPECT_STREQ(info.mName, ("gTexture" + std::to_string(i)).c_str());
            EXPECT_TRUE(info.mEnable);
        }
        // The unused entries keep their defaults.
        if (c.infos < sScene::kTextureInfoCount) {
            EXPECT_EQ(scene.getTextureInfo(c.infos).mName, nullptr);
            EXPECT_EQ(scene.getTextureInfo(c.infos).mParamIndex, 0u);
        }
    }
}

TEST_F(SceneTextureInfoTest, TheUtilityMeshesAreBuiltForTheLayoutOfObject42) {
    makeShaders(50);
    sScene scene(8);
    // The vertex counts show the detail of each mesh: the sphere has three subdivisions, the small
    // sphere two, the rounded box four and the spindle two. The quad has its own stride of 24
    // bytes, made of a 12-byte position, a 4-byte colour and an 8-byte texture coordinate.
    const struct {
        u32 mesh;
        u32 vertices;
        u32 stride;
    } meshes[] = {{sScene::kMeshSphere, 1536, 68},
                  {sScene::kMeshQuad, 4, 24},
                  {sScene::kMeshRoundedBox, 9216, 68},
                  {sScene::kMeshSmallSphere, 384, 68},
                  {sScene::kMeshSpindle, 96, 68}};
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.mesh);
        const nDraw::VertexBuffer* mesh = scene.getUtilityMesh(m.mesh);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->mSize, m.vertices * m.stride);
    }
    EXPECT_EQ(scene.getUtilityMesh(sScene::kMeshNone), nullptr);

    // The quad: position, white, texture coordinate, in strip order.
    nDraw::VertexBuffer* quad = scene.getUtilityMesh(sScene::kMeshQuad);
    const u8* memory = quad->lock(0);
    ASSERT_NE(memory, nullptr);
    // Each row is x, y, z, u, v. The order is top left, bottom left, top right, bottom right, and
    // v runs downwards, so y = 1 goes with v = 0.
    const f32 expected[4][5] = {{-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
    for (u32 v = 0; v < 4; ++v) {
        f32 position[3], uv[2];
        u32 colour;
        std::memcpy(position, memory + 24 * v, 12);
        std::memcpy(&colour, memory + 24 * v + 12, 4);
        std::memcpy(uv, memory + 24 * v + 16, 8);
        EXPECT_EQ(position[0], expected[v][0]) << v;
        EXPECT_EQ(position[1], expected[v][1]) << v;
        EXPECT_EQ(position[2], expected[v][2]) << v;
        EXPECT_EQ(colour, 0xFFFFFFFFu) << v;
        EXPECT_EQ(uv[0], expected[v][3]) << v;
        EXPECT_EQ(uv[1], expected[v][4]) << v;
    }
    // Unlocked but not released, because the scene still owns the quad.
    quad->unlock();
}

// The other four meshes take their layout from the shader package and stay null without one. The
// quad's format does not depend on it.
TEST_F(SceneTextureInfoTest, WithoutAShaderSystemOnlyTheQuadIsMade) {
    sScene scene(8);
    EXPECT_EQ(scene.getTextureInfoNum(), 0u);
    EXPECT_NE(scene.getUtilityMesh(sScene::kMeshQuad), nullptr);
    for (u32 mesh :
         {sScene::kMeshSphere, sScene::kMeshRoundedBox, sScene::kMeshSmallSphere, sScene::kMeshSpindle})
        EXPECT_EQ(scene.getUtilityMesh(mesh), nullptr) << mesh;
}

} // namespace
