/*
 * Drives a cSwingModel against the fixture's draw context and reads back what it left there:
 * selected parameter entries, constant blocks, vertex streams and the technique pass. Per-object
 * calls take their data from resources loaded out of files built by SwingFileWriter; per-primitive
 * calls take theirs from a SwingStreams that points at a swing record and an after record. Table
 * tests that draw call newContext for each case, so the entries and blocks of one case cannot
 * satisfy the next. A test that attaches a resource sets it back to null before it ends.
 */
#include "engine/model/vegetation/swing_parameters.h"

#include "engine/model/vegetation/tests/swing_draw_fixture.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace swing_test;

namespace {

// Context tags of one bit each, 8 and 512. The shading test expects entry 1487 for 1486 under
// either of them, while tag 1 stays on 1486.
constexpr u16 kSwingCasterTag = 1u << 3;
constexpr u16 kSwingCasterTagB = 1u << 9;

// Holds the model under test and stand-alone buffers and a texture for it to point at. The tests
// compare addresses of these members, so each expected buffer or texture can be told apart by
// identity alone.
class SwingParametersTest : public SwingDrawTest {
protected:
    // Narrows the mask from its all-ones default to directional winds, so this member no longer
    // shows the defaults; the defaults test builds a second model for that reason.
    SwingParametersTest() {
        swing.mWindMask = uGrassWind::kDirectional;
        swing.mWindGroup = 1;
    }
    ~SwingParametersTest() override {
        // The fixture owns the resources; there is no resource manager to release them to.
        swing.mpDepthBiasTexture = nullptr;
    }

    // Streams for one primitive with swing record `s` and after record `a` (either may be null).
    SwingStreams streamsOf(const SwingStreamRecord* s, const SwingStreamRecord* a, u8 swingFlag = 0,
                           u8 afterFlag = 0) {
        // The records are kept by pointer, so the caller's records must outlive the result. The
        // strides are not filled in here: bindPrimitiveStreams derives them from the records, and
        // the stream test checks them afterwards.
        SwingStreams streams;
        streams.mpSwingBuffer = &swingBuffer;
        streams.mpSwingRecord = s;
        streams.mSwingLayoutFlag = swingFlag;
        streams.mpAfterBuffer = &afterBuffer;
        streams.mpAfterRecord = a;
        streams.mAfterLayoutFlag = afterFlag;
        return streams;
    }
    // Creates the GPU texture on the first call only. Later cases of a loop then get the same
    // pointer, which the depth bias test compares with the bound parameter value.
    rTexture* depthTexture() {
        if (biasTexture.getTexture() == nullptr)
            biasTexture.setTexture(new nDraw::Texture());
        return &biasTexture;
    }

