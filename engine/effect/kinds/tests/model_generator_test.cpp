// The model kind's generator: the elements it refuses, the record and scroll area it lays out, what
// its start takes from the particle block, the materials direct mode accepts, and a particle's part
// animation, scroll entries, random draws and the owner's hooks.
#include "engine/effect/kinds/model_generator.h"

#include "engine/effect/kinds/tests/model_particle_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/render/material/material_std.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace model_generator_test {

using namespace model_particle_test;
using B = ModelParticleBlock;

class ModelGeneratorTest : public ModelParticleFixture {
protected:
    // A part-animating element: part mode `mode`, start part `start`, step `stepSize` a frame.
    ModelElement partElement(u32 mode, u32 start, f32 stepSize) {
        ModelElement e;
        e.partWord = mode;
        e.orientation = (6u << 4) | (start << 12);
        e.more = [stepSize](EflBuilder& b, u32 at) { b.f32At(at, B::kPartStep, stepSize); };
        return e;
    }
    // The parts the particle shows in `updates` updates (the parts number of its primitive), -1
    // once it ended.
    std::vector<s32> partsShown(ModelParticle& p, u32 updates) {
        std::vector<s32> shown;
        for (u32 i = 0; i < updates; ++i) {
            if (!step(p)) {
                shown.push_back(-1);
                break;
            }
            shown.push_back(static_cast<s32>(model()->mpPrimitive[p.mPrimitiveIndex].mPartsNo));
        }
        return shown;
    }
};

TEST_F(ModelGeneratorTest, TheKindIsItsClassAndItsStartTakesTheAxisCodesDrawCodeAndColours) {
    struct Case {
        const char* what;
        bool unitMode;
        bool directed;
        u32 order, axis;
        u8 drawCode;
    } cases[] = {
        {"plain", false, false, 2, 6, ModelDrawCode::kPlain},
        {"directional", false, true, 1, 3, ModelDrawCode::kDirected},
        {"unit mode, even with a direction", true, true, 0, 2, ModelDrawCode::kUnits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.unitMode = c.unitMode;
        e.orientation = c.order | c.axis << 4;
        e.more = [&c](EflBuilder& b, u32 at) {
            b.u16At(at, kModelTestHalfWord, c.directed ? 1 : 0);
            b.f32At(at, B::kStretch, 0.25f);
            b.u32At(at, B::kTrackFlags, 0x102u);
            b.u32At(at, B::kColorA, 0x11223344u).u32At(at, B::kColorB, 0x55667788u);
        };
        built(e);
        EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorModel");
        EXPECT_EQ(gen->getDTI()->parent(), &cParticleGenerator::sDTI);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(gen) % 16, 0u);
        EXPECT_EQ(gen->mDrawCode, c.drawCode);
        EXPECT_EQ(gen->isUnitMode(), c.unitMode);
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, c.order);
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, c.axis);
        EXPECT_EQ((gen->mFrameFlagsTemplate & 0x4000u) != 0, c.axis != 6);
        EXPECT_EQ(gen->mStretchRate, 0.25f);
        EXPECT_EQ(gen->mColorMode, 0x02u);
        EXPECT_EQ(gen->mColorA0, 0x11223344u);
        EXPECT_EQ(gen->mColorA1, 0x55667788u);
        EXPECT_EQ(gen->model(), model());
    }
    // The base's direction copy writes right after the rotation pair.
    ModelParticle p{};
    const auto* base = reinterpret_cast<const u8*>(&p);
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mRotation[0]) - base, 128);
    EXPECT_EQ(reinterpret_cast<const u8*>(&p.mDirection[0]) - base, 160);
}

TEST_F(ModelGeneratorTest, UnderAMirroredParentDirectModeMarksItsDrawFlagsAndItsParticlesSortValue) {
    struct Case {
        const char* what;
        bool mirrored;
        bool unitMode;
        u32 packetBit;
    } cases[] = {
        {"direct, mirrored", true, false, 0x20},
        {"direct, not mirrored", false, false, 0},
        {"unit mode, mirrored", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.unitMode = c.unitMode;
        built(e);
        EffectJointSlot slot{};
        if (c.mirrored)
            slot.mFlagsB |= EffectJointSlot::kMirrored;
        EffectJointSlot* kept = gen->mpJointSlot;
        gen->mpJointSlot = &slot;
        gen->start();
        EXPECT_EQ(gen->mPacketFlags & 0x20u, c.packetBit);
        ModelParticle* p = spawn();
        gen->mpJointSlot = kept;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mDrawKey[1] & 0x20u, c.packetBit);
    }
}

