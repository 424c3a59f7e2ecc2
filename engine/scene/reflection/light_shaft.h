#pragma once

// The light shaft: the volume of a light-space frustum (a projector at mPosition aimed at mLookAt,
// set up as the texture projector's perspective frustum) drawn in pass 16 as a closed polyhedron,
// whose shader marches through it with the cookie texture and a fade over distance. Where the
// camera's near plane cuts the frustum the cut is closed by a cap. No update of its own.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rTexture;
class uCoord;

// The shaft volume of one draw: the eight corners, the cap points where the camera's near plane
// crosses the edges, and the triangle-list indices (corners 0-7, cap point k at 8 + k).
struct LightShaftVolume {
    static constexpr u32 kMaxCapPoints = 6;
    static constexpr u32 kMaxIndices = 6 * 9 + (kMaxCapPoints - 2) * 3;
    Vector4 corners[8];
    Vector4 cap[kMaxCapPoints];
    u32 capCount = 0;
    bool behind[8] = {};
    u16 indices[kMaxIndices] = {};
    u32 indexCount = 0;
    u32 vertexCount() const { return 8 + capCount; }
};

// Corners of the frustum of `viewProjection`'s inverse: near face (-1, -1), (1, -1), (1, 1),
// (-1, 1), then far face (1, -1), (-1, -1), (-1, 1), (1, 1). A singular matrix uses the identity.
void lightShaftCorners(const Matrix44& viewProjection, Vector4 out[8]);
// The volume clipped by the plane within `near` + 1 of `eye` along `viewDirection`: corners on
// the eye's side are dropped and the cut closed. All eight behind leaves no indices.
void buildLightShaftVolume(const Vector4 corners[8], const Vector4& viewDirection, const Vector4& eye,
                           f32 near, LightShaftVolume& out);

class uLightShaft : public cUnit {
    DV_DECLARE_CLASS(uLightShaft)
public:
    // Every default; draw mode 1.
    uLightShaft();
    // Releases the cookie texture.
    ~uLightShaft() override;

    void registerProperties(DvPropertyList* list) override;
    // The volume, only inside a tag whose flags have bit 0 (the main view).
    void draw(cDraw* context) override;

    // The projector's position and aim with the parents applied.
    Vector3 position() const;
    Vector3 lookAt() const;
    // World to light clip space: the look-at view (up z when the aim is vertical) times the
    // perspective of mLSFov and mLSAspect; a far not beyond the near is the near + 1.
    Matrix44 viewProjection() const;
    // Rows 0-15 of the constant block into `out` (64 floats; the fourth words of rows 4, 5, 6, 14
    // and 15 are left as they are).
    void writeConstants(const LightShaftVolume& volume, const Matrix44& viewProjection, const Vector4& eye,
                        f32* out) const;

    // Take the new reference before the old one goes: setting the same texture keeps it.
    void setCookieTexture(rTexture* texture);
    rTexture* getCookieTexture() const { return mpCookieTexture; }
    // A unit that is no uCoord (or null) clears the parent.
    void setPositionParent(cUnit* unit);
    void setLookAtParent(cUnit* unit);
    uCoord* getPositionParent() const;
    uCoord* getLookAtParent() const;

    u32 mNumPlane = 16; // the filter shader the draw selects
    Vector3 mPosition{0.0f, 200.0f, 0.0f, 0.0f};
    Vector3 mLookAt{0.0f, 0.0f, 0.0f, 0.0f};
    f32 mLSNear = 10.0f;
    f32 mLSFar = 200.0f;
    f32 mLSFov = 30.0f; // degrees, vertical
    f32 mLSAspect = 1.0f;
    rTexture* mpCookieTexture = nullptr; // one reference held
    UnitRef mpPositionParent;
    s32 mPositionParentNo = -1;
    UnitRef mpLookAtParent;
    s32 mLookAtParentNo = -1;
    f32 mDecayStart = 150.0f;
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 mRegion{0.0f, 0.0f, 1.0f, 1.0f}; // cookie left, top, right, bottom
};
