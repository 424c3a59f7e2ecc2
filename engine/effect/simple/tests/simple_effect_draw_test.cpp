// The simple effect's quad draws: the vertices and command words of the three families in their
// forms, where a particle is placed (offset, origin shift), the distance culling, the distance
// fade of the faded forms and the batch extras.
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/simple/tests/simple_effect_test_support.h"
#include "engine/effect/unit/effect_draw_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace simple_effect_draw_test {

using namespace simple_test;

// The upper half is filled on purpose: only 0x1234 may turn up in a vertex, so a draw that let
// 0xABCD through would show.
constexpr u32 kSimpleDrawVertexWord = 0xABCD1234u;
// Expected in the command's flag word from bit 5 up, as 0xA0.
constexpr u32 kSimpleDrawKeyCode = 5;
// The state bit that the Billboard quads add to the unit's draw attributes and the SizeBillboard
// quads leave clear.
constexpr u32 kSimpleDrawBillboardBit = 1u << 22;

// Several vertex words pack two 16-bit values; these two helpers take them apart.
u32 lowHalf(u32 word) {
    return word & 0xFFFFu;
}
u32 highHalf(u32 word) {
    return word >> 16;
}
// The depth sits in bits 12 to 26 of the sort key.
u32 depthOf(const PrimRecord& c) {
    return (c.mSortKey >> 12) & 0x7FFFu;
}

// A test describes an element, packs it into an effect list, makes a unit with one particle per
// given vertex and draws it. The recorder then gives back the commands, vertex words and texture
// sets to compare.
class SimpleEffectDrawTest : public SimpleEffectFixture {
protected:
    // An element of `kind` with fixed values (every range 0) and `more` written over them.
    static SimpleElement element(u32 kind, std::function<void(EflBuilder&, u32)> more = {}) {
        SimpleElement e;
        e.kind = kind;
        // A Polygon element gets no animation, so by default its quads show the whole texture; the
        // other kinds take their texels from the animation's cell.
        e.anim = kind == uSimpleEffect::kKindPolygon ? nullptr : kSimpleAnimName;
        // `more` is captured by value because the callback is stored in the element and outlives
        // this call.
        e.particle = [more](EflBuilder& b, u32 at) {
            b.u8At(at, SimpleBlock::kKeyCode, kSimpleDrawKeyCode);
            b.u32At(at, SimpleBlock::kVertexWord, kSimpleDrawVertexWord);
            // 1.5 becomes 384 in the particle's 8.8 scalar, the number the vertex checks below
            // start from.
            b.f32At(at, SimpleBlock::kScalarBase, 1.5f);
            b.f32At(at, SimpleBlock::kScaleBase, 1.0f);
            b.u8At(at, SimpleBlock::kTexIndexBase, 9);
            // Runs last so that a test can override the defaults above. The check is needed
            // because calling an empty std::function throws.
            if (more)
                more(b, at);
        };
        return e;
    }
    // Distance fade from 10 to 20 and from 100 to 200, with `hide` bits (near 0x4000, far 0x8000
    // of the flag word's high half).
    static void fadeMaterial(EflBuilder& b, u32 at, u32 hide) {
        // Three things have to agree for a faded form: this bit, a material offset other than 0
        // and the distance-fade flag in the material's first word.
        b.u8At(at, SimpleBlock::kFadeAllowed, 1);
        b.u16At(at, SimpleBlock::kDrawMaterial, kSimpleMaterialAt);
        b.u32At(at + kSimpleMaterialAt, 0, kDrawMaterialDistanceFade | hide);
        // The near ramp's two distances lie at bytes 16 and 20 of the material, the far ramp's at
        // 24 and 28.
        b.f32At(at + kSimpleMaterialAt, 16, 10.0f).f32At(at + kSimpleMaterialAt, 20, 20.0f);
        b.f32At(at + kSimpleMaterialAt, 24, 100.0f).f32At(at + kSimpleMaterialAt, 28, 200.0f);
    }
    // Reads only the first vertex of a command. That is the particle's centre for billboards,
    // whose four vertices share it, but would be a corner for a polygon.
    std::vector<Vector3> drawnCentres() const {
        std::vector<Vector3> out;
        for (u32 i = 0; i < mRecorder.commandCount(); ++i)
            out.push_back({mRecorder.vertexFloat(i, 0, 0), mRecorder.vertexFloat(i, 0, 1),
                           mRecorder.vertexFloat(i, 0, 2), 0.0f});
        return out;
    }
};

