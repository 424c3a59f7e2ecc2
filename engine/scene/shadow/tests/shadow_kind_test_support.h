#pragma once

// What the spot and point shadow tests share: a draw context on a test package that gives the caster
// light, point-face and frustum blocks their sizes, and hooks that record every caster view the kinds
// hand over (with the point-face block in force at that moment) and put the previous hooks back, and
// a render system for the shared targets.

#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/shadow_kind_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct ShadowKindRecordedView {
    ShadowRenderView view;
    std::vector<f32> faceBlock; // empty when the block is not set
};

class ShadowKindTest : public testing::Test {
protected:
    ShadowKindTest() {
        mSource.setBlock(ShadowParam::kCasterLightBlock, 8, -7.0f);
        mSource.setBlock(PointShadowParam::kFaceBlock, PointShadowParam::kFaceBlockWords, -5.0f);
        mSource.install();
        mContext = std::make_unique<TestDrawContext>();
        mPrevious = &shadowKindHooks();
        sRecorder = this;
        ShadowKindHooks hooks;
        hooks.renderView = [](uShadow*, cDraw* ctx, const ShadowRenderView& view) {
            ShadowKindRecordedView recorded{view, {}};
            if (const f32* block = ctx->block(PointShadowParam::kFaceBlock))
                recorded.faceBlock.assign(block, block + PointShadowParam::kFaceBlockWords);
            sRecorder->mViews.push_back(recorded);
        };
        hooks.copyShadowMapCache = [](uShadow*, cDraw*) { sRecorder->mEvents.push_back("copy"); };
        hooks.drawReceivers = [](uShadow*, cDraw*) { sRecorder->mEvents.push_back("receivers"); };
        mHooks = hooks;
        setShadowKindHooks(&mHooks);
    }
    ~ShadowKindTest() override {
        setShadowKindHooks(mPrevious);
        sRecorder = nullptr;
    }

    cDraw& d() { return *mContext->draw; }

    sRender mRender; // the registry of the shared targets
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    std::vector<ShadowKindRecordedView> mViews;
    std::vector<std::string> mEvents;

private:
    static inline ShadowKindTest* sRecorder = nullptr;
    const ShadowKindHooks* mPrevious = nullptr;
    ShadowKindHooks mHooks;
};

// The integer a block word holds.
inline s32 shadowKindWordAsInt(f32 word) {
    s32 value = 0;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}
