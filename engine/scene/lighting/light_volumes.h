#pragma once

// The light volumes of deferred lighting: what a light records into the light buffers. A light
// without a range lights the whole screen; the others draw a mesh around the space they reach, in
// one pass when the camera is outside and the mesh is small on screen, else with a stencil pass
// first so that only the pixels inside the volume are lit.

#include "engine/geometry/geometry_shapes.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/light_volume_shapes.h"

class FullScreenLightVolume final : public LightVolume {
public:
    void update(uLight* light) override;
    bool cull(cDraw* ctx, uLight* light) override;
    void draw(cDraw* ctx, uLight* light, bool lightPrepass) override;
};

class MeshLightVolume : public LightVolume {
public:
    MeshLightVolume();

    void update(uLight* light) override;
    // Skips a light outside the view or faded out; writes its fade and depth range.
    bool cull(cDraw* ctx, uLight* light) override;
    void draw(cDraw* ctx, uLight* light, bool lightPrepass) override;

    virtual void updateShape(uLight* light) = 0;
    virtual const Matrix44& getWorldMatrix() const = 0;
    // Whether the volume reaches the box around the eye and the near plane.
    virtual bool isCameraInside(cDraw* ctx, uLight* light) = 0;
    virtual void drawMesh(cDraw* ctx) = 0;

    // The box of the current view's camera: its axes and eye, the near plane's half size and depth.
    void updateCameraBox(cDraw* ctx);

    ObbRecord mCameraBox;
};

// The light's world box, for the kinds without a shape of their own.
class BoxLightVolume final : public MeshLightVolume {
public:
    void updateShape(uLight* light) override;
    const Matrix44& getWorldMatrix() const override { return mBoxMatrix; }
    bool isCameraInside(cDraw* ctx, uLight* light) override;
    void drawMesh(cDraw* ctx) override;

    alignas(16) Matrix44 mBoxMatrix = identityMatrix();
};

class PointLightVolume final : public MeshLightVolume {
public:
    void updateShape(uLight* light) override;
    const Matrix44& getWorldMatrix() const override { return mShape.getWorldMatrix(); }
    bool isCameraInside(cDraw* ctx, uLight* light) override;
    void drawMesh(cDraw* ctx) override { mShape.drawMesh(ctx); }

    LightSphereVolume mShape;
};

class SpotLightVolume final : public MeshLightVolume {
public:
    void updateShape(uLight* light) override;
    const Matrix44& getWorldMatrix() const override { return mShape.getWorldMatrix(); }
    bool isCameraInside(cDraw* ctx, uLight* light) override;
    void drawMesh(cDraw* ctx) override { mShape.drawMesh(ctx); }

    LightConeVolume mShape;
};

// The oriented box around a capsule or a cuboid light.
class OrientedBoxLightVolume : public MeshLightVolume {
public:
    OrientedBoxLightVolume();

    const Matrix44& getWorldMatrix() const override { return mVolumeMatrix; }
    bool isCameraInside(cDraw* ctx, uLight* light) override;
    void drawMesh(cDraw* ctx) override;

    // The box from its three unit axes (rows 0-2 of `axes`), half extents and centre.
    void setBox(const Matrix44& axes, const Vector3& extent, const Vector3& centre);

    ObbRecord mVolumeBox;
    alignas(16) Matrix44 mVolumeMatrix = identityMatrix();
};

class CapsuleLightVolume final : public OrientedBoxLightVolume {
public:
    void updateShape(uLight* light) override;
};

class CuboidLightVolume final : public OrientedBoxLightVolume {
public:
    void updateShape(uLight* light) override;
};

// The unit cube the box kinds draw: eight corners, twelve outward-facing triangles.
namespace LightVolumeCube {
inline constexpr f32 kVertices[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                        {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
inline constexpr u16 kIndices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                     4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
} // namespace LightVolumeCube
