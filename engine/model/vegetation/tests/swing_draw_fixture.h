#pragma once

// What the swing tests record with: a frame source whose swing and wind parameters have blocks of
// the package's sizes (words the code leaves alone read 7), the package's swing handles named, a
// scene system with a unit manager for winds, and readers of the switches a context holds.

#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/swing_parameters.h"
#include "engine/model/vegetation/swing_resource.h"
#include "tests/fixtures/model/swing_file_writer.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace swing_test {

namespace S = SwingParam;
inline constexpr u32 kWindBlock = 503;
inline constexpr f32 kUntouched = 7.0f;

// `count` primitives of material 0; primitive i draws indices 3i to 3i + 2, so that a recorded draw
// names its primitive, and its bounds are the box of half size `half` about centre(i) with a sphere
// of `radius`.
template <class Centre>
model_fixtures::ModFileBuilder swingPrimitivesModel(u32 count, Centre centre, f32 half, f32 radius) {
    model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
    b.materials = {"base"};
    b.indices.clear();
    b.primitives.clear();
    for (u32 i = 0; i < count; ++i) {
        b.indices.insert(b.indices.end(), {0, 1, 2});
        model_fixtures::ModPrimitiveSpec p;
        p.stride = 16;
        p.firstIndex = 3 * i;
        p.indexCount = 3;
        model_fixtures::ModBounds bounds;
        const std::array<double, 3> c = centre(i);
        for (u32 k = 0; k < 3; ++k) {
            bounds.min[k] = static_cast<f32>(c[k] - half);
            bounds.max[k] = static_cast<f32>(c[k] + half);
            bounds.extent[k] = half;
            bounds.sphere[k] = static_cast<f32>(c[k]);
        }
        bounds.sphere[3] = radius;
        p.bounds = {bounds};
        b.primitives.push_back(p);
    }
    return b;
}

class SwingDrawTest : public GpuObjectTest {
protected:
    SwingDrawTest() {
        // The scene's lights and winds.
        source.setBlock(516, 36, -1.0f);
        source.setBlock(517, 4, -1.0f);
        source.setBlock(696, 8, -1.0f);
        source.setBlock(kWindBlock, 100, -1.0f);
        source.setBlock(S::kSwingBlock, 8, kUntouched);
        source.setBlock(S::kSwingAfterBlock, 16, kUntouched);
        source.setBlock(S::kBillboardBlock, 20, kUntouched);
        source.setBlock(S::kCasterLightBlock, 8);
        source.setBlock(S::kDepthBiasBlock, 4, kUntouched);
        source.setBlock(S::kNormalisationBlock, 8, kUntouched);
        for (u32 handle :
             {S::kSwitchA, S::kSwitchAOff, S::kSwitchB, S::kSwitchBOff, S::kSwitchC, S::kSwitchCOn,
              S::kModeKeys[0], S::kModeKeys[1], S::kModeKeys[2], S::kModeKeys[3], S::kStreamKeys[0],
              S::kStreamKeys[1], S::kStreamKeys[2], S::kDepthTechnique, S::kDepthTechniqueGroup})
            source.nameHandle(handle & 0xFFFu, handle);
        newContext(1);
    }

    // A fresh context on rewound arenas under tag flags `tags`, the camera at the origin.
    cDraw& newContext(u16 tags) {
        mContext.reset();
        source.rewind();
        mContext = std::make_unique<TestDrawContext>();
        cDraw& ctx = d();
        ctx.mDrawMode = 0;
        ctx.mViewMask = tags;
        setCamera(identityMatrix());
        return ctx;
    }
    // The camera's world matrix (its inverse the view).
    void setCamera(const Matrix44& world) {
        Matrix44 view = identityMatrix();
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                view.m[r][c] = world.m[c][r];
        for (u32 c = 0; c < 3; ++c)
            view.m[3][c] = -(world.m[3][0] * world.m[c][0] + world.m[3][1] * world.m[c][1] +
                             world.m[3][2] * world.m[c][2]);
        Matrix44 projection = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
    }
    cDraw& d() { return *mContext->draw; }

    // The entry whose default parameter `p` holds; 0 when none.
    u32 selected(u32 p) {
        const uintptr_t value = d().param(p).value;
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (source.mDefaults[i].value == value)
                return i;
        return 0;
    }
    const f32* block(u32 p) { return d().block(p); }

    // A resource loaded from `writer`'s file, owned by the fixture.
    rSwing* loadSwing(const SwingFileWriter& writer) {
        const std::vector<u8> bytes = writer.build();
        swings.push_back(std::make_unique<rSwing>());
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        EXPECT_TRUE(swings.back()->load(&stream));
        return swings.back().get();
    }
    // A directional wind the scene selects from the next sort on.
    uGrassWindDirection* addWind(f32 amplification, f32 frequency) {
        auto* wind = new uGrassWindDirection();
        wind->mAmplification = amplification;
        wind->mFrequency = frequency;
        EXPECT_TRUE(units->add(0, wind));
        scene->move();
        return wind;
    }

    TestDrawSource source;
    std::unique_ptr<sScene> scene = std::make_unique<sScene>(sScene::kCapacity);
    // Destroyed before the scene: its winds unregister from a scene that is still there.
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    std::vector<std::unique_ptr<rSwing>> swings;

private:
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace swing_test
