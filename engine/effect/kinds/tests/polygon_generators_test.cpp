// The polygon kinds: which class an element makes, the record each lays out, what their starts
// take from the polygon bits, and the sizes, directions and axes of their particles at birth and
// step by step.
#include "engine/effect/kinds/polygon_generators.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/kinds/tests/polygon_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace polygon_generators_test {

using namespace polygon_test;

// Where a one-key float track goes in the particle block, past every polygon field.
constexpr u32 kPolygonTrackAt = 0x220;

// One step of a particle as the frame gives it: the halves flipped, then the kind's step.
bool polygonStep(cParticleGeneratorPolygon& g, PolygonParticle& p) {
    // The flip comes first because a step writes its results into the current half. That is why
    // the tests read currentHalf() after this helper returns, and why the other half then still
    // holds the step before.
    p.flipBuffers(g.mFrameFlagsTemplate);
    // False means the particle has ended. The tests that only need that answer stop here, while
    // the freeing of an ended record is checked through updateParticles().
    return g.updateParticle(p);
}

// gtest makes a fresh fixture for each TEST_F, but cases looped inside one test share it. A loop
// whose cases need different elements therefore calls buildPolygon again before it reads gen.
class PolygonGeneratorsTest : public PolygonFixture {};

TEST_F(PolygonGeneratorsTest, EachKindAndDrawTagMakesItsClassUnderPolygonWithItsDrawCode) {
    struct Case {
        u32 kind;
        u32 drawTag;
        const char* name;
        // The full and the lite class share kQuads, so the draw code alone cannot tell them apart;
        // the class name has to be checked as well.
        u8 drawCode;
    } cases[] = {
        {kPolygonKind, 15, "cParticleGeneratorPolygon", PolygonDrawCode::kQuads},
        {kPolygonKind, 16, "cParticleGeneratorLitePolygon", PolygonDrawCode::kQuads},
        {kAxisPolygonKind, 0, "cParticleGeneratorAxisPolygon", PolygonDrawCode::kAxisQuads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildPolygon({c.kind, c.drawTag});
        ASSERT_NE(gen, nullptr);
        // The name pins the exact class. The isKindOf check after it would pass for a derived
        // class too, so on its own it would not notice draw tag 16 making the full polygon.
        EXPECT_STREQ(gen->getDTI()->name(), c.name);
        EXPECT_TRUE(gen->isKindOf(&cParticleGeneratorPolygon::sDTI));
        EXPECT_EQ(gen->mDrawCode, c.drawCode);
    }
    // Parents are compared directly, which fixes the depth as well as the ancestry: the lite and
    // axis classes are siblings under the polygon class, and neither derives from the other.
    EXPECT_EQ(cParticleGeneratorLitePolygon::sDTI.parent(), &cParticleGeneratorPolygon::sDTI);
    EXPECT_EQ(cParticleGeneratorAxisPolygon::sDTI.parent(), &cParticleGeneratorPolygon::sDTI);
    EXPECT_EQ(cParticleGeneratorPolygon::sDTI.parent(), &cParticleGenerator::sDTI);
}

TEST_F(PolygonGeneratorsTest,
       TheRecordHasItsKindPartAndAUvOffsetRecordOnlyWhenTheBlockAsksAndNoPatternIsBound) {
    struct Case {
        const char* what;
        u32 kind;
        u32 drawTag;
        bool uvBlock;
        bool pattern;
        u32 recordSize;
        // The distance from one particle to the next: the record plus 32 bytes when the block asks
        // for a UV-offset record, so 384 + 32 = 416 for the polygon and 432 + 32 = 464 for the
        // axis polygon.
        u32 stride;
        u16 uvOffset; // of a new particle
    } cases[] = {
        {"+424 = 0", kPolygonKind, 0, false, false, 384, 384, 0},
        {"+424 set, no pattern", kPolygonKind, 0, true, false, 384, 416, 384},
        {"+424 set, a pattern bound", kPolygonKind, 0, true, true, 384, 416, 0},
        {"LitePolygon never", kPolygonKind, 16, true, false, 384, 384, 0},
        {"AxisPolygon +424 = 0", kAxisPolygonKind, 0, false, false, 432, 432, 0},
        {"AxisPolygon +424 set", kAxisPolygonKind, 0, true, false, 432, 464, 432},
    };
    // A UV-offset sub-block of constant offsets (0.25, 0.5) that do not move.
    constexpr u32 kUvBlockAt = 0x1f0;
    // The bound-pattern case differs from the one before it only in the particle: the stride keeps
    // its 32 extra bytes, because the block asked for them, but the particle's offset stays 0 and
    // so points at no UV record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolygonShape shape{c.kind, c.drawTag};
        shape.pattern = c.pattern;
        // Capturing c by reference is sound because it names an element of cases, which lives
        // until the test ends.
        shape.more = [&c](EflBuilder& b, u32 at) {
            if (!c.uvBlock)
                return;
            // The field holds the sub-block's offset from the start of the particle block. The
            // early return above leaves it 0, which stands for no sub-block.
            b.u32At(at, PolygonBlock::kUvOffsetBlock, kUvBlockAt);
            b.f32At(at, kUvBlockAt, 0.25f);    // u start
            b.f32At(at, kUvBlockAt + 8, 0.5f); // v start
        };
        buildPolygon(shape);
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mRecordSize, c.recordSize);
        EXPECT_EQ(gen->mStride, c.stride);
        PolygonParticle* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // The offset counts from the start of the particle's own record, so a UV record that is in
        // use begins exactly at the record size, right behind the kind's part.
        EXPECT_EQ(p->mUvOffset, c.uvOffset);
    }
}

