// The simple effect unit: particles from vertices, element binding and its refusals, the random
// values of a particle and their draw order, the list number, seeds, kill numbers, the timer, the
// class memory of the particles and the property list.
#include "engine/core/math/random.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/simple/tests/simple_effect_test_support.h"
#include "engine/effect/unit/effect_draw_keys.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace simple_effect_test {

using namespace simple_test;
using RT = EffectRandomTable;

// A non-zero code, so that the shifted form in the particle's key can be told from an unset key: 5
// << 5 is 160.
constexpr u32 kSimpleTestKeyCode = 5;

// Snapshots the unit's linked particle list in list order. The pointers are borrowed: a later
// setVertices replaces the particles, so a vector taken before it must not be read after it.
std::vector<const SimpleParticle*> particlesOf(const uSimpleEffect& u) {
    std::vector<const SimpleParticle*> out;
    for (const SimpleParticle* p = u.mpParticleList; p != nullptr; p = p->mpNext)
        out.push_back(p);
    return out;
}

// Adds a ready-made billboard element to the fixture, so that each test writes only the block
// fields it is about.
class SimpleEffectTest : public SimpleEffectFixture {
protected:
    // The callback is captured by value because the stored lambda outlives this call and its
    // parameter. Callbacks that capture a test's locals by reference need list() to run while
    // those locals still exist.
    static SimpleElement billboard(std::function<void(EflBuilder&, u32)> more = {}) {
        SimpleElement e;
        e.particle = [more](EflBuilder& b, u32 at) {
            // The defaults are written before the caller's own fields, so a test can overwrite
            // either of them.
            b.u8At(at, SimpleBlock::kKeyCode, kSimpleTestKeyCode);
            b.f32At(at, SimpleBlock::kScaleBase, 1.0f);
            // Calling an empty std::function throws, so the default argument has to be skipped
            // here.
            if (more)
                more(b, at);
        };
        return e;
    }
};

TEST_F(SimpleEffectTest, EachVertexGivesOneInitialisedParticleAndANewListGivesNewSerials) {
    const std::vector<Vector3> points = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    uSimpleEffect* u = unit(list({billboard()}), vertices(points));
    ASSERT_TRUE(u->isElementBound());
    EXPECT_EQ(u->mParticleNum, 3u);
    EXPECT_EQ(u->mParticleCreateNum, 3u);
    // The size covers the particles now alive, not all those ever made; the second list below
    // leaves it unchanged.
    EXPECT_EQ(u->mParticleBuffSize, 3u * sizeof(SimpleParticle));
    const auto first = particlesOf(*u);
    ASSERT_EQ(first.size(), 3u);
    // Newest first: the list runs from the last vertex back.
    for (u32 i = 0; i < 3; ++i) {
        const SimpleParticle& p = *first[i];
        EXPECT_TRUE(p.initialised());
        // Entry 0 has serial 2 and the position 7, 8, 9 of the last vertex; entry 2 has serial 0
        // and the first vertex.
        EXPECT_EQ(p.mSerial, 2u - i);
        EXPECT_EQ(p.mPosition[0], points[2 - i].x);
        EXPECT_EQ(p.mPosition[1], points[2 - i].y);
        EXPECT_EQ(p.mPosition[2], points[2 - i].z);
        EXPECT_EQ(p.mPosition[3], 0.0f);
    }

    // The same three points again: the old particles go, so the live count is still 3, but the
    // creation count runs on to 6 and the new serials are 5, 4, 3.
    u->setVertices(vertices(points));
    const auto second = particlesOf(*u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(u->mParticleNum, 3u);
    EXPECT_EQ(u->mParticleCreateNum, 6u);
    EXPECT_EQ(u->mParticleBuffSize, 3u * sizeof(SimpleParticle));
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(second[i]->mSerial, 5u - i);

    // Taking the vertices away removes the particles and their bytes. The creation count stays at
    // 6 because it numbers serials rather than living particles.
    u->setVertices(nullptr);
    EXPECT_EQ(u->mpParticleList, nullptr);
    EXPECT_EQ(u->mParticleNum, 0u);
    EXPECT_EQ(u->mParticleBuffSize, 0u);
    EXPECT_EQ(u->mParticleCreateNum, 6u);
}

TEST_F(SimpleEffectTest, AParticlesRandomValuesAreDrawnInTheFixedOrderFromTheSeed) {
    SimpleElement e = billboard([](EflBuilder& b, u32 at) {
        // The start frame's range is inclusive: base 0 and range 3 allow the four frames 0 to 3,
        // hence the modulus 4 further down. The texture index below treats its range as a plain
        // count.
        b.u16At(at, SimpleBlock::kStartFrameBase, 0).u16At(at, SimpleBlock::kStartFrameRange, 3);
        b.u16At(at, SimpleBlock::kAnimFlags, FrameAnimCursor::kPlaying | 0x10);
        b.f32At(at, SimpleBlock::kScalarBase, 1.0f).f32At(at, SimpleBlock::kScalarRange, 0.5f);
        b.u8At(at, SimpleBlock::kTexIndexBase, 1).u8At(at, SimpleBlock::kTexIndexRange, 3);
        b.f32At(at, SimpleBlock::kValueA, 0.5f).f32At(at, SimpleBlock::kValueA + 4, 1.0f);
        b.f32At(at, SimpleBlock::kScaleBase, 2.0f).f32At(at, SimpleBlock::kScaleRange, 4.0f);
        b.f32At(at, SimpleBlock::kValueC, 3.0f).f32At(at, SimpleBlock::kValueC + 4, 2.0f);
    });
    // A single non-negative seed is used as it is, so the table positions of all later draws are
    // known in advance. The cursor moves on before each read, which makes 101 the first position.
    e.seeds = {100};
    uSimpleEffect* u = unit(list({e}), vertices({{0, 0, 0, 0}}), false);
    const SimpleParticle* p = u->mpParticleList;
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->initialised());
    EXPECT_EQ(u->mSeed, 100u);

    // 101 start frame, 102 the reverse request, 103 the pattern index, 104 the scalar, 105 the
    // texture index, 106-108 rotation, size and shade; the colour (mode 0) draws nothing.
    const u32 start = RT::integerAt(101) % 4;
    // The two flags from the block stay set, and 4 is added only when the low bit of value 102 is
    // set. The draw happens because 0x10 was requested; without such a request every later
    // position would be one lower.
    const u32 flags = FrameAnimCursor::kPlaying | 0x10 | ((RT::integerAt(102) & 1u) != 0 ? 4u : 0u);
    EXPECT_EQ(p->mAnim.mPosition, static_cast<f32>(start));
    EXPECT_EQ(p->mDrawFrame, static_cast<f32>(start));
    EXPECT_EQ(p->mAnim.mFlags, flags);
    // The test animation has four frames, so each start frame from 0 to 3 exists in it.
    EXPECT_EQ(p->mAnim.mFrameCount, 4u);
    // The scalar is kept in 256ths and goes through a signed integer first. A draw of 0.5 would
    // give 1.25 * 256 = 320.
    EXPECT_EQ(p->mScalar, static_cast<u16>(static_cast<s32>((1.0f + RT::floatAt(104) * 0.5f) * 256.0f)));
    // Base 1 with range 3 gives 1, 2 or 3: the modulus is the range itself, unlike the start
    // frame's range plus one.
    EXPECT_EQ(p->mTexIndex, 1u + RT::integerAt(105) % 3);
    // These three follow base + draw * range with consecutive draws. A draw of 0.25 would make the
    // second one 2 + 0.25 * 4 = 3.
    EXPECT_EQ(p->mValue[2], 0.5f + RT::floatAt(106) * 1.0f);
    EXPECT_EQ(p->mValue[3], 2.0f + RT::floatAt(107) * 4.0f);
    EXPECT_EQ(p->mValue[4], 3.0f + RT::floatAt(108) * 2.0f);
    EXPECT_EQ(p->mColor, 0xFFFFFFFFu);
    EXPECT_EQ(p->mKey[0], kSimpleTestKeyCode << 5);
    EXPECT_EQ(p->mKey[1], u->mDrawAttr);
    // The cursor rests on the last position read, so eight draws move it from 100 to 108. An
    // added, dropped or swapped draw changes the values that come after it, which is why the order
    // is pinned here.
    EXPECT_EQ(u->mRandomCursor, 108u);
}

