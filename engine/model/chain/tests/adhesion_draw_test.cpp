#include "adhesion_test_rig.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace adhesion_draw_test {

using adhesion_rig::fakeTexture;

using adhesion_rig::decalMatrix;
using adhesion_rig::point;
using batch_test::FixedView;
using batch_test::RecordingBatch;

u8 vertexByte(const RecordingBatch& r, u32 command, u32 vertex, u32 byte) {
    return static_cast<const u8*>(r.command(command).mpVertices)[vertex * 32 + byte];
}

// A camera 100 above the floor z = 0, looking down at it; decals are squares of the rig on it.
class AdhesionDrawTest : public ::testing::Test {
protected:
    AdhesionDrawTest()
        : view(batch_test::viewFromHeight(0.0f, 100.0f), batch_test::perspective(1.0f, 1000.0f)) {
        created = unit.createPools(8, 64);
    }

    // An item with texture 0 and an opaque colour, and one triangle on the floor under it centred
    // on (cx, cy).
    s32 addDecal(f32 cx, f32 cy, u32 colour = 0xFF336699u, const rTexture* texture = fakeTexture(0x1000)) {
        const s32 item = unit.allocItem();
        Matrix44 decal = decalMatrix();
        decal.m[3][0] = -cx / adhesion_rig::kHalfSide;
        decal.m[3][1] = -cy / adhesion_rig::kHalfSide;
        const f32 down[3] = {0.0f, 0.0f, -1.0f};
        unit.updateItem(item, decal, down);
        unit.setItemTarget(item, texture, nullptr, nullptr);
        unit.setItemColor(item, &colour);
        const Vector4 triangle[3] = {point(cx - 5, cy - 5), point(cx + 5, cy - 5), point(cx, cy + 5)};
        EXPECT_TRUE(unit.addTriangle(item, decal, triangle, adhesion_rig::up(), 0.0f));
        return item;
    }

    RecordingBatch recorder;
    FixedView view;
    uAdhesion unit;
    bool created = false;
};