TEST_F(PolygonGeneratorsTest, TheRecordKeepsTheRotationAndDirectionPairsWhereTheBasePassesWriteThem) {
    PolygonParticle p{};
    const auto* base = reinterpret_cast<const u8*>(&p);
    // The rotation pair is two Vector4 halves of 16 bytes, filling 128 to 159, so the direction
    // pair starts at 160. A field added or resized ahead of either pair would move it and fail
    // here.
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mRotation[0]) - base, 128);
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mDirection[0]) - base, 160);
}

// In these cases the lowest hex digit is the plane, the next the order and the third the facing.
// 0x235 gives plane 5, order 3, facing 2, and the draw bits hold 3 << 16 | 5 << 20 | 2 << 24 =
// 0x02530000. Plane and order thus change places on the way, which is easy to miss when editing
// either side.
TEST_F(PolygonGeneratorsTest, TheStartTakesThePlaneOrderAndFacingFromThePolygonBits) {
    struct Case {
        u32 bits;
        u32 order, plane, facing;
        bool mirroredTemplate;
    } cases[] = {
        {0x604, 0, 4, 6, false}, // facing 6: none
        {0x235, 3, 5, 2, true},
        {0x410, 1, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        buildPolygon({kPolygonKind, 0, c.bits});
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mDrawBits & 0x0FFF0000u, c.order << 16 | c.plane << 20 | c.facing << 24);
        EXPECT_EQ((gen->mFrameFlagsTemplate & cParticleGenerator::kStateMirrored) != 0, c.mirroredTemplate);
    }
}

TEST_F(PolygonGeneratorsTest, WidthAndHeightAtBirthTakeTheirRangesAndRatesAndARateOfZeroNeverGrows) {
    buildPolygon({kPolygonKind, 0, kPlainBits, true, [](EflBuilder& b, u32 at) {
                      // Only bases are set here, with no range beside them, so the sizes at birth
                      // are exact and can be compared with EXPECT_EQ.
                      b.f32At(at, PolygonBlock::kWidthBase, 3.0f);
                      b.f32At(at, PolygonBlock::kHeightBase, 5.0f);
                      b.f32At(at, PolygonBlock::kHeightRateBase, 0.5f);
                  }});
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // A zero rate leaves the growth bit clear, while the height's rate of 0.5 sets its own bit.
    // The two sizes are flagged separately.
    EXPECT_EQ(p->mParticleState & PolygonState::kWidthGrows, 0u);
    EXPECT_NE(p->mParticleState & PolygonState::kHeightGrows, 0u);
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_EQ(p->mWidth[h], 3.0f);
        EXPECT_EQ(p->mHeight[h], 5.0f);
    }
    // The height runs 5.5, 6, 6.5, all exact in floating point, so no tolerance is needed. The
    // width must read 3 in whichever half is current, even though it does not grow.
    for (u32 step = 1; step <= 3; ++step) {
        ASSERT_TRUE(polygonStep(*gen, *p));
        EXPECT_EQ(p->mWidth[p->currentHalf()], 3.0f) << step;
        EXPECT_EQ(p->mHeight[p->currentHalf()], 5.0f + 0.5f * static_cast<f32>(step)) << step;
    }
}

