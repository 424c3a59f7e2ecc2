/*
 * Draws swing models into a recording context and checks what the recorded draws carry: vertex
 * streams, constant blocks and the entries the switches end on. A test builds its model and swing
 * files in memory, hands the loaded swing to a unit, draws, and reads the indexed draws back in
 * key order. A new context rewinds the arenas and resets the camera, so presets and cameras are
 * set after it and before the draw. The fixture keeps ownership of the swings, so units are
 * detached from them once their draws have been checked.
 */
#include "engine/model/vegetation/tests/swing_model_fixture.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModJoint;
using model_fixtures::ModPrimitiveSpec;
using namespace swing_test;

namespace {

// Another option of the vertex-input switch, which a draw before may have left.
constexpr u32 kVertexInputOther = ModelParam::kUpdatedVertexOn & 0xFFFu;

// `count` primitives with the unit cube as bounds.
ModFileBuilder swingModelOf(u32 count) {
    // The empty array is all zeros, so the primitives share one box from -1 to 1 and differ only
    // in their index range. The radius 1.75 just clears the half diagonal, sqrt(3) = 1.732, so the
    // sphere holds the box's corners.
    return swingPrimitivesModel(
        count, [](u32) { return std::array<double, 3>{}; }, 1.0f, 1.75f);
}

// The same with two joints, and a box that is no cube.
ModFileBuilder jointedModelOf(u32 count) {
    ModFileBuilder b = swingModelOf(count);
    ModJoint root, child;
    child.no = 1;
    child.parent = 0;
    b.joints = {root, child};
    // The sides are 6, 2 and 5.5 long, while the cube from the smallest minimum to the largest
    // maximum has edge 4 - (-5) = 9. No side equals that edge, so scaling by a side instead of the
    // cube would show up.
    const f32 lo[3] = {-2.0f, 1.0f, -5.0f};
    const f32 hi[3] = {4.0f, 3.0f, 0.5f};
    std::copy(lo, lo + 3, b.boxMin);
    std::copy(hi, hi + 3, b.boxMax);
    return b;
}

// An indexed draw: its primitive, its stream record and a copy of the record, which outlives the
// frame's arenas.
struct SwingDrawn {
    u32 primitive;
    // Kept for its identity: equal pointers mean that two draws share one binding. After the next
    // new context it must not be followed; read `streams` instead.
    const DrawStreamRecord* stream;
    DrawStreamRecord streams;
};

// The indexed draws of `ctx` in key order.
std::vector<SwingDrawn> swingDrawsOf(const cDraw& ctx) {
    std::vector<SwingDrawn> drawn;
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw) {
            // Primitive i starts at index 3i, so a first index of 6 names primitive 2.
            const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
            drawn.push_back(SwingDrawn{draw.firstIndex / 3, draw.records.stream, *draw.records.stream});
        }
    return drawn;
}

class SwingModelsTest : public SwingModelDrawTest {
protected:
    template <class Unit> void releaseSwing(Unit& unit) {
        // The fixture owns the resources; there is no resource manager to release them to.
        unit.mSwingModel.mpSwing = nullptr;
        unit.mSwingModel.mpAfterSwing = nullptr;
        unit.mSwingModel.mpDepthBiasTexture = nullptr;
    }
};

