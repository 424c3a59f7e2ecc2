// The ribbon, strip and line kinds played through an element of a built "e2d" file: the trail's
// history, the ribbon's widths, the template and line shapes and the basis they are turned by, and
// the cubic the draw side subdivides strips with.
#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "tests/fixtures/effect/e2d_builder.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace effect_fixtures;

// Plays ribbons, strips and lines (kinds 1, 2 and 3) from files built in memory and checks the
// particle records against values worked out from the particle's age. The block helpers write the
// emitter, particle and motion data, the fixture's play() turns them into a resource played by a
// unit, stepToParticle() runs the step of birth, and stripOf() reads the points kept behind the
// record. A record holds two slots of drawn values: writeSlot() is the one the latest step wrote,
// the other keeps the step before, or birth. stripBasis and cubicThroughFourPoints are checked
// directly, with no element. The animation and texture have to exist before play(), since ribbon
// and strip blocks name them.
constexpr f32 kStripKindPi = 3.14159265358979f;
// Absolute tolerance for values summed up over steps or passed through a sine and cosine. Values
// that are copied or come from a single product are compared exactly instead.
constexpr f32 kStripKindTolerance = 1e-4f;
// The same strings serve twice: SetUp registers the memory resources under them and
// stripKindParticle writes them into the block. If the two uses differ, the ribbon and strip
// elements lose their clean binding and play() gives null.
constexpr const char* kStripKindAnimName = "fx\\e2dstripanim";
constexpr const char* kStripKindTextureName = "tex\\e2dstrip";

// Where each kind keeps its mode, point count and shape record.
struct StripKindLayout {
    // Written as the block's kind. The value 3, the line, also tells stripKindParticle to leave
    // the animation and texture names out.
    u32 kind;
    // Byte offsets into the particle block; the mode and the point count are a single byte each.
    u32 modeAt;
    u32 pointsAt;
    // Start of the shape record. The E2DStripShape offsets are relative to it, so a test adds the
    // two: shapeAt + kLineLength is the length of whichever kind the layout describes.
    u32 shapeAt;
};
// Ribbon and strip keep mode and point count at the same offsets but their shape records at
// different ones; the line has offsets of its own for all three.
constexpr StripKindLayout kStripKindRibbon{1, E2DParticle::kStripMode, E2DParticle::kStripPoints,
                                           E2DParticle::kRibbonShape};
constexpr StripKindLayout kStripKindStrip{2, E2DParticle::kStripMode, E2DParticle::kStripPoints,
                                          E2DParticle::kStripShape};
constexpr StripKindLayout kStripKindLine{3, E2DParticle::kLineMode, E2DParticle::kLinePoints,
                                         E2DParticle::kLineShape};

// One particle (emitter kind 0) of an always enabled element, spawned at (100, 50).
E2DBlock stripKindEmitter() {
    // Emitter kind 0 with a capacity of 1 leaves a single particle in the list. The tests rest on
    // this: firstParticle() equal to the pointer they hold means still alive, and null means it
    // has ended.
    E2DBlock emitter = E2DBlock::ofSize(112, 0);
    emitter.u32At(E2DEmitter::kGroupMask, 0xFFFFFFFFu).u32At(E2DEmitter::kMaterialMask, 0xFFFFFFFFu);
    emitter.u32At(E2DEmitter::kCapacity, 1).s32At(E2DEmitter::kSeed, 0);
    // The spawn position is two floats, x at kOffset and y 4 bytes on. The trail test repeats the
    // pair (100, 50) as its spawn position, so the two change together.
    emitter.f32At(E2DEmitter::kOffset, 100.0f).f32At(E2DEmitter::kOffset + 4, 50.0f);
    return emitter;
}

// A particle block of the kind with its shape mode, point count and scale; ribbons and strips name
// the animation and texture that make their binding clean.
E2DBlock stripKindParticle(const StripKindLayout& layout, u32 mode, u32 points, f32 scale) {
    // The fixed part ends 64 bytes after the start of the shape record. Tracks are appended behind
    // the block's end and reached by the offset the track calls return, so a test writes its
    // template points before it adds a track.
    E2DBlock block = E2DBlock::ofSize(layout.shapeAt + 64, layout.kind);
    block.u8At(layout.modeAt, mode).u8At(layout.pointsAt, points);
    // A pair is a base and a random range. With a range of 0 the random draw adds nothing, which
    // lets the tests compare with plain numbers.
    block.f32Pair(E2DParticle::kScale, scale, 0.0f);
    // Both colours of the pair are alike, so a random choice or blend between them gives the same
    // colour. Tests of colour A rely on this value, 0xFF336699.
    block.u32At(E2DParticle::kColorPair1, 0xFF336699u).u32At(E2DParticle::kColorPair1 + 4, 0xFF336699u);
    // A line gets neither name and its element still starts, which the tests below show by playing
    // lines from such blocks.
    if (layout.kind != 3) {
        block.name(E2DParticle::kPatternAnimName, kStripKindAnimName);
        block.name(E2DParticle::kTextureNames, kStripKindTextureName);
    }
    return block;
}

// Motion kind 2 at `angle`, `speed` per step, the velocity kept (factor 1).
E2DBlock stripKindVelocity(f32 angle, f32 speed) {
    // Angle and speed have a random range of 0, so the path is exact: at angle 0 and speed 3 a
    // particle spawned at x 100 stands at 103, 106 and 109 at ages 1, 2 and 3.
    E2DBlock motion = E2DBlock::ofSize(64, 2);
    motion.f32Pair(E2DMotion::kAngle, angle, 0.0f).f32Pair(E2DMotion::kSpeed, speed, 0.0f);
    // This factor multiplies the speed from step to step; at 1 the steps stay equal, as the trail
    // test's spawn.x + speed * age needs.
    motion.f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);
    return motion;
}

// The expected turn, worked out apart from stripBasis: (1, 0) by a quarter turn goes to (0, 1),
// and (0, 1) to (-1, 0).
Float2 stripKindRotated(f32 angle, f32 x, f32 y) {
    const f32 c = std::cos(angle);
    const f32 s = std::sin(angle);
    return {x * c - y * s, x * s + y * c};
}

// Uses EXPECT and not ASSERT, so one wrong point does not hide the others; `what` and `i` tell in
// the message which set and which point differed.
void expectStripKindPoint(const Float2& got, const Float2& want, const char* what, u32 i) {
    EXPECT_NEAR(got.x, want.x, kStripKindTolerance) << what << " point " << i;
    EXPECT_NEAR(got.y, want.y, kStripKindTolerance) << what << " point " << i;
}

// Keeps the effect system, animation and texture for the whole test, while each play() replaces
// the resource and the unit. An element or particle pointer from one play() is therefore dead
// after the next.
class Effect2DStripKindTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        // The base class comes first here and last in TearDown, so the memory resources are made
        // and let go while what it sets up is in place.
        ResourceFolderTest::SetUp();
        mAnim = memoryEffectAnim(kStripKindAnimName);
        mTexture = memoryTexture(kStripKindTextureName, 64, 64);
    }
    void TearDown() override {
        // Users go before what they use: the unit plays the resource, and the resource's elements
        // are bound to the texture and the animation.
        mUnit.reset();
        mResource.reset();
        mTexture.reset();
        mAnim.reset();
        ResourceFolderTest::TearDown();
    }

    // Plays the one element of a file made of these blocks; null when it did not start.
    Effect2DElement* play(E2DBlock particle, E2DBlock motion = E2DBlock::none(0),
                          E2DBlock emitter = stripKindEmitter()) {
        // The life block is left out, so nothing but the shape, width, scale or pattern rules
        // under test can end a particle. Without a motion argument the motion block is left out
        // too, and the particle stays at its spawn position.
        E2DBuilder file;
        file.element({std::move(emitter), std::move(particle), E2DBlock::none(0), std::move(motion)});
        // The old unit still refers to the resource held in mResource, so it has to go before the
        // assignment below lets that resource go.
        mUnit.reset();
        // The manager keeps a resource by its name: every file gets its own.
        const std::string name = "fx\\e2dstrip" + std::to_string(mPlayed++);
        mResource = resourceFromBytes(&rEffect2D::sDTI, name.c_str(), file.bytes());
        if (!mResource)
            return nullptr;
        // A fresh unit for every file, so no state of the elements played before is carried over.
        mUnit.emplace();
        mUnit->setEffect2D(mResource.as<rEffect2D>());
        Effect2DElement* element = mUnit->element(0);
        // An element that exists but did not become active is reported as null as well. The
        // callers' ASSERT_NE on the result thus also catches a binding that failed.
        return element != nullptr && element->isActive() ? element : nullptr;
    }
    // Steps until the element has its particle (it is born in the first step).
    static Effect2DParticle* stepToParticle(Effect2DElement* element) {
        // One update both gives birth and runs the first step, so the returned particle has age 1.
        // Its write slot holds the values of age 1 and the other slot those of birth. The result
        // is null if no particle was born.
        element->update();
        return const_cast<Effect2DParticle*>(element->firstParticle());
    }
    // The mode and point count come from the particle's own record, since they decide how the
    // bytes of its extra part are read. A count of 0 gives a state that reports empty().
    static Effect2DStripState stripOf(Effect2DElement* element, Effect2DParticle* p) {
        return Effect2DStripState(element->extraOf(p), p->mStripMode, p->mStripPoints);
    }

    // Declared first, so it is built before the resources and the unit and destroyed after them.
    particle_test::EffectSystemScope mEffect;
    HeldResource mAnim;
    HeldResource mTexture;
    HeldResource mResource;
    std::optional<uEffect2D> mUnit;
    // Counts the files played in this test and makes the next name differ: fx\e2dstrip0,
    // fx\e2dstrip1 and so on.
    u32 mPlayed = 0;
};