TEST_F(SimpleEffectTest, ARangeOfOneDrawsAndTheColourBlendsTheWholePair) {
    // Without flip requests: 1 start frame, 2 pattern index, 3 scalar, 4 colour, 5 texture index.
    constexpr u32 kC0 = 0xFF000000u, kC1 = 0xFF80C0E0u;
    // Eight neighbouring seeds shift the whole sequence one position at a time, so the same rules
    // are checked against different table values.
    for (u32 seed = 0; seed < 8; ++seed) {
        SimpleElement e = billboard([&](EflBuilder& b, u32 at) {
            // Base 1 and range 1 must give 1 or 2. Treating a range of one as a single possible
            // value would always give 1.
            b.u16At(at, SimpleBlock::kStartFrameBase, 1).u16At(at, SimpleBlock::kStartFrameRange, 1);
            b.u8At(at, SimpleBlock::kColorMode, 1);
            b.u32At(at, SimpleBlock::kColorPair, kC0).u32At(at, SimpleBlock::kColorPair + 4, kC1);
            // Only the base is written, so the index has to be 9 for every seed.
            b.u8At(at, SimpleBlock::kTexIndexBase, 9);
        });
        e.seeds = {static_cast<s32>(seed)};
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, 0, 0}}), false);
        const SimpleParticle* p = u->mpParticleList;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mDrawFrame, static_cast<f32>(1 + RT::integerAt(seed + 1) % 2)) << seed;
        // The cursor is set to its state after the start frame, pattern and scalar draws. The
        // helper moves it on before reading, so for seed 0 it starts at 3 and reads position 4.
        u32 colour = 0, cursor = seed + 3;
        pickRandomColor(colour, kC0, kC1, 1, cursor);
        EXPECT_EQ(p->mColor, colour) << seed;
        // Both ends of the pair have alpha 0xFF, so any blend of them keeps it. This check does
        // not lean on the helper that supplied the expected colour.
        EXPECT_EQ(p->mColor >> 24, 0xFFu) << seed;
        EXPECT_EQ(p->mTexIndex, 9u);
    }
    // The start frames above are not all the base.
    u32 odd = 0;
    for (u32 seed = 0; seed < 8; ++seed)
        odd += RT::integerAt(seed + 1) % 2;
    // Guards the loop above: if every draw were even, a start frame that ignored its range would
    // pass there too.
    EXPECT_NE(odd, 0u);
}

TEST_F(SimpleEffectTest, VBInvalidModeGivesEveryParticleTextureIndexZero) {
    SimpleElement e = billboard([](EflBuilder& b, u32 at) {
        // The base is well away from 0, so an index of 0 can only come from the mode and not from
        // a draw.
        b.u8At(at, SimpleBlock::kTexIndexBase, 9).u8At(at, SimpleBlock::kTexIndexRange, 3);
    });
    rEffectList* l = list({e});
    for (const bool invalid : {false, true}) {
        mUnits.push_back(std::make_unique<uSimpleEffect>());
        uSimpleEffect* u = mUnits.back().get();
        // The mode is set before the list and the vertices arrive, so it is already in force when
        // the particles get their values. That is why the unit is built by hand here.
        u->setFlag(uBaseEffect::kModeVBInvalid, invalid);
        u->setEffectList(l);
        u->setVertices(vertices({{0, 0, 0, 0}, {1, 0, 0, 0}}));
        for (const SimpleParticle* p : particlesOf(*u)) {
            // Base 9 and range 3 give 9 to 11 when the mode is off, whereas the mode forces 0
            // whatever the block says.
            if (invalid)
                EXPECT_EQ(p->mTexIndex, 0u);
            else
                EXPECT_GE(p->mTexIndex, 9u);
        }
    }
}

