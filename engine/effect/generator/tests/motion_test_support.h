#pragma once

// What the motion tests build on: a generator with a small pool of records that carry a motion
// word and the motion area it asks for, a joint slot and an owner, and a particle block whose
// start is the motion parameter block (tracks sit behind it, at offsets from the same start).

#include "engine/core/math/vector_math.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_motion_area.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/unit/effect_unit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace motion_test {

// The record: the base part, then 32 bytes of kind fields with the motion word at their byte 28.
inline constexpr u32 kRecordBytes = sizeof(ParticleRecord) + 32;
// Where the tests put tracks in the particle block (behind every motion block field).
inline constexpr u32 kMotionTrackAt = 256;
// mDrawBits: Euler order XYZ, motion axis +Z, no facing axis.
inline constexpr u32 kDrawBits = (0u << 16) | (4u << 20) | (6u << 24);

inline Matrix44 scaledIdentity(f32 s) {
    Matrix44 m = identityMatrix();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

// An owner that counts the custom motion calls.
class CustomMotionOwner : public uEffect {
public:
    void initCustomMotion(cParticleManager* generator, void* particle) override {
        ++inits;
        lastGenerator = generator;
        lastParticle = particle;
    }
    void updateCustomMotion(cParticleManager*, void* particle) override {
        ++updates;
        lastParticle = particle;
    }
    u32 inits = 0;
    u32 updates = 0;
    cParticleManager* lastGenerator = nullptr;
    void* lastParticle = nullptr;
};

struct alignas(16) ParamBlock {
    std::array<u8, 512> bytes{};
    template <typename T> ParamBlock& put(u32 at, T v) {
        std::memcpy(&bytes[at], &v, sizeof(T));
        return *this;
    }
    ParamBlock& f32At(u32 at, f32 v) { return put(at, v); }
    ParamBlock& u16At(u32 at, u32 v) { return put(at, static_cast<u16>(v)); }
    ParamBlock& u32At(u32 at, u32 v) { return put(at, v); }
    // Three base/range pairs from `at`.
    ParamBlock& pairs(u32 at, f32 x, f32 y, f32 z, f32 range = 0.0f) {
        return f32At(at, x)
            .f32At(at + 4, range)
            .f32At(at + 8, y)
            .f32At(at + 12, range)
            .f32At(at + 16, z)
            .f32At(at + 20, range);
    }
    ParamBlock& track(u32 at, effect_test::TrackBytes& t) {
        const std::vector<u8>& b = t.bytes();
        std::memcpy(&bytes[at], b.data(), b.size());
        return *this;
    }
    EffectDataView view() const { return EffectDataView(bytes.data(), static_cast<u32>(bytes.size())); }
};

class MotionFixture : public testing::Test {
protected:
    MotionFixture() {
        gen.mpOwner = &owner;
        gen.mpJointSlot = &slot;
        gen.mParticleBlock = block.view();
        gen.mDrawBits = kDrawBits;
        gen.mState = ParticleState::kInitial;
        slot.mPrimaryMatrix = identityMatrix();
        slot.mSecondaryMatrix = identityMatrix();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        setWorld(identityMatrix());
    }
    // The generator's world rows (mScaledAxisX, Y, Z and mPosition) from `m`.
    void setWorld(const Matrix44& m) {
        gen.mScaledAxisX = matrixRow(m, 0);
        gen.mScaledAxisY = matrixRow(m, 1);
        gen.mScaledAxisZ = matrixRow(m, 2);
        gen.mPosition = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    }
    // A pool of `capacity` records (vertex type 0) for motion word `word`.
    void layout(u32 word, u32 capacity = 2) {
        mWord = word;
        gen.mCapacity = static_cast<u16>(capacity);
        const u32 n = MotionWord::pointsOf(word);
        const u32 area = cParticleGenerator::workSizeForType(n != 0 ? n : 1, MotionWord::kindOf(word),
                                                             MotionWord::subKindOf(word));
        ASSERT_TRUE(gen.setRecordLayout(kRecordBytes, area));
        pool.assign(gen.mBufferSize / sizeof(Vector4) + 1, Vector4{});
        ASSERT_TRUE(gen.setBuffer(pool.data()));
    }
    // A particle at `position` with its motion word, size 1 and, when given, a spawn direction
    // (in the world frame with `worldDirection`); not yet initialised.
    ParticleRecord& allocate(const Vector4& position, const Vector4* direction = nullptr,
                             bool worldDirection = false) {
        ParticleRecord* p = gen.allocParticle(0);
        EXPECT_NE(p, nullptr);
        std::memcpy(reinterpret_cast<u8*>(p) + kMotionWordAt, &mWord, sizeof mWord);
        p->mPos[0] = p->mPos[1] = position;
        p->mScalarB[0] = p->mScalarB[1] = 1.0f;
        p->mFrameFlags = 0;
        if (direction != nullptr) {
            auto* header = reinterpret_cast<VertexBlockHeader*>(gen.vertexBlockOf(*p));
            EXPECT_NE(header, nullptr);
            header->mDirection = *direction;
            p->mFrameFlags = static_cast<u16>(0x80u | (worldDirection ? 0x100u : 0u));
        }
        return *p;
    }
    // The same, born through initMotion.
    ParticleRecord& spawn(const Vector4& position, const Vector4* direction = nullptr,
                          bool worldDirection = false) {
        ParticleRecord& p = allocate(position, direction, worldDirection);
        ParticleSpawnParams spawnParams{};
        spawnParams.mWeight = 1.0f;
        gen.initMotion(p, params(), spawnParams);
        return p;
    }
    // One step as the frame runs it: the flip (the spawn direction's flags kept), then the motion.
    bool step(ParticleRecord& p) {
        p.flipBuffers(static_cast<u16>(p.mFrameFlags & 0x180u));
        return gen.updateMotion(p, params());
    }
    EffectDataView params() const { return block.view(); }
    u8* area(ParticleRecord& p) { return gen.motionAreaOf(p); }
    Vector4 point(ParticleRecord& p, u32 half, u32 i) {
        return motionPoints(area(p), MotionWord::pointsOf(mWord), half)[i];
    }
    template <class T> T& state(ParticleRecord& p, u32 arrays) {
        return motionStateAfter<T>(area(p), MotionWord::pointsOf(mWord), arrays);
    }

    particle_test::EffectSystemScope effect;
    CustomMotionOwner owner;
    EffectJointSlot slot;
    ParamBlock block;
    std::vector<Vector4> pool; // outlives the generator that points into it
    generator_test::InertGenerator gen;
    u32 mWord = 0;
};

inline void expectVec(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

} // namespace motion_test