TEST_F(SimpleEffectDrawTest, ABillboardCellGivesItsTexelCornersAndCornerCodesInBothForms) {
    auto values = [](EflBuilder& b, u32 at) {
        // 640.5 x 256ths: biased before the truncation the size word is 0x8281, not 0x8280.
        b.f32At(at, SimpleBlock::kScaleBase, 2.501953125f);
        // One radian is 651.9 angle units, truncated to 651.
        b.f32At(at, SimpleBlock::kValueA, 1.0f);
        b.f32At(at, SimpleBlock::kValueC, 0.5f);
    };
    // The corner codes are centred on 128. The 16 x 8 cell spans 4 codes across and 2 along in
    // both forms; the pivot only slides them, from -2 and 2 to -1 and 3 across, and from 1 and -1
    // to 2 and 0 along.
    struct Case {
        const char* form;
        u32 flags;
        u8 variant;
        u8 x[2];
        u8 y[2];
    } cases[] = {
        {"centred", 0, 0, {126, 130}, {129, 127}},
        {"pivoted at (4, 6)", SimpleBlock::kFlagSecondForm, 1, {127, 131}, {130, 128}},
    };
    for (const Case& c : cases) {
        SimpleElement e = element(uSimpleEffect::kKindBillboard, [&](EflBuilder& b, u32 at) {
            values(b, at);
            b.u32At(at, SimpleBlock::kFlags, c.flags);
            // The pivot is written in both cases, so the centred one also shows that it is ignored
            // without the second-form flag.
            b.u32At(at, SimpleBlock::kPivotX, 4).u32At(at, SimpleBlock::kPivotY, 6);
        });
        // The camera looks down -z, so a particle in view has a negative z; its distance along z
        // turns up as the depth 10 below.
        uSimpleEffect* u = unit(list({e}), vertices({{0.5f, -1.0f, -10.0f, 0}}));
        // Stops here if binding chose another routine, since the vertex checks would then compare
        // the wrong form.
        ASSERT_EQ(u->mDrawVariant, c.variant) << c.form;
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), 1u) << c.form;
        const PrimRecord& command = mRecorder.command(0);
        // The handle's number is up to the batch, so it is taken from the command itself; the
        // texture entry checked next shows which texture was recorded.
        const u32 handle = (command.mFlags >> 16) & 0x3FFu;
        // Billboards end in the low code 4, polygons in 3.
        EXPECT_EQ(command.mFlags, (kSimpleDrawKeyCode << 5) | (handle << 16) | 0x4u) << c.form;
        EXPECT_EQ(mRecorder.textureEntry(0).mpObjects[0], mTexture.get());
        EXPECT_EQ(command.mState, u->mDrawAttr | kSimpleDrawBillboardBit);
        EXPECT_EQ(command.mVertexCount, 4u);
        EXPECT_EQ(command.mIndexCount, 6u);
        EXPECT_EQ(command.mReserved, 0u);
        EXPECT_EQ(depthOf(command), 10u);
        // The horizontal texel is in the low half and the vertical one in the high half, so the
        // last corner of a 16 x 8 cell is 0x00080010.
        const u32 texels[4] = {0, kSimpleCellWidth, u32{kSimpleCellHeight} << 16,
                               kSimpleCellWidth | (u32{kSimpleCellHeight} << 16)};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(mRecorder.vertexFloat(0, k, 0), 0.5f);
            EXPECT_EQ(mRecorder.vertexFloat(0, k, 1), -1.0f);
            EXPECT_EQ(mRecorder.vertexFloat(0, k, 2), -10.0f);
            EXPECT_EQ(mRecorder.vertexWord(0, k, 3), 0xFFFFFFFFu);
            EXPECT_EQ(mRecorder.vertexWord(0, k, 4), texels[k]) << k;
            EXPECT_EQ(lowHalf(mRecorder.vertexWord(0, k, 5)), 0x1234u);
            // The scalar is biased by 0x8000, so 384 is read back as 0x8180.
            EXPECT_EQ(highHalf(mRecorder.vertexWord(0, k, 5)), static_cast<u16>(384 - 0x8000));
            EXPECT_EQ(lowHalf(mRecorder.vertexWord(0, k, 6)), 0x8281u);
            // The angle is biased in the same way: 651 is 0x28B and arrives as 0x828B.
            EXPECT_EQ(highHalf(mRecorder.vertexWord(0, k, 6)), static_cast<u16>(651 - 0x8000));
            // Four bytes share this word: the two corner codes, the shade and the texture index.
            const u32 last = mRecorder.vertexWord(0, k, 7);
            EXPECT_EQ(last & 0xFFu, c.x[k & 1u]) << c.form << " corner " << k;
            // `k & 1` is the column and `k >> 1` the row, the corner order that the draw code
            // uses.
            EXPECT_EQ((last >> 8) & 0xFFu, c.y[k >> 1]) << c.form << " corner " << k;
            EXPECT_EQ((last >> 16) & 0xFFu, 136u);
            EXPECT_EQ(last >> 24, 9u);
        }
    }
}

TEST_F(SimpleEffectDrawTest, ASizeBillboardCarriesWorldOffsetsAndAnUnmaskedAngle) {
    auto values = [](EflBuilder& b, u32 at) {
        b.f32At(at, SimpleBlock::kValueA, 7.0f); // 4563 units: past the 12 bits a billboard keeps
        // Width 5 and the height 3 set next are both odd, so the halving in the centred form has
        // something to drop.
        b.f32At(at, SimpleBlock::kValueC, 5.0f);
        b.f32At(at, SimpleBlock::kSizeHeight, 3.0f);
        // The offset that holds the polygon's bit word is the float pivot factor across for this
        // kind. The factors are multiplied by the size: 0.25 x 5 = 1.25 and 0.75 x 3 = 2.25.
        b.f32At(at, SimpleBlock::kPolygonBits, 0.25f).f32At(at, SimpleBlock::kSizePivotY, 0.75f);
        // Overrides the default 9; index 0 is stored less 0x80, which is the 0xFF80 expected
        // below.
        b.u8At(at, SimpleBlock::kTexIndexBase, 0);
    };
    // Centred, 5 and 3 are truncated and halved to 2 and 1. Pivoted, the far sides are 3.75 and
    // 0.75, truncated to 3 and 0.
    struct Case {
        const char* form;
        u32 flags;
        s16 x[2];
        s16 y[2];
    } cases[] = {
        {"centred", 0, {-2, 2}, {1, -1}},
        // Pivot (1.25, 2.25) of a 5 x 3 quad.
        {"pivoted", SimpleBlock::kFlagSecondForm, {-1, 3}, {2, 0}},
    };
    for (const Case& c : cases) {
        SimpleElement e = element(uSimpleEffect::kKindSizeBillboard, [&](EflBuilder& b, u32 at) {
            values(b, at);
            b.u32At(at, SimpleBlock::kFlags, c.flags);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}));
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), 1u) << c.form;
        const PrimRecord& command = mRecorder.command(0);
        const u32 handle = (command.mFlags >> 16) & 0x3FFu;
        EXPECT_EQ(command.mFlags, (kSimpleDrawKeyCode << 5) | (handle << 16) | 0x4u);
        // The opposite of the texel-coded quads: the billboard bit must be clear here.
        EXPECT_EQ(command.mState, u->mDrawAttr & ~kSimpleDrawBillboardBit);
        for (u32 k = 0; k < 4; ++k) {
            const u32 w6 = mRecorder.vertexWord(0, k, 6);
            const u32 w7 = mRecorder.vertexWord(0, k, 7);
            // Masked to 12 bits the angle would read 467 instead of 4563.
            EXPECT_EQ(lowHalf(w6), 4563u) << c.form;
            // The offsets are signed, so the halves are cast to s16 before they are compared.
            EXPECT_EQ(static_cast<s16>(highHalf(w6)), c.x[k & 1u]) << c.form << " corner " << k;
            EXPECT_EQ(static_cast<s16>(lowHalf(w7)), c.y[k >> 1]) << c.form << " corner " << k;
            EXPECT_EQ(highHalf(w7), 0xFF80u);
        }
    }
}

