// The ribbon generators: the draw program and work each element gets, the chain storage and steps
// of kind 12, and the particles' colours, widths, texture scroll and repeatability over their steps.
#include "engine/effect/kinds/polyline_generators.h"

#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/trail_gather.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace polyline_generators_test {

using effect_fixtures::EflBuilder;
namespace Block = PolylineBlock;
namespace Code = PolylineDrawCode;

// The test tracks start at 0x300 and lie 64 bytes apart, so the last slot ends at 0x3c0 + 0x40 =
// 0x400, exactly this size. A track longer than 64 bytes would run into the next one, or past the
// end of the block.
constexpr u32 kBlockBytes = 0x400;
constexpr u32 kTrailKind = 1;
constexpr u32 kChainKind = 12;
constexpr u32 kLiteDrawTag = 16;
constexpr u32 kHalfDirectional = 1u << 0; // particle block +2
// The low bits of the same word hold another setting: the hook test writes 1 there to turn the
// owner's hook on, which must not be mistaken for a GPU mode.
constexpr u32 kGpuMode = 0x10;            // particle block +0x18 bits 4-7
constexpr u32 kScalarBBase = 40;          // the size scale's base
constexpr u32 kTrackA = 0x300;
constexpr u32 kTrackB = 0x340;
constexpr u32 kTrackC = 0x380;
constexpr u32 kTrackD = 0x3c0;
constexpr const char* kTextureName = "fx\\polyline_test";
constexpr u32 kTextureWidth = 64;
constexpr u32 kTextureHeight = 32;
constexpr const char* kAnimName = "fx\\polyline_test_anim";
constexpr const char* kFlatTextureName = "fx\\polyline_test_flat"; // 64 x 0 texels

// Describes one ribbon element for polylineList(). The defaults give a plain CPU trail of 5 points
// in a generator for 8 particles, so a test names just the fields it is about.
struct Shape {
    u32 kind = kTrailKind;
    u32 drawTag = 0;
    bool anim = false;
    u16 capacity = 8;
    u8 points = 5;
    u8 motionKind = 0;
    const char* texture = kTextureName;
    // Ribbon word: colour fade mode, width fade mode, chain type, k.
    u32 colorFade = 0, widthFade = 0, chainType = 0, k = 0;
    // Called with the builder and the offset of the particle block. Offsets of tracks and
    // descriptors, such as kTrackA, count from the start of that block.
    std::function<void(EflBuilder&, u32 at)> particle;
};

// Builds the bytes of an effect list with a single element. The element's kind goes with the
// particle block and the draw tag with the draw block, and these two values decide between trail
// and chain and between full and lite generator.
effect_fixtures::EflImage polylineList(const Shape& s) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, s.capacity);
    const u32 particle = b.addBlock(kBlockBytes);
    b.name(particle, effect_fixtures::EflLayout::kParticleTexture0, s.texture);
    if (s.anim)
        b.name(particle, effect_fixtures::EflLayout::kParticleAnim, kAnimName);
    // A size scale of 1 leaves the drawn widths equal to the raw ones. The size scale test starts
    // from this 1 and adds its own step per update.
    b.f32At(particle, kScalarBBase, 1.0f);
    b.u8At(particle, Block::kPointCount, s.points);
    b.u8At(particle, Block::kMotionKind, s.motionKind);
    // Four fields of four bits, lowest first. Colour fade 2, width fade 3, chain type 7 and k 0
    // give 0x2 | 0x30 | 0x700 = 0x732. A value above 15 would spill into the field above it, so k
    // = 15 is the largest subdivision that fits.
    b.u32At(particle, Block::kRibbonWord,
            s.colorFade | (s.widthFade << 4) | (s.chainType << 8) | (s.k << 12));
    // Runs after the defaults above are written, so that a test has the last word on the contents
    // of the block.
    if (s.particle)
        s.particle(b, particle);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, s.kind}, {third, 0}, {draw, s.drawTag}});
    return b.build();
}

// An owner whose hook rewrites the colours and the 8.8 value it is handed, counting its calls.
class PolylineHookEffect : public uEffect {
public:
    // The count goes up before anything is written, so the first call gives colours 0x11000010 and
    // 0x11000011 and the value 0x301, the second 0x11000020, 0x11000021 and 0x302. A test can thus
    // tell from a stored value which call produced it and which colour slot it came from.
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        ++calls;
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + calls * 0x10u + i;
        *static_cast<u32*>(scalar) = 0x300u + calls;
    }
    u32 calls = 0;
};