TEST_F(ModelGeneratorTest, AnElementWithoutItsModelOrWithASubBlockOutsideItsParticleBlockIsRefused) {
    // A good element first, for the size of its particle block's view.
    built(ModelElement{});
    const u32 room = gen->mParticleBlock.size();
    ASSERT_GT(room, kModelTestBlockBytes);

    ModelElement noModel;
    noModel.withModel = false;
    build(noModel);
    EXPECT_EQ(gen, nullptr) << "no model path";

    struct Case {
        const char* what;
        u32 field;
        u32 offset;
        u8 scrollWord;
    } cases[] = {
        {"primary scroll 16 bytes before the end", B::kPrimaryScroll, room - 16, 0},
        {"scroll sources 100 bytes before the end, three of them", B::kScrollSources, room - 100, 3},
        {"draw parameters 8 bytes before the end", B::kDrawParams, room - 8, 0},
        {"colour track past the end", B::kColorTrack, room + 4, 0},
        {"frame track past the end", B::kFrameTrack, room + 4, 0},
        {"rotation track past the end", B::kRotationTrack, room + 4, 0},
        {"size track past the end", B::kSizeTrack, room + 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.more = [&c](EflBuilder& b, u32 at) {
            b.u16At(at, c.field, static_cast<u16>(c.offset));
            b.u8At(at, B::kScrollWord, c.scrollWord);
        };
        build(e);
        EXPECT_EQ(gen, nullptr);
    }

    // A model name that names no model.
    mModelName = "fx\\model_particle_missing";
    build(ModelElement{});
    EXPECT_EQ(gen, nullptr) << "a model that does not load";
}

TEST_F(ModelGeneratorTest, TheScrollAreaAndTheParticlesScrollOffsetsFollowTheBlock) {
    struct Case {
        const char* what;
        bool primary;
        bool sources;
        u8 scrollWord;
        u32 area;
        bool entries;
    } cases[] = {
        {"no primary scroll: no area, even with sources", false, true, 0x02, 0, false},
        {"a primary scroll alone", true, false, 0x00, 32, false},
        {"two sources and arrangement 1", true, true, 0x12, 96, true},
        {"a source count without a table", true, false, 0x02, 96, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.more = [&c](EflBuilder& b, u32 at) {
            if (c.primary)
                b.u16At(at, B::kPrimaryScroll, kModelTestScroll);
            if (c.sources)
                b.u16At(at, B::kScrollSources, kModelTestSources);
            b.u8At(at, B::kScrollWord, c.scrollWord);
        };
        built(e);
        EXPECT_GE(gen->mRecordSize, sizeof(ModelParticle));
        EXPECT_EQ(gen->mStride, gen->mRecordSize + c.area);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mPrimaryScrollOffset, c.primary ? gen->mRecordSize : 0u);
        EXPECT_EQ(p->mScrollEntriesOffset, c.entries ? gen->mRecordSize + 32u : 0u);
        EXPECT_EQ(p->scrollEntryCount(), c.entries ? 2u : 0u);
        EXPECT_EQ(p->scrollArrangement(), c.entries ? 1u : 0u);
    }
}

TEST_F(ModelGeneratorTest, AScrollEntryStartsFromItsSourceAndStepsWithEveryUpdate) {
    ModelElement e;
    e.more = [](EflBuilder& b, u32 at) {
        b.u16At(at, B::kPrimaryScroll, kModelTestScroll);
        b.u16At(at, B::kScrollSources, kModelTestSources);
        b.u8At(at, B::kScrollWord, 2);
        const u32 s0 = at + kModelTestSources;
        b.f32At(s0, ModelScrollSource::kOffsetABase, 0.25f).f32At(s0, ModelScrollSource::kSpeedABase, 1.5f);
        b.f32At(s0, ModelScrollSource::kDamping, 1.0f);
        // The second source moves nothing.
        const u32 s1 = s0 + ModelScrollSource::kBytes;
        b.f32At(s1, ModelScrollSource::kOffsetBBase, -0.5f).f32At(s1, ModelScrollSource::kDamping, 1.0f);
    };
    built(e);
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    ModelScrollEntry* moving = p->scrollEntry(0);
    ModelScrollEntry* still = p->scrollEntry(1);
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(moving->mFlags, ModelScrollEntry::kSpeedA);
    EXPECT_EQ(moving->mOffset[0][0], 0.25f);
    EXPECT_EQ(moving->mOffset[1][0], 0.25f);
    EXPECT_EQ(moving->mDamping, 1.0f);
    EXPECT_EQ(still->mFlags, 0u);
    EXPECT_EQ(still->mOffset[0][1], -0.5f);

    std::vector<f32> seen;
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_TRUE(step(*p));
        seen.push_back(moving->mOffset[p->currentHalf()][0]);
        EXPECT_FLOAT_EQ(moving->mOffset[p->currentHalf()][0] - moving->mOffset[p->previousHalf()][0], 1.5f);
        EXPECT_EQ(still->mOffset[p->currentHalf()][1], -0.5f);
    }
    // 1.75, 3.25, then 4.75 with 3.25 behind it: both down by 2; then 4.25 over 2.75: down again.
    EXPECT_FLOAT_EQ(seen[0], 1.75f);
    EXPECT_FLOAT_EQ(seen[1], 3.25f);
    EXPECT_FLOAT_EQ(seen[2], 2.75f);
    EXPECT_FLOAT_EQ(seen[3], 2.25f);
}

