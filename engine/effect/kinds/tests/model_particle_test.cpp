// The model kind's data: the scroll area the particle block asks for, the sub-blocks it must hold
// whole, the random picks of the start frame and part frame, a scroll entry's step and the
// particle's interpolated size and colour.
#include "engine/effect/kinds/model_particle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace model_particle_test_pure {

constexpr u32 kBlockBytes = 0x200;

// A particle block of kBlockBytes with the given u16 / u8 fields.
struct BlockBytes {
    std::vector<u8> bytes = std::vector<u8>(kBlockBytes, 0);
    BlockBytes& u16At(u32 at, u16 v) {
        std::memcpy(bytes.data() + at, &v, 2);
        return *this;
    }
    BlockBytes& u8At(u32 at, u8 v) {
        bytes[at] = v;
        return *this;
    }
    BlockBytes& u32At(u32 at, u32 v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return *this;
    }
    ModelParticleBlock view() const {
        return ModelParticleBlock(EffectDataView(bytes.data(), static_cast<u32>(bytes.size())));
    }
};

TEST(ModelParticleBlock, TheScrollAreaIsNoneWithoutAPrimaryScrollElseThirtyTwoBytesPlusThirtyTwoASource) {
    using B = ModelParticleBlock;
    struct Case {
        u16 primary;
        u8 scrollWord;
        u32 bytes;
    } cases[] = {
        {0, 0x03, 0},                           // sources without a primary scroll: no area at all
        {0x180, 0x00, 32},                      // the primary state only
        {0x180, 0x02, 96},  {0x180, 0x33, 128}, // the arrangement bits do not count
        {0x180, 0x0F, 512},                     // the whole four-bit count sizes the area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << " / " << u32{c.scrollWord});
        BlockBytes b;
        b.u16At(B::kPrimaryScroll, c.primary).u8At(B::kScrollWord, c.scrollWord);
        EXPECT_EQ(b.view().scrollAreaBytes(), c.bytes);
    }
}