// Holds the effect system, a software GPU, the named resources and the one effect under test. A
// test calls build(), then generator(), then spawn(), and moves the particles on with
// updateParticles() or animate().
class PolylineGeneratorsTest : public ResourceFolderTest {
protected:
    // 1 MiB leaves room for the largest strip built here: 255 points with k = 15 take 4065 * 64 +
    // 255 * 16 = 264240 bytes.
    static constexpr u32 kScratchStride = 1u << 20;

    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->mTempBuffSize = kScratchStride;
        mTexture = effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
        ASSERT_TRUE(mTexture);
        // A height of 0 makes the width over height ratio undefined, which the texture length test
        // needs.
        mFlatTexture = effect_fixtures::memoryTexture(kFlatTextureName, kTextureWidth, 0);
        ASSERT_TRUE(mFlatTexture);
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // Goes in the reverse order of use: the effect before the list it was set up from, the
        // list before the animation and textures it names, and the effect system after all of
        // them.
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mFlatTexture.reset();
        mTexture.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // Replaces the current effect, so pointers to the previous generator and its particles are
    // dead after this call. Whether the generators were built is left for the caller to check,
    // because some tests expect a failure. A failed assertion in here returns to the caller with
    // mEffect null, and generator() then gives null.
    void build(const Shape& shape, bool hookOwner = false) {
        mEffect.reset();
        mList.reset();
        // The counter gives each list a name of its own, so a test that builds in a loop does not
        // ask for a resource under a name used before.
        const std::string name = "fx\\polyline_list" + std::to_string(mBuilt++);
        mList =
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), polylineList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = hookOwner ? std::make_unique<PolylineHookEffect>() : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    // Null when there is no effect, when the effect has no manager (a dynamic_cast of null is
    // null), or when the manager is of another class. The lite generator passes the cast too,
    // which lets the same tests run on both draw tags.
    cParticleGeneratorPolyline* generator() const {
        return mEffect != nullptr ? dynamic_cast<cParticleGeneratorPolyline*>(mEffect->mpManagerTop)
                                  : nullptr;
    }
    // Takes a record from the generator and gives it its birth values without waiting for an
    // emitter. The result is null when the pool has no record left or when the initialisation
    // refuses the particle. The static_cast relies on the generator being a ribbon generator,
    // whose records are PolylineParticle.
    static PolylineParticle* spawn(cParticleGenerator& gen) {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen.initParticle(*p, params)) {
            // A refused record goes back to the generator, so it does not stay behind in the
            // active list half initialised.
            gen.freeParticle(p);
            return nullptr;
        }
        return static_cast<PolylineParticle*>(p);
    }
    // Compares addresses along the active list and does not read through p, so it may be asked
    // about a particle that has been freed. A record handed out again by a later spawn() would
    // count as alive, so ask before spawning another.
    static bool alive(const cParticleGenerator& gen, const ParticleRecord* p) {
        for (const ParticleRecord* r = gen.mpActiveHead; r != nullptr; r = r->mpNext)
            if (r == p)
                return true;
        return false;
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    // Members are destroyed in reverse order of declaration, so the GPU particle system declared
    // after the device goes before it.
    gpu_particle_test::SoftwareGpuScope mDevice;
    billboard_test::GpuParticleScope mGpu;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mFlatTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    u32 mBuilt = 0;
};

// Each row is built with and without the direction flag. The rows show that a GPU buffer takes a
// trail, an animation, GPU mode and the full generator together; with one of them missing, the
// element falls back to a CPU draw code.
TEST_F(PolylineGeneratorsTest, EachElementGetsTheDrawProgramOfItsKindAnimationGpuModeAndDirection) {
    struct Case {
        const char* what;
        u32 kind, drawTag;
        bool anim;
        u32 mode;
        const char* className;
        // The code expected without and with the direction flag. The lite rows hold the same code
        // twice, which is how the table says that a lite ribbon ignores the flag.
        u8 plain, directed;
        bool gpuBuffer;
    } cases[] = {
        {"trail with an animation", kTrailKind, 0, true, 0, "cParticleGeneratorPolyline", Code::kTrailAnim,
         Code::kTrailAnimDirected, false},
        {"GPU trail with an animation", kTrailKind, 0, true, kGpuMode, "cParticleGeneratorPolyline",
         Code::kTrailGpu, Code::kTrailGpuDirected, true},
        {"GPU trail without an animation draws on the CPU", kTrailKind, 0, false, kGpuMode,
         "cParticleGeneratorPolyline", Code::kTrail, Code::kTrailDirected, false},
        {"chain with an animation, GPU mode ignored", kChainKind, 0, true, kGpuMode,
         "cParticleGeneratorPolyline", Code::kChainAnim, Code::kChainAnimDirected, false},
        {"chain without an animation", kChainKind, 0, false, 0, "cParticleGeneratorPolyline", Code::kChain,
         Code::kChainDirected, false},
        {"lite with an animation: no direction, no GPU", kTrailKind, kLiteDrawTag, true, kGpuMode,
         "cParticleGeneratorLitePolyline", Code::kTrailAnim, Code::kTrailAnim, false},
        {"lite without an animation", kTrailKind, kLiteDrawTag, false, 0, "cParticleGeneratorLitePolyline",
         Code::kTrail, Code::kTrail, false},
    };
    for (const Case& c : cases) {
        for (const bool directed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (directed ? ", directed" : ""));
            Shape s;
            s.kind = c.kind;
            s.drawTag = c.drawTag;
            s.anim = c.anim;
            s.particle = [&](EflBuilder& b, u32 at) {
                b.u16At(at, Block::kFlags16, directed ? kHalfDirectional : 0);
                b.u32At(at, Block::kModeWord, c.mode);
            };
            build(s);
            ASSERT_TRUE(mEffect->generatorsBuilt());
            cParticleManager* m = mEffect->mpManagerTop;
            ASSERT_NE(m, nullptr);
            EXPECT_STREQ(m->getDTI()->name(), c.className);
            EXPECT_EQ(m->mDrawCode, directed ? c.directed : c.plain);
            EXPECT_EQ(m->mpGpuBuffer != nullptr, c.gpuBuffer);
            // Counts the buffers in the GPU particle system as well as asking the manager. build()
            // drops the previous effect first, so a count of 2 would mean that a buffer had
            // outlived its generator.
            EXPECT_EQ(mGpu.buffers().size(), c.gpuBuffer ? 1u : 0u);
        }
    }
}

