#pragma once

// The grass winds, as far as the scene system reads them: a travelling wave of wind (amplitude,
// frequency, phase reached) over a region, with a kind word, a wind group and a priority, and the
// queries through which consumers read its region and its shader rows. Every wind is registered
// with the scene system from its construction to its destruction; point and line winds also keep
// the handle of their leaf in the scene's wind tree.
//
// The kinds' own fields (directions, points, attenuations, parents, swing oscillators) and their
// moves come with the rest of the vegetation subsystem.

#include "engine/core/math/geometry_types.h"
#include "engine/model/vegetation/grass_effect.h"
#include "engine/render/scene_system/scene_system.h"

class uGrassWind : public uGrassEffect {
    DV_DECLARE_ABSTRACT_CLASS(uGrassWind)
public:
    // Kind words (mEffectType); callers select winds by a mask of them.
    static constexpr u32 kDirectional = 1;
    static constexpr u32 kPoint = 2;
    static constexpr u32 kLine = 4;
    static constexpr u32 kGlobal = 0;
    // What the scene system's wind tree reads of a wind; installed with the wind classes.
    static const SceneWindHooks kSceneHooks;

    // Registers the wind with the scene system.
    uGrassWind();
    // Unregisters it and takes its leaf out of the wind tree.
    ~uGrassWind() override;

    // Category 7 (local winds), priority 255 minus the low 8 bits of mPriority.
    void getSortKey(s32* category, s32* priority) override;

    // Each query writes `out` and returns it. They only read the wind; recording threads may ask.
    // The field's world box (minimum, maximum; fourth components 0). The base leaves `out` alone.
    virtual Vector3Pair* getBounds(Vector3Pair* out);
    // The wind's centre row and axis row for the shaders. The base: all zero.
    virtual Vector4* getCenter(Vector4* out);
    virtual Vector4* getAxis(Vector4* out);
    // The wind's scene-tree handle, or null for winds that are never in the tree (directional and
    // global winds, and the base).
    virtual SceneCullHandle* getTrailer();

    u32 priorityByte() const { return mPriority & 0xFFu; }

    u32 mEffectType = kGlobal; // set by each kind
    f32 mAmplification = 100.0f;
    f32 mFrequency = 1.0f;
    f32 mPhase = 1.0f;
    f32 mElapsedPhase = 0.0f;
    u32 mWindGroup = 1; // a consumer's group mask must share a bit

protected:
    // Filled by the scene when a point or line wind enters the wind tree.
    SceneCullHandle mCullHandle{};
};

// A plane wave everywhere in the world.
class uGrassWindDirection : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindDirection)
public:
    uGrassWindDirection();

    // Category 8 (directional winds).
    void getSortKey(s32* category, s32* priority) override;
    // Everywhere: -10000 to 10000 on each axis.
    Vector3Pair* getBounds(Vector3Pair* out) override;
};

// A radial wave around a point.
class uGrassWindPoint : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindPoint)
public:
    uGrassWindPoint();

    // mBounds.
    Vector3Pair* getBounds(Vector3Pair* out) override;
    SceneCullHandle* getTrailer() override { return &mCullHandle; }

    Vector3Pair mBounds{}; // world box of the field
};

// A radial wave around a segment.
class uGrassWindLine : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindLine)
public:
    uGrassWindLine();

    // mBounds.
    Vector3Pair* getBounds(Vector3Pair* out) override;
    SceneCullHandle* getTrailer() override { return &mCullHandle; }

    Vector3Pair mBounds{}; // world box of the capsule
};

// The wind of a grid wind unit, without a region of its own.
class uGrassWindGlobal : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindGlobal)
public:
    uGrassWindGlobal();
};