TEST_F(ModelGeneratorTest, ThePartModesStepWrapHoldOrEndTheParticleAndTheFirstUpdateDoesNotMove) {
    using namespace ModelPartMode;
    // Primitive i has parts number 3 - i: a part found is told apart from the primitive 0 of a
    // part not found.
    useModel({3, 2, 1, 0});
    struct Case {
        const char* what;
        u32 mode, start;
        f32 stepSize;
        std::vector<s32> parts;
    } cases[] = {
        {"animate and wrap", kAnimate | kWrap, 0, 1.0f, {0, 1, 2, 3, 0, 1}},
        {"animate, the end kills", kAnimate | kEndKills, 0, 1.0f, {0, 1, 2, 3, -1}},
        {"animate and hold at the end", kAnimate, 1, 1.0f, {1, 2, 3, 3, 3}},
        {"backwards and wrap", kAnimate | kWrap | kBackwards, 1, 1.0f, {1, 0, 3, 2, 1}},
        {"backwards, the end kills", kAnimate | kEndKills | kBackwards, 1, 1.0f, {1, 0, -1}},
        {"not animating", 0, 2, 1.0f, {2, 2, 2}},
        {"half steps show each part twice", kAnimate | kWrap, 0, 0.5f, {0, 0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        built(partElement(c.mode, c.start, c.stepSize));
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(model()->mpPrimitive[p->mPrimitiveIndex].mPartsNo, c.start);
        EXPECT_EQ(p->mPartMode, c.mode);
        EXPECT_EQ(partsShown(*p, static_cast<u32>(c.parts.size())), c.parts);
    }

    // Held at the last part, an update changes nothing and reports no change of part.
    built(partElement(kAnimate, 2, 1.0f));
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < 3; ++i)
        ASSERT_TRUE(step(*p));
    ASSERT_EQ(p->mPartFrame, 3.0f);
    p->mParticleState &= ~ModelParticle::kPartChanged;
    ASSERT_TRUE(step(*p));
    EXPECT_EQ(p->mPartFrame, 3.0f);
    EXPECT_EQ(p->mParticleState & ModelParticle::kPartChanged, 0u);
}

TEST_F(ModelGeneratorTest, ABackwardsFrameMoreThanATenthPastAPartShowsTheNextPartOrPartZeroPastTheLast) {
    using namespace ModelPartMode;
    struct Case {
        const char* what;
        std::vector<u32> parts; // parts number of each primitive
        u32 start;
        f32 stepSize;
        f32 frame;
        u32 part;
    } cases[] = {
        {"2.05: part 2", {3, 2, 1, 0}, 3, 0.95f, 2.05f, 2},
        {"2.5: rounded up to part 3", {3, 2, 1, 0}, 3, 0.5f, 2.5f, 3},
        {"2.5 with parts 0-2: part 3 is past the last, part 0", {2, 1, 0}, 3, 0.5f, 2.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useModel(c.parts);
        built(partElement(kAnimate | kBackwards, c.start, c.stepSize));
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(step(*p)); // the skipped first step
        ASSERT_TRUE(step(*p));
        EXPECT_NEAR(p->mPartFrame, c.frame, 1e-5f);
        EXPECT_EQ(model()->mpPrimitive[p->mPrimitiveIndex].mPartsNo, c.part);
        EXPECT_NE(p->mParticleState & ModelParticle::kPartChanged, 0u);
    }
}

TEST_F(ModelGeneratorTest, APartNumberTheModelLacksShowsPrimitiveZeroAndThreeHundredPrimitivesReachTheLast) {
    useModel({5, 6, 7});
    built(partElement(0, 6, 0.0f));
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mPrimitiveIndex, 1u);
    built(partElement(0, 9, 0.0f));
    p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mPrimitiveIndex, 0u) << "no primitive has parts number 9";

    // Past 256 primitives the index keeps its high bits: 299 at birth, then wrapping to 0.
    useModel(countingParts(300));
    built(partElement(ModelPartMode::kAnimate | ModelPartMode::kWrap, 298, 1.0f));
    p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mPrimitiveIndex, 298u);
    ASSERT_TRUE(step(*p));
    ASSERT_TRUE(step(*p));
    EXPECT_EQ(p->mPrimitiveIndex, 299u);
    ASSERT_TRUE(step(*p));
    EXPECT_EQ(p->mPrimitiveIndex, 0u);
    built(partElement(0, 299, 0.0f));
    p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mPrimitiveIndex, 299u);
}