TEST_F(PolylineGeneratorsTest, TheWorkReservedCoversThePointsTheDrawWrites) {
    // n = 5: 5 points, or with k = 2 13 points and 5 gather points of 16 bytes.
    struct Case {
        const char* what;
        u32 drawTag;
        bool anim;
        u32 mode, k;
        // Work for one particle's ribbon, whatever the capacity. Subdividing n points by k gives n
        // + (n - 1) * k points, here 5 + 4 * 2 = 13. The CPU path takes 13 * 64 + 5 * 16 = 912
        // bytes, the GPU path with its 32-byte points 13 * 32 + 5 * 16 = 496.
        u32 workBytes;
        // Unlike the work, the GPU buffer holds the points of all 8 particles at once: 8 * 13 =
        // 104 when subdivided.
        u32 gpuPoints; // 0: no GPU buffer
    } cases[] = {
        {"lite", kLiteDrawTag, false, 0, 0, 5 * 64, 0},
        {"lite subdivided", kLiteDrawTag, false, 0, 2, 912, 0},
        {"CPU trail", 0, false, 0, 0, 5 * 64, 0},
        {"CPU trail subdivided", 0, false, 0, 2, 912, 0},
        {"GPU mode on a CPU draw", 0, false, kGpuMode, 2, 912, 0},
        {"GPU trail", 0, true, kGpuMode, 0, 5 * 32, 8 * 5},
        {"GPU trail subdivided", 0, true, kGpuMode, 2, 13 * 32 + 5 * 16, 8 * 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.drawTag = c.drawTag;
        s.anim = c.anim;
        s.k = c.k;
        s.particle = [&](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, c.mode); };
        build(s);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        // An exact match, so reserving too much fails here just as reserving too little does.
        EXPECT_EQ(mEffect->mWorkSize, c.workBytes);
        cParticleManager* m = mEffect->mpManagerTop;
        ASSERT_NE(m, nullptr);
        if (c.gpuPoints == 0) {
            EXPECT_EQ(m->mpGpuBuffer, nullptr);
            continue;
        }
        ASSERT_NE(m->mpGpuBuffer, nullptr);
        EXPECT_NE(dynamic_cast<GpuParticlePolylineBuffer*>(m->mpGpuBuffer), nullptr);
        EXPECT_EQ(m->mpGpuBuffer->capacity(), c.gpuPoints);
    }
}

// An element that qualifies for the GPU does not fall back to the CPU when its buffer cannot be
// made: the effect reports the error and keeps no manager. This differs from a GPU trail without
// an animation, which is built as a CPU draw.
TEST_F(PolylineGeneratorsTest, AGpuTrailWithoutAGpuParticleSystemFailsTheEffect) {
    // Has to come before build(), since the buffer is asked for while the generators are being
    // built.
    mGpu.disable();
    Shape s;
    s.anim = true;
    s.particle = [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, kGpuMode); };
    build(s);
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
    EXPECT_EQ(mEffect->mpManagerTop, nullptr);
}

TEST_F(PolylineGeneratorsTest, TheLargestCpuStripFitsTheWorkItsElementReserved) {
    // The most points a ribbon can ask for on its CPU path, GPU mode set and no animation.
    for (const u32 drawTag : {0u, kLiteDrawTag}) {
        SCOPED_TRACE(drawTag);
        Shape s;
        s.drawTag = drawTag;
        // The point count is a byte and k has four bits, so 255 and 15 are the largest values the
        // block can hold. They give 255 + 254 * 15 = 4065 points.
        s.points = 255;
        s.k = 15;
        s.capacity = 1;
        s.particle = [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, kGpuMode); };
        build(s);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // Exactly the reserved bytes on the heap: a write past them is caught.
        std::vector<u8> work(mEffect->mWorkSize);
        // buildStrip() returns the number of points it wrote. The check after it ties the reserved
        // size to the same count: one RibbonPoint for each point, and 16 bytes of gather space for
        // each of the 255 unsubdivided ones.
        EXPECT_EQ(buildStrip(*gen, *p, work.data(), 255, 15), 255u + 254u * 15u);
        EXPECT_EQ(work.size(), (255u + 254u * 15u) * sizeof(RibbonPoint) + 255u * 16u);
    }
}

// Storage and stepping are separate properties of a chain type: 3 has both, 4 has neither, and 5,
// 9 and 15 have node storage that animate() leaves untouched.
TEST_F(PolylineGeneratorsTest, AChainElementGetsStorageAndStepsOnlyForTheChainTypesThatHaveThem) {
    struct Case {
        u32 chainType;
        bool storage, steps;
    } cases[] = {{3, true, true}, {4, false, false}, {5, true, false}, {9, true, false}, {15, true, false}};
    constexpr u8 kPoints = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainType);
        Shape s;
        s.kind = kChainKind;
        s.points = kPoints;
        s.chainType = c.chainType;
        build(s);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->mpStripBuffers != nullptr, c.storage);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // With no storage there are no nodes to look at. The call still shows that animate() copes
        // with a null mpStripBuffers.
        if (!c.storage) {
            gen->animate();
            continue;
        }
        // One descriptor per particle, found by the particle's index. The nodes lie in one run, so
        // with 4 points of 16 bytes the second chain starts 64 bytes after the first.
        const auto* chains = static_cast<const ChainDescriptor*>(gen->mpStripBuffers);
        EXPECT_EQ(chains[0].mNodeCount, kPoints);
        EXPECT_EQ(reinterpret_cast<const u8*>(chains[1].mpNodes) -
                      reinterpret_cast<const u8*>(chains[0].mpNodes),
                  16 * kPoints);
        // 99 serves as a marker. The particle is moved to x = 3 in both halves, so a stepped chain
        // gives its first node another x, while a chain that is not stepped keeps the 99.
        Vector4* nodes = chains[p->mIndex].mpNodes;
        for (u32 i = 0; i < kPoints; ++i)
            nodes[i] = {99.0f, 99.0f, 99.0f, 0.0f};
        p->mPos[0] = p->mPos[1] = {3.0f, 0.0f, 0.0f, 0.0f};
        gen->animate();
        EXPECT_EQ(nodes[0].x != 99.0f, c.steps);
        if (c.steps) {
            // The chain's far end follows the joint the element is placed on.
            ASSERT_NE(gen->mpJointSlot, nullptr);
            const f32 farEnd = nodes[kPoints - 1].x;
            // Row 3 of the matrix holds the translation. Moving the joint 50 along x must move the
            // last node by the same 50. The matrix is put back before the check, so the rest of
            // the iteration runs with the joint where it was.
            const Matrix44 placed = gen->mpJointSlot->mPrimaryMatrix;
            gen->mpJointSlot->mPrimaryMatrix.m[3][0] += 50.0f;
            gen->animate();
            gen->mpJointSlot->mPrimaryMatrix = placed;
            EXPECT_FLOAT_EQ(nodes[kPoints - 1].x, farEnd + 50.0f);
        }
        // A generator that is not running steps no chain.
        nodes[0] = {99.0f, 99.0f, 99.0f, 0.0f};
        // Tested for all types with storage. For type 3, which did overwrite the marker above, it
        // shows that the cleared running bit is what stops the step.
        gen->mState &= ~ParticleState::kRunning;
        gen->animate();
        EXPECT_EQ(nodes[0].x, 99.0f);
    }
}