TEST_F(SimpleEffectDrawTest, APolygonWithoutAnimationDrawsWorldCornersWithTheWholeTexture) {
    SimpleElement e = element(uSimpleEffect::kKindPolygon, [](EflBuilder& b, u32 at) {
        b.u32At(at, SimpleBlock::kPolygonBits, 4); // plane +Z, Euler order 0, centred
        // A 2 x 4 quad about its centre has corners at 1 to either side and 2 above and below.
        b.f32At(at, SimpleBlock::kPolygonWidth, 2.0f).f32At(at, SimpleBlock::kPolygonHeight, 4.0f);
        for (u32 k = 0; k < 4; ++k)
            b.f32At(at, SimpleBlock::kCornerScales + 4 * k, 1.0f);
    });
    uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}));
    // With the axes mode left at 0 the plain Euler routine is chosen.
    ASSERT_EQ(u->mDrawVariant, 2u);
    drawUnit(u);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& command = mRecorder.command(0);
    const u32 handle = (command.mFlags >> 16) & 0x3FFu;
    // The mask is the one the draw code puts over the key; key code 5 lies wholly inside it.
    EXPECT_EQ(command.mFlags, ((kSimpleDrawKeyCode << 5) & 0xFC00FFE0u) | (handle << 16) | 3u);
    EXPECT_EQ(command.mState, u->mDrawAttr);
    // Polygon commands name their vertex form in this field, where the billboard commands above
    // leave 0.
    EXPECT_EQ(command.mReserved, kPrimPolygonVertices);
    EXPECT_EQ(command.mVertexCount, 4u);
    EXPECT_EQ(command.mIndexCount, 6u);
    // The depth comes from the first corner, which lies in the same plane as the centre here, so
    // it is 10 as well.
    EXPECT_EQ(depthOf(command), 10u);
    const f32 corners[4][2] = {{-1.0f, 2.0f}, {1.0f, 2.0f}, {-1.0f, -2.0f}, {1.0f, -2.0f}};
    // A texture coordinate of 1.0 is stored as 4096, with u in the low half and v in the high
    // half.
    const u32 uvs[4] = {0, 4096, 4096u << 16, 4096u | (4096u << 16)};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(mRecorder.vertexFloat(0, k, 0), corners[k][0]) << k;
        EXPECT_FLOAT_EQ(mRecorder.vertexFloat(0, k, 1), corners[k][1]) << k;
        EXPECT_FLOAT_EQ(mRecorder.vertexFloat(0, k, 2), -10.0f) << k;
        EXPECT_EQ(mRecorder.vertexWord(0, k, 3), 0xFFFFFFFFu);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 4), uvs[k]) << k;
        EXPECT_EQ(lowHalf(mRecorder.vertexWord(0, k, 5)), 0x1234u);
        EXPECT_EQ(highHalf(mRecorder.vertexWord(0, k, 5)), static_cast<u16>(384 - 32768));
        // The texture index fills the top byte of the last word.
        EXPECT_EQ(mRecorder.vertexWord(0, k, 7) >> 24, 9u);
    }
}

// The camera turned a quarter about z (right +y, up -x), still looking down -z.
Matrix44 simpleDrawTurnedCamera() {
    Matrix44 c = identityMatrix();
    // The rows are the camera's axes: row 0, right, becomes (0, 1, 0) and row 1, up, becomes (-1,
    // 0, 0).
    c.m[0][0] = 0.0f;
    c.m[0][1] = 1.0f;
    c.m[1][0] = -1.0f;
    c.m[1][1] = 0.0f;
    return c;
}

TEST_F(SimpleEffectDrawTest, TheViewAxesTurnAPolygonAfterOrBeforeItsAnglesByBit28) {
    const Matrix44 camera = simpleDrawTurnedCamera();
    // The view matrix is the inverse of the camera's. For a pure rotation that is the transpose,
    // and inverting it in the draw gives `camera` back.
    Matrix44 viewMatrix = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            viewMatrix.m[i][j] = camera.m[j][i];
    batch_test::FixedView turned(viewMatrix, batch_test::perspective(1.0f, 1000.0f));
    // A quarter turn about x. The camera's own turn is about z, so the two products differ and the
    // cases can tell the order.
    constexpr f32 kQuarter = 1.5707964f;
    Matrix44 angles;
    eulerToMatrix(angles, Vector3{kQuarter, 0.0f, 0.0f, 0.0f}, 0);

    // Mode 5 runs in both orders, mode 2 adds another way of building the axes, and mode 0 checks
    // that the turned view leaves the plain form alone.
    struct Case {
        u32 mode; // 0: the Euler form, no axes
        bool axesFirst;
    } cases[] = {{5, false}, {5, true}, {2, false}, {0, false}};
    for (const Case& cs : cases) {
        const bool axesFirst = cs.axesFirst;
        // Plane +Z, Euler order 0; axes mode 5 keeps the camera's axes as they are.
        const u32 bits = 4u | (cs.mode << 20) | (axesFirst ? 1u << 28 : 0u);
        SimpleElement e = element(uSimpleEffect::kKindPolygon, [&](EflBuilder& b, u32 at) {
            b.u32At(at, SimpleBlock::kPolygonBits, bits);
            b.f32At(at, SimpleBlock::kValueA, kQuarter);
            b.f32At(at, SimpleBlock::kPolygonWidth, 2.0f).f32At(at, SimpleBlock::kPolygonHeight, 4.0f);
            for (u32 k = 0; k < 4; ++k)
                b.f32At(at, SimpleBlock::kCornerScales + 4 * k, 1.0f);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}));
        // Both axes modes used here have to select the axes routine.
        ASSERT_EQ(u->mDrawVariant, cs.mode != 0 ? 3u : 2u);
        // The fixture's own view is not turned, so the unit is drawn through `turned` directly and
        // the recorder is cleared first to count this case alone.
        mRecorder.clear();
        u->draw(turned.draw());
        ASSERT_EQ(mRecorder.commandCount(), 1u) << axesFirst;
        // The expected matrix starts from the camera itself, not from the view, so the inversion
        // in the draw is checked too.
        Matrix44 axes = camera;
        if (cs.mode != 0)
            buildBillboardAxes(axes, cs.mode);
        // The same choice as in the draw: the axes are the left factor when bit 28 is set.
        const Matrix44 m = cs.mode == 0 ? angles
                           : axesFirst  ? multiply(axes, angles)
                                        : multiply(angles, axes);
        const f32 local[4][2] = {{-1.0f, 2.0f}, {1.0f, 2.0f}, {-1.0f, -2.0f}, {1.0f, -2.0f}};
        for (u32 k = 0; k < 4; ++k) {
            const f32 x = local[k][0], y = local[k][1];
            // Points are row vectors: x times row 0 plus y times row 1, with the local z at 0. The
            // -10 is added last because the placement must not be turned with the corners.
            const f32 expected[3] = {x * m.m[0][0] + y * m.m[1][0], x * m.m[0][1] + y * m.m[1][1],
                                     x * m.m[0][2] + y * m.m[1][2] - 10.0f};
            // Compared with a tolerance, since the sine and cosine of a rounded quarter turn are
            // not exact.
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(mRecorder.vertexFloat(0, k, c), expected[c], 1e-5f)
                    << "mode " << cs.mode << " first " << axesFirst << " corner " << k;
        }
    }
}

