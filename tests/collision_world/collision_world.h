#pragma once

#include "engine/collision/height_field.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/units/scroll_collision_sbc.h"
#include "engine/model/model_unit.h"

#include <memory>
#include <vector>

// A collision system holding seeded fixture meshes (some still without a matrix, some placed by a
// random rotation and translation) and a level height field below them, with every face and
// cell triangle also kept in world space so that tests can work out answers by brute force.
namespace collision_world {

struct WorldSpec {
    u32 triangles = 200;
    u32 bodies = 4; // 0: no static bodies
    u32 seed = 1;
    // Bodies 1, 3, 5 ... get a random rotation and translation.
    bool transformed = true;
    // Faces 2k and 2k + 1 of a part form one two-face primitive sharing an edge.
    bool quads = false;
    u16 fieldCells = 8;
    f32 span = 60.0f;
    // A scroll-collision unit of this many sphere entries, placed by a random rigid transform when
    // `transformed` is set.
    u32 scrollSpheres = 0;
    // A dynamic body of this many triangles in one part; above 1000 the part has four sections.
    u32 dynamicTriangles = 0;
    // A static-body unit (`sbcUnit`) of a flat 4 x 4 square following `sbcOwner`, placed above
    // the rest of the world and applied by one collision move.
    bool sbcUnit = false;
};

struct WorldTriangle {
    Vector3 v[3];
    Vector3 n; // unit, the side a one-sided test is hit from
    s32 body;  // -1 for a height-field cell, -2 for a dynamic-body triangle
};

// A scroll-collision unit's sphere entry, in world space.
struct WorldSphere {
    Vector3 centre;
    f32 r;
};

class World {
public:
    explicit World(const WorldSpec& spec);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    sCollision system;
    std::vector<std::unique_ptr<rCollision>> meshes;
    rCollisionHeightField field;
    std::vector<u32> bodies;
    std::vector<WorldTriangle> triangles;
    s32 fieldHandle = -1;
    bool loaded = false;

    // Set up directly through the members, in the tables' trees.
    std::unique_ptr<uScrollCollisionGeometry> scrollUnit;
    std::vector<WorldSphere> spheres;
    std::unique_ptr<uModel> dynamicOwner;
    std::unique_ptr<uDynamicSbc> dynamicBody;
    std::vector<Vector3> dynamicVertices;
    std::vector<uDynamicSbc::Triangle> dynamicTriangles;
    std::vector<u32> dynamicIndex;
    std::vector<SbcAttribute> dynamicAttributes;
    uDynamicSbc::DscPart dynamicList;
    uDynamicSbc::DynamicSbcPart dynamicPart;
    std::vector<AabbRecord> dynamicLeafBoxes;
    std::vector<std::unique_ptr<cBVHCollision>> dynamicTrees;
    // The owner moves on line 2, the unit after it on line 5. The square's two triangles are listed
    // in `triangles` (body: the unit's handle) where the owner first placed them.
    std::unique_ptr<rCollision> sbcMesh;
    std::unique_ptr<uModel> sbcOwner;
    std::unique_ptr<uScrollCollisionSbc> sbcUnit;

private:
    void addScrollUnit(const WorldSpec& spec, u32& state);
    void addDynamicBody(const WorldSpec& spec, u32& state);
    void addSbcUnit(const WorldSpec& spec, u32& state);
};

// The nearest crossing of p0-p1 over every sphere entry, as a fraction of the segment; FLT_MAX when
// none. A segment starting inside a sphere crosses it where it leaves it.
f32 nearestSphereCrossing(const World& world, const Vector3& p0, const Vector3& p1);

// The nearest crossing of p0-p1 over every world triangle by a plain ray-triangle test, as a
// fraction of the segment; FLT_MAX when none. One-sided skips triangles seen from behind.
f32 nearestCrossing(const World& world, const Vector3& p0, const Vector3& p1, bool twoSided,
                    s32* which = nullptr);

// A random rigid transform (row vectors, row 3 the translation).
Matrix44 randomRigid(u32& state, f32 reach);
f32 random01(u32& state);

} // namespace collision_world
