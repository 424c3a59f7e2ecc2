#pragma once

// The lights without a position: the infinite (directional) light, lit per pixel; the hemisphere
// light, a sky and a ground colour; and the back light, which shines from straight ahead of the
// viewer. The last two only add to the harmonics. None is bounded.

#include "engine/scene/lighting/light.h"

class uInfiniteLight : public uLight {
    DV_DECLARE_CLASS(uInfiniteLight)
public:
    static constexpr u32 kKind = 1;
    // The approximate block puts the light this far along mDir, standing in for infinity.
    static constexpr f32 kApproximateDistance = 1000000000.0f;

    uInfiniteLight();
    ~uInfiniteLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    // The current blocks and the function keys, then the base step.
    void lateMove() override;
    // A directional light along mDir with the plain colour.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    Vector4 mDir{0.0f, 0.0f, 1.0f, 0.0f}; // from the scene towards the light; not normalised
};

class uHemiSphereLight : public uLight {
    DV_DECLARE_CLASS(uHemiSphereLight)
public:
    uHemiSphereLight();
    ~uHemiSphereLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    // Nothing is double-buffered: the block select stays.
    void move() override {}
    // mColor from mDir's side, mRevColor from the other.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    Vector4 mRevColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 mDir{0.0f, 1.0f, 0.0f, 0.0f};
};

class uBackLight : public uLight {
    DV_DECLARE_CLASS(uBackLight)
public:
    uBackLight();
    ~uBackLight() override = default;

    void move() override {}
    // A directional light along the context's viewing direction.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;
};
