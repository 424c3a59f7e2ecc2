#pragma once

// What the material files share: the shader system's default slots and handles as the installed
// frame source gives them, the render frame counter, and one-time log lines.

#include "engine/render/draw/draw_context.h"

#include <atomic>

namespace materialdetail {

// The shader tables of the frame source; count 0 when there is no package.
inline DrawShaderTables shaderTables() {
    DrawShaderTables tables = drawFrameSource()->shaderTables();
    if (tables.defaults == nullptr || tables.hashes == nullptr)
        tables.count = 0;
    return tables;
}

// The default slot of parameter index `index` (bits 0-11 of a handle); empty outside the table.
inline ShaderParamSlot defaultSlot(u32 handleOrIndex) {
    const DrawShaderTables tables = shaderTables();
    const u32 index = handleOrIndex & 0xFFFu;
    return index < tables.count ? tables.defaults[index] : ShaderParamSlot{0, 0};
}

inline uintptr_t defaultValue(u32 handleOrIndex) {
    return defaultSlot(handleOrIndex).value;
}

// (name hash << 12) | index; the bare index outside the table.
inline u32 handleOfIndex(u32 index) {
    const DrawShaderTables tables = shaderTables();
    index &= 0xFFFu;
    return index < tables.count ? (tables.hashes[index] << 12) | index : index;
}

// The words a block parameter declares; 0 when it is none.
inline u32 declaredWords(u32 handleOrIndex) {
    const DrawShaderTables tables = shaderTables();
    const u32 index = handleOrIndex & 0xFFFu;
    return index < tables.count && tables.descs != nullptr ? tables.descs[index].words : 0;
}

inline u32 frameCounter() {
    return drawFrameSource()->renderFrame();
}

// Whether a context slot is bound to `handle`: its tag names that parameter.
inline bool boundTo(const cDraw& context, u32 slot, u32 handle) {
    return handleOfIndex(context.param(slot).tag & 0xFFFu) == handle;
}

// The scene's fog for the context (through the scene library's hooks); nothing without them.
void applySceneFog(cDraw* context, u32 fogMask);

// Logs `text` the first time `flag` is seen clear.
void logOnce(std::atomic<bool>& flag, const char* text, const char* who);

} // namespace materialdetail