// With colour fade mode 0 the ribbon has a single colour, and B has to equal A in both halves
// after each step. With mode 1, B keeps its own value from the block although A's track moves on.
TEST_F(PolylineGeneratorsTest, WithOneColourColourBFollowsColourAEveryStep) {
    constexpr u32 kRed = 0xFF0000FFu;
    constexpr u32 kBlue = 0xFFFF0000u;
    constexpr u32 kPairB = 0x80008000u;
    // Each mode is run with and without kRescaleColor, because a colour recomputed every frame
    // must obey the same rule as one that is merely carried over.
    for (const auto& [fade, rescale] : {std::pair{0u, false}, {1u, false}, {0u, true}, {1u, true}}) {
        SCOPED_TRACE(testing::Message() << "fade " << fade << (rescale ? ", rescaled every frame" : ""));
        Shape s;
        s.colorFade = fade;
        s.particle = [&](EflBuilder& b, u32 at) {
            effect_test::TrackBytes track(0);
            track.colorKey(0, kRed, kRed).colorKey(4, kBlue, kBlue);
            b.bytes(at, kTrackA, track.bytes());
            b.u16At(at, Block::kColorATrack, kTrackA);
            // Both ends of the pair are equal, so whichever way the colour is picked from it, B
            // starts as kPairB.
            b.u32At(at, Block::kColorB0, kPairB).u32At(at, Block::kColorB1, kPairB);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        if (rescale)
            gen->mFrameFlagsTemplate |= PolylineParticle::kRescaleColor;
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & PolylineParticle::kColorATrack, 0u);
        const u32 birth = p->mRawColorA;
        for (u32 step = 0; step < 6; ++step) {
            SCOPED_TRACE(step);
            // Asked again in each step, as an update moves the particle on to its other half. Step
            // 0 is checked before any update, so it covers what the birth wrote to the two halves.
            const u32 cur = p->currentHalf();
            EXPECT_EQ(p->mColor[cur][1], fade == 0 ? p->mColor[cur][0] : kPairB);
            EXPECT_EQ(p->mColor[cur ^ 1u][1], fade == 0 ? p->mColor[cur ^ 1u][0] : kPairB);
            ASSERT_TRUE(gen->updateParticles());
        }
        // The track moved colour A on, and B with it.
        EXPECT_NE(p->mRawColorA, birth);
        // Six updates go past the last key at 4, so the track has settled on exactly the last
        // colour and no blend is left to allow for.
        EXPECT_EQ(p->mRawColorA, kBlue);
    }
}

