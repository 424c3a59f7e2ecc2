#pragma once

#include "port/sys/types.h"

class cDraw;

// What the draw pass of the unit manager and the areas need of the render side. The render system
// installs its own with setRenderServices; until it does (and in programs without rendering) none
// is installed: the draw pass then draws nothing and the shader platform is "DX9".
struct DrawSelection {
    u16 passBits = 0;  // the recorder's pass bits
    u16 modeMask = 0;  // the draw-mode mask
    u16 modeValue = 0; // the draw-mode value compared after the mask
    u32 view = 0;      // the current view number (0 to 9)
};

class RenderServices {
public:
    virtual ~RenderServices() = default;

    // The selection fields of a recorder. Game main thread.
    virtual DrawSelection getDrawSelection(const cDraw* recorder) const = 0;
    // The packed size word of the render target of the recorder's current view: width in bits
    // 0-15, height in bits 16-30.
    virtual u32 getViewTargetSizeWord(const cDraw* recorder) const = 0;

    // Prepares `count` sub-contexts of `parent` for parallel recording and stores them in
    // `subContexts` (the render side owns them). 1 to 16.
    virtual void splitContexts(cDraw* parent, cDraw** subContexts, u32 count) = 0;
    // Appends the sub-contexts' records back into the parent.
    virtual void mergeContexts(cDraw* parent, cDraw* const* subContexts, u32 count) = 0;
    // Opens a primitive group on the recorder, or on each sub-context when they are given.
    virtual void beginPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count, u32 flag) = 0;
    // Sorts, draws and closes the group opened by beginPrimGroup.
    virtual void endPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count) = 0;

    // The shader platform's name ("DX9").
    virtual const char* getShaderPlatformName() const = 0;
};

// The installed render side, or null.
RenderServices* renderServices();
// Null removes it. Game main thread only.
void setRenderServices(RenderServices* services);

// Width and height of the render target of the recorder's current view; 0, 0 without a render side.
void getViewTargetSize(const cDraw* recorder, s32* width, s32* height);
// The current shader platform's name: "DX9" when no render side is installed.
const char* getShaderPlatformName();
