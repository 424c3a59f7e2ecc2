#pragma once

// What the fog tests share: a software render system (the fog's targets are real), a recorder on a
// package that names every fog parameter, key, state, technique and layout, a scene with a depth
// texture, pass copies, a main target and a pass-3 depth target, and readers of what was recorded
// (branches opened, each command with the tag it was recorded under).

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/lighting/fog.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fogtest {

// The parameters whose values every draw's shader record captures, in this order.
inline constexpr u16 kListed[] = {509, 677, 349,  508,  790,  792,  813,  814,  815,  816,  817,
                                  818, 819, 1195, 1201, 1204, 1205, 1213, 1221, 1228, 1244, 1518};

// Every handle the fog units select by, named at its own index.
inline std::vector<u32> fogHandles() {
    namespace P = FogParam;
    std::vector<u32> handles = {
        P::kHeightOptionA,     P::kHeightOptionB,   P::kHeightKeyForm1,       P::kHeightKeyForm2,
        P::kHeightKeyNoVolume, P::kHeightKeyVolume, P::kHeightKeyVolumeBacks, P::kDistanceType,
        P::kDistanceOptionA,   P::kDistanceOptionB, P::kScreenTechnique,      P::kSurfaceTechnique,
        P::kModelTechnique,    P::kSurfaceLayout,   P::kScreenLayout,         P::kTableLayout};
    handles.insert(handles.end(), std::begin(P::kDistanceTypeKeys), std::end(P::kDistanceTypeKeys));
    handles.insert(handles.end(), std::begin(P::kDistanceKeysA), std::end(P::kDistanceKeysA));
    handles.insert(handles.end(), std::begin(P::kDistanceKeysB), std::end(P::kDistanceKeysB));
    return handles;
}

// A command with the tag it was recorded under ("" outside every tag).
struct Recorded {
    const DrawCommand* command;
    std::string tag;
    u32 key;
    template <typename Record> const Record& as() const { return *reinterpret_cast<const Record*>(command); }
    DrawCommandType type() const { return command->type(); }
};

class FogDrawTest : public testing::Test {
protected:
    static constexpr s32 kWidth = 640;
    static constexpr s32 kHeight = 480;
    static constexpr Int2 kBackBuffer{320, 240};

    FogDrawTest() {
        mDevice.render->mBackBufferSize = kBackBuffer;
        mSource.setBlock(FogParam::kConstants, 20, -3.0f);
        mSource.setBlock(FogParam::kScattering, 20, -4.0f);
        mSource.setBlock(FogParam::kVolumeRows, 12, -5.0f);
        mSource.setBlock(FogParam::kTableKeys, 40, 9.0f);
        for (const u32 handle : fogHandles())
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (const u32 blend : {FogParam::kBlendOverlay, FogParam::kBlendFirstStep,
                                FogParam::kBlendWriteChannel[0], FogParam::kBlendWriteChannel[1],
                                FogParam::kBlendWriteChannel[2], FogParam::kBlendWriteChannel[3]})
            mSource.setBlend(blend, 0);
        mSource.setDepthStencil(FogParam::kBackDepthState, 0x1B);
        mSource.setDepthStencil(FogParam::kFrontDepthState, 0x0F);
        mSource.setRasterizer(FogParam::kBackFaceRaster, 0x11);
        mSource.setRasterizer(FogParam::kFrontFaceRaster, 0x09);
        // Real layouts behind the layout handles the fogs bind.
        for (const u32 layout : {FogParam::kSurfaceLayout, FogParam::kScreenLayout, FogParam::kTableLayout}) {
            mLayouts.push_back(std::make_unique<nDraw::InputLayout>());
            mSource.mDefaults[layout & 0xFFFu].value = reinterpret_cast<uintptr_t>(mLayouts.back().get());
        }
        mSource.mProgram.mpObjects = kListed;
        mSource.mProgram.mObjectCount = static_cast<u32>(std::size(kListed));
        mContext = std::make_unique<TestDrawContext>();

        mSceneDepth.mWidth = kWidth;
        mSceneDepth.mHeight = kHeight;
        mScene.mpDepthStencil = &mSceneDepth;
        for (nDraw::Texture* copy : {&mCopy15, &mCopy20}) {
            copy->mWidth = kWidth;
            copy->mHeight = kHeight;
        }
        mScene.mpPassResult[15] = &mCopy15;
        mScene.mpPassResult[20] = &mCopy20;
        mMainTarget.mWidth = 1280;
        mMainTarget.mHeight = 720;
        mScene.mpRTMainTarget = &mMainTarget;
        mPassDepth = new (size_t{16}) nDraw::Texture(kWidth, kHeight, 1, 1, 15, 5, 0, nullptr, nullptr);
        mScene.mpPassDepth[3] = mPassDepth;

        bindTarget();
        mView = identityMatrix();
        mProjection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&mView, &mProjection, viewport, 1000.0f);
        d().mpScene = &mScene;
    }
    ~FogDrawTest() override {
        d().mpScene = nullptr;
        // The scene's fields name the test's own textures; its pass tables hold no references.
        mScene.mpDepthStencil = nullptr;
        mScene.mpPassDepth[3] = nullptr;
        if (mPassDepth != nullptr)
            mPassDepth->release();
        mScene.mpPassResult[15] = mScene.mpPassResult[20] = nullptr;
        mScene.mpRTMainTarget = nullptr;
    }

    cDraw& d() { return *mContext->draw; }
    // The picture's target, a 640 x 480 viewport and the scene, on a fresh context.
    void restart() {
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        bindTarget();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&mView, &mProjection, viewport, 1000.0f);
        d().mpScene = &mScene;
    }
    void bindTarget() {
        mPicture.mWidth = kWidth;
        mPicture.mHeight = kHeight;
        mPictureView.mpTexture = &mPicture;
        mPictureView.mWidth = kWidth;
        mPictureView.mHeight = kHeight;
        d().setRenderTarget(&mPictureView, nullptr, 0);
        d().setViewport(0, 0, kWidth, kHeight);
    }
    // The default value of package index `index`.
    uintptr_t defaultOf(u32 index) const { return mSource.mDefaults[index & 0xFFFu].value; }
    // The entry parameter `parameter` selects now: the index whose default it holds, or -1.
    s32 entryOf(u32 parameter) { return entryIn(d().param(parameter).value); }
    s32 entryIn(uintptr_t value) const {
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (mSource.mDefaults[i].value == value)
                return static_cast<s32>(i);
        return -1;
    }
    // The value a draw's shader record gave a listed parameter.
    static uintptr_t valueAt(const DrawRecordSet& records, u32 parameter) {
        for (u32 i = 0; i < std::size(kListed); ++i)
            if (kListed[i] == parameter)
                return records.shader->values()[i];
        ADD_FAILURE() << "parameter " << parameter << " is not listed";
        return 0;
    }
    s32 entryAt(const DrawRecordSet& records, u32 parameter) const {
        return entryIn(valueAt(records, parameter));
    }
    static const f32* blockAt(const DrawRecordSet& records, u32 parameter) {
        return blockAddress(valueAt(records, parameter));
    }
    nDraw::Texture* textureOf(u32 parameter) {
        return reinterpret_cast<nDraw::Texture*>(d().param(parameter).value);
    }

    // Everything recorded, in order, with branches opened.
    std::vector<Recorded> recorded() const {
        std::vector<Recorded> out;
        collect(mContext->draw->mpKeys, mContext->draw->mTagNum, "", out);
        return out;
    }
    std::vector<Recorded> recordedOf(DrawCommandType type) const {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type() == type)
                out.push_back(r);
        return out;
    }
    // The four (x, y, u, v) vertices of a quad draw.
    static std::vector<f32> quadOf(const Recorded& r) {
        return TestDrawSource::quadVertices(drawFrameSource()->vertexBase(), r.as<DrawPrimitiveRecord>());
    }

    FilterRenderDevice mDevice;
    std::vector<std::unique_ptr<nDraw::InputLayout>> mLayouts;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mSceneDepth;
    nDraw::Texture mCopy15;
    nDraw::Texture mCopy20;
    nDraw::Texture mMainTarget;
    nDraw::Texture* mPassDepth = nullptr; // one reference, the test's
    nDraw::Texture mPicture;
    nDraw::RenderTargetView mPictureView;
    nDraw::Scene mScene;
    Matrix44 mView;
    Matrix44 mProjection;

private:
    static void collect(const DrawSortKey* keys, u32 count, const std::string& tag,
                        std::vector<Recorded>& out) {
        u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
        for (u32 i = 0; i < count; ++i) {
            const auto* command = reinterpret_cast<const DrawCommand*>(drawKeyCommand(base, keys[i]));
            if (command->type() == DrawCommandType::Branch) {
                const auto* branch = reinterpret_cast<const DrawBranchRecord*>(command);
                collect(branch->keys, branch->keyCount, branch->tagName, out);
            } else {
                out.push_back(Recorded{command, tag, keys[i].key});
            }
        }
    }
};

} // namespace fogtest