TEST_F(PolygonGeneratorsTest, TheSizeRangesSpreadTheWidthsHeightsAndRatesOfEveryKindThatDrawsThem) {
    struct Case {
        const char* what;
        u32 drawTag;
        bool rates;
    } cases[] = {{"Polygon", 0, true}, {"LitePolygon: no rates", kLiteTag, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bases of 0 and ranges of 1: every value is its own random in [0, 1).
        buildPolygon(
            {kPolygonKind, c.drawTag, kPlainBits, true, [](EflBuilder& b, u32 at) {
                 // Each value is a pair of floats, the base and then its range 4 bytes further on.
                 b.f32At(at, PolygonBlock::kWidthBase, 0.0f).f32At(at, PolygonBlock::kWidthBase + 4, 1.0f);
                 b.f32At(at, PolygonBlock::kHeightBase, 0.0f).f32At(at, PolygonBlock::kHeightBase + 4, 1.0f);
                 b.f32At(at, PolygonBlock::kWidthRateBase + 4, 1.0f);
                 b.f32At(at, PolygonBlock::kHeightRateBase + 4, 1.0f);
             }});
        std::vector<f32> widths;
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            auto* p = spawn<PolygonParticle>(*gen);
            ASSERT_NE(p, nullptr);
            // The lower bound tells a drawn value from an ignored range: with a base of 0, a range
            // that was never applied would give exactly 0.
            for (const f32 v : {p->mWidth[0], p->mHeight[0]}) {
                EXPECT_GT(v, 1e-3f);
                EXPECT_LT(v, 1.0f);
            }
            EXPECT_EQ(p->mWidth[1], p->mWidth[0]);
            EXPECT_EQ(p->mHeight[1], p->mHeight[0]);
            for (const f32 rate : {p->mWidthRate, p->mHeightRate}) {
                if (c.rates) {
                    EXPECT_GT(rate, 1e-3f);
                    EXPECT_LT(rate, 1.0f);
                } else {
                    // The block still carries rate ranges of 1 for the lite kind, so a rate of 0
                    // shows that it does not draw them, not that there was nothing to draw.
                    EXPECT_EQ(rate, 0.0f);
                }
            }
            widths.push_back(p->mWidth[0]);
        }
        EXPECT_NE(widths.front(), widths.back()) << "each particle draws its own";
    }
}

TEST_F(PolygonGeneratorsTest, ALitePolygonTakesTheElementsColourAndNeverAColourTrack) {
    buildPolygon({kPolygonKind, 0});
    const PolygonParticle* polygon = spawn<PolygonParticle>(*gen);
    ASSERT_NE(polygon, nullptr);
    // The reference value: the base colour a full polygon takes from an element that has no colour
    // track. The lite particle below must match it although its block has a live track.
    const u32 plain = polygon->mBaseColor;
    buildPolygon({kPolygonKind, kLiteTag, kPlainBits, true, [](EflBuilder& b, u32 at) {
                      // The colour track's offset is written as 16 bits, whereas the width and
                      // height track offsets in the other tests are written as 32.
                      b.u16At(at, PolygonBlock::kColorTrack, kPolygonTrackAt);
                      b.u32At(at, kPolygonTrackAt, 1u); // a live track of one key
                      b.u32At(at, kPolygonTrackAt + 8, 0x11223344u);
                  }});
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mBaseColor, plain);
    EXPECT_EQ(p->mParticleState & PolygonState::kColorTrack, 0u);
}