TEST_F(SwingModelsTest, WithoutSwingDataTheRigidUnitDrawsAsTheBaseModelAndSetsItsTechnique) {
    rModel* model = load(swingModelOf(3));
    SwingFileWriter recordless;
    // The writer starts with 256 vertex bytes; clearing them leaves a file that is a header alone.
    recordless.vertices.clear();
    rSwing* empty = loadSwing(recordless);
    ASSERT_EQ(empty->mpRecords, nullptr);
    // The cast gives both list elements the same type, without which the loop's list could not be
    // deduced.
    for (rSwing* swing : {static_cast<rSwing*>(nullptr), empty}) {
        SCOPED_TRACE(swing != nullptr ? "a swing resource without records" : "no swing resource");
        auto base = unitOf<uBaseModel>(model);
        newContext(kModelTag);
        // Presets an entry other than the switch's own, so that leaving the switch alone and
        // setting it give different results: the base model keeps this entry, the swing unit must
        // replace it.
        d().setParameterEntry(S::kTechniqueSwitch, S::kJointTechnique);
        base->draw(&d());
        const std::vector<SwingDrawn> expected = swingDrawsOf(d());
        // Taken now because the next new context discards this one.
        const u32 keys = d().mTagNum;
        EXPECT_EQ(selected(S::kTechniqueSwitch), S::kJointTechnique);

        auto unit = unitOf<uSwingModel>(model);
        unit->mSwingModel.setSwing(swing);
        newContext(kModelTag);
        d().setParameterEntry(S::kTechniqueSwitch, S::kJointTechnique);
        unit->draw(&d());
        const std::vector<SwingDrawn> drawn = swingDrawsOf(d());
        EXPECT_EQ(d().mTagNum, keys);
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].primitive, expected[i].primitive) << i;
            for (u32 k = 0; k < 4; ++k) {
                // The expected values come from the copied record, as the base model's arenas have
                // been rewound by now.
                EXPECT_EQ(drawn[i].streams.vertexBuffers[k], expected[i].streams.vertexBuffers[k]) << i;
                EXPECT_EQ(drawn[i].streams.offsets[k], expected[i].streams.offsets[k]) << i;
                EXPECT_EQ(drawn[i].streams.strides[k], expected[i].streams.strides[k]) << i;
            }
        }
        EXPECT_EQ(selected(S::kTechniqueSwitch), S::kTechniqueSwitch);
        EXPECT_EQ(block(S::kSwingBlock), nullptr);
        // A resource without records still sets up the object; only its primitives draw plainly.
        EXPECT_EQ(block(S::kBillboardBlock) != nullptr, swing != nullptr);
        releaseSwing(*unit);
    }
}

TEST_F(SwingModelsTest, PrimitivesWithTheSameSwingStreamsBindThemOnce) {
    rModel* model = load(swingModelOf(3));
    SwingFileWriter w;
    // Records 0 and 1 differ only in their constants and must share a binding; record 2 starts at
    // byte 48 and needs its own.
    w.records = {swingRecord(0, 12, 0, {1, 0, 0}, {0, 0, 0}), swingRecord(0, 12, 0, {2, 0, 0}, {0, 0, 0}),
                 swingRecord(48, 12, 0, {3, 0, 0}, {0, 0, 0})};
    rSwing* swing = loadSwing(w);
    auto unit = unitOf<uSwingModel>(model);
    unit->mSwingModel.setSwing(swing);
    unit->draw(&d());
    const std::vector<SwingDrawn> drawn = swingDrawsOf(d());
    ASSERT_EQ(drawn.size(), 3u);
    const u32 offsets[] = {0, 0, 48};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(drawn[i].primitive, i);
        EXPECT_EQ(drawn[i].stream->vertexBuffers[1], swing->mpVertexBuffer) << i;
        EXPECT_EQ(drawn[i].stream->strides[1], 12u) << i;
        EXPECT_EQ(drawn[i].stream->offsets[1], offsets[i]) << i;
        EXPECT_EQ(drawn[i].stream->vertexBuffers[2], nullptr) << i;
    }
    EXPECT_EQ(drawn[1].stream, drawn[0].stream); // the same streams: no new binding
    EXPECT_NE(drawn[2].stream, drawn[1].stream);
    // The last primitive's constants; the vertex-input switch back to its own value.
    ASSERT_NE(block(S::kSwingBlock), nullptr);
    EXPECT_EQ(block(S::kSwingBlock)[0], 3.0f);
    EXPECT_EQ(selected(ModelParam::kUpdatedVertexSwitch), ModelParam::kUpdatedVertexSwitch);
    EXPECT_EQ(selected(S::kTechniqueSwitch), S::kTechniqueSwitch);
    releaseSwing(*unit);
}

TEST_F(SwingModelsTest, AStaticPrimitiveIsDrawnWithoutWindsWhateverWindsOverlapIt) {
    addWind(10.0f, 3.0f);
    rModel* model = load(swingModelOf(1));
    // Zero is the control case: under the same wind the switch stays on its own entry, so the
    // change to off can only come from the static flag.
    for (u32 flags : {0u, SwingStreamRecord::kStatic}) {
        SCOPED_TRACE(flags);
        SwingFileWriter w;
        w.records = {swingRecord(0, 12, flags, {1, 2, 3}, {4, 5, 6})};
        auto unit = unitOf<uSwingModel>(model);
        unit->mSwingModel.setSwing(loadSwing(w));
        newContext(kModelTag);
        unit->draw(&d());
        ASSERT_EQ(swingDrawsOf(d()).size(), 1u);
        EXPECT_EQ(selected(S::kWindsSwitch), flags != 0 ? S::kWindsOff : S::kWindsSwitch);
        ASSERT_NE(block(S::kSwingBlock), nullptr);
        // The record's second triple starts at word 4 of the block, so the 4 shows that a static
        // primitive still gets its constants.
        EXPECT_EQ(block(S::kSwingBlock)[4], 4.0f);
        releaseSwing(*unit);
    }
}