// A width falling to 0 means two different things. Driven by a speed it ends the particle; driven
// by a track it is clamped to 0 and the particle lives on, since a later key could raise it again.
TEST_F(PolylineGeneratorsTest, ASpeedDrivenWidthEndsAtZeroWhileATrackDrivenOneIsHeldThere) {
    struct Case {
        const char* what;
        bool endWidth;  // the width fade mode's end width is the one that changes
        bool track;     // a track drives it, else a speed of -1 from 3
        // From 3 with a speed of -1 the width is 2 and then 1 after two updates, and the third
        // takes it to 0.
        u32 stepsLived; // updates it lives through before the kill (0: never killed)
    } cases[] = {
        {"start width by speed", false, false, 2},
        {"end width by speed", true, false, 2},
        {"start width by track", false, true, 0},
        {"end width by track", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.widthFade = c.endWidth ? 1 : 0;
        s.particle = [&](EflBuilder& b, u32 at) {
            const u32 base = c.endWidth ? Block::kEndWidthBase : Block::kStartWidthBase;
            b.f32At(at, Block::kStartWidthBase, 3.0f).f32At(at, Block::kEndWidthBase, 3.0f);
            if (c.track) {
                effect_test::TrackBytes track(0);
                // The track runs from 1 to -5, so unclamped it would end well below 0. The test
                // goes six updates on, past the last key, and expects exactly 0.
                track.floatKey(0, 1.0f).floatKey(2, -5.0f);
                b.bytes(at, kTrackB, track.bytes());
                b.u16At(at, c.endWidth ? Block::kEndWidthTrack : Block::kStartWidthTrack, kTrackB);
            } else {
                // The speed lies 8 bytes after the base. The word between them is the range of the
                // base, the one the restart test fills through field + 4.
                b.f32At(at, base + 8, -1.0f);
            }
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // A reference and a pointer into the live record, so they show new values after each
        // update. They must not be read once the particle has been freed, which is why nothing but
        // alive() is asked after the last step.
        const f32& raw = c.endWidth ? p->mEndWidthRaw : p->mStartWidthRaw;
        const f32* halves = c.endWidth ? p->mEndWidth : p->mStartWidth;
        const u32 steps = c.stepsLived != 0 ? c.stepsLived : 6;
        for (u32 i = 0; i < steps; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(gen->updateParticles());
            ASSERT_TRUE(alive(*gen, p));
            EXPECT_EQ(halves[p->currentHalf()], raw);
            if (!c.track) {
                EXPECT_EQ(raw, 3.0f - static_cast<f32>(i + 1));
            }
        }
        if (c.track) {
            EXPECT_EQ(raw, 0.0f);
            continue;
        }
        // The step that takes it to 0 frees it.
        gen->updateParticles();
        EXPECT_FALSE(alive(*gen, p));
    }
}

// The block names four tracks whose values differ from the fixed ones, and an end width with a
// base and speed of its own. A lite ribbon that read any of these would show a wrong colour or
// width at once.
TEST_F(PolylineGeneratorsTest, ALiteRibbonReadsNoTrackAndKeepsOneWidth) {
    constexpr u32 kPairA = 0xFF102030u;
    constexpr u32 kPairB = 0xFF405060u;
    Shape s;
    s.drawTag = kLiteDrawTag;
    // Mode 1 keeps the two colours apart. In mode 0, B would be a copy of A and the check against
    // kPairB could not hold.
    s.colorFade = 1;
    s.widthFade = 1;
    s.particle = [&](EflBuilder& b, u32 at) {
        effect_test::TrackBytes colour(0);
        colour.colorKey(0, 0xFFFFFFFFu, 0xFFFFFFFFu).colorKey(4, 0u, 0u);
        effect_test::TrackBytes width(0);
        width.floatKey(0, 7.0f).floatKey(4, 9.0f);
        b.bytes(at, kTrackA, colour.bytes()).bytes(at, kTrackB, colour.bytes());
        b.bytes(at, kTrackC, width.bytes()).bytes(at, kTrackD, width.bytes());
        b.u16At(at, Block::kColorATrack, kTrackA).u16At(at, Block::kColorBTrack, kTrackB);
        b.u16At(at, Block::kStartWidthTrack, kTrackC).u16At(at, Block::kEndWidthTrack, kTrackD);
        b.u32At(at, Block::kColorA0, kPairA).u32At(at, Block::kColorA1, kPairA);
        b.u32At(at, Block::kColorB0, kPairB).u32At(at, Block::kColorB1, kPairB);
        b.f32At(at, Block::kStartWidthBase, 2.0f).f32At(at, Block::kStartWidthSpeedBase, 0.5f);
        b.f32At(at, Block::kEndWidthBase, 6.0f).f32At(at, Block::kEndWidthSpeedBase, -1.0f);
    };
    build(s);
    cParticleGeneratorPolyline* gen = generator();
    ASSERT_NE(gen, nullptr);
    PolylineParticle* p = spawn(*gen);
    ASSERT_NE(p, nullptr);
    const u32 trackBits = PolylineParticle::kColorATrack | PolylineParticle::kColorBTrack |
                          PolylineParticle::kStartWidthTrack | PolylineParticle::kEndWidthTrack;
    for (u32 step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(p->mParticleState & trackBits, 0u);
        const u32 cur = p->currentHalf();
        EXPECT_EQ(p->mColor[cur][0], kPairA);
        EXPECT_EQ(p->mColor[cur][1], kPairB);
        // The start width goes 2, 2.5, 3, 3.5 over the four steps, the first being the value at
        // birth. The end width is the same number each time; its own base 6 and speed -1 have no
        // effect.
        EXPECT_EQ(p->mStartWidthRaw, 2.0f + 0.5f * static_cast<f32>(step));
        EXPECT_EQ(p->mEndWidthRaw, p->mStartWidthRaw);
        EXPECT_EQ(p->mEndWidth[cur], p->mStartWidth[cur]);
        EXPECT_EQ(p->mStartWidth[cur], p->mStartWidthRaw);
        ASSERT_TRUE(gen->updateParticles());
    }
}

TEST_F(PolylineGeneratorsTest, TheTextureScrollBlockIsTheLastOfTheStrideOnlyWithItsDescriptor) {
    struct Case {
        const char* what;
        u32 drawTag;
        bool descriptor;
        bool scrolls;
    } cases[] = {
        {"no descriptor", 0, false, false},
        {"descriptor", 0, true, true},
        {"lite ignores the descriptor", kLiteDrawTag, true, false},
    };
    // The same offset as kTrackA, which is free here because this test attaches no tracks.
    constexpr u32 kScrollAt = 0x300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.drawTag = c.drawTag;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.f32At(at, Block::kTexLengthBase, 2.0f);
            if (!c.descriptor)
                return;
            b.u16At(at, Block::kTexScroll, kScrollAt);
            b.f32At(at, kScrollAt, 0.25f); // u's start
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        // The work of the motion for 5 points, the default of Shape. The scroll block comes after
        // it, so the stride grows by 32 bytes exactly when the element scrolls.
        const u32 motion = cParticleGenerator::workSizeForType(5, 0, 0);
        EXPECT_EQ(gen->mStride, gen->mRecordSize + motion + (c.scrolls ? 32u : 0u));
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // The texture runs the texture's width over its height per unit of the length scale.
        EXPECT_EQ(p->mTexLengthScale, 2.0f * kTextureWidth / kTextureHeight);
        if (!c.scrolls) {
            EXPECT_EQ(p->mTexScrollOffset, 0u);
            continue;
        }
        // Counted in bytes from the start of the record. An offset of 0 stands for no scroll
        // block, which cannot be confused with a real one, as the record itself starts there.
        EXPECT_EQ(p->mTexScrollOffset, gen->mStride - 32u);
        const auto& scroll = *reinterpret_cast<const cParticleGenerator::TexScroll*>(
            reinterpret_cast<const u8*>(p) + p->mTexScrollOffset);
        // The start value must be in both halves at birth, or the first draw would blend from an
        // unset one.
        EXPECT_EQ(scroll.mUv[0][0], 0.25f);
        EXPECT_EQ(scroll.mUv[1][0], 0.25f);
    }
}

// Checks that restart() puts the generator's random sequence back to its beginning: three
// particles born after it must match the first three, in the same order.
TEST_F(PolylineGeneratorsTest, TheSameSeedAfterARestartRepeatsTheParticles) {
    struct Snapshot {
        u32 colour[2][2];
        u32 raw[2];
        f32 widths[4];
        f32 texLength;
        u32 scalarA;
        // Compares floats exactly, which is right here: the same draws through the same arithmetic
        // have to give the same values, not just close ones.
        bool operator==(const Snapshot&) const = default;
    };
    // Copies the values out, because after restart() the records of the first three particles may
    // be handed out again.
    const auto take = [](const PolylineParticle& p) {
        Snapshot out{};
        std::memcpy(out.colour, p.mColor, sizeof out.colour);
        out.raw[0] = p.mRawColorA;
        out.raw[1] = p.mRawColorB;
        out.widths[0] = p.mStartWidthRaw;
        out.widths[1] = p.mStartWidthSpeed;
        out.widths[2] = p.mEndWidthRaw;
        out.widths[3] = p.mEndWidthSpeed;
        out.texLength = p.mTexLengthScale;
        out.scalarA = p.mScalarA8[0];
        return out;
    };
    for (const u32 drawTag : {0u, kLiteDrawTag}) {
        SCOPED_TRACE(drawTag);
        Shape s;
        s.drawTag = drawTag;
        // With fade mode 0, B would copy A, and its own draw could differ without being noticed.
        s.colorFade = 1;
        s.widthFade = 1;
        s.particle = [](EflBuilder& b, u32 at) {
            // A random blend of each pair, and ranges on every width and length.
            b.u8At(at, Block::kColorPickMode, 2);
            b.u32At(at, Block::kColorA0, 0xFF000000u).u32At(at, Block::kColorA1, 0xFFFFFFFFu);
            b.u32At(at, Block::kColorB0, 0x00FF0000u).u32At(at, Block::kColorB1, 0xFF00FF00u);
            for (const u32 field : {Block::kStartWidthBase, Block::kStartWidthSpeedBase, Block::kEndWidthBase,
                                    Block::kEndWidthSpeedBase, Block::kTexLengthBase})
                b.f32At(at, field, 1.0f).f32At(at, field + 4, 4.0f);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        std::vector<Snapshot> first;
        for (u32 i = 0; i < 3; ++i) {
            PolylineParticle* p = spawn(*gen);
            ASSERT_NE(p, nullptr);
            first.push_back(take(*p));
        }
        // Draws differ from particle to particle, so a repeat is no accident.
        EXPECT_FALSE(first[0] == first[1]);
        gen->restart();
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            PolylineParticle* p = spawn(*gen);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(take(*p) == first[i]);
        }
    }
}

// The words in the motion block hold the axis in the lowest four bits and the order in the next
// four, while the draw bits hold them the other way round. From 0x0321 the draw bits must
// therefore become 0x312: order 2, axis 1, facing 3. All four source words are distinct, so
// reading the wrong one shows.
TEST_F(PolylineGeneratorsTest, StartTakesTheAxisCodesOrOrientationOfTheMotionKind) {
    // Distinct words where each setter reads, in the motion block at +432.
    constexpr u32 kAxisWord = 0x0321;     // +0x60: order 2, axis 1, facing 3
    constexpr u32 kAxisWordAlt = 0x0754;  // +0x30: order 5, axis 4, facing 7
    constexpr u32 kOrientationA = 0x0087; // +4: order 8, axis 7
    constexpr u32 kOrientationB = 0x0A9B; // +80: order 9, axis 11, facing 10
    enum Source { kNone, kMain, kAlt, kA, kB };
    struct Case {
        const char* what;
        u32 drawTag;
        u8 motionKind;
        u32 chainType;
        Source source;
    } cases[] = {
        {"kind 1 reads +0x60", 0, 1, 0, kMain},
        {"kind 4 reads +0x30", 0, 4, 0, kAlt},
        {"kind 6 reads +0x30", 0, 6, 0, kAlt},
        {"kind 5, sub-kind 0: orientation A", 0, 5, 0, kA},
        {"kind 5, sub-kind 1: orientation B", 0, 5, 1, kB},
        {"kind 5, sub-kind 2: orientation B", 0, 5, 2, kB},
        {"kind 5, sub-kind 3: none", 0, 5, 3, kNone},
        {"kind 2: none", 0, 2, 0, kNone},
        {"lite kind 1 reads +0x60", kLiteDrawTag, 1, 0, kMain},
        {"lite kind 5 gets no orientation", kLiteDrawTag, 5, 1, kNone},
    };
    // The three codes take bits 16 to 27 of the draw bits; the other bits are masked off, since
    // they may differ for reasons unrelated to the motion kind.
    const auto fields = [](u32 drawBits) { return (drawBits >> 16) & 0xFFFu; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.drawTag = c.drawTag;
        s.motionKind = c.motionKind;
        s.chainType = c.chainType;
        s.particle = [](EflBuilder& b, u32 at) {
            const u32 motion = at + Block::kMotionBlock;
            b.u32At(motion, 0x60, kAxisWord).u32At(motion, 0x30, kAxisWordAlt);
            b.u32At(motion, 4, kOrientationA).u32At(motion, 80, kOrientationB);
        };
        build(s);
        ASSERT_TRUE(mEffect->generatorsBuilt());
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        // What the base start leaves: the same element with a motion kind that sets nothing.
        Shape plain = s;
        plain.motionKind = 2;
        plain.chainType = 0;
        // Saved before the second build(), which destroys the generator that gen points to.
        const u32 generatorBits = gen->mDrawBits;
        const u16 generatorFlags = gen->mFrameFlagsTemplate;
        build(plain);
        ASSERT_NE(generator(), nullptr);
        const u32 base = fields(generator()->mDrawBits);
        // Orientation A sets just the order and the axis, so the facing that the base start left
        // has to survive. Orientation B brings a facing of its own, 10.
        const u32 baseFacing = base >> 8;
        const auto pack = [](u32 order, u32 axis, u32 facing) { return order | (axis << 4) | (facing << 8); };
        u32 expected = base;
        switch (c.source) {
        case kMain:
            expected = pack(2, 1, 3);
            break;
        case kAlt:
            expected = pack(5, 4, 7);
            break;
        case kA:
            expected = pack(8, 7, baseFacing);
            break;
        case kB:
            expected = pack(9, 11, 10);
            break;
        case kNone:
            break;
        }
        EXPECT_EQ(fields(generatorBits), expected);
        // A facing other than 6 marks every particle as oriented.
        EXPECT_EQ((generatorFlags & 0x4000u) != 0, (expected >> 8) != 6);
    }
}

// The motions that spread points along a line or a heading need at least two, since one point
// leaves no interval. The linked flag is set in every case, yet kind 5 refuses one point with
// chain type 0 and accepts it with chain type 1, so the sub-kind decides as well.
TEST_F(PolylineGeneratorsTest, AMotionKindThatSpacesItsPointsRefusesAnElementOfOnePoint) {
    constexpr u16 kLinkedExtras = 1u << 4; // motion block +0: the linked heading keeps extra points
    struct Case {
        const char* what;
        u8 motionKind;
        u32 chainType;
        u8 points;
        bool built;
    } cases[] = {
        {"line motion, one point", 4, 0, 1, false},     {"line motion, two points", 4, 0, 2, true},
        {"offset template, one point", 6, 0, 1, false}, {"linked heading, one point", 5, 0, 1, false},
        {"heading only, one point", 5, 1, 1, true},     {"trail motion, one point", 2, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.motionKind = c.motionKind;
        s.chainType = c.chainType;
        s.points = c.points;
        s.particle = [](EflBuilder& b, u32 at) { b.u16At(at, Block::kMotionBlock, kLinkedExtras); };
        build(s);
        EXPECT_EQ(mEffect->generatorsBuilt(), c.built);
        // A refused element has to report the creation error, and a built one must not, so the
        // flag is compared in both directions.
        EXPECT_EQ((mEffect->mEffectFlags & uBaseEffect::kErrorCreation) != 0, !c.built);
    }
}

TEST_F(PolylineGeneratorsTest, EachParticleCarriesTheBlocksMotionAndFadeSettings) {
    struct Case {
        u8 points, colorStart, widthStart;
        u32 colorFade, widthFade, chainType;
        // The motion word has the points from bit 8, the colour fade start from 16, the colour
        // fade mode from 24 and the chain type from 28. The first row gives 5 << 8 | 3 << 16 | 2
        // << 24 | 7 << 28 = 0x72030500. The width word has the start in its low byte and the mode
        // above it: 2 | 3 << 8 = 0x302.
        u32 motionWord, widthWord;
    } cases[] = {
        {5, 3, 2, 2, 3, 7, 0x72030500u, 0x302u},
        {2, 255, 1, 15, 1, 1, 0x1FFF0200u, 0x101u},
        {4, 0, 0, 0, 0, 0, 0x00000400u, 0x000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motionWord);
        Shape s;
        s.points = c.points;
        s.colorFade = c.colorFade;
        s.widthFade = c.widthFade;
        s.chainType = c.chainType;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u8At(at, Block::kColorFadeStart, c.colorStart).u8At(at, Block::kWidthFadeStart, c.widthStart);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mMotionWord, c.motionWord);
        // Masked to the start and the mode, so the bits above them are not part of this check.
        EXPECT_EQ(p->mWidthFadeWord & 0xFFFu, c.widthWord);
        EXPECT_EQ(p->colorFadeMode(), c.colorFade);
        EXPECT_EQ(p->widthFadeMode(), c.widthFade);
    }
}

// At birth the hook is called once and its result goes to both halves. In a later step it is
// called once more and its result goes to the current half alone, so a draw between the two halves
// sees the change.
TEST_F(PolylineGeneratorsTest, TheOwnersHookSeesNewParticlesInBothHalvesAndLiveOnesEachStep) {
    for (const u32 hookMode : {0u, 1u}) {
        SCOPED_TRACE(hookMode);
        Shape s;
        s.colorFade = 1;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u32At(at, Block::kColorA0, 0xFF0000FFu).u32At(at, Block::kColorA1, 0xFF0000FFu);
            b.u32At(at, Block::kColorB0, 0xFF00FF00u).u32At(at, Block::kColorB1, 0xFF00FF00u);
            b.u32At(at, Block::kModeWord, hookMode);
        };
        build(s, true);
        auto* owner = static_cast<PolylineHookEffect*>(mEffect.get());
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // With the hook mode at 0 the owner must not be called at all, neither at birth nor in the
        // step, and the colour from the block stands.
        if (hookMode == 0) {
            ASSERT_TRUE(gen->updateParticles());
            EXPECT_EQ(owner->calls, 0u);
            EXPECT_EQ(p->mColor[p->currentHalf()][0], 0xFF0000FFu);
            continue;
        }
        ASSERT_EQ(owner->calls, 1u);
        for (u32 half = 0; half < 2; ++half) {
            SCOPED_TRACE(half);
            EXPECT_EQ(p->mColor[half][0], 0x11000010u);
            EXPECT_EQ(p->mColor[half][1], 0x11000011u);
            EXPECT_EQ(p->mScalarA8[half], 0x301u);
        }
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(owner->calls, 2u);
        const u32 cur = p->currentHalf();
        EXPECT_EQ(p->mColor[cur][0], 0x11000020u);
        EXPECT_EQ(p->mColor[cur][1], 0x11000021u);
        EXPECT_EQ(p->mScalarA8[cur], 0x302u);
        // The previous half keeps what the birth hook gave it.
        EXPECT_EQ(p->mColor[cur ^ 1u][0], 0x11000010u);
    }
}