// A particle the base placement cannot place (here: asked onto a collision surface with a probe of
// no length) is refused by every polygon kind.
TEST_F(PolygonGeneratorsTest, AParticleTheBasePlacementRefusesIsNotMade) {
    constexpr u32 kCollisionFlags = 122;
    constexpr u8 kOnCollision = 1u << 4;
    const struct {
        const char* what;
        u32 kind, tag;
    } cases[] = {
        {"polygon", kPolygonKind, 0}, {"lite", kPolygonKind, kLiteTag}, {"axis", kAxisPolygonKind, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buildPolygon({c.kind, c.tag});
        // The control: the same generator places a particle before the flag is set, so the null
        // result below can only come from the changed common block.
        ASSERT_NE(spawn<PolygonParticle>(*gen), nullptr) << "placed as it is";
        // The block is copied so that one flag can be changed without touching the element's own
        // data, and the generator is then pointed at the copy.
        std::vector<u8> common(gen->mCommonBlock.data(), gen->mCommonBlock.data() + gen->mCommonBlock.size());
        ASSERT_GT(common.size(), kCollisionFlags);
        common[kCollisionFlags] |= kOnCollision;
        gen->mCommonBlock = EffectDataView(common.data(), static_cast<u32>(common.size()));
        EXPECT_EQ(spawn<PolygonParticle>(*gen), nullptr);
        // The view is dropped before common goes out of scope at the end of this pass; otherwise
        // the generator would be left with a view into freed memory.
        gen->mCommonBlock = EffectDataView();
    }
}

// A size track evaluated at birth only (header bit 31): its value once, then growth by the drawn
// rate, and the particle's end on the step its width reaches 0.
TEST_F(PolygonGeneratorsTest,
       ASizeTrackEvaluatedAtBirthGivesTheStartAndTheParticleDiesWhenItsWidthReachesZero) {
    buildPolygon({kPolygonKind, 0, kPlainBits, true, [](EflBuilder& b, u32 at) {
                      b.u32At(at, PolygonBlock::kWidthTrack, kPolygonTrackAt);
                      // The header word carries the key count in its low bits, here 1, along with
                      // the flag in bit 31. The first key follows at +4 as time, value and range,
                      // 4 bytes each.
                      b.u32At(at, kPolygonTrackAt, kKeyTrackEvaluateAtBirth | 1u);
                      b.u32At(at, kPolygonTrackAt + 4, 0);     // time
                      b.f32At(at, kPolygonTrackAt + 8, 2.5f);  // value
                      b.f32At(at, kPolygonTrackAt + 12, 0.0f); // range
                      b.f32At(at, PolygonBlock::kWidthRateBase, -1.0f);
                  }});
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mWidth[0], 2.5f);
    // A track used only at birth must not leave its live bit set. With that bit clear, the drawn
    // rate of -1 takes over and the width goes 2.5, 1.5, 0.5.
    EXPECT_EQ(p->mParticleState & PolygonState::kWidthTrack, 0u);
    EXPECT_NE(p->mParticleState & PolygonState::kWidthGrows, 0u);
    EXPECT_EQ(p->mWidthRate, -1.0f);
    ASSERT_TRUE(polygonStep(*gen, *p));
    EXPECT_EQ(p->mWidth[p->currentHalf()], 1.5f);
    ASSERT_TRUE(polygonStep(*gen, *p));
    EXPECT_EQ(p->mWidth[p->currentHalf()], 0.5f);
    // The next width would be 0.5 - 1 = -0.5, so this step reports the end instead.
    EXPECT_FALSE(polygonStep(*gen, *p));
}

// A spinning particle's rotation adds its velocity each step and the damping shrinks the velocity;
// one that does not spin keeps its birth rotation. The same for the full and the lite kind.
TEST_F(PolygonGeneratorsTest, ASpinningPolygonTurnsByItsDampedVelocityAndAStillOneKeepsItsRotation) {
    struct Case {
        const char* what;
        u32 tag;
        bool spins;
    } cases[] = {
        {"Polygon, spinning", 0, true},
        {"Polygon, still", 0, false},
        {"LitePolygon, spinning", kLiteTag, true},
        {"LitePolygon, still", kLiteTag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildPolygon({kPolygonKind, c.tag, kPlainBits, true, [](EflBuilder& b, u32 at) {
                          const f32 angles[3] = {0.1f, 0.2f, 0.3f}, spin[3] = {0.5f, 0.6f, 0.7f};
                          for (u32 i = 0; i < 3; ++i) {
                              // The ranges are base and range pairs, so x, y and z lie 8 bytes
                              // apart. Only the bases are written, which makes the start angles
                              // and velocities exact.
                              b.f32At(at, PolygonBlock::kAngleRanges + 8 * i, angles[i]);
                              b.f32At(at, PolygonBlock::kVelocityRanges + 8 * i, spin[i]);
                          }
                          b.f32At(at, PolygonBlock::kVectorDamping, 0.5f);
                      }});
        // This bit of the seed word decides whether the particle spins. It is set after the build
        // and before the spawn, so that the particle is born with it; the still cases have the
        // same velocities in their block and must ignore them.
        gen->mSeedWord = c.spins ? 0x80u << 16 : 0u;
        auto* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // The velocity is added before it is damped. For x the first step gives 0.1 + 0.5 = 0.6,
        // the velocity then halves to 0.25, and the second gives 0.85. Damping first would give
        // 0.35 after one step.
        const std::array<std::array<f32, 3>, 2> turned = {{{0.6f, 0.8f, 1.0f}, {0.85f, 1.1f, 1.35f}}};
        for (const auto& e : turned) {
            ASSERT_TRUE(polygonStep(*gen, *p));
            const Vector4& r = p->mRotation[p->currentHalf()];
            EXPECT_NEAR(r.x, c.spins ? e[0] : 0.1f, 1e-6);
            EXPECT_NEAR(r.y, c.spins ? e[1] : 0.2f, 1e-6);
            EXPECT_NEAR(r.z, c.spins ? e[2] : 0.3f, 1e-6);
        }
    }
}

// The particle's size takes its step each frame; the step that would take it below 0 ends it.
TEST_F(PolygonGeneratorsTest, AShrinkingPolygonEndsOnTheStepItsSizeWouldFallBelowZero) {
    for (const u32 tag : {0u, kLiteTag}) {
        SCOPED_TRACE(tag);
        buildPolygon({kPolygonKind, tag, kPlainBits, true, [](EflBuilder& b, u32 at) {
                          b.f32At(at, 40, 1.0f);  // the size
                          // With a damping of 1 the step stays at -0.4, so the size goes 1, 0.6,
                          // 0.2, and the third step would make it -0.2.
                          b.f32At(at, 48, -0.4f); // its step
                          b.f32At(at, 28, 1.0f);  // undamped
                      }});
        auto* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mScalarB[0], 1.0f);
        for (const f32 size : {0.6f, 0.2f}) {
            ASSERT_TRUE(polygonStep(*gen, *p));
            EXPECT_NEAR(p->mScalarB[p->currentHalf()], size, 1e-6);
        }
        EXPECT_FALSE(polygonStep(*gen, *p));
    }
}

