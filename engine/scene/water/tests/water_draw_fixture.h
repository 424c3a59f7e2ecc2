#pragma once

// A water unit on a device whose screen is 1280 x 720, recording into a context on a package with
// the water passes' blocks and handles, and a read of what it recorded: draws and clears with their
// targets, viewports and the parameters every draw carries.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace water_draw_test {

namespace WP = WaterParam;

// Indices of the values each recorded draw carries.
enum Carried : u32 { kBlur, kSource, kCascade, kShadowMapSlot, kCascadeVariant, kProgram, kView, kCarried };

class WaterDrawTest : public GpuObjectTest {
protected:
    static constexpr u16 kObjects[kCarried] = {WP::kBlurBlock,       WP::kBlurSource,    WP::kCascadeBlock,
                                               WP::kShadowMap,       WP::kCascadeSwitch, WP::kBlurProgram,
                                               DrawParam::kViewBlock};

    WaterDrawTest() : WaterDrawTest(std::vector<u16>(std::begin(kObjects), std::end(kObjects))) {}
    // Each recorded draw carries the values of `objects`, in that order.
    explicit WaterDrawTest(std::vector<u16> objects)
        : mSavedScreen(mRender->mScreenSize), mObjects(std::move(objects)) {
        mRender->mScreenSize = Int2{1280, 720};
        mSource.mProgram.mpObjects = mObjects.data();
        mSource.mProgram.mObjectCount = static_cast<u32>(mObjects.size());
        for (u32 handle :
             {WP::kBlurTechnique, WP::kWaterTechnique, WP::kScreenShadowTechnique, WP::kBlurLayout,
              WP::kBlurAcross, WP::kBlurBack, WP::kReceiveOn, WP::kSurfaceLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {WP::kBlurLayout, WP::kSurfaceLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(WP::kWaveBlock, 32, -1.0f);
        mSource.setBlock(WP::kFogBlock, 20, -1.0f);
        mSource.setBlock(WP::kPlaceFogBlock, 8, -1.0f);
        mSource.setBlock(WP::kCausticsBlock, 32, -1.0f);
        mSource.setBlock(WP::kCascadeBlock, 8, -1.0f);
        mSource.setBlock(WP::kSurfaceBlock, 16, -1.0f);
        mSource.setBlock(WP::kBlurBlock, 92, -1.0f);
        mSource.setBlock(WP::kShadowInfo, 4, 0.0f);
        mSource.setBlock(WP::kShadowMatrices, 92, 0.0f);
        mSource.setDepthStencil(WP::kDepthTestWrite, 0x3);
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }
    ~WaterDrawTest() override { mRender->mScreenSize = mSavedScreen; }

    cDraw& d() { return *mContext->draw; }

    struct Recorded {
        DrawCommandType type;
        u32 technique; // pass << 16 | technique index
        u32 count;     // vertices or indices
        const nDraw::RenderTargetView* target;
        const nDraw::DepthStencilView* depth;
        s32 viewport[4];
        std::vector<uintptr_t> carried;
        const DrawClearRecord* clear; // for a clear
        const DrawCopyRecord* copy;   // for a copy into a texture
        const u8* vertices;           // for a draw of its own vertices
        size_t order;                 // its place among everything recorded
    };
    // Every draw and clear, those closed into tagged branches included, in recording order.
    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        u8* base = const_cast<u8*>(mSource.commandBase());
        auto fill = [&](Recorded& r, const DrawRecordSet& set) {
            r.target = set.target->colour[0];
            r.depth = set.target->depth;
            for (u32 i = 0; i < 4; ++i)
                r.viewport[i] = set.target->viewport[i];
            r.carried.assign(set.shader->values(), set.shader->values() + mObjects.size());
            r.technique = set.shader->techniqueWord;
        };
        auto take = [&](const u8* record) {
            const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            Recorded r{type, 0, 0, nullptr, nullptr, {}, {}, nullptr, nullptr, nullptr, out.size()};
            if (type == DrawCommandType::Draw) {
                const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
                fill(r, draw.records);
                r.count = draw.vertexCount;
                const DrawStreamRecord& stream = *draw.records.stream;
                r.vertices =
                    mSource.vertexBase() + stream.offsets[0] + size_t{draw.firstVertex} * stream.strides[0];
            } else if (type == DrawCommandType::IndexedDraw) {
                const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
                fill(r, draw.records);
                r.count = draw.indexCount;
            } else if (type == DrawCommandType::Clear) {
                r.clear = reinterpret_cast<const DrawClearRecord*>(record);
                if (r.clear->quad != nullptr)
                    fill(r, r.clear->quad->records);
            } else if (type == DrawCommandType::CopyToTexture) {
                r.copy = reinterpret_cast<const DrawCopyRecord*>(record);
            } else {
                return;
            }
            out.push_back(r);
        };
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d().mpKeys[k]);
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]));
            } else {
                take(record);
            }
        }
        return out;
    }
    static const f32* blockOf(uintptr_t value) { return blockAddress(value); }
    static const nDraw::RenderTargetView* firstView(const nDraw::Texture* t) {
        return t != nullptr && t->mpRenderTargetViews != nullptr ? t->mpRenderTargetViews[0] : nullptr;
    }

    Int2 mSavedScreen;
    std::vector<u16> mObjects;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    uWater mWater;
};

// The normalised weights of a five-tap Gaussian, in double precision.
inline std::vector<double> gaussian(double twoSigmaSquared) {
    std::vector<double> w;
    double sum = 0.0;
    for (int k = -2; k <= 2; ++k) {
        w.push_back(std::exp(-(k * k) / twoSigmaSquared));
        sum += w.back();
    }
    for (double& x : w)
        x /= sum;
    return w;
}

} // namespace water_draw_test
