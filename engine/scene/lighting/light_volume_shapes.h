#pragma once

// The space a point or a spot light reaches, as the light volumes and the point and spot shadows use
// it: a world matrix that lays the scene system's unit mesh over the volume, an exact shape to test
// boxes against, and the mesh's draw. The meshes are coarse, so both volumes widen them across by
// 1 / cos 22.5 degrees, which keeps the lit space inside the drawn mesh.

#include "engine/core/math/geometry_types.h"
#include "engine/core/math/vector_math.h"

class cDraw;
struct ObbRecord;

class LightVolumeShape {
public:
    // How much the unit meshes are widened across.
    static constexpr f32 kMeshEnlargement = 1.0823922f;

    virtual ~LightVolumeShape() = default;
    // The unit mesh to world.
    virtual const Matrix44& getWorldMatrix() const = 0;
    // One draw of the mesh with the context's current state; nothing without the scene system.
    virtual void drawMesh(cDraw* ctx) const = 0;
    // Whether the oriented box touches the exact shape.
    virtual bool intersects(const ObbRecord& box) const = 0;
};

class LightSphereVolume : public LightVolumeShape {
public:
    void update(const Vector3& centre, f32 radius);

    const Matrix44& getWorldMatrix() const override { return mWorldMatrix; }
    void drawMesh(cDraw* ctx) const override;
    bool intersects(const ObbRecord& box) const override;

    alignas(16) Matrix44 mWorldMatrix = identityMatrix();
    f32 mSphere[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // centre, radius
};

class LightConeVolume : public LightVolumeShape {
public:
    LightConeVolume();

    // `direction` of unit length; `coneAngle` the full angle in degrees; `range` the length.
    void update(const Vector3& apex, const Vector3& direction, f32 coneAngle, f32 range);

    const Matrix44& getWorldMatrix() const override { return mWorldMatrix; }
    void drawMesh(cDraw* ctx) const override;
    bool intersects(const ObbRecord& box) const override;

    alignas(16) Matrix44 mWorldMatrix = identityMatrix();
    // A square frustum around the cone, its near plane through the apex.
    Frustum mFrustum;
};

// The rotation (x, y, z, w) taking the unit vector `from` onto the unit vector `to` along the
// shortest arc; when they are nearly opposite, the half turn about the unit `halfTurnAxis`.
Vector4 shortestArc(const Vector3& from, const Vector3& to, const Vector3& halfTurnAxis);
