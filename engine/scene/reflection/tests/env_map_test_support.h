#pragma once

// What the environment map tests share: a resource manager that counts references and hands out
// cube targets, a cube target of a given size and level count, and a recording context on a
// package with the maps' techniques, layouts and blocks, with a read of everything recorded (tags
// nested in tags included): draws and clears with their targets, viewports, techniques, vertices
// and the parameters each draw carries.

#include "engine/app/resource/resource_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace env_map_test {

namespace EP = EnvMapParam;
namespace RD = RenderDrawParam;

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedResourceManager {
    SavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~SavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};

// Counts references the way the game's manager does; a create is answered with a fresh cube of
// mCreateSize a side (the caller's one reference), or null when mAnswer is off.
class ScopedCubeResources : private SavedResourceManager, public sResource {
public:
    cResource* create(DvDTI* dti, const char* path, u32 flags) override {
        mCalls.push_back({dti, path, flags});
        if (!mAnswer)
            return nullptr;
        auto* cube = new rRenderTargetTexture();
        cube->createTarget(nDraw::Texture::kTypeCube, mCreateSize, mCreateSize, mCreateLevels, 39, false);
        cube->setTextureSize(mCreateSize, mCreateSize, 0);
        return cube;
    }
    struct Call {
        DvDTI* dti;
        std::string path;
        u32 flags;
    };
    std::vector<Call> mCalls;
    bool mAnswer = true;
    u32 mCreateSize = 32;
    u32 mCreateLevels = 6;
};

// A cube target of `size` a side and `levels` levels, one reference (the caller's).
inline rRenderTargetTexture* makeCube(u32 size, u32 levels) {
    auto* cube = new rRenderTargetTexture();
    cube->createTarget(nDraw::Texture::kTypeCube, size, size, levels, 39, false);
    cube->setTextureSize(size, size, 0);
    return cube;
}

// Indices of the values each recorded draw carries.
enum Carried : u32 {
    kCubeBlock,
    kCubeTexture,
    kNewerTexture,
    kCopySource,
    kMipBlock,
    kCopyOutput,
    kUpperMap,
    kLowerMap,
    kProjection,
    kFrustum,
    kDepthBlock,
    kViewBlock,
    kSceneSwitch,
    kBlurClear,
    kCarried
};

class EnvMapDrawTest : public GpuObjectTest {
protected:
    static constexpr u16 kObjects[kCarried] = {EP::kCubeBlock,
                                               EP::kCubeTexture,
                                               EP::kNewerCubeTexture,
                                               RD::kSourceTexture,
                                               RD::kMipLevelBlock,
                                               RD::kCopyOutput,
                                               EP::kUpperMapTexture,
                                               EP::kLowerMapTexture,
                                               EP::kProjectionSwitch,
                                               DrawParam::kFrustumBlock,
                                               EP::kParaboloidDepthBlock,
                                               DrawParam::kViewBlock,
                                               EP::kSceneSwitch & 0xFFFu,
                                               EP::kBlurClearBlock};

    EnvMapDrawTest() : mObjects(std::begin(kObjects), std::end(kObjects)) {
        mSource.mProgram.mpObjects = mObjects.data();
        mSource.mProgram.mObjectCount = static_cast<u32>(mObjects.size());
        for (u32 handle :
             {EP::kCubeTechnique, EP::kParaboloidTechnique, EP::kFaceLayout, EP::kParaboloidFaceLayout,
              RD::kScreenQuadLayout, EP::kCopyMipOutput, EP::kSceneSwitch})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {EP::kFaceLayout, EP::kParaboloidFaceLayout, RD::kScreenQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(EP::kCubeBlock, 8, -1.0f);
        mSource.setBlock(EP::kBlurClearBlock, 8, -1.0f);
        mSource.setBlock(RD::kMipLevelBlock, 4, -1.0f);
        mSource.setBlock(EP::kParaboloidDepthBlock, 4, -1.0f);
        mContext = std::make_unique<TestDrawContext>(1u << 17);
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }

    cDraw& d() { return *mContext->draw; }

    using Recorded = RecordedCommand;
    // Every draw (indexed ones too) and clear in recording order, branches opened wherever they nest.
    std::vector<Recorded> recorded() { return readRecordedCommands(mSource, d(), mObjects.size()); }
    // A fresh recording: the keys and the arenas from their start.
    void restartRecording() {
        mContext = std::make_unique<TestDrawContext>(1u << 17);
        mSource.rewind();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }
    static u32 techniqueIndex(const Recorded& r) { return r.technique & 0xFFFFu; }
    static u32 passOf(u32 key) { return key >> kDrawPassShift; }
    static u32 sortValueOf(u32 key) { return key & kDrawSortValueMask; }
    static u32 techniquePass(const Recorded& r) { return r.technique >> 16; }
    static const f32* blockOf(uintptr_t value) { return blockAddress(value); }
    static const nDraw::Texture* textureOf(uintptr_t value) {
        return reinterpret_cast<const nDraw::Texture*>(value);
    }
    static const nDraw::RenderTargetView* view(const nDraw::Texture* t, u32 index) {
        return t != nullptr && t->mpRenderTargetViews != nullptr && index < t->mViewCount
                   ? t->mpRenderTargetViews[index]
                   : nullptr;
    }

    std::vector<u16> mObjects;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace env_map_test
