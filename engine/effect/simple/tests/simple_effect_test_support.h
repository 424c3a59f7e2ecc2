#pragma once

// What the simple effect tests build on: an effect list of a few elements whose particle blocks
// the test fills (a texture and a pattern animation of 16 x 8 cells bound by name, an offset block
// through the joint table), a vertex list of given points, and a draw context whose batches are
// recorded.

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/simple/simple_effect.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simple_test {

using effect_fixtures::EflBuilder;

inline constexpr u32 kSimpleBlockBytes = 0x240;
inline constexpr u32 kSimpleMaterialAt = 0x200; // the draw material, when a test adds one
inline constexpr const char* kSimpleTextureName = "fx\\simple_test";
inline constexpr const char* kSimpleAnimName = "fx\\simple_test_anim";
inline constexpr const char* kSimpleMissingAnim = "fx\\simple_no_such_anim";
inline constexpr u16 kSimpleCellWidth = 16;
inline constexpr u16 kSimpleCellHeight = 8;

// One element: its kind, its seeds and its particle block's fields.
struct SimpleElement {
    u32 kind = uSimpleEffect::kKindBillboard;
    std::vector<s32> seeds = {7};
    const char* anim = kSimpleAnimName; // null: none named
    std::function<void(EflBuilder&, u32 at)> particle;
};

// A list of `elements`; every element's common block names joint 0, whose block carries
// `offset` at +32.
inline effect_fixtures::EflImage simpleList(const std::vector<SimpleElement>& elements,
                                            const Vector3& offset = {}) {
    EflBuilder b(static_cast<u16>(elements.size()), 1);
    b.baseFps(60.0f);
    const u32 offsetBlock = b.addBlock(64);
    b.f32At(offsetBlock, 32, offset.x).f32At(offsetBlock, 36, offset.y).f32At(offsetBlock, 40, offset.z);
    b.joint(0, offsetBlock);
    for (u32 i = 0; i < elements.size(); ++i) {
        const SimpleElement& e = elements[i];
        const u32 common = b.addCommonBlock();
        b.u8At(common, CommonBlock::kSeedCount, static_cast<u32>(e.seeds.size()));
        for (u32 s = 0; s < e.seeds.size(); ++s)
            b.u32At(common, CommonBlock::kSeeds + 4 * s, static_cast<u32>(e.seeds[s]));
        const u32 particle = b.addBlock(kSimpleBlockBytes);
        b.name(particle, ParticleBlock::kTextures, kSimpleTextureName);
        if (e.anim != nullptr)
            b.name(particle, ParticleBlock::kAnimName, e.anim);
        // Opaque white by default, so that every particle is drawn.
        b.u32At(particle, SimpleBlock::kColorPair, 0xFFFFFFFFu);
        b.u32At(particle, SimpleBlock::kColorPair + 4, 0xFFFFFFFFu);
        if (e.particle)
            e.particle(b, particle);
        const u32 third = b.addBlock(64);
        const u32 draw = b.addDrawBlock();
        b.element(i, {{common, 0}, {particle, e.kind}, {third, 0}, {draw, 0}});
    }
    return b.build();
}

// A "vts" file of these points (16 bytes each, the fourth word 0).
inline effect_fixtures::VtsImage simpleVertexFile(const std::vector<Vector3>& points, u32 vertexNum = ~0u) {
    const u32 count = static_cast<u32>(points.size());
    effect_fixtures::VtsImage image =
        effect_fixtures::vtsFile(vertexNum == ~0u ? count : vertexNum, 16 * count);
    for (u32 i = 0; i < count; ++i) {
        const f32 xyz[4] = {points[i].x, points[i].y, points[i].z, 0.0f};
        for (u32 c = 0; c < 4; ++c) {
            u32 word;
            std::memcpy(&word, &xyz[c], 4);
            image.putU32(effect_fixtures::VtsImage::kBodyStart + 16 * i + 4 * c, word);
        }
    }
    return image;
}

// A camera at the origin looking down -z (depth 0..1 from 1 to 1000), the effect system, the
// texture and the pattern animation, and the recorder every view's batch goes to.
class SimpleEffectFixture : public ResourceFolderTest {
protected:
    SimpleEffectFixture() : mView(identityMatrix(), batch_test::perspective(1.0f, 1000.0f)) {}

    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->mEffectFpsEnable = true;
        (*mScope)->mEffectFps = 60.0f;
        mTexture = effect_fixtures::memoryTexture(kSimpleTextureName, 64, 32);
        ASSERT_TRUE(mTexture);
        // One pattern of four 16 x 8 cells side by side.
        effect_fixtures::EanImage anim =
            effect_fixtures::eanFile(1, 4, 0, 0, kSimpleCellWidth, kSimpleCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 4);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kSimpleAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // Units first: they hold references on the lists and vertices, the lists on the texture.
        mUnits.clear();
        mLists.clear();
        mVertices.clear();
        mAnim.reset();
        mTexture.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }

    rEffectList* list(const std::vector<SimpleElement>& elements, const Vector3& offset = {}) {
        const std::string name = "fx\\simple_list" + std::to_string(mLists.size());
        mLists.push_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(),
                                                            simpleList(elements, offset).bytes));
        EXPECT_TRUE(mLists.back());
        return mLists.back().as<rEffectList>();
    }
    rVertices* vertices(const std::vector<Vector3>& points, u32 vertexNum = ~0u) {
        const std::string name = "fx\\simple_vertices" + std::to_string(mVertices.size());
        mVertices.push_back(effect_fixtures::resourceFromBytes(&rVertices::sDTI, name.c_str(),
                                                               simpleVertexFile(points, vertexNum).bytes));
        EXPECT_TRUE(mVertices.back());
        return mVertices.back().as<rVertices>();
    }
    // A new unit (kept until the test ends) with the list and the vertices, moved once.
    uSimpleEffect* unit(rEffectList* effectList, rVertices* points, bool move = true) {
        mUnits.push_back(std::make_unique<uSimpleEffect>());
        uSimpleEffect* u = mUnits.back().get();
        u->setEffectList(effectList);
        u->setVertices(points);
        if (move)
            u->move();
        return u;
    }
    // Draws `u` into a cleared recorder.
    void drawUnit(uSimpleEffect* u) {
        mRecorder.clear();
        u->draw(mView.draw());
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    std::vector<effect_fixtures::HeldResource> mLists;
    std::vector<effect_fixtures::HeldResource> mVertices;
    std::vector<std::unique_ptr<uSimpleEffect>> mUnits;
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView;
};

} // namespace simple_test