TEST_F(ModelGeneratorTest, AFrameFarOutsideThePartsOrNotANumberPicksAPrimitiveWithoutOverflowing) {
    using namespace ModelPartMode;
    useModel({3, 2, 1, 0});
    struct Case {
        const char* what;
        u32 mode;
        f32 stepSize;
        u32 primitive;
    } cases[] = {
        // One wrap a step leaves a huge frame huge: a part no primitive has, primitive 0.
        {"a huge step forwards, wrapping", kAnimate | kWrap, 1e30f, 0},
        // Below 0, and not a number: part 0, the last primitive here.
        {"a huge step backwards, wrapping", kAnimate | kWrap | kBackwards, 1e30f, 3},
        {"a step that is not a number", kAnimate | kWrap, std::numeric_limits<f32>::quiet_NaN(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        built(partElement(c.mode, 1, c.stepSize));
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(step(*p));
        ASSERT_TRUE(step(*p));
        EXPECT_EQ(p->mPrimitiveIndex, c.primitive);
    }

    // A frame track whose value is not a number, and a negative frame limit: frame 0.
    for (const f32 limit : {3.0f, -1.0f}) {
        SCOPED_TRACE(limit);
        effect_test::TrackBytes track(effect_test::trackFlags(1));
        const f32 value = limit > 0.0f ? std::numeric_limits<f32>::quiet_NaN() : 2.0f;
        track.floatKey(0, value).floatKey(4, value);
        ModelElement e;
        e.more = [&track, limit](EflBuilder& b, u32 at) {
            b.u16At(at, B::kFrameTrack, kModelTestTrackA);
            b.f32At(at, B::kPartFrameLimit, limit);
            b.bytes(at, kModelTestTrackA, track.bytes());
        };
        built(e);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mPartFrame, 0.0f);
        ASSERT_TRUE(step(*p));
        EXPECT_EQ(p->mPartFrame, 0.0f);
        EXPECT_EQ(model()->mpPrimitive[p->mPrimitiveIndex].mPartsNo, 0u);
    }
}

TEST_F(ModelGeneratorTest, AModelWithoutPrimitivesKeepsItsParticlesOnPartZeroWithNothingToStep) {
    useModel({});
    ASSERT_EQ(model()->mPrimitiveNum, 0u);
    using namespace ModelPartMode;
    for (const u32 mode : {u32{kAnimate | kWrap}, u32{kAnimate | kEndKills}, u32{kAnimate}}) {
        SCOPED_TRACE(mode);
        built(partElement(mode, 2, 1.0f));
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        for (u32 i = 0; i < 4; ++i)
            ASSERT_TRUE(step(*p));
        EXPECT_EQ(p->mPartFrame, 2.0f);
        EXPECT_EQ(p->mPrimitiveIndex, 0u);
    }
}

TEST_F(ModelGeneratorTest, TheRandomBackwardsModeTakesOneDrawPerParticleAndTurnsAboutHalfOfThem) {
    ModelElement plain = partElement(ModelPartMode::kAnimate, 0, 1.0f);
    plain.capacity = 64;
    built(plain);
    u32 before = gen->mCounterB;
    ASSERT_NE(spawn(), nullptr);
    const u32 plainDraws = gen->mCounterB - before;

    ModelElement random = partElement(ModelPartMode::kAnimate | ModelPartMode::kRandomBackwards, 0, 1.0f);
    random.capacity = 64;
    built(random);
    before = gen->mCounterB;
    ModelParticle* first = spawn();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gen->mCounterB - before, plainDraws + 1);
    u32 backwards = (first->mPartMode & ModelPartMode::kBackwards) != 0 ? 1 : 0;
    for (u32 i = 1; i < 64; ++i) {
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        if ((p->mPartMode & ModelPartMode::kBackwards) != 0)
            ++backwards;
    }
    EXPECT_GT(backwards, 16u);
    EXPECT_LT(backwards, 48u);
}

TEST_F(ModelGeneratorTest, AFrameTrackSetsThePartFrameEveryUpdate) {
    effect_test::TrackBytes track(effect_test::trackFlags(1));
    track.floatKey(0, 1.0f).floatKey(2, 3.0f);
    ModelElement e;
    e.more = [&track](EflBuilder& b, u32 at) {
        b.u16At(at, B::kFrameTrack, kModelTestTrackA);
        b.f32At(at, B::kPartFrameLimit, 2.5f);
        b.bytes(at, kModelTestTrackA, track.bytes());
    };
    built(e);
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & ModelParticle::kTrackSetsPartFrame, 0u);
    EXPECT_NE(p->mParticleState & ModelParticle::kNeedsAnimation, 0u);
    EXPECT_FLOAT_EQ(p->mPartFrame, 1.0f);
    EXPECT_EQ(p->mPrimitiveIndex, 1u);
    ASSERT_TRUE(step(*p));
    EXPECT_FLOAT_EQ(p->mPartFrame, 2.0f);
    EXPECT_EQ(p->mPrimitiveIndex, 2u);
    ASSERT_TRUE(step(*p));
    EXPECT_FLOAT_EQ(p->mPartFrame, 2.5f) << "clamped to the limit";
    EXPECT_EQ(p->mPrimitiveIndex, 2u);
}

