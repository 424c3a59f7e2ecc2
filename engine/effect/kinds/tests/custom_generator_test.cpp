// The custom kind: the record and work its owner asks for, and the owner's hooks called for each
// particle's start and step, the frame's animate and each view's draw.
#include "engine/effect/kinds/custom_generator.h"

#include "engine/core/memory/allocator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace custom_generator_test {

using effect_fixtures::EflBuilder;
using particle_test::EffectSystemScope;
using particle_test::loadList;

// Drives cParticleGeneratorCustom against an owner that logs its calls, so the tests can compare
// the order of the calls and the pointers handed over. A small effect list built in memory
// supplies one element of the kind. The fixture takes a generator through init, seed choice,
// start, random reset and pool hand-over, in that order, before particles are spawned from it.
// Size answers from the owner set the record stride and the work reserve, and its return value or
// a cleared live bit decides whether a particle stays.
constexpr u32 kCustomKind = 16;
constexpr u16 kCapacity = 4;
// The lowest of bits 24 to 27; setting one of these is enough for particleHook to be called on
// survivors.
constexpr u32 kHookOn = 1u << 24; // of the kind word

// An owner that answers the size queries with set numbers and logs its hooks.
class CustomOwner : public uEffect {
public:
    // Keeps the address of the block as well as answering, so a test can check both that the owner
    // was asked and which block it was shown.
    u32 getCustomParticleSize(const EffectDataView& block) override {
        sizeBlocks.push_back(block.data());
        return particleSize;
    }
    u32 getCustomWorkSize(const EffectDataView&) override { return workSize; }
    // The live bit is cleared after logging, so a refused birth still leaves one "init" line. With
    // that bit gone, initParticle returns false to its caller.
    void initCustomParticle(cParticleManager* generator, void* particle, f32 spawnScale) override {
        log.push_back("init " + std::to_string(index(particle)));
        generators.push_back(generator);
        scales.push_back(spawnScale);
        if (refuseAtBirth)
            static_cast<ParticleRecord*>(particle)->mHalfBits &= ~ParticleRecord::kHalfLive;
    }
    // Returning false makes the generator free the particle. With indices 0 to 3, a step frees 0
    // and 2 and keeps 1 and 3, so one pass covers both outcomes.
    bool updateCustomParticle(cParticleManager*, void* particle) override {
        const u32 i = index(particle);
        log.push_back("update " + std::to_string(i));
        return i % 2 == 1; // the odd ones live on
    }
    // Logs the first colour because this hook is not given an index; a test that stores 100 +
    // index as the colour can tell from "hook 103 x1" that particle 3 was meant.
    void particleHook(cParticleManager*, u32* colours, u32 count, void*) override {
        log.push_back("hook " + std::to_string(colours[0]) + " x" + std::to_string(count));
    }
    void drawCustom(cParticleManager* generator) override {
        log.push_back("animate");
        generators.push_back(generator);
    }
    void queryCustom(cParticleManager* generator, cDraw* view, u32 alpha, void* work) override {
        log.push_back("draw " + std::to_string(alpha));
        generators.push_back(generator);
        views.push_back(view);
        works.push_back(work);
    }
    // The hooks receive the particle as void*, so the pointer must be the start of a
    // ParticleRecord for this cast to hold.
    static u32 index(void* particle) { return static_cast<ParticleRecord*>(particle)->mIndex; }

    u32 particleSize = 0;
    u32 workSize = 0;
    bool refuseAtBirth = false;
    std::vector<std::string> log;
    std::vector<cParticleManager*> generators;
    std::vector<f32> scales;
    std::vector<const void*> sizeBlocks;
    std::vector<cDraw*> views;
    std::vector<void*> works;
};

// One element in group and material 1, on joint 0 of a one-joint table. `unplaceable`: placed on the
// scene collision with a probe of no length, so no particle finds a place.
std::unique_ptr<rEffectList> customList(bool unplaceable = false) {
    // The returned list must outlive the owners and generators that use it, since they are given a
    // raw pointer from the unique_ptr.
    EflBuilder b(1, 1);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    // With a seed count of 1 there is a single seed, 7, for chooseSeed to take.
    b.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 7);
    b.u16At(common, 12, kCapacity);
    if (unplaceable)
        b.u8At(common, 122, 0x10).f32At(common, 164, 0.0f);
    const u32 particle = b.addParticleBlock();
    // Mode 2 and two distinct colours are values that cannot be mistaken for zeroed defaults when
    // they are read back from the started generator.
    b.u8At(particle, CustomBlock::kColorPickMode, 2);
    b.u32At(particle, CustomBlock::kColorA0, 0x11223344u).u32At(particle, CustomBlock::kColorA1, 0x55667788u);
    const u32 draw = b.addDrawBlock();
    // The kind number is paired with the particle block; it is what makes the effect build this
    // element as the custom class.
    b.element(0, {{common, 0}, {particle, kCustomKind}, {b.addBlock(64), 0}, {draw, 0}});
    return loadList(b.build());
}