TEST_F(SimpleEffectTest, PolygonAndSizeBillboardValuesTakeTheScaleAndThePivotFactors) {
    auto values = [](EflBuilder& b, u32 at) {
        // Ranges 0: each value is its base, whatever the random draws.
        b.f32At(at, SimpleBlock::kValueA, 0.25f).f32At(at, SimpleBlock::kValueB, 0.5f);
        // One set of fields serves both kinds; each kind reads the ones it needs and is expected
        // to ignore the others.
        b.f32At(at, SimpleBlock::kValueC, 3.0f).f32At(at, SimpleBlock::kScaleBase, 2.0f);
        b.f32At(at, SimpleBlock::kSizeHeight, 5.0f);
        b.f32At(at, SimpleBlock::kPolygonWidth, 6.0f).f32At(at, SimpleBlock::kPolygonHeight, 7.0f);
        b.f32At(at, SimpleBlock::kPolygonBits, 0.25f).f32At(at, SimpleBlock::kSizePivotY, 0.75f);
    };
    // The polygon is given no animation at all, which it allows, while the size billboard must
    // have one.
    SimpleElement polygon{uSimpleEffect::kKindPolygon, {1}, nullptr, values};
    SimpleElement sized{uSimpleEffect::kKindSizeBillboard, {1}, kSimpleAnimName, values};
    // Polygon: the width is 6 * 2 = 12 and the height 7 * 2 = 14. Size billboard: the height is 5
    // * 2 = 10, and the pivots are fractions of the final size, 0.25 * 6 = 1.5 and 0.75 * 10 =
    // 7.5.
    struct Case {
        SimpleElement element;
        f32 expected[5];
    } cases[] = {
        {polygon, {0.25f, 0.5f, 3.0f, 12.0f, 14.0f}},
        {sized, {0.25f * 6.0f, 0.75f * 10.0f, 0.25f, 6.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        uSimpleEffect* u = unit(list({c.element}), vertices({{0, 0, 0, 0}}), false);
        ASSERT_TRUE(u->isElementBound()) << c.element.kind;
        const SimpleParticle* p = u->mpParticleList;
        ASSERT_NE(p, nullptr);
        for (u32 k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(p->mValue[k], c.expected[k]) << c.element.kind << " value " << k + 1;
    }
}

TEST_F(SimpleEffectTest, VerticesBeforeTheListStayUninitialisedUntilTheFirstMove) {
    mUnits.push_back(std::make_unique<uSimpleEffect>());
    uSimpleEffect* u = mUnits.back().get();
    // The particles are made from the vertices at once, but with no element bound there is nothing
    // to take their values from. The unit records that as a pending reinitialisation.
    u->setVertices(vertices({{0, 0, -10, 0}, {1, 0, -10, 0}}));
    EXPECT_TRUE(u->isReinitPending());
    for (const SimpleParticle* p : particlesOf(*u))
        EXPECT_FALSE(p->initialised());

    // Binding the element does not fill in the waiting particles; that is left to the next move.
    u->setEffectList(list({billboard()}));
    ASSERT_TRUE(u->isElementBound());
    for (const SimpleParticle* p : particlesOf(*u))
        EXPECT_FALSE(p->initialised());
    // A draw between the binding and the first move must skip particles that have no values yet,
    // so no command is recorded.
    drawUnit(u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);

    u->move();
    EXPECT_FALSE(u->isReinitPending());
    for (const SimpleParticle* p : particlesOf(*u))
        EXPECT_TRUE(p->initialised());
    // The late initialisation must not count or allocate the particles a second time.
    EXPECT_EQ(u->mParticleNum, 2u);
    EXPECT_EQ(u->mParticleBuffSize, 2u * sizeof(SimpleParticle));
    drawUnit(u);
    // Each initialised billboard particle gives one draw command.
    EXPECT_EQ(mRecorder.commandCount(), 2u);
}

TEST_F(SimpleEffectTest, AListNumberPastTheLastElementWrapsToTheFirstOrTheLast) {
    // Element n has seed n + 1: the seed shows which element is bound.
    std::vector<SimpleElement> elements = {billboard(), billboard(), billboard()};
    for (u32 n = 0; n < 3; ++n)
        elements[n].seeds = {static_cast<s32>(n + 1)};
    rEffectList* three = list(elements);
    // The outcome depends on the current number. From the last element, 2, a request for 5 goes
    // round to 0. From element 0, both 3 and UINT_MAX, which is what one step down from 0 becomes,
    // land on 2. Numbers inside the list are taken as given.
    struct Case {
        u32 from;
        u32 to;
        u32 expected;
    } cases[] = {{2, 5, 0}, {0, UINT_MAX, 2}, {0, 3, 2}, {1, 2, 2}, {2, 0, 0}};
    for (const Case& c : cases) {
        uSimpleEffect* u = unit(three, nullptr, false);
        // The starting number is set and asserted first, because the same request gives different
        // answers from different elements.
        u->setListNo(c.from);
        ASSERT_EQ(u->getListNo(), c.from);
        u->setListNo(c.to);
        EXPECT_EQ(u->getListNo(), c.expected) << c.from << " -> " << c.to;
        EXPECT_TRUE(u->isElementBound());
        // The seed is read from the element, so this shows that the change of number also bound
        // the new element: number 2 has seed 3.
        EXPECT_EQ(u->mSeed, c.expected + 1) << c.from << " -> " << c.to;
    }
    // Without a list there is only element 0.
    mUnits.push_back(std::make_unique<uSimpleEffect>());
    uSimpleEffect* bare = mUnits.back().get();
    // The number is not remembered for a list that may come later; it falls to 0 at once.
    bare->setListNo(4);
    EXPECT_EQ(bare->getListNo(), 0u);
}

TEST_F(SimpleEffectTest, ElementsItCannotDrawAreRefusedWithTheSetupErrorAndDrawNothing) {
    SimpleElement polyline = billboard();
    // This kind is none of the three this unit binds: billboard, size billboard and polygon.
    polyline.kind = 1;
    SimpleElement brokenAnim = billboard();
    brokenAnim.anim = kSimpleMissingAnim;
    SimpleElement polygonWithoutAnim = billboard();
    polygonWithoutAnim.kind = uSimpleEffect::kKindPolygon;
    polygonWithoutAnim.anim = nullptr;
    // A polygon needs no animation, but one that failed to bind leaves the element unusable.
    SimpleElement polygonBrokenAnim = polygonWithoutAnim;
    polygonBrokenAnim.anim = kSimpleMissingAnim;
    // Bound first, so that a refusal has something to clear.
    SimpleElement earlier =
        billboard([](EflBuilder& b, u32 at) { b.u8At(at, SimpleBlock::kPrimSelector, 2); });
    // With selector 2 this gives a seed and a primitive type, 9 and 18, that both differ from the
    // cleared state, so leftovers of the earlier element would show.
    earlier.seeds = {9};
    rEffectList* earlierList = list({earlier});
    // Each case replaces a bound element with its own and states whether the new one may bind.
    struct Case {
        const char* what;
        SimpleElement element;
        bool bound;
    } cases[] = {
        {"Polyline", polyline, false},
        {"Billboard whose animation failed", brokenAnim, false},
        {"Polygon whose animation failed", polygonBrokenAnim, false},
        {"Polygon without an animation", polygonWithoutAnim, true},
    };
    for (const Case& c : cases) {
        uSimpleEffect* u = unit(earlierList, vertices({{0, 0, -10, 0}}));
        // Without this precondition the default primitive type checked after a refusal could
        // simply never have been changed.
        ASSERT_EQ(u->mPrimType, 18u) << c.what;
        u->setEffectList(list({c.element}));
        u->move();
        EXPECT_EQ(u->isElementBound(), c.bound) << c.what;
        // The error flag must mirror the binding both ways: set on refusal, and clear for the
        // polygon that needs no animation.
        EXPECT_EQ(u->hasFlag(uBaseEffect::kErrorSetup), !c.bound) << c.what;
        // Binding again on the same element has to return the same answer, so a refusal is not a
        // state that a retry slips past.
        EXPECT_EQ(u->bindElement(), c.bound) << c.what;
        if (!c.bound) {
            // A refusal puts the kind, primitive type and seed back to their unbound values
            // instead of keeping those of the previous element.
            EXPECT_EQ(u->mKind, uSimpleEffect::kKindNone) << c.what;
            EXPECT_EQ(u->mPrimType, uSimpleEffect::kPrimDefault) << c.what;
            EXPECT_EQ(u->mSeed, 0u) << c.what;
        }
        drawUnit(u);
        // The vertex is still set after a refusal, so the missing command comes from the unbound
        // element and not from a lack of particles.
        EXPECT_EQ(mRecorder.commandCount(), c.bound ? 1u : 0u) << c.what;
    }

    // A list number the new list does not reach.
    uSimpleEffect* u = unit(list({billboard(), billboard(), billboard()}), nullptr, false);
    // Number 2 is valid in the list of three, but the next list has only element 0. Replacing the
    // list does not wrap the number as setListNo does; the binding fails instead.
    u->setListNo(2);
    ASSERT_TRUE(u->bindElement());
    u->setEffectList(earlierList);
    EXPECT_FALSE(u->isElementBound());
    EXPECT_TRUE(u->hasFlag(uBaseEffect::kErrorSetup));
    EXPECT_FALSE(u->bindElement());
}

TEST_F(SimpleEffectTest, TheKindAndTheBlockPickTheDrawRoutineAndThePrimitiveType) {
    // Each kind owns a pair of draw variants, the second one for its other form: billboard 0 and
    // 1, polygon 2 and 3, size billboard 4 and 5. The selector maps 0 to 16, 1 to 20, 2 to 18 and
    // 3 to 14; 4 and 255 show that larger values fall back to 16.
    struct Case {
        u32 kind;
        u32 flags;
        u32 polygonBits;
        u8 selector;
        u8 variant;
        u8 primType;
    } cases[] = {
        {uSimpleEffect::kKindBillboard, 0, 0, 0, 0, 16},
        {uSimpleEffect::kKindBillboard, SimpleBlock::kFlagSecondForm, 0, 1, 1, 20},
        {uSimpleEffect::kKindSizeBillboard, 0, 0, 2, 4, 18},
        {uSimpleEffect::kKindSizeBillboard, SimpleBlock::kFlagSecondForm, 0, 3, 5, 14},
        // Only bits 20-23 of the draw word pick the axes form.
        {uSimpleEffect::kKindPolygon, 0, 1u << 19, 4, 2, 16},
        {uSimpleEffect::kKindPolygon, 0, 1u << 20, 255, 3, 16},
        {uSimpleEffect::kKindPolygon, 0, 1u << 23, 0, 3, 16},
        {uSimpleEffect::kKindPolygon, 0, 1u << 24, 0, 2, 16},
    };
    for (const Case& c : cases) {
        SimpleElement e = billboard([&](EflBuilder& b, u32 at) {
            b.u32At(at, SimpleBlock::kFlags, c.flags);
            b.u32At(at, SimpleBlock::kPolygonBits, c.polygonBits);
            b.u8At(at, SimpleBlock::kPrimSelector, c.selector);
        });
        e.kind = c.kind;
        uSimpleEffect* u = unit(list({e}), nullptr, false);
        ASSERT_TRUE(u->isElementBound()) << c.kind;
        EXPECT_EQ(u->mKind, c.kind);
        EXPECT_EQ(u->mDrawVariant, c.variant) << c.kind << " bits " << c.polygonBits;
        // The selector is widened for the message because a u8 would be streamed as a character.
        EXPECT_EQ(u->mPrimType, c.primType) << "selector " << u32{c.selector};
    }
    // No flags, no position word, no third texture, no texture index: no draw attributes at all.
    uSimpleEffect* plain = unit(list({billboard()}), nullptr, false);
    EXPECT_EQ(plain->mDrawAttr, 0u);
}

TEST_F(SimpleEffectTest, BillboardFormsWithoutAPatternResourceAreRefused) {
    for (const u32 kind : {u32{uSimpleEffect::kKindBillboard}, u32{uSimpleEffect::kKindSizeBillboard}}) {
        SimpleElement e = billboard();
        e.kind = kind;
        rEffectList* l = list({e});
        EffectElementInfo* info = l->getElementInfo(0);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->mpEffectAnim, nullptr);
        // The element's record as if its animation were never bound; put back for the release.
        rEffectAnim* bound = info->mpEffectAnim;
        // Up to the line that restores the pointer only EXPECT checks are used. A failed ASSERT
        // would return from the test and leave the list with a null animation pointer when it is
        // released.
        info->mpEffectAnim = nullptr;
        uSimpleEffect* u = unit(l, vertices({{0, 0, -10, 0}}));
        EXPECT_FALSE(u->isElementBound()) << kind;
        EXPECT_TRUE(u->hasFlag(uBaseEffect::kErrorSetup)) << kind;
        // The unit has a vertex but no element, so drawing it must be harmless and record nothing.
        drawUnit(u);
        EXPECT_EQ(mRecorder.commandCount(), 0u) << kind;
        info->mpEffectAnim = bound;
    }
}

TEST_F(SimpleEffectTest, AVertexCountPastTheBodyIsCutToTheVerticesItHolds) {
    // The resource claims 1000 vertices while its body holds two. Following the claimed count
    // would read past the end of the body.
    uSimpleEffect* u = unit(list({billboard()}), vertices({{1, 1, 1, 0}, {2, 2, 2, 0}}, 1000));
    EXPECT_EQ(u->mParticleNum, 2u);
    EXPECT_EQ(u->mParticleCreateNum, 2u);
    const auto all = particlesOf(*u);
    ASSERT_EQ(all.size(), 2u);
    // Newest first again: the second vertex leads, which shows that both real vertices were read
    // in order before the cut.
    EXPECT_EQ(all[0]->mPosition[0], 2.0f);
    EXPECT_EQ(all[1]->mPosition[0], 1.0f);
}

TEST_F(SimpleEffectTest, TwoUnitsOfTheSameElementSeedAndVerticesDrawTheSameBytes) {
    // Start frame, size, rotation and colour are all given something to vary over; with fixed
    // values the two drawings would match even if the random sequences differed.
    SimpleElement e = billboard([](EflBuilder& b, u32 at) {
        b.u16At(at, SimpleBlock::kStartFrameRange, 3);
        b.u16At(at, SimpleBlock::kAnimFlags, 0x410);
        b.f32At(at, SimpleBlock::kScaleRange, 3.0f).f32At(at, SimpleBlock::kValueA + 4, 2.0f);
        b.u8At(at, SimpleBlock::kColorMode, 0x11);
        b.u32At(at, SimpleBlock::kColorPair, 0xFF000000u);
    });
    rEffectList* l = list({e});
    rVertices* points = vertices({{0, 0, -10, 0}, {1, 0, -12, 0}, {-1, 2, -14, 0}});
    std::vector<std::vector<u8>> drawn;
    for (u32 n = 0; n < 2; ++n) {
        uSimpleEffect* u = unit(l, points);
        drawUnit(u);
        // The count is 3 in both passes, so a recording holds one drawing only. The bytes are
        // therefore copied out before the next unit is drawn.
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        std::vector<u8> bytes;
        for (u32 i = 0; i < 3; ++i) {
            const auto* v = static_cast<const u8*>(mRecorder.command(i).mpVertices);
            bytes.insert(bytes.end(), v, v + kParticleQuadBytes);
            // The flag and state words join the vertex bytes, so a difference in how a quad is
            // drawn fails the comparison as well as one in its shape.
            const u32 words[2] = {mRecorder.command(i).mFlags, mRecorder.command(i).mState};
            bytes.insert(bytes.end(), reinterpret_cast<const u8*>(words),
                         reinterpret_cast<const u8*>(words + 2));
        }
        drawn.push_back(bytes);
    }
    EXPECT_EQ(drawn[0], drawn[1]);
}

// The scalar is its value in 256ths, truncated; a value past the integers (2^31 included) or not
// a number gives the most negative one, whose low half is 0.
TEST_F(SimpleEffectTest, AScalarPastTheIntegersIsZero) {
    // 100 * 256 is 25600. -0.5 gives -128, whose low 16 bits are 0xFF80. 8388607.5 gives
    // 0x7FFFFF80, still an integer, with the same low half; 8388608 gives exactly 2^31, one past
    // the largest. C++ leaves such a conversion undefined, so the unit needs a fixed result of its
    // own.
    const struct Case {
        f32 base;
        u16 expected;
    } cases[] = {{100.0f, 25600}, {-0.5f, static_cast<u16>(-128)}, {8388607.5f, static_cast<u16>(0x7FFFFF80)},
                 {8388608.0f, 0}, {1e30f, 0}, {std::numeric_limits<f32>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SimpleElement e = billboard([&](EflBuilder& b, u32 at) {
            // A range of 0 keeps the random draw out of the scalar, so the base alone decides it.
            b.f32At(at, SimpleBlock::kScalarBase, c.base).f32At(at, SimpleBlock::kScalarRange, 0.0f);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, 0, 0}}), false);
        ASSERT_NE(u->mpParticleList, nullptr);
        EXPECT_EQ(u->mpParticleList->mScalar, c.expected) << c.base;
    }
}

TEST_F(SimpleEffectTest, SeedsComeFromTheListOrFreshFromTheEffectSystem) {
    SimpleElement negative = billboard();
    negative.seeds = {-1};
    SimpleElement three = billboard();
    three.seeds = {10, 20, 30};
    rEffectList* negativeList = list({negative});
    rEffectList* threeList = list({three});

    mUnits.push_back(std::make_unique<uSimpleEffect>());
    uSimpleEffect* u = mUnits.back().get();
    u->setFlag(uBaseEffect::kModeEventMode, true);
    // Fixes the next random number of the effect system. A seed of -1 asks for a fresh one, of
    // which the low 12 bits are kept: 0x1234 becomes 0x234.
    mScope->nextRandom(0x1234);
    u->setEffectList(negativeList);
    EXPECT_EQ(u->mSeed, 0x234u);
    // The cursor starts at the seed, and the particles' draws count on from there.
    EXPECT_EQ(u->mRandomCursor, 0x234u);
    // Every binding draws again.
    mScope->nextRandom(0x0567);
    u->setEffectList(negativeList);
    EXPECT_EQ(u->mSeed, 0x567u);

    // Two seeds or more: one of them by a random number.
    mScope->nextRandom(4);
    // The random number modulo the seed count picks the entry: 4 % 3 is 1, so the second seed, 20.
    u->setEffectList(threeList);
    EXPECT_EQ(u->mSeed, 20u);
    SimpleElement two = billboard();
    two.seeds = {10, 20};
    mScope->nextRandom(5);
    // With two seeds, 5 % 2 is 1, again the second one.
    u->setEffectList(list({two}));
    EXPECT_EQ(u->mSeed, 20u);

    // One seed is taken without a pick, and only a negative one draws; a generator whose numbers
    // differ from draw to draw shows how many were taken.
    struct Case {
        s32 seed;
        u32 draws;
    } cases[] = {{-1, 1}, {0, 0}, {5, 0}};
    for (const Case& c : cases) {
        SimpleElement one = billboard();
        one.seeds = {c.seed};
        rEffectList* oneList = list({one});
        (*mScope)->mRandom.seed(99);
        // A copy of the seeded generator yields the same sequence without disturbing the effect
        // system's own.
        XorShiftRandom reference = (*mScope)->mRandom;
        const u32 first = reference.next();
        u->setEffectList(oneList);
        const u32 expected = c.seed < 0 ? first & 0xFFFu : static_cast<u32>(c.seed);
        EXPECT_EQ(u->mSeed, expected) << c.seed;
        EXPECT_EQ(u->mRandomCursor, expected) << c.seed;
        // If the binding took nothing, the system's next number is still the first of the
        // sequence; if it took one, it is the second.
        const u32 next = c.draws == 0 ? first : reference.next();
        EXPECT_EQ((*mScope)->mRandom.next(), next) << c.seed << ": random numbers taken";
    }
}

TEST_F(SimpleEffectTest, AKillNumberInTheRangeKillsOrSleepsAndZeroNeverEnds) {
    (*mScope)->mKillNoMin = 0;
    (*mScope)->mKillNoMax = 0xFFFF;
    // The range 0 to 0xFFFF contains zero, so living through three moves shows that a kill number
    // of zero is exempt, not merely outside the range.
    uSimpleEffect* never = unit(list({billboard()}), vertices({{0, 0, -10, 0}}));
    for (u32 i = 0; i < 3; ++i)
        never->move();
    EXPECT_EQ(never->getBeFlag(), cUnit::kBeCreated);
    EXPECT_FALSE(never->getSleepMode());

    (*mScope)->mKillNoMin = 3;
    (*mScope)->mKillNoMax = 5;
    // Both ends of the range 3 to 5 count: 3 and 5 end the unit, 2 and 6 leave it running. In
    // scheduler mode the unit goes to sleep instead of being killed, so it can still be used.
    struct Case {
        u32 killNo;
        bool scheduler;
        bool killed;
        bool sleeps;
    } cases[] = {
        {2, false, false, false}, {3, false, true, false}, {5, true, false, true}, {6, true, false, false}};
    for (const Case& c : cases) {
        uSimpleEffect* u = unit(list({billboard()}), vertices({{0, 0, -10, 0}}), false);
        u->setKillNo(c.killNo);
        u->setFlag(uBaseEffect::kModeScheduler, c.scheduler);
        u->move();
        EXPECT_EQ(u->getBeFlag() == cUnit::kBeKill, c.killed) << c.killNo;
        EXPECT_EQ(u->getSleepMode(), c.sleeps) << c.killNo;
    }
}

TEST_F(SimpleEffectTest, TheTimerCountsTheStepsUnlessItIsControlledFromOutside) {
    uSimpleEffect* free = unit(list({billboard()}), nullptr, false);
    // The loop frames apply to the first move only: that one takes the timer to 3, and the two
    // after it add one step each, giving 5.
    free->setLoopFrame(3);
    free->move();
    EXPECT_EQ(free->mTimer, 3u); // the first frame runs the loop frames
    free->move();
    free->move();
    EXPECT_EQ(free->mTimer, 5u);

    uSimpleEffect* held = unit(list({billboard()}), nullptr, false);
    held->setTimer(40);
    EXPECT_EQ(held->mTimer, 0u); // not taken outside timer control
    // The mode has to come before the value, since setTimer ignores its argument while the mode is
    // off. With it on, the moves no longer advance the timer.
    held->setFlag(uBaseEffect::kModeTimerControl, true);
    held->setTimer(40);
    for (u32 i = 0; i < 3; ++i)
        held->move();
    EXPECT_EQ(held->mTimer, 40u);
}

TEST_F(SimpleEffectTest, TheAnimationStepsByTheSpeedAndHoldsItsEnd) {
    SimpleElement e = billboard([](EflBuilder& b, u32 at) {
        b.u16At(at, SimpleBlock::kAnimFlags, FrameAnimCursor::kPlaying);
        b.f32At(at, SimpleBlock::kAnimSpeed, 1.5f);
    });
    uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}), false);
    // The moves update the particle in place, so this pointer stays good for the whole loop.
    const SimpleParticle* p = u->mpParticleList;
    ASSERT_NE(p, nullptr);
    // Steps of 1.5 from 0 reach 1.5 and 3.0. The next would be 4.5, past the four frames, so the
    // position stops within the last frame and stays there on later moves.
    const f32 expected[] = {1.5f, 3.0f, 3.0f + FrameAnimCursor::kEndFraction,
                            3.0f + FrameAnimCursor::kEndFraction};
    for (const f32 frame : expected) {
        u->move();
        EXPECT_FLOAT_EQ(p->mDrawFrame, frame);
    }

    // The step is in effect-list frames: at half the effect system's rate each move goes twice as
    // far.
    (*mScope)->mEffectFps = 30.0f;
    SimpleElement slow = billboard([](EflBuilder& b, u32 at) {
        b.u16At(at, SimpleBlock::kAnimFlags, FrameAnimCursor::kPlaying);
        b.f32At(at, SimpleBlock::kAnimSpeed, 0.75f);
    });
    uSimpleEffect* halfRate = unit(list({slow}), vertices({{0, 0, -10, 0}}), false);
    halfRate->move();
    // The scale is 2 at this rate, so one move covers 0.75 * 2 = 1.5 frames, the same as the first
    // unit's step.
    EXPECT_FLOAT_EQ(halfRate->mTimeScale, 2.0f);
    EXPECT_FLOAT_EQ(halfRate->mpParticleList->mDrawFrame, 1.5f);
    // No rate at all: no step, rather than an endless one.
    (*mScope)->mEffectFps = 0.0f;
    // Dividing by a rate of 0 would give an infinite step. The scale becomes 0 instead, and the
    // frame stays where the last move left it.
    halfRate->move();
    EXPECT_EQ(halfRate->mTimeScale, 0.0f);
    EXPECT_FLOAT_EQ(halfRate->mpParticleList->mDrawFrame, 1.5f);
}

