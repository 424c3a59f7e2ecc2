#pragma once

// The graph-patch unit: plays the patch "test" in the scene. Each frame its move evaluates the
// patch's root (the first filter) and its draw lets the root draw in the unit's pass and priority.

#include "engine/app/unit/unit.h"

class rGraphPatch;

// A frame's time in the 1/60-second frames a graph evaluates in: `deltaTime` frames at `fps` a
// second (the main system's; 60 when it has none).
f32 graphPatchFrameTime(f32 deltaTime, f32 fps);

class uGraphPatch : public cUnit {
    DV_DECLARE_CLASS(uGraphPatch)
public:
    static constexpr u32 kDefaultPass = 11;
    static constexpr const char* kPatchPath = "test";

    // Loads the patch "test" at once; without a resource manager or such a patch it plays nothing.
    uGraphPatch();
    ~uGraphPatch() override;

    void registerProperties(DvPropertyList* list) override;
    // Evaluates an enabled root by this frame's time in 1/60-second frames.
    void move() override;
    // Draws an enabled root in pass `mPass` at sort priority `mPriority`.
    void draw(cDraw* context) override;

    rGraphPatch* getPatch() const { return mpPatch; }
    // Takes a reference to `patch` (tests and tools give it another patch) and drops the old one.
    void setPatch(rGraphPatch* patch);

    u32 mPass = kDefaultPass;
    u32 mPriority = 0;

private:
    rGraphPatch* mpPatch = nullptr; // one reference
};
