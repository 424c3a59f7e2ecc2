/*
 * These tests pin down how the colour fog turns its settings into shader inputs. lateMove()
 * derives a constant block and shader keys from the fields; applyFog() then binds them for an
 * ordinary object, and draw() records the curve table and a full-viewport fog pass. Each test
 * therefore sets the fields first, calls lateMove(), and only then reads the constants or asks for
 * bindings. The property test stands apart: it fixes the serialized layout and sends one fog
 * through a binary save and load. The drawing tests read back recorded commands instead of pixels,
 * so a change in pass, sort value, block layout or key shows up as a failed comparison.
 */
#include "engine/scene/environment/color_fog.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/scene/environment/tests/fog_test_support.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using fogtest::FogDrawTest;
using fogtest::Recorded;
namespace P = FogParam;

// ---- constants and keys ----

TEST(ColorFogConstants, TheKindRowsAndTheDistanceScaleByType) {
    // The start is never set here, and c1.z shows it to be 1000, so an end of 3000 gives 1 / 2000
    // = 0.0005. Types 2, 3, 5 and 6 ignore both ends and divide by the fourth power of the
    // exponent density, 15 x 15 x 15 x 15 = 50625. The values outside 0 to 6 check that an unknown
    // type falls back to the range scale.
    struct Case {
        s32 type;
        f32 scale; // 1 / 15^4 for the exponent types, 1 / (3000 - 1000) for the others
    } cases[] = {{0, 0.0005f},         {1, 0.0005f}, {2, 1.0f / 50625.0f},
                 {3, 1.0f / 50625.0f}, {4, 0.0005f}, {5, 1.0f / 50625.0f},
                 {6, 1.0f / 50625.0f}, {7, 0.0005f}, {-1, 0.0005f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uColorFog fog;
        fog.mDistanceType = c.type;
        fog.mEnd = 3000.0f;
        // The fourth component is 7 so that it would be noticed if copied: c0.w has to carry the
        // density, 0.8, instead.
        fog.mColor = Vector3{0.5f, 0.25f, 0.125f, 7.0f};
        fog.mDensity = 0.8f;
        fog.mDiffuseBlendFactor = 0.3f;
        fog.mHeightStart = 20.0f;
        fog.lateMove();
        const FogConstants& k = fog.getConstants();
        EXPECT_EQ(k.c0.x, 0.5f);
        EXPECT_EQ(k.c0.y, 0.25f);
        EXPECT_EQ(k.c0.z, 0.125f);
        EXPECT_EQ(k.c0.w, 0.8f);
        EXPECT_EQ(k.c1.x, 20.0f) << "the base's row is written too";
        EXPECT_EQ(k.c1.z, 1000.0f);
        EXPECT_FLOAT_EQ(k.c1.w, c.scale);
        EXPECT_EQ(k.c4.x, 0.3f);
        EXPECT_EQ(k.c4.y, 0.0f);
    }
}

// The scale is 1 / (500 - 500), a floating-point division by zero that yields infinity instead of
// trapping. Types 1 and 4 both use the range scale; an exponent type would stay finite with the
// same ends.
TEST(ColorFogConstants, EqualEndsGiveAnInfiniteScaleWithoutAFault) {
    for (const s32 type : {1, 4}) {
        uColorFog fog;
        fog.mDistanceType = type;
        fog.mStart = fog.mEnd = 500.0f;
        fog.lateMove();
        EXPECT_TRUE(std::isinf(fog.getConstants().c1.w)) << type;
    }
}

// Colour type 1 has its own key pairs, with distance type 4 set apart from types 1 and 2, and the
// range flag changes the pair as well. Colour types 2 and -1 end up with keys that colour type 0
// also yields, so an unknown colour type is treated like 0. Both keys must change together, since
// they are bound to two separate shader entries.
TEST(ColorFogKeys, DistanceKeysByColourTypeDistanceTypeAndRange) {
    struct Case {
        s32 colorType, distanceType;
        bool range;
        u32 a, b;
    } cases[] = {
        {1, 4, true, 0x2E4234CA, 0x961754D2}, {1, 4, false, 0x72E314CB, 0xF5A4A4D3},
        {1, 2, true, 0x19E3D4C8, 0x2C23D4D0}, {1, 1, false, 0x311544C9, 0x2F1C54D1},
        {0, 4, true, 0x16C024C6, 0x5095A4CE}, {0, 3, false, 0x6B37D4C7, 0xE97724CF},
        {2, 4, true, 0x16C024C6, 0x5095A4CE}, {-1, 1, false, 0x6B37D4C7, 0xE97724CF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorType << " " << c.distanceType << " " << c.range);
        uColorFog fog;
        fog.mFogColorType = c.colorType;
        fog.mDistanceType = c.distanceType;
        fog.mRangeBase = c.range;
        fog.lateMove();
        EXPECT_EQ(fog.mDistanceKeyA, c.a);
        EXPECT_EQ(fog.mDistanceKeyB, c.b);
    }
}

// The type key follows the distance type alone, while key A also depends on whether there is any
// fog. Type 7 shows the difference: it shares the type key of 0, yet keeps a fog key A because it
// is not 0. Key B stays the same in every row, even the one without fog. The low 12 bits of a key
// are its entry number: 0x055E34C5 & 0xFFF = 0x4C5 = 1221.
TEST(ColorFogKeys, TheDistanceTypeKeyAndTheNoFogKeyA) {
    struct Case {
        s32 distanceType, heightType;
        u32 typeKey, a;
    } cases[] = {
        {0, 0, 0x25F1B4BD, 0x055E34C5}, // neither fog: the no-fog entry 1221
        {0, 1, 0x25F1B4BD, 0x6B37D4C7}, // height fog alone keeps key A
        {1, 0, 0xF94A94BE, 0x6B37D4C7}, {2, 0, 0xF73624BF, 0x6B37D4C7},  {3, 0, 0xF6E874C0, 0x6B37D4C7},
        {4, 0, 0x4CDD94C3, 0x6B37D4C7}, {5, 0, 0xB85E74C1, 0x6B37D4C7},  {6, 0, 0xB3DDE4C2, 0x6B37D4C7},
        {7, 0, 0x25F1B4BD, 0x6B37D4C7}, {-3, 2, 0x25F1B4BD, 0x6B37D4C7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distanceType << " " << c.heightType);
        uColorFog fog;
        fog.mDistanceType = c.distanceType;
        fog.mHeightType = c.heightType;
        fog.lateMove();
        EXPECT_EQ(fog.mDistanceTypeKey, c.typeKey);
        EXPECT_EQ(fog.mDistanceKeyA, c.a);
        EXPECT_EQ(fog.mDistanceKeyB, 0xE97724CFu);
    }
}

// ---- the property list ----

TEST(ColorFogProperties, TheListInFileOrderAndARoundTrip) {
    uColorFog source;
    DvPropertyList list;
    source.registerProperties(&list);
    using Entry = ListedProperty;
    const std::vector<Entry> entries = listedPropertiesFrom(list, "Fog Common");
    using T = PropertyType;
    const auto e = listedProperty;
    // The three resources are of the one custom type "resource", checked below.
    const u32 resource = entries.size() > 9 ? entries[9].type : 0;
    const std::vector<Entry> expected = {
        e("Fog Common", T::Group, 0x60000),
        e("mRenderType", T::S32, 0x8000000),
        e("mHeightType", T::S32, 0x8000000),
        e("mLegacyMode", T::Bool),
        e("HeightFog", T::Group, 0x60000),
        e("mHeightStart", T::F32),
        e("mHeightEnd", T::F32),
        e("mHeightDensity", T::F32),
        e("mHeightColor", T::Vector3, 0x8000000),
        Entry{"mpHeightMap", resource, 0},
        e("mHeightSlopeBias", T::F32),
        e("mUVScale", T::F32),
        e("mUVOffset", T::Float2),
        Entry{"mpImplicitSurface", resource, 0},
        Entry{"mpModel", resource, 0},
        e("mPos", T::Vector3, 0x4000000),
        e("mScale", T::Vector3, 0x4000000),
        e("mQuat", T::Quaternion, 0x4000000),
        e("mUseHighPrecisionModel", T::Bool),
        e("DistanceFog", T::Group, 0x60000),
        e("mDistanceType", T::S32),
        e("mRangeBase", T::Bool),
        e("mDensity", T::F32),
        e("mExponentDensity", T::F32),
        e("mStart", T::F32),
        e("mEnd", T::F32),
        e("mDiffuseBlend", T::Bool),
        e("mDiffuseBlendFactor", T::F32),
        e("mCurve", T::HermiteCurve, 0x8000000),
        e("FogColor", T::Group, 0x60000),
        e("mFogColorType", T::S32, 0x8000000),
        e("mRCurve", T::HermiteCurve),
        e("mGCurve", T::HermiteCurve),
        e("mBCurve", T::HermiteCurve),
        e("mpFogTable", T::ClassRef, 0x30000),
        e("mColor", T::Vector3, 0x8000000),
    };
    // Vector equality compares length, order, name, type and attribute together, so adding, moving
    // or retyping a property means updating the table.
    EXPECT_EQ(entries, expected);
    EXPECT_STREQ(list.findByName("mpHeightMap")->getTypeName(), "custom");

    source.mRenderType = 2;
    source.mHeightEnd = -75.0f;
    source.mQuat = Vector4{0.0f, 0.6f, 0.0f, 0.8f};
    source.mDistanceType = 5;
    source.mExponentDensity = 9.5f;
    source.mGCurve.val[3] = 0.25f;
    source.mColor = Vector3{0.1f, 0.2f, 0.3f, 0.0f};
    DvMemoryStream written;
    ObjectSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&written, 1, &source, SerializeMode::All, nullptr));
    // tell() after the save is the number of bytes written, so the reading stream covers just that
    // data and starts at its beginning.
    DvMemoryStream stream(written.getBuffer(), written.tell(), DvMemoryStream::kModeReadable);
    uColorFog loaded;
    // Remembered before loading, because the table is in the property list as a class reference
    // and a load that followed it would replace the pointer.
    nDraw::Texture* table = loaded.mpFogTable;
    ObjectSerializer reader(65536);
    ASSERT_EQ(reader.loadBinary(&stream, 1, &loaded, SerializeMode::All), &loaded);
    EXPECT_EQ(loaded.mRenderType, 2);
    EXPECT_EQ(loaded.mHeightEnd, -75.0f);
    EXPECT_EQ(loaded.mQuat.y, 0.6f);
    EXPECT_EQ(loaded.mDistanceType, 5);
    EXPECT_EQ(loaded.mExponentDensity, 9.5f);
    EXPECT_EQ(loaded.mGCurve.val[3], 0.25f);
    EXPECT_EQ(loaded.mColor.z, 0.3f);
    EXPECT_EQ(loaded.mpFogTable, table) << "the table is the unit's own, never read from a file";
}

