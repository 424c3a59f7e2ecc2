#pragma once

// Lights that carry a pre-computed environment: the harmonics of a cube map, tinted by the light's
// colour, added to every object the light reaches. The plain kind reaches everything; the point,
// capsule and cuboid kinds fade it out about a sphere, a segment and a rotated box with a soft
// border, and are culled by their bounds. All of them only add to the harmonics: they never get a
// light function key, and nothing of theirs is double-buffered.

#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/soft_box.h"

class cResource;

class uCubeMapLight : public uLight {
    DV_DECLARE_CLASS(uCubeMapLight)
public:
    uCubeMapLight();
    // Drops the light's reference to its cube map.
    ~uCubeMapLight() override;

    void registerProperties(DvPropertyList* list) override;
    // Nothing is double-buffered: the block select stays.
    void move() override {}
    // Clears any key, then the base step; the kinds place their bounds first.
    void lateMove() override;
    // The cube map's coefficients times the colour; false without a cube map.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    // Holds one reference to `texture` and copies its 27 coefficients into floats 0-8 of the three
    // factor groups; the same map again changes nothing. Null drops the map and keeps the
    // coefficients. A resource that is no texture is refused: nothing changes. Game thread.
    void setCubeMap(cResource* texture);
    rTexture* getCubeMap() const { return mpCubeMap; }

    // Red, green and blue coefficients 0-8 in floats 0-8 of each group; floats 9-11 go out with
    // them, and nothing reads them.
    Vector4 FactorR[3] = {};
    Vector4 FactorG[3] = {};
    Vector4 FactorB[3] = {};
    rTexture* mpCubeMap = nullptr; // one reference held
};

class uPointCubeMapLight : public uCubeMapLight {
    DV_DECLARE_CLASS(uPointCubeMapLight)
public:
    uPointCubeMapLight();

    void registerProperties(DvPropertyList* list) override;
    // The box and sphere about mPos out to mEnd, then the base step.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Full up to mStart from mPos to the sphere's surface, falling to 0 at mEnd; false beyond.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    Vector4 mPos{};
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
};

class uCapsuleCubeMapLight : public uCubeMapLight {
    DV_DECLARE_CLASS(uCapsuleCubeMapLight)
public:
    uCapsuleCubeMapLight();

    void registerProperties(DvPropertyList* list) override;
    // The box about both ends widened by mEnd and the sphere about that box, then the base step.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // The point kind's fade over the distance from the segment mPosA-mPosB.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    Vector4 mPosA{};
    Vector4 mPosB{};
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
};

// The box's faces, mCenter and mQuat come from SoftBox.
class uCuboidCubeMapLight : public uCubeMapLight, public SoftBox {
    DV_DECLARE_CLASS(uCuboidCubeMapLight)
public:
    uCuboidCubeMapLight();

    void registerProperties(DvPropertyList* list) override;
    // The box matrices and bounds, then the base step.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Full inside the inner box, fading per axis towards the faces (the axes multiply); 0, and
    // still true, at and beyond a face. The sphere's radius is not used.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    Matrix44 mBoxMatrix;                         // unit cube to box, world
    Matrix44 mBoxMatrixCopy;                     // what mInvBoxMatrix was built from
    Matrix44 mInvBoxMatrix;                      // world to the unit cube; the identity for a flat box
    Vector3 mDecayStart{0.8f, 0.8f, 0.8f, 0.0f}; // fade start per axis, a fraction of the half size
    Vector3 mDecayScale{};                       // 1 / (1 - mDecayStart) per axis, set by lateMove

private:
    // The box matrices, the decay scale and the bounds from the faces, mCenter and mQuat.
    void placeBox();
};
