// The billboard generators: the class each element makes and the draw program it picks, the GPU
// buffer and the light, and the particles' angle, spin, shade and size over their steps.
#include "engine/effect/kinds/billboard_generators.h"

#include "engine/core/classes/object.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace billboard_generators_test {

using namespace billboard_test;
namespace Block = BillboardBlock;

// Goes into the 16-bit word at offset 2 of the particle block, apart from the mode word that holds
// the two modes below. It adds 24 to the draw code of a GPU, lite, strip or sized element (23 to
// 47, 10 to 34, 9 to 33), while the plain CPU billboard goes from 0 to 25, so the expected codes
// can't be derived by one fixed step.
constexpr u32 kBillboardTestHalfDirectional = 1u << 0;
constexpr u32 kBillboardTestGpuMode = 0x10;    // particle block +0x18 bits 4-7
constexpr u32 kBillboardTestLightMode = 0x100; // bits 8-11
// Offset from the start of the particle block where buildWith puts the rotation track's bytes. The
// same number is stored in the block's kRotationTrack field, so moving the bytes means moving
// both; the field is left unwritten when no track is asked for.
constexpr u32 kBillboardTestTrackAt = 0x200;

class BillboardGeneratorsTest : public BillboardFixture {};

// Builds one effect per row and reads the result from the manager at the top of the effect's list.
// The GPU mode bit is also set on lite, strip and sized rows, where it must change neither the
// class nor the draw code and must bring no buffer.
TEST_F(BillboardGeneratorsTest, EachElementMakesItsClassWithTheDrawProgramOfItsModes) {
    struct Case {
        const char* what;
        u32 kind, drawTag, half, mode;
        const char* className;
        u8 drawCode;
        // Also decides how many buffers the GPU system may hold after the build: exactly one when
        // true, none when false.
        bool asksForGpuBuffer;
    } cases[] = {
        {"plain billboard: CPU quads, no GPU buffer", kBillboardKind, 0, 0, 0, "cParticleGeneratorBillboard",
         0, false},
        {"billboard with a direction", kBillboardKind, 0, kBillboardTestHalfDirectional, 0,
         "cParticleGeneratorBillboard", 25, false},
        {"GPU billboard", kBillboardKind, 0, 0, kBillboardTestGpuMode, "cParticleGeneratorBillboard", 23,
         true},
        {"GPU billboard with a direction", kBillboardKind, 0, kBillboardTestHalfDirectional,
         kBillboardTestGpuMode, "cParticleGeneratorBillboard", 47, true},
        {"lite billboard ignores GPU mode", kBillboardKind, kLiteDrawTag, 0, kBillboardTestGpuMode,
         "cParticleGeneratorLiteBillboard", 10, false},
        {"lite billboard with a direction", kBillboardKind, kLiteDrawTag, kBillboardTestHalfDirectional, 0,
         "cParticleGeneratorLiteBillboard", 34, false},
        {"strip", kStripKind, 0, 0, kBillboardTestGpuMode, "cParticleGeneratorBillboardStrip", 9, false},
        {"strip with a direction", kStripKind, 0, kBillboardTestHalfDirectional, 0,
         "cParticleGeneratorBillboardStrip", 33, false},
        {"sized", kSizeKind, 0, 0, kBillboardTestGpuMode, "cParticleGeneratorSizeBillboard", 10, false},
        {"sized with a direction", kSizeKind, 0, kBillboardTestHalfDirectional, 0,
         "cParticleGeneratorSizeBillboard", 34, false},
    };
    // The order of rows matters to the buffer checks. Two GPU rows stand next to each other, so
    // the second finds one buffer and not two if the first effect released its own, and the lite
    // row after them must find none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({c.kind, c.drawTag, 8, [&](EflBuilder& b, u32 at) {
                   // The direction bit and the mode word are written separately, so a row can
                   // combine them freely: direction with GPU mode gives 47, direction alone 25,
                   // GPU mode alone 23.
                   b.u16At(at, 2, c.half);
                   b.u32At(at, Block::kModeWord, c.mode);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u);
        cParticleManager* m = mEffect->mpManagerTop;
        ASSERT_NE(m, nullptr);
        // The name is compared through the run-time class record because a cast can't tell these
        // classes apart: the strip and sized generators are registered below the plain billboard
        // generator, so a check for the base would accept them too.
        EXPECT_STREQ(m->getDTI()->name(), c.className);
        EXPECT_EQ(m->mDrawCode, c.drawCode);
        EXPECT_EQ(m->mpGpuBuffer != nullptr, c.asksForGpuBuffer);
        // The effect built before this one has given its buffer back.
        const std::vector<GpuParticleBuffer*> buffers = mGpu.buffers();
        // The generator's pointer and the GPU system's own list must agree on the same object. Its
        // capacity of 8 is the pool size given to build, so the buffer has room for the whole
        // pool, and it has to be of the quad kind.
        if (c.asksForGpuBuffer) {
            ASSERT_EQ(buffers.size(), 1u);
            EXPECT_EQ(buffers[0], m->mpGpuBuffer);
            EXPECT_EQ(buffers[0]->capacity(), 8u);
            EXPECT_NE(dynamic_cast<GpuParticleQuadBuffer*>(buffers[0]), nullptr);
        } else {
            EXPECT_TRUE(buffers.empty());
        }
    }
}

TEST_F(BillboardGeneratorsTest, AGpuBillboardWithoutAGpuParticleSystemFailsTheEffect) {
    // Has to come before build, since the generator asks for its buffer while the effect is being
    // built. Disabled later, the buffer would already exist and the failure path would not run.
    mGpu.disable();
    build({kBillboardKind, 0, 8,
           [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, kBillboardTestGpuMode); }});
    EXPECT_FALSE(mEffect->generatorsBuilt());
    // The owner's creation error for the failed slot, and the generator's own.
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits,
              uBaseEffect::kErrorGpuBuffer | uBaseEffect::kErrorCreation);
    // The failed generator must not stay linked: whoever walks the effect's managers after the
    // error has to find an empty list and not a half-made generator without its buffer.
    EXPECT_EQ(mEffect->mpManagerTop, nullptr);
}

TEST_F(BillboardGeneratorsTest, TheBuffersOfDestroyedGeneratorsAreGivenBack) {
    build({kBillboardKind, 0, 8,
           [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, kBillboardTestGpuMode); }});
    ASSERT_TRUE(mEffect->generatorsBuilt());
    ASSERT_EQ(mGpu.buffers().size(), 1u);
    // The context count is checked while the effect lives so that the zero after the reset means
    // something. It goes 0, 1, 0 along with the buffer.
    EXPECT_EQ(mGpu.system()->mContextCount, 1u);
    // Destroying the effect takes its generators with it, and their buffers must leave in the same
    // go. The buffer list, the context count and the registry's tail are separate records of the
    // same ownership, so a release that forgets one of them is caught here.
    mEffect.reset();
    EXPECT_TRUE(mGpu.buffers().empty());
    EXPECT_EQ(mGpu.system()->mContextCount, 0u);
    EXPECT_EQ(mGpu.system()->registryTail(), nullptr);
}