// Shape mode 0 keeps two sets of points: the history in absolute positions, newest first, and the
// drawn points relative to where the particle is now. At speed 3 and age 2 the four history x are
// 106, 103, 100, 100 and the relative ones 0, -3, -6, -6. The repeated end is the spawn position,
// which fills the places the particle has not lived long enough to use.
TEST_F(Effect2DStripKindTest, TrailKeepsTheLastPositionsStartingAllAtTheSpawnPosition) {
    constexpr u32 kPoints = 4;
    const Float2 spawn{100.0f, 50.0f};
    const f32 speed = 3.0f;
    for (const StripKindLayout& layout : {kStripKindRibbon, kStripKindStrip, kStripKindLine}) {
        SCOPED_TRACE(layout.kind);
        Effect2DElement* element =
            play(stripKindParticle(layout, 0, kPoints, 1.0f), stripKindVelocity(0.0f, speed));
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        // Past the first steps the oldest positions have dropped out.
        for (u32 step = 0; step < kPoints + 3; ++step) {
            // Read again in every pass because the update at the end of the loop changes the
            // particle's points and its write slot.
            const Effect2DStripState state = stripOf(element, p);
            ASSERT_FALSE(state.empty());
            const u32 slot = p->writeSlot();
            const Float2 now = p->mPosition[slot];
            // An ASSERT, because the relative points below are worked out from `now`; with a wrong
            // position each of them would fail for a reason of its own.
            ASSERT_NEAR(now.x, spawn.x + speed * static_cast<f32>(p->mAge), kStripKindTolerance);
            // The age is compared with i before subtracting, as both are unsigned: at age 1 and i
            // 3 the difference would wrap to a huge number instead of standing for the spawn
            // position. By age 7 the spawn is gone from the history, which then holds x 121, 118,
            // 115 and 112.
            for (u32 i = 0; i < kPoints; ++i) {
                // The position of i steps ago, or the spawn position before the particle had moved.
                const f32 back = p->mAge > i ? static_cast<f32>(p->mAge - i) : 0.0f;
                expectStripKindPoint(state.history()[i], {spawn.x + speed * back, spawn.y}, "history", i);
                expectStripKindPoint(state.points(slot)[i], {speed * back - (now.x - spawn.x), 0.0f},
                                     "relative", i);
            }
            element->update();
            // The capacity of 1 makes this check enough: the same pointer still at the head means
            // the particle was not ended by moving.
            ASSERT_EQ(element->firstParticle(), p);
        }
    }
}