TEST_F(ModelGeneratorTest, TheColourFollowsALiveTrackEveryUpdateKeepsABirthOnlyOneAndElseIsColourA) {
    struct Case {
        const char* what;
        bool track;
        bool birthOnly;
        u32 last;
    } cases[] = {
        {"a live track", true, false, 0xFF4080C0u},
        {"a track read at birth only", true, true, 0xFF000000u},
        {"no track: colour A", false, false, 0xFF102030u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From black to (0xC0, 0x80, 0x40) over 4 frames.
        effect_test::TrackBytes track(effect_test::trackFlags(0) |
                                      (c.birthOnly ? kKeyTrackEvaluateAtBirth : 0u));
        track.colorKey(0, 0xFF000000u, 0xFF000000u).colorKey(4, 0xFF4080C0u, 0xFF4080C0u);
        ModelElement e;
        e.more = [&](EflBuilder& b, u32 at) {
            if (!c.track)
                return;
            b.u16At(at, B::kColorTrack, kModelTestTrackB);
            b.bytes(at, kModelTestTrackB, track.bytes());
        };
        built(e);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((p->mParticleState & ModelParticle::kColorTrack) != 0, c.track && !c.birthOnly);
        EXPECT_EQ(p->mColor[0], c.track ? 0xFF000000u : 0xFF102030u);
        EXPECT_EQ(p->mColor[1], p->mColor[0]);
        p->mParticleState &= ~ModelParticle::kColorChanged;
        for (u32 i = 0; i < 4; ++i)
            ASSERT_TRUE(step(*p));
        EXPECT_EQ(p->mColor[p->currentHalf()], c.last);
        EXPECT_EQ((p->mParticleState & ModelParticle::kColorChanged) != 0, c.track && !c.birthOnly);
    }

    // Orientation flag bit 6 scales the colour by the sort value at every update: a change each time.
    for (const u16 flag : {u16{0x40}, u16{0x80}}) {
        SCOPED_TRACE(flag);
        built(ModelElement{});
        gen->mFrameFlagsTemplate |= flag;
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        p->mParticleState &= ~ModelParticle::kColorChanged;
        ASSERT_TRUE(step(*p));
        EXPECT_EQ((p->mParticleState & ModelParticle::kColorChanged) != 0, flag == 0x40);
    }
}

TEST_F(ModelGeneratorTest, DirectModeTakesOnlyStandardMaterialsAndUnitModeAnyMaterial) {
    nDraw::MaterialStd standard;
    nDraw::MaterialStdDM derived;
    struct Case {
        const char* what;
        bool unitMode;
        nDraw::Material* material;
        bool accepted;
    } cases[] = {
        {"direct, standard", false, &standard, true},
        {"direct, a subclass of the standard material", false, &derived, false},
        {"unit mode, a subclass", true, &derived, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.unitMode = c.unitMode;
        built(e);
        ASSERT_GT(model()->mMaterialNum, 0u);
        nDraw::Material* kept = model()->mpMaterial[0];
        model()->mpMaterial[0] = c.material;
        EXPECT_EQ(gen->allocGpuBuffer(), c.accepted);
        model()->mpMaterial[0] = kept;
    }
}

TEST_F(ModelGeneratorTest, AfterARandomResetTheParticlesDrawTheSameSequenceAgain) {
    ModelElement e = partElement(ModelPartMode::kAnimate | ModelPartMode::kRandomBackwards, 2, 1.0f);
    e.orientation |= 7u << 22; // part frame range 7
    e.capacity = 16;
    const auto more = e.more;
    e.more = [more](EflBuilder& b, u32 at) {
        more(b, at);
        b.u16At(at, B::kPrimaryScroll, kModelTestScroll);
        b.u16At(at, B::kScrollSources, kModelTestSources);
        b.u8At(at, B::kScrollWord, 1);
        const u32 s0 = at + kModelTestSources;
        b.f32At(s0, ModelScrollSource::kOffsetARange, 1.0f).f32At(s0, ModelScrollSource::kSpeedBRange, 1.0f);
        b.f32At(at, B::kSizeRanges + 4, 2.0f); // size x range
    };
    useModel(countingParts(10));
    built(e);
    struct Drawn {
        f32 partFrame;
        u16 partMode;
        f32 offsetA;
        f32 speedB;
        f32 sizeX;
    };
    const auto draw = [this] {
        std::vector<Drawn> drawn;
        for (u32 i = 0; i < 8; ++i) {
            ModelParticle* p = spawn();
            EXPECT_NE(p, nullptr);
            if (p == nullptr)
                break;
            drawn.push_back({p->mPartFrame, p->mPartMode, p->scrollEntry(0)->mOffset[0][0],
                             p->scrollEntry(0)->mSpeedB, p->mSize[0].x});
        }
        return drawn;
    };
    const std::vector<Drawn> first = draw();
    gen->restart();
    EXPECT_EQ(gen->mpActiveHead, nullptr) << "the restart frees every particle";
    gen->resetRandom();
    const std::vector<Drawn> second = draw();
    ASSERT_EQ(first.size(), second.size());
    bool varied = false;
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].partFrame, second[i].partFrame);
        EXPECT_EQ(first[i].partMode, second[i].partMode);
        EXPECT_EQ(first[i].offsetA, second[i].offsetA);
        EXPECT_EQ(first[i].speedB, second[i].speedB);
        EXPECT_EQ(first[i].sizeX, second[i].sizeX);
        varied = varied || first[i].partFrame != first[0].partFrame || first[i].offsetA != first[0].offsetA;
    }
    EXPECT_TRUE(varied) << "the draws differ from particle to particle";
}

