/*
 * Checks the base filter and the free helpers that filters share. The unit tests run on plain
 * objects and look at pass selection and property registration. The FilterHelpers tests record
 * into a draw context and then read back its parameters, vertices and flags, so the order of the
 * calls decides which key holds which quad. The fade, weight and math tests compare pure functions
 * with values worked out by hand, and the last test creates filters through their class records.
 */
#include "engine/scene/filter/filter.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/scene/tests/filter_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

// ---- the unit ----

TEST(FilterUnit, PassTableAndSortValueGoIntoThePassWord) {
    FilterTestSource source;
    TestDrawContext context;
    // Only pass 6 sorts by mScreenLayer, the others by mPriority. The two fields get different
    // values here so that a mix-up shows.
    const struct {
        u16 pass;
        u32 drawPass;
        u32 sortValue; // mPriority 700, mScreenLayer 33
    } cases[] = {{0, 1, 700},
                 {1, 11, 700},
                 {2, 14, 700},
                 {3, 16, 700},
                 {4, 16, 700},
                 {5, 21, 700},
                 {6, 22, 33},
                 {7, 23, 700},
                 {8, 20, 700},
                 // Past the table: the default pass, never a read beyond it.
                 {9, 21, 700},
                 {100, 21, 700},
                 {0xFFFF, 21, 700}};
    for (const auto& c : cases) {
        uFilter filter;
        filter.mPass = c.pass;
        filter.mPriority = 700;
        filter.mScreenLayer = 33;
        filter.selectPass(context.draw.get());
        // The pass word keeps the draw pass in its low five bits and the sort value above them:
        // pass 0 with priority 700 gives 700 * 32 + 1 = 22401.
        EXPECT_EQ(context.draw->mPassWord & 31u, c.drawPass) << c.pass;
        EXPECT_EQ(context.draw->mPassWord >> 5, c.sortValue) << c.pass;
    }
}

TEST(FilterUnit, DefaultsGroupAndProperties) {
    uFilter filter;
    EXPECT_EQ(filter.mPass, 5);
    EXPECT_EQ(filter.mPriority, 1u);
    EXPECT_EQ(filter.mScreenLayer, 0u);
    EXPECT_EQ(filter.getDrawMode(), 1u);
    EXPECT_EQ(filter.getSystemGroup(), 1u);

    DvPropertyList list;
    filter.registerProperties(&list);
    std::vector<std::string> tail;
    // Following mpNewer from first() gives the names in registration order, so the filter's own
    // properties come after those of its base class.
    for (DvProperty* p = list.first(); p != nullptr; p = p->mpNewer)
        tail.push_back(p->mName);
    // Without this guard, end() - 5 would point before the start of a shorter list.
    ASSERT_GE(tail.size(), 5u);
    tail.erase(tail.begin(), tail.end() - 5);
    EXPECT_EQ(tail, (std::vector<std::string>{"DisplayLevel", "mPass", "mPriority", "mScreenLayer", ""}));
    DvProperty* pass = list.find(PropertyType::U16, "mPass");
    ASSERT_NE(pass, nullptr);
    // Writing through the property and reading the member shows that the property refers to the
    // field and does not hold a copy.
    pass->setU16(7);
    EXPECT_EQ(filter.mPass, 7);
    DvProperty* group = list.find(PropertyType::Group, "DisplayLevel");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->hasAttribute(PropertyAttribute::Transient));
}

// ---- shaders and quads ----

class FilterHelpers : public FilterRecordingTest {};

TEST_F(FilterHelpers, FilterShaderIndexIsClampedAndTaggedWithTheHashDifference) {
    // The valid indices are 0 to 32. The comparison has to be unsigned, so that 0xFFFFFFFF is
    // limited to 32 and not taken for -1.
    const struct {
        u32 index;
        u32 entry;
    } cases[] = {{5, 5}, {0, 0}, {32, 32}, {33, 32}, {100, 32}, {0xFFFFFFFF, 32}};
    for (const auto& c : cases) {
        setFilterShader(&d(), c.index);
        const u32 entry = FilterParam::kFilterShader + c.entry;
        EXPECT_EQ(d().param(FilterParam::kFilterShader).value, mSource.defaultOf(entry)) << c.index;
        // The upper 20 bits of the tag come from the handle XORed with the constant, and the lower
        // 12 bits are replaced by the entry number.
        const u32 expectedTag = ((kFilterShaderHandles[c.entry] ^ 0x42c8b488u) & 0xFFFFF000u) | entry;
        EXPECT_EQ(d().param(FilterParam::kFilterShader).tag, expectedTag) << c.index;
    }
    // The loop ends on index 0xFFFFFFFF, so entry 32 is still bound here. The literal checks its
    // tag without using the formula above.
    EXPECT_EQ(d().param(FilterParam::kFilterShader).tag, 0x7263c000u | 1192u);
}

