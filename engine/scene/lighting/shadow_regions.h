#pragma once

// The shadow-region kinds: a sphere about a point, a cone, the space about a segment and an
// oriented box. Each places itself in its late move (through its parent's joint matrix when it has
// one) and then answers how strongly it covers a drawn object's bounding sphere.

#include "engine/scene/lighting/shadow.h"
#include "engine/scene/lighting/soft_box.h"

class uPointShadowRegion : public uShadowRegion {
    DV_DECLARE_CLASS(uPointShadowRegion)
public:
    uPointShadowRegion();

    // Adds "mPos" and "Attenuation".
    void registerProperties(DvPropertyList* list) override;
    // World centre, sphere and bounds, then the parent check.
    void lateMove() override;
    // mIntensity up to mStart from the centre to the sphere's surface, falling to 0 at mEnd.
    f32 getIntensity(const f32 sphere[4]) override;

    Vector3 mPos{};      // in the parent's frame (world without a parent)
    Vector3 mWorldPos{}; // set by lateMove
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
};

class uSpotShadowRegion : public uShadowRegion {
    DV_DECLARE_CLASS(uSpotShadowRegion)
public:
    uSpotShadowRegion();

    // Adds the aim and "Attenuation".
    void registerProperties(DvPropertyList* list) override;
    // Drops a dead target, then world apex, axis, sphere and bounds, then the parent check.
    void lateMove() override;
    // The point falloff times a soft rim mSpread degrees wide inside the cone's edge.
    f32 getIntensity(const f32 sphere[4]) override;

    Vector3 mPos{};                       // apex in the parent's frame
    Vector3 mTargetPos{0.0f, 0.0f, 1.0f}; // aim point in the target's frame (target mode)
    Vector3 mDir{0.0f, 0.0f, 1.0f};       // axis in the parent's frame (otherwise)
    Vector3 mWorldPos{};                  // set by lateMove
    Vector3 mWorldDir{0.0f, 0.0f, 1.0f};  // set by lateMove; not normalised outside target mode
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;  // also the cone's length
    f32 mCone = 30.0f;   // full opening angle, degrees
    f32 mSpread = 10.0f; // soft band at the rim, degrees
    bool mTargetMode = false;
    uCoord* mpTarget = nullptr; // not owned; places mTargetPos
    s32 mTargetNo = -1;

private:
    Link mTargetLink;
};

class uCapsuleShadowRegion : public uShadowRegion {
    DV_DECLARE_CLASS(uCapsuleShadowRegion)
public:
    uCapsuleShadowRegion();

    // Adds the two end points and "Attenuation".
    void registerProperties(DvPropertyList* list) override;
    // The parent check, world end points, bounds about them and their sphere, the check again.
    void lateMove() override;
    // The point falloff over the distance from the segment.
    f32 getIntensity(const f32 sphere[4]) override;

    Vector3 mPosA{}; // end points in the parent's frame
    Vector3 mPosB{};
    Vector3 mWorldPosA{}; // set by lateMove
    Vector3 mWorldPosB{};
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
};

class uCuboidShadowRegion : public uShadowRegion, public SoftBox {
    DV_DECLARE_CLASS(uCuboidShadowRegion)
public:
    uCuboidShadowRegion();

    // Adds the box, "Adjust center" and "Attenuation".
    void registerProperties(DvPropertyList* list) override;
    // Box, world and inverse matrices, decay ranges, sphere and bounds, then the parent check.
    void lateMove() override;
    // Full inside the inner box, fading per axis towards the faces (the axes multiply); the
    // sphere's radius is not used.
    f32 getIntensity(const f32 sphere[4]) override;

    // The box's faces, mCenter (in the parent's frame) and mQuat come from SoftBox.
    Matrix44 mBoxMatrix;      // unit cube to box, parent's frame
    Matrix44 mWorldMatrix;    // unit cube to box, world
    Matrix44 mInvWorldMatrix; // world to the unit cube
    Vector3 mDecayStart{0.8f, 0.8f, 0.8f};
    Vector3 mInvDecayRange{}; // 1 / (1 - mDecayStart) per axis, set by lateMove
};