// A particle bound to a frame pattern shows the cursor's frame each step and ends with a pattern
// that reports its end; one that is not bound ignores the cursor.
TEST_F(PolygonGeneratorsTest, ABoundPolygonShowsItsPatternFrameAndEndsWhenThePatternReportsItsEnd) {
    const struct {
        const char* name;
        u32 tag;
        bool bound;
    } cases[] = {{"Polygon, bound", 0, true},
                 {"Polygon, unbound", 0, false},
                 {"LitePolygon, bound", kLiteTag, true},
                 {"LitePolygon, unbound", kLiteTag, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buildPolygon({kPolygonKind, c.tag, kPlainBits, true});
        auto* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // The binding is forced on or off by hand, so the element needs no pattern of its own and
        // the two cases differ in this one state bit.
        if (c.bound)
            p->mParticleState |= kParticleStatePatternBound;
        else
            p->mParticleState &= ~kParticleStatePatternBound;
        // Two frames, one a step, no loop: frame 1 shows, then the end is reached and reported.
        p->mPattern.mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd;
        p->mPattern.mFrameCount = 2;
        p->mPattern.mLastFrame = 1;
        p->mPattern.mPosition = 0.0f;
        p->mPattern.mStep = 1.0f;
        // No frame of the pattern is -1, so a half that still holds it was never written by the
        // cursor.
        p->mPatternFrame[0] = p->mPatternFrame[1] = -1.0f;
        ASSERT_TRUE(polygonStep(*gen, *p));
        EXPECT_EQ(p->mPatternFrame[p->currentHalf()], c.bound ? 1.0f : -1.0f);
        // The second step runs past the last frame, 1. The bound particle ends there, while the
        // unbound one lives on although its cursor holds the same values and flags.
        EXPECT_EQ(polygonStep(*gen, *p), !c.bound);
    }
}

// An owner whose hook rewrites the colours and scalar it is handed, counting them.
class PolygonHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        // Recording the count of each call lets the test check both how often the hook ran and how
        // many colours it was handed.
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + i;
        *static_cast<u32*>(scalar) = 0x321;
    }
    std::vector<u32> counts;
};