// Templated on the owner so the same steps run against the logging owner and a plain uEffect.
// Members are destroyed in reverse order: gen goes before the list and the owner it was
// initialised with, and the effect system scope goes last.
template <class Owner> class CustomGeneratorTestBase : public testing::Test {
protected:
    void SetUp() override {
        list = customList();
        owner.mpEffectList = list.get();
    }
    // Init, start and a pool of its own; false when the init refuses.
    bool ready() {
        // A refused init returns before the later steps, which depend on the element having been
        // read. The first 0 is the index of the list's one element.
        if (!gen.init(&owner, 0, 0))
            return false;
        gen.chooseSeed();
        gen.start();
        gen.resetRandom();
        // The byte size is rounded up to whole 16-byte Vector4s, so 33 bytes would take 3
        // elements. The vector stays a fixture member because the generator's pool lives in it.
        buffer.assign((gen.mBufferSize + 15) / 16, Vector4{});
        return gen.setBuffer(buffer.data());
    }
    // Returns null both when the pool has no record left and when initialisation fails. In the
    // second case the record is still allocated, so it is given back here.
    ParticleRecord* spawn() {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen.initParticle(*p, params)) {
            gen.freeParticle(p);
            return nullptr;
        }
        return p;
    }

    EffectSystemScope effect;
    Owner owner;
    std::unique_ptr<rEffectList> list;
    cParticleGeneratorCustom gen;
    std::vector<Vector4> buffer;
};

using CustomGeneratorTest = CustomGeneratorTestBase<CustomOwner>;
using PlainOwnerCustomTest = CustomGeneratorTestBase<uEffect>;

// Goes through the effect's own setup instead of calling init directly, so it also covers the
// choice of class from the kind number. The stride of 160 is the 144-byte record plus the 16 bytes
// the owner asks for.
TEST_F(CustomGeneratorTest, AnEffectBuildsItsElementsOfTheKindAsTheCustomClass) {
    CustomOwner built;
    built.particleSize = 16;
    built.setup(list.get(), ~0u, ~0u);
    ASSERT_TRUE(built.generatorsBuilt());
    EXPECT_EQ(built.mEffectFlags & uBaseEffect::kErrorBits, 0u);
    ASSERT_NE(built.mpManagerTop, nullptr);
    EXPECT_EQ(built.mpManagerTop->mpNext, nullptr);
    EXPECT_STREQ(built.mpManagerTop->getDTI()->name(), "cParticleGeneratorCustom");
    EXPECT_EQ(built.mpManagerTop->getDTI()->parent(), &cParticleGenerator::sDTI);
    EXPECT_EQ(built.mpManagerTop->getDTI()->category(), kMemEffect);
    auto* gen = dynamic_cast<cParticleGeneratorCustom*>(built.mpManagerTop);
    ASSERT_NE(gen, nullptr);
    // Sized by the effect that built it.
    EXPECT_EQ(gen->mStride, 160u);
}