TEST_F(SimpleEffectTest, ParticlesComeFromTheClassMemoryAndAFailureStopsTheVertices) {
    ScopedRecordedClassMemory memory(uSimpleEffect::sDTI, kMemEffect);
    rEffectList* l = list({billboard()});
    rVertices* points = vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}});
    // Made and deleted inside the recorded memory, which serves the unit too.
    auto owned = std::make_unique<uSimpleEffect>();
    // Locals are destroyed in reverse order, so the unit goes before the recorded memory it was
    // allocated from. A unit kept in the fixture's list would outlive that memory.
    uSimpleEffect* u = owned.get();
    u->setEffectList(l);
    // The unit's own allocation is recorded too, so the particle requests are counted from here.
    const size_t before = memory.memory.calls.size();
    // Call indices start at 0, so the two requests at before and before + 1 succeed and the third
    // vertex's request fails.
    memory.memory.failCall = static_cast<int>(before) + 2;
    u->setVertices(points);
    EXPECT_EQ(u->mParticleNum, 2u);
    // The failed request is recorded as well: three calls, but only two particles.
    EXPECT_EQ(memory.memory.calls.size(), before + 3);
    for (size_t i = before; i < before + 2; ++i) {
        EXPECT_EQ(memory.memory.calls[i].size, sizeof(SimpleParticle));
        EXPECT_EQ(memory.memory.calls[i].alignment, 16u);
    }
    EXPECT_EQ(sizeof(SimpleParticle) % 16, 0u);
    // Turns the planned failure off again.
    memory.memory.failCall = -1;
    u->setVertices(nullptr);
    // Only the two particles that exist are given back; the failed request leaves nothing to free.
    EXPECT_EQ(memory.memory.frees.size(), 2u);
}

