#pragma once

// What the grass system tests share: a grass system owned for a test's life (the only one, so the
// marks and receivers find it), a grass unit that registers with it and notes its point-map draws,
// and a recorder whose parameter table gives the grass blocks the package's sizes.

#include "engine/model/vegetation/grass_system.h"

#include "engine/render/tests/draw_test_source.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace grass_test {

namespace G = GrassParam;
inline constexpr u32 kMarkSlot = G::kMarkBlock & 0xFFFu;
inline constexpr u32 kPointMapSlot = G::kPointMapBlock & 0xFFFu;
inline constexpr u32 kPointSwitchSlot = G::kPointMarkSwitch & 0xFFFu;
inline constexpr u32 kLineSwitchSlot = G::kLineMarkSwitch & 0xFFFu;
inline constexpr u32 kOffSlot = G::kMarksOff & 0xFFFu;
// What a block word the code leaves alone reads.
inline constexpr f32 kGrassUntouched = -3.0f;

// The system of one test; none may exist before it.
class GrassSystemScope {
public:
    GrassSystemScope() {
        EXPECT_EQ(sGrass::spInstance, nullptr);
        mSystem = std::make_unique<sGrass>();
    }
    ~GrassSystemScope() { mSystem.reset(); }
    GrassSystemScope(const GrassSystemScope&) = delete;
    GrassSystemScope& operator=(const GrassSystemScope&) = delete;

    sGrass& operator*() const { return *mSystem; }
    sGrass* operator->() const { return mSystem.get(); }
    sGrass* get() const { return mSystem.get(); }

private:
    std::unique_ptr<sGrass> mSystem;
};

// A grass unit as the grass units will be: registered from construction to destruction, alive
// and draw-enabled, drawing into the point map while `pointMap` is set. Each point-map draw notes
// what the context held at that moment.
class TestGrassUnit : public cGrassUnit {
public:
    struct Seen {
        nDraw::RenderTargetView* target;
        u32 pass;
        u32 tagDepth;
        std::vector<f32> constants; // the point-map block as bound then
    };

    explicit TestGrassUnit(u32 drawMode = 0x4, bool pointMap = true) : pointMap(pointMap) {
        setBeFlag(kBeAlive);
        setDrawMode(drawMode);
        if (sGrass* grass = sGrass::spInstance)
            grass->registerGrass(this);
    }
    ~TestGrassUnit() override {
        if (sGrass* grass = sGrass::spInstance)
            grass->unregisterGrass(this);
    }

    bool usesPointMap() const override { return pointMap; }
    void drawPointMap(cDraw* ctx) override {
        Seen seen{ctx->mTarget.colour[0], ctx->mPassWord & 31u, ctx->mStateDepth, {}};
        if (const f32* block = ctx->block(kPointMapSlot))
            seen.constants.assign(block, block + 4 * G::kPointMapBlockRegisters);
        draws.push_back(seen);
    }

    bool pointMap;
    std::vector<Seen> draws;
};

// A recorder on a test source whose grass blocks have the package's sizes, every word kGrassUntouched
// by default, and whose mark switches carry the package's handles.
class GrassDrawRecorder {
public:
    GrassDrawRecorder() {
        source.setBlock(kMarkSlot, 4 * G::kMarkBlockRegisters, kGrassUntouched);
        source.setBlock(kPointMapSlot, 4 * G::kPointMapBlockRegisters, kGrassUntouched);
        for (u32 handle : {G::kPointMarkSwitch, G::kLineMarkSwitch, G::kMarksOff})
            source.nameHandle(handle & 0xFFFu, handle);
        fresh();
    }

    // A new context on rewound arenas, view 0, the camera at the origin.
    cDraw& fresh(u8 view = 0, u16 passes = 1) {
        mContext.reset();
        source.rewind();
        mContext = std::make_unique<TestDrawContext>();
        cDraw& ctx = *mContext->draw;
        ctx.mDrawMode = view;
        ctx.mViewMask = passes;
        const Matrix44 identity = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        ctx.setViewProjection(&identity, &identity, viewport, 1000.0f);
        return ctx;
    }
    cDraw& ctx() { return *mContext->draw; }

    // The option a switch holds now: the slot whose default it carries (0 when none), and whether
    // its tag is the one selecting that option records.
    u32 optionOf(u32 switchSlot) const {
        const uintptr_t value = mContext->draw->param(switchSlot).value;
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (source.mDefaults[i].value == value)
                return i;
        return 0;
    }
    u32 tagOf(u32 switchSlot) const { return mContext->draw->param(switchSlot).tag; }

    TestDrawSource source;

private:
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace grass_test