// Looks the classes up by name, as the effect code can do with data, and then makes an object
// through the record found. The registration call comes first so that the lookup doesn't depend on
// which other test ran before.
TEST_F(BillboardGeneratorsTest, TheClassesAreRegisteredBelowTheGeneratorBaseWithFactories) {
    registerEffectClasses();
    struct Case {
        const char* name;
        // The direct parent. Strip and sized hang below the plain billboard, whereas lite hangs
        // below the generator base even though its particles are read as BillboardParticle
        // elsewhere in these tests.
        const DvDTI* parent;
    } cases[] = {
        {"cParticleGeneratorBillboard", &cParticleGenerator::sDTI},
        {"cParticleGeneratorLiteBillboard", &cParticleGenerator::sDTI},
        {"cParticleGeneratorBillboardStrip", &cParticleGeneratorBillboard::sDTI},
        {"cParticleGeneratorSizeBillboard", &cParticleGeneratorBillboard::sDTI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The search is limited to what lies below cParticleManager, yet it has to reach several
        // levels down: the strip's record is a child of the billboard's, which is itself a child
        // of cParticleGenerator's.
        DvDTI* record = DvDTI::findByName(c.name, &cParticleManager::sDTI);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->parent(), c.parent);
        DvObject* made = record->newInstance();
        ASSERT_NE(made, nullptr);
        // The object must report the very record that made it. A class that inherited its parent's
        // getDTI, or a factory that made the parent, would still return an object but would fail
        // here.
        EXPECT_EQ(made->getDTI(), record);
        delete made;
    }
}