TEST(ModelParticleBlock, EverySubBlockMustLieWholeInsideTheBlock) {
    using B = ModelParticleBlock;
    struct Case {
        const char* what;
        u32 field;
        u16 offset;
        u8 scrollWord;
        bool fits;
    } cases[] = {
        {"nothing named", 0, 0, 0, true},
        {"draw parameters at the end", B::kDrawParams, kBlockBytes - 32, 0, true},
        {"draw parameters one byte over", B::kDrawParams, kBlockBytes - 31, 0, false},
        {"fade material one byte over", B::kDirectionalFade, kBlockBytes - 47, 0, false},
        {"colour track header over", B::kColorTrack, kBlockBytes - 3, 0, false},
        {"frame track header over", B::kFrameTrack, kBlockBytes - 2, 0, false},
        {"rotation track past the block", B::kRotationTrack, kBlockBytes + 8, 0, false},
        {"size track header at the end", B::kSizeTrack, kBlockBytes - 4, 0, true},
        {"primary scroll at the end", B::kPrimaryScroll, kBlockBytes - 64, 0, true},
        {"primary scroll one byte over", B::kPrimaryScroll, kBlockBytes - 63, 0, false},
        {"two sources at the end", B::kScrollSources, kBlockBytes - 96, 2, true},
        {"three sources over", B::kScrollSources, kBlockBytes - 96, 3, false},
        {"animation block one byte over", B::kAnimBlock, kBlockBytes - 79, 0, false},
        // A count without a table names nothing, however many sources it counts.
        {"fifteen sources counted, no table", 0, 0, 0x0F, true},
        // A table named with a count of 0 still has to start inside the block.
        {"no sources counted, a table at the last byte", B::kScrollSources, kBlockBytes - 1, 0, true},
        {"no sources counted, a table just past the end", B::kScrollSources, kBlockBytes, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBytes b;
        b.u8At(B::kScrollWord, c.scrollWord);
        if (c.field != 0)
            b.u16At(c.field, c.offset);
        EXPECT_EQ(b.view().subBlocksFit(), c.fits);
    }
    // A block that ends before its last field is refused as well.
    std::vector<u8> shortBlock(ModelParticleBlock::kBlockBytes - 1, 0);
    EXPECT_FALSE(ModelParticleBlock(EffectDataView(shortBlock.data(), static_cast<u32>(shortBlock.size())))
                     .subBlocksFit());
    std::vector<u8> exactBlock(ModelParticleBlock::kBlockBytes, 0);
    EXPECT_TRUE(ModelParticleBlock(EffectDataView(exactBlock.data(), static_cast<u32>(exactBlock.size())))
                    .subBlocksFit());
}

TEST(ModelParticleBlock, AScrollSourceIsReadFromTheTableAndIsEmptyWithoutOne) {
    using B = ModelParticleBlock;
    BlockBytes b;
    const f32 one = 1.0f;
    u32 bits = 0;
    std::memcpy(&bits, &one, 4);
    b.u32At(0, bits);                                                     // what a source at 0 would read
    b.u32At(0x180 + ModelScrollSource::kBytes + ModelScrollSource::kDamping, bits); // source 1's damping
    EXPECT_EQ(b.view().scrollSource(0).offsetABase(), 0.0f) << "no table";
    b.u16At(B::kScrollSources, 0x180);
    EXPECT_EQ(b.view().scrollSource(1).damping(), 1.0f);
    EXPECT_EQ(b.view().scrollSource(0).damping(), 0.0f);
}

TEST(ModelParticleBlock, TheStartAndPartFramesAreTheBasePlusTheRandomModuloTheRangePlusOne) {
    using B = ModelParticleBlock;
    struct Case {
        u32 base, range, random, frame;
    } cases[] = {
        {3, 0, 12345, 3}, // range 0: the base alone
        {3, 4, 12, 5},    // 12 mod 5 = 2
        {0, 1023, 1025, 1},
        {1023, 1, 7, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.random << " mod " << c.range + 1);
        BlockBytes b;
        b.u32At(B::kOrientation, (c.base << 12) | (c.range << 22));
        b.u16At(0x180 + ModelAnimBlock::kStartBase, static_cast<u16>(c.base))
            .u16At(0x180 + ModelAnimBlock::kStartRange, static_cast<u16>(c.range));
        b.u16At(B::kAnimBlock, 0x180);
        const ModelParticleBlock view = b.view();
        if (c.base < 1024 && c.range < 1024) {
            EXPECT_EQ(view.randomPartFrame(c.random), c.frame);
        }
        EXPECT_EQ(view.animBlock().randomStartFrame(c.random), c.frame);
    }
}

// Offsets A of half 0 and half 1 as an entry keeps them.
ModelScrollEntry entryWithSpeedA(f32 speed, f32 damping) {
    ModelScrollEntry e{};
    e.mSpeedA = speed;
    e.mDamping = damping;
    e.mFlags = speed != 0.0f ? ModelScrollEntry::kSpeedA : 0u;
    return e;
}

TEST(ModelScrollEntry, SpeedOnePointFiveMovesEachUpdateAndBothHalvesComeBackByTwoTogether) {
    ModelScrollEntry e = entryWithSpeedA(1.5f, 1.0f);
    u32 current = 0;
    bool wrapped = false;
    for (u32 update = 0; update < 12; ++update) {
        const u32 previous = current;
        current ^= 1u;
        const f32 before = e.mOffset[previous][0];
        e.step(previous, current);
        SCOPED_TRACE(update);
        // The interpolation between the halves always sees the full step.
        EXPECT_FLOAT_EQ(e.mOffset[current][0] - e.mOffset[previous][0], 1.5f);
        if (e.mOffset[previous][0] != before) {
            wrapped = true;
            EXPECT_FLOAT_EQ(before - e.mOffset[previous][0], 2.0f);
        }
        EXPECT_LE(e.mOffset[current][0], 4.5f);
        EXPECT_EQ(e.mOffset[current][1], 0.0f) << "B has no speed";
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(e.mSpeedA, 1.5f);

    // Updates 1-3 by hand: 1.5, 3.0 (the other half 1.5 is not beyond 2), then 4.5 with 3.0 behind
    // it: both down by 2.
    ModelScrollEntry hand = entryWithSpeedA(1.5f, 1.0f);
    hand.step(0, 1);
    hand.step(1, 0);
    EXPECT_EQ(hand.mOffset[0][0], 3.0f);
    EXPECT_EQ(hand.mOffset[1][0], 1.5f);
    hand.step(0, 1);
    EXPECT_EQ(hand.mOffset[1][0], 2.5f);
    EXPECT_EQ(hand.mOffset[0][0], 1.0f);
}

TEST(ModelScrollEntry, NegativeSpeedsComeBackUpDampingSlowsAndAnEntryWithoutSpeedsNeverMoves) {
    ModelScrollEntry down{};
    down.mSpeedB = -1.5f;
    down.mDamping = 1.0f;
    down.mFlags = ModelScrollEntry::kSpeedB;
    down.step(0, 1);
    down.step(1, 0);
    down.step(0, 1);
    EXPECT_EQ(down.mOffset[1][1], -2.5f);
    EXPECT_EQ(down.mOffset[0][1], -1.0f);

    ModelScrollEntry damped = entryWithSpeedA(1.0f, 0.5f);
    damped.step(0, 1);
    damped.step(1, 0);
    EXPECT_EQ(damped.mOffset[0][0], 1.5f);
    EXPECT_EQ(damped.mSpeedA, 0.25f);

    // The halves come back only once both lie strictly beyond +-2.
    struct Edge {
        f32 start, speed, now;
    } edges[] = {
        {2.0f, 0.5f, 2.5f},   // the half behind exactly at 2
        {2.5f, -0.5f, 2.0f},  // the new half exactly at 2
        {-2.0f, -0.5f, -2.5f},
        {-2.5f, 0.5f, -2.0f},
    };
    for (const Edge& c : edges) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.speed);
        ModelScrollEntry e = entryWithSpeedA(c.speed, 1.0f);
        e.mOffset[0][0] = e.mOffset[1][0] = c.start;
        e.step(0, 1);
        EXPECT_EQ(e.mOffset[1][0], c.now);
        EXPECT_EQ(e.mOffset[0][0], c.start);
    }

    ModelScrollEntry still = entryWithSpeedA(0.0f, 1.0f);
    still.mSpeedA = 1.0f; // a speed without its flag is not stepped
    still.mOffset[0][0] = still.mOffset[1][0] = 0.75f;
    still.step(0, 1);
    EXPECT_EQ(still.mOffset[1][0], 0.75f);
    EXPECT_EQ(still.mSpeedA, 1.0f);
}

