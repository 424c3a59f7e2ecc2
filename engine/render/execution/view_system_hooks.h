#pragma once

// What the render system needs of the camera and primitive systems, which sit above the renderer:
// the viewports it draws and clears, the screen rectangle it hands them, and the primitive groups
// and blend states. The view library installs its implementation with its first camera or primitive
// system; without one a frame has no viewports and no primitive groups.

#include "engine/core/math/math_types.h"

#include <cstdint>

class cDraw;
class cPrim;
struct PrimRecord;
namespace nDraw {
class Scene;
class Texture;
} // namespace nDraw

class ViewSystemHooks {
public:
    virtual ~ViewSystemHooks() = default;

    // Draws every visible viewport of `display` into `draw`, inside a scene section of its own scene
    // texture or of `defaultScene`. Game main thread.
    virtual void drawViewports(cDraw* draw, nDraw::Scene* defaultScene, u32 display) = 0;
    // Clears every part of `area` that no visible screen viewport covers.
    virtual void clearViewports(cDraw* draw, const Int4& area) = 0;
    // The rectangle the viewports' regions are taken from, after a display change.
    virtual void setScreenRect(const Int4& rect) = 0;

    // Opens a primitive group with `value` on the list of `context`, or on all lists.
    virtual void pushPrimGroup(cDraw* context, bool allContexts, u8 value) = 0;
    // Sorts, draws and closes the open group: `parts` 0 draws the list of `context` into it; else
    // the groups of all lists are drawn in `parts` slices into `subContexts`.
    virtual void drawPrimGroup(cDraw* context, cDraw* const* subContexts, u32 parts) = 0;
    // Makes the blend state of the record's blend index current on the context.
    virtual void applyPrimBlendState(cDraw* context, const PrimRecord& words) = 0;
    // The primitive list of `context` begun as a batch of type `type` & 0x1f keyed by `key` (an
    // address, kept >> 8); null without primitive lists.
    virtual cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) = 0;
    // Type 22 for mode 2, else 16.
    virtual cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) = 0;
    // How many local lights a primitive model part is lit by.
    virtual u32 primModelLightLimit() const = 0;
    // The texture the primitive batches sample as the screen behind them (a view's distortion copy)
    // in place of the scene's; null gives the scene's back. Nothing without a primitive system.
    virtual void setPrimScreenTexture(nDraw::Texture* texture) { (void)texture; }
};

// The installed hooks, or null. Any thread.
ViewSystemHooks* viewSystemHooks();
// Null removes them.
void setViewSystemHooks(ViewSystemHooks* hooks);