// The light's values are copied at build time from a sub-block of the particle block into the
// generator's attachment area. From the sub-block's start the data lies as three floats of offset
// at 0, 4 and 8, the colour at 12 and two parameters at 16 and 20.
TEST_F(BillboardGeneratorsTest, ALightBlockPlacesTheLightAtTheEndOfTheAttachmentArea) {
    constexpr u32 kLightAt = 0x1e0;
    struct Case {
        const char* what;
        u32 kind;
        // The sized element keeps its light offset in another field than the billboard and strip,
        // so the field is part of the row and the sub-block itself stays the same.
        u32 offsetField;
        u32 mode;
        bool lit;
    } cases[] = {
        {"billboard", kBillboardKind, Block::kLightBlock, kBillboardTestLightMode, true},
        {"strip", kStripKind, Block::kLightBlock, kBillboardTestLightMode, true},
        {"sized, its own offset field", kSizeKind, Block::kSizeLightBlock, kBillboardTestLightMode, true},
        {"light mode 0 carries none", kBillboardKind, Block::kLightBlock, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({c.kind, 0, 8, [&](EflBuilder& b, u32 at) {
                   b.u32At(at, Block::kModeWord, c.mode);
                   // The offset is written for the row with light mode 0 as well. That row shows
                   // that the mode decides: a valid offset with the mode at 0 must leave the flag
                   // clear and the pointer null.
                   b.u32At(at, c.offsetField, kLightAt);
                   b.f32At(at, kLightAt, 1.0f).f32At(at, kLightAt + 4, 2.0f).f32At(at, kLightAt + 8, -3.0f);
                   b.u32At(at, kLightAt + 12, 0x80402010u);
                   b.f32At(at, kLightAt + 16, 5.5f).f32At(at, kLightAt + 20, 0.25f);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        auto* gen = generator();
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ((gen->mPacketFlags & kBillboardHasLight) != 0, c.lit);
        if (!c.lit) {
            EXPECT_EQ(gen->mpLightColor, nullptr);
            continue;
        }
        const GeneratorLight* light = gen->mpLightColor;
        ASSERT_NE(light, nullptr);
        // Adding the light's size to its address must give the end of the area, which means the
        // light takes the last sizeof(GeneratorLight) bytes of mAttachSize. If the attachment size
        // were computed without the light, this sum would run past the end.
        EXPECT_EQ(reinterpret_cast<const u8*>(light) + sizeof(GeneratorLight),
                  static_cast<const u8*>(gen->mpAttachArea) + gen->mAttachSize);
        EXPECT_EQ(light->mOffset.x, 1.0f);
        EXPECT_EQ(light->mOffset.y, 2.0f);
        EXPECT_EQ(light->mOffset.z, -3.0f);
        // The block holds three floats and then the colour word directly after them. A copy of
        // four floats would bring the colour's bits into w, so w has to be zeroed on its own.
        EXPECT_EQ(light->mOffset.w, 0.0f);
        EXPECT_EQ(light->mColor, 0x80402010u);
        EXPECT_EQ(light->mParam0, 5.5f);
        EXPECT_EQ(light->mParam1, 0.25f);
        // Without tracks a step leaves the fixed parts as they are.
        EXPECT_EQ(gen->mState & (BillboardLightState::kPositionTrack | BillboardLightState::kColorTrack |
                                 BillboardLightState::kParam0Track),
                  0u);
        // One step with no track bits set. It has to leave the copied values alone and not
        // overwrite them with a result from a track offset of 0.
        gen->updateTransform();
        EXPECT_EQ(light->mOffset.x, 1.0f);
        EXPECT_EQ(light->mColor, 0x80402010u);
        EXPECT_EQ(light->mParam0, 5.5f);
        // The particles' keys carry the bit too.
        ParticleRecord* p = spawn<ParticleRecord>(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->mDrawKey[1] & kBillboardHasLight, 0u);
    }
}

// Gives the light a track for its offset, its colour and its first parameter, and checks it twice:
// after the build, when the track-driven parts are still zero, and after one updateTransform,
// which is where the tracks are read.
TEST_F(BillboardGeneratorsTest, ALightWhosePartsFollowTracksTakesThemEveryStep) {
    constexpr u32 kLightAt = 0x1e0;
    constexpr u32 kPositionTrackAt = 0x200;
    constexpr u32 kColorTrackAt = 0x220;
    constexpr u32 kParamTrackAt = 0x230;
    build({kBillboardKind, 0, 8, [](EflBuilder& b, u32 at) {
               b.u32At(at, Block::kModeWord, kBillboardTestLightMode);
               b.u32At(at, Block::kLightBlock, kLightAt);
               // The fixed colour and first parameter are decoys. Should the build copy them
               // although a track drives them, the checks before the step would read 0xFFFFFFFF
               // and 9 in place of 0.
               b.u32At(at, kLightAt + 12, 0xFFFFFFFFu).f32At(at, kLightAt + 16, 9.0f);
               b.f32At(at, kLightAt + 20, 0.75f);
               // The position track's offset is a 32-bit field, while the colour and parameter
               // offsets are 16-bit fields packed behind it at 28 and 30. Writing one of those two
               // with 32 bits would spill into its neighbour.
               b.u32At(at, kLightAt + 24, kPositionTrackAt);
               b.u16At(at, kLightAt + 28, kColorTrackAt).u16At(at, kLightAt + 30, kParamTrackAt);
               effect_test::TrackBytes position(0);
               // The values sit in pairs: 1, 2 and 3 are what the offset's x, y and z must become,
               // and the zero after each one keeps the result exact.
               position.vec3Key(0, {1, 0, 2, 0, 3, 0});
               effect_test::TrackBytes colour(0);
               // The key holds two colours for the generator to choose between. With both ends
               // equal the outcome is 0x11223344 whatever random value is used, so it can be
               // compared exactly.
               colour.colorKey(0, 0x11223344u, 0x11223344u);
               effect_test::TrackBytes param(0);
               param.floatKey(0, 2.5f);
               b.bytes(at, kPositionTrackAt, position.bytes());
               b.bytes(at, kColorTrackAt, colour.bytes());
               b.bytes(at, kParamTrackAt, param.bytes());
           }});
    auto* gen = generator();
    ASSERT_NE(gen, nullptr);
    // Three parts follow tracks here and all three bits under the mask 0xE000 must be set, so the
    // whole mask is compared; a test for non-zero would pass with a single one.
    EXPECT_EQ(gen->mState & 0xE000u, 0xE000u);
    const GeneratorLight* light = gen->mpLightColor;
    ASSERT_NE(light, nullptr);
    // Track-driven parts are not copied from the block; the second parameter always is.
    EXPECT_EQ(light->mColor, 0u);
    EXPECT_EQ(light->mParam0, 0.0f);
    EXPECT_EQ(light->mParam1, 0.75f);
    gen->updateTransform();
    EXPECT_EQ(light->mOffset.x, 1.0f);
    EXPECT_EQ(light->mOffset.y, 2.0f);
    EXPECT_EQ(light->mOffset.z, 3.0f);
    EXPECT_EQ(light->mColor, 0x11223344u);
    EXPECT_EQ(light->mParam0, 2.5f);
}

// An owner whose hook rewrites every particle's colours and scalar, counting what it is handed.
class BillboardHookEffect : public uEffect {
public:
    // Writes 0x11000000 to the first colour and 0x11000001 to the second, so that a strip's head
    // and tail can be told apart afterwards. The scalar comes as an untyped pointer and is written
    // as one 32-bit word.
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + i;
        *static_cast<u32*>(scalar) = 0x321;
    }
    // One entry per call, in call order. Its length therefore tells how often the hook ran, and
    // its values how many colours were handed over each time.
    std::vector<u32> counts;
};

// Spawns one particle and steps it once, so the hook is due exactly twice. After that, one half of
// the particle's double-buffered values comes from birth and the other from the step, and both
// must carry what the hook wrote.
TEST_F(BillboardGeneratorsTest, TheOwnersHookRewritesTheColoursAndScalarAtBirthAndEachStep) {
    struct Case {
        const char* what;
        u32 kind;
        u32 hookMode;
        u32 colours;
        u32 drawTag = 0;
    } cases[] = {
        {"billboard", kBillboardKind, 1, 1},        {"lite", kBillboardKind, 1, 1, kLiteDrawTag},
        {"strip: head and tail", kStripKind, 1, 2}, {"sized", kSizeKind, 1, 1},
        {"no hook nibble", kBillboardKind, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owner = std::make_unique<BillboardHookEffect>();
        // The effect takes ownership of the owner object through the move below, so a plain
        // pointer is kept to read the counts. It stays valid until the next build replaces the
        // effect, which is why it is taken anew for each row.
        BillboardHookEffect* hook = owner.get();
        build({c.kind, c.drawTag, 8,
               [&](EflBuilder& b, u32 at) {
                   // The hook mode sits in the lowest nibble of the mode word, below the GPU and
                   // light modes, and 0 there turns the calls off.
                   b.u32At(at, Block::kModeWord, c.hookMode);
                   b.u32At(at, Block::kColorA0, 0xFF000000u).u32At(at, Block::kColorA1, 0xFF000000u);
                   // A sized particle ends when its width or height gets to zero, so it needs both
                   // above zero to live through the step. The other rows receive the same writes.
                   b.f32At(at, Block::kSizeWidthBase, 1.0f).f32At(at, Block::kSizeHeightBase, 1.0f);
               }},
              std::move(owner));
        auto* gen = dynamic_cast<cParticleGenerator*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        ParticleRecord* p = spawn<ParticleRecord>(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(gen->updateParticles());
        // The row without a hook nibble still has the hook installed on its owner, so an empty
        // count list shows that the nibble controls the call and not the mere presence of an
        // override.
        if (c.colours == 0) {
            EXPECT_TRUE(hook->counts.empty());
            EXPECT_NE(p->mScalarA8[0], 0x321u);
            continue;
        }
        // Once at birth, once in the step.
        EXPECT_EQ(hook->counts, (std::vector<u32>{c.colours, c.colours}));
        EXPECT_EQ(p->mScalarA8[0], 0x321u);
        EXPECT_EQ(p->mScalarA8[1], 0x321u);
        if (c.kind == kStripKind) {
            // The first index is the half and the second the end of the strip: 0 for the head, 1
            // for the tail. Each half must hold the pair from a single call.
            auto* s = static_cast<BillboardStripParticle*>(p);
            for (u32 h = 0; h < 2; ++h)
                EXPECT_TRUE(s->mColor[h][0] == 0x11000000u && s->mColor[h][1] == 0x11000001u) << h;
        } else if (c.kind == kSizeKind) {
            auto* s = static_cast<SizeBillboardParticle*>(p);
            EXPECT_TRUE(s->mColor[0] == 0x11000000u && s->mColor[1] == 0x11000000u);
            EXPECT_EQ(s->mBaseColor, 0xFF000000u); // the hook rewrites the drawn halves alone
        } else {
            auto* s = static_cast<BillboardParticle*>(p);
            // Both halves receive colour number 0, since this kind hands over one colour per call.
            // The base colour has to keep its block value because later colours start from it; if
            // the hook changed it, its effect would build up from step to step.
            EXPECT_TRUE(s->mColor[0] == 0x11000000u && s->mColor[1] == 0x11000000u);
            EXPECT_EQ(s->mBaseColor, 0xFF000000u);
        }
    }
}

// A Billboard with a fixed angle, spin and shade; mirrored elements get their spin negated.
class BillboardParticleTest : public BillboardFixture {
protected:
    // rotationTrack selects how the angle is driven: 0 writes no track, 1 writes one that is read
    // in each step, 2 writes one flagged for evaluation at birth. The track's single key is 1.25,
    // different from the angles passed in, so a test can see which source won. The spin damping is
    // fixed at 0.5.
    void buildWith(f32 angle, f32 spin, f32 shade, f32 shadeSpeed, u32 rotationTrack = 0) {
        build({kBillboardKind, 0, 8, [=](EflBuilder& b, u32 at) {
                   b.f32At(at, Block::kAngleBase, angle).f32At(at, Block::kSpinBase, spin);
                   b.f32At(at, Block::kShadeBase, shade).f32At(at, Block::kShadeSpeedBase, shadeSpeed);
                   b.f32At(at, Block::kSpinDamping, 0.5f);
                   b.u32At(at, 0x48, 0xFF112233u).u32At(at, 0x4c, 0xFF112233u);
                   if (rotationTrack != 0) {
                       effect_test::TrackBytes track(rotationTrack == 2 ? kKeyTrackEvaluateAtBirth : 0u);
                       track.floatKey(0, 1.25f);
                       b.bytes(at, kBillboardTestTrackAt, track.bytes());
                       b.u32At(at, Block::kRotationTrack, kBillboardTestTrackAt);
                   }
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator();
        ASSERT_NE(gen, nullptr);
    }
    // Belongs to the effect and is replaced by each buildWith call, so particles and generator
    // pointers from before such a call must not be used after it.
    cParticleGeneratorBillboard* gen = nullptr;
};

TEST_F(BillboardParticleTest, TheAngleAndSpinAtBirthAndAfterASpinningStep) {
    struct Case {
        const char* what;
        f32 spin;
        bool mirrored;
        f32 angle, spinAtBirth;
        bool spinning;
    } cases[] = {
        {"spinning", 0.25f, false, 0.5f, 0.25f, true},
        {"mirrored: angle and spin negated", 0.25f, true, -0.5f, -0.25f, true},
        {"mirrored without spin: the angle alone", 0.0f, true, -0.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildWith(0.5f, c.spin, 1.0f, 0.0f);
        // Set after the build and before the spawn: the birth code reads this flag to negate the
        // angle and spin, so setting it later would leave the particle unmirrored.
        if (c.mirrored)
            gen->mRecordInitFlags |= cParticleGenerator::kStateMirrored;
        BillboardParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // Birth fills both halves with the same angle. The previous half is read as soon as
        // something interpolates between the two, and no step has written it yet.
        EXPECT_EQ(p->mSize[0].y, c.angle);
        EXPECT_EQ(p->mSize[1].y, c.angle);
        EXPECT_EQ(p->mSpin, c.spinAtBirth);
        EXPECT_EQ((p->mParticleState & BillboardState::kSpinning) != 0, c.spinning);

        // The step adds the spin first and damps it afterwards. For the first row the angle goes
        // from 0.5 to 0.75 and the spin from 0.25 to 0.125; damping first would give an angle of
        // 0.625. The halves also swap, so the birth angle is now the previous one.
        ASSERT_TRUE(gen->updateParticles());
        // angle + spin, and the spin damped by the block's 0.5.
        EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].y, c.angle + c.spinAtBirth);
        EXPECT_FLOAT_EQ(p->mSize[p->previousHalf()].y, c.angle);
        EXPECT_FLOAT_EQ(p->mSpin, c.spinAtBirth * 0.5f);
    }
}

// Recovers the random draws from their results. The spin's magnitude is searched in the random
// table, and the integer one place further on tells which sign the particle should have received.
// This ties the order of draws at birth: an extra draw between the two would break the match.
TEST_F(BillboardParticleTest, TheSpinIsDrawnOverItsRangeAndARandomSignFlipsItByTheNextDraw) {
    // Spin base 0 and range 1: the spin is the random float itself, found again in the table; the
    // sign comes from the integer drawn right after it.
    struct Case {
        const char* what;
        u32 kind, drawTag;
        u32 randomSign;
    } cases[] = {
        {"billboard", kBillboardKind, 0, 0},
        {"billboard, random sign", kBillboardKind, 0, 1},
        {"lite", kBillboardKind, kLiteDrawTag, 0},
        {"lite, random sign", kBillboardKind, kLiteDrawTag, 1},
        {"sized", kSizeKind, 0, 0},
        {"sized, random sign (bit 0 of its own byte)", kSizeKind, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({c.kind, c.drawTag, 8, [&](EflBuilder& b, u32 at) {
                   b.f32At(at, Block::kSpinBase, 0.0f).f32At(at, Block::kSpinBase + 4, 1.0f);
                   // The sized block stores the sign choice in a byte of its own, where bit 0
                   // alone counts. Bit 4 is set in both sized rows, so the row with no random sign
                   // fails if the whole byte is tested for non-zero.
                   if (c.kind == kSizeKind)
                       b.u8At(at, Block::kSizeSpinSign, static_cast<u8>(c.randomSign | 0x10u));
                   else
                       b.u32At(at, Block::kRandomSpinSign, c.randomSign);
                   b.f32At(at, Block::kSizeWidthBase, 1.0f).f32At(at, Block::kSizeHeightBase, 1.0f);
                   b.f32At(at, Block::kShadeBase, 1.0f);
                   b.u32At(at, 0x48, 0xFF112233u).u32At(at, 0x4c, 0xFF112233u);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        auto* g = generator<cParticleGenerator>();
        ASSERT_NE(g, nullptr);
        u32 negative = 0;
        for (u32 n = 0; n < 8; ++n) {
            SCOPED_TRACE(testing::Message() << "particle " << n);
            ParticleRecord* r = spawn<ParticleRecord>(*g);
            ASSERT_NE(r, nullptr);
            // The two particle records are separate types, so the spin is read through the type
            // that belongs to the row's kind. The lite generator shares the plain billboard's
            // record.
            const f32 spin = c.kind == kSizeKind ? static_cast<SizeBillboardParticle*>(r)->mSpin
                                                 : static_cast<BillboardParticle*>(r)->mSpin;
            ASSERT_NE(spin, 0.0f);
            EXPECT_LT(std::fabs(spin), 1.0f);
            // Every table place holding the spin's size; the sign must agree with all of them.
            u32 odd = 0, even = 0;
            for (u32 i = 0; i < EffectRandomTable::kSize; ++i)
                if (EffectRandomTable::floatAt(i) == std::fabs(spin))
                    ++((EffectRandomTable::integerAt(i + 1) & 1u) != 0 ? odd : even);
            ASSERT_GT(odd + even, 0u) << "a spin of " << spin << " is not a table float";
            if (spin < 0.0f)
                ++negative;
            // Without the random sign the spin stays positive whatever the integer was. With it,
            // an odd integer means negative, and the check is made when the matching places agree
            // on the parity; a mix of odd and even proves nothing and is passed over.
            if (c.randomSign == 0) {
                EXPECT_GT(spin, 0.0f);
            } else if (odd == 0 || even == 0) {
                EXPECT_EQ(spin < 0.0f, odd != 0);
            }
        }
        // Eight particles must show both signs. This keeps the test from passing on a generator
        // that negates every spin, or none, in case the parity check above had been passed over.
        if (c.randomSign != 0) {
            EXPECT_GT(negative, 0u);
            EXPECT_LT(negative, 8u);
        }
    }
}

// Runs the plain and the lite generator through the same check, because they are separate classes
// that set up the same particle record.
TEST_F(BillboardParticleTest, ALiteParticleIsBornInTheColourOfItsPairA) {
    for (const u32 drawTag : {0u, kLiteDrawTag}) {
        SCOPED_TRACE(testing::Message() << "draw tag " << drawTag);
        build({kBillboardKind, drawTag, 8, [](EflBuilder& b, u32 at) {
                   // Both ends of colour pair A are equal, so whatever the birth picks between
                   // them is this colour. Its four bytes differ from one another, which exposes
                   // swapped channels and a lost alpha.
                   b.u32At(at, Block::kColorA0, 0xC0123456u).u32At(at, Block::kColorA1, 0xC0123456u);
                   b.f32At(at, Block::kShadeBase, 1.0f);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        auto* g = generator<cParticleGenerator>();
        ASSERT_NE(g, nullptr);
        BillboardParticle* p = spawn(*g);
        ASSERT_NE(p, nullptr);
        // The base colour and both drawn halves must be filled at birth, so the particle can be
        // drawn before its first step.
        EXPECT_EQ(p->mBaseColor, 0xC0123456u);
        EXPECT_EQ(p->mColor[0], 0xC0123456u);
        EXPECT_EQ(p->mColor[1], 0xC0123456u);
    }
}

// The particle block's scalar-B fields: base and step (each with a random range after it), and the
// damping of the step.
constexpr u32 kBillboardTestScalarBBase = 40;
constexpr u32 kBillboardTestScalarBStepBase = 48;
constexpr u32 kBillboardTestScalarBDamping = 28;

// The kinds update their particles through different generators, so the shared growth rule is
// checked on each: a base of 2 and a step of 0.5 give 2.5 after one update.
TEST_F(BillboardParticleTest, EachKindsScalarBGrowsByItsStepEveryStep) {
    struct Case {
        const char* what;
        u32 kind, drawTag;
    } cases[] = {
        {"billboard", kBillboardKind, 0},
        {"lite", kBillboardKind, kLiteDrawTag},
        {"sized", kSizeKind, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(
            {c.kind, c.drawTag, 8, [](EflBuilder& b, u32 at) {
                 b.f32At(at, kBillboardTestScalarBBase, 2.0f).f32At(at, kBillboardTestScalarBStepBase, 0.5f);
                 // A damping of 1 keeps the step at its full 0.5. With the field left at zero the
                 // step would lose its value.
                 b.f32At(at, kBillboardTestScalarBDamping, 1.0f);
                 b.f32At(at, Block::kSizeWidthBase, 1.0f).f32At(at, Block::kSizeHeightBase, 1.0f);
                 b.f32At(at, Block::kShadeBase, 1.0f);
             }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        auto* g = generator<cParticleGenerator>();
        ASSERT_NE(g, nullptr);
        ParticleRecord* p = spawn<ParticleRecord>(*g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mScalarB[p->currentHalf()], 2.0f);
        ASSERT_TRUE(g->updateParticles());
        EXPECT_FLOAT_EQ(p->mScalarB[p->currentHalf()], 2.5f);
    }
}

TEST_F(BillboardParticleTest, ASizedParticlesExtentsAndTheirSpeedsAreDrawnOverTheirRanges) {
    // Bases 0 and ranges 1: each value is a random float itself, found again in the table.
    build({kSizeKind, 0, 8, [](EflBuilder& b, u32 at) {
               // Each of the four bases has its random range in the float directly after it, at
               // base + 4. With base 0 and range 1 the sum is the random float without rounding,
               // so the search in the table can use exact equality.
               for (const u32 base : {Block::kSizeWidthBase, Block::kSizeWidthSpeedBase,
                                      Block::kSizeHeightBase, Block::kSizeHeightSpeedBase})
                   b.f32At(at, base, 0.0f).f32At(at, base + 4, 1.0f);
           }});
    ASSERT_TRUE(mEffect->generatorsBuilt());
    auto* g = generator<cParticleGenerator>();
    ASSERT_NE(g, nullptr);
    const auto inTable = [](f32 v) {
        for (u32 i = 0; i < EffectRandomTable::kSize; ++i)
            if (EffectRandomTable::floatAt(i) == v)
                return true;
        return false;
    };
    for (u32 n = 0; n < 4; ++n) {
        SCOPED_TRACE(testing::Message() << "particle " << n);
        auto* p = spawn<SizeBillboardParticle>(*g);
        ASSERT_NE(p, nullptr);
        const struct {
            const char* what;
            // The width and height lie in z and w of the size vector; x and y hold the pivot's
            // share of them. The two speeds are single fields, as they aren't interpolated between
            // halves.
            f32 value;
        } values[] = {{"width", p->mSize[0].z},
                      {"height", p->mSize[0].w},
                      {"width speed", p->mWidthSpeed},
                      {"height speed", p->mHeightSpeed}};
        for (const auto& v : values) {
            SCOPED_TRACE(v.what);
            EXPECT_GT(v.value, 0.0f);
            EXPECT_LT(v.value, 1.0f);
            EXPECT_TRUE(inTable(v.value)) << v.value;
        }
    }
}

// The same track is built in both modes to show what it replaces. Read in each step, it overrides
// the block's angle and spin; read at birth, it replaces the starting angle alone and the block's
// spin stays in use.
TEST_F(BillboardParticleTest, ARotationTrackDrivesTheAngleUnlessItIsEvaluatedAtBirthOnly) {
    // Animated: the angle follows the track every step, negated for a mirrored generator.
    buildWith(0.5f, 0.25f, 1.0f, 0.0f, 1);
    gen->mRecordInitFlags |= cParticleGenerator::kStateMirrored;
    BillboardParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & BillboardState::kRotationTrack, 0u);
    // The block asks for a spin of 0.25, but the particle must not be marked as spinning. If it
    // were, the angle would drift away from the track by the spin in each step.
    EXPECT_EQ(p->mParticleState & BillboardState::kSpinning, 0u);
    EXPECT_EQ(p->mSize[0].y, -1.25f);
    ASSERT_TRUE(gen->updateParticles());
    // The mirrored sign has to be applied again in the step and not just at birth, otherwise the
    // angle would jump from -1.25 to 1.25.
    EXPECT_EQ(p->mSize[p->currentHalf()].y, -1.25f);

    // At birth only: the track gives the first angle, then the random spin turns it.
    buildWith(0.5f, 0.25f, 1.0f, 0.0f, 2);
    p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mParticleState & BillboardState::kRotationTrack, 0u);
    EXPECT_NE(p->mParticleState & BillboardState::kSpinning, 0u);
    EXPECT_EQ(p->mSize[0].y, 1.25f);
    EXPECT_EQ(p->mSpin, 0.25f);
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_FLOAT_EQ(p->mSize[p->currentHalf()].y, 1.5f);
}

TEST_F(BillboardParticleTest, ShadeReachingZeroSurvivesBelowZeroDiesAndIsHeldAtItsLimit) {
    struct Case {
        const char* what;
        f32 shade, speed;
        u32 steps;
        bool alive;
        f32 last;
    } cases[] = {
        {"down to exactly 0", 1.0f, -0.5f, 2, true, 0.0f},
        {"below 0", 1.0f, -0.5f, 3, false, 0.0f},
        {"held at 15.9375", 15.5f, 0.25f, 3, true, 15.9375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildWith(0.0f, 0.0f, c.shade, c.speed);
        BillboardParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->mParticleState & BillboardState::kShadeChanging, 0u);
        for (u32 i = 0; i < c.steps; ++i)
            gen->updateParticles();
        // Life is judged by the active list and not by the particle, which may be back in the pool
        // after the last step. That is also why the shade is read for surviving rows only.
        EXPECT_EQ(gen->mpActiveHead != nullptr, c.alive);
        if (c.alive) {
            EXPECT_EQ(p->mSize[p->currentHalf()].z, c.last);
        }
    }
}

// Pins down what getActiveCount reports: the particles the last pass visited, including those it
// freed. It can therefore be higher than the number still on the list until one more pass has run.
TEST_F(BillboardParticleTest, TheActiveCountIncludesTheParticlesFreedInThePass) {
    buildWith(0.0f, 0.0f, 1.0f, 0.0f);
    BillboardParticle* dying = spawn(*gen);
    BillboardParticle* living = spawn(*gen);
    ASSERT_NE(dying, nullptr);
    ASSERT_NE(living, nullptr);
    // Its shade falls below 0 in the next step.
    dying->mShadeSpeed = -2.0f;
    // The state bit has to be set along with the speed, because the particle was born with a shade
    // speed of 0. The shade then goes from 1 to -1 in one step, well below the limit.
    dying->mParticleState |= BillboardState::kShadeChanging;

    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 2u);
    // The particle at the head of the list is the one freed, so the list must be relinked to start
    // at the survivor while the pass continues from the freed particle to the next.
    EXPECT_EQ(gen->mpActiveHead, living);
    EXPECT_EQ(living->mpNext, nullptr);
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 1u);

    living->mShadeSpeed = -2.0f;
    living->mParticleState |= BillboardState::kShadeChanging;
    // The last particle dies in this pass, and the count is still 1 because the particle was
    // visited. The return value is left unchecked here; the pass after it finds an empty list,
    // returns false and brings the count to 0.
    gen->updateParticles();
    EXPECT_EQ(gen->getActiveCount(), 1u);
    EXPECT_FALSE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 0u);
}

// A size that reaches exactly zero ends the particle, unlike a shade, which survives at zero.
// Width 3 shrinking by 1 is seen at 2 and 1 and ends at 0; height 2 is seen at 1 and ends at 0.
// Either extent is enough on its own.
TEST_F(BillboardGeneratorsTest, ASizedParticleEndsWhenItsWidthOrHeightReachesZero) {
    struct Case {
        const char* what;
        f32 widthSpeed, heightSpeed;
        u32 liveSteps; // steps it lives through
    } cases[] = {
        {"width 3 shrinking by 1", -1.0f, 0.0f, 2},
        {"height 2 shrinking by 1", 0.0f, -1.0f, 1},
        {"both growing", 1.0f, 1.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(
            {kSizeKind, 0, 8, [&](EflBuilder& b, u32 at) {
                 b.f32At(at, Block::kSizeWidthBase, 3.0f).f32At(at, Block::kSizeWidthSpeedBase, c.widthSpeed);
                 b.f32At(at, Block::kSizeHeightBase, 2.0f)
                     .f32At(at, Block::kSizeHeightSpeedBase, c.heightSpeed);
                 // The pivot fractions are stored multiplied by the extents. At birth x is 0.5 * 3
                 // = 1.5 and y is 0.25 * 2 = 0.5.
                 b.f32At(at, Block::kSizePivotX, 0.5f).f32At(at, Block::kSizePivotY, 0.25f);
             }});
        auto* gen = generator<cParticleGeneratorSizeBillboard>();
        ASSERT_NE(gen, nullptr);
        auto* p = spawn<SizeBillboardParticle>(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mSize[0].z, 3.0f);
        EXPECT_EQ(p->mSize[0].w, 2.0f);
        EXPECT_EQ(p->mSize[0].x, 1.5f);
        EXPECT_EQ(p->mSize[0].y, 0.5f);
        for (u32 i = 0; i < c.liveSteps; ++i) {
            ASSERT_TRUE(gen->updateParticles()) << i;
            const Vector4& s = p->mSize[p->currentHalf()];
            const f32 w = 3.0f + c.widthSpeed * static_cast<f32>(i + 1);
            const f32 h = 2.0f + c.heightSpeed * static_cast<f32>(i + 1);
            EXPECT_EQ(s.z, w);
            EXPECT_EQ(s.w, h);
            // The pivot offsets must be worked out again from the new extents in each step. Left
            // at their birth values they would move the pivot across the square as it grows or
            // shrinks.
            EXPECT_EQ(s.x, 0.5f * w);
            EXPECT_EQ(s.y, 0.25f * h);
        }
        // The two shrinking rows take one more step, the one that brings an extent to zero. The
        // growing row has 5 live steps and no end, so it is left out.
        if (c.liveSteps < 5) {
            gen->updateParticles();
            EXPECT_EQ(gen->mpActiveHead, nullptr);
        }
    }
}

// Spawns one strip particle and checks what birth derives from the block: the packed strip word,
// the colours of both ends and the point arrays stored behind the record.
TEST_F(BillboardGeneratorsTest, AStripParticleTakesItsHeadAndTailColoursAndItsStripWord) {
    build({kStripKind, 0, 4, [](EflBuilder& b, u32 at) {
               b.u32At(at, Block::kColorA0, 0xFF0000FFu).u32At(at, Block::kColorA1, 0xFF0000FFu);
               b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 5);
               b.u8At(at, Block::kStripTailMode, 0x31).u8At(at, Block::kStripTurnPoint, 2);
               b.u32At(at, Block::kStripColorB0, 0x8000FF00u).u32At(at, Block::kStripColorB1, 0x8000FF00u);
               b.u8At(at, Block::kStripSubdivisions, 3);
           }});
    auto* gen = generator<cParticleGeneratorBillboardStrip>();
    ASSERT_NE(gen, nullptr);
    // The record plus the chain area of five points of motion type 2.
    EXPECT_EQ(gen->mStride - gen->mRecordSize, (48u * 5 + 48 + 15) & ~15u);
    auto* p = spawn<BillboardStripParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // The block's single bytes are packed into one word at birth: the point count 5, for instance,
    // lands in bits 8 and up. The whole word is compared, so a field that runs into its neighbour
    // shows.
    EXPECT_EQ(p->mStripWord, 2u | (5u << 8) | (2u << 16) | (1u << 24) | (4u << 28));
    EXPECT_EQ(p->mSubdivisions, 3u);
    EXPECT_EQ(p->mColor[0][0], 0xFF0000FFu);
    EXPECT_EQ(p->mColor[0][1], 0x8000FF00u);
    EXPECT_EQ(p->mColor[1][1], 0x8000FF00u);
    // The points start at the particle: both relative halves zero, the absolute points at it.
    ASSERT_TRUE(gen->hasPointArrays());
    // The arrays begin directly after the fixed record and follow one another without gaps: points
    // 0 to 4 are the first relative half, 5 to 9 the second, and 10 to 14 the absolute points.
    const auto* arrays = reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(p) + gen->mRecordSize);
    const Vector4& at = p->mPos[p->currentHalf()];
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(arrays[i].x == 0.0f && arrays[5 + i].x == 0.0f && arrays[5 + i].z == 0.0f) << i;
        EXPECT_TRUE(arrays[10 + i].x == at.x && arrays[10 + i].y == at.y && arrays[10 + i].z == at.z) << i;
    }
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(p->mColor[p->currentHalf()][1], 0x8000FF00u);
}

TEST_F(BillboardGeneratorsTest, AStripsAnimatedHeadAndTailColoursEachKeepTheirOwnRandom) {
    // Each track blends between two colours by the particle's random; the keys do not change in
    // time, so a step gives each end the colour it was born with.
    constexpr u32 kHeadTrackAt = 0x200;
    constexpr u32 kTailTrackAt = 0x220;
    build({kStripKind, 0, 8, [](EflBuilder& b, u32 at) {
               b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 3);
               b.u8At(at, Block::kStripTailMode, 1);
               effect_test::TrackBytes head(0);
               // Head and tail vary in different bytes: the head in the lowest byte at alpha 0xFF,
               // the tail in bits 16 to 23 at alpha 0x80. A step that reads the other end's track
               // is then visible from the bits outside the varying byte.
               head.colorKey(0, 0xFF000000u, 0xFF0000FFu);
               effect_test::TrackBytes tail(0);
               tail.colorKey(0, 0x80000000u, 0x80FF0000u);
               b.bytes(at, kHeadTrackAt, head.bytes()).bytes(at, kTailTrackAt, tail.bytes());
               // The head's track offset is a 16-bit field shared with the other kinds, while the
               // tail's is a 32-bit field of the strip's own.
               b.u16At(at, Block::kColorTrack, kHeadTrackAt).u32At(at, Block::kStripTailTrack, kTailTrackAt);
           }});
    auto* gen = generator<cParticleGeneratorBillboardStrip>();
    ASSERT_NE(gen, nullptr);
    u32 differing = 0;
    for (u32 n = 0; n < 4; ++n) {
        auto* p = spawn<BillboardStripParticle>(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & BillboardState::kColorTrack, 0u);
        ASSERT_NE(p->mParticleState & BillboardState::kTailColorTrack, 0u);
        // A single particle may draw two equal randoms by chance, so it is enough that one of the
        // four has different ones. Without such a particle, a step that used the same random for
        // both ends could go unnoticed.
        if (p->mColorRandom[0] != p->mColorRandom[1])
            ++differing;
    }
    // The pool's particles with their birth colours, then one step.
    std::vector<std::pair<BillboardStripParticle*, std::pair<u32, u32>>> born;
    for (ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext) {
        auto* p = static_cast<BillboardStripParticle*>(r);
        born.push_back({p, {p->mBaseColor[0], p->mBaseColor[1]}});
    }
    ASSERT_EQ(born.size(), 4u);
    ASSERT_GT(differing, 0u);
    ASSERT_TRUE(gen->updateParticles());
    for (const auto& [p, colours] : born) {
        EXPECT_EQ(p->mBaseColor[0], colours.first);
        EXPECT_EQ(p->mBaseColor[1], colours.second);
        // The masks clear the one byte that may vary. What remains has to equal the part common to
        // both ends of that track, alpha included.
        EXPECT_EQ(p->mBaseColor[0] & 0xFFFFFF00u, 0xFF000000u); // the head blends in blue alone
        EXPECT_EQ(p->mBaseColor[1] & 0xFF00FFFFu, 0x80000000u);
    }
}

TEST_F(BillboardGeneratorsTest, AStripsMotionWordGivesItsDrawBitsAndMirrorsUnlessItsMiddleNibbleIs6) {
    struct Case {
        const char* what;
        u8 type;
        // Chooses which of the two words carries the row's value. Types 2 and 5 have 0 here, and
        // for them the test shows that neither word has an effect.
        u32 wordAt; // in the motion sub-block; 0: the type reads none
        // Both words that give no mirroring, 0x63C and 0xF63C, have 6 in bits 8-11, while their
        // bits 4-7 hold 3. The mirroring words have 0xA and 3 in bits 8-11.
        u32 word;
        bool mirrored;
    } cases[] = {
        {"type 1, word A", 1, Block::kStripMotionWordA, 0xA5Cu, true},
        {"type 1, middle nibble 6", 1, Block::kStripMotionWordA, 0x63Cu, false},
        {"type 4, word B", 4, Block::kStripMotionWordB, 0x3A1u, true},
        {"type 6, word B, middle nibble 6", 6, Block::kStripMotionWordB, 0xF63Cu, false},
        {"type 5 reads no word", 5, 0, 0, false},
        {"type 2 reads no word", 2, 0, 0, false},
    };
    // The draw bits and the mirror flag of a strip of `type` whose words A and B are given.
    const auto start = [this](u8 type, u32 wordA, u32 wordB) {
        build({kStripKind, 0, 4, [&](EflBuilder& b, u32 at) {
                   b.u8At(at, Block::kStripMotionType, type).u8At(at, Block::kStripPoints, 3);
                   b.u32At(at, Block::kStripMotionBlock + Block::kStripMotionWordA, wordA);
                   b.u32At(at, Block::kStripMotionBlock + Block::kStripMotionWordB, wordB);
               }});
        auto* gen = generator<cParticleGeneratorBillboardStrip>();
        EXPECT_NE(gen, nullptr);
        return gen != nullptr
                   ? std::make_pair((gen->mDrawBits >> 16) & 0xFFFu,
                                    (gen->mFrameFlagsTemplate & cParticleGenerator::kStateMirrored) != 0)
                   : std::make_pair(0xFFFFFFFFu, false);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The type's own word is c.word; the other one a word that would mirror.
        const u32 wordA = c.wordAt == Block::kStripMotionWordA ? c.word : 0xA5Cu;
        const u32 wordB = c.wordAt == Block::kStripMotionWordB ? c.word : 0x3A1u;
        const auto [bits, mirrored] = start(c.type, wordA, wordB);
        EXPECT_EQ(mirrored, c.mirrored);
        if (c.wordAt != 0) {
            // The word's motion axis (bits 0-3) and Euler order (4-7) trade places in the draw
            // bits, whose order comes first; the facing axis (8-11) stays on top.
            EXPECT_EQ(bits, (c.word & 0xF00u) | ((c.word & 0xFu) << 4) | ((c.word >> 4) & 0xFu));
        } else {
            // Neither word reaches the draw bits.
            EXPECT_EQ(start(c.type, 0x111u, 0x222u).first, bits);
        }
    }
}

TEST_F(BillboardGeneratorsTest, AStripOfMotionTypeThreeLaysItsRopeAlongTheFirstDirectionAndStepsIt) {
    // A rope of 3 over 4 points hanging along -y (axis code 3, no angles), undamped, no force.
    constexpr u32 n = 4;
    build({kStripKind, 0, 2, [](EflBuilder& b, u32 at) {
               b.u8At(at, Block::kStripMotionType, 3).u8At(at, Block::kStripPoints, n);
               const u32 rope = at + Block::kStripMotionBlock;
               // The offsets count from the start of the motion sub-block and not from the
               // particle block. A length of 3 over 4 points makes three segments of length 1, so
               // point i belongs at y = -i.
               b.u32At(rope, 4, 3).f32At(rope, 8, 3.0f).f32At(rope, 40, 1.0f);
           }});
    auto* gen = generator<cParticleGeneratorBillboardStrip>();
    ASSERT_NE(gen, nullptr);
    // The world frame the generator's transform gives under an unturned, unscaled joint.
    gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
    gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
    gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
    auto* p = spawn<BillboardStripParticle>(*gen);
    ASSERT_NE(p, nullptr);
    const auto* points = reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(p) + gen->mRecordSize);
    // The points are checked before the step, so the first round sees the layout made at birth and
    // the later rounds what the steps left. With no force and no stretch the rope is at rest and
    // must not creep.
    for (u32 step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // Both halves of the points, relative to the particle: one unit apart down -y.
        for (u32 h = 0; h < 2; ++h)
            for (u32 i = 0; i < n; ++i) {
                const Vector4& q = points[n * h + i];
                EXPECT_NEAR(q.x, 0.0f, 1e-5f) << h << " " << i;
                EXPECT_NEAR(q.y, -static_cast<f32>(i), 1e-5f) << h << " " << i;
                EXPECT_NEAR(q.z, 0.0f, 1e-5f) << h << " " << i;
            }
        ASSERT_TRUE(gen->updateParticles());
        ASSERT_EQ(gen->mpActiveHead, p);
    }
}

TEST_F(BillboardGeneratorsTest, AStripsOriginShiftMovesItsPositionsAndAbsolutePointsNotTheRelativeOnes) {
    build({kStripKind, 0, 4, [](EflBuilder& b, u32 at) {
               b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 3);
           }});
    auto* gen = generator<cParticleGeneratorBillboardStrip>();
    ASSERT_NE(gen, nullptr);
    std::vector<BillboardStripParticle*> particles;
    // Two particles are used so that the shift has to reach beyond the head of the list and find
    // the second one's arrays behind its own record.
    for (u32 i = 0; i < 2; ++i) {
        particles.push_back(spawn<BillboardStripParticle>(*gen));
        ASSERT_NE(particles.back(), nullptr);
    }
    for (BillboardStripParticle* p : particles) {
        p->mPos[0] = {1.0f, 2.0f, 3.0f, 0.0f};
        p->mPos[1] = {4.0f, 5.0f, 6.0f, 0.0f};
        auto* arrays = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
        // With 3 points there are 9 entries: 0 to 5 are the two relative halves and 6 to 8 the
        // absolute points. The x value equals the index, so an entry that moved can be told from
        // one that did not.
        for (u32 i = 0; i < 9; ++i)
            arrays[i] = {static_cast<f32>(i), 0.0f, 0.0f, 0.0f};
    }
    // Both position halves must move together, or interpolation would sweep the particle across
    // the shift. The relative points stay, since they are added to a position that has already
    // moved; shifting them too would count the move twice.
    gen->shiftOrigin(Vector3{10.0f, 20.0f, 30.0f, 0.0f});
    for (BillboardStripParticle* p : particles) {
        EXPECT_EQ(p->mPos[0].x, 11.0f);
        EXPECT_EQ(p->mPos[1].z, 36.0f);
        const auto* arrays =
            reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(p) + gen->mRecordSize);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_TRUE(arrays[i].x == static_cast<f32>(i) && arrays[i].y == 0.0f) << i;
        for (u32 i = 6; i < 9; ++i)
            EXPECT_TRUE(arrays[i].x == static_cast<f32>(i) + 10.0f && arrays[i].y == 20.0f &&
                        arrays[i].z == 30.0f)
                << i;
    }
}

// The arrays would need 384 bytes and the area has 352, so writing them would run 32 bytes into
// the following record. The generator must notice this at build time and do without them.
TEST_F(BillboardGeneratorsTest, AStripWhoseChainAreaCannotHoldThePointArraysKeepsNone) {
    // Motion type 1 gives 8 points 32 x 8 + 96 bytes, short of the 3 x 16 x 8 the arrays take.
    build({kStripKind, 0, 2, [](EflBuilder& b, u32 at) {
               b.u8At(at, Block::kStripMotionType, 1).u8At(at, Block::kStripPoints, 8);
           }});
    auto* gen = generator<cParticleGeneratorBillboardStrip>();
    ASSERT_NE(gen, nullptr);
    EXPECT_FALSE(gen->hasPointArrays());
    ParticleRecord* first = spawn<ParticleRecord>(*gen);
    // The second record lies directly behind the first, so it is where an overrun would land. Its
    // index and its place in the list, after the first, are checked to be intact.
    ParticleRecord* second = spawn<ParticleRecord>(*gen);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The next record is untouched by the first one's set-up.
    EXPECT_EQ(reinterpret_cast<u8*>(second) - reinterpret_cast<u8*>(first), gen->mStride);
    EXPECT_EQ(second->mIndex, 1u);
    EXPECT_EQ(first->mpNext, second);
}

TEST_F(BillboardGeneratorsTest, AStripsPointsMoveByItsMotionKindAndALineThatShrinksToNothingEnds) {
    // Motion kind 4: three points along the motion axis (+Z, word B 0x604: axis 4, order 0) to the line's length,
    // 2 at birth, growing by its rate each step.
    struct Case {
        const char* name;
        f32 rate;
        bool lives;
    };
    const Case cases[] = {{"growing", 1.0f, true}, {"shrinking past 0", -3.0f, false}};
    const u32 motion = Block::kStripMotionBlock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build({kStripKind, 0, 4, [&](EflBuilder& b, u32 at) {
                   b.u8At(at, Block::kStripMotionType, 4).u8At(at, Block::kStripPoints, 3);
                   b.f32At(at, 40, 1.0f); // size
                   b.u32At(at, motion + Block::kStripMotionWordB, 0x604u);
                   // The line's length of 2 is at offset 56 of the motion sub-block and its rate
                   // at 64. One step gives 2 + 1 = 3 for the growing row and 2 - 3 = -1 for the
                   // shrinking one, which ends the particle.
                   b.f32At(at, motion + 56, 2.0f).f32At(at, motion + 64, c.rate).f32At(at, motion + 72, 1.0f);
               }});
        auto* gen = generator<cParticleGeneratorBillboardStrip>();
        ASSERT_NE(gen, nullptr);
        // The world rows a moved effect would give; Z goes to 2 along y.
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 0.0f, 1.0f, 0.0f};
        // The Z row has length 2 and points along y, so it carries both a turn and a scale. A
        // point at distance 1 belongs at y = 2; code that ignored the row, or normalised it, would
        // miss that.
        gen->mScaledAxisZ = {0.0f, 2.0f, 0.0f, 0.0f};
        auto* p = spawn<BillboardStripParticle>(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->mScalarB[0], 1.0f);
        // Reads the relative points behind the record: 3 per half, so half 1 starts at entry 3.
        // The pointer is worked out from the particle at each call.
        const auto pointAt = [&](u32 half, u32 i) {
            return reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(p) +
                                                    gen->mRecordSize)[half * 3 + i];
        };
        // Point i lies i / 2 of the length along the world's Z row, scaled by the size.
        const auto expectAlong = [&](const Vector4& v, f32 distance) {
            const Vector4& z = gen->mScaledAxisZ;
            const f32 s = p->mScalarB[p->currentHalf()];
            EXPECT_NEAR(v.x, z.x * distance * s, 1e-5f);
            EXPECT_NEAR(v.y, z.y * distance * s, 1e-5f);
            EXPECT_NEAR(v.z, z.z * distance * s, 1e-5f);
        };
        // Both halves are filled at birth, with the points at 0, 1 and 2 along the line, so the
        // first interpolated draw has a valid previous half.
        for (u32 h = 0; h < 2; ++h) {
            expectAlong(pointAt(h, 0), 0.0f);
            expectAlong(pointAt(h, 1), 1.0f);
            expectAlong(pointAt(h, 2), 2.0f);
        }
        gen->updateParticles();
        if (!c.lives) {
            EXPECT_EQ(gen->mpActiveHead, nullptr);
            continue;
        }
        ASSERT_EQ(gen->mpActiveHead, p);
        // After the step the length is 3, so the middle point lies at 1.5 and the last at 3: the
        // points are spread over the new length again and not moved by a fixed amount.
        expectAlong(pointAt(p->currentHalf(), 1), 1.5f);
        expectAlong(pointAt(p->currentHalf(), 2), 3.0f);
    }
}

// Types 4 and 6 space their points along a length, point i of n at i / (n - 1), which has no
// meaning below two points. Two is therefore the smallest count accepted for type 4, while type 2,
// whose points start at the particle, is built with one.
TEST_F(BillboardGeneratorsTest, AStripWhoseMotionKindSpacesTooFewPointsIsRefused) {
    struct Case {
        u32 type;
        u32 points;
        bool built;
    };
    const Case cases[] = {{4, 1, false}, {6, 1, false}, {6, 0, false}, {4, 2, true}, {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.points << " points");
        build({kStripKind, 0, 4, [&](EflBuilder& b, u32 at) {
                   b.u8At(at, Block::kStripMotionType, c.type).u8At(at, Block::kStripPoints, c.points);
               }});
        // The refusal must show in both places: the generators are not built and the effect
        // carries the creation error. For an accepted row the error flag has to stay clear.
        EXPECT_EQ(mEffect->generatorsBuilt(), c.built);
        EXPECT_EQ(mEffect->hasFlag(uBaseEffect::kErrorCreation), !c.built);
    }
}

} // namespace billboard_generators_test