TEST_F(SimpleEffectTest, AnElementWordBelow256NamesNoBlock) {
    // The word holds the offset above an 8-bit tag. Offset 0 with tag 255 is 255 and names no
    // block, even though its tag is set; offset 1 with tag 0 is 256, the smallest word that names
    // one.
    struct Case {
        effect_fixtures::EflBlockRef common;
        bool present;
    } cases[] = {{{0, 255}, false}, {{0, 0}, false}, {{1, 0}, true}};
    for (const Case& c : cases) {
        EflBuilder b(1, 1);
        b.baseFps(60.0f);
        const u32 particle = b.addBlock(kSimpleBlockBytes);
        b.name(particle, ParticleBlock::kTextures, kSimpleTextureName);
        b.name(particle, ParticleBlock::kAnimName, kSimpleAnimName);
        const u32 third = b.addBlock(64);
        const u32 draw = b.addDrawBlock();
        b.element(0, {c.common, {particle, uSimpleEffect::kKindBillboard}, {third, 0}, {draw, 0}});
        // Both numbers go into the name, so that each case loads a list of its own.
        const std::string name =
            "fx\\simple_bare_words" + std::to_string(c.common.offset) + "_" + std::to_string(c.common.tag);
        mLists.push_back(
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), b.build().bytes));
        ASSERT_TRUE(mLists.back());
        rEffectList* l = mLists.back().as<rEffectList>();
        uSimpleEffect* u = unit(l, nullptr, false);
        ASSERT_TRUE(u->isElementBound()) << c.common.offset << "/" << c.common.tag;
        if (c.present) {
            // The offset counts bytes from the start of the list's body, so offset 1 points one
            // byte in.
            EXPECT_EQ(u->mpCommonBlock.data(), l->body().data() + c.common.offset);
        } else {
            EXPECT_TRUE(u->mpCommonBlock.empty()) << c.common.tag;
            // The seed falls to 0 when there is no common block, and the element still binds: this
            // block is optional.
            EXPECT_EQ(u->mSeed, 0u) << c.common.tag;
        }
        // The particle block is found in all three cases, whatever the common block's word says.
        EXPECT_EQ(u->mpParticleBlock.data(), l->body().data() + particle);
    }
}