TEST_F(AdhesionDrawTest, ThreeDecalsRecordIntoOneBatch) {
    ASSERT_TRUE(created);
    for (f32 x : {-30.0f, 0.0f, 30.0f}) {
        const s32 item = addDecal(x, 0.0f);
        // Without lighting features the pieces share every word the primitive system joins by.
        unit.setItemRenderWords(item, 0x20, 0);
    }
    unit.draw(view.draw());
    EXPECT_EQ(recorder.batchesBegun, 1u);
    ASSERT_EQ(recorder.commandCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        const PrimRecord& c = recorder.command(i);
        EXPECT_EQ(c.mFlags & 0x1Fu, 3u);                 // three-vertex strip
        EXPECT_EQ(c.mFlags & ~(0x3FFu << 16), 0x23u);    // the render word's blend index kept
        EXPECT_EQ(c.mFlags, recorder.command(0).mFlags); // one state record for the one texture
        EXPECT_EQ(c.mSortKey >> 27, uAdhesion::kBatchType);
        EXPECT_EQ((c.mSortKey >> 12) & 0x7FFFu, 100u); // 100 in front of the camera
        EXPECT_EQ(c.mSortKey & 0xFFFu, (reinterpret_cast<std::uintptr_t>(&unit) >> 8) & 0xFFFu);
        EXPECT_EQ(c.mpStateBlock, nullptr);
        EXPECT_EQ(c.mReserved, kPrimPolygonVertices);
        EXPECT_EQ(c.mVertexCount, 3u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_EQ(c.mpBuffer, recorder.list.buffer());
    }
    const PrimTexEntry& entry = recorder.textureEntry(0);
    EXPECT_EQ(entry.mFlags, 1u);
    EXPECT_EQ(entry.mpObjects[0], fakeTexture(0x1000));
}

TEST_F(AdhesionDrawTest, TheRenderWordKeepsItsOwnBitsOutsideTheKindAndHandleFields) {
    ASSERT_TRUE(created);
    const s32 item = addDecal(0.0f, 0.0f);
    unit.setItemRenderWords(item, 0xFFFFFFFFu, 0);
    unit.draw(view.draw());
    ASSERT_EQ(recorder.commandCount(), 1u);
    // Bits 2-4, 16-25 and 30-31 are replaced: the kind 3, the texture handle and nothing.
    EXPECT_EQ(recorder.command(0).mFlags & ~(0x3FFu << 16), 0x3C00FFE3u);
}

TEST_F(AdhesionDrawTest, VerticesCarryPositionColourAndTextureCoordinates) {
    const s32 item = addDecal(0.0f, 0.0f, 0x80102030u);
    const f32 uv0[2] = {0.25f, 0.5f};
    const f32 uv1[2] = {0.75f, 1.0f};
    unit.setItemUV(item, uv0, uv1);
    unit.setItemVertexWord(item, -7);
    unit.setItemVertexByte(item, 0x5A);
    unit.drawPieces(view.draw(), 256);
    ASSERT_EQ(recorder.commandCount(), 1u);
    const AdhesionPiece& piece = *unit.pieceList();
    for (u32 v = 0; v < 3; ++v) {
        const Vector4 corner = piece.mVertex[v];
        EXPECT_FLOAT_EQ(recorder.vertexFloat(0, v, 0), corner.x);
        EXPECT_FLOAT_EQ(recorder.vertexFloat(0, v, 1), corner.y);
        EXPECT_FLOAT_EQ(recorder.vertexFloat(0, v, 2), corner.z);
        EXPECT_EQ(recorder.vertexWord(0, v, 3), 0x80102030u);
        // Square space x / 10 to u over 0.25..0.75; y / 10 to v over 0.5..1.0, downwards.
        const f32 u = 0.25f + (0.5f + corner.x / 20.0f) * 0.5f;
        const f32 w = (0.5f - corner.y / 20.0f) * 0.5f + 0.5f;
        const u32 uv = recorder.vertexWord(0, v, 4);
        EXPECT_EQ(static_cast<s16>(uv & 0xFFFFu), static_cast<s16>(static_cast<s32>(u * 4096.0f)));
        EXPECT_EQ(static_cast<s16>(uv >> 16), static_cast<s16>(static_cast<s32>(w * 4096.0f)));
        const u32 words = recorder.vertexWord(0, v, 5);
        EXPECT_EQ(static_cast<s16>(words & 0xFFFFu), -7);
        EXPECT_EQ(words >> 16, 256u - 32768u + 65536u); // the default vertex value 256
        EXPECT_EQ(vertexByte(recorder, 0, v, 31), 0x5Au);
        // Without a second texture there is no lighting: no normal, flag or tangent bytes.
        for (u32 b = 24; b < 31; ++b)
            EXPECT_EQ(vertexByte(recorder, 0, v, b), 0u) << b;
    }
}

TEST_F(AdhesionDrawTest, OpacityScalesAlphaAndAZeroAlphaDrawsNothing) {
    struct Case {
        u32 alpha;
        s32 opacity;
        u32 drawnAlpha; // 0: skipped
    };
    for (const Case c : {Case{0x80, 256, 0x80}, Case{0xFF, 256, 0xFF}, Case{0x80, 128, 0x40},
                         Case{0xFF, 128, 0x7F}, Case{1, 128, 0}, Case{0, 256, 0}, Case{0xFF, 0, 0}}) {
        recorder.clear();
        unit.resetPools();
        addDecal(0.0f, 0.0f, (c.alpha << 24) | 0x00ABCDEFu);
        unit.drawPieces(view.draw(), c.opacity);
        if (c.drawnAlpha == 0) {
            EXPECT_EQ(recorder.commandCount(), 0u) << c.alpha << " " << c.opacity;
            continue;
        }
        ASSERT_EQ(recorder.commandCount(), 1u);
        EXPECT_EQ(recorder.vertexWord(0, 0, 3), (c.drawnAlpha << 24) | 0x00ABCDEFu);
    }
}

TEST_F(AdhesionDrawTest, TheTexturesChooseTheStateWord) {
    struct Case {
        const rTexture* second;
        const rTexture* third;
        u32 stateWord;
    };
    for (const Case c : {Case{nullptr, nullptr, 1}, Case{fakeTexture(0x2000), nullptr, 5},
                         Case{fakeTexture(0x2000), fakeTexture(0x3000), 13}}) {
        recorder.clear();
        unit.resetPools();
        const s32 item = addDecal(0.0f, 0.0f);
        unit.setItemTarget(item, fakeTexture(0x1000), c.second, c.third);
        unit.drawPieces(view.draw(), 256);
        ASSERT_EQ(recorder.commandCount(), 1u);
        const PrimTexEntry& entry = recorder.textureEntry(0);
        EXPECT_EQ(entry.mFlags, c.stateWord);
        EXPECT_EQ(entry.mpObjects[0], fakeTexture(0x1000));
        EXPECT_EQ(entry.mpObjects[1], c.second);
        EXPECT_EQ(entry.mpObjects[2], c.third);
        EXPECT_EQ(entry.mpObjects[3], nullptr);
        // Texture 1 sets the feature word's light bit, which asks for the feature block: the
        // piece's light sits at its first corner with the light mask of item and unit.
        const PrimRecord& command = recorder.command(0);
        EXPECT_EQ(command.mState, c.second != nullptr ? 0x80u : 0u);
        if (c.second == nullptr) {
            EXPECT_EQ(command.mpStateBlock, nullptr);
            continue;
        }
        ASSERT_NE(command.mpStateBlock, nullptr);
        const auto* features = static_cast<const PrimFeatureBlock*>(command.mpStateBlock);
        ASSERT_NE(features->mpLight, nullptr);
        EXPECT_EQ(features->mpLight->mPosition.x, unit.pieceList()->mVertex[0].x);
        EXPECT_EQ(features->mpLight->mLightGroup, 3u);
        if (c.third != nullptr) {
            ASSERT_NE(features->mpPosition654, nullptr);
            EXPECT_EQ(features->mpPosition654->z, 5.0f); // the default texture-2 parameters
        } else {
            EXPECT_EQ(features->mpPosition654, nullptr);
        }
    }
}

TEST_F(AdhesionDrawTest, TheReverseFlagNegatesTheTangentBytesOnly) {
    struct Case {
        u32 reverse;
        u8 tangentX;
    };
    // Tangent (1, 0, 0): 1 x 127.5 + 128 truncated is 255, -1 gives 0; the normal (0, 0, 1) is
    // 128, 128, 255 either way.
    for (const Case c : {Case{0, 255}, Case{1, 0}}) {
        recorder.clear();
        unit.resetPools();
        const s32 item = addDecal(0.0f, 0.0f);
        unit.setItemTarget(item, fakeTexture(0x1000), fakeTexture(0x2000), nullptr);
        unit.setItemFlags(item, 1, c.reverse);
        unit.drawPieces(view.draw(), 256);
        ASSERT_EQ(recorder.commandCount(), 1u);
        for (u32 v = 0; v < 3; ++v) {
            EXPECT_EQ(vertexByte(recorder, 0, v, 24), 128u);
            EXPECT_EQ(vertexByte(recorder, 0, v, 25), 128u);
            EXPECT_EQ(vertexByte(recorder, 0, v, 26), 255u);
            EXPECT_EQ(vertexByte(recorder, 0, v, 27), 129u); // 128 + flags bit 5
            EXPECT_EQ(vertexByte(recorder, 0, v, 28), c.tangentX);
            EXPECT_EQ(vertexByte(recorder, 0, v, 29), 128u);
            EXPECT_EQ(vertexByte(recorder, 0, v, 30), 128u);
        }
    }
}

TEST_F(AdhesionDrawTest, PiecesFollowTheirBodyAndAGoneBodySkipsThem) {
    // Body 2 part 7 stands 5 along x; every other body is gone.
    unit.setBodyPartLookup([](s32 body, s32 part, Matrix44* out) {
        if (body != 2 || part != 7)
            return false;
        *out = identityMatrix();
        out->m[3][0] = 5.0f;
        return true;
    });
    const s32 gone = addDecal(-30.0f, 0.0f);
    const s32 follows = addDecal(0.0f, 0.0f);
    addDecal(30.0f, 0.0f); // in world space
    unit.setItemBody(gone, 9, 7);
    unit.setItemBody(follows, 2, 7);
    // The first piece of the draw is the gone body's: nothing may be drawn with a matrix it did
    // not get.
    unit.drawPieces(view.draw(), 256);
    ASSERT_EQ(recorder.commandCount(), 2u);
    f32 minX[2] = {1e9f, 1e9f};
    for (u32 i = 0; i < 2; ++i)
        for (u32 v = 0; v < 3; ++v)
            minX[i] = std::fmin(minX[i], recorder.vertexFloat(i, v, 0));
    const f32 low = std::fmin(minX[0], minX[1]);
    const f32 high = std::fmax(minX[0], minX[1]);
    EXPECT_FLOAT_EQ(low, -5.0f + 5.0f); // the followed piece moved by the body
    EXPECT_FLOAT_EQ(high, 25.0f);       // the world piece where it was
}

TEST_F(AdhesionDrawTest, PiecesBehindTheSortPlaneAreDropped) {
    const s32 item = unit.allocItem();
    const u32 colour = 0xFF000000u;
    unit.setItemColor(item, &colour);
    const f32 down[3] = {0.0f, 0.0f, -1.0f};
    unit.updateItem(item, decalMatrix(), down);
    // z = 150 is 50 behind the camera at 100.
    const Vector4 triangle[3] = {point(-5, -5, 150), point(5, -5, 150), point(0, 5, 150)};
    ASSERT_TRUE(unit.addTriangle(item, decalMatrix(), triangle, adhesion_rig::up(), 0.0f));
    addDecal(0.0f, 0.0f);
    unit.drawPieces(view.draw(), 256);
    ASSERT_EQ(recorder.commandCount(), 1u);
    EXPECT_FLOAT_EQ(recorder.vertexFloat(0, 0, 2), 0.0f);
}

TEST_F(AdhesionDrawTest, TheColourAdjustmentAndExtraConstantsReachTheFeatureBlock) {
    unit.setColorAdjust(true, 0.1f, 0.2f, 0.3f);
    const s32 item = addDecal(0.0f, 0.0f);
    AdhesionItem& it = *unit.item(item);
    it.mLightMask = 0x6u;
    unit.setItemRenderWords(item, 0x20, 0x80000); // a feature bit: the primitive takes the block
    it.mFlags |= AdhesionItem::kExtraConstantsBit;
    it.mExtraConstants[0] = 7.0f;
    unit.drawPieces(view.draw(), 256);
    ASSERT_EQ(recorder.commandCount(), 1u);
    const auto* features = static_cast<const PrimFeatureBlock*>(recorder.command(0).mpStateBlock);
    ASSERT_NE(features, nullptr);
    ASSERT_NE(features->mpBlock658, nullptr);
    const f32 expected[6] = {0.2f, 0.3f, 0.1f, 0.2126f, 0.7152f, 0.0722f};
    for (u32 k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(features->mpBlock658[k], expected[k]) << k;
    ASSERT_NE(features->mpValue655, nullptr);
    EXPECT_EQ(features->mpValue655->x, 7.0f);
    EXPECT_EQ(features->mpValue655->w, 1.0f);
    ASSERT_NE(features->mpLight, nullptr);
    EXPECT_EQ(features->mpLight->mLightGroup, 0x2u); // the item's mask and the unit's group 3
}

TEST_F(AdhesionDrawTest, AnEmptyUnitDrawsNothingAndWithoutHooksNothingIsRecorded) {
    unit.draw(view.draw());
    EXPECT_EQ(recorder.batchesBegun, 0u);
    addDecal(0.0f, 0.0f);
    ViewSystemHooks* installed = viewSystemHooks();
    setViewSystemHooks(nullptr);
    unit.draw(view.draw());
    setViewSystemHooks(installed);
    EXPECT_EQ(recorder.commandCount(), 0u);
    unit.draw(view.draw());
    EXPECT_EQ(recorder.commandCount(), 1u);
}

} // namespace adhesion_draw_test