// ---- per-object fog ----

class ColorFogApply : public FogDrawTest {
protected:
    // With no range flag set, distance type 1 and colour type 1 give the keys 0x311544C9 and
    // 0x2F1C54D1 from the key test. lateMove() has to run here because the tests below go straight
    // to applyFog(), which binds what it prepared.
    ColorFogApply() {
        mFog.mDistanceType = 1;
        mFog.mFogColorType = 1;
        mFog.mHeightType = 2;
        mFog.mColor = Vector3{0.5f, 0.5f, 0.25f, 0.0f};
        mFog.lateMove();
    }
    // The pass sits in the low five bits of the word and the rest is kept. The argument is not
    // masked, so it must be at most 31 or it would spill into the other bits.
    void setPass(u32 pass) { d().mPassWord = (d().mPassWord & ~31u) | pass; }
    // No fog means that 1221 and 1228 both resolve to entry 1221 and that 1201 points back to
    // itself, which also turns the diffuse blend off.
    void expectNoFog() {
        EXPECT_EQ(entryOf(1221), 1221);
        EXPECT_EQ(entryOf(1228), 1221);
        EXPECT_EQ(entryOf(1201), 1201);
    }
    uColorFog mFog;
};

// The diffuse flag changes without another lateMove(), so applyFog() has to read it directly. Only
// the entry of 1201 differs between the two rounds.
TEST_F(ColorFogApply, ActiveFogBindsItsBlockTexturesAndKeys) {
    for (const bool diffuse : {false, true}) {
        SCOPED_TRACE(diffuse);
        mFog.mDiffuseBlend = diffuse;
        mFog.applyFog(&d());
        const f32* block = d().block(P::kConstants);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::memcmp(block, &mFog.getConstants(), sizeof(FogConstants)), 0);
        // Checked first, because two null pointers would make the texture comparisons below pass
        // without proving anything.
        ASSERT_NE(mFog.mpFogTable, nullptr);
        EXPECT_EQ(textureOf(813), mFog.mpFogTable);
        EXPECT_EQ(textureOf(814), mFog.mpFogTable);
        EXPECT_EQ(textureOf(815), nullptr);
        EXPECT_EQ(textureOf(816), nullptr);
        EXPECT_EQ(textureOf(817), nullptr);
        EXPECT_EQ(textureOf(818), nullptr);
        EXPECT_EQ(textureOf(819), nullptr);
        // A parameter's entry is the low 12 bits of the key: 0x311544C9 & 0xFFF = 0x4C9 = 1225.
        EXPECT_EQ(entryOf(1221), static_cast<s32>(0x311544C9u & 0xFFFu));
        EXPECT_EQ(entryOf(1228), static_cast<s32>(0x2F1C54D1u & 0xFFFu));
        EXPECT_EQ(entryOf(1204), static_cast<s32>(0xE05F34B7u & 0xFFFu));
        EXPECT_EQ(entryOf(1205), static_cast<s32>(0xE05F34B7u & 0xFFFu));
        EXPECT_EQ(entryOf(1213), static_cast<s32>(0xF94A94BEu & 0xFFFu));
        EXPECT_EQ(entryOf(1201), diffuse ? 1202 : 1201);
    }
}