TEST_F(SwingModelsTest, APlainModelDrawnAfterASwingModelFindsNoSwingStreamsOrDepthBiasMap) {
    rModel* model = load(swingModelOf(1));
    SwingFileWriter w;
    w.records = {swingRecord(16, 12, SwingStreamRecord::kShading, {0, 0, 0}, {0, 0, 0})};
    SwingFileWriter after;
    // A different offset and stride from the first swing's; this resource feeds stream 2, the
    // other stream 1.
    after.records = {swingRecord(32, 8, 0, {0, 0, 0}, {0, 0, 0})};
    auto swingUnit = unitOf<uSwingModel>(model);
    swingUnit->mSwingModel.setSwing(loadSwing(w));
    swingUnit->mSwingModel.setAfterSwing(loadSwing(after));
    nDraw::Texture* texture = new nDraw::Texture();
    // Bound on the context beforehand, so that the zero expected at the end proves a binding was
    // removed.
    d().setTexture(S::kDepthBiasTexture, texture);
    swingUnit->draw(&d());
    const std::vector<SwingDrawn> swingDraws = swingDrawsOf(d());
    ASSERT_EQ(swingDraws.size(), 1u);
    EXPECT_NE(swingDraws[0].stream->vertexBuffers[1], nullptr);
    EXPECT_NE(swingDraws[0].stream->vertexBuffers[2], nullptr);

    auto plain = unitOf<uBaseModel>(model);
    // Deliberately no new context in between: the plain model has to meet the state the swing draw
    // left. The list read next therefore holds both draws, the plain one second.
    plain->draw(&d());
    const std::vector<SwingDrawn> drawn = swingDrawsOf(d());
    ASSERT_EQ(drawn.size(), 2u);
    for (u32 k = 1; k <= 3; ++k) {
        EXPECT_EQ(drawn[1].stream->vertexBuffers[k], nullptr) << k;
        EXPECT_EQ(drawn[1].stream->strides[k], 0u) << k;
        EXPECT_EQ(drawn[1].stream->offsets[k], 0u) << k;
        EXPECT_EQ(d().mLayouts[k], 0u) << k;
    }
    EXPECT_EQ(d().param(S::kDepthBiasTexture).value, 0u);
    releaseSwing(*swingUnit);
    texture->release();
}

TEST_F(SwingModelsTest, AJointlessJointModelDrawsAsTheAnimatedModel) {
    SwingFileWriter w;
    w.records = {swingRecord(0, 12, 0, {1, 0, 0}, {0, 0, 0})};
    rSwing* swing = loadSwing(w);
    struct Case {
        const char* what;
        ModFileBuilder builder;
        bool swings;
    };
    // The boundary case: with the child dropped, the root alone must be enough for the model to
    // swing.
    ModFileBuilder oneJoint = jointedModelOf(1);
    oneJoint.joints.resize(1);
    const Case cases[] = {{"no joints", swingModelOf(1), false},
                          {"one joint", oneJoint, true},
                          {"two joints", jointedModelOf(1), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rModel* model = load(c.builder);
        auto unit = unitOf<uSwingJointModel>(model);
        unit->mSwingModel.setSwing(swing);
        newContext(kModelTag);
        // Tells the two draw loops apart, since only one of them resets this switch.
        d().setParameterEntry(ModelParam::kUpdatedVertexSwitch, kVertexInputOther);
        unit->draw(&d());
        const std::vector<SwingDrawn> drawn = swingDrawsOf(d());
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].stream->vertexBuffers[1], c.swings ? swing->mpVertexBuffer : nullptr);
        EXPECT_EQ(block(S::kSwingBlock) != nullptr, c.swings);
        // uModel's loop leaves the vertex-input switch alone; the swing loop puts it back.
        EXPECT_EQ(selected(ModelParam::kUpdatedVertexSwitch),
                  c.swings ? ModelParam::kUpdatedVertexSwitch : kVertexInputOther);
        EXPECT_EQ(selected(S::kTechniqueSwitch), S::kJointTechnique);
        releaseSwing(*unit);
    }
}

