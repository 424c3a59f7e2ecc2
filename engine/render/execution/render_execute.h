#pragma once

// The command executor's cache for one walk of a recorded frame: what it last applied of every
// state class, so that each draw sends only what differs, and the stack of key lists it walks.
// Local to engine/render: the executor and its tests use it.

#include "engine/render/draw/draw_records.h"
#include "port/gpu/gpu_device.h"

namespace nDraw {
class SamplerState;
}

struct ExecuteState {
    static constexpr u32 kMaxLevels = 256;
    static constexpr u32 kVertexSamplers = 4;
    static constexpr u32 kPixelSamplers = 16;

    // Alpha-test word: bit 25 test on, bits 9-16 the compare function sent, bits 1-8 the reference.
    static constexpr u32 kAlphaTestOn = 1u << 25;
    static constexpr u32 kAlphaFuncShift = 9;
    static constexpr u32 kAlphaRefShift = 1;
    u32 alphaTest = 0;

    port::gpu::Device* device = nullptr;
    // The frame's command buffer, which keys name their commands in.
    const u8* commands = nullptr;
    u32 commandBytes = 0;

    // The records last applied, by address.
    const DrawTargetRecord* target = nullptr;
    const DrawStateRecord* state = nullptr;
    const DrawShaderRecord* shader = nullptr;
    const DrawStreamRecord* stream = nullptr;

    // State objects last applied; the rasterizer's variant (mirrored or not) with it.
    const nDraw::BlendState* blend = nullptr;
    const nDraw::RasterizerState* rasterizer = nullptr;
    bool mirrored = false;
    u32 cullOverride = 0; // the DrawCullOverride mode sent over the rasterizer's cull
    const nDraw::DepthStencilState* depthStencil = nullptr;
    // The blend factor and stencil reference sent (valid once sent).
    bool blendFactorSent = false;
    u32 blendFactor = 0;
    bool stencilRefSent = false;
    u32 stencilRef = 0;
    // The clip plane sent; the device starts each frame with it off and is left so.
    bool clipOn = false;
    f32 clipPlane[4] = {};

    port::gpu::VertexShader* vertexShader = nullptr;
    port::gpu::PixelShader* pixelShader = nullptr;
    port::gpu::VertexDeclaration* declaration = nullptr;

    port::gpu::IndexBuffer* indexBuffer = nullptr;
    port::gpu::VertexBuffer* vertexBuffers[4] = {};
    u32 strides[4] = {};
    u32 offsets[4] = {};

    // x0, y0, x1, y1; sent once valid.
    bool viewportValid = false;
    s32 viewport[4] = {};
    bool scissorValid = false;
    s32 scissor[4] = {};

    const nDraw::RenderTargetView* colour[4] = {};
    const nDraw::DepthStencilView* depth = nullptr;

    const nDraw::SamplerState* vertexSamplers[kVertexSamplers] = {};
    port::gpu::BaseTexture* vertexTextures[kVertexSamplers] = {};
    const nDraw::SamplerState* pixelSamplers[kPixelSamplers] = {};
    port::gpu::BaseTexture* pixelTextures[kPixelSamplers] = {};
    // Pixel samplers whose sRGB read is on.
    u32 srgbMask = 0;

    // The key lists being walked: level 0 is the frame's list, each branch opens one more.
    struct Level {
        const char* tagName = nullptr;
        const u8* cursor = nullptr; // keys are read byte-wise: the root list is stored as u64
        const u8* end = nullptr;
    };
    Level levels[kMaxLevels];
    u32 top = 0;

    // Vertices the streams of the last stream record can supply (the largest over them).
    u32 vertexBound = 0;

    // The run of indexed draws being merged: its first command and the last one absorbed.
    const DrawIndexedRecord* pending = nullptr;
    u32 pendingLastStart = 0;
    u32 pendingLastCount = 0;
};
