#pragma once

// What the 2D-effect unit tests share: "e2d" files of a header and elements that emit one sprite a
// step for ever, loaded as resources in a resource manager of the test's own so that the unit's
// references are counted, and a frame run as the unit manager runs it.

#include "engine/app/resource/resource_manager.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "tests/fixtures/effect/e2d_builder.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace e2d_unit_test {

struct E2DHeaderFields {
    u8 drawMode = 0;
    u8 blendType = 0;
    u16 flags = 0;
    u32 drawPriority = 0;
    u32 baseMapColor = 0;
    u32 normalMapColor = 0;
    f32 normalParam = 0.0f;
    f32 normalMipParam = 0.0f;
    u8 normalMode = 0;
    u8 maskAlpha = 0;
    u16 viewMask = 0;
    f32 fade[4] = {}; // near start, near end, far start, far end
};

struct E2DElementFields {
    u32 group = 1;
    u32 material = 1;
    u32 capacity = 4;
    u8 particleKind = 3; // a line: it binds no resource, so the element starts without any
    u8 lifeKind = 1;     // ramp
    u8 motionKind = 0;   // fixed
    u16 hold = 1000;     // steps a particle holds between its one-step fades
};

inline constexpr u32 kE2DEmitterBytes = 112;
inline constexpr u32 kE2DSpriteBytes = 432;
inline constexpr u32 kE2DLifeBytes = 32;
inline constexpr u32 kE2DMotionBytes = 64;

// Each element: a timed emitter of one particle a step for ever, a particle block (sprite sizes
// set), a ramp life, a fixed motion.
inline std::vector<u8> buildE2DFile(const E2DHeaderFields& h, const std::vector<E2DElementFields>& elements) {
    using effect_fixtures::E2DBlock;
    effect_fixtures::E2DBuilder file;
    file.drawMode(h.drawMode)
        .blendType(h.blendType)
        .settingsFlags(h.flags)
        .drawPriority(h.drawPriority)
        .baseMapColour(h.baseMapColor)
        .normalMapColour(h.normalMapColor)
        .normalParam(h.normalParam)
        .normalMipParam(h.normalMipParam)
        .normalMode(h.normalMode)
        .maskAlpha(h.maskAlpha)
        .viewMask(h.viewMask)
        .fadeDistances(h.fade[0], h.fade[1], h.fade[2], h.fade[3]);
    for (const E2DElementFields& e : elements) {
        E2DBlock emitter = E2DBlock::ofSize(kE2DEmitterBytes, 1);
        emitter.u32At(E2DEmitter::kGroupMask, e.group)
            .u32At(E2DEmitter::kMaterialMask, e.material)
            .u32At(E2DEmitter::kCapacity, e.capacity)
            .s32At(E2DEmitter::kSeed, 1)
            .u16Pair(E2DEmitter::kCount, 1, 0)
            .u16Pair(E2DEmitter::kBurstLength, 1, 0);
        E2DBlock particle = E2DBlock::ofSize(kE2DSpriteBytes, e.particleKind);
        particle.f32Pair(E2DParticle::kScale, 1.0f, 0.0f)
            .f32Pair(E2DParticle::kSizeX, 8.0f, 0.0f)
            .f32Pair(E2DParticle::kSizeY, 8.0f, 0.0f);
        E2DBlock life = E2DBlock::ofSize(kE2DLifeBytes, e.lifeKind);
        life.u16Pair(E2DLife::kFadeIn, 1, 0)
            .u16Pair(E2DLife::kHold, e.hold, 0)
            .u16Pair(E2DLife::kFadeOut, 1, 0);
        file.element({emitter, particle, life, E2DBlock::ofSize(kE2DMotionBytes, e.motionKind)});
    }
    return file.bytes();
}

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct E2DSavedResourceManager {
    E2DSavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~E2DSavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};
class E2DResourceManager : private E2DSavedResourceManager, public sResource {};

// One e2d resource loaded from a file's bytes, with one reference of the test's own. Maps and
// underlays a test puts into it are the test's: they are taken out before the reference goes.
class E2DResourceHolder {
public:
    // Resources are shared by path: each holder of a test needs its own.
    E2DResourceHolder(const std::vector<u8>& file, const std::string& path)
        : mHeld(effect_fixtures::resourceFromBytes(&rEffect2D::sDTI, path.c_str(), file)) {
        EXPECT_NE(get(), nullptr) << "the file loads";
    }
    ~E2DResourceHolder() {
        if (rEffect2D* resource = get()) {
            for (u32 k = 0; k < 3; ++k) {
                resource->mpRenderTarget[k] = nullptr;
                resource->mpTexture[k] = nullptr;
            }
            resource->mRenderTargetNum = 0;
        }
    }
    E2DResourceHolder(const E2DResourceHolder&) = delete;
    E2DResourceHolder& operator=(const E2DResourceHolder&) = delete;

    rEffect2D* get() const { return mHeld.as<rEffect2D>(); }
    s32 refCount() const { return get()->mRefCount; }

private:
    effect_fixtures::HeldResource mHeld;
};

// One frame of the unit manager: every move, then every late move.
inline void runE2DFrame(uEffect2D& unit) {
    unit.move();
    unit.lateMove();
}

} // namespace e2d_unit_test