// Width B has a base and speed of its own, which count only when the options say so. At age 1 and
// scale 2, width A is (3 + 0.5) * 2 = 7; width B is the same 7 when not separate and (7 - 0.25) *
// 2 = 13.5 when it is.
TEST_F(Effect2DStripKindTest, RibbonWidthBIsWidthAUnlessSeparate) {
    const f32 scale = 2.0f;
    const struct {
        const char* what;
        // 0x00010000 sets bit 0 of byte 374, the width byte; byte 372, the lowest of this word, is
        // the one that makes colour B separate.
        u32 options; // the u32 at 372
        f32 widthB;  // what width B draws at width A's (3 + 0.5 a) and its own (7 - 0.25 a), age a
        f32 widthBSpeed;
    } cases[] = {
        {"width B not separate", 0x00000000u, 3.0f, 0.5f},
        {"width B separate", 0x00010000u, 7.0f, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scale other than 1 shows that the stored widths already contain the particle's scale,
        // in the birth slot as well as in the stepped one.
        E2DBlock particle = stripKindParticle(kStripKindRibbon, 0, 3, scale);
        particle.u32At(E2DParticle::kRibbonOptions, c.options);
        particle.f32Pair(E2DParticle::kWidthA, 3.0f, 0.0f).f32Pair(E2DParticle::kWidthASpeed, 0.5f, 0.0f);
        particle.f32Pair(E2DParticle::kWidthB, 7.0f, 0.0f).f32Pair(E2DParticle::kWidthBSpeed, -0.25f, 0.0f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        auto* p = static_cast<Effect2DRibbonParticle*>(stepToParticle(element));
        ASSERT_NE(p, nullptr);
        // The slot the first step left holds the widths of birth.
        EXPECT_EQ(p->mWidthA[1 - p->writeSlot()], 3.0f * scale);
        EXPECT_EQ(p->mWidthB[1 - p->writeSlot()], c.widthB * scale);
        for (u32 step = 0; step < 3; ++step) {
            const u32 to = p->writeSlot();
            const f32 age = static_cast<f32>(p->mAge);
            EXPECT_NEAR(p->mWidthA[to], (3.0f + 0.5f * age) * scale, kStripKindTolerance);
            EXPECT_NEAR(p->mWidthB[to], (c.widthB + c.widthBSpeed * age) * scale, kStripKindTolerance);
            // The equality is exact: a width B that is not separate has to be width A itself, not
            // a second sum that could round differently.
            if (c.options == 0) {
                // Both slots, the one of the step before too.
                EXPECT_EQ(p->mWidthB[0], p->mWidthA[0]);
                EXPECT_EQ(p->mWidthB[1], p->mWidthA[1]);
            }
            element->update();
        }
    }
}

// A width driven by a speed ends the particle when it reaches 0, and one of the two widths is
// enough: in the second row width A stays at 2 while width B runs out. A width driven by an
// animated track is held at 0 instead, and the particle lives on.
TEST_F(Effect2DStripKindTest, RibbonWidthSpeedEndsItButAnAnimatedTrackStopsAtZero) {
    const struct {
        const char* what;
        bool track;    // width A from a track of 2 at age 0 falling to -2 at age 4
        bool separate; // width B from a speed of its own, width A steady
        u32 lastAge;   // the age of its last step alive; 0: alive throughout
    } cases[] = {
        {"width A speed", false, false, 1},
        {"width B speed", false, true, 1},
        {"animated width A track", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        E2DBlock particle = stripKindParticle(kStripKindRibbon, 0, 2, 1.0f);
        particle.u32At(E2DParticle::kRibbonOptions, c.separate ? 0x00010000u : 0u);
        if (c.track) {
            // The track falls by 1 per age: 2, 1, 0, and below 0 from age 3, where the expected
            // width stays 0. The seven steps also go past the last key at age 4.
            particle.u32At(E2DParticle::kWidthATrack, particle.floatTrack(0, {{0, 2.0f}, {4, -2.0f}}));
        } else if (c.separate) {
            particle.f32Pair(E2DParticle::kWidthA, 2.0f, 0.0f);
            particle.f32Pair(E2DParticle::kWidthB, 2.0f, 0.0f)
                .f32Pair(E2DParticle::kWidthBSpeed, -1.0f, 0.0f);
        } else {
            // 2, 1, then 0 ends it.
            particle.f32Pair(E2DParticle::kWidthA, 2.0f, 0.0f)
                .f32Pair(E2DParticle::kWidthASpeed, -1.0f, 0.0f);
        }
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        auto* p = static_cast<Effect2DRibbonParticle*>(stepToParticle(element));
        ASSERT_NE(p, nullptr);
        u32 lastAge = 0;
        // The list is checked before p is read, since an ended particle's record no longer belongs
        // to the test. For the same reason lastAge is copied out before the update that may end
        // it.
        for (u32 step = 0; step < 7 && element->firstParticle() == p; ++step) {
            lastAge = p->mAge;
            if (c.track) {
                EXPECT_NEAR(p->mWidthA[p->writeSlot()], std::max(0.0f, 2.0f - static_cast<f32>(p->mAge)),
                            kStripKindTolerance);
            }
            element->update();
        }
        // 0 can stand for "alive throughout" because the particle already has age 1 when the loop
        // first reads it, so it is not a possible last age.
        if (c.lastAge == 0) {
            EXPECT_EQ(element->firstParticle(), p);
            // The flag shows that the width was read from the track in the steps, not just once at
            // birth.
            EXPECT_NE(p->mTrackFlags & E2DTrack::kWidthAAnimated, 0u);
        } else {
            // The width is 2 at birth and 1 at age 1; the step that brings it to 0 takes the
            // particle out of the list, so 1 is the last age seen.
            EXPECT_EQ(element->firstParticle(), nullptr);
            EXPECT_EQ(lastAge, c.lastAge);
        }
    }
}

// The ribbon packs two fades into one word: width mode from bit 20, colour mode from bit 16, width
// start from bit 8 and colour start in the low byte. Bytes F3, 0B, 25, 0A thus give 0x00530A0B.
// Strip and line have a colour fade alone, the mode above the start: 0x12 and 7 give 0x0207. The
// mode bytes carry high nibbles that have to be dropped.
TEST_F(Effect2DStripKindTest, OptionWordGathersTheFadeBytesOfEachKind) {
    const struct {
        const char* what;
        StripKindLayout layout;
        std::vector<std::pair<u32, u32>> bytes; // particle block byte, value
        u32 option;
    } cases[] = {
        // Colour mode 3, colour start 11, width mode 5 (high nibbles ignored), width start 10.
        {"ribbon", kStripKindRibbon, {{372, 0xF3}, {373, 11}, {374, 0x25}, {375, 10}}, 0x0053'0A0Bu},
        {"strip", kStripKindStrip, {{370, 0x12}, {371, 7}}, 0x0207u},
        {"line", kStripKindLine, {{82, 0x31}, {83, 9}}, 0x0109u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 0 and 2 points are known values, read back below to show that the neighbouring fade
        // bytes do not run into the mode and the count.
        E2DBlock particle = stripKindParticle(c.layout, 0, 2, 1.0f);
        for (const auto& [at, value] : c.bytes)
            particle.u8At(at, value);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        const Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mOption, c.option);
        EXPECT_EQ(p->mStripMode, 0u);
        EXPECT_EQ(p->mStripPoints, 2u);
    }
}

// Colour B has a pair of its own in the block, used only if the kind's separate nibble is not 0.
// Otherwise it takes over colour A, both as the plain colour and as the faded one in the two
// slots.
TEST_F(Effect2DStripKindTest, ColourBFollowsColourAUnlessSeparate) {
    const u32 colourA = 0xFF336699u; // the pair 1 of every built particle block
    const u32 colourB = 0x80112233u;
    const struct {
        const char* what;
        StripKindLayout layout;
        // The byte holding the nibble and the offset of pair 2. The line keeps both in places of
        // its own, while ribbon and strip share the pair's offset.
        u32 separateAt, pairAt;
    } cases[] = {
        {"ribbon", kStripKindRibbon, E2DParticle::kRibbonOptions, E2DParticle::kColorPair2},
        {"strip", kStripKindStrip, E2DParticle::kStripColorB, E2DParticle::kColorPair2},
        {"line", kStripKindLine, E2DParticle::kLineColorB, E2DParticle::kLineColorPair2},
    };
    for (const auto& c : cases) {
        for (const bool separate : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (separate ? ", separate" : ", not separate"));
            E2DBlock particle = stripKindParticle(c.layout, 0, 2, 1.0f);
            // The pair is filled in the not separate case too, so a colour B wrongly read from it
            // would show up as 0x80112233.
            particle.u32At(c.pairAt, colourB).u32At(c.pairAt + 4, colourB);
            // The separate bits of the line and strip sit below their option bytes: only the low nibble.
            particle.u8At(c.separateAt, separate ? 0x01 : 0xF0);
            Effect2DElement* element = play(particle);
            ASSERT_NE(element, nullptr);
            const Effect2DParticle* p = stepToParticle(element);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->mColorA, colourA);
            EXPECT_EQ(p->mColorB, separate ? colourB : colourA);
            if (!separate) {
                EXPECT_EQ(p->mFadedB[0], p->mFadedA[0]);
                EXPECT_EQ(p->mFadedB[1], p->mFadedA[1]);
            }
        }
    }
}

// Three ways to treat the colour B track: read at every age, read once at birth and then kept, or
// passed over because colour B follows colour A. Each is played for the three kinds, whose track
// offsets differ in place and in width.
TEST_F(Effect2DStripKindTest, ColourBTrackAnimatesKeepsItsBirthValueOrIsNotReadUnlessSeparate) {
    // A colour a key at ages 0-5, both colours of a key alike so that the track's random does not
    // matter; colour A is pair 1's throughout.
    const u32 keyColours[6] = {0x10203040u, 0x20304050u, 0x30405060u, 0x40506070u, 0x50607080u, 0x60708090u};
    const u32 colourA = 0xFF336699u;
    const struct {
        const char* what;
        StripKindLayout layout;
        u32 separateAt; // the byte whose low nibble makes colour B separate
        // The same offset can mean different things per kind: the strip's track offset stands
        // where the ribbon keeps its option bytes.
        u32 trackAt;
        // Writing the wrong width would put the high half of the offset over the neighbouring
        // bytes, or leave it out.
        bool wideOffset; // u32 track offset, else u16
    } kinds[] = {
        {"ribbon", kStripKindRibbon, E2DParticle::kRibbonOptions, E2DParticle::kRibbonColorBTrack, true},
        {"strip", kStripKindStrip, E2DParticle::kStripColorB, E2DParticle::kRibbonOptions, true},
        {"line", kStripKindLine, E2DParticle::kLineColorB, E2DParticle::kLineColorBTrack, false},
    };
    const struct {
        const char* what;
        bool separate;
        bool atBirth;
    } modes[] = {
        {"animated", true, false},
        {"evaluated at birth", true, true},
        {"not separate", false, false},
    };
    for (const auto& k : kinds) {
        for (const auto& m : modes) {
            SCOPED_TRACE(testing::Message() << k.what << ", " << m.what);
            E2DBlock particle = stripKindParticle(k.layout, 0, 2, 1.0f);
            particle.u8At(k.separateAt, m.separate ? 0x01 : 0x00);
            // One key per age, so an age read off by one gives another colour instead of a blend
            // close to the wanted one.
            std::vector<E2DColorKey> keys;
            for (u32 i = 0; i < 6; ++i)
                keys.push_back({i, keyColours[i], keyColours[i]});
            const u32 track = particle.colorTrack(m.atBirth ? kKeyTrackEvaluateAtBirth : 0u, keys);
            if (k.wideOffset)
                particle.u32At(k.trackAt, track);
            else
                particle.u16At(k.trackAt, track);
            Effect2DElement* element = play(particle);
            ASSERT_NE(element, nullptr);
            Effect2DParticle* p = stepToParticle(element);
            ASSERT_NE(p, nullptr);
            const bool animated = m.separate && !m.atBirth;
            // Compared for both outcomes: the flag has to be set for the animated track and clear
            // when the track is read at birth or not at all.
            EXPECT_EQ(p->mTrackFlags & E2DTrack::kColorBAnimated, animated ? E2DTrack::kColorBAnimated : 0u);
            // The slot the first step left holds the colour of birth.
            EXPECT_EQ(p->mFadedB[1 - p->writeSlot()], m.separate ? keyColours[0] : colourA);
            // The checks see ages 1 to 4 and the last update brings the particle to age 5, the
            // last key. Adding steps here means adding keys, as keyColours is indexed by the age.
            for (u32 step = 0; step < 4; ++step) {
                // Separate is asked first: without it the track does not count, however it is
                // flagged. At age 2 the three modes expect 0x30405060 when animated, 0x10203040 at
                // birth and 0xFF336699 when not separate.
                const u32 want = !m.separate ? colourA : m.atBirth ? keyColours[0] : keyColours[p->mAge];
                EXPECT_EQ(p->mColorA, colourA) << "age " << p->mAge;
                EXPECT_EQ(p->mColorB, want) << "age " << p->mAge;
                EXPECT_EQ(p->mFadedB[p->writeSlot()], want) << "age " << p->mAge;
                element->update();
                ASSERT_EQ(element->firstParticle(), p);
            }
        }
    }
}

// Shape mode 1 takes its points from the block, scales them by the template scale and the
// particle's scale, and then turns them. With scales (2, 3) and 0.5 the point (2, -3) becomes (2,
// -4.5), and a quarter turn takes it to (4.5, 2). The unequal scales make the order visible:
// turning first would give other points.
TEST_F(Effect2DStripKindTest, TemplatePointsAreScaledAndTurnedInBothSlots) {
    const Float2 points[3] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {2.0f, -3.0f}};
    const f32 particleScale = 0.5f;
    const Float2 templateScale{2.0f, 3.0f};
    for (const StripKindLayout& layout : {kStripKindRibbon, kStripKindStrip, kStripKindLine}) {
        for (const f32 angle : {0.0f, kStripKindPi / 2.0f}) {
            SCOPED_TRACE(testing::Message() << "kind " << layout.kind << " angle " << angle);
            E2DBlock particle = stripKindParticle(layout, 1, 3, particleScale);
            const u32 shape = layout.shapeAt;
            particle.f32Pair(shape + E2DStripShape::kTemplateScaleX, templateScale.x, 0.0f);
            particle.f32Pair(shape + E2DStripShape::kTemplateScaleY, templateScale.y, 0.0f);
            particle.f32Pair(shape + E2DStripShape::kTemplateAngle, angle, 0.0f);
            for (u32 i = 0; i < 3; ++i) {
                // Points are packed x, y pairs of 8 bytes each.
                particle.f32At(shape + E2DStripShape::kTemplatePoints + 8 * i, points[i].x);
                particle.f32At(shape + E2DStripShape::kTemplatePoints + 8 * i + 4, points[i].y);
            }
            Effect2DElement* element = play(particle);
            ASSERT_NE(element, nullptr);
            Effect2DParticle* p = stepToParticle(element);
            ASSERT_NE(p, nullptr);
            const Effect2DStripState state = stripOf(element, p);
            ASSERT_FALSE(state.empty());
            // The shape keeps the template scale alone; the particle's own scale of 0.5 comes in
            // when the points are built.
            EXPECT_EQ(state.templateShape()->mScale.x, templateScale.x);
            EXPECT_EQ(state.templateShape()->mScale.y, templateScale.y);
            // Without speeds, spin or motion nothing changes after birth, so the slot written at
            // birth and the one of the first step have to agree.
            for (u32 slot = 0; slot < 2; ++slot)
                for (u32 i = 0; i < 3; ++i)
                    expectStripKindPoint(state.points(slot)[i],
                                         stripKindRotated(angle,
                                                          points[i].x * templateScale.x * particleScale,
                                                          points[i].y * templateScale.y * particleScale),
                                         "template", i);
        }
    }
}

// Shape mode 2 lays the points along a line from the particle, spaced by scale * length / (points
// - 1). At birth that is 0.5 * 8 / 4 = 1; at age 1 the length is 5, the spacing 0.625 and the last
// point stands at 2.5. Ribbon and line kinds follow the same rule through their own shape offsets.
TEST_F(Effect2DStripKindTest, LinePointsAreSpacedByScaleAndLengthAndDieWithTheLength) {
    constexpr u32 kPoints = 5;
    const f32 scale = 0.5f;
    const f32 length = 8.0f;
    const f32 lengthSpeed = -3.0f; // 8, 5, 2, then -1 ends it
    for (const StripKindLayout& layout : {kStripKindLine, kStripKindRibbon}) {
        for (const f32 angle : {0.0f, kStripKindPi / 2.0f}) {
            SCOPED_TRACE(testing::Message() << "kind " << layout.kind << " angle " << angle);
            E2DBlock particle = stripKindParticle(layout, 2, kPoints, scale);
            particle.f32Pair(layout.shapeAt + E2DStripShape::kLineAngle, angle, 0.0f);
            particle.f32Pair(layout.shapeAt + E2DStripShape::kLineLength, length, 0.0f);
            particle.f32Pair(layout.shapeAt + E2DStripShape::kLineLengthSpeed, lengthSpeed, 0.0f);
            Effect2DElement* element = play(particle);
            ASSERT_NE(element, nullptr);
            Effect2DParticle* p = stepToParticle(element);
            ASSERT_NE(p, nullptr);
            // The slot the first step left holds the points of birth, at the full length.
            for (u32 i = 0; i < kPoints; ++i)
                expectStripKindPoint(
                    stripOf(element, p).points(1 - p->writeSlot())[i],
                    stripKindRotated(
                        angle, scale * length / static_cast<f32>(kPoints - 1) * static_cast<f32>(i), 0.0f),
                    "birth", i);
            u32 lastAge = 0;
            // The bound of 8 ends the loop even if the length fails to end the particle; the null
            // check after it then reports that.
            for (u32 step = 0; step < 8 && element->firstParticle() == p; ++step) {
                lastAge = p->mAge;
                const f32 now = length + lengthSpeed * static_cast<f32>(p->mAge);
                // A particle still in the list has a length above 0, since a length driven to 0 or
                // below by its speed ends it in that same step.
                ASSERT_GT(now, 0.0f);
                const f32 spacing = scale * now / static_cast<f32>(kPoints - 1);
                const Effect2DStripState state = stripOf(element, p);
                for (u32 i = 0; i < kPoints; ++i)
                    expectStripKindPoint(state.points(p->writeSlot())[i],
                                         stripKindRotated(angle, spacing * static_cast<f32>(i), 0.0f), "line",
                                         i);
                element->update();
            }
            // The step from length 2 to -1 freed it.
            EXPECT_EQ(element->firstParticle(), nullptr);
            // Length 2 belongs to age 2, the last age with a length above 0.
            EXPECT_EQ(lastAge, 2u);
        }
    }
}

// Edge cases of the line: a single point has no gap to divide the length by and stays at the
// origin, and two points stand the full 4 apart. A length of 0 ends the particle only when a speed
// brought it there; a line given length 0 and no speed keeps its points on one spot and lives.
TEST_F(Effect2DStripKindTest, LineEndsOfFewPointsAndOfNoLength) {
    const struct {
        const char* what;
        u32 points;
        f32 length, lengthSpeed;
        u32 lastAge; // its last age alive; 0: alive throughout
    } cases[] = {
        {"one point sits on the particle", 1, 4.0f, 0.0f, 0},
        {"two points are the length apart", 2, 4.0f, 0.0f, 0},
        {"no length and no speed lives on", 3, 0.0f, 0.0f, 0},
        {"a length that reaches 0 ends it", 3, 2.0f, -1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        E2DBlock particle = stripKindParticle(kStripKindLine, 2, c.points, 1.0f);
        particle.f32Pair(kStripKindLine.shapeAt + E2DStripShape::kLineLength, c.length, 0.0f);
        particle.f32Pair(kStripKindLine.shapeAt + E2DStripShape::kLineLengthSpeed, c.lengthSpeed, 0.0f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        u32 lastAge = 0;
        for (u32 step = 0; step < 4 && element->firstParticle() == p; ++step) {
            lastAge = p->mAge;
            const f32 length = c.length + c.lengthSpeed * static_cast<f32>(p->mAge);
            // Mirrors the guard the shape needs: with one point, points - 1 is 0 and the division
            // would have no meaning.
            const f32 spacing = c.points >= 2 ? length / static_cast<f32>(c.points - 1) : 0.0f;
            for (u32 i = 0; i < c.points; ++i)
                expectStripKindPoint(stripOf(element, p).points(p->writeSlot())[i],
                                     {spacing * static_cast<f32>(i), 0.0f}, "line", i);
            element->update();
        }
        if (c.lastAge == 0) {
            EXPECT_EQ(element->firstParticle(), p);
        } else {
            EXPECT_EQ(element->firstParticle(), nullptr);
            EXPECT_EQ(lastAge, c.lastAge);
        }
    }
}

// The angle takes the spin first and the spin is damped afterwards: 0.5, then 0.25, then 0.125 are
// added, which gives 0.5, 0.75 and 0.875. Damping before adding would start at 0.25 and fail at
// age 1.
TEST_F(Effect2DStripKindTest, SpinAndSpeedsMoveTheShapeStepByStep) {
    // Spin 0.5 damped by half a step: the angle at age a is 1 - 0.5^a.
    const auto angleAt = [](u32 age) { return 1.0f - std::pow(0.5f, static_cast<f32>(age)); };
    {
        SCOPED_TRACE("template: spin and a scale x speed of 0.5");
        E2DBlock particle = stripKindParticle(kStripKindStrip, 1, 1, 1.0f);
        const u32 shape = kStripKindStrip.shapeAt;
        particle.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f);
        particle.f32Pair(shape + E2DStripShape::kTemplateScaleXSpeed, 0.5f, 0.0f);
        particle.f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
        particle.f32Pair(shape + E2DStripShape::kTemplateSpin, 0.5f, 0.0f);
        particle.f32At(shape + E2DStripShape::kTemplateSpinDamping, 0.5f);
        // Sets x alone, so the template point is (1, 0) and the growing scale x shows directly as
        // its distance from the origin: 1.5 at age 1 and 3 at age 4.
        particle.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        for (u32 step = 0; step < 4; ++step) {
            const Float2 want =
                stripKindRotated(angleAt(p->mAge), 1.0f + 0.5f * static_cast<f32>(p->mAge), 0.0f);
            expectStripKindPoint(stripOf(element, p).points(p->writeSlot())[0], want, "template", 0);
            element->update();
        }
    }
    {
        SCOPED_TRACE("line: spin of three points of length 2");
        E2DBlock particle = stripKindParticle(kStripKindLine, 2, 3, 1.0f);
        const u32 shape = kStripKindLine.shapeAt;
        // Three points over a length of 2 are 1 apart, so point i stands at distance i and the
        // turn is the only thing that changes.
        particle.f32Pair(shape + E2DStripShape::kLineLength, 2.0f, 0.0f);
        particle.f32Pair(shape + E2DStripShape::kLineSpin, 0.5f, 0.0f);
        particle.f32At(shape + E2DStripShape::kLineSpinDamping, 0.5f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        for (u32 step = 0; step < 4; ++step) {
            for (u32 i = 0; i < 3; ++i)
                expectStripKindPoint(stripOf(element, p).points(p->writeSlot())[i],
                                     stripKindRotated(angleAt(p->mAge), static_cast<f32>(i), 0.0f), "line",
                                     i);
            element->update();
        }
    }
}

// Whether the table's integer after a spin float of `magnitude` has bit 0 set, for every place the
// float stands in the table (the spin's range is 1 and its base 0, so the spin is the float itself).
std::vector<bool> stripKindSignsAfter(f32 magnitude) {
    // The spin does not tell which place of the table it was drawn from, and the same float may
    // stand in several, so the sign following each of them is collected. The comparison is exact
    // and holds only for a spin that went through no rounding. An empty result means the magnitude
    // is not in the table.
    std::vector<bool> negated;
    for (u32 j = 0; j < EffectRandomTable::kSize; ++j)
        if (EffectRandomTable::sFloats[j] == magnitude)
            negated.push_back((EffectRandomTable::integerAt(j + 1) & 1u) != 0);
    return negated;
}

// With the sign word set, a spin is followed by one more draw whose bit 0 says whether to negate
// it; with the word 0 spins keep the sign of the table's float. The angle then has to move by the
// signed spin.
TEST_F(Effect2DStripKindTest, ARandomSignWordNegatesTheSpinsTheNextDrawSaysAndTheAngleFollowsIt) {
    struct Case {
        const char* name;
        StripKindLayout layout;
        u8 mode;
        u8 points;
        // Offsets relative to the shape record. Template and line shapes keep these fields in
        // different places, so each row names its own.
        u32 spinAt, signAt, dampingAt;
        u32 signWord;
    };
    const Case cases[] = {
        {"template", kStripKindStrip, 1, 1, E2DStripShape::kTemplateSpin, E2DStripShape::kTemplateRandomSign,
         E2DStripShape::kTemplateSpinDamping, 1},
        {"template, no sign word", kStripKindStrip, 1, 1, E2DStripShape::kTemplateSpin,
         E2DStripShape::kTemplateRandomSign, E2DStripShape::kTemplateSpinDamping, 0},
        {"line", kStripKindLine, 2, 2, E2DStripShape::kLineSpin, E2DStripShape::kLineRandomSign,
         E2DStripShape::kLineSpinDamping, 1},
        {"line, no sign word", kStripKindLine, 2, 2, E2DStripShape::kLineSpin, E2DStripShape::kLineRandomSign,
         E2DStripShape::kLineSpinDamping, 0},
    };
    // Enough particles for both signs to turn up; the checks after the loop require at least one
    // spin of each.
    constexpr u32 kParticles = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DBlock particle = stripKindParticle(c.layout, c.mode, c.points, 1.0f);
        const u32 shape = c.layout.shapeAt;
        // Base 0 and range 1 make the spin equal to the drawn float bit for bit, as
        // stripKindSignsAfter needs.
        particle.f32Pair(shape + c.spinAt, 0.0f, 1.0f);
        particle.u32At(shape + c.signAt, c.signWord);
        // A damping of 1 leaves the spin as it is, so the value read before the next update is
        // also the amount that update adds to the angle.
        particle.f32At(shape + c.dampingAt, 1.0f);
        if (c.mode == 1) {
            particle.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f);
            particle.f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
            particle.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
        } else {
            particle.f32Pair(shape + E2DStripShape::kLineLength, 2.0f, 0.0f);
        }
        // A repeating emitter: the whole pool in one burst.
        E2DBlock emitter = stripKindEmitter();
        emitter.kind = 2;
        // Count and capacity are set to the same number, so the burst fills the pool and the
        // particle count checked below is exact.
        emitter.u32At(E2DEmitter::kCapacity, kParticles).u16Pair(E2DEmitter::kCount, kParticles, 0);
        emitter.u16Pair(E2DEmitter::kBurstLength, 1, 0);
        Effect2DElement* element = play(particle, E2DBlock::none(0), std::move(emitter));
        ASSERT_NE(element, nullptr);
        element->update();

        // The angle and spin live in a different shape record per mode; reading the template
        // record of a line, or the other way round, would give unrelated bytes.
        const auto angleAndSpin = [&](Effect2DParticle* p) {
            const Effect2DStripState state = stripOf(element, p);
            return c.mode == 1 ? std::pair{state.templateShape()->mAngle, state.templateShape()->mSpin}
                               : std::pair{state.lineShape()->mAngle, state.lineShape()->mSpin};
        };
        // Angles and spins are copied out by value, since the next update changes the shape
        // records in place.
        std::vector<std::pair<Effect2DParticle*, std::pair<f32, f32>>> before;
        u32 negative = 0;
        for (auto* p = const_cast<Effect2DParticle*>(element->firstParticle()); p != nullptr; p = p->mpNext) {
            const auto [angle, spin] = angleAndSpin(p);
            // A spin of 0 has no sign to check and would pass whatever the rule did.
            ASSERT_NE(spin, 0.0f);
            negative += spin < 0.0f ? 1u : 0u;
            const std::vector<bool> signs = stripKindSignsAfter(std::fabs(spin));
            ASSERT_FALSE(signs.empty()) << spin << " is no draw of the table";
            // The sign is drawn right after the spin: bit 0 set negates.
            if (c.signWord != 0) {
                EXPECT_NE(std::find(signs.begin(), signs.end(), spin < 0.0f), signs.end()) << "spin " << spin;
            }
            before.push_back({p, {angle, spin}});
        }
        ASSERT_EQ(before.size(), kParticles);
        if (c.signWord != 0) {
            // Both bounds are needed: without them a rule that negated all spins, or none, could
            // still agree with one of the signs collected for each float.
            EXPECT_GT(negative, 0u);
            EXPECT_LT(negative, before.size());
        } else {
            EXPECT_EQ(negative, 0u);
        }
        // Undamped, every angle moves by its own signed spin.
        element->update();
        for (const auto& [p, was] : before) {
            const auto [angle, spin] = angleAndSpin(p);
            EXPECT_FLOAT_EQ(spin, was.second);
            EXPECT_NEAR(angle, was.first + was.second, kStripKindTolerance);
        }
    }
}

// The template's x axis is turned onto the direction of the motion and its y axis goes along. For
// a quarter turn (1, 0) goes to (0, 1) and (0, 1) to (-1, 0). Moving against x has to be a half
// turn that reverses both axes, not a mirroring of x alone.
TEST_F(Effect2DStripKindTest, TemplateTurnsTowardsTheMotionDirection) {
    const struct {
        const char* what;
        f32 motionAngle;
        Float2 x, y; // where the template points (1, 0) and (0, 1) go
    } cases[] = {
        {"along x", 0.0f, {1.0f, 0.0f}, {0.0f, 1.0f}},
        {"a quarter turn", kStripKindPi / 2.0f, {0.0f, 1.0f}, {-1.0f, 0.0f}},
        {"three eighths", 3.0f * kStripKindPi / 4.0f,
         stripKindRotated(3.0f * kStripKindPi / 4.0f, 1.0f, 0.0f),
         stripKindRotated(3.0f * kStripKindPi / 4.0f, 0.0f, 1.0f)},
        {"against x: a half turn", kStripKindPi, {-1.0f, 0.0f}, {0.0f, -1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        E2DBlock particle = stripKindParticle(kStripKindStrip, 1, 2, 1.0f);
        const u32 shape = kStripKindStrip.shapeAt;
        particle.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f);
        particle.f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
        // Sets the x of point 0, and 12 bytes on the y of point 1, as a point takes 8 bytes and
        // its y stands 4 in. The two points are thus the unit axes (1, 0) and (0, 1).
        particle.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
        particle.f32At(shape + E2DStripShape::kTemplatePoints + 12, 1.0f);
        Effect2DElement* element = play(particle, stripKindVelocity(c.motionAngle, 1.0f));
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        // A step of the motion gives the particle its direction.
        element->update();
        // The turn depends on this flag: without a direction from the step the points would stay
        // unturned, and the "along x" row would pass without testing anything.
        ASSERT_NE(p->mFlags & kE2DStepHasDirection, 0u);
        const Effect2DStripState state = stripOf(element, p);
        expectStripKindPoint(state.points(p->writeSlot())[0], c.x, "turned", 0);
        expectStripKindPoint(state.points(p->writeSlot())[1], c.y, "turned", 1);
    }
}

// The rows of the matrix are the images of the x and y axes, so a point goes to x * row0 + y *
// row1. The turn towards the direction is added to the angle: a quarter turn by angle and a
// direction along y make a half turn, whatever the direction's length.
TEST(Effect2DStripBasisTest, TurnsByTheAngleThenTowardsTheDirection) {
    const struct {
        const char* what;
        f32 angle;
        Float2 direction;
        // With 0 the direction is passed over, as the first row shows: its direction is along y
        // but only the angle counts. With the flag set, a direction of no length also leaves the
        // angle alone.
        u32 stepFlags;
        Float2 row0, row1;
    } cases[] = {
        {"angle alone", kStripKindPi / 2.0f, {0.0f, 1.0f}, 0, {0.0f, 1.0f}, {-1.0f, 0.0f}},
        {"angle then direction",
         kStripKindPi / 2.0f,
         {0.0f, 2.0f},
         kE2DStepHasDirection,
         {-1.0f, 0.0f},
         {0.0f, -1.0f}},
        {"direction of no length", 0.0f, {0.0f, 0.0f}, kE2DStepHasDirection, {1.0f, 0.0f}, {0.0f, 1.0f}},
        // Just inside the threshold the rotation is an exact half turn, not one of 179.4 degrees.
        {"nearly against x", 0.0f, {-1.0f, 0.01f}, kE2DStepHasDirection, {-1.0f, 0.0f}, {0.0f, -1.0f}},
        // A cosine of exactly -0.999 is not below it: still the shortest rotation.
        {"at the threshold",
         0.0f,
         {-0.999f, 0.0447097421f},
         kE2DStepHasDirection,
         {-0.999f, 0.0447097421f},
         {-0.0447097421f, -0.999f}},
        {"just outside the threshold",
         0.0f,
         {-1.0f, 0.05f},
         kE2DStepHasDirection,
         {-0.99875234f, 0.04993762f},
         {-0.04993762f, -0.99875234f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The threshold is on the cosine, the direction's x over its length. (-1, 0.01) gives
        // -0.99995, below -0.999, and becomes an exact half turn; (-1, 0.05) gives -0.99875 and is
        // followed as it is. Right against x the axis of the shortest rotation is not defined,
        // which is why that range has a case of its own.
        const Matrix44 m = stripBasis(c.angle, c.direction, c.stepFlags);
        EXPECT_NEAR(m.m[0][0], c.row0.x, 1e-6f);
        EXPECT_NEAR(m.m[0][1], c.row0.y, 1e-6f);
        EXPECT_NEAR(m.m[1][0], c.row1.x, 1e-6f);
        EXPECT_NEAR(m.m[1][1], c.row1.y, 1e-6f);
        // The turn stays in the plane: z is kept as it is and the matrix moves nothing.
        EXPECT_EQ(m.m[2][2], 1.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][2], 0.0f);
        EXPECT_EQ(m.m[3][0], 0.0f);
    }
}

// The coefficients of the cubic through (0, v0) .. (3, v3), by elimination on the Vandermonde rows.
void stripKindCubicReference(const double v[4], double out[4]) {
    // Four equations with the wanted value as fifth column: row t is 1, t, t^2, t^3 and v[t].
    // Values 0, 1, 4, 9 give the coefficients 0, 0, 1, 0, that is t^2. Doubles keep the
    // reference's own rounding far below the tolerance used on the f32 result.
    double a[4][5];
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < 4; ++k)
            a[t][k] = std::pow(static_cast<double>(t), k);
        a[t][4] = v[t];
    }
    for (int col = 0; col < 4; ++col) {
        // The row with the largest entry in the column is moved up before dividing, which avoids a
        // division by 0 and keeps the rounding small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        // Clears the column above the pivot as well as below it, so at the end each row has one
        // unknown left and a single division gives its coefficient.
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = a[r][col] / a[col][col];
            // Starts at the pivot's column, since the earlier ones are 0 in the pivot row already;
            // the fifth column is carried along.
            for (int k = col; k < 5; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    for (int k = 0; k < 4; ++k)
        out[k] = a[k][4] / a[k][k];
}

// Row k of the matrix holds the coefficient of t^k, x in column 0 and y in column 1, with the
// curve meeting the four points at t = 0, 1, 2 and 3. The sets are a parabola, points with large
// jumps, and four equal points, for which all but the constant row have to vanish.
TEST(Effect2DStripCubicTest, CoefficientsAreTheCubicThroughTheFourPoints) {
    const Float2 sets[][4] = {
        {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 4.0f}, {3.0f, 9.0f}},
        {{10.5f, -3.0f}, {12.0f, 7.25f}, {-4.0f, 2.0f}, {30.0f, -18.5f}},
        {{5.0f, 5.0f}, {5.0f, 5.0f}, {5.0f, 5.0f}, {5.0f, 5.0f}},
    };
    for (const auto& points : sets) {
        // The second form, as the strip ends use it: the first point through its own pointer.
        const Float2 mirrored = {2.0f * points[0].x - points[1].x, 2.0f * points[0].y - points[1].y};
        // The same four points laid out in a row for the reference. The mirrored point lies as far
        // before the first point as the second lies after it: for (0, 0) and (1, 1) it is (-1,
        // -1).
        const Float2 withMirror[4] = {mirrored, points[0], points[1], points[2]};
        const Matrix44 forms[2] = {cubicThroughFourPoints(points),
                                   cubicThroughFourPoints(&mirrored, &points[0], &points[1], &points[2])};
        const Float2* inputs[2] = {points, withMirror};
        for (u32 form = 0; form < 2; ++form) {
            SCOPED_TRACE(testing::Message() << "form " << form << " first point " << inputs[form][0].x);
            const Matrix44& c = forms[form];
            for (u32 axis = 0; axis < 2; ++axis) {
                double v[4];
                for (u32 i = 0; i < 4; ++i)
                    v[i] = axis == 0 ? inputs[form][i].x : inputs[form][i].y;
                double want[4];
                stripKindCubicReference(v, want);
                // The tolerance grows with the coefficient, because the f32 result loses absolute
                // precision as the values get larger.
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_NEAR(c.m[k][axis], want[k], 1e-4 * (1.0 + std::fabs(want[k])))
                        << "axis " << axis << " c" << k;
            }
            for (u32 k = 0; k < 4; ++k) {
                EXPECT_EQ(c.m[k][2], 0.0f);
                EXPECT_EQ(c.m[k][3], 0.0f);
            }
        }
    }
}

// For a track, the last value may go below 0 before its last key, and each kind of value answers
// in its own way: the template scale and width B are held at 0, while the line's length goes
// negative and its points pass to the other side.
TEST_F(Effect2DStripKindTest, ShapeTracksDriveScaleAngleLengthAndWidthB) {
    // Each row builds its block (points first: tracks go after the block's end) and says where
    // point i sits at age a, or, for the ribbon, what width B is.
    using Setup = void (*)(E2DBlock&, u32 shape);
    using Point = Float2 (*)(f32 age, u32 i);
    const struct {
        const char* what;
        StripKindLayout layout;
        u32 mode;
        Setup setup;
        // Lambdas without captures turn into these plain pointers, so a row computes its points
        // from the age and index alone.
        Point point;   // null: the ribbon row, checked by width B
        u32 trackFlag; // set by the animated track
        u32 speedFlag; // set by a speed the row gives, or 0
    } cases[] = {
        {"template scale track, animated", kStripKindStrip, 1,
         [](E2DBlock& b, u32 shape) {
             // The points (1, 0) and (0, 1) show scale x and scale y apart from each other. The
             // track goes from (1, 2) to (9, -6) over 8 ages, which is one step up in x and one
             // down in y per age.
             b.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
             b.f32At(shape + E2DStripShape::kTemplatePoints + 12, 1.0f);
             b.u32At(shape + E2DStripShape::kTemplateScaleTrack,
                     b.vec2Track(0, {{0, 1.0f, 0.0f, 2.0f, 0.0f}, {8, 9.0f, 0.0f, -6.0f, 0.0f}}));
         },
         // Scale (1 + a, 2 - a), y held at 0 once the track goes below.
         [](f32 a, u32 i) {
             return i == 0 ? Float2{1.0f + a, 0.0f} : Float2{0.0f, std::max(0.0f, 2.0f - a)};
         },
         E2DTrack::kSizeAnimated, 0},
        {"template scale track at birth, then its speeds", kStripKindStrip, 1,
         [](E2DBlock& b, u32 shape) {
             b.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
             b.f32At(shape + E2DStripShape::kTemplatePoints + 12, 1.0f);
             // The track is read once at birth and gives the scale (2, 3); from there the speed
             // takes over, so y is 2.5 at age 1 and 0.5 at age 5, still above 0.
             b.f32Pair(shape + E2DStripShape::kTemplateScaleYSpeed, -0.5f, 0.0f);
             b.u32At(shape + E2DStripShape::kTemplateScaleTrack,
                     b.vec2Track(kKeyTrackEvaluateAtBirth, {{0, 2.0f, 0.0f, 3.0f, 0.0f}}));
         },
         [](f32 a, u32 i) {
             return i == 0 ? Float2{2.0f, 0.0f} : Float2{0.0f, 3.0f - 0.5f * a};
         },
         0, E2DTrack::kSizeSpeed},
        {"template angle track", kStripKindRibbon, 1,
         [](E2DBlock& b, u32 shape) {
             b.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f);
             b.f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
             b.f32At(shape + E2DStripShape::kTemplatePoints, 1.0f);
             b.f32At(shape + E2DStripShape::kTemplatePoints + 12, 1.0f);
             // Rises by 0.5 per age. The scales above have to be set, as a template scale left at
             // 0 would put both points on the origin and hide the turn.
             b.u32At(shape + E2DStripShape::kTemplateAngleTrack, b.floatTrack(0, {{0, 0.0f}, {8, 4.0f}}));
         },
         [](f32 a, u32 i) { return stripKindRotated(0.5f * a, i == 0 ? 1.0f : 0.0f, i == 0 ? 0.0f : 1.0f); },
         E2DTrack::kRotationAnimated, 0},
        {"line length track: no clamp and no end below 0", kStripKindLine, 2,
         [](E2DBlock& b, u32 shape) {
             // Falls by 1 per age. At age 3 the length is -1 and the last of the three points
             // stands at x = -1, while a speed reaching the same length would have ended the
             // particle.
             b.u32At(shape + E2DStripShape::kLineLengthTrack, b.floatTrack(0, {{0, 2.0f}, {8, -6.0f}}));
         },
         [](f32 a, u32 i) {
             return Float2{(2.0f - a) * 0.5f * static_cast<f32>(i), 0.0f};
         },
         E2DTrack::kLengthAnimated, 0},
        {"line angle track", kStripKindLine, 2,
         [](E2DBlock& b, u32 shape) {
             b.f32Pair(shape + E2DStripShape::kLineLength, 2.0f, 0.0f);
             b.u32At(shape + E2DStripShape::kLineAngleTrack, b.floatTrack(0, {{0, 0.0f}, {8, 4.0f}}));
         },
         [](f32 a, u32 i) { return stripKindRotated(0.5f * a, static_cast<f32>(i), 0.0f); },
         E2DTrack::kRotationAnimated, 0},
        {"ribbon width B track, separate", kStripKindRibbon, 0,
         [](E2DBlock& b, u32) {
             // Makes width B separate, without which its track would not be used. Width A is set
             // to a steady 1 so that it neither ends the particle nor hides a mix-up of the two
             // widths.
             b.u32At(E2DParticle::kRibbonOptions, 0x00010000u);
             b.f32Pair(E2DParticle::kWidthA, 1.0f, 0.0f);
             b.u32At(E2DParticle::kWidthBTrack, b.floatTrack(0, {{0, 2.0f}, {8, -6.0f}}));
         },
         nullptr, E2DTrack::kWidthBAnimated, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Three points give the line a middle one to check the spacing by; the template rows fill
        // exactly two points.
        const u32 points = c.mode == 2 ? 3u : 2u;
        E2DBlock particle = stripKindParticle(c.layout, c.mode, points, 1.0f);
        c.setup(particle, c.layout.shapeAt);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        // A flag of 0 asks nothing.
        EXPECT_EQ(p->mTrackFlags & c.trackFlag, c.trackFlag);
        // With a flag of 0 both sides are 0 and the check passes, so a row states only the flags
        // it expects to be set.
        EXPECT_EQ(p->mTrackFlags & c.speedFlag, c.speedFlag);
        // Past the age where the tracks go below 0, before their last key.
        for (u32 step = 0; step < 5; ++step) {
            // Checked before p is read in each pass: a value below 0 that came from a track must
            // not have ended the particle.
            ASSERT_EQ(element->firstParticle(), p);
            const u32 slot = p->writeSlot();
            const f32 age = static_cast<f32>(p->mAge);
            if (c.point != nullptr) {
                const Effect2DStripState state = stripOf(element, p);
                for (u32 i = 0; i < points; ++i)
                    expectStripKindPoint(state.points(slot)[i], c.point(age, i), "shape", i);
            } else {
                const auto* r = static_cast<const Effect2DRibbonParticle*>(p);
                EXPECT_NEAR(r->mWidthA[slot], 1.0f, kStripKindTolerance);
                EXPECT_NEAR(r->mWidthB[slot], std::max(0.0f, 2.0f - age), kStripKindTolerance);
            }
            element->update();
        }
    }
}

// A pattern of `frames` frames over bytes of the test's own, bound in place of the element's one
// until it goes.
struct StripKindPatterns {
    // Stands in for an animation's body. The frame count is a u16 at byte 4 and the rest stays 0;
    // the tests using it read frame numbers and no cells.
    alignas(16) u8 bytes[64] = {};
    rEffectAnim anim;
    Effect2DElementInfo& info;
    // What the element was bound to before, put back by the destructor.
    cResource* bound;
    StripKindPatterns(Effect2DElementInfo& elementInfo, u16 frames) : info(elementInfo) {
        std::memcpy(bytes + 4, &frames, sizeof frames);
        anim.mpBody = bytes;
        anim.mBodySize = sizeof bytes;
        // The binding is changed after the element has started, so the start still sees the
        // animation named in the block, and the steps from then on play the frame count given
        // here.
        bound = std::exchange(info.mpEffectAnim, &anim);
    }
    ~StripKindPatterns() {
        // The binding is restored before the local animation goes, so the element info does not
        // keep a pointer to it. The body pointer is cleared because the bytes belong to this
        // struct and are not the resource's to release.
        info.mpEffectAnim = bound;
        anim.mpBody = nullptr;
        anim.mBodySize = 0;
    }
    // A copy would point at the bytes of the first object and restore the binding a second time.
    StripKindPatterns(const StripKindPatterns&) = delete;
    StripKindPatterns& operator=(const StripKindPatterns&) = delete;
};

// Starting at frame 1 of 3 and moving one frame per step, the pattern reads 1 at birth, 2 at age 1
// and meets its end at age 2. With the end reported the particle ends there; without it the frame
// is held just below 3 and the particle lives on.
TEST_F(Effect2DStripKindTest, RibbonsAndStripsPlayTheirPatternToItsEnd) {
    for (const StripKindLayout& layout : {kStripKindRibbon, kStripKindStrip}) {
        for (const bool reportEnd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << layout.kind << (reportEnd ? ", ends" : ", holds"));
            E2DBlock particle = stripKindParticle(layout, 0, 2, 1.0f);
            particle.u8Pair(E2DParticle::kPatternStart, 1, 0);
            particle.u16At(E2DParticle::kPatternFlags,
                           FrameAnimCursor::kPlaying | (reportEnd ? FrameAnimCursor::kReportEnd : 0u));
            particle.f32At(E2DParticle::kPatternStep, 1.0f);
            Effect2DElement* element = play(particle);
            ASSERT_NE(element, nullptr);
            // Made after play(), as it needs the resource's bind record, and before the first
            // update, as birth already reads the pattern. Being local to the pass, it restores the
            // binding before the next play() replaces the resource.
            const StripKindPatterns patterns(mResource.as<rEffect2D>()->mpElementInfoList[0], 3);
            // Born at frame 1 and stepped to 2 in its first step; the next one passes the end.
            auto* p = static_cast<Effect2DPatternParticle*>(stepToParticle(element));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->mFrame[1 - p->writeSlot()], 1.0f);
            EXPECT_EQ(p->mFrame[p->writeSlot()], 2.0f);
            element->update();
            if (reportEnd) {
                EXPECT_EQ(element->firstParticle(), nullptr);
            } else {
                ASSERT_EQ(element->firstParticle(), p);
                EXPECT_NEAR(p->mFrame[p->writeSlot()], 3.0f, 1e-4f); // held just before the end
            }
        }
    }
}