TEST_F(ModelGeneratorTest,
       ThePatternPlayerRunsOnTheElementsAnimationWhileItHasLayersAndItsEndFreesTheParticle) {
    const char* kAnim = "fx\\model_particle_test_anim";
    // One pattern of two frames.
    effect_fixtures::EanImage frames = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
    frames.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
    effect_fixtures::HeldResource anim =
        effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnim, frames.bytes);
    ASSERT_TRUE(anim);
    struct Case {
        const char* what;
        bool withAnim;
        u8 layers;
        bool bound;
        bool endsAtSecondUpdate;
    } cases[] = {
        {"an animation and a layer", true, 0x21, true, true},
        {"an animation without layers: never stepped", true, 0x20, true, false},
        {"no animation block", false, 0x01, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelElement e;
        e.more = [&c, kAnim](EflBuilder& b, u32 at) {
            b.u8At(at, B::kLayerWord, c.layers);
            if (!c.withAnim)
                return;
            const u32 block = at + kModelTestAnimBlock;
            b.u16At(at, B::kAnimBlock, kModelTestAnimBlock);
            b.name(block, ModelAnimBlock::kPath, kAnim);
            b.u16At(block, ModelAnimBlock::kFlags, FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd);
            b.f32At(block, ModelAnimBlock::kFrameStep, 1.0f);
        };
        built(e);
        EXPECT_EQ(gen->effectAnim() != nullptr, c.withAnim);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((p->mParticleState & ModelParticle::kNeedsAnimation) != 0, c.bound);
        EXPECT_EQ(p->mLayerMask, c.bound ? (c.layers & 0xFu) : 0u);
        EXPECT_EQ(p->mPattern.mFrameCount, c.bound ? 2u : 1u);
        EXPECT_EQ(p->mPattern.mFlags, c.bound ? 9u : 0u);
        ASSERT_TRUE(step(*p));
        EXPECT_EQ(p->mPatternFrame[p->currentHalf()], c.bound && c.layers & 0xFu ? 1.0f : 0.0f);
        EXPECT_EQ(step(*p), !c.endsAtSecondUpdate);
    }
}

TEST_F(ModelGeneratorTest, AFrameTrackDrivesThePatternPlayerOnlyWithLayerBitFourAndStartsItByTheRandomStartMode) {
    const char* kAnim = "fx\\model_particle_track_anim";
    // One pattern of two frames.
    effect_fixtures::EanImage frames = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
    frames.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
    effect_fixtures::HeldResource anim =
        effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnim, frames.bytes);
    ASSERT_TRUE(anim);
    constexpr u16 kTrackFrame = 0x8000;
    struct Case {
        const char* what;
        bool track;
        bool birthOnly;
        u8 layerWord;
        bool randomStart;
        f32 frame, step;
        u16 flags;
        bool drives;      // state: the track steps the player
        bool setsPartFrame;
    } cases[] = {
        {"live track, frame from the track clamped to the limit", true, false, 0x11, false, 0.25f, 0.75f,
         FrameAnimCursor::kPlaying | kTrackFrame, true, false},
        {"birth-only track: the frame from it, nothing driven", true, true, 0x11, false, 0.25f, 0.75f, 0, false,
         false},
        {"random start: the drawn start frame, the track's value the step", true, false, 0x11, true, 1.0f, 0.5f,
         FrameAnimCursor::kPlaying, true, false},
        {"bit 4 clear: the track sets the part frame instead", true, false, 0x01, false, 1.0f, 0.75f, 0, false,
         true},
        {"bit 4 without a track: the drawn start frame", false, false, 0x11, false, 1.0f, 0.75f, 0, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effect_test::TrackBytes track(effect_test::trackFlags(1) | (c.birthOnly ? kKeyTrackEvaluateAtBirth : 0u));
        track.floatKey(0, 0.5f).floatKey(4, 0.5f);
        ModelElement e;
        e.more = [&c, &track, kAnim](EflBuilder& b, u32 at) {
            b.u8At(at, B::kLayerWord, c.layerWord);
            b.u32At(at, B::kTrackFlags, c.randomStart ? B::kRandomStartBit : 0u);
            if (c.track) {
                b.u16At(at, B::kFrameTrack, kModelTestTrackA);
                b.bytes(at, kModelTestTrackA, track.bytes());
            }
            const u32 block = at + kModelTestAnimBlock;
            b.u16At(at, B::kAnimBlock, kModelTestAnimBlock);
            b.name(block, ModelAnimBlock::kPath, kAnim);
            b.u16At(block, ModelAnimBlock::kStartBase, 1);
            b.f32At(block, ModelAnimBlock::kFrameStep, 0.75f);
            b.f32At(block, ModelAnimBlock::kFrameLimit, 0.25f);
        };
        built(e);
        ASSERT_NE(gen->effectAnim(), nullptr);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mPattern.mPosition, c.frame);
        EXPECT_EQ(p->mPatternFrame[0], c.frame);
        EXPECT_EQ(p->mPatternFrame[1], c.frame);
        EXPECT_EQ(p->mPattern.mStep, c.step);
        EXPECT_EQ(p->mPattern.mFlags, c.flags);
        EXPECT_EQ((p->mParticleState & ModelParticle::kTrackDrivesPattern) != 0, c.drives);
        EXPECT_EQ((p->mParticleState & ModelParticle::kTrackSetsPartFrame) != 0, c.setsPartFrame);
    }

    // A track value past the pattern's last frame ends the particle when the player reports its end,
    // even though its own step (0) never moves it.
    for (const bool reportEnd : {true, false}) {
        SCOPED_TRACE(reportEnd);
        effect_test::TrackBytes track(effect_test::trackFlags(1));
        track.floatKey(0, 3.0f).floatKey(4, 3.0f);
        ModelElement e;
        e.more = [&track, kAnim, reportEnd](EflBuilder& b, u32 at) {
            b.u8At(at, B::kLayerWord, 0x11);
            b.u16At(at, B::kFrameTrack, kModelTestTrackA);
            b.bytes(at, kModelTestTrackA, track.bytes());
            const u32 block = at + kModelTestAnimBlock;
            b.u16At(at, B::kAnimBlock, kModelTestAnimBlock);
            b.name(block, ModelAnimBlock::kPath, kAnim);
            b.u16At(block, ModelAnimBlock::kFlags, reportEnd ? FrameAnimCursor::kReportEnd : 0);
            b.f32At(block, ModelAnimBlock::kFrameLimit, 5.0f);
        };
        built(e);
        ModelParticle* p = spawn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(step(*p), !reportEnd);
    }
}