TEST_F(SimpleEffectDrawTest, ParticlesSitAtThePositionPlusTheElementOffsetUnlessOffsetsAreOff) {
    // Three different components, so that a mixed-up axis would show.
    const Vector3 offset{1.0f, 2.0f, -3.0f, 0.0f};
    rEffectList* l = list({element(uSimpleEffect::kKindBillboard)}, offset);
    rVertices* points = vertices({{0, 0, -10, 0}, {0.5f, 0.25f, -20, 0}});
    for (const bool offsetsOff : {false, true}) {
        uSimpleEffect* u = unit(l, points, false);
        // The mode and the position are set before the unit is moved and drawn, with the same list
        // and vertices for both passes.
        u->setOfsInvalidMode(offsetsOff);
        u->mPos = {5.0f, 0.0f, 0.0f, 0.0f};
        u->move();
        drawUnit(u);
        // With offsets on, the second vertex lands at 5 + 0.5 + 1 = 6.5 across and -20 - 3 = -23
        // deep; with them off it stays at 5.5 and -20.
        const Vector3 add = offsetsOff ? Vector3{} : offset;
        const std::vector<Vector3> got = drawnCentres();
        // Exact comparison is fine here: the coordinates and their sums are short binary
        // fractions.
        ASSERT_EQ(got.size(), 2u);
        // Newest first.
        EXPECT_EQ(got[0].x, 5.5f + add.x);
        EXPECT_EQ(got[0].y, 0.25f + add.y);
        EXPECT_EQ(got[0].z, -20.0f + add.z);
        EXPECT_EQ(got[1].x, 5.0f + add.x);
        EXPECT_EQ(got[1].y, 0.0f + add.y);
        EXPECT_EQ(got[1].z, -10.0f + add.z);
    }
}

TEST_F(SimpleEffectDrawTest, AnOriginShiftMovesEveryDrawnParticleByTheShift) {
    // The list has an element offset of its own, so the test also shows that the shift leaves it
    // in place.
    uSimpleEffect* u = unit(list({element(uSimpleEffect::kKindBillboard)}, {1, 1, 1, 0}),
                            vertices({{0, 0, -10, 0}, {2, 1, -30, 0}}));
    drawUnit(u);
    // Kept as a copy, because the recording is read again after the second draw.
    const std::vector<Vector3> before = drawnCentres();
    ASSERT_EQ(before.size(), 2u);
    Vector3 d{0.5f, -1.25f, -2.0f, 0.0f};
    Vector3 origin{};
    // No move() comes between the shift and the draw: the placement is worked out from mPos while
    // drawing, so the shift shows at once.
    u->shiftOrigin(d, origin);
    drawUnit(u);
    const std::vector<Vector3> after = drawnCentres();
    ASSERT_EQ(after.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].x, before[i].x + d.x);
        EXPECT_EQ(after[i].y, before[i].y + d.y);
        EXPECT_EQ(after[i].z, before[i].z + d.z);
    }
    // The head of the list comes from the last vertex, whose x is 2. Were the shift added to the
    // particles as well as to mPos, they would move twice.
    EXPECT_EQ(u->mpParticleList->mPosition[0], 2.0f); // particles stay relative to mPos
}

TEST_F(SimpleEffectDrawTest, OnlyACullingGroupBelowEightCullsByTheSquaredDistance) {
    // All limits start at 1, less than the distance of any particle below, so reading the wrong
    // group's entry would draw nothing.
    for (u32 g = 0; g < sEffect::kCullDistances; ++g)
        (*mScope)->mCullDist[g].mSquared = 1.0f;
    (*mScope)->mCullDist[2].mSquared = 400.0f;
    (*mScope)->mCullDist[3].mSquared = 100.0f; // exactly the nearest particle's
    rEffectList* l = list({element(uSimpleEffect::kKindBillboard)});
    rVertices* points = vertices({{0, 0, -10, 0}, {0, 0, -25, 0}, {0, 0, -500, 0}});
    // Group 8 is past the table and keeps even the particle at 500. Group 2 allows 400, which
    // passes 10 squared but not 25 squared; group 3 has exactly 100, which still passes; group 0
    // hides all three.
    struct Case {
        u32 group;
        std::vector<f32> depths; // of the particles drawn, newest first
    } cases[] = {{8, {-500.0f, -25.0f, -10.0f}}, {2, {-10.0f}}, {3, {-10.0f}}, {0, {}}};
    for (const Case& c : cases) {
        uSimpleEffect* u = unit(l, points, false);
        // The group is read while drawing, so setting it after the unit was made is enough.
        u->setCullingGroup(c.group);
        u->move();
        drawUnit(u);
        std::vector<f32> got;
        for (const Vector3& at : drawnCentres())
            got.push_back(at.z);
        EXPECT_EQ(got, c.depths) << "group " << c.group;
    }
}