// A polygon has one colour: the hook is handed that one at birth (both halves take it) and the
// current half's at each step, the other half left as it was.
TEST_F(PolygonGeneratorsTest, TheOwnersHookRewritesThePolygonsOneColourAtBirthAndEachStep) {
    for (const u32 tag : {0u, kLiteTag}) {
        SCOPED_TRACE(tag);
        auto owner = std::make_unique<PolygonHookEffect>();
        // The owner is moved into the fixture below, so this raw pointer is the way left to read
        // the counts. It does not own the effect.
        PolygonHookEffect* hook = owner.get();
        buildPolygon({kPolygonKind, tag, kPlainBits, true,
                      [](EflBuilder& b, u32 at) { b.u32At(at, PolygonBlock::kModeWord, 1); }},
                     std::move(owner));
        auto* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // One call serves both halves at birth: a single entry of 1, not two calls and not a count
        // of 2.
        EXPECT_EQ(hook->counts, std::vector<u32>{1u});
        EXPECT_EQ(p->mColor[0], 0x11000000u);
        EXPECT_EQ(p->mColor[1], 0x11000000u);
        EXPECT_EQ(p->mScalarA8[0], 0x321u);
        EXPECT_EQ(p->mScalarA8[1], 0x321u);
        // Both halves are cleared so that a value found after the pass must come from that pass
        // and not from birth.
        for (u32 h = 0; h < 2; ++h)
            p->mColor[h] = p->mScalarA8[h] = 0;
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(hook->counts, (std::vector<u32>{1u, 1u}));
        const u32 cur = p->currentHalf();
        EXPECT_EQ(p->mColor[cur], 0x11000000u);
        EXPECT_EQ(p->mScalarA8[cur], 0x321u);
        // Still 0, which shows that a step's hook call reaches the current half alone, unlike the
        // call at birth.
        EXPECT_EQ(p->mColor[cur ^ 1u], 0u);
        EXPECT_EQ(p->mScalarA8[cur ^ 1u], 0u);
    }
}

TEST_F(PolygonGeneratorsTest, ALiveSizeTrackIsEvaluatedEveryStepByAgeAndNeverGivesANegativeSize) {
    // Two keys: 3 at age 0 down to -1 at age 2 (linear): 1 at age 1, 0 (not -1) at age 2.
    buildPolygon({kPolygonKind, 0, kPlainBits, true, [](EflBuilder& b, u32 at) {
                      b.u32At(at, PolygonBlock::kHeightTrack, kPolygonTrackAt);
                      // Two keys without the birth-only flag make the track live. A key takes 12
                      // bytes, so the second one starts at +16 with its age, and its value is at
                      // +20.
                      b.u32At(at, kPolygonTrackAt, 2u);
                      b.u32At(at, kPolygonTrackAt + 4, 0);
                      b.f32At(at, kPolygonTrackAt + 8, 3.0f);
                      b.u32At(at, kPolygonTrackAt + 16, 2);
                      b.f32At(at, kPolygonTrackAt + 20, -1.0f);
                  }});
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & PolygonState::kHeightTrack, 0u);
    // A live track and growth exclude each other: with both at work, the rate would be added to a
    // height the track sets anew at each step.
    EXPECT_EQ(p->mParticleState & PolygonState::kHeightGrows, 0u);
    // The expected heights follow the age at birth instead of assuming it. Born at age 0, the
    // particle shows 3, 1, 0; born at age 1, it shows 1, 0, 0.
    const u32 birthAge = p->mAge;
    EXPECT_EQ(p->mHeight[0], birthAge == 0 ? 3.0f : 1.0f);
    ASSERT_TRUE(polygonStep(*gen, *p));
    ASSERT_EQ(p->mAge, birthAge + 1);
    EXPECT_FLOAT_EQ(p->mHeight[p->currentHalf()], birthAge == 0 ? 1.0f : 0.0f);
    ASSERT_TRUE(polygonStep(*gen, *p));
    EXPECT_EQ(p->mHeight[p->currentHalf()], 0.0f);
    // The track keeps the particle alive at 0; only growth ends it.
    ASSERT_TRUE(polygonStep(*gen, *p));
    EXPECT_EQ(p->mHeight[p->currentHalf()], 0.0f);
}

// The motion (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The motion of 1e-8 is copied as it
// is, which avoids dividing by a length close to zero.
TEST_F(PolygonGeneratorsTest, TheDirectionPairFollowsTheMotionVectorNormalisedUnlessItIsTooShort) {
    struct Case {
        Vector4 motion;
        Vector4 expected;
    } cases[] = {
        {{3.0f, 0.0f, 4.0f, 0.0f}, {0.6f, 0.0f, 0.8f, 0.0f}},
        {{0.0f, -2.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}},
        {{1e-8f, 0.0f, 0.0f, 0.0f}, {1e-8f, 0.0f, 0.0f, 0.0f}},
    };
    buildPolygon({});
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    u8* block = gen->vertexBlockOf(*p);
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        auto* header = reinterpret_cast<VertexBlockHeader*>(block);
        // The motion vector is read from the particle's vertex block, so writing it there before a
        // step sets the direction that step must produce.
        header->mDirection = c.motion;
        ASSERT_TRUE(polygonStep(*gen, *p));
        const Vector4& d = p->mDirection[p->currentHalf()];
        EXPECT_FLOAT_EQ(d.x, c.expected.x);
        EXPECT_FLOAT_EQ(d.y, c.expected.y);
        EXPECT_FLOAT_EQ(d.z, c.expected.z);
        EXPECT_EQ(d.w, 0.0f);
    }
}

