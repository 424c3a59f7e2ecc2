#pragma once

// What the screen-view tests share: a context on a test package whose draws carry the values of a
// list of parameters, and a read of what it recorded (draws, clears and copies, those in tagged
// branches included, in recording order) with their targets, viewports and carried values.

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"

#include <memory>
#include <vector>

namespace reflection_test {

// A texture made on the test device (one reference for the caller); null when there is no memory.
inline nDraw::Texture* makeTexture(u32 w, u32 h, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(w, h, levels, arrays, format, usage, flags, nullptr, nullptr);
}

using Recorded = RecordedCommand;

class ReflectionDrawTest : public GpuObjectTest {
protected:
    // Each recorded draw carries the values of `objects`, in that order.
    explicit ReflectionDrawTest(std::vector<u16> objects) : mObjects(std::move(objects)) {
        mSource.mProgram.mpObjects = mObjects.data();
        mSource.mProgram.mObjectCount = static_cast<u32>(mObjects.size());
        newFrame();
    }

    // A fresh context on rewound arenas, as at the start of a frame.
    void newFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }

    cDraw& d() { return *mContext->draw; }

    std::vector<Recorded> recorded() { return readRecordedCommands(mSource, d(), mObjects.size()); }

    static const nDraw::RenderTargetView* view(const nDraw::Texture* t, u32 index = 0) {
        return t != nullptr && index < t->mViewCount ? t->mpRenderTargetViews[index] : nullptr;
    }
    static const nDraw::DepthStencilView* depthView(const nDraw::Texture* t) {
        return t != nullptr && t->mViewCount != 0 && t->mpDepthStencilViews != nullptr
                   ? t->mpDepthStencilViews[0]
                   : nullptr;
    }
    std::vector<u16> mObjects;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace reflection_test
