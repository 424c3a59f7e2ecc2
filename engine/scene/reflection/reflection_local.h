#pragma once

// What the reflection map and the mirror share: their targets' views, the release of a GPU object
// they hold, a constant block written within its size, the separable blur's kernel and the unit
// draw of a nested view; and the property accessors of the units' parent and camera references.

#include "engine/app/unit/unit.h"
#include "port/sys/types.h"

class cDraw;
namespace nDraw {
class Texture;
class RenderTargetView;
class DepthStencilView;
} // namespace nDraw

namespace reflection_gpu {

// Property accessors of a unit's `getParent`/`setParent` and `getCamera`/`setCamera` references.
template <class Unit> DvObject* readParentOf(Unit* unit) {
    return unit->getParent();
}
template <class Unit> void writeParentOf(Unit* unit, DvObject* object) {
    unit->setParent(dynamic_cast<cUnit*>(object));
}
template <class Unit> DvObject* readCameraOf(Unit* unit) {
    return unit->getCamera();
}
template <class Unit> void writeCameraOf(Unit* unit, DvObject* object) {
    unit->setCamera(dynamic_cast<cUnit*>(object));
}

// Drops the one reference held on a GPU object and clears the field.
template <class Object> void releaseObject(Object*& object) {
    if (object != nullptr)
        object->release();
    object = nullptr;
}

// The first render-target or depth-stencil view, or null.
nDraw::RenderTargetView* firstColourView(const nDraw::Texture* texture);
nDraw::DepthStencilView* firstDepthView(const nDraw::Texture* texture);

// A fresh block of `parameter`; writes past the package's size for it are dropped.
class ReflectionBlock {
public:
    ReflectionBlock(cDraw* context, u32 parameter);
    explicit operator bool() const { return mpData != nullptr; }
    void put(u32 at, f32 value) {
        if (at < mWords)
            mpData[at] = value;
    }

private:
    f32* mpData;
    u32 mWords = 0;
};

// The blur block: float4 0 the whole source (0, 0, 1, 1), the x of float4 1 + i tap i's offset and
// the x of float4 12 + i its weight.
void writeBlurBlock(cDraw* context, u32 taps, const f32* offsets, const f32* weights);

// Every unit whose draw mode matches the context's mask records itself.
void drawUnits(cDraw* context);

} // namespace reflection_gpu
