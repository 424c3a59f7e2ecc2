#pragma once

// The facial animation unit: poses the face joints of a model unit from a facial pattern and a
// facial animation. Every frame it puts the pattern's joints into their neutral pose, adds each
// expression's difference from it times the expression's weight, turns the eyes by the eye-angle
// tracks, has the model recompute its joint matrices and advances its frame. It draws nothing.
//
// Animation tracks: 0 to 3 the eye angles (right x, y; left x, y) in radians, track e + 3 (e >= 1)
// the weight of expression e. A track without keys reads 0.

#include "engine/app/facial_animation.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class rFacialPattern;
class uModel;

// The neutral values of one pattern entry, as last applied or recorded.
struct FacialPatternBase {
    Vector4 mQuat;
    Vector3 mTrans;
    Vector3 mScale;
};
static_assert(sizeof(FacialPatternBase) == 48);

// One pattern entry as the expression pass reads it, decoded once a frame.
struct FacialEntryView;

class uFacial : public cUnit {
    DV_DECLARE_CLASS(uFacial)
public:
    static constexpr u32 kEyeTracks = 4;
    // The first expression track; the track before it triggers the neutral pass.
    static constexpr u32 kFirstExpressionTrack = 4;

    uFacial();
    // Frees the buffers and drops the references to both resources.
    ~uFacial() override;

    void* query(u32 what) override;
    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // Poses the model's face, then advances the frame. Without model, pattern or animation
    // nothing happens and the frame stands.
    void move() override;
    void draw(cDraw* recorder) override { (void)recorder; }
    // The animation's path after its last backslash; the class name without an animation.
    const char* getName() override;

    // Not counted; dropped once the model starts dying.
    void setModel(uModel* model);
    uModel* getModel() const;
    // Each holds one reference to the resource; a change rebuilds the buffers.
    void setPattern(rFacialPattern* pattern);
    void setAnimation(rFacialAnimation* animation);
    rFacialPattern* getPattern() const { return mpPattern; }
    rFacialAnimation* getAnimation() const { return mpAnimation; }

    // Sets the frame and searches every track's key index from it.
    void setFrame(f32 frame);
    f32 getFrame() const { return mFrame; }
    // The animation's eye joint numbers; -1 (right) and 0 (left) without an animation.
    s32 getEyeJointNumRight() const;
    s32 getEyeJointNumLeft() const;

    // Expressions the animation has tracks for (its track count less four, at least 0).
    u32 getExpressionNum() const;
    // The weight of expression e (1 to getExpressionNum()) at the current frame; 0 for another
    // number, without an animation or buffers, and for a track without keys.
    f32 getExpressionWeight(u32 expression) const;
    // The value of track t at the current frame (0 as for weights).
    f32 getTrackValue(u32 track) const;
    // The current key index of track t; 0 past the tracks or without buffers.
    u32 getKeyIndex(u32 track) const;

    f32 mSpeed = 1.0f; // frames per unit of delta time
    bool mLoop = true;
    bool mPause = false;

private:
    // Reallocates the neutral records and key indices for the current pattern and animation, or
    // frees them when either is missing.
    void rebuildBuffers();
    void freeBuffers();
    // True when the buffers match the current resources' sizes (they are rebuilt otherwise).
    bool buffersReady();
    void applyNeutralPose(uModel* model);
    // Decodes every pattern entry and finds its joint, for the expression passes of this frame.
    void refreshEntryViews(uModel* model);
    void applyExpression(uModel* model, u32 expression, f32 weight);
    // The same for entry i alone, through the pattern's checked accessors: for entries whose
    // values do not all lie in the block.
    void applyExpressionEntry(uModel* model, u32 i, u32 expression, f32 weight);
    void applyEye(uModel* model, s32 jointNo, u32 trackX, u32 trackY);
    void advanceFrame();

    UnitRef mpModel;
    rFacialPattern* mpPattern = nullptr;
    rFacialAnimation* mpAnimation = nullptr;
    FacialPatternBase* mpPatternBase = nullptr;
    FacialEntryView* mpEntryView = nullptr; // mPatternNum of them, beside mpPatternBase
    u32 mPatternNum = 0;
    f32 mFrame = 0.0f;
    u32* mpKeyIndex = nullptr;
    // Tracks mpKeyIndex was made for; the buffers exist while mBuffersMade.
    u32 mKeyIndexNum = 0;
    bool mBuffersMade = false;
};
