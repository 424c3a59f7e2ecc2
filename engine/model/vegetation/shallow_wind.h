#pragma once

// The shallow-water wind field: the air as a thin layer of variable depth over a flat floor. The
// generators' kicks gather in a decaying force buffer whose vertical part raises or lowers the
// depth; height differences accelerate a flow on a staggered grid, the flow carries depth and
// velocity along, and the horizontal velocities are what getWindAt reads. Properties, generators,
// placement and queries are uWind's.

#include "engine/model/vegetation/wind_field.h"

class uShallowWind : public uWind {
    DV_DECLARE_CLASS(uShallowWind)
public:
    static constexpr f32 kRestDepth = 50.0f;
    static constexpr f32 kMaxDepth = 10000.0f;

    // A 40 x 40 grid at rest; the buffers come with init.
    uShallowWind();
    ~uShallowWind() override;

    // Rebuilds the output and force buffers and the layer arrays, at rest (depth 50, no flow).
    void init() override;
    // Advection, depth and velocity updates, borders held at the reference height, then the output.
    void stepField() override;
    // Decays the force buffer, kicks it, and adds its vertical part to the interior depths.
    void applyGenerators() override;

    // The layer arrays (nx x nz, indexed like the cells), null before init. The x velocity of a
    // cell sits on the face it shares with the previous column, the z velocity on the one it shares
    // with the previous row.
    const f32* surfaceHeight() const { return mpSurface; }
    const f32* floorHeight() const { return mpFloor; }
    const f32* depth() const { return mpDepth; }
    const f32* velocityX() const { return mpVelocityX; }
    const f32* velocityZ() const { return mpVelocityZ; }
    f32 referenceHeight() const { return mReferenceHeight; }

    // Solver constants, fixed per instance.
    f32 mTimeStep = 0.016f;
    f32 mGravity = -9.8f;
    f32 mGridScale = 1.0f; // multiplies every displacement and gradient term
    f32 mAmbientVelocityX = 0.0f;
    f32 mAmbientVelocityZ = 0.0f;

private:
    static constexpr u32 kArrays = 8;

    void freeLayer();
    // Whether the grid has interior cells (at least 3 rows and 3 columns) and its arrays exist.
    bool hasInterior() const;
    // One semi-Lagrangian pass: every interior cell of `field` traced back along its velocity
    // (`velocityOf` gives (vx, vz) at an index), sampled into `scratch`, then copied back.
    template <class VelocityOf> void advect(f32* field, f32* scratch, VelocityOf velocityOf);
    f32 sampleBilinear(const f32* field, f32 row, f32 column) const;
    void advectLayer();

    f32* mpArrays[kArrays] = {};
    f32* mpSurface = nullptr;
    f32* mpFloor = nullptr;
    f32* mpDepth = nullptr;
    f32* mpVelocityX = nullptr;
    f32* mpVelocityZ = nullptr;
    f32* mpDepthScratch = nullptr;
    f32* mpVelocityXScratch = nullptr;
    f32* mpVelocityZScratch = nullptr;
    f32 mReferenceHeight = kRestDepth; // level imposed at the borders
};