TEST_F(SimpleEffectDrawTest, TheFadedFormsHideOrScaleTheAlphaByTheCameraDistance) {
    // Halfway up or down a ramp 255 gives 127.5, truncated to 127. The billboard rows walk through
    // the ranges and both flags; the other kinds repeat a few points because the fade is shared by
    // the families.
    struct Case {
        u32 kind;
        u32 hide;
        f32 distance;
        u32 alpha; // 0: hidden
    } cases[] = {
        {uSimpleEffect::kKindBillboard, 0, 10.0f, 0},    // at the near start
        {uSimpleEffect::kKindBillboard, 0, 5.0f, 0},     // nearer
        {uSimpleEffect::kKindBillboard, 0, 15.0f, 127},  // in the near ramp
        {uSimpleEffect::kKindBillboard, 0, 50.0f, 255},  // between the ramps: kept
        {uSimpleEffect::kKindBillboard, 0, 100.0f, 255}, // at the far start
        {uSimpleEffect::kKindBillboard, 0, 150.0f, 127}, // in the far ramp
        {uSimpleEffect::kKindBillboard, 0, 200.0f, 0},   // at the far end
        {uSimpleEffect::kKindBillboard, kDrawMaterialNoNearRamp, 15.0f, 0},
        {uSimpleEffect::kKindBillboard, kDrawMaterialNoFarRamp, 150.0f, 0},
        {uSimpleEffect::kKindBillboard, kDrawMaterialNoNearRamp | kDrawMaterialNoFarRamp, 50.0f, 255},
        {uSimpleEffect::kKindSizeBillboard, 0, 15.0f, 127},
        {uSimpleEffect::kKindPolygon, 0, 150.0f, 127},
        {uSimpleEffect::kKindPolygon, 0, 10.0f, 0},
    };
    for (const Case& c : cases) {
        SimpleElement e = element(c.kind, [&](EflBuilder& b, u32 at) {
            fadeMaterial(b, at, c.hide);
            // The polygon settings are written for all kinds. For a SizeBillboard the same bytes
            // are a pivot factor, which the centred form doesn't read.
            b.u32At(at, SimpleBlock::kPolygonBits, 4);
            b.f32At(at, SimpleBlock::kPolygonWidth, 1.0f).f32At(at, SimpleBlock::kPolygonHeight, 1.0f);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -c.distance, 0}}));
        // Checks only that some faded form was chosen; which one depends on the kind.
        ASSERT_GE(u->mDrawVariant, kSimpleDrawFaded) << c.kind;
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), c.alpha != 0 ? 1u : 0u) << c.kind << " at " << c.distance;
        // A hidden case has no command, so the loop doesn't run and no missing vertex is read.
        // Red, green and blue must stay 0xFF, as only the alpha fades.
        for (u32 k = 0; k < mRecorder.commandCount() * 4; ++k)
            EXPECT_EQ(mRecorder.vertexWord(0, k, 3), (c.alpha << 24) | 0xFFFFFFu)
                << c.kind << " at " << c.distance;
    }
}

TEST_F(SimpleEffectDrawTest, FadeIsTakenOnlyWhenTheBlockAllowsItAndTheMaterialAsks) {
    // One case with both conditions met, then one with either of them missing; without both, the
    // plain variant 0 is chosen.
    struct Case {
        bool allowed;
        u32 materialFlags;
        u8 variant;
    } cases[] = {{true, kDrawMaterialDistanceFade, 6}, {false, kDrawMaterialDistanceFade, 0}, {true, 0, 0}};
    for (const Case& c : cases) {
        SimpleElement e = element(uSimpleEffect::kKindBillboard, [&](EflBuilder& b, u32 at) {
            fadeMaterial(b, at, 0);
            // These two writes must follow fadeMaterial, which sets both values itself.
            b.u8At(at, SimpleBlock::kFadeAllowed, c.allowed ? 1 : 0);
            b.u32At(at + kSimpleMaterialAt, 0, c.materialFlags);
        });
        // The routine is fixed when the element is bound, so neither vertices nor a draw are
        // needed.
        uSimpleEffect* u = unit(list({e}), nullptr, false);
        EXPECT_EQ(u->mDrawVariant, c.variant);
    }
}

