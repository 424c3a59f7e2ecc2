#pragma once

// A frame source whose memory comes from a render system's arenas and whose tables and programs
// come from a TestDrawSource: what a context records lands where the render system's key lists
// point, so it can be run through the executor. Installed while it lives.

#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/draw_test_source.h"

class RenderArenaSource final : public DrawFrameSource {
public:
    explicit RenderArenaSource(sRender& render) : mRender(render) {
        mTables.setRasterizer(RenderDrawParam::kCacheCaptureRaster, 0);
        setDrawFrameSource(this);
    }
    ~RenderArenaSource() override { setDrawFrameSource(nullptr); }
    RenderArenaSource(const RenderArenaSource&) = delete;
    RenderArenaSource& operator=(const RenderArenaSource&) = delete;

    void* allocCommandMemory(u32 bytes) override { return mRender.allocCommandMemory(bytes); }
    u32 commandMemoryCap() const override { return mRender.mDrawBufferCap; }
    void* allocVertexMemory(u32 bytes) override { return mRender.allocVertexMemory(bytes); }
    u16* allocIndexMemory(u32 count) override { return mRender.allocIndexMemory(count); }
    const u8* commandBase() const override { return mRender.mpDrawBuffer[mRender.mFrameParity]; }
    const u8* vertexBase() const override { return mRender.mpTempVertexLock; }
    const u16* indexBase() const override { return mRender.mpTempIndexLock; }
    nDraw::VertexBuffer* dynamicVertexBuffer() const override { return nullptr; }
    nDraw::IndexBuffer* dynamicIndexBuffer() const override { return nullptr; }
    u32 renderFrame() const override { return currentRenderFrame(); }
    DrawShaderTables shaderTables() override { return mTables.shaderTables(); }
    ShaderParamHandle findParameter(ShaderParamHandle handle) const override {
        return mTables.findParameter(handle);
    }
    u32 passStateWord(ShaderParamHandle technique, u32 pass) const override {
        return mTables.passStateWord(technique, pass);
    }
    const ShaderProgram* resolveShader(ShaderParamHandle technique, u32 pass, const ShaderParamSlot* values,
                                       const u32 layouts[4], u32 encodeModes, u32 option) override {
        return mTables.resolveShader(technique, pass, values, layouts, encodeModes, option);
    }

    // What materials and command caches ask: the frame's command memory is the render system's,
    // the package answers come from the tables' source.
    u32 packageVersion() const override { return mTables.packageVersion(); }
    bool materialTargetDesc(u32 index, nDraw::MaterialTargetDesc* out) const override {
        return mTables.materialTargetDesc(index, out);
    }
    bool holdsResource(u32 index) const override { return mTables.holdsResource(index); }
    DrawCacheValue cacheValueKind(u32 index) const override { return mTables.cacheValueKind(index); }
    bool isCommandMemory(const void* address) const override { return mRender.isCommandMemory(address); }
    bool cacheTracksSlot(u32 index) const override { return mTables.cacheTracksSlot(index); }
    u32 functionReferences(u32 index, u16* out, u32 capacity) const override {
        return mTables.functionReferences(index, out, capacity);
    }
    bool passFunctions(u32 technique, u32 pass, u32 out[2]) const override {
        return mTables.passFunctions(technique, pass, out);
    }
    nDraw::MaterialNull* nullMaterial() const override { return mTables.nullMaterial(); }

    // The tables' source, for the tests to adjust.
    TestDrawSource& tables() { return mTables; }

private:
    sRender& mRender;
    TestDrawSource mTables; // installs itself; the constructor body installs this source after it
};