    cSwingModel swing;
    nDraw::VertexBuffer swingBuffer;
    nDraw::VertexBuffer afterBuffer;
    rTexture biasTexture;
};

TEST_F(SwingParametersTest, DefaultsAndPropertyListInOrder) {
    // The member still has the fixture's mask; the values a new model starts with are read from
    // the fresh one below.
    EXPECT_EQ(swing.mWindMask, uGrassWind::kDirectional);
    cSwingModel fresh;
    EXPECT_EQ(fresh.mWindMask, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.mWindGroup, 1u);
    EXPECT_EQ(fresh.mFrequencyFactor, 1.0f);
    EXPECT_EQ(fresh.mWeight, 1.0f);
    EXPECT_EQ(fresh.mShadowDepthBias, 1000.0f);
    EXPECT_EQ(fresh.getSwing(), nullptr);
    DvPropertyList list;
    fresh.registerProperties(&list);
    const char* names[] = {"grass like model",
                           "mWindMask",
                           "mWindGroup",
                           "mFrequencyFactor",
                           "mWeight",
                           "",
                           "swing model resource",
                           "mpSwing",
                           "mpAfterSwing",
                           "",
                           "billboard shadow cast setting",
                           "mShadowDepthBias",
                           "mpDepthBiasTexture",
                           ""};
    // Has to be an assert: the loop indexes both the list and the names by position, so a shorter
    // list would be read past its end.
    ASSERT_EQ(list.count(), std::size(names));
    for (u32 i = 0; i < std::size(names); ++i) {
        const DvProperty* entry = list.getAt(i);
        EXPECT_EQ(std::string(entry->mName), names[i]) << i;
        // Group entries and their ends are never serialised.
        const u32 type = entry->mFlags & 0xFFFFu;
        // The low 16 bits of mFlags hold the property type, and attributesOf extracts the
        // attributes from the same word, so the type must be masked out before it is compared.
        if (type == static_cast<u32>(PropertyType::Group) ||
            type == static_cast<u32>(PropertyType::GroupEnd)) {
            EXPECT_NE(attributesOf(entry->mFlags) & PropertyAttribute::Transient, 0u) << i;
        }
    }
}

// With no resource the wind's frequency 3 is multiplied by the model's own factor 5, giving 15.
// With the resource attached its factor 0.5 replaces the 5 rather than combining with it, giving
// 1.5. The weight of 2 scales the strength from 10 to 20 in both cases.
TEST_F(SwingParametersTest, TheFrequencyFactorIsTheResourcesOnceOneIsSet) {
    addWind(10.0f, 3.0f);
    swing.mFrequencyFactor = 5.0f;
    swing.mWeight = 2.0f;
    const Vector3Pair box{};
    struct Case {
        const char* what;
        bool withResource;
        f32 frequency;
    };
    SwingFileWriter w;
    w.frequencyFactor = 0.5f;
    rSwing* resource = loadSwing(w);
    for (const Case& c : {Case{"own factor", false, 3.0f * 5.0f}, Case{"resource's", true, 3.0f * 0.5f}}) {
        SCOPED_TRACE(c.what);
        newContext(1);
        swing.setSwing(c.withResource ? resource : nullptr);
        // applyWind fills the wind block even with no resource attached, unlike setDrawParameters,
        // which leaves it out in that state.
        swing.applyWind(&d(), &box, 8);
        const f32* winds = block(kWindBlock);
        ASSERT_NE(winds, nullptr);
        EXPECT_EQ(winds[0], 1.0f); // one directional wind
        EXPECT_EQ(winds[4], 10.0f * 2.0f);
        EXPECT_EQ(winds[5], c.frequency);
    }
    swing.setSwing(nullptr);
}

// Each resource field picks one entry of one parameter. The entry for "on" is not always the
// parameter's own number: switch A on selects 1475 for 1475, but switch C on selects 1485 for
// 1484, and switch B off selects 1477 for 1478. Modes 0 to 3 map to 1480 to 1483, and mode 4
// shares mode 0's entry.
TEST_F(SwingParametersTest, PerObjectSwitchesFollowTheResourcesFlagsAndMode) {
    struct Case {
        u32 mode;
        u8 a, b, c;
        u32 modeEntry; // the entry 1480 selects
    };
    const Case cases[] = {{0, 0, 0, 0, 1480},
                          {1, 1, 0, 0, 1481},
                          {2, 0, 1, 0, 1482},
                          {3, 0, 0, 1, 1483},
                          {4, 1, 1, 1, 1480},
                          // A mode past the table (set by hand, never loaded) takes mode 0's key.
                          {9, 0, 0, 0, 1480}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        newContext(1);
        SwingFileWriter w;
        w.switchA = c.a;
        w.switchB = c.b;
        w.switchC = c.c;
        rSwing* resource = loadSwing(w);
        // The mode is written after loading because load() refuses a file with a mode past the
        // table, as the resource tests show with mode 5. Only a direct write can reach the
        // fallback that the last case checks.
        resource->mMode = c.mode;
        swing.setSwing(resource);
        const Vector3Pair box{};
        swing.setDrawParameters(&d(), &box);
        EXPECT_EQ(selected(1480), c.modeEntry);
        EXPECT_EQ(selected(1475), c.a != 0 ? 1475u : 1476u);
        EXPECT_EQ(selected(1478), c.b != 0 ? 1478u : 1477u);
        EXPECT_EQ(selected(1484), c.c != 0 ? 1485u : 1484u);
        EXPECT_EQ(selected(1134), 1134u);
        EXPECT_NE(block(S::kBillboardBlock), nullptr);
        EXPECT_NE(block(kWindBlock), nullptr);
    }
    swing.setSwing(nullptr);
    // The last case left both blocks in its context, so a new one is needed to show that a model
    // without a resource allocates neither.
    newContext(1);
    const Vector3Pair box{};
    swing.setDrawParameters(&d(), &box);
    EXPECT_EQ(block(S::kBillboardBlock), nullptr);
    EXPECT_EQ(block(kWindBlock), nullptr);
    EXPECT_NE(d().param(1480).value, source.mDefaults[1481].value);
}

// The two tables differ in length: two swing records against one after record. Primitive 1
// therefore has a swing record only, and primitive 2 has neither. Each table is looked up on its
// own, so a short one does not hide the other.
TEST_F(SwingParametersTest, PrimitivesPastTheRecordTablesHaveNoRecords) {
    SwingFileWriter w;
    w.records = {swingRecord(0, 12, 0, {1, 0, 0}, {0, 0, 0}), swingRecord(12, 12, 0, {2, 0, 0}, {0, 0, 0})};
    SwingFileWriter after;
    after.layoutFlag = 1;
    after.records = {swingRecord(24, 12, 0, {3, 0, 0}, {0, 0, 0})};
    swing.setSwing(loadSwing(w));
    swing.setAfterSwing(loadSwing(after));
    SwingStreams streams;
    // getStreams fills what is common to the whole object, the buffers and layout flags;
    // selectPrimitive then fills in the record pointers for one primitive.
    swing.getStreams(&streams);
    EXPECT_EQ(streams.mpSwingBuffer, swing.getSwing()->mpVertexBuffer);
    EXPECT_EQ(streams.mpAfterBuffer, swing.getAfterSwing()->mpVertexBuffer);
    EXPECT_EQ(streams.mAfterLayoutFlag, 1u);
    swing.selectPrimitive(&streams, 1);
    ASSERT_NE(streams.mpSwingRecord, nullptr);
    EXPECT_EQ(streams.mpSwingRecord->mFirst[0], 2.0f);
    EXPECT_EQ(streams.mpAfterRecord, nullptr);
    // Reuses the streams on purpose: the swing record chosen for primitive 1 must be replaced by
    // null, not left for primitive 2 to draw with.
    swing.selectPrimitive(&streams, 2);
    EXPECT_EQ(streams.mpSwingRecord, nullptr);
    EXPECT_EQ(streams.mpAfterRecord, nullptr);
    swing.setSwing(nullptr);
    swing.setAfterSwing(nullptr);
}

// A record's stride decides whether it has data; the buffers and records themselves are present in
// every case. Stream 1 takes the swing data, or the after data when the swing stride is 0, and
// stream 2 is used only when both have data. The layout of the after data depends on its place:
// with flag 0 it is 0x1A6A100A on stream 1 but 0x7335800B on stream 2.
TEST_F(SwingParametersTest, ExtraStreamsTheirLayoutsAndTheStreamCount) {
    struct Case {
        const char* what;
        u32 swingStride, afterStride;
        u8 swingFlag, afterFlag;
        nDraw::VertexBuffer* stream1;
        u32 layout1;
        nDraw::VertexBuffer* stream2;
        u32 layout2;
        u32 streamEntry; // what 1479 selects
    };
    nDraw::VertexBuffer* s = &swingBuffer;
    nDraw::VertexBuffer* a = &afterBuffer;
    const Case cases[] = {
        {"no swing data", 0, 0, 0, 0, nullptr, 0, nullptr, 0, 1479},
        {"swing", 12, 0, 0, 0, s, 0x1A6A100A, nullptr, 0, 1495},
        {"swing, second layout", 12, 0, 1, 0, s, 0xF367F00C, nullptr, 0, 1495},
        {"after only", 0, 16, 0, 0, a, 0x1A6A100A, nullptr, 0, 1495},
        {"after only, second layout", 0, 16, 0, 1, a, 0xF367F00C, nullptr, 0, 1495},
        {"both", 12, 16, 0, 0, s, 0x1A6A100A, a, 0x7335800B, 1496},
        {"both, second layouts", 12, 16, 1, 1, s, 0xF367F00C, a, 0x2001E00D, 1496},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newContext(1);
        // Streams a previous draw left.
        d().setVertexStreamAt(1, a, 4, 4);
        // The buffers are the other way round from a normal draw, and stride and offset are 4, so
        // leftovers cannot pass. "after only" also expects the after buffer on stream 1, but with
        // stride 16 and offset 64.
        d().setVertexStreamAt(2, s, 4, 4);
        d().setLayout(2, 0x12345);
        // Offsets 36 and 64 differ so that the checks below can tell which record a stream took
        // its offset from.
        const SwingStreamRecord sr = swingRecord(36, c.swingStride, 0, {0, 0, 0}, {0, 0, 0});
        const SwingStreamRecord ar = swingRecord(64, c.afterStride, 0, {0, 0, 0}, {0, 0, 0});
        SwingStreams streams = streamsOf(&sr, &ar, c.swingFlag, c.afterFlag);
        swing.bindPrimitiveStreams(&d(), &streams);
        const DrawStreamRecord& bound = d().mBufferStream;
        EXPECT_EQ(bound.vertexBuffers[1], c.stream1);
        EXPECT_EQ(d().mLayouts[1], c.layout1);
        EXPECT_EQ(bound.vertexBuffers[2], c.stream2);
        EXPECT_EQ(d().mLayouts[2], c.layout2);
        if (c.stream1 != nullptr) {
            EXPECT_EQ(bound.strides[1], c.stream1 == s ? c.swingStride : c.afterStride);
            EXPECT_EQ(bound.offsets[1], c.stream1 == s ? 36u : 64u);
        }
        if (c.stream2 != nullptr) {
            EXPECT_EQ(bound.strides[2], c.afterStride);
            EXPECT_EQ(bound.offsets[2], 64u);
        }
        // Counts the extra streams: 1479 for none, 1495 for one and 1496 for two.
        EXPECT_EQ(selected(1479), c.streamEntry);
        EXPECT_EQ(streams.mSwingStride, c.swingStride);
        EXPECT_EQ(streams.mAfterStride, c.afterStride);
    }
}

// With kShading set, 1490 goes to 1493, or to 1494 when bit A is set too. The last two cases
// combine bit B with a caster tag and expect 1491 to go to 1492 and 1486 to 1487.
TEST_F(SwingParametersTest, ShadingSwitchesByTheRecordsBitsAndThePass) {
    struct Case {
        u32 flags;
        u16 tags;
        u32 shading, shadingB, shadow; // entries of 1490, 1491, 1486
    };
    const u32 on = SwingStreamRecord::kShading;
    const u32 a = SwingStreamRecord::kShadingA;
    const u32 b = SwingStreamRecord::kShadingB;
    const Case cases[] = {
        {on, 1, 1493, 1491, 1486},
        {on | a, 1, 1494, 1491, 1486},
        {on | b, kSwingCasterTag, 1493, 1492, 1487},
        {on | a | b, kSwingCasterTagB, 1494, 1492, 1487},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        newContext(c.tags);
        const SwingStreamRecord sr = swingRecord(0, 12, c.flags, {0, 0, 0}, {0, 0, 0});
        SwingStreams streams = streamsOf(&sr, nullptr);
        swing.bindPrimitiveStreams(&d(), &streams);
        EXPECT_EQ(selected(1490), c.shading);
        EXPECT_EQ(selected(1491), c.shadingB);
        EXPECT_EQ(selected(1486), c.shadow);
    }
    // A primitive past the swing records shades plainly after one that shaded, whatever its after
    // record's bits.
    newContext(1);
    const SwingStreamRecord shaded = swingRecord(0, 12, on | a, {0, 0, 0}, {0, 0, 0});
    SwingStreams streams = streamsOf(&shaded, nullptr);
    swing.bindPrimitiveStreams(&d(), &streams);
    // Stays in the same context and first proves that 1490 has left its plain entry. Without that,
    // the check for 1490 at the end would pass even if the second bind did nothing.
    ASSERT_EQ(selected(1490), 1494u);
    const SwingStreamRecord afterOnly = swingRecord(0, 16, on | a | b, {0, 0, 0}, {0, 0, 0});
    streams = streamsOf(nullptr, &afterOnly);
    swing.bindPrimitiveStreams(&d(), &streams);
    EXPECT_EQ(selected(1490), 1490u);
}

// Bits A and B count for nothing without kShading. Turning shading off also zeroes the map
// parameter, value and tag, whereas with shading on and the bias path not taken the parameter is
// left alone, as the next test checks.
TEST_F(SwingParametersTest, WithShadingOffTheDepthBiasMapIsClearedWhateverTheChoiceBits) {
    swing.mpDepthBiasTexture = depthTexture();
    for (u32 choices : {0u, SwingStreamRecord::kShadingA | SwingStreamRecord::kShadingB}) {
        SCOPED_TRACE(choices);
        newContext(kSwingCasterTag);
        // Puts the map and a shading entry into the context beforehand, so the cleared values
        // checked below must come from the bind and not from a new context.
        d().setTexture(S::kDepthBiasTexture, biasTexture.getTexture());
        d().setParameterEntry(1490, 1494);
        const SwingStreamRecord sr = swingRecord(0, 12, choices, {0, 0, 0}, {0, 0, 0});
        SwingStreams streams = streamsOf(&sr, nullptr);
        swing.bindPrimitiveStreams(&d(), &streams);
        EXPECT_EQ(selected(1490), 1490u);
        EXPECT_EQ(d().param(S::kDepthBiasTexture).value, 0u);
        EXPECT_EQ(d().param(S::kDepthBiasTexture).tag, 0u);
    }
}

// The path needs a map, the depth technique and a bias whose magnitude exceeds 2^-23. The sign
// does not matter: -2^-22 is applied, while 2^-24 and -2^-24 count as zero. Once taken, it uploads
// the map and bias in whatever pass is current, but only passes 11, 12 and 16 change the technique
// pass, to 2, 3 and 3; pass 5 keeps 1.
TEST_F(SwingParametersTest, TheDepthBiasPathNeedsTheMapTheDepthTechniqueAndABias) {
    struct Case {
        const char* what;
        bool texture;
        bool depthTechnique;
        f32 bias;
        u32 pass;
        bool applied;
        u32 variant; // the technique pass afterwards
    };
    const f32 tiny = std::ldexp(1.0f, -24);
    const f32 small = std::ldexp(1.0f, -22);
    const Case cases[] = {
        {"pass 11", true, true, 1000.0f, 11, true, 2},
        {"pass 12", true, true, 1000.0f, 12, true, 3},
        {"pass 16", true, true, -small, 16, true, 3},
        {"another pass", true, true, 1000.0f, 5, true, 1},
        {"no bias", true, true, 0.0f, 11, false, 1},
        {"a bias within 2^-23", true, true, tiny, 11, false, 1},
        {"a negative bias within 2^-23", true, true, -tiny, 11, false, 1},
        {"no map", false, true, 1000.0f, 11, false, 1},
        {"another technique", true, false, 1000.0f, 11, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newContext(kSwingCasterTag);
        swing.mpDepthBiasTexture = c.texture ? depthTexture() : nullptr;
        swing.mShadowDepthBias = c.bias;
        d().setTechnique(c.depthTechnique ? S::kDepthTechnique : S::kDepthTechniqueGroup, 1);
        d().setPass(c.pass, false);
        // The pass number occupies the low five bits of the word. Clearing all five before the OR
        // matters, since 11 sets the low bits and 16 sets only the highest, and the rest of the
        // word is kept.
        d().mPassWord = (d().mPassWord & ~31u) | c.pass;
        const uintptr_t before = d().param(S::kDepthBiasTexture).value;
        // Called directly rather than through bindPrimitiveStreams, so no stream record takes part
        // and the conditions of the bias path can be varied alone.
        swing.setShadingSwitches(&d(), true, false, false, false);
        // Off, the map parameter keeps what it held.
        EXPECT_EQ(d().param(S::kDepthBiasTexture).value,
                  c.applied ? reinterpret_cast<uintptr_t>(biasTexture.getTexture()) : before);
        const f32* bias = block(S::kDepthBiasBlock);
        if (c.applied) {
            ASSERT_NE(bias, nullptr);
            EXPECT_EQ(bias[0], c.bias);
            // Only the first float of the block is written; the next must keep the fixture's
            // filler.
            EXPECT_EQ(bias[1], swing_test::kUntouched);
        } else {
            EXPECT_EQ(bias, nullptr);
        }
        EXPECT_EQ(d().mTechniquePass, c.variant);
        // The shader option is checked only where the technique pass moved away from the 1 set
        // above, because that move also switches the option to the technique group.
        if (c.variant != 1) {
            EXPECT_EQ(d().mShaderOption, S::kDepthTechniqueGroup);
        }
    }
}

// Winds and swing constants are decided separately. A static swing record gets no wind block and
// selects 1146 for 1145, yet its constants are still uploaded. One record with data fills block
// 564, two fill block 565, and none fills neither. When the swing stride is 0, the after record
// supplies both the constants and the reason for wind.
TEST_F(SwingParametersTest, PrimitiveWindsAndSwingConstants) {
    addWind(10.0f, 3.0f);
    SwingFileWriter w;
    w.frequencyFactor = 4.0f;
    swing.setSwing(loadSwing(w));
    const Vector3Pair box{Vector3{0, 0, 0, 0}, Vector3{1, 1, 1, 0}};
    struct Case {
        const char* what;
        u32 swingStride, swingFlags;
        bool after;
        u32 afterStride;
        bool winds;
        u32 constants;   // 0: none
        bool afterFirst; // the after record stands in for the swing record
    };
    const u32 still = SwingStreamRecord::kStatic;
    const Case cases[] = {
        {"no swing data", 0, 0, false, 0, false, 0, false},
        {"no swing data in either", 0, 0, true, 0, false, 0, false},
        {"after only", 0, 0, true, 16, true, 564, true},
        {"swing", 12, 0, false, 0, true, 564, false},
        {"static swing", 12, still, false, 0, false, 564, false},
        {"swing and after", 12, 0, true, 16, true, 565, false},
        {"static after only", 0, 0, true, 16, true, 564, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newContext(1);
        const SwingStreamRecord sr = swingRecord(0, c.swingStride, c.swingFlags, {1, 2, 3}, {4, 5, 6});
        // The after values start at 11, so a block built from the wrong record, or with the two
        // swapped, shows in the numbers.
        const SwingStreamRecord ar = swingRecord(0, c.afterStride, 0, {11, 12, 13}, {14, 15, 16});
        const SwingStreams streams = streamsOf(&sr, c.after ? &ar : nullptr);
        swing.applyPrimitiveWind(&d(), &box, &streams);
        const f32* winds = block(kWindBlock);
        if (c.winds) {
            ASSERT_NE(winds, nullptr);
            EXPECT_EQ(winds[4], 10.0f);
            EXPECT_EQ(winds[5], 3.0f * 4.0f);
            EXPECT_EQ(selected(1145), 1145u);
        } else {
            EXPECT_EQ(winds, nullptr);
            EXPECT_EQ(selected(1145), 1146u);
        }
        const f32* one = block(564);
        const f32* two = block(565);
        const SwingStreamRecord& first = c.afterFirst ? ar : sr;
        if (c.constants == 564) {
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(two, nullptr);
            // Each vector takes four floats, of which the fourth is not written: mFirst is at 0 to
            // 2 and mSecond at 4 to 6, with the filler left at 3 and 7.
            const f32 expected[8] = {first.mFirst[0],        first.mFirst[1],       first.mFirst[2],
                                     swing_test::kUntouched, first.mSecond[0],      first.mSecond[1],
                                     first.mSecond[2],       swing_test::kUntouched};
            for (u32 i = 0; i < 8; ++i)
                EXPECT_EQ(one[i], expected[i]) << i;
        } else if (c.constants == 565) {
            EXPECT_EQ(one, nullptr);
            ASSERT_NE(two, nullptr);
            // The swing record comes first and the after record starts at float 8, each laid out
            // as in block 564.
            const f32 expected[16] = {1,  2,  3,  swing_test::kUntouched, 4,  5,  6,  swing_test::kUntouched,
                                      11, 12, 13, swing_test::kUntouched, 14, 15, 16, swing_test::kUntouched};
            for (u32 i = 0; i < 16; ++i)
                EXPECT_EQ(two[i], expected[i]) << i;
        } else {
            EXPECT_EQ(one, nullptr);
            EXPECT_EQ(two, nullptr);
        }
    }
    swing.setSwing(nullptr);
}

// Both the object's set-up and a primitive's ask the scene for eight winds at most.
TEST_F(SwingParametersTest, AtMostEightWindsReachADraw) {
    // Nine winds, one more than the limit, so a missing cap would show as 9 in the block's third
    // float.
    for (u32 i = 0; i < 9; ++i)
        addWind(1.0f + static_cast<f32>(i), 1.0f);
    swing.setSwing(loadSwing(SwingFileWriter{}));
    const Vector3Pair box{Vector3{0, 0, 0, 0}, Vector3{1, 1, 1, 0}};
    newContext(1);
    swing.setDrawParameters(&d(), &box);
    ASSERT_NE(block(kWindBlock), nullptr);
    EXPECT_EQ(block(kWindBlock)[2], 8.0f);
    newContext(1);
    // The stride must not be 0 and the record must not be static; otherwise applyPrimitiveWind
    // would send no winds and there would be no count to check.
    const SwingStreamRecord sr = swingRecord(0, 12, 0, {0, 0, 0}, {0, 0, 0});
    const SwingStreams streams = streamsOf(&sr, nullptr);
    swing.applyPrimitiveWind(&d(), &box, &streams);
    ASSERT_NE(block(kWindBlock), nullptr);
    EXPECT_EQ(block(kWindBlock)[2], 8.0f);
    swing.setSwing(nullptr);
}

// The billboard block: rows 0-3, then the vector opposite to row 0.
void expectSwingBillboard(const f32* b, const double (&rows)[4][4]) {
    // An assert returns only from this helper, which is why it must return void; the calling test
    // carries on with its next case.
    ASSERT_NE(b, nullptr);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_NEAR(b[4 * r + k], rows[r][k], 1e-5) << r << "," << k;
    // Row 0 is scaled to unit length before it is negated, so the opposite vector is a pure
    // direction even for a scaled row.
    const double length =
        std::sqrt(rows[0][0] * rows[0][0] + rows[0][1] * rows[0][1] + rows[0][2] * rows[0][2]);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(b[16 + k], -rows[0][k] / length, 1e-5) << k;
    EXPECT_EQ(b[19], swing_test::kUntouched);
}

// Recomputes the basis in double precision and compares it with the block. For the light (0, -1,
// 0) the auxiliary axis is z, so r is (1, 0, 0) and w is (0, 0, 1), and the rows become (-1, 0,
// 0), (0, 0, 1) and (0, 1, 0).
TEST_F(SwingParametersTest, ACasterPassTurnsTheBillboardTowardsTheLight) {
    struct Case {
        double d[3];
    };
    // The last direction lies along the world vertical: the auxiliary axis becomes z.
    for (const Case& c : {Case{{1.0, 2.0, 3.0}}, Case{{0.0, -1.0, 0.0}}, Case{{0.001, 5.0, 0.0}}}) {
        SCOPED_TRACE(c.d[1]);
        newContext(kSwingCasterTag);
        // The light direction is read from floats 5 to 7 of the caster block, so it must be in
        // place before setBillboardMatrix runs.
        if (f32* light = d().allocConstants(S::kCasterLightBlock))
            for (u32 k = 0; k < 3; ++k)
                light[5 + k] = static_cast<f32>(c.d[k]);
        swing.setBillboardMatrix(&d());
        const double len = std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1] + c.d[2] * c.d[2]);
        const double n[3] = {c.d[0] / len, c.d[1] / len, c.d[2] / len};
        // With y as the auxiliary axis a vertical light would give a zero cross product, and r
        // could not be normalised. The limit of 0.9999 also catches (0.001, 5, 0), which is not
        // exactly vertical.
        const double u[3] = {0.0, std::fabs(n[1]) > 0.9999 ? 0.0 : 1.0, std::fabs(n[1]) > 0.9999 ? 1.0 : 0.0};
        double r[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
        const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        ASSERT_GT(rl, 0.0);
        for (double& x : r)
            x /= rl;
        const double w[3] = {n[1] * r[2] - n[2] * r[1], n[2] * r[0] - n[0] * r[2], n[0] * r[1] - n[1] * r[0]};
        // The last row has no translation here, while the camera version of the matrix carries the
        // camera's position in it.
        const double rows[4][4] = {
            {-r[0], -r[1], -r[2], 0}, {w[0], w[1], w[2], 0}, {-n[0], -n[1], -n[2], 0}, {0, 0, 0, 1}};
        expectSwingBillboard(block(S::kBillboardBlock), rows);
    }
}

TEST_F(SwingParametersTest, OutsideCasterPassesTheBillboardFacesTheCameraWithoutItsPitch) {
    // A camera pitched by a and turned by b about the vertical: R_X(a) R_Y(b). Without the pitch
    // the billboard keeps R_Y(b) and the camera's position.
    const double a = 0.6, b = -1.1;
    const double t[3] = {3.0, -2.0, 7.0};
    Matrix44 world = identityMatrix();
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, -std::sin(b)}, {0, 1, 0}, {std::sin(b), 0, std::cos(b)}};
    // Multiplies the pitch by the turn in double and narrows only the result. Row 0 of the pitch
    // matrix is (1, 0, 0), so the camera's row 0 already equals that of the turn; removing the
    // pitch changes only rows 1 and 2.
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k) {
            double sum = 0;
            for (u32 j = 0; j < 3; ++j)
                sum += rx[r][j] * ry[j][k];
            world.m[r][k] = static_cast<f32>(sum);
        }
    for (u32 k = 0; k < 3; ++k)
        world.m[3][k] = static_cast<f32>(t[k]);
    // A caster tag without the shadow block's light, and a light too short to face: the camera.
    for (u16 tags : {u16{1}, kSwingCasterTag}) {
        SCOPED_TRACE(tags);
        newContext(tags);
        setCamera(world);
        if (tags == kSwingCasterTag)
            if (f32* light = d().allocConstants(S::kCasterLightBlock))
                light[5] = 1e-4f;
        swing.setBillboardMatrix(&d());
        // Row 1 of the turn is (0, 1, 0), so the expected billboard stands upright however far the
        // camera is pitched.
        const double rows[4][4] = {{ry[0][0], ry[0][1], ry[0][2], 0},
                                   {ry[1][0], ry[1][1], ry[1][2], 0},
                                   {ry[2][0], ry[2][1], ry[2][2], 0},
                                   {t[0], t[1], t[2], 1}};
        expectSwingBillboard(block(S::kBillboardBlock), rows);
    }
}

} // namespace