TEST_F(ColorFogApply, RenderTypeOneFogsOnlyFromPassSixteenInASceneWithDepth) {
    // Render type 1 needs both a pass of at least 16 and a scene: 15 and 16 straddle the limit, 31
    // is the largest pass the field can hold, and pass 20 without a scene stays unfogged. Type 0
    // needs neither.
    struct Case {
        const char* what;
        s32 renderType;
        u32 pass;
        bool scene;
        bool active;
    } cases[] = {
        {"type 0 in any pass", 0, 3, false, true}, {"type 1, pass 15", 1, 15, true, false},
        {"type 1, pass 16", 1, 16, true, true},    {"type 1, pass 31", 1, 31, true, true},
        {"type 1, no scene", 1, 20, false, false}, {"type 2 never per object", 2, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both entries start out as neither the fog nor the no-fog result for 1221, and as diffuse
        // for 1201, so an inactive fog must write its reset and cannot pass by leaving them alone.
        d().setParameterEntry(1221, 1230);
        d().setParameterEntry(1201, 1202);
        mFog.mRenderType = c.renderType;
        setPass(c.pass);
        d().mpScene = c.scene ? &mScene : nullptr;
        mFog.applyFog(&d());
        if (c.active) {
            EXPECT_EQ(entryOf(1221), static_cast<s32>(0x311544C9u & 0xFFFu));
        } else {
            expectNoFog();
        }
    }
}

// ---- the draw: table and screen pass ----

class ColorFogDraw : public FogDrawTest {
protected:
    // Table lines and the screen quad are both Draw records, told apart only by vertex count, 2
    // against 4. A change to either primitive must be matched in these two helpers.
    std::vector<Recorded> lineDraws() const {
        std::vector<Recorded> out;
        for (const Recorded& r : recordedOf(DrawCommandType::Draw))
            if (r.as<DrawPrimitiveRecord>().vertexCount == 2)
                out.push_back(r);
        return out;
    }
    std::vector<Recorded> quadDraws() const {
        std::vector<Recorded> out;
        for (const Recorded& r : recordedOf(DrawCommandType::Draw))
            if (r.as<DrawPrimitiveRecord>().vertexCount == 4)
                out.push_back(r);
        return out;
    }
    uColorFog mFog;
};

// These settings would otherwise ask for both a table line and a screen pass, so an empty tag list
// shows that the depth check comes before any recording.
TEST_F(ColorFogDraw, NothingAtAllWithoutASceneDepthTexture) {
    mFog.mRenderType = 2;
    mFog.mDistanceType = 4;
    for (const bool scene : {false, true}) {
        SCOPED_TRACE(scene);
        mScene.mpDepthStencil = nullptr;
        d().mpScene = scene ? &mScene : nullptr;
        mFog.draw(&d());
        EXPECT_EQ(d().mTagNum, 0u);
    }
}

// Colour type 1 needs channels 0 to 2 for its red, green and blue curves, and distance type 4
// needs channel 3 for the density curve. One clear precedes the table whatever the number of
// lines, and none is recorded when no curve is in use.
TEST_F(ColorFogDraw, TheTableDrawsTheChannelsOfTheCurvesInUse) {
    struct Case {
        const char* what;
        s32 colorType, distanceType;
        std::vector<u32> channels;
    } cases[] = {
        {"constant colour, curve density: alpha only", 0, 4, {3}},
        {"colour curves, range density: red, green, blue", 1, 1, {0, 1, 2}},
        {"both", 1, 4, {0, 1, 2, 3}},
        {"neither: no table", 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        mFog.mFogColorType = c.colorType;
        mFog.mDistanceType = c.distanceType;
        for (u32 k = 0; k < 8; ++k) {
            // Each curve's values start at a different number, 1 to 4, so a line drawn with
            // another channel's curve is caught.
            mFog.mRCurve.pos[k] = 0.1f * k, mFog.mRCurve.val[k] = 1.0f + k;
            mFog.mGCurve.val[k] = 2.0f + k;
            mFog.mBCurve.val[k] = 3.0f + k;
            mFog.mCurve.val[k] = 4.0f + k;
        }
        mFog.lateMove();
        mFog.draw(&d());
        const std::vector<Recorded> lines = lineDraws();
        ASSERT_EQ(lines.size(), c.channels.size());
        const std::vector<Recorded> clears = recordedOf(DrawCommandType::Clear);
        ASSERT_EQ(clears.size(), c.channels.empty() ? 0u : 1u);
        if (!clears.empty()) {
            EXPECT_EQ(clears[0].as<DrawClearRecord>().flags, 15u);
            EXPECT_EQ(clears[0].as<DrawClearRecord>().colour[2], 1.0f);
        }
        for (u32 i = 0; i < lines.size(); ++i) {
            const u32 channel = c.channels[i];
            SCOPED_TRACE(channel);
            const auto& line = lines[i].as<DrawPrimitiveRecord>();
            EXPECT_EQ(drawKeyPass(lines[i].key), 0u);
            EXPECT_EQ(lines[i].key & kDrawSortValueMask, 1000u);
            EXPECT_EQ(line.records.target->colour[0], mFog.mpFogTable->mpRenderTargetViews[0]);
            // The target area is 256 by 1, a single row of texels, so a two-vertex line is enough
            // to fill it.
            EXPECT_EQ(line.records.target->viewport[0], 0);
            EXPECT_EQ(line.records.target->viewport[1], 0);
            EXPECT_EQ(line.records.target->viewport[2], 256);
            EXPECT_EQ(line.records.target->viewport[3], 1);
            EXPECT_EQ(line.records.state->blend,
                      reinterpret_cast<nDraw::BlendState*>(defaultOf(P::kBlendWriteChannel[channel])));
            EXPECT_EQ(entryAt(line.records, 1195), static_cast<s32>(P::kColorTableLine));
            const f32* keys = blockAt(line.records, 508);
            ASSERT_NE(keys, nullptr);
            const HermiteCurve* curves[4] = {&mFog.mRCurve, &mFog.mGCurve, &mFog.mBCurve, &mFog.mCurve};
            // A key takes four floats: position, value, a zero, and one not compared here. Red's
            // key 1 thus starts at float 4 with 0.1, 2.0, 0. Eight keys fill floats 0 to 31, which
            // makes float 32 the first one past the curve.
            for (u32 k = 0; k < 8; ++k) {
                EXPECT_EQ(keys[4 * k], curves[channel]->pos[k]);
                EXPECT_EQ(keys[4 * k + 1], curves[channel]->val[k]);
                EXPECT_EQ(keys[4 * k + 2], 0.0f);
            }
            // The rest of the block keeps its defaults.
            EXPECT_EQ(keys[32], 9.0f);
            // The line's vertices are found from the buffer base, the stream's offset and the
            // first vertex times the 20-byte stride. That stride is five floats, hence the step of
            // 5 below; the fifth float is not compared.
            const auto* v = reinterpret_cast<const f32*>(
                mSource.vertexBase() + line.records.stream->offsets[0] + size_t{line.firstVertex} * 20);
            EXPECT_EQ(line.records.stream->strides[0], 20u);
            const f32 expected[2][4] = {{-1, 0, 0, 0}, {1, 0, 1, 0}};
            for (u32 p = 0; p < 2; ++p)
                for (u32 e = 0; e < 4; ++e)
                    EXPECT_EQ(v[5 * p + e], expected[p][e]);
        }
    }
}

TEST_F(ColorFogDraw, TheScreenPassByRenderTypeSceneModeAndForm) {
    // Render type 1 draws in pass 15 and type 2 in pass 20, each with its own copy texture.
    // Normally the scene is copied and the quad drawn opaque, its shader reading the copy. A type
    // 2 fog in scene mode 2, or legacy mode, makes no copy and leaves the mixing to the overlay
    // blend state.
    struct Case {
        const char* what;
        s32 renderType;
        u32 sceneMode;
        bool legacy;
        bool copies;
        u32 variant;
        bool overlayBlend;
    } cases[] = {
        {"type 1 over a copy", 1, 0, false, true, P::kColorScreenCopy, false},
        {"type 2 over a copy", 2, 1, false, true, P::kColorScreenCopy, false},
        {"type 2 into a float scene", 2, 2, false, false, P::kColorScreenBlended, true},
        {"legacy", 1, 0, true, false, P::kColorScreenBlended, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // An origin away from zero exposes code that assumes the viewport starts at the target's
        // corner.
        d().setViewport(8, 16, 520, 400);
        mScene.mColorType = c.sceneMode;
        mFog.mRenderType = c.renderType;
        mFog.mLegacyMode = c.legacy;
        mFog.mDistanceType = 2;
        mFog.mHeightType = 1;
        mFog.lateMove();
        mFog.draw(&d());
        nDraw::Texture* copy = c.renderType == 1 ? &mCopy15 : &mCopy20;
        const std::vector<Recorded> copies = recordedOf(DrawCommandType::CopyToTexture);
        ASSERT_EQ(copies.size(), c.copies ? 1u : 0u);
        // Source and destination share the origin (8, 16), so a pixel keeps its position in the
        // copy and the quad can look it up with coordinates based on the whole target.
        if (c.copies) {
            const auto& record = copies[0].as<DrawCopyRecord>();
            EXPECT_EQ(record.destination, copy);
            EXPECT_EQ(record.sourceRect[0], 8);
            EXPECT_EQ(record.sourceRect[3], 400);
            EXPECT_EQ(record.destinationX, 8);
            EXPECT_EQ(record.destinationY, 16);
        }
        const std::vector<Recorded> quads = quadDraws();
        ASSERT_EQ(quads.size(), 1u);
        const DrawRecordSet& r = quads[0].as<DrawPrimitiveRecord>().records;
        EXPECT_EQ(drawKeyPass(quads[0].key), c.renderType == 1 ? 15u : 20u);
        // Type 1 takes the largest sort value the mask allows within its pass, type 2 the
        // smallest.
        EXPECT_EQ(quads[0].key & kDrawSortValueMask, c.renderType == 1 ? kDrawSortValueMask : 0u);
        // The left side keeps 16 bits and the right side 12, so bits 12 to 15 of the recorded word
        // must be zero as well.
        EXPECT_EQ(r.shader->techniqueWord & 0xFFFFu, P::kScreenTechnique & 0xFFFu);
        EXPECT_EQ(entryAt(r, 1195), static_cast<s32>(c.variant));
        // Legacy leaves the copy parameter alone; a float scene has none.
        EXPECT_EQ(valueAt(r, 790), c.copies   ? reinterpret_cast<uintptr_t>(copy)
                                   : c.legacy ? defaultOf(790)
                                              : 0u);
        EXPECT_EQ(valueAt(r, 792), reinterpret_cast<uintptr_t>(&mSceneDepth));
        EXPECT_EQ(valueAt(r, 813), reinterpret_cast<uintptr_t>(mFog.mpFogTable));
        EXPECT_EQ(entryAt(r, 1221), static_cast<s32>(0x6B37D4C7u & 0xFFFu));
        EXPECT_EQ(entryAt(r, 1213), static_cast<s32>(0xF73624BFu & 0xFFFu));
        EXPECT_EQ(entryAt(r, 1204), static_cast<s32>(0x805264B6u & 0xFFFu));
        const f32* block = blockAt(r, 509);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::memcmp(block, &mFog.getConstants(), sizeof(FogConstants)), 0);
        EXPECT_EQ(r.state->blend, reinterpret_cast<nDraw::BlendState*>(defaultOf(
                                      c.overlayBlend ? P::kBlendOverlay : DrawParam::kBlendOpaque)));
        // Over the viewport, the texture coordinates of the main target's size.
        const std::vector<f32> v = fogtest::FogDrawTest::quadOf(quads[0]);
        // The divisor is the main target, 1280 by 720, not the viewport: the left edge is 8 / 1280
        // = 0.00625 and the right edge 520 / 1280 = 0.40625. Dividing by the viewport's own size
        // would stretch the copy and the depth across the quad.
        EXPECT_FLOAT_EQ(v[2], 8.0f / 1280.0f);
        EXPECT_FLOAT_EQ(v[3], 16.0f / 720.0f);
        EXPECT_FLOAT_EQ(v[14], 520.0f / 1280.0f);
        EXPECT_FLOAT_EQ(v[15], 400.0f / 720.0f);
        EXPECT_EQ(r.target->viewport[0], 8);
    }
    mScene.mColorType = 0;
}

// The distance fog is switched on, so the missing quad and copy are due to render type 0 alone,
// which fogs through applyFog() on each object.
TEST_F(ColorFogDraw, RenderTypeZeroHasNoScreenPass) {
    mFog.mRenderType = 0;
    mFog.mDistanceType = 1;
    mFog.lateMove();
    mFog.draw(&d());
    EXPECT_TRUE(quadDraws().empty());
    EXPECT_TRUE(recordedOf(DrawCommandType::CopyToTexture).empty());
}

} // namespace
