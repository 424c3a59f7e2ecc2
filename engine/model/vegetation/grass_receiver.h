#pragma once

// The unit that renders the grass system's point map: while it lives it holds a reference on the
// point-map targets, and in each colour pass of a scene view it records one "draw point map" tag
// that binds and clears the targets, writes the point-map constants and has every registered grass
// unit that uses the point map draw into it. Without a receiver no point-map pass is recorded.

#include "engine/model/vegetation/grass_system.h"

class uGrassReceiver : public cUnit {
    DV_CLASS_COMMON(uGrassReceiver)
    static GrassClassRecord<uGrassReceiver> sDTI;

public:
    static constexpr u32 kDrawModes = 0x105;       // passes 0, 2 and 8
    static constexpr u32 kShadowDrawModes = 0x104; // a grass unit that draws into the point map
    static constexpr u16 kTagFlags = 0x100;

    // Takes a reference on the point map of the grass system (none without one).
    uGrassReceiver();
    // Gives it back to the system it came from, when that is still the grass system.
    ~uGrassReceiver() override;

    void registerProperties(DvPropertyList* list) override;
    // Whether any grass unit will draw into the point map this frame.
    void prepareDraw() override;
    // The point-map pass in a context drawing pass bit 0, when prepareDraw found a unit.
    void draw(cDraw* ctx) override;
    void drawPointMap(cDraw* ctx);

    bool mActive = false;

private:
    // Alive, draw-enabled, and using the point map.
    static bool drawsIntoPointMap(const cGrassUnit* unit);

    sGrass* mpPointMapSystem = nullptr; // the system whose point map this holds
};