TEST_F(SimpleEffectDrawTest, ParticlesOutsideTheDepthRangeOrWithoutAlphaAreLeftOut) {
    SimpleElement clear = element(uSimpleEffect::kKindBillboard, [](EflBuilder& b, u32 at) {
        // White with an alpha of 0: the particle exists, but the alpha test drops it before any
        // vertex is written.
        b.u32At(at, SimpleBlock::kColorPair, 0x00FFFFFFu);
    });
    uSimpleEffect* transparent = unit(list({clear}), vertices({{0, 0, -10, 0}}));
    drawUnit(transparent);
    EXPECT_EQ(mRecorder.commandCount(), 0u);

    // Behind the camera and nearer than the near plane: outside the clip depth.
    uSimpleEffect* u = unit(list({element(uSimpleEffect::kKindBillboard)}),
                            vertices({{0, 0, 10, 0}, {0, 0, -0.5f, 0}, {0, 0, -2000, 0}, {0, 0, -5, 0}}));
    drawUnit(u);
    // Of the four particles, the one at -2000 lies beyond the far plane and only the one at -5 is
    // left.
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    EXPECT_EQ(mRecorder.vertexFloat(0, 0, 2), -5.0f);

    // The same unit has just drawn a quad, so the empty recording that follows is due to sleep
    // mode alone.
    u->setSleepMode(true);
    drawUnit(u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

TEST_F(SimpleEffectDrawTest, APositionWordSendsTheUnitPositionUnlessTexturesAreOmitted) {
    // The words differ widely, down to 1, because the draw tests only for a value other than 0.
    // With 0x5151 the omit flag suppresses the word, and a word of 0 sends nothing by itself.
    struct Case {
        u32 word;
        bool omit;
        bool sent;
    } cases[] = {{0xA1B2C3D4u, false, true}, {1u, false, true}, {0x5151u, true, false}, {0u, false, false}};
    for (const Case& c : cases) {
        SimpleElement e = element(uSimpleEffect::kKindBillboard, [&](EflBuilder& b, u32 at) {
            b.u32At(at, SimpleBlock::kPosParam, c.word);
        });
        // Made by hand instead of through the fixture's helper, so that the omit flag is in place
        // before setEffectList binds the element. mUnits owns the unit until the test ends.
        mUnits.push_back(std::make_unique<uSimpleEffect>());
        uSimpleEffect* u = mUnits.back().get();
        u->setFlag(uBaseEffect::kModeTextureOmit, c.omit);
        u->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        u->setEffectList(list({e}));
        // With the unit at (1, 2, 3) this vertex ends up at depth -10. It differs from the unit's
        // position, so sending the particle's centre instead would be noticed.
        u->setVertices(vertices({{0, 0, -13, 0}}));
        EXPECT_EQ(u->mPosParam, c.omit ? 0u : c.word) << c.word;
        // Bit 0x80 of the draw attributes announces the position; it has to agree with the extra
        // that is really sent.
        EXPECT_EQ((u->mDrawAttr & 0x80u) != 0, c.sent) << c.word;
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const f32* position = mRecorder.list.extras().mpPosition;
        if (!c.sent) {
            EXPECT_EQ(position, nullptr) << c.word;
            EXPECT_EQ(mRecorder.command(0).mState & 0x80u, 0u) << c.word;
            // Nothing was sent, so there is no block to read below.
            continue;
        }
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position[0], 1.0f);
        EXPECT_EQ(position[1], 2.0f);
        EXPECT_EQ(position[2], 3.0f);
        // Copied back as bits: the block holds the word unconverted in a float slot, and reading
        // it as a number would not give the word.
        u32 word;
        std::memcpy(&word, &position[3], 4);
        EXPECT_EQ(word, c.word);
        EXPECT_NE(mRecorder.command(0).mState & 0x80u, 0u);
        EXPECT_NE(mRecorder.command(0).mpStateBlock, nullptr);
        EXPECT_EQ(mRecorder.list.extras().mAttached, 1u);
    }
}

TEST_F(SimpleEffectDrawTest, OnlyAThirdTextureSendsTheElementsParameterFloats) {
    // 0x3 names slots 0 and 1, 0x5 slots 0 and 2. So two textures alone are not enough; it has to
    // be the third slot.
    struct Case {
        u32 slots; // bit n: texture slot n named
        bool omit;
        bool sent;
    } cases[] = {{0x1u, false, false}, {0x3u, false, false}, {0x5u, false, true}, {0x5u, true, false}};
    for (const Case& c : cases) {
        SimpleElement e = element(uSimpleEffect::kKindBillboard, [&](EflBuilder& b, u32 at) {
            // Starts at 1 because the element already names a texture in slot 0. The names lie 64
            // bytes apart.
            for (u32 slot = 1; slot < 3; ++slot)
                if ((c.slots >> slot & 1u) != 0)
                    b.name(at, ParticleBlock::kTextures + 64 * slot, kSimpleTextureName);
            // The first two parameters are stored in thousandths, so 250 and 500 become 0.25 and
            // 0.5; the third is a plain float.
            b.u16At(at, ParticleBlock::kDrawParam0, 250).u16At(at, ParticleBlock::kDrawParam1, 500);
            b.f32At(at, ParticleBlock::kDrawParam2, 2.5f);
        });
        mUnits.push_back(std::make_unique<uSimpleEffect>());
        uSimpleEffect* u = mUnits.back().get();
        u->setFlag(uBaseEffect::kModeTextureOmit, c.omit);
        u->setEffectList(list({e}));
        u->setVertices(vertices({{0, 0, -13, 0}}));
        ASSERT_TRUE(u->isElementBound()) << c.slots;
        // Bit 0x10000 follows `sent`, so the last case has the third texture bound but the bit
        // clear.
        EXPECT_EQ((u->mDrawAttr & 0x10000u) != 0, c.sent) << c.slots;
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), 1u) << c.slots;
        EXPECT_EQ((mRecorder.command(0).mState & 0x10000u) != 0, c.sent) << c.slots;
        // The shift binds tighter than the mask, so this compares bit `slot` of the case with the
        // texture recorded in that slot.
        for (u32 slot = 0; slot < 3; ++slot)
            EXPECT_EQ(mRecorder.textureEntry(0).mpObjects[slot] != nullptr, (c.slots >> slot & 1u) != 0)
                << c.slots << " slot " << slot;
        if (c.slots == 0x5u) {
            // The third texture's floats go whenever it is bound; the attribute says whether the
            // commands read them.
            const f32* params = mRecorder.list.extras().mpTextureParams;
            ASSERT_NE(params, nullptr) << c.slots;
            const EffectElementInfo* info = u->mpElementInfo;
            // The fourth float is not part of the parameters; the draw writes it as 0.
            const f32 expected[4] = {0.25f, 0.5f, 2.5f, 0.0f};
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(params[k], expected[k]) << k;
            EXPECT_EQ(info->mDrawParam[2], 2.5f);
        } else {
            EXPECT_EQ(mRecorder.list.extras().mpTextureParams, nullptr) << c.slots;
        }
    }
}

TEST_F(SimpleEffectDrawTest, TheKeysFlipBitsMirrorTheTexelCornersOfBothBillboardFamilies) {
    // Mirror across: uL = u + w - 1, uR = u - 1; mirror along: vT = v + h - 1, vB = v - 1.
    const u32 w = kSimpleCellWidth, h = kSimpleCellHeight;
    // For the 16 x 8 cell the mirrored columns are 15 and -1 and the mirrored rows 7 and -1; -1 is
    // 0xFFFF in its 16-bit half.
    struct Case {
        u32 kind;
        u32 animFlags;
        u32 u[2];
        u32 v[2];
    } cases[] = {
        {uSimpleEffect::kKindBillboard, SpriteFlip::kMirrorU, {w - 1, 0xFFFFu}, {0, h}},
        {uSimpleEffect::kKindBillboard, SpriteFlip::kMirrorV, {0, w}, {h - 1, 0xFFFFu}},
        {uSimpleEffect::kKindSizeBillboard, SpriteFlip::kMirrorU, {w - 1, 0xFFFFu}, {0, h}},
    };
    for (const Case& c : cases) {
        SimpleElement e = element(c.kind, [&](EflBuilder& b, u32 at) {
            b.u16At(at, SimpleBlock::kAnimFlags, c.animFlags);
            // Width and height for the sized quad. The texel corners don't depend on them, so the
            // expected values are the same as for a billboard mirrored that way.
            b.f32At(at, SimpleBlock::kValueC, 4.0f).f32At(at, SimpleBlock::kSizeHeight, 2.0f);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}));
        drawUnit(u);
        ASSERT_EQ(mRecorder.commandCount(), 1u) << c.kind;
        // The command must also pass on at least one of the key's bits 26 to 28.
        EXPECT_NE(mRecorder.command(0).mFlags & (u->mpParticleList->mKey[0] & 0x1C000000u), 0u) << c.kind;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(mRecorder.vertexWord(0, k, 4), c.u[k & 1u] | (c.v[k >> 1] << 16))
                << c.kind << " flags " << c.animFlags << " corner " << k;
    }
}

