#pragma once

// What the particle-core tests share: effect lists built with the effect fixtures and loaded
// without a resource manager, an owner effect that records its sound calls, a manager kind that
// takes its blocks as a kind would, and the effect system with a random source the test sets.

#include "engine/core/math/random.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace particle_test {

using effect_fixtures::EflBuilder;
using effect_fixtures::EflImage;

// The Line kind binds nothing, so its elements are usable without a resource manager.
inline constexpr u32 kPlainKind = 4;

inline std::unique_ptr<rEffectList> loadList(const EflImage& file) {
    auto list = std::make_unique<rEffectList>();
    std::vector<u8> bytes = file.bytes;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    EXPECT_TRUE(list->load(&stream));
    return list;
}

// The blocks of a one-element list as a test fills them.
struct ElementBlocks {
    u32 common = 0;
    u32 particle = 0; // 0: the element has none
    u32 third = 0;
};

// One element of the plain kind with a common, a particle (unless `withParticle` is false) and a
// 64-byte third block; `fill` writes their fields. `commonTag` is the joint number, `thirdTag` the
// emission type and sort mode.
inline EflImage elementList(const std::function<void(EflBuilder&, const ElementBlocks&)>& fill,
                            bool withParticle = true, u32 commonTag = 0, u32 thirdTag = 0, u16 joints = 0) {
    EflBuilder list(1, joints);
    ElementBlocks blocks;
    blocks.common = list.addCommonBlock();
    blocks.particle = withParticle ? list.addParticleBlock() : 0;
    blocks.third = list.addBlock(64);
    if (fill)
        fill(list, blocks);
    list.element(0, {{blocks.common, commonTag},
                     {blocks.particle, withParticle ? kPlainKind : 0u},
                     {blocks.third, thirdTag},
                     {}});
    return list.build();
}

// The next value of the generator is `value` (below 2^21): a state of zeros but for its last word.
inline void primeRandom(XorShiftRandom& generator, u32 value) {
    generator.x = generator.y = generator.z = 0;
    generator.w = value;
}

// An effect system for the test; puts back the global pointer and the engine's shared generator.
class EffectSystemScope {
public:
    EffectSystemScope() : mSavedInstance(sEffect::spInstance), mSavedShared(gRandom) { mEffect.emplace(); }
    ~EffectSystemScope() {
        mEffect.reset();
        sEffect::spInstance = mSavedInstance;
        gRandom = mSavedShared;
    }
    EffectSystemScope(const EffectSystemScope&) = delete;
    EffectSystemScope& operator=(const EffectSystemScope&) = delete;

    sEffect& operator*() { return *mEffect; }
    sEffect* operator->() { return &*mEffect; }
    // The next number of both the locked and the shared generator.
    void nextRandom(u32 value) {
        primeRandom(mEffect->mRandom, value);
        primeRandom(gRandom, value);
    }

private:
    std::optional<sEffect> mEffect;
    sEffect* mSavedInstance;
    XorShiftRandom mSavedShared;
};

// An owner that records the sound calls its managers make.
class RecordingEffect : public uEffect {
public:
    void startSound(cParticleManager* manager) override { started.push_back(manager); }
    void stopSound(cParticleManager* manager) override { stopped.push_back(manager); }
    std::vector<cParticleManager*> started;
    std::vector<cParticleManager*> stopped;
};

// A manager kind that does nothing but take its particle and third blocks, as every kind does.
class TestManager : public cParticleManager {
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override {
        if (!cParticleManager::init(owner, elementIndex, chainPosition))
            return false;
        const rEffectList* list = owner->mpEffectList;
        EffectListElement element{};
        list->getElement(elementIndex, &element);
        mParticleBlock = effectListBlock(list, element.blockOffset(EffectListElement::kParticle));
        mThirdBlock = effectListBlock(list, element.blockOffset(EffectListElement::kThird));
        return true;
    }
    void updateTransform() override {}
    void shiftOrigin(const Vector3&) override {}
    bool update() override { return false; }
    void postUpdate() override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}
};

} // namespace particle_test
