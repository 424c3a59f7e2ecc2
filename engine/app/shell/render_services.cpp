/*
 * Keeps one pointer to the installed render side and forwards queries to it, with fixed answers
 * while it is null.
 */
#include "engine/app/shell/render_services.h"

namespace {
RenderServices* gpRenderServices = nullptr;
} // namespace

RenderServices* renderServices() {
    return gpRenderServices;
}

void setRenderServices(RenderServices* services) {
    gpRenderServices = services;
}

void getViewTargetSize(const cDraw* recorder, s32* width, s32* height) {
    // Word 0x02D00500 gives width 0x500 = 1280 and height 0x2D0 = 720; bit 31 is dropped.
    const u32 word = gpRenderServices ? gpRenderServices->getViewTargetSizeWord(recorder) : 0;
    *width = static_cast<s32>(word & 0xFFFFu);
    *height = static_cast<s32>((word >> 16) & 0x7FFFu);
}

const char* getShaderPlatformName() {
    return gpRenderServices ? gpRenderServices->getShaderPlatformName() : "DX9";
}