TEST(ModelParticle, ColourAndSizeAreBlendedBetweenTheHalves) {
    ModelParticle p{};
    p.mHalfBits = ParticleRecord::kHalfBitsAllocated; // current 0, previous 1
    p.mColor[1] = 0x00FF0010u;
    p.mColor[0] = 0x0000FF20u;
    u32 out = 0;
    // Per channel previous + ((current - previous) x weight >> 8), the shift rounding down.
    EXPECT_EQ(p.lerpModelColor(out, 128), 0x007F7F18u);
    EXPECT_EQ(p.lerpModelColor(out, 0), 0x00FF0010u);
    EXPECT_EQ(p.lerpModelColor(out, 256), 0x0000FF20u);

    p.setSizeVectors({1.0f, 2.0f, 3.0f, 9.0f}, {0.5f, 0.25f, 0.125f, 9.0f});
    EXPECT_EQ(p.mSize[0].w, 0.0f);
    EXPECT_EQ(p.mSize[1].y, 2.0f);
    EXPECT_EQ(p.mSizeVelocity.w, 0.0f);
    EXPECT_EQ(p.mSizeVelocity.z, 0.125f);
    p.mSize[0] = {3.0f, 2.0f, 1.0f, 0.0f};
    p.mScalarB[1] = 1.0f;
    p.mScalarB[0] = 2.0f;
    Vector4 size;
    p.lerpSizeVector(size, 0.25f);
    EXPECT_FLOAT_EQ(size.x, 1.5f);
    EXPECT_FLOAT_EQ(size.z, 2.5f);
    EXPECT_EQ(size.w, 0.0f);
    p.lerpScaledSizeVector(size, 0.5f);
    EXPECT_FLOAT_EQ(size.x, 3.5f); // 1 x 1 and 3 x 2
    EXPECT_FLOAT_EQ(size.z, 2.5f); // 3 x 1 and 1 x 2
}

TEST(ModelParticle, TheScrollStatesAreFoundByTheirOffsetsAndOnlyUpToTheEntryCount) {
    struct alignas(16) Storage {
        ModelParticle p;
        u8 area[32 + 3 * 32];
    } s{};
    s.p.mPrimaryScrollOffset = static_cast<u16>(sizeof(ModelParticle));
    s.p.mScrollEntriesOffset = static_cast<u16>(sizeof(ModelParticle) + 32);
    s.p.mScrollWord = 0x40 | 0x08 | 0x02; // draw mode 4, arrangement 2, two entries
    EXPECT_EQ(reinterpret_cast<u8*>(s.p.primaryScroll()), s.area);
    EXPECT_EQ(reinterpret_cast<u8*>(s.p.scrollEntry(1)), s.area + 64);
    EXPECT_EQ(s.p.scrollEntry(2), nullptr);
    EXPECT_EQ(s.p.scrollEntryCount(), 2u);
    EXPECT_EQ(s.p.scrollArrangement(), 2u);
    EXPECT_EQ(s.p.drawModeNibble(), 4u);
    s.p.mPrimaryScrollOffset = 0;
    s.p.mScrollEntriesOffset = 0;
    EXPECT_EQ(s.p.primaryScroll(), nullptr);
    EXPECT_EQ(s.p.scrollEntry(0), nullptr);
}

} // namespace model_particle_test_pure