// Two primitives 1000 apart on x under one model box: from the camera at the origin, 10 in front,
// primitive 0 is in view and primitive 1 is not. Above cull level 1 the swing loop tests each.
TEST_F(SwingModelsTest, ARigidUnitCullsItsPrimitivesOneByOne) {
    ModFileBuilder b = swingPrimitivesModel(
        2,
        [](u32 i) {
            return std::array<double, 3>{i == 0 ? 0.0 : 1000.0, 0.0, 0.0};
        },
        1.0f, 1.75f);
    // The sphere spans x from -10 to 1010 and the box reaches 1001, so the model's bounds take in
    // both primitives and the far one can only be dropped by its own test.
    b.sphere[0] = 500.0f;
    b.sphere[3] = 510.0f;
    b.boxMax[0] = 1001.0f;
    rModel* model = load(b);
    SwingFileWriter w;
    w.records = {swingRecord(0, 12, 0, {1, 0, 0}, {0, 0, 0}), swingRecord(0, 12, 0, {2, 0, 0}, {0, 0, 0})};
    rSwing* swing = loadSwing(w);
    for (const u32 level : {1u, 2u}) {
        SCOPED_TRACE(level);
        auto unit = unitOf<uSwingModel>(model);
        unit->mSwingModel.setSwing(swing);
        // Replaces the low six bits, which unitOf cleared to turn culling off.
        unit->mRenderAttr = (unit->mRenderAttr & ~0x3Fu) | level;
        newContext(kModelTag);
        // A right-angled view down -z from 1 to 1000.
        Matrix44 projection{};
        // With row vectors, w is -z. A point at z = -1 gets depth 0 and one at z = -1000 gets
        // depth 1. Primitive 1's centre lands at x / w = 1000 / 10 = 100, far outside the range of
        // -1 to 1.
        projection.m[0][0] = projection.m[1][1] = 1.0f;
        projection.m[2][2] = 1000.0f / (1.0f - 1000.0f);
        projection.m[2][3] = -1.0f;
        projection.m[3][2] = 1000.0f / (1.0f - 1000.0f);
        const Matrix44 view = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        unit->draw(&d());
        std::vector<u32> drawn;
        for (const SwingDrawn& draw : swingDrawsOf(d()))
            drawn.push_back(draw.primitive);
        // Level 1 keeps both primitives although one is out of view; level 2 drops it.
        const std::vector<u32> expected = level == 1 ? std::vector<u32>{0, 1} : std::vector<u32>{0};
        EXPECT_EQ(drawn, expected);
        releaseSwing(*unit);
    }
}

TEST_F(SwingModelsTest, AJointModelWritesItsPositionNormalisation) {
    const ModFileBuilder b = jointedModelOf(1);
    rModel* model = load(b);
    SwingFileWriter w;
    w.records = {swingRecord(0, 12, 0, {1, 0, 0}, {0, 0, 0})};
    auto unit = unitOf<uSwingJointModel>(model);
    unit->mSwingModel.setSwing(loadSwing(w));
    unit->draw(&d());
    // The edge of the cube from the smallest minimum to the largest maximum, and the minimum corner.
    const double s =
        std::max({b.boxMax[0], b.boxMax[1], b.boxMax[2]}) - std::min({b.boxMin[0], b.boxMin[1], b.boxMin[2]});
    const double m[3] = {b.boxMin[0], b.boxMin[1], b.boxMin[2]};
    // The first four words take a position into the cube, p / s - m / s, and the last four take it
    // back, q * s + m. Here s = 9 and m = (-2, 1, -5), so x = 4 becomes 4/9 + 2/9 = 0.667, and
    // 0.667 * 9 - 2 gives 4 again.
    const double expected[8] = {1.0 / s, -m[0] / s, -m[1] / s, -m[2] / s, s, m[0], m[1], m[2]};
    // The local hides the fixture's method of the same name, even in its own initialiser, hence
    // the explicit this.
    const f32* block = this->block(S::kNormalisationBlock);
    ASSERT_NE(block, nullptr);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_NEAR(block[i], expected[i], 1e-6) << i;
    releaseSwing(*unit);
}

} // namespace