TEST_F(SimpleEffectDrawTest, AParticleNearerThanOneUnitSortsAtDepthZeroAndIsDrawn) {
    // The near plane is moved in to 0.25, so that a particle at 0.5 is inside the depth range and
    // only its sort depth is special.
    batch_test::FixedView nearView(identityMatrix(), batch_test::perspective(0.25f, 1000.0f));
    // Both kinds are run because they reach the depth test differently: billboards after a clip
    // test, polygons by their first corner.
    for (const u32 kind : {u32{uSimpleEffect::kKindBillboard}, u32{uSimpleEffect::kKindPolygon}}) {
        SimpleElement e = element(kind, [](EflBuilder& b, u32 at) {
            b.u32At(at, SimpleBlock::kPolygonBits, 4);
            b.f32At(at, SimpleBlock::kPolygonWidth, 0.1f).f32At(at, SimpleBlock::kPolygonHeight, 0.1f);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -0.5f, 0}}));
        mRecorder.clear();
        u->draw(nearView.draw());
        ASSERT_EQ(mRecorder.commandCount(), 1u) << kind;
        // A depth of 0 is valid. Only a negative key makes the draw skip a particle, so a test for
        // "not above 0" would lose this one.
        EXPECT_EQ(depthOf(mRecorder.command(0)), 0u) << kind;
    }
}

TEST_F(SimpleEffectDrawTest, APolygonCellGivesItsUVsAndItsTexelPivotAndTheAnglesTheirOrder) {
    // Cell 0 of this animation is 16 x 8 texels at (0, 0) with the UV rectangle below.
    effect_fixtures::EanImage image =
        effect_fixtures::eanFile(1, 1, 0, 0, kSimpleCellWidth, kSimpleCellHeight);
    // The rectangle is written from byte 8 of the cell, where buildPolygonCorners reads its four
    // floats.
    const u32 cellAt = effect_fixtures::EanImage::kBodyStart + 32;
    const f32 rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        u32 word;
        // putU32 takes a word, so the float's bits are copied over unchanged.
        std::memcpy(&word, &rect[i], 4);
        image.putU32(cellAt + 8 + 4 * i, word);
    }
    // The element refers to this animation by name only, so it is held here while the list is
    // built and drawn.
    effect_fixtures::HeldResource uvAnim =
        effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, "fx\\simple_uv_anim", image.bytes);
    ASSERT_TRUE(uvAnim);
    // Three different angles, none of them 0, so that another Euler order would give other
    // corners.
    const Vector3 angles{0.3f, 0.5f, 0.7f, 0.0f};
    constexpr u32 kOrder = 1;
    SimpleElement e = element(uSimpleEffect::kKindPolygon, [&](EflBuilder& b, u32 at) {
        // Plane +Z, Euler order 1, the texel pivot (4, 2) of the cell.
        b.u32At(at, SimpleBlock::kPolygonBits, 4u | (kOrder << 4) | (PolygonPivot::kTexelPivot << 16));
        // 4 of 16 texels and 2 of 8 put the pivot a quarter of the way in on both axes.
        b.u32At(at, SimpleBlock::kPivotX, 4).u32At(at, SimpleBlock::kPivotY, 2);
        b.f32At(at, SimpleBlock::kValueA, angles.x).f32At(at, SimpleBlock::kValueB, angles.y);
        b.f32At(at, SimpleBlock::kValueC, angles.z);
        b.f32At(at, SimpleBlock::kPolygonWidth, 2.0f).f32At(at, SimpleBlock::kPolygonHeight, 4.0f);
        for (u32 k = 0; k < 4; ++k)
            b.f32At(at, SimpleBlock::kCornerScales + 4 * k, 1.0f);
    });
    e.anim = "fx\\simple_uv_anim";
    uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -10, 0}}));
    ASSERT_EQ(u->mDrawVariant, 2u);
    drawUnit(u);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    Matrix44 r;
    eulerToMatrix(r, angles, kOrder);
    // The pivot a quarter across and a quarter down: across (k & 1) - 0.25, along 0.25 - row.
    const f32 local[4][2] = {{-0.5f, 1.0f}, {1.5f, 1.0f}, {-0.5f, -3.0f}, {1.5f, -3.0f}};
    // The rectangle in 4096ths: 0.25 is 1024, 0.5 is 2048, 0.75 is 3072 and 1 is 4096.
    const u32 uvs[4] = {1024u | (2048u << 16), 3072u | (2048u << 16), 1024u | (4096u << 16),
                        3072u | (4096u << 16)};
    for (u32 k = 0; k < 4; ++k) {
        const f32 x = local[k][0], y = local[k][1];
        // Row vectors again, with the particle's depth added after the turn.
        const f32 expected[3] = {x * r.m[0][0] + y * r.m[1][0], x * r.m[0][1] + y * r.m[1][1],
                                 x * r.m[0][2] + y * r.m[1][2] - 10.0f};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(mRecorder.vertexFloat(0, k, c), expected[c], 1e-5f) << "corner " << k;
        EXPECT_EQ(mRecorder.vertexWord(0, k, 4), uvs[k]) << "corner " << k;
    }
}