TEST_F(ModelGeneratorTest, ADirectionalElementsParticlesCarryTheFadeAxisTurnedByTheirMatrix) {
    // The u16 at +2: a direction attached (bit 0) with extra points (bits 2 and 7).
    constexpr u16 kDirectionalWithPoints = 1u | (1u << 2) | (1u << 7);
    constexpr u32 kFadeAt = 0x1C0;
    ModelElement e;
    e.more = [](EflBuilder& b, u32 at) {
        b.u16At(at, kModelTestHalfWord, kDirectionalWithPoints);
        b.u16At(at, B::kDirectionalFade, kFadeAt);
        b.u32At(at, kFadeAt, 2u << kDrawMaterialAxisCodeShift); // the +y axis
        b.f32At(at, B::kSizeRanges, 2.0f)
            .f32At(at, B::kSizeRanges + 8, 3.0f)
            .f32At(at, B::kSizeRanges + 16, 4.0f);
    };
    built(e);
    EXPECT_EQ(gen->mDrawCode, ModelDrawCode::kDirected);
    ASSERT_TRUE(gen->hasDirectionPoints());
    // The generator's frame as its transform step leaves it, unturned: the particles' matrices are
    // taken in it.
    gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
    gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
    gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    auto& direction = *reinterpret_cast<ParticleDirection*>(
        static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset + p->mIndex * gen->mExtraPointSize);
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_NEAR(direction.mWorld[h].x, 0.0f, 1e-6f);
        EXPECT_NEAR(direction.mWorld[h].y, 1.0f, 1e-6f);
    }
    const Vector4 sentinel{9.0f, 9.0f, 9.0f, 9.0f};
    direction.mWorld[0] = direction.mWorld[1] = sentinel;
    ASSERT_TRUE(gen->updateParticles());
    // Each update gives one half of it the local axis through the particle's scaled matrix.
    u32 written = 0;
    for (u32 h = 0; h < 2; ++h) {
        if (direction.mWorld[h].x == sentinel.x)
            continue;
        ++written;
        EXPECT_NEAR(direction.mWorld[h].x, 0.0f, 1e-5f);
        EXPECT_NEAR(direction.mWorld[h].y, 3.0f, 1e-5f) << "the y row scaled by the size's y";
        EXPECT_NEAR(direction.mWorld[h].z, 0.0f, 1e-5f);
        EXPECT_EQ(direction.mWorld[h].w, 0.0f);
    }
    EXPECT_EQ(written, 1u);
}

// An owner that rewrites the colour and intensity it is handed and answers the filter with a
// value of its own.
class ModelHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        ++calls;
        counts.push_back(count);
        colours[0] = 0x33000000u + calls;
        *static_cast<u32*>(scalar) = 0x500u + calls;
    }
    f32 modifyParticleScalar(cParticleManager*, const Vector4* position, f32 value) override {
        ++filters;
        lastPosition = *position;
        lastValue = value;
        return value * 2.0f;
    }
    u32 calls = 0;
    u32 filters = 0;
    std::vector<u32> counts;
    Vector4 lastPosition{};
    f32 lastValue = 0.0f;
};

TEST_F(ModelGeneratorTest, TheHookRewritesColourAndIntensityAtBirthAndEveryUpdateAndTheFilterGivesTheValue) {
    auto owner = std::make_unique<ModelHookEffect>();
    ModelHookEffect* hook = owner.get();
    ModelElement e;
    e.more = [](EflBuilder& b, u32 at) {
        b.u32At(at, B::kModeWord, 1);
        b.f32At(at, B::kHookValue, 0.75f);
    };
    built(e, std::move(owner));
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(hook->calls, 1u);
    for (u32 h = 0; h < 2; ++h) {
        EXPECT_EQ(p->mColor[h], 0x33000001u);
        EXPECT_EQ(p->mScalarA8[h], 0x501u);
    }
    EXPECT_EQ(p->mHookValue, 0.75f);
    ASSERT_TRUE(gen->updateParticles());
    ASSERT_EQ(hook->calls, 2u);
    EXPECT_EQ(hook->counts, (std::vector<u32>{1, 1}));
    EXPECT_EQ(p->mColor[p->currentHalf()], 0x33000002u);
    EXPECT_EQ(p->mScalarA8[p->currentHalf()], 0x502u);
    EXPECT_NE(p->mParticleState & ModelParticle::kColorChanged, 0u);

    // Direct mode's animate: the block's value filtered at the particle's position between its
    // halves.
    p->mPos[p->previousHalf()] = {0.0f, 0.0f, 0.0f, 0.0f};
    p->mPos[p->currentHalf()] = {4.0f, 0.0f, 0.0f, 0.0f};
    gen->mTimeFraction = 0.25f;
    gen->animate();
    EXPECT_EQ(hook->filters, 1u);
    EXPECT_EQ(hook->lastValue, 0.75f);
    EXPECT_FLOAT_EQ(hook->lastPosition.x, 1.0f);
    EXPECT_EQ(p->mHookValue, 1.5f);

    // Hook mode 0: the owner's hook is never called, and the colours stay the element's.
    auto quiet = std::make_unique<ModelHookEffect>();
    ModelHookEffect* unused = quiet.get();
    built(ModelElement{}, std::move(quiet));
    p = spawn();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(unused->calls, 0u);
    EXPECT_EQ(p->mColor[p->previousHalf()], 0xFF102030u);
}