TEST_F(SimpleEffectTest, TheResourcePropertiesTakeOnlyTheirOwnKind) {
    rEffectList* l = list({billboard()});
    rVertices* points = vertices({{0, 0, 0, 0}, {1, 0, 0, 0}});
    mUnits.push_back(std::make_unique<uSimpleEffect>());
    uSimpleEffect* u = mUnits.back().get();
    cResource* scratch = nullptr;

    u->setEffectListResource(l);
    EXPECT_EQ(u->mpEffectList, l);
    EXPECT_TRUE(u->isElementBound());
    // The getter returns the address of a resource pointer, so it is dereferenced once to compare
    // the resource itself.
    EXPECT_EQ(*u->getEffectListResource(&scratch), l);
    u->setVerticesResource(points);
    EXPECT_EQ(u->mpVertices, points);
    EXPECT_EQ(u->mParticleNum, 2u);
    EXPECT_EQ(*u->getVerticesResource(&scratch), points);

    // Each the other's kind: neither is taken, and what was held goes.
    u->setVerticesResource(l);
    EXPECT_EQ(u->mpVertices, nullptr);
    EXPECT_EQ(u->mParticleNum, 0u);
    // The same rule for the list, which also unbinds the element.
    u->setEffectListResource(points);
    EXPECT_EQ(u->mpEffectList, nullptr);
    EXPECT_FALSE(u->isElementBound());
}