TEST_F(SimpleEffectDrawTest, EachFadedFormDrawsItsPlainFormsQuadAndOnlyFadesItsAlpha) {
    // A turned camera makes the axes form differ from the plain polygon, so a faded routine that
    // mixed up the two would not match.
    const Matrix44 camera = simpleDrawTurnedCamera();
    Matrix44 viewMatrix = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            viewMatrix.m[i][j] = camera.m[j][i];
    batch_test::FixedView turned(viewMatrix, batch_test::perspective(1.0f, 1000.0f));
    // One row for each of the six plain variants; the faded twin is found by adding
    // kSimpleDrawFaded.
    struct Case {
        u32 kind;
        u32 flags;
        u32 bits;
        u8 variant;
    } cases[] = {
        {uSimpleEffect::kKindBillboard, 0, 0, 0},
        {uSimpleEffect::kKindBillboard, SimpleBlock::kFlagSecondForm, 0, 1},
        {uSimpleEffect::kKindPolygon, 0, 4, 2},
        {uSimpleEffect::kKindPolygon, 0, 4u | (2u << 20), 3},
        {uSimpleEffect::kKindSizeBillboard, 0, 0, 4},
        {uSimpleEffect::kKindSizeBillboard, SimpleBlock::kFlagSecondForm, 0, 5},
    };
    // The quad's vertices and its two command words; the colour words left out.
    auto drawnAt = [&](const Case& c, bool faded, f32 distance, u32* alpha) {
        SimpleElement e = element(c.kind, [&](EflBuilder& b, u32 at) {
            if (faded)
                fadeMaterial(b, at, 0);
            b.u32At(at, SimpleBlock::kFlags, c.flags);
            b.u32At(at, SimpleBlock::kPolygonBits, c.bits);
            b.u32At(at, SimpleBlock::kPivotX, 4).u32At(at, SimpleBlock::kPivotY, 6);
            b.f32At(at, SimpleBlock::kValueA, 0.5f).f32At(at, SimpleBlock::kValueC, 5.0f);
            b.f32At(at, SimpleBlock::kSizeHeight, 3.0f);
            // Writes floats over the polygon's bit word, which is why that word is written again
            // below for polygons; the order of these writes matters.
            b.f32At(at, SimpleBlock::kPolygonBits, 0.25f).f32At(at, SimpleBlock::kSizePivotY, 0.5f);
            b.f32At(at, SimpleBlock::kPolygonWidth, 2.0f).f32At(at, SimpleBlock::kPolygonHeight, 4.0f);
            for (u32 k = 0; k < 4; ++k)
                b.f32At(at, SimpleBlock::kCornerScales + 4 * k, 1.0f);
            if (c.kind == uSimpleEffect::kKindPolygon)
                b.u32At(at, SimpleBlock::kPolygonBits, c.bits);
        });
        uSimpleEffect* u = unit(list({e}), vertices({{0, 0, -distance, 0}}));
        // EXPECT and not ASSERT: the lambda returns a value, and a fatal assertion can only be
        // used in a function returning void.
        EXPECT_EQ(u->mDrawVariant, c.variant + (faded ? kSimpleDrawFaded : 0)) << c.kind << " " << c.flags;
        mRecorder.clear();
        u->draw(turned.draw());
        std::vector<u32> words;
        // An empty result tells the caller that not exactly one quad was drawn.
        if (mRecorder.commandCount() != 1)
            return words;
        // Seven words from each of the four vertices, and with the two command words 30 in all.
        // Word 3 is the colour, which the fade may change.
        for (u32 k = 0; k < 4; ++k)
            for (u32 w = 0; w < 8; ++w)
                if (w != 3)
                    words.push_back(mRecorder.vertexWord(0, k, w));
        *alpha = mRecorder.vertexWord(0, 0, 3) >> 24;
        words.push_back(mRecorder.command(0).mFlags);
        words.push_back(mRecorder.command(0).mState);
        return words;
    };
    for (const Case& c : cases) {
        u32 plainAlpha = 0, keptAlpha = 0, rampAlpha = 0;
        // 50 lies between the two ramps, so there the faded form must match the plain one word for
        // word and keep alpha 255.
        const std::vector<u32> plain = drawnAt(c, false, 50.0f, &plainAlpha);
        ASSERT_FALSE(plain.empty()) << "variant " << u32{c.variant};
        EXPECT_EQ(drawnAt(c, true, 50.0f, &keptAlpha), plain) << "variant " << u32{c.variant};
        EXPECT_EQ(keptAlpha, 255u) << "variant " << u32{c.variant};
        // At 15 the position differs from the plain draw, so only the presence of a quad and its
        // alpha of 127 are checked.
        EXPECT_FALSE(drawnAt(c, true, 15.0f, &rampAlpha).empty()) << "variant " << u32{c.variant};
        EXPECT_EQ(rampAlpha, 127u) << "variant " << u32{c.variant};
    }
}

TEST_F(SimpleEffectDrawTest, TheCommandNamesTheTextureSetOfItsOwnUnit) {
    constexpr const char* kOtherTexture = "fx\\simple_other_texture";
    // Held for the whole test, since the second element refers to it only by name.
    effect_fixtures::HeldResource other = effect_fixtures::memoryTexture(kOtherTexture, 32, 32);
    ASSERT_TRUE(other);
    // Polygons put the texture handle into the flag word in their own draw code, while billboards
    // leave it to appendParticleQuad, so both ways are tried.
    for (const u32 kind : {u32{uSimpleEffect::kKindBillboard}, u32{uSimpleEffect::kKindPolygon}}) {
        SCOPED_TRACE(kind);
        SimpleElement second = element(kind, [](EflBuilder& b, u32 at) {
            // Replaces the first texture's name, so the two units differ in their texture set.
            b.name(at, ParticleBlock::kTextures, kOtherTexture);
            b.u32At(at, SimpleBlock::kPolygonBits, 4);
        });
        SimpleElement first =
            element(kind, [](EflBuilder& b, u32 at) { b.u32At(at, SimpleBlock::kPolygonBits, 4); });
        uSimpleEffect* a = unit(list({first}), vertices({{0, 0, -10, 0}}));
        uSimpleEffect* b = unit(list({second}), vertices({{0, 0, -12, 0}}));
        // Both into one recording: the second unit's textures are the second set.
        mRecorder.clear();
        a->draw(mView.draw());
        b->draw(mView.draw());
        ASSERT_EQ(mRecorder.commandCount(), 2u);
        // The handles must differ: were the second unit to reuse the first one's handle, its quads
        // would show the wrong texture.
        EXPECT_NE(mRecorder.command(0).mFlags >> 16 & 0x3FFu, mRecorder.command(1).mFlags >> 16 & 0x3FFu);
        // The sets are recorded in the order of the draws, so entry 0 belongs to `a` and entry 1
        // to `b`.
        EXPECT_EQ(mRecorder.textureEntry(0).mpObjects[0], mTexture.get());
        EXPECT_EQ(mRecorder.textureEntry(1).mpObjects[0], other.get());
    }
}

} // namespace simple_effect_draw_test
