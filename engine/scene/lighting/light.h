#pragma once

// The light unit base and the ambient light, as far as the scene system reads them: the light
// word, the light-group mask, colour, bounds, the two shader selectors and the culling handle, and
// the two operations through which a chosen light lights an object. Every light is registered with
// the scene system from its construction to its destruction. The light kinds (infinite, point,
// spot and the others) derive from uLight and fill its operations.

#include "engine/app/unit/unit.h"
#include "engine/core/math/geometry_types.h"
#include "engine/render/scene_system/scene_system.h"

class cDraw;
class rTexture;
using ShaderParamHandle = u32;

class uLight : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uLight)
public:
    // Light word bits.
    static constexpr u32 kShOnly = 1u << 1;              // contributes to approximate lighting
    static constexpr u32 kBounded = 1u << 14;            // a local light: position and range
    static constexpr u32 kBlockSelect = 1u << 15;        // which constant block is current
    static constexpr u32 kApproximateDisable = 1u << 16; // always lit through the exact selector
    static constexpr u32 kPriorityShift = 17;
    static constexpr u32 kKindShift = 8;
    static constexpr u32 kKindMask = 0x3Fu << kKindShift;
    // Kind 0, priority 127.
    static constexpr u32 kInitialWord = 127u << kPriorityShift;
    // What the scene system's light tree reads of a light; installed with the light classes.
    static const SceneLightHooks kSceneHooks;

    // Registers the light with the scene system.
    uLight();
    // Unregisters it and takes its leaf out of the culling tree.
    ~uLight() override;

    // Category 0 when bounded, else 1; priority 255 minus the priority byte.
    void getSortKey(s32* category, s32* priority) override;

    // The light's harmonic contribution at `sphere` (centre, radius) into `out`; false when it
    // gives none (then `out` is not read). Called while the frame records, possibly from several
    // job threads at once: reads the light only. The base gives none.
    virtual bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out);
    // Writes the light into light slot `slot` (0-7) of `ctx`; `approximate` allows the approximate
    // selector. Recording threads, as projectToSH. The base writes nothing.
    virtual void applyParameters(cDraw* ctx, u32 slot, bool approximate);

    // Bits 17 and up of the light word.
    u32 priority() const { return mFlags >> kPriorityShift; }
    u32 priorityByte() const { return (mFlags >> kPriorityShift) & 0xFFu; }
    bool isBounded() const { return (mFlags & kBounded) != 0; }
    void setKind(u32 kind) { mFlags = (mFlags & ~kKindMask) | ((kind << kKindShift) & kKindMask); }

    // The light word. It hides cUnit's flag word, which stays reachable through cUnit's accessors.
    u32 mFlags = kInitialWord;
    u32 mGroup = 1; // light-group mask: bit n = light group n
    Vector4 mColor{1.0f, 1.0f, 1.0f, 0.0f};
    // Shader selectors (parameter handles 1300-1324); 0 when the light has none.
    ShaderParamHandle mFunctionKey = 0;
    ShaderParamHandle mApproxFunctionKey = 0;
    Vector3Pair mBoundingBox{}; // world minimum and maximum, fourth components 0
    Vector4 mBoundingSphere{};  // world centre and radius
    SceneCullHandle mCullHandle{};
};

// The ambient term of a light group, which the scene reads directly: its colour, two attenuation
// factors and its environment cube texture.
class uAmbientLight : public uLight {
    DV_DECLARE_CLASS(uAmbientLight)
public:
    static constexpr u32 kKind = 4;

    uAmbientLight();
    // Drops the light's reference to its cube texture.
    ~uAmbientLight() override;

    // Category 3; priority 255 minus the priority byte.
    void getSortKey(s32* category, s32* priority) override;
    // An ambient light adds nothing to the harmonics: true, all coefficients 0.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    f32 mLightMapAtten = 1.0f;
    f32 mEnvMapAtten = 0.75f;
    rTexture* mpEnvCubeTexture = nullptr; // one reference held; null: the scene's default cube
};