TEST_F(SimpleEffectTest, TheUnitIsMadeByItsClassAndByTheEffectSystemWithItsDefaults) {
    // Runs before the effect system is asked for a unit, so that the effect classes are registered
    // by then.
    registerEffectClasses();
    DvObject* byName = uSimpleEffect::sDTI.newInstance();
    ASSERT_NE(byName, nullptr);
    delete byName;
    cUnit* made = (*mScope)->createSimpleEffectUnit();
    ASSERT_NE(made, nullptr);
    // The checked cast comes first: it yields null for a unit of another class, which the
    // assertion below stops before any member is read.
    auto* u = static_cast<uSimpleEffect*>(made->dynamicCast(&uSimpleEffect::sDTI));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->mKind, uSimpleEffect::kKindNone);
    EXPECT_EQ(u->mPrimType, 16u);
    EXPECT_EQ(u->mTimeScale, 1.0f);
    EXPECT_EQ(u->getCullingGroup(), 8u);
    EXPECT_FALSE(u->isElementBound());
    EXPECT_EQ(u->getSystemGroup(), 16u);
    // The effect system hands the unit over to the caller, so the test deletes it.
    delete made;
}

TEST_F(SimpleEffectTest, PropertiesFollowTheUnitsOwnInTheirGroups) {
    uSimpleEffect u;
    DvPropertyList properties;
    u.registerProperties(&properties);
    std::vector<std::string> names;
    // Listing starts at the Coord group; what is registered before it is left out of the
    // comparison.
    for (const ListedProperty& p : listedPropertiesFrom(properties, "Coord"))
        names.push_back(p.name);
    const std::vector<std::string> expected = {"Coord",
                                               "mPos",
                                               "",
                                               "Mode",
                                               "SleepMode",
                                               "SchedulerMode",
                                               "EventMode",
                                               "TimerControlMode",
                                               "TextureOmitMode",
                                               "VBInvalidMode",
                                               "NoFogMode",
                                               "OfsInvalidMode",
                                               "",
                                               "Flag",
                                               "",
                                               "VFR",
                                               "mDeltaTimeCoef",
                                               "mDeltaTimeRate",
                                               "mTimeInterpolationRate",
                                               "mBaseFps",
                                               "",
                                               "Control",
                                               "mTimer",
                                               "mLoopFrame",
                                               "mKillNo",
                                               "mCullingGroup",
                                               "",
                                               "Resource",
                                               "mpEffectList",
                                               "mListNo",
                                               "mpVertices",
                                               "",
                                               "Particle",
                                               "mParticleNum",
                                               "mParticleCreateNum",
                                               "mParticleBuffSize",
                                               ""};
    // Compares order as well as names. The empty names are entries too, so a group that loses its
    // closing one fails here.
    EXPECT_EQ(names, expected);

    // Writes go through the unit's rules.
    DvProperty* loop = properties.findByName("mLoopFrame");
    ASSERT_NE(loop, nullptr);
    // A loop count that is too large is not cut to the upper limit but becomes 1: 700 reads back
    // as 1, while 30 is kept.
    loop->setU32(700);
    EXPECT_EQ(u.getLoopFrame(), 1u);
    loop->setU32(30);
    EXPECT_EQ(u.getLoopFrame(), 30u);
    DvProperty* timer = properties.findByName("mTimer");
    ASSERT_NE(timer, nullptr);
    // The write goes through the same rule as setTimer: timer control is off in a new unit, so 9
    // is ignored and the timer stays 0.
    timer->setU32(9);
    EXPECT_EQ(u.mTimer, 0u);
    DvProperty* culling = properties.findByName("mCullingGroup");
    ASSERT_NE(culling, nullptr);
    culling->setU32(3);
    EXPECT_EQ(u.getCullingGroup(), 3u);
}

} // namespace simple_effect_test
