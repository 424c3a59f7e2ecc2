#pragma once

// What the element tests share: one element's blocks written with the file builder, a resource
// over its body played by a uEffect2D under a scoped effect system, and the unit's calling order
// for one step.

#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "tests/fixtures/effect/e2d_builder.h"

#include <optional>
#include <vector>

namespace e2d_element_test {

using effect_fixtures::E2DBlock;
using effect_fixtures::E2DBuilder;

inline constexpr u32 kEmitterBytes = 112;
inline constexpr u32 kParticleBytes = 448;
inline constexpr u32 kLifeBytes = 48;
inline constexpr u32 kMotionBytes = 64;

// The header word of a track: linear keys on time source `source`, animated unless `atBirth`.
inline u32 e2dTrackFlags(u32 source, bool atBirth = false) {
    return source << kKeyTrackTimeSourceShift | (atBirth ? kKeyTrackEvaluateAtBirth : 0u);
}

// One element with all four blocks and plain defaults: a single particle of scale 1, size 1 x 1,
// intensity 1 and a grey colour, capacity 32, seed 0. Tests change the blocks, then build.
struct E2DOneElement {
    E2DBlock emitter;
    E2DBlock particle;
    E2DBlock life;
    E2DBlock motion;

    E2DOneElement(u8 emitterKind, u8 particleKind, u8 lifeKind, u8 motionKind)
        : emitter(E2DBlock::ofSize(kEmitterBytes, emitterKind)),
          particle(E2DBlock::ofSize(kParticleBytes, particleKind)),
          life(E2DBlock::ofSize(kLifeBytes, lifeKind)), motion(E2DBlock::ofSize(kMotionBytes, motionKind)) {
        emitter.u32At(E2DEmitter::kGroupMask, 1).u32At(E2DEmitter::kMaterialMask, 1);
        emitter.u32At(E2DEmitter::kCapacity, 32);
        emitter.u16Pair(E2DEmitter::kCount, 1, 0).u16Pair(E2DEmitter::kBurstLength, 1, 0);
        particle.f32Pair(E2DParticle::kScale, 1.0f, 0.0f).f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f);
        particle.u32At(E2DParticle::kColorPair1, 0xFF808080u)
            .u32At(E2DParticle::kColorPair1 + 4, 0xFF808080u);
        particle.f32Pair(E2DParticle::kSizeX, 1.0f, 0.0f).f32Pair(E2DParticle::kSizeY, 1.0f, 0.0f);
    }
    // The body of a file of this one element.
    std::vector<u8> body() const {
        E2DBuilder file;
        file.element({emitter, particle, life, motion});
        return file.body();
    }
};

// A resource over a body and a unit playing it, with the effect system the unit's build needs.
// The body and bind records belong to the rig: the resource's pointers are cleared before it goes.
class E2DPlayRig {
public:
    E2DPlayRig() { mSystem->allocScratch(4096); }
    ~E2DPlayRig() {
        mUnit.reset();
        mResource.mpBody = nullptr;
        mResource.mBodySize = 0;
        mResource.mpElementInfoList = nullptr;
        mResource.mElementInfoNum = 0;
    }
    E2DPlayRig(const E2DPlayRig&) = delete;
    E2DPlayRig& operator=(const E2DPlayRig&) = delete;

    // Fills the resource with the element's body and clean bind records.
    void load(const E2DOneElement& element) {
        mBody = element.body();
        mInfo.assign(1, Effect2DElementInfo{});
        mResource.mpBody = mBody.data();
        mResource.mBodySize = static_cast<u32>(mBody.size());
        mResource.mListNum = 1;
        mResource.mpElementInfoList = mInfo.data();
        mResource.mElementInfoNum = 1;
    }
    // Gives the resource to the unit, which builds its elements.
    void play() { mUnit->setEffect2D(&mResource); }
    void play(const E2DOneElement& element) {
        load(element);
        play();
    }

    uEffect2D& unit() { return *mUnit; }
    rEffect2D& resource() { return mResource; }
    Effect2DElementInfo& info(u32 i) { return mInfo[i]; }
    const std::vector<u8>& body() const { return mBody; }
    Effect2DElement* element(u32 i = 0) { return mUnit->element(i); }

    // One step as the unit runs it: follow every active element, then step each; the number of
    // elements that report alive.
    u32 step() {
        const u32 n = mUnit->getGeneratorNum();
        for (u32 i = 0; i < n; ++i)
            if (element(i)->isActive())
                element(i)->follow();
        u32 alive = 0;
        for (u32 i = 0; i < n; ++i)
            if (element(i)->isActive() && element(i)->update())
                ++alive;
        return alive;
    }
    void steps(u32 count) {
        for (u32 i = 0; i < count; ++i)
            step();
    }
    // The live particles of element `i` in birth order.
    template <class T = Effect2DParticle> std::vector<const T*> particles(u32 i = 0) {
        std::vector<const T*> out;
        for (const Effect2DParticle* p = element(i)->firstParticle(); p != nullptr; p = p->mpNext)
            out.push_back(static_cast<const T*>(p));
        return out;
    }

private:
    particle_test::EffectSystemScope mSystem;
    std::vector<u8> mBody;
    std::vector<Effect2DElementInfo> mInfo;
    rEffect2D mResource;
    std::optional<uEffect2D> mUnit{std::in_place};
};

} // namespace e2d_element_test