// The end of a pattern that plays once frees its particle, in the full and the lite generator
// alike. The pattern has two cells and runs at speed 1, so six steps are enough to pass its end.
TEST_F(PolylineGeneratorsTest, APatternThatEndsTakesItsRibbonWithItWhileALoopingOneLives) {
    constexpr u32 kPatternFlags = 80;
    constexpr u32 kPatternSpeed = 88;
    struct Case {
        const char* what;
        u32 drawTag;
        u16 flags;
        bool survives;
    } cases[] = {
        {"played once, its end reported", 0, FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, false},
        {"looping", 0, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop, true},
        {"lite, played once", kLiteDrawTag, FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, false},
        {"lite, looping", kLiteDrawTag, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.anim = true;
        s.drawTag = c.drawTag;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u16At(at, kPatternFlags, c.flags);
            b.f32At(at, kPatternSpeed, 1.0f);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        bool lives = true;
        // Leaves the loop as soon as the particle is gone, so its frame is not read from a freed
        // record. The result of the update is not asserted, because any of the steps may be the
        // one that frees it.
        for (u32 step = 0; step < 6 && lives; ++step) {
            gen->updateParticles();
            lives = alive(*gen, p);
            if (lives) {
                // The current half has to show the cell position the cursor has just reached, or
                // the draw would lag behind the pattern.
                EXPECT_EQ(p->mFrame[p->currentHalf()], p->mPattern.mPosition);
            }
        }
        EXPECT_EQ(lives, c.survives);
    }
}

// The scale starts at 1 and changes by the step in each update. Growing by 0.5 it is 1.5, 2 and
// 2.5, so a start width of 2 is drawn as 3, 4 and 5. Shrinking by 0.4 it is 0.6 and 0.2, and the
// third update would make it -0.2, which frees the particle.
TEST_F(PolylineGeneratorsTest, TheWidthsFollowTheSizeScaleAndAScaleBelowZeroEndsTheParticle) {
    constexpr u32 kScalarBDamping = 28;
    constexpr u32 kScalarBStepBase = 48;
    struct Case {
        const char* what;
        u32 drawTag;
        f32 step;
        u32 stepsLived; // before the step that takes the scale below 0 (0: never)
    } cases[] = {
        {"growing", 0, 0.5f, 0},
        {"shrinking past 0", 0, -0.4f, 2},
        {"lite growing", kLiteDrawTag, 0.5f, 0},
        {"lite shrinking past 0", kLiteDrawTag, -0.4f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.drawTag = c.drawTag;
        s.widthFade = 1;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.f32At(at, Block::kStartWidthBase, 2.0f).f32At(at, Block::kEndWidthBase, 6.0f);
            // A damping of 1 keeps the step the same in each update. The expected scale below is
            // linear in the step count and depends on that.
            b.f32At(at, kScalarBStepBase, c.step).f32At(at, kScalarBDamping, 1.0f);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        // A lite ribbon has one width, so its end follows the start base of 2 and not the 6 set
        // for the end.
        const f32 endRaw = c.drawTag == kLiteDrawTag ? 2.0f : 6.0f;
        const u32 steps = c.stepsLived != 0 ? c.stepsLived : 3;
        for (u32 i = 0; i < steps; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(gen->updateParticles());
            ASSERT_TRUE(alive(*gen, p));
            const f32 scale = 1.0f + c.step * static_cast<f32>(i + 1);
            const u32 cur = p->currentHalf();
            EXPECT_FLOAT_EQ(p->mStartWidth[cur], 2.0f * scale);
            EXPECT_FLOAT_EQ(p->mEndWidth[cur], endRaw * scale);
        }
        if (c.stepsLived == 0)
            continue;
        gen->updateParticles();
        EXPECT_FALSE(alive(*gen, p));
    }
}

// The length scale is the block's 2 times the aspect of the texture: 2 * 64 / 32 = 4, or 2 * 32 /
// 64 = 1 when transposed. For the 64 x 0 texture one direction would divide by 0 and the other
// give a length of 0, so an aspect of 1 is used and the scale stays 2.
TEST_F(PolylineGeneratorsTest, TheTextureLengthKeepsTheTexturesAspectOrOneForAFlatTexture) {
    constexpr u16 kTransposed = 1u << 12;
    struct Case {
        const char* what;
        const char* texture;
        u16 patternFlags;
        f32 scale;
    } cases[] = {
        {"width over height", kTextureName, 0, 2.0f * kTextureWidth / kTextureHeight},
        {"transposed: height over width", kTextureName, kTransposed, 2.0f * kTextureHeight / kTextureWidth},
        {"a side of 0", kFlatTextureName, 0, 2.0f},
        {"a side of 0, transposed", kFlatTextureName, kTransposed, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s;
        s.texture = c.texture;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.f32At(at, Block::kTexLengthBase, 2.0f);
            b.u16At(at, Block::kPatternFlags, c.patternFlags);
        };
        build(s);
        cParticleGeneratorPolyline* gen = generator();
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->textureTransposed(), c.patternFlags != 0);
        PolylineParticle* p = spawn(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->mTexLengthScale, c.scale);
    }
}

} // namespace polyline_generators_test
