#pragma once

// A buffer of the GPU particle system: a generator hands it one record per particle and the buffer
// expands them into quads on its own. The GPU particle system itself is installed by whoever owns
// the GPU (through setHooks); until then no buffer can be made and GPU-mode elements fail to start.

#include "engine/core/math/math_types.h"

class cDraw;
class cResource;

class GpuParticleBuffer {
public:
    virtual ~GpuParticleBuffer() = default;
    // Keeps the texture and the pattern set (origin in UV, cell size, columns, cell count) in the
    // view's context. 0.
    virtual s32 setPatternTexture(cDraw* view, cResource* texture, const f32 origin[2], u16 cellSize,
                                  u16 columns, u16 cellCount) = 0;
    // Starts the view's context: 0, or non-zero when it is already begun or has no room (the
    // caller then draws nothing).
    virtual s32 begin(cDraw* view) = 0;
    // Takes one particle record (32 bytes) unless the context is full; non-zero when full.
    virtual s32 add(cDraw* view, const void* record) = 0;
    // Draws the context's `count` records with the batch key; `depth` is the element's draw depth.
    virtual void submit(cDraw* view, u32 primitiveType, u32 count, const u32 key[2], s32 depth) = 0;
    // The element's six draw parameter words for the view's context; kept by buffers whose shader
    // reads them.
    virtual void setDrawParams(cDraw* /*view*/, const u32 /*words*/[6]) {}
};

// How the GPU particle system makes and takes back buffers.
struct GpuParticleHooks {
    // A buffer for `capacity` particles, or null.
    GpuParticleBuffer* (*createBuffer)(u32 capacity);
    void (*releaseBuffer)(GpuParticleBuffer* buffer);
};

class sGpuParticle {
public:
    // Null until a GPU particle system is installed, or when it has no room.
    static GpuParticleBuffer* createBuffer(u32 capacity);
    // Null does nothing.
    static void releaseBuffer(GpuParticleBuffer* buffer);
    // Installs `hooks` (null: none) and returns the previous ones. Start-up and tests only.
    static const GpuParticleHooks* setHooks(const GpuParticleHooks* hooks);
};