TEST_F(PolygonGeneratorsTest, AMovedJointOrAnEveryFrameUpdateGivesBothDirectionHalvesTheNewOne) {
    struct Case {
        const char* what;
        u32 drawTag;
        bool jointMoved;
        bool everyFrame;
    } cases[] = {
        {"Polygon, still", 0, false, false},
        {"Polygon, joint moved", 0, true, false},
        {"Polygon, every frame", 0, false, true},
        {"LitePolygon, still", kLiteTag, false, false},
        {"LitePolygon, joint moved", kLiteTag, true, false},
        {"LitePolygon, every frame", kLiteTag, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildPolygon({kPolygonKind, c.drawTag});
        ASSERT_NE(gen->mpJointSlot, nullptr);
        auto* p = spawn<PolygonParticle>(*gen);
        ASSERT_NE(p, nullptr);
        auto* header = reinterpret_cast<VertexBlockHeader*>(gen->vertexBlockOf(*p));
        ASSERT_NE(header, nullptr);
        header->mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(polygonStep(*gen, *p));
        // The first step left +X in one half. This motion has length 2, so the next step must
        // write a y of exactly 1.
        header->mDirection = {0.0f, 2.0f, 0.0f, 0.0f};
        // The flag is cleared explicitly in the other cases, so that they do not depend on the
        // state the build left in the joint slot.
        if (c.jointMoved)
            gen->mpJointSlot->mFlagsB |= EffectJointSlot::kMoved;
        else
            gen->mpJointSlot->mFlagsB &= ~EffectJointSlot::kMoved;
        if (c.everyFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        ASSERT_TRUE(polygonStep(*gen, *p));
        const Vector4& now = p->mDirection[p->currentHalf()];
        const Vector4& before = p->mDirection[p->previousHalf()];
        EXPECT_EQ(now.y, 1.0f);
        // With no reason to reset, the previous half keeps the +X of the step before. After a
        // joint move or with the every-frame bit, both halves hold +Y and the old direction is
        // gone.
        EXPECT_EQ(before.y, c.jointMoved || c.everyFrame ? 1.0f : 0.0f);
        EXPECT_EQ(before.x, c.jointMoved || c.everyFrame ? 0.0f : 1.0f);
    }
}

TEST_F(PolygonGeneratorsTest, AnAxisGrowsByItsRateAndAMirroredParticleTurnsItsXAndTheRateXOnlyWithoutATrack) {
    const auto axisBlock = [](EflBuilder& b, u32 at) {
        // Axis (2, 3, 4), rate (0.5, 0, -1), no ranges.
        b.f32At(at, PolygonBlock::kAxisRanges, 2.0f);
        // Components are 8 bytes apart, each a base and a range, so y is at +8 and z at +16. The
        // rate for y is left out below, so y must stay 3.
        b.f32At(at, PolygonBlock::kAxisRanges + 8, 3.0f);
        b.f32At(at, PolygonBlock::kAxisRanges + 16, 4.0f);
        b.f32At(at, PolygonBlock::kAxisRateRanges, 0.5f);
        b.f32At(at, PolygonBlock::kAxisRateRanges + 16, -1.0f);
    };
    buildPolygon({kAxisPolygonKind, 0, kPlainBits, true, axisBlock});
    auto* p = spawn<AxisPolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mAxis[0].x, 2.0f);
    EXPECT_EQ(p->mAxis[1].z, 4.0f);
    ASSERT_TRUE(polygonStep(*gen, *p));
    const Vector4& a = p->mAxis[p->currentHalf()];
    EXPECT_EQ(a.x, 2.5f);
    EXPECT_EQ(a.y, 3.0f);
    EXPECT_EQ(a.z, 3.0f);
    EXPECT_EQ(a.w, 0.0f);

    // Mirrored: the state flag every particle of a mirrored joint starts with.
    gen->mRecordInitFlags |= cParticleGenerator::kStateMirrored;
    // The flag is applied when a record starts, so a second particle is spawned; the first one was
    // born before the flag was set.
    auto* m = spawn<AxisPolygonParticle>(*gen);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mParticleState & cParticleGenerator::kStateMirrored, 0u);
    EXPECT_EQ(m->mAxis[0].x, -2.0f);
    EXPECT_EQ(m->mAxis[1].x, -2.0f);
    EXPECT_EQ(m->mAxis[0].y, 3.0f);
    // The rate is turned along with the axis, so the mirrored x goes from -2 to -2.5, the mirror
    // image of 2 to 2.5. Turning the axis alone would make it shrink to -1.5.
    EXPECT_EQ(m->mAxisRate.x, -0.5f);
}

