#pragma once

// The "effect-follow" scene of apprun: a model whose joints 1 and 2 swing about its root joint 0 at
// (0, 0), kFollowArm units away, joint 1 starting along +x and joint 2 along -x, each turning
// kFollowDegreesPerFrame a frame (joint 2 the other way). An effect of two elements of the test
// kind rides them: its list's joint 0 on the model's joint 1, its joint 1 on joint 2, both with no
// offset; it is a child of the model, moved in the line after it, with end type 1 (ends at the
// life's end) and a life of the run's frames, so it rides the joints the whole run and ends in its
// last frame (a run until the window closes gives it no life's end). Every kFollowPrintEvery
// frames it prints
//   "effect-follow frame F: slots 2 largest distance D"
// D the largest distance (three places) between a slot's position and its joint's world
// translation: 0.000 while the slots follow. The frame the effect ends it prints
//   "effect-follow frame F: ended, life L"
// once (F = L - 1, the frames counted from 0).
//
// The joints are drawn, in the tool's system-menu primitive group, as two line strips from the
// root to each swinging joint (kFollowArmColour), and each slot as a cross of kFollowCrossPixels
// half-arms (kFollowCrossColour), kFollowPixelsPerUnit pixels a unit from the screen centre, on the
// clear colour. As everywhere, the picture presented at the end of a frame is the one recorded in
// the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kFollowArm = 100.0f;
inline constexpr f32 kFollowDegreesPerFrame = 3.0f;
// The longest life an effect counts; a longer run gives none.
inline constexpr u32 kFollowLongestLife = 0xFFFF;
inline constexpr u32 kFollowPrintEvery = 10;
inline constexpr f32 kFollowPixelsPerUnit = 1.5f;
inline constexpr f32 kFollowCrossPixels = 6.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kFollowArmColour = 0xFFFFFFFFu;
inline constexpr u32 kFollowCrossColour = 0xFFFF0000u;
inline constexpr u32 kFollowClearColour = 0xFF000000u;

class EffectFollowScene {
public:
    // The model goes to move line `line`, the effect to `line` + 1. Registers the test kind the
    // effect's elements are made of, and runs the effect system's clock at the list's 60 steps a
    // second so that the run's frame rate leaves one step a frame. The effect lives `frames` steps
    // (0: until it is deleted). Null, with a line on stderr, when a part cannot be made.
    static std::unique_ptr<EffectFollowScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line, u32 frames);
    // The unit manager deletes the units; their model and list resources are kept here, so the
    // scene goes after them.
    ~EffectFollowScene();
    EffectFollowScene(const EffectFollowScene&) = delete;
    EffectFollowScene& operator=(const EffectFollowScene&) = delete;

    // After the units moved: the frame's line, when it has one.
    void endFrame(u32 frame);
    // Records the arms and the crosses into `recorder`'s open primitive group.
    void drawJoints(cDraw* recorder);

private:
    struct Parts;
    explicit EffectFollowScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