TEST_F(FilterHelpers, SelectingTheBoundFilterShaderRecordsNothing) {
    d().mFlags |= DrawContextFlag::kRepeatSeveral; // changes go to the undo log
    d().mUndoCount = 0;
    setFilterShader(&d(), 5);
    ASSERT_EQ(d().mUndoCount, 1u);
    // The first selection raised these flags. They are cleared so that the second call would be
    // caught if it set them again.
    d().mShaderFlags &= ~(DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve);
    setFilterShader(&d(), 5);
    EXPECT_EQ(d().mUndoCount, 1u);
    EXPECT_EQ(d().mShaderFlags & (DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve), 0u);
    d().mFlags &= ~DrawContextFlag::kRepeatSeveral;
}

TEST_F(FilterHelpers, FilterQuadCoversTheSourceRectangleInStripOrder) {
    const s32 full[4] = {0, 0, 300, 200};
    const s32 size[2] = {300, 200};
    drawFilterQuad(&d(), nullptr, full, size);
    // The rectangle holds left, top, right and bottom, not a width and height: 30/300 = 0.1 and
    // 150/300 = 0.5 across, 50/200 = 0.25 and 200/200 = 1 down.
    const s32 part[4] = {30, 50, 150, 200};
    drawFilterQuad(&d(), nullptr, part, size);
    ASSERT_EQ(drawKeys().size(), 2u);
    EXPECT_EQ(d().mLayouts[0], FilterParam::kQuadLayout);
    EXPECT_EQ(shaderFlagsTopology(d().mShaderFlags), static_cast<u32>(DrawTopology::TriangleStrip));
    // Each vertex is x, y, u, v, in the order top left, bottom left, top right, bottom right. The
    // y axis points up while v grows downwards, so y = 1 goes with the smaller v.
    const f32 exact[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    const f32 partial[16] = {-1, 1, 0.1f, 0.25f, -1, -1, 0.1f, 1, 1, 1, 0.5f, 0.25f, 1, -1, 0.5f, 1};
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(verticesOf(0)[i], exact[i]) << i;
        EXPECT_FLOAT_EQ(verticesOf(1)[i], partial[i]) << i;
    }
    EXPECT_EQ(command<DrawPrimitiveRecord>(0).vertexCount, 4u);
    EXPECT_EQ(command<DrawPrimitiveRecord>(0).records.stream->strides[0], 16u);
}