TEST_F(ModelGeneratorTest, PostUpdateWhileRunningSetsBothDirectionHalvesOfEveryParticleFromItsMotion) {
    built(ModelElement{});
    ASSERT_NE(gen->mState & ParticleState::kRunning, 0u);
    ModelParticle* first = spawn();
    ModelParticle* second = spawn();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Vector4 sentinel{9.0f, 9.0f, 9.0f, 9.0f};
    for (ModelParticle* p : {first, second})
        p->mDirection[0] = p->mDirection[1] = sentinel;
    gen->postUpdate();
    for (ModelParticle* p : {first, second}) {
        const Vector4 expected = gen->motionDirectionOf(*p);
        for (u32 h = 0; h < 2; ++h) {
            SCOPED_TRACE(h);
            EXPECT_EQ(p->mDirection[h].x, expected.x);
            EXPECT_EQ(p->mDirection[h].y, expected.y);
            EXPECT_EQ(p->mDirection[h].z, expected.z);
            EXPECT_EQ(p->mDirection[h].w, 0.0f);
        }
    }
}

TEST_F(ModelGeneratorTest, ANewParticleTakesTheSortCodeDrawModeAndHookValueAndAnEmptyPassReportsNothingLeft) {
    ModelElement e;
    e.partWord = 0x5u << B::kDrawModeShift;
    e.more = [](EflBuilder& b, u32 at) {
        b.u8At(at, B::kSortCode, 0x2A);
        b.f32At(at, B::kHookValue, 0.5f);
    };
    built(e);
    EXPECT_NE(gen->mKindWords[0] & 0x8u, 0u) << "draw-mode bit 20 in the kind's flag byte";
    EXPECT_FALSE(gen->updateParticles());
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDrawKey[0], 0x2Au << 5);
    EXPECT_EQ(p->mDrawKey[1], gen->mPacketFlags);
    EXPECT_EQ(p->mParticleState & 3u, 3u) << "part and colour changed";
    EXPECT_EQ(p->drawModeNibble(), 5u);
    EXPECT_EQ(p->mHookValue, 0.5f);
    EXPECT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->mLiveCount, 1u);
}

TEST_F(ModelGeneratorTest, TheSizeGrowsByItsVelocityDampedPerAxisAndAShiftMovesBothPositionHalves) {
    ModelElement e;
    e.partWord = B::kSizeDamped;
    e.more = [](EflBuilder& b, u32 at) {
        b.f32At(at, B::kSizeRanges, 1.0f)
            .f32At(at, B::kSizeRanges + 8, 2.0f)
            .f32At(at, B::kSizeRanges + 16, 3.0f);
        b.f32At(at, B::kSizeVelocityRanges, 0.5f).f32At(at, B::kSizeVelocityRanges + 8, 1.0f);
        b.f32At(at, B::kSizeDamping, 0.5f)
            .f32At(at, B::kSizeDamping + 4, 1.0f)
            .f32At(at, B::kSizeDamping + 8, 1.0f);
    };
    built(e);
    ModelParticle* p = spawn();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & ModelParticle::kSizeDamped, 0u);
    EXPECT_EQ(p->mSize[0].x, 1.0f);
    EXPECT_EQ(p->mSize[1].z, 3.0f);
    ASSERT_TRUE(step(*p));
    EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].x, 1.5f);
    EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].y, 3.0f);
    ASSERT_TRUE(step(*p));
    EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].x, 1.75f);
    EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].y, 4.0f);
    EXPECT_EQ(p->mSize[p->currentHalf()].w, 0.0f);

    p->mPos[0] = {1.0f, 2.0f, 3.0f, 0.0f};
    p->mPos[1] = {4.0f, 5.0f, 6.0f, 0.0f};
    gen->shiftOrigin(Vector3{10.0f, 0.0f, -1.0f, 0.0f});
    EXPECT_EQ(p->mPos[0].x, 11.0f);
    EXPECT_EQ(p->mPos[1].x, 14.0f);
    EXPECT_EQ(p->mPos[1].z, 5.0f);
}

} // namespace model_generator_test
