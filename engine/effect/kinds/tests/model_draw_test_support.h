#pragma once

// What the model kind's draw and unit tests build on: a hand-made model (one primitive a parts
// number), and a model generator set up by hand around a particle block the test fills, with an
// owner effect and particles from a pool of its own, linked as the generator's active list. No
// effect list is loaded: the tests reach exactly the fields the draws and the unit feed read.

#include "engine/effect/kinds/model_draw.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/prim/prim_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace model_draw_test {

// Room for every field of the block, then the sub-blocks the tests place.
inline constexpr u32 kBlockBytes = 0x300;
inline constexpr u32 kDrawParamsAt = 0x140;
inline constexpr u32 kFadeAt = 0x180;
inline constexpr u32 kPrimaryScrollAt = 0x1C0;
// A record with room behind it for the primary scroll state and three scroll entries.
inline constexpr u32 kScrollAreaAt = (sizeof(ModelParticle) + 15) / 16 * 16;
inline constexpr u32 kStride = kScrollAreaAt + 4 * 32;
inline constexpr u32 kPoolRecords = 16;

// A model made by hand: primitive i has parts number parts[i] and material number materials[i]
// (0 when not given).
struct HandModel {
    explicit HandModel(const std::vector<u16>& parts, const std::vector<u16>& materials = {}) {
        primitives.resize(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            primitives[i].mPartsNo = parts[i];
            primitives[i].mMaterialNo = i < materials.size() ? materials[i] : 0;
            primitives[i].mFlags = ModPrimitive::kEnabled;
        }
        model.mpPrimitive = primitives.empty() ? nullptr : primitives.data();
        model.mPrimitiveNum = static_cast<u32>(primitives.size());
    }
    ~HandModel() {
        model.mpPrimitive = nullptr;
        model.mPrimitiveNum = 0;
    }
    HandModel(const HandModel&) = delete;
    HandModel& operator=(const HandModel&) = delete;

    std::vector<ModPrimitive> primitives;
    rModel model;
};

// The four-primitive model with parts numbers 0-3.
inline std::vector<u16> fourParts() {
    return {0, 1, 2, 3};
}

// What a draw handed its target, in order.
class RecordingTarget : public ModelBatchTarget {
public:
    struct Begin {
        PrimGeometrySource* model;
        f32 sphere[4];
        u32 lightGroup;
        s32 depthBias;
        ModelClipRecord clip;
        // The extras the batch held when the model was bound.
        const u32* drawParams;
        const f32* position;
    };
    struct Part {
        PrimPartDraw draw;
        // The occlusion point the batch named when the part was handed over (null: none).
        const f32* occlusion;
    };
    void beginModel(cDraw*, cPrim& batch, PrimGeometrySource* model, const f32 sphere[4], u32 lightGroup,
                    s32 depthBias, const ModelClipRecord& clip) override;
    void drawPart(cDraw*, cPrim& batch, const PrimPartDraw& part) override;

    std::vector<Begin> begins;
    std::vector<Part> parts;
};

// A model generator of the test's block. The generator keeps its axes at the identity, its
// position at the origin and its frame fraction at 1 (t 1, weight 256) unless a test moves them.
class ModelGeneratorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The model the element binds (null: none).
    void useModel(rModel* model) { info.mpModel = model; }
    template <class T> void put(u32 at, T value) { std::memcpy(block.data() + at, &value, sizeof value); }
    // A new particle at the list's end: pool index `index` (the next unused one when ~0; a record
    // freed to the generator's free list is not taken again), colour
    // 0xFF808080, size (1, 1, 1) at scale 1, intensity 1.0, at `at` in both halves, primitive 0.
    ModelParticle& add(const Vector4& at = {}, u32 index = ~0u);
    std::vector<ModelParticle*> active() const;

    std::optional<particle_test::EffectSystemScope> scope;
    std::vector<u8> block = std::vector<u8>(kBlockBytes, 0);
    EffectElementInfo info;
    std::unique_ptr<uEffect> owner;
    // Kept past the generator, whose destructor may walk its particles.
    std::vector<u8> poolBytes = std::vector<u8>(kPoolRecords * kStride + 16, 0);
    std::unique_ptr<cParticleGeneratorModel> gen;
    u32 nextIndex = 0;
};

inline void RecordingTarget::beginModel(cDraw*, cPrim& batch, PrimGeometrySource* model, const f32 sphere[4],
                                        u32 lightGroup, s32 depthBias, const ModelClipRecord& clip) {
    Begin b{model,
            {sphere[0], sphere[1], sphere[2], sphere[3]},
            lightGroup,
            depthBias,
            clip,
            batch.extras().mpDrawParams,
            batch.extras().mpPosition};
    begins.push_back(b);
}

inline void RecordingTarget::drawPart(cDraw*, cPrim& batch, const PrimPartDraw& part) {
    parts.push_back({part, batch.extras().mpOcclusionPoint});
}

inline void ModelGeneratorFixture::SetUp() {
    scope.emplace();
    owner = std::make_unique<uEffect>();
    gen = std::make_unique<cParticleGeneratorModel>();
    gen->mpOwner = owner.get();
    gen->mpElementInfo = &info;
    gen->mParticleBlock = EffectDataView(block.data(), kBlockBytes);
    gen->mTimeFraction = 1.0f;
    gen->mTimeFraction8 = 256;
    gen->mDrawCode = ModelDrawCode::kPlain;
    gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
    gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
    gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
    gen->mPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    gen->mStride = kStride;
    gen->mRecordSize = kScrollAreaAt;
}

inline void ModelGeneratorFixture::TearDown() {
    gen.reset();
    owner.reset();
    info.mpModel = nullptr;
    info.mpEffectAnim = nullptr;
    scope.reset();
}

inline ModelParticle& ModelGeneratorFixture::add(const Vector4& at, u32 index) {
    if (index == ~0u)
        index = nextIndex;
    nextIndex = index + 1;
    EXPECT_LT(index, kPoolRecords);
    u8* base = poolBytes.data() + (16 - reinterpret_cast<std::uintptr_t>(poolBytes.data()) % 16) % 16;
    auto* p = reinterpret_cast<ModelParticle*>(base + (index % kPoolRecords) * kStride);
    std::memset(static_cast<void*>(p), 0, kStride);
    p->mIndex = static_cast<u16>(index);
    p->mHalfBits = ParticleRecord::kHalfBitsAllocated;
    for (u32 h = 0; h < 2; ++h) {
        p->mPos[h] = {at.x, at.y, at.z, 0.0f};
        p->mScalarB[h] = 1.0f;
        p->mScalarA8[h] = 256;
        p->mColor[h] = 0xFF808080u;
        p->mSize[h] = {1.0f, 1.0f, 1.0f, 0.0f};
    }
    p->mPattern.mFrameCount = 1;
    p->mpPrev = gen->mpActiveTail;
    p->mpNext = nullptr;
    if (gen->mpActiveTail != nullptr)
        gen->mpActiveTail->mpNext = p;
    else
        gen->mpActiveHead = p;
    gen->mpActiveTail = p;
    return *p;
}

inline std::vector<ModelParticle*> ModelGeneratorFixture::active() const {
    std::vector<ModelParticle*> out;
    for (ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
        out.push_back(static_cast<ModelParticle*>(r));
    return out;
}

} // namespace model_draw_test