// Worked through: 144 + 1 = 145 rounds to 160, and 144 + 17 = 161 rounds to 176. The largest
// accepted stride is 0xFFF0, the last multiple of 16 below 65536.
TEST_F(CustomGeneratorTest, TheStrideIsTheRecordPlusTheOwnersSizeRoundedTo16) {
    struct Case {
        u32 size;
        u32 stride; // 0: refused
    } cases[] = {
        {0, 144},
        {1, 160},
        {16, 160},
        {17, 176},
        {0xFFF0 - 144, 0xFFF0},
        // One byte more makes the stride 65536: refused, not wrapped to 0.
        {0xFFF0 - 144 + 1, 0},
        // A size whose rounding would wrap in 32 bits.
        {0xFFFFFFF1u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        cParticleGeneratorCustom g;
        owner.particleSize = c.size;
        // The owner is shared by the cases, so its flags are cleared for an error bit to belong to
        // the case that raised it.
        owner.mEffectFlags = 0;
        const bool ok = g.init(&owner, 0, 0);
        EXPECT_EQ(ok, c.stride != 0);
        if (c.stride != 0) {
            EXPECT_EQ(g.mRecordSize, 144u);
            EXPECT_EQ(g.mStride, c.stride);
        } else {
            EXPECT_NE(owner.mEffectFlags & uBaseEffect::kErrorCreation, 0u);
        }
    }
}

// The kind is set up in two steps: init asks the owner for its size, then start copies the draw
// code and colours. ready() runs init once, hence the single logged block.
TEST_F(CustomGeneratorTest, StartTakesTheDrawCodeAndTheColourPairOfTheBlock) {
    ASSERT_TRUE(ready());
    EXPECT_EQ(gen.mDrawCode, ParticleDrawCode::kCustom);
    EXPECT_EQ(gen.mColorMode, 2u);
    EXPECT_EQ(gen.mColorA0, 0x11223344u);
    EXPECT_EQ(gen.mColorA1, 0x55667788u);
    // The owner was asked with the element's particle block.
    ASSERT_EQ(owner.sizeBlocks.size(), 1u);
    EXPECT_EQ(owner.sizeBlocks[0], gen.mParticleBlock.data());
}

// With a temporary buffer of 256 bytes the limit is inclusive: 256 is reserved, while 257 makes
// allocGpuBuffer return false and sets the work size error bit.
TEST_F(CustomGeneratorTest, TheOwnersWorkIsReservedOrTheGeneratorFails) {
    effect->mTempBuffSize = 256;
    struct Case {
        u32 work;
        bool ok;
    } cases[] = {{0, true}, {256, true}, {257, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        owner.mEffectFlags = 0;
        // Reset with the flags, so the reserve checked below comes from this case's generator
        // alone.
        owner.mWorkSize = 0;
        owner.workSize = c.work;
        cParticleGeneratorCustom g;
        ASSERT_TRUE(g.init(&owner, 0, 0));
        EXPECT_EQ(g.allocGpuBuffer(), c.ok);
        EXPECT_EQ((owner.mEffectFlags & uBaseEffect::kErrorWorkSize) != 0, !c.ok);
        if (c.ok) {
            EXPECT_EQ(owner.mWorkSize, c.work);
            EXPECT_EQ(g.mAttachSize, 0u) << "the kind keeps nothing of its own in the attachment area";
        }
    }
}

TEST_F(CustomGeneratorTest, AnElementTheListLacksIsRefusedBeforeTheOwnerIsAsked) {
    owner.particleSize = 16;
    // The list holds one element, at index 0, so index 1 is out of range.
    EXPECT_FALSE(gen.init(&owner, 1, 0));
    EXPECT_TRUE(owner.sizeBlocks.empty());
}

TEST_F(CustomGeneratorTest, EachNewParticleIsHandedToTheOwnerWithItsSpawnScale) {
    ASSERT_TRUE(ready());
    ParticleRecord* p = spawn();
    ASSERT_NE(p, nullptr);
    // Start-up logs nothing, so the log holds exactly the one line from this birth.
    ASSERT_EQ(owner.log, (std::vector<std::string>{"init " + std::to_string(p->mIndex)}));
    EXPECT_EQ(owner.generators[0], &gen);
    ASSERT_EQ(owner.scales.size(), 1u);
    EXPECT_EQ(owner.scales[0], 1.0f);
}

TEST_F(CustomGeneratorTest, AParticleTheBaseCannotPlaceOrTheOwnerRefusesIsNotBorn) {
    const struct {
        const char* name;
        bool unplaceable;
        bool refuse;
        size_t ownerInits;
        bool born;
    } cases[] = {
        {"born", false, false, 1, true},
        {"no place for it", true, false, 0, false}, // the owner never sees it
        {"the owner clears its live bit", false, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cParticleGeneratorCustom g;
        // Replacing the list frees the previous one, so the owner is pointed at the new list
        // before the generator is initialised. The generator of the previous case has already gone
        // out of scope.
        list = customList(c.unplaceable);
        owner.mpEffectList = list.get();
        owner.refuseAtBirth = c.refuse;
        owner.log.clear();
        ASSERT_TRUE(g.init(&owner, 0, 0));
        g.chooseSeed();
        g.start();
        g.resetRandom();
        std::vector<Vector4> pool((g.mBufferSize + 15) / 16, Vector4{});
        ASSERT_TRUE(g.setBuffer(pool.data()));
        ParticleRecord* p = g.allocParticle(0);
        ASSERT_NE(p, nullptr);
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        EXPECT_EQ(g.initParticle(*p, params), c.born);
        EXPECT_EQ(owner.log.size(), c.ownerInits);
        // The record stays allocated whether or not initParticle accepted it, so it is freed in
        // either case.
        g.freeParticle(p);
    }
}

TEST_F(CustomGeneratorTest, TheOwnerStepsEveryParticleThenHooksTheSurvivorsOnly) {
    ASSERT_TRUE(ready());
    gen.mKindBits |= kHookOn;
    std::vector<ParticleRecord*> born;
    for (u32 i = 0; i < kCapacity; ++i) {
        born.push_back(spawn());
        ASSERT_NE(born.back(), nullptr);
    }
    // Both colour entries get the same value, so the colour reaching the hook is 100 + index
    // whichever entry it is taken from.
    for (ParticleRecord* p : born)
        static_cast<CustomParticle*>(p)->mColor[0] = static_cast<CustomParticle*>(p)->mColor[1] =
            100 + p->mIndex;
    owner.log.clear();
    ASSERT_TRUE(gen.updateParticles());
    std::vector<std::string> expected;
    // Two separate loops because the order matters: the updates of all four particles come first,
    // then the hooks for those still alive. Interleaved calls would fail the comparison.
    for (ParticleRecord* p : born)
        expected.push_back("update " + std::to_string(p->mIndex));
    for (ParticleRecord* p : born)
        if (p->mIndex % 2 == 1)
            expected.push_back("hook " + std::to_string(100 + p->mIndex) + " x1");
    EXPECT_EQ(owner.log, expected);
    // The count is 4 although two records were freed in this step; the active list walked below
    // already holds just the two survivors.
    EXPECT_EQ(gen.mLiveCount, kCapacity) << "freed particles are counted in their step";
    u32 left = 0;
    for (ParticleRecord* r = gen.mpActiveHead; r != nullptr; r = r->mpNext, ++left)
        EXPECT_EQ(r->mIndex % 2, 1u);
    EXPECT_EQ(left, kCapacity / 2);
}

TEST_F(CustomGeneratorTest, OnlyBits24To27OfTheKindWordCallTheOwnersParticleHook) {
    ASSERT_TRUE(ready());
    // Spawned once for all the cases. The first step frees the two even particles, and the odd
    // ones survive each later step, so every case has the same two candidates for the hook.
    for (u32 i = 0; i < kCapacity; ++i)
        ASSERT_NE(spawn(), nullptr);
    // The hook nibble and the hold bit above it; the vertex routine below is left as it is.
    constexpr u32 kAround = 0x1Fu << 24;
    const struct {
        u32 bits;
        bool hook;
    } cases[] = {{0, false}, {1u << 24, true}, {1u << 27, true}, {1u << 28, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // Clears bits 24 to 28 before setting the case's bit, so a bit from the previous case
        // cannot trigger the hook. Bit 28 lies just above the nibble and must give no calls.
        gen.mKindBits = (gen.mKindBits & ~kAround) | c.bits;
        owner.log.clear();
        ASSERT_TRUE(gen.updateParticles());
        const auto hooks = std::count_if(owner.log.begin(), owner.log.end(),
                                         [](const std::string& line) { return line.rfind("hook", 0) == 0; });
        EXPECT_EQ(hooks, c.hook ? kCapacity / 2 : 0); // the odd survivors
    }
}

TEST_F(CustomGeneratorTest, AnimateAndDrawGoToTheOwner) {
    ASSERT_TRUE(ready());
    int work = 0;
    // The address serves purely as a recognisable value, as the logging owner does not look behind
    // the view pointer.
    auto* view = reinterpret_cast<cDraw*>(&work);
    gen.animate();
    gen.draw(view, 77, &work);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"animate", "draw 77"}));
    EXPECT_EQ(owner.generators, (std::vector<cParticleManager*>{&gen, &gen}));
    EXPECT_EQ(owner.views, (std::vector<cDraw*>{view}));
    EXPECT_EQ(owner.works, (std::vector<void*>{&work}));
}

// The base effect's answers are used here: no extra bytes, hence the bare 144-byte stride, and an
// update that keeps no particle. The first step returns true because it had three particles to
// process; the second finds none and returns false.
TEST_F(PlainOwnerCustomTest, APlainOwnerFreesEveryParticleAtItsFirstStepAndStillCountsIt) {
    ASSERT_TRUE(ready());
    EXPECT_EQ(gen.mStride, 144u);
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(spawn(), nullptr);
    EXPECT_TRUE(gen.updateParticles());
    EXPECT_EQ(gen.mpActiveHead, nullptr);
    EXPECT_EQ(gen.mLiveCount, 3u);
    // Nothing is left for the next step.
    EXPECT_FALSE(gen.updateParticles());
}

} // namespace custom_generator_test