TEST_F(PolygonGeneratorsTest, LodThinningKeepsMultiplesOfFourWithMaskThreeAndEvenIndicesWithMaskOne) {
    buildPolygon({});
    for (u32 i = 0; i < 8; ++i)
        ASSERT_NE(spawn<PolygonParticle>(*gen), nullptr);
    struct Case {
        u32 mask;
        std::vector<u16> indices;
    } cases[] = {{3, {0, 4}}, {1, {0, 2, 4, 6}}, {0, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        std::vector<u16> got;
        // The walk visits the records whose index has no bit in common with the mask: mask 3
        // leaves 0 and 4, mask 1 the even indices, and mask 0 lets all eight through. The
        // comparison also fixes their order, so the active list must run in the order of spawning.
        for (ParticleRecord* r = ParticleRecord::firstForLod(gen->mpActiveHead, c.mask); r != nullptr;
             r = r->nextForLod(c.mask))
            got.push_back(r->mIndex);
        EXPECT_EQ(got, c.indices) << c.mask;
    }
}

TEST_F(PolygonGeneratorsTest, TheUpdatePassCountsEveryVisitedParticleAndFreesTheOnesThatEnd) {
    buildPolygon({kPolygonKind, 0, kPlainBits, true,
                  [](EflBuilder& b, u32 at) { b.f32At(at, PolygonBlock::kWidthRateBase, -1.5f); }});
    auto* a = spawn<PolygonParticle>(*gen); // width 4: lives two more steps
    auto* b = spawn<PolygonParticle>(*gen);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both halves are set, so the result does not depend on which one the step reads after the
    // flip. The width becomes 1 - 1.5 = -0.5 and the particle ends, while the other goes from 4 to
    // 2.5.
    b->mWidth[0] = b->mWidth[1] = 1.0f; // ends at the first step
    ASSERT_TRUE(gen->updateParticles());
    // The count includes the particle that ended during this pass, so it reads 2 although one
    // record is left in the active list.
    EXPECT_EQ(gen->mLiveCount, 2u);
    EXPECT_EQ(gen->mpActiveHead, a);
    EXPECT_EQ(a->mpNext, nullptr);
}

// Particles with direction objects (particle block half word bits 2 and 7): after each update pass
// the current world half is the object's local direction through the particle's current matrix.
TEST_F(PolygonGeneratorsTest, TheUpdatePassTurnsEachDirectionObjectByItsParticlesCurrentMatrix) {
    constexpr u32 kMaterialAt = 0x1f0;
    buildPolygon({kPolygonKind, 0, kPlainBits, true, [](EflBuilder& b, u32 at) {
                      // 0x84 is 0x80 + 0x04, that is bits 7 and 2 of the half word.
                      b.u16At(at, 2, 0x84);
                      b.u16At(at, PolygonBlock::kDirectionBlock, kMaterialAt);
                      b.u32At(at, kMaterialAt, 0u << kDrawMaterialAxisCodeShift); // +X, no angles
                  }});
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    auto* p = spawn<PolygonParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // The direction objects form an array in the generator's buffer, starting at mExtraPointOffset
    // and indexed by the particle's own index. The particle holds no pointer to its object, so the
    // place must be worked out this way.
    const auto* direction = reinterpret_cast<const ParticleDirection*>(
        static_cast<const u8*>(gen->mpBuffer) + gen->mExtraPointOffset + p->mIndex * gen->mExtraPointSize);
    EXPECT_EQ(direction->mLocal.x, 1.0f);
    // A quarter turn about Z and size 2: +X goes to (0, 2, 0).
    for (u32 h = 0; h < 2; ++h) {
        p->mRotation[h] = {0.0f, 0.0f, 1.5707963f, 0.0f};
        p->mScalarB[h] = 2.0f;
    }
    // The whole pass is run here, because the objects are turned by updateParticles() and not by
    // the particle's own step.
    ASSERT_TRUE(gen->updateParticles());
    const Vector4& world = direction->mWorld[p->currentHalf()];
    EXPECT_NEAR(world.x, 0.0f, 1e-6f);
    EXPECT_NEAR(world.y, 2.0f, 1e-6f);
    EXPECT_NEAR(world.z, 0.0f, 1e-6f);
    EXPECT_EQ(world.w, 0.0f);
}

} // namespace polygon_generators_test
