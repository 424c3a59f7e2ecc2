#pragma once

// Three model units that each change one aspect of their base: the sky model draws under the sky
// shading option with two fog factors, the mirrored model draws with the mirrored culling states
// for a mirroring world matrix, and the plane-clipped model keeps a world-space clip plane attached
// to itself as it moves.

#include "engine/model/base/base_model.h"
#include "engine/model/model_unit.h"

class cResource;

class uModelSky : public uBaseModel {
    DV_DECLARE_CLASS(uModelSky)
public:
    static constexpr u32 kBaseMaps = 2;
    // The sky shading option: option 1203 of switch parameter 1201.
    static constexpr u32 kOptionParameter = 1201;
    static constexpr u32 kSkyOptionHandle = 0xFDD264B3;
    // The constant block the sky shaders read the fog factors from.
    static constexpr u32 kFogBlockParameter = 510;

    uModelSky() = default;
    // Releases the base maps.
    ~uModelSky() override;

    void registerProperties(DvPropertyList* list) override;
    // The base model's draw with the sky option selected and the fog factors set; the option the
    // context had before comes back afterwards, the fog block stays.
    void draw(cDraw* ctx) override;
    // The sky option again once each primitive's material is bound: the material's fog binding
    // puts the fog switch back to the scene's own choice.
    void selectPrimitiveOptions(cDraw* ctx) override;

    cResource* mpBaseMap[kBaseMaps] = {}; // kept for the tools; drawing does not read them
    f32 mLerp = 0.0f;                     // kept for the tools
    f32 mFogMulRate = 1.0f;
    f32 mFogAddRate = 1.0f;
};

class uModelSymmetry : public uBaseModel {
    DV_DECLARE_CLASS(uModelSymmetry)
public:
    // The mirrored shading option: option 1523 of switch parameter 1518.
    static constexpr u32 kOptionParameter = 1518;
    static constexpr u32 kMirroredOptionHandle = 0x261FC5F3;
    // The preset rasterizer states for material cull modes 1 and 2 under a mirroring matrix.
    static constexpr u32 kMirroredCullState[2] = {428, 441};
    uModelSymmetry() = default;
    ~uModelSymmetry() override = default;

    // The base model's primitive loop, drawn mirrored: each primitive with its material's mirrored
    // culling state and the mirrored option; front-to-back sort values come from the depth alone,
    // and local lights are set up whatever the cache mode.
    void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                        s32 cullMask, s32 shadow) override;
    void mirrorPrimitiveMaterial(cDraw* ctx, nDraw::Material* material) override;

    // The cull mode of the material's rasterizer state (its description's bits 3-5); 0 without one.
    static u32 materialCullMode(const nDraw::Material* material);
    // For cull mode 1 or 2 the context's mirrored culling state of that mode; other modes change
    // nothing.
    static void setMirroredCullMode(cDraw* ctx, u32 cullMode);
};

class uModelPlaneClip : public uModel {
    DV_DECLARE_CLASS(uModelPlaneClip)
public:
    uModelPlaneClip() = default;
    ~uModelPlaneClip() override = default;

    void registerProperties(DvPropertyList* list) override;
    // The model's move, then with mEnableClip the plane is moved through the offset point again.
    void move() override;
    // With mEnableClip the model is drawn with the plane as the context's clip plane: only the
    // side the normal points to (normal . p + d >= 0) is kept. The context's plane is put back.
    void draw(cDraw* ctx) override;
    // The world plane in the clip space of `viewProjection` (points as row vectors); false when
    // the matrix has no inverse.
    static bool clipSpacePlane(const Vector4& plane, const Matrix44& viewProjection, f32 out[4]);

    // The plane's normal, normalised unless shorter than 2^-23 (then kept as given); d stays.
    void setPlaneNormal(const Vector3& normal);
    Vector3 getPlaneNormal() const;
    // Stores the offset and puts the plane through the unit's world position plus the offset.
    void setPlaneOffset(const Vector3& offset);
    Vector3 getPlaneOffset() const;

    bool mEnableClip = false;
    // A point of the plane relative to the unit's world position, in world axes.
    Vector3 mPlaneOffset{};
    // Normal x, y, z and d: points p with normal . p + d = 0, in world space.
    Vector4 mPlane{0.0f, 1.0f, 0.0f, 0.0f};

private:
    // d from the translation row of mWmat and the offset.
    void attachPlane();
};
