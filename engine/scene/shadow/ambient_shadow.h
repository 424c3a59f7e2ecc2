#pragma once

// An ambient shadow projected into a volume: straight down onto the ground (orthographic) or from
// a point along a direction (perspective), optionally shaped by a texture. Each frame the unit draws
// the projector's clip box into the scene's ambient mask (pass 10); the box's shaders read the
// scene's depth and the projector's transforms. It may follow a unit or one of its joints.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rTexture;
class uCoord;

class uAmbientShadow : public cUnit {
    DV_DECLARE_CLASS(uAmbientShadow)
public:
    static constexpr u32 kProjectionGround = 0;
    static constexpr u32 kProjectionPerspective = 1;
    static constexpr u32 kMaxMaskGroup = 3; // four output groups of the ambient mask
    // The clip box: one strip over its six faces, joined by repeated indices.
    static constexpr u32 kBoxIndexCount = 18;
    static constexpr u16 kBoxIndices[kBoxIndexCount] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};
    static constexpr u32 kBoxWords = 38; // of the box block

    uAmbientShadow();
    // Releases the texture.
    ~uAmbientShadow() override;

    void registerProperties(DvPropertyList* list) override;
    // The world position and direction, through the parent (or its joint) while it lives.
    void lateMove() override;
    // With a bound scene that has an ambient mask: one box of 8 vertices and 18 indices in pass 10.
    // A shape texture without its device texture records nothing that frame (counted in
    // mSkippedFrames).
    void draw(cDraw* ctx) override;

    // The projector matrices P (world to the projector's clip space).
    void buildGroundProjection(Matrix44& out) const;
    void buildPerspectiveProjection(Matrix44& out) const;
    // P by mProjectionType; the identity for a type that is neither.
    Matrix44 projection() const;

    // Kept in 0-3: a larger group has no output state.
    void setAmbientMaskGroup(u32 group);
    u32 getAmbientMaskGroup() const { return mAmbientMaskGroup; }

    Vector4 mPos{};                       // local to the parent when there is one
    Vector4 mDir{0.0f, 0.0f, 1.0f, 0.0f}; // the perspective direction, local to the parent
    uCoord* mpParent = nullptr;
    s32 mParentNo = -1; // the parent's joint; -1 its own matrix
    Vector4 mWorldPos{};
    Vector4 mWorldDir{0.0f, 0.0f, 1.0f, 0.0f}; // not normalised
    u32 mProjectionType = kProjectionGround;
    u32 mAmbientMaskGroup = 0;
    u32 mBlendType = 0;
    u32 mPriority = 4096;
    rTexture* mpTexture = nullptr; // one reference held; replaces the spread variant
    f32 mSize = 50.0f;             // of the ground projection, world units
    f32 mFov = 30.0f;              // degrees, vertical
    f32 mStart = 1.0f;
    f32 mEnd = 100.0f;
    f32 mStartDecay = 10.0f;
    f32 mEndDecay = 50.0f;
    f32 mSpread = 0.0f;
    f32 mIntensity = 1.0f;
    // Frames whose draw recorded nothing because the shape texture had no device texture.
    u32 mSkippedFrames = 0;

private:
    // The parent while it exists and lives (a deleted, dying or non-placed one clears the field).
    uCoord* followParent();

    UnitRef mParentRef;
    const uCoord* mParentSeen = nullptr; // the pointer mParentRef was taken for
};