// The particle's own scale follows the same rule as a width or length driven by a speed, for all
// three kinds: the step that brings it to 0 ends the particle.
TEST_F(Effect2DStripKindTest, ScaleSpeedReachingZeroEndsTheParticle) {
    for (const StripKindLayout& layout : {kStripKindRibbon, kStripKindStrip, kStripKindLine}) {
        SCOPED_TRACE(layout.kind);
        // 2, 1, then 0 ends it.
        E2DBlock particle = stripKindParticle(layout, 0, 2, 2.0f);
        // The damping of 1 keeps the speed at -1 in every step, so the scale falls evenly and is 0
        // at age 2.
        particle.f32Pair(E2DParticle::kScaleSpeed, -1.0f, 0.0f).f32At(E2DParticle::kScaleDamping, 1.0f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        const Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        u32 lastAge = 0;
        for (u32 step = 0; step < 5 && element->firstParticle() == p; ++step) {
            lastAge = p->mAge;
            EXPECT_NEAR(p->mScale, 2.0f - static_cast<f32>(p->mAge), kStripKindTolerance);
            element->update();
        }
        EXPECT_EQ(element->firstParticle(), nullptr);
        EXPECT_EQ(lastAge, 1u);
    }
}

// Each call hands out colours and an intensity of its own, so a slot shows which call wrote it.
class StripKindHookUnit : public uEffect2D {
public:
    // Writes two colours without looking at `count`, so it depends on the caller handing over
    // both; the test checks this through mCount. The counter goes up first, so birth writes 1 and
    // the first step 2.
    void particleHook(Effect2DElement*, u32* colors, u32 count, s32* intensity, Float2*) override {
        ++mCalls;
        mCount = count;
        colors[0] = 0xA0000000u + mCalls;
        colors[1] = 0xB0000000u + mCalls;
        *intensity = static_cast<s32>(mCalls);
    }
    u32 mCalls = 0;
    u32 mCount = 0;
};

// The hook runs after the colours are worked out and its values are what the slots keep. Birth's
// results fill both slots, then the first step overwrites its write slot, so the two calls can be
// told apart: 0xA0000001 in one and 0xA0000002 in the other.
TEST_F(Effect2DStripKindTest, ColourHookGetsBothColoursAtBirthAndInEveryStep) {
    for (const StripKindLayout& layout : {kStripKindRibbon, kStripKindStrip, kStripKindLine}) {
        SCOPED_TRACE(layout.kind);
        E2DBlock particle = stripKindParticle(layout, 0, 2, 1.0f);
        particle.u32At(E2DParticle::kColorMode, 0x100u); // hook bits
        // Played once by the fixture to build the resource and to show that the element starts.
        // The hook unit below then plays the same resource; the fixture's own unit is not stepped.
        ASSERT_NE(play(particle), nullptr);
        // Local to the pass, so it is gone before the next play() lets go of the resource it
        // plays.
        StripKindHookUnit unit;
        unit.setEffect2D(mResource.as<rEffect2D>());
        Effect2DElement* element = unit.element(0);
        ASSERT_NE(element, nullptr);
        element->update();
        const Effect2DParticle* p = element->firstParticle();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(unit.mCalls, 2u); // birth and the first step
        EXPECT_EQ(unit.mCount, 2u);
        // Birth's call in both slots; the step's only in its write slot.
        const u32 w = p->writeSlot();
        EXPECT_EQ(p->mFadedA[w], 0xA0000002u);
        EXPECT_EQ(p->mFadedB[w], 0xB0000002u);
        EXPECT_EQ(p->mIntensity[w], 2);
        EXPECT_EQ(p->mFadedA[1 - w], 0xA0000001u);
        EXPECT_EQ(p->mFadedB[1 - w], 0xB0000001u);
        EXPECT_EQ(p->mIntensity[1 - w], 1);
    }
}

// With a point count of 0 the record has no extra part, and the shape is neither built nor
// stepped. The length of 1 with speed -5 would be -4 after one step, so the particle living on
// shows that the shape's ending rule is not reached either.
TEST_F(Effect2DStripKindTest, NoPointsGiveNoStorageAndBuildNothing) {
    for (const StripKindLayout& layout : {kStripKindLine, kStripKindRibbon}) {
        SCOPED_TRACE(layout.kind);
        // A line shape whose length would end the particle at its first step, had it one.
        E2DBlock particle = stripKindParticle(layout, 2, 0, 1.0f);
        particle.f32Pair(layout.shapeAt + E2DStripShape::kLineLength, 1.0f, 0.0f);
        particle.f32Pair(layout.shapeAt + E2DStripShape::kLineLengthSpeed, -5.0f, 0.0f);
        Effect2DElement* element = play(particle);
        ASSERT_NE(element, nullptr);
        // An offset of 0 stands for no extra part, since a real one would come after the base
        // record.
        EXPECT_EQ(element->extraOffset(), 0u);
        // Nothing but the kind's base record and the state of motion kind 0, the kind play() uses
        // when no motion block is given.
        EXPECT_EQ(element->recordSize(), effect2DBaseRecordSize(layout.kind) + effect2DMotionStateSize(0));
        Effect2DParticle* p = stepToParticle(element);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mStripPoints, 0u);
        EXPECT_TRUE(stripOf(element, p).empty());
        for (u32 step = 0; step < 3; ++step) {
            element->update();
            EXPECT_EQ(element->firstParticle(), p);
        }
        // The speed is written in the block, yet the particle must not carry its flag, as there is
        // no shape state a step could apply it to.
        EXPECT_EQ(p->mTrackFlags & (E2DTrack::kLengthSpeed | E2DTrack::kRotationSpeed), 0u);
    }
}

} // namespace