TEST_F(FilterHelpers, ColourQuadsCarryBothCoordinatesAndTheColour) {
    const s32 destination[4] = {10, 20, 110, 70};
    const s32 source[4] = {0, 0, 64, 32};
    const s32 size[2] = {128, 64};
    // The source covers half of the 128 by 64 size each way, so u and v end at 0.5. The four
    // trailing floats are the left, top, right and bottom of the second coordinate pair.
    drawFilterQuadColor(&d(), destination, source, size, 0x80402010u, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(d().mTarget.viewport[0], 10);
    EXPECT_EQ(d().mTarget.viewport[3], 70);
    // The offsets are in clip units and move the quad left and up: x runs from -1.25 to 0.75 and y
    // from 1.5 to -0.5, so the size stays 2 by 2. Here the second pair starts at 0, 0 and ends at
    // 2, 3.
    drawOffsetQuadColor(&d(), 0.25f, 0.5f, 0x00FFFFFFu, 0.0f, 0.0f, 2.0f, 3.0f);
    ASSERT_EQ(drawKeys().size(), 2u);
    EXPECT_EQ(d().mLayouts[0], FilterParam::kColorQuadLayout);
    // Six floats and one colour word make 7 * 4 = 28 bytes, which is why the loop below steps by
    // seven floats.
    EXPECT_EQ(command<DrawPrimitiveRecord>(0).records.stream->strides[0], 28u);
    // Per vertex: x, y, u, v, s, t; the colour word follows.
    const f32 quad[4][6] = {{-1, 1, 0, 0, 0.1f, 0.2f},
                            {-1, -1, 0, 0.5f, 0.1f, 0.4f},
                            {1, 1, 0.5f, 0, 0.3f, 0.2f},
                            {1, -1, 0.5f, 0.5f, 0.3f, 0.4f}};
    const f32 offset[4][6] = {{-1.25f, 1.5f, 0, 0, 0, 0},
                              {-1.25f, -0.5f, 0, 1, 0, 3},
                              {0.75f, 1.5f, 1, 0, 2, 0},
                              {0.75f, -0.5f, 1, 1, 2, 3}};
    for (u32 v = 0; v < 4; ++v) {
        const f32* a = verticesOf(0) + 7 * v;
        const f32* b = verticesOf(1) + 7 * v;
        for (u32 i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(a[i], quad[v][i]) << v << " " << i;
            EXPECT_FLOAT_EQ(b[i], offset[v][i]) << v << " " << i;
        }
        // The colour shares the float array, so its bits are compared as an integer, not as a
        // number.
        EXPECT_EQ(std::bit_cast<u32>(a[6]), 0x80402010u);
        EXPECT_EQ(std::bit_cast<u32>(b[6]), 0x00FFFFFFu);
    }
    // The offset quad leaves the viewport alone.
    EXPECT_EQ(d().mTarget.viewport[2], 110);
}

TEST_F(FilterHelpers, AQuadThatGetsNoVerticesStillEndsItsPrimitive) {
    LogCapture log;
    d().mMaxTag = d().mTagNum; // a full key array: allocVertices gives nothing
    const s32 rect[4] = {0, 0, 4, 4};
    const s32 size[2] = {4, 4};
    drawFilterQuad(&d(), nullptr, rect, size);
    // The context lives on after the refused quad, so neither mark may remain to affect the next
    // primitive.
    EXPECT_EQ(d().mFlags & (DrawContextFlag::kPrimitiveOpen | DrawContextFlag::kPrimitiveRefused), 0u);
    EXPECT_EQ(keyCount(), 0u);
    EXPECT_TRUE(log.contains("key array is full"));
}

// ---- fades ----

TEST_F(FilterHelpers, ScreenEdgeFadeFallsOffOutsideTheViewport) {
    // With this projection the x and y of a point are pixels, so the distances in the table can be
    // read off directly.
    usePixelProjection();
    // Each axis gives 1 - distance / range, and the two are multiplied before the minimum is
    // blended in. For the corner point that is 0.5 * 0.75 = 0.375, so 0.2 + 0.8 * 0.375 = 0.5.
    const struct {
        f32 x, y;
        f32 expected; // minimum 0.2, range 20
    } cases[] = {
        {320, 240, 1.0f},                      // inside
        {-10, 240, 0.2f + 0.8f * 0.5f},        // 10 pixels left
        {650, 240, 0.2f + 0.8f * 0.5f},        // 10 pixels right
        {320, 495, 0.2f + 0.8f * 0.25f},       // 15 pixels below
        {-10, -5, 0.2f + 0.8f * 0.5f * 0.75f}, // both
        {-25, 240, 0.2f},                      // past the range
    };
    for (const auto& c : cases) {
        const f32 point[3] = {c.x, c.y, 0.5f};
        EXPECT_NEAR(screenEdgeFade(&d(), 0.2f, 20.0f, point), c.expected, 1e-4f) << c.x << ", " << c.y;
    }
}

TEST(FilterFades, ViewAngleFadeByAngle) {
    const f32 forward[3] = {0, 0, 1};
    const f32 pi = 3.14159265f;
    auto along = [](f32 angle) { return std::vector<f32>{std::sin(angle), 0.0f, std::cos(angle)}; };
    // The fade is 1 up to the inner angle and falls linearly to the minimum at the outer one, so
    // 0.45 lies halfway. When both angles are equal there is no ramp width to divide by. In the
    // last row the front side gives 0.25 and the opposite side 1, and takeSmaller picks the lower.
    const struct {
        f32 angle, inner, outer;
        bool twoSided, takeSmaller;
        f32 expected; // minimum 0.25
    } cases[] = {
        {0.2f, 0.3f, 0.6f, false, false, 1.0f},
        {0.45f, 0.3f, 0.6f, false, false, 0.25f + 0.75f * 0.5f},
        {0.7f, 0.3f, 0.6f, false, false, 0.25f},
        // Equal angles switch at that angle.
        {0.49f, 0.5f, 0.5f, false, false, 1.0f},
        {0.51f, 0.5f, 0.5f, false, false, 0.25f},
        // Facing away: the opposite side matches.
        {pi - 0.2f, 0.3f, 0.6f, true, false, 1.0f},
        {pi - 0.2f, 0.3f, 0.6f, true, true, 0.25f},
    };
    for (const auto& c : cases) {
        std::vector<f32> direction = along(c.angle);
        for (f32& v : direction)
            v *= 3.0f; // normalised by the fade
        EXPECT_NEAR(
            viewAngleFade(0.25f, c.inner, c.outer, c.twoSided, c.takeSmaller, forward, direction.data()),
            c.expected, 1e-4f)
            << c.angle;
    }
}

TEST(FilterWeights, GaussianTapsAreSymmetricAndNormalised) {
    f32 offsets[5];
    f32 weights[5];
    // Five taps, a size of 256, a step of 2 texels and a deviation of 1.5, so the exponent divides
    // by 2 * 1.5 * 1.5 = 4.5.
    computeGaussianWeights(5, offsets, weights, 256, 2.0f, 1.5f);
    const f32 d = 2.0f / 256.0f;
    const f32 expectedOffsets[5] = {-2 * d, -d, 0, d, 2 * d};
    // exp(-k^2 / 4.5) normalised: the constant factor cancels.
    const f32 raw[5] = {std::exp(-4 / 4.5f), std::exp(-1 / 4.5f), 1.0f, std::exp(-1 / 4.5f),
                        std::exp(-4 / 4.5f)};
    const f32 sum = raw[0] + raw[1] + raw[2] + raw[3] + raw[4];
    f32 total = 0.0f;
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(offsets[i], expectedOffsets[i]) << i;
        EXPECT_NEAR(weights[i], raw[i] / sum, 1e-6f) << i;
        total += weights[i];
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    // Compared exactly, since mirrored taps have to get the same weight and not just a close one.
    EXPECT_EQ(weights[0], weights[4]);

    f32 four[4];
    f32 fourWeights[4];
    // An even count has no middle tap. The taps start at -4 / 2 = -2, so the offsets run from -2/4
    // to 1/4 and are not symmetric.
    computeGaussianWeights(4, four, fourWeights, 4, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(four[0], -0.5f); // -2 .. 1 taps
    EXPECT_FLOAT_EQ(four[3], 0.25f);

    f32 untouched[2] = {7.0f, 7.0f};
    // A count of zero must write nothing, and it leaves no sum to normalise by. The same array can
    // serve as both outputs for that reason.
    computeGaussianWeights(0, untouched, untouched, 256, 1.0f, 1.0f);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(untouched[1], 7.0f);
}

TEST(FilterMath, SaturateAndMatrixDiffers) {
    const struct { f32 in, out; } cases[] = {{-2.0f, 0.0f}, {0.25f, 0.25f}, {1.5f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(saturate(c.in), c.out) << c.in;
    // EXPECT_EQ treats -0 and +0 as equal, so the sign bit has to be tested separately.
    EXPECT_FALSE(std::signbit(saturate(-0.0f)));

    f32 a[16] = {};
    f32 b[16] = {};
    EXPECT_FALSE(matrixDiffers(a, b));
    b[15] = -0.0f; // another bit pattern of an equal value
    EXPECT_TRUE(matrixDiffers(a, b));
    // Put back first, so that element 7 is the only difference left for the next check.
    b[15] = 0.0f;
    b[7] = 1.0f;
    EXPECT_TRUE(matrixDiffers(a, b));
}

TEST(FilterClasses, RegisteredUnderTheFilterBaseAndMadeByTheirFactories) {
    DvDTI* base = DvDTI::findByName("uFilter", &DvDTI::rootRecord);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->parent(), &cUnit::sDTI);
    EXPECT_FALSE(base->isCreatable());
    // The base has no factory, so asking it for an object gives null. The two derived classes
    // below do return one.
    EXPECT_EQ(base->newInstance(), nullptr);
    DvDTI* corrector = DvDTI::findByName("uColorCorrectFilter::Corrector", &DvDTI::rootRecord);
    ASSERT_NE(corrector, nullptr);
    EXPECT_EQ(corrector->parent(), &DvObject::sDTI);
    for (const char* name : {"uImagePlaneFilter", "uColorCorrectFilter"}) {
        // The search starts at the base record, so a class registered elsewhere in the tree would
        // not be found.
        DvDTI* record = DvDTI::findByName(name, base);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->parent(), base) << name;
        DvObject* object = record->newInstance();
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getDTI(), record) << name;
        EXPECT_TRUE(object->isKindOf(base)) << name;
        // Aligned for the vector fields.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u) << name;
        // The object belongs to the caller of newInstance and is deleted through its DvObject
        // base.
        delete object;
    }
}

} // namespace
