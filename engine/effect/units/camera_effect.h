#pragma once

// A particle effect that travels with the camera showing it: every frame its frame is put at that
// camera's position, turned along its view direction, so falling snow or dust stays about the
// viewer. With mRepeatFlag it also keeps each generator's particles inside the generator's
// emission box, wrapping a particle that leaves one face back in at the opposite one.

#include "engine/effect/unit/effect_unit.h"

class uCameraEffect : public uEffect {
    DV_DECLARE_CLASS(uCameraEffect)
public:
    // Follows the joints' recompute rule of "ConstUpdateMode" from the start.
    uCameraEffect();
    ~uCameraEffect() override = default;

    // "Camera Parmeter" with the two flags, then the effect's own list.
    void registerProperties(DvPropertyList* list) override;
    // The effect's update, then the wrap (with mRepeatFlag, never in unit-generator mode).
    void lateMove() override;
    void draw(cDraw* context) override { uEffect::draw(context); }
    // mLmat from mQuat and the local offset mOfs; mBaseMatrix = mLmat x the frame of the first
    // camera of the unit's draw views (the identity without one); mPos its translation; mWmat the
    // same with rows 0-2 scaled by mScale. A parent is not followed.
    void updateWorldMatrix() override;
    // Each enabled generator's live particles outside its emission half sizes (the box shape's x,
    // y and z, in the generator's scaled frame) moved by the box's size back inside, both position
    // halves by the same shift; the rest of each particle is left alone.
    void wrapParticles();

    bool mRepeatFlag = false;
    // The camera frame by yaw and pitch (its X axis kept level) instead of the shortest turn of +Z.
    bool mYAngleFlag = false;
};

// The rotation (rows 0-2, no translation) that turns +Z onto `direction`: by yaw and pitch with
// `yawPitch`, else by the shortest turn (a half turn about -Y for a direction straight along -Z).
Matrix44 cameraEffectRotation(const Vector3& direction, bool yawPitch);
// An angle in radians into [-pi, pi), as the yaw-pitch frame wraps its angles.
f32 wrapCameraEffectAngle(f32 angle);
