#pragma once

// The capture unit's tests: a context recording on a test package whose draws carry the switches
// and blocks the capture sets, models loaded from "mod" files written by the model fixtures (a
// rigid one and jointed ones), and a read of what one capture recorded.

#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"
#include "engine/scene/environment/image_space_capture_unit.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace capture_draw_test {

namespace IP = ImageSpaceCaptureParam;
namespace MP = ModelParam;

// What each recorded draw carries, in this order.
enum Carried : u32 {
    kTechniqueSwitch,
    kLayoutSwitch,
    kSkinningA,
    kSkinningB,
    kUpdatedVertex,
    kWorldRows,
    kView,
    kPalette,
    kCarried
};
inline constexpr u16 kCarriedObjects[kCarried] = {
    IP::kTechniqueSwitch,     IP::kLayoutSwitch, MP::kSkinningSwitchA,  MP::kSkinningSwitchB,
    MP::kUpdatedVertexSwitch, IP::kWorldBlock,   DrawParam::kViewBlock, MP::kPaletteAddressing};
inline constexpr u32 kTechniqueIndex = IP::kTechnique & 0xFFFu;

// One primitive of a fixture model: its material, vertex kind and whether it is enabled.
struct PrimitiveSpec {
    u32 material = 0;
    u32 kind = 0;
    bool enabled = true;
};

// Primitive i draws 3 (i + 1) indices, so that a recorded draw's count names its primitive. The
// model has 131 materials (so that 130 is a valid one) and `joints` joints, joint j at x = j; its
// box makes the packed positions start at (-2, 1, -1) with a range of 6.
inline model_fixtures::ModFileBuilder captureModel(const std::vector<PrimitiveSpec>& primitives, u32 joints) {
    model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
    b.materials.clear();
    for (u32 m = 0; m <= 130; ++m)
        b.materials.push_back("m" + std::to_string(m));
    b.primitives.clear();
    b.indices.clear();
    for (u32 i = 0; i < primitives.size(); ++i) {
        b.indices.insert(b.indices.end(), {0, 1, 2});
        model_fixtures::ModPrimitiveSpec p;
        p.material = primitives[i].material;
        p.stateLow = (primitives[i].enabled ? 1u : 0u) | (primitives[i].kind << 3);
        p.stride = 16;
        p.firstIndex = 0;
        p.indexCount = 3 * (i + 1);
        p.lodMask = 0xFF;
        b.primitives.push_back(p);
    }
    // Every primitive reads the indices from the start.
    while (b.indices.size() < 3 * primitives.size())
        b.indices.insert(b.indices.end(), {0, 1, 2});
    for (u32 j = 0; j < joints; ++j) {
        model_fixtures::ModJoint joint;
        joint.no = static_cast<u8>(j);
        joint.rest.m[3][0] = static_cast<f32>(j);
        b.joints.push_back(joint);
    }
    b.boxMin[0] = -2.0f, b.boxMin[1] = 1.0f, b.boxMin[2] = -1.0f;
    b.boxMax[0] = 2.0f, b.boxMax[1] = 4.0f, b.boxMax[2] = 1.0f;
    return b;
}

// A model loaded from `builder`'s file, kept in `models`.
inline rModel* loadFixtureModel(std::vector<std::unique_ptr<rModel>>& models,
                                const model_fixtures::ModFileBuilder& builder) {
    const std::vector<u8> bytes = builder.build().bytes;
    models.push_back(std::make_unique<rModel>());
    DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
    EXPECT_TRUE(models.back()->load(&stream));
    return models.back().get();
}

class CaptureDrawTest : public GpuObjectTest {
protected:
    static constexpr u32 kSkinningLimit = 64;

    CaptureDrawTest() : mSavedSkinningBorder(mRender->mSkinningBorder) {
        mRender->mSkinningBorder = kSkinningLimit;
        mSource.mProgram.mpObjects = kCarriedObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.nameHandle(kTechniqueIndex, IP::kTechnique);
        // Room for the depth axis the capture writes past the view matrices.
        mSource.setBlock(DrawParam::kViewBlock, 132, -1.0f);
        mSource.setBlock(IP::kWorldBlock, 12, -1.0f);
        mSource.setBlock(MP::kPaletteAddressing, 4, -1.0f);
        newFrame();
        mCapture.init();
    }
    ~CaptureDrawTest() override {
        mContext.reset();
        mUnits.clear();
        mModels.clear();
        mRender->mSkinningBorder = mSavedSkinningBorder;
    }

    // A fresh context on rewound arenas, drawing the main view on the screen viewport.
    void newFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mViewMask = 1;
    }
    cDraw& d() { return *mContext->draw; }

    rModel* loadModel(const model_fixtures::ModFileBuilder& builder) {
        return loadFixtureModel(mModels, builder);
    }
    // A living model unit over `model` at `world`.
    uModel* addModel(rModel* model, const Matrix44& world = identityMatrix()) {
        mUnits.push_back(std::make_unique<uModel>());
        uModel* unit = mUnits.back().get();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setModel(model);
        unit->mWmat = world;
        return unit;
    }
    uModel* addModel(const std::vector<PrimitiveSpec>& primitives, u32 joints = 0,
                     const Matrix44& world = identityMatrix()) {
        return addModel(loadModel(captureModel(primitives, joints)), world);
    }

    // One capture into a fresh frame, and what it recorded.
    std::vector<RecordedCommand> capture() {
        newFrame();
        mCapture.draw(&d());
        return readRecordedCommands(mSource, d(), kCarried);
    }
    static std::vector<RecordedCommand> ofType(const std::vector<RecordedCommand>& all,
                                               DrawCommandType type) {
        std::vector<RecordedCommand> out;
        for (const RecordedCommand& r : all)
            if (r.type == type)
                out.push_back(r);
        return out;
    }
    static std::vector<u32> counts(const std::vector<RecordedCommand>& draws) {
        std::vector<u32> out;
        for (const RecordedCommand& r : draws)
            out.push_back(r.count);
        return out;
    }
    // The entry whose default a carried switch value is; 0 for none.
    u32 entryOf(uintptr_t value) const {
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (mSource.mDefaults[i].value == value)
                return i;
        return 0;
    }
    static const f32* blockOf(uintptr_t value) { return blockAddress(value); }
    const nDraw::RenderTargetView* captureView() const { return firstTargetView(mCapture.mpTexDepthNorm); }
    const nDraw::DepthStencilView* captureDepth() const { return firstDepthView(mCapture.mpTexDepth); }

    u32 mSavedSkinningBorder;
    TestDrawSource mSource;
    // The palette the skinned targets bind; its slots are taken by setModel.
    std::unique_ptr<sScene> mScene = std::make_unique<sScene>(sScene::kCapacity);
    std::vector<std::unique_ptr<rModel>> mModels;
    // Destroyed before their models.
    std::vector<std::unique_ptr<uModel>> mUnits;
    uISC mCapture;
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace capture_draw_test
