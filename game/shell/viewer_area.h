#pragma once

// A free-camera viewer area: registered with the game, never started by it (the area tree lists it,
// so a tool can jump to it).

#include "engine/app/unit/area.h"

class aViewer : public cArea {
    DV_DECLARE_CLASS(aViewer)
public:
    aViewer() = default;

    // Sets up the camera system for the viewer: reset, background 0xFF404040. The free camera and
    // the hemisphere light are named in the log while their classes are not registered.
    void start() override;
    // cArea's end, then every unit killed.
    void end() override;

    static constexpr u32 kBackground = 0xFF404040u;
};
