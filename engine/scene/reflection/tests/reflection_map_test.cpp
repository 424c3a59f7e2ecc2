/*
 * Drives a uReflectionMap against a recording draw context and checks the commands it leaves
 * behind. The fixture puts two marked units on the unit manager and aims a camera. A test then
 * sets a map on the reflection unit, calls its draw, and reads back targets, view blocks, blur
 * blocks and keys through recorded(). The map has to be set before draw, since its scratch and
 * depth targets are made at that moment and nothing is recorded without them. Other tests follow
 * the reference counts, the sharing of targets between maps of one size, and the property that
 * sets the map.
 */
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/scene/reflection/reflection_map.h"
#include "engine/scene/reflection/tests/reflection_draw_fixture.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace reflection_map_test {

using namespace mirror_map_test;

// A unit of one draw mode that records one draw of its own vertex count.
class MarkedUnit final : public cUnit {
public:
    // The tests rely on mode 1 belonging to the main view, whose mViewMask is 1, and on mode 2
    // being what the reflection pass picks. The vertex count is how a recorded draw is traced back
    // to its unit.
    MarkedUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        // A null allocation skips the fill, but the primitive opened above is still closed. With
        // 13 vertices of 28 bytes the fill is 364 bytes. Zeroes will do, because the tests never
        // read these vertices.
        if (void* out = ctx->allocVertices(mVertices, 28))
            std::memset(out, 0, size_t{mVertices} * 28);
        ctx->endPrimitive();
    }
    u32 mVertices;
};

// The counts must differ from each other, so that a draw names its unit, and from 4, because
// blurDraws() takes a draw of four vertices into the map for a blur quad.
constexpr u32 kMainVertices = 11, kReflectedVertices = 13;

// A reflection map of 256 x 128 in the plane y = 0, with units for the main view and for
// reflections on the unit manager, seen from a camera above the plane.
class ReflectionMapTest : public MirrorMapDrawTest {
protected:
    // The base fixture is complete before mMap is made, so the resource manager is already in its
    // slot. A unit the manager refuses is deleted here; an accepted one is left to it.
    ReflectionMapTest() : mMap(makeTarget(kW, kH)) {
        for (MarkedUnit* unit : {new MarkedUnit(1, kMainVertices), new MarkedUnit(2, kReflectedVertices)})
            if (!mUnits.add(0, unit))
                delete unit;
        mUnits.move(); // alive from their first move
        look(Vector3{30.0f, 150.0f, 80.0f, 0.0f}, Vector3{-10.0f, 0.0f, -40.0f, 0.0f});
    }
    // The unit gives up its reference first, then the fixture gives up the one from makeTarget.
    // This body runs before the base's members are destroyed, so both releases still find the
    // resource manager.
    ~ReflectionMapTest() override {
        mUnit.setReflectionMap(nullptr);
        cResource::release(mMap);
    }

    nDraw::Texture* map() const { return mMap->getTexture(); }
    // The target alone is not enough to tell the passes apart: the down pass draws into the map
    // just as the reflected units do. The count of 4 separates them, as the reflected unit draws
    // 13 vertices.
    std::vector<Recorded> blurDraws() {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw && r.count == 4 &&
                (r.target == firstView(mUnit.mTempTexture) || r.target == firstView(map())))
                out.push_back(r);
        return out;
    }
    // The x of float4 `first` + i of a blur block, for `taps` taps.
    static std::vector<double> column(const Recorded& r, u32 first, u32 taps) {
        std::vector<double> out;
        for (u32 i = 0; i < taps; ++i)
            out.push_back(blockOf(r.carried[kBlur])[4 * (first + i)]);
        return out;
    }

    // The sides differ on purpose: swapping width and height would fail the viewport checks and
    // the blur offsets.
    static constexpr u32 kW = 256, kH = 128;
    sUnit mUnits{4, 64};
    rRenderTargetTexture* mMap;
    uReflectionMap mUnit;
};

// mBlurTap is left at its default here, which must mean no blur. The clear and the draw are sorted
// into separate lists by type, and the loop checks target state on both alike.
TEST_F(ReflectionMapTest, DrawsTheReflectedUnitsIntoTheClearedMapInsideItsTag) {
    mUnit.setReflectionMap(mMap);
    mUnit.draw(&d());
    const std::vector<Recorded> all = recorded();
    std::vector<Recorded> clears, draws;
    for (const Recorded& r : all) {
        if (r.target != firstView(map()))
            continue;
        EXPECT_STREQ(r.tag, "uReflectionMap");
        EXPECT_EQ(r.depth, firstDepth(mUnit.mpDepthStencil));
        EXPECT_EQ(r.viewport[0], 0);
        EXPECT_EQ(r.viewport[1], 0);
        EXPECT_EQ(r.viewport[2], static_cast<s32>(kW));
        EXPECT_EQ(r.viewport[3], static_cast<s32>(kH));
        (r.type == DrawCommandType::Clear ? clears : draws).push_back(r);
    }
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].clear->flags, 0x3Fu);
    EXPECT_EQ(clears[0].clear->depth, 1.0f);
    EXPECT_EQ(clears[0].clear->stencil, 0u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(clears[0].clear->colour[i], 0.0f);
    // Only the unit marked for reflections, and after the clear; the sharp map has no blur.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, kReflectedVertices);
    // The bits from 27 up hold 11 for the reflected unit's draw; the blur quads further down carry
    // 21 in the same place.
    EXPECT_EQ(draws[0].key >> 27, 11u);
    EXPECT_EQ(draws[0].key & kDrawSortValueMask, 0u);
    EXPECT_TRUE(into(mUnit.mTempTexture, DrawCommandType::Draw).empty());
    // Nothing reaches the screen.
    EXPECT_TRUE(into(mScreen, DrawCommandType::Draw).empty());
}

TEST_F(ReflectionMapTest, WithoutAMapOrTargetsNothingIsRecorded) {
    mUnit.draw(&d());
    EXPECT_TRUE(recorded().empty());
    // No tag may be opened either, so the unit has to give up before it starts its tagged branch.
    EXPECT_EQ(d().mTagNum, 0u);
    // A texture resource that has no texture gets no targets.
    auto* empty = new rRenderTargetTexture();
    // The resource reports a valid 256 x 128 size, so it is the absent texture, not a zero size,
    // that leaves the targets null. The unit still holds the resource itself.
    empty->setTextureSize(kW, kH, 0);
    mUnit.setReflectionMap(empty);
    EXPECT_EQ(mUnit.getReflectionMap(), empty);
    EXPECT_EQ(mUnit.mpDepthStencil, nullptr);
    EXPECT_EQ(mUnit.mTempTexture, nullptr);
    mUnit.draw(&d());
    EXPECT_TRUE(recorded().empty());
    mUnit.setReflectionMap(nullptr);
    cResource::release(empty);
}

// The mirrored view against one computed here: it sees a point where the camera sees the point's
// mirror image, up flipped (the mirrored frame kept right-handed). A camera behind the plane is
// mirrored the same way, and the reflected units are still drawn.
TEST_F(ReflectionMapTest, TheViewIsTheCameraMirroredInThePlaneFromEitherSide) {
    struct Case {
        const char* what;
        Vector3 eye, target, pos, normal;
    };
    // The normal (c, c, 0) has length 1, as 0.5 + 0.5 = 1. The mirror formula below needs a unit
    // normal.
    const f32 c = std::sqrt(0.5f);
    // The signed distance of the eye from the plane changes sign within each pair: 150 and -150
    // for y = 0, and about 152 and -187 for the tilted plane, for example (-205 - 60) * 0.7071 for
    // the last.
    const Case cases[] = {
        {"above y = 0",
         {30.0f, 150.0f, 80.0f, 0.0f},
         {-10.0f, 0.0f, -40.0f, 0.0f},
         {},
         {0.0f, 1.0f, 0.0f, 0.0f}},
        {"below y = 0",
         {30.0f, -150.0f, 80.0f, 0.0f},
         {-10.0f, 0.0f, -40.0f, 0.0f},
         {},
         {0.0f, 1.0f, 0.0f, 0.0f}},
        {"tilted plane, in front",
         {200.0f, 40.0f, 10.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 0.0f},
         {5.0f, 20.0f, -3.0f, 0.0f},
         {c, c, 0.0f, 0.0f}},
        {"tilted plane, behind",
         {-200.0f, -40.0f, 10.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 0.0f},
         {5.0f, 20.0f, -3.0f, 0.0f},
         {c, c, 0.0f, 0.0f}},
    };
    mUnit.setReflectionMap(mMap);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Rewound arenas and a fresh context keep earlier cases out of the recording; the
        // assertion of exactly one draw below depends on it.
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().mViewMask = 1;
        look(k.eye, k.target);
        mUnit.mPos = k.pos;
        mUnit.mNormal = k.normal;
        mUnit.draw(&d());
        const std::vector<Recorded> draws = into(map(), DrawCommandType::Draw);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].count, kReflectedVertices);
        const Matrix44 got = viewOf(draws[0]);
        const double n[3] = {k.normal.x, k.normal.y, k.normal.z};
        const double p0[3] = {k.pos.x, k.pos.y, k.pos.z};
        const double points[3][3] = {{7.0, 3.0, -11.0}, {-40.0, 90.0, 25.0}, {0.5, -60.0, 300.0}};
        for (const auto& p : points) {
            // t is the signed distance from the plane, and going back by 2t along the normal gives
            // the mirror image. For y = 0 the point (7, 3, -11) has t = 3 and lands on (7, -3,
            // -11).
            double t = 0.0;
            for (int i = 0; i < 3; ++i)
                t += n[i] * (p[i] - p0[i]);
            const double mirrored[4] = {p[0] - 2 * t * n[0], p[1] - 2 * t * n[1], p[2] - 2 * t * n[2], 1.0};
            const double point[4] = {p[0], p[1], p[2], 1.0};
            for (int j = 0; j < 3; ++j) {
                double seen = 0.0, expected = 0.0;
                for (int i = 0; i < 4; ++i) {
                    // Points are row vectors, so the translation sits in row 3 and the w of 1
                    // brings it in.
                    seen += point[i] * got.m[i][j];
                    expected += mirrored[i] * mView.m[i][j];
                }
                // Only the y axis changes sign. A plain reflection would turn the frame
                // left-handed, and negating one axis turns it back.
                EXPECT_NEAR(seen, j == 1 ? -expected : expected, 2e-3) << "axis " << j;
            }
        }
        // The last column must stay (0, 0, 0, 1), which keeps w at 1 for a transformed point.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got.m[i][3], i == 3 ? 1.0f : 0.0f) << i;
        // Right-handed: the third axis is the cross product of the first two.
        const Vector3 x{got.m[0][0], got.m[1][0], got.m[2][0], 0.0f};
        const Vector3 y{got.m[0][1], got.m[1][1], got.m[2][1], 0.0f};
        const Vector3 z{got.m[0][2], got.m[1][2], got.m[2][2], 0.0f};
        const Vector3 xy = cross(x, y);
        EXPECT_NEAR(xy.x, z.x, 1e-5);
        EXPECT_NEAR(xy.y, z.y, 1e-5);
        EXPECT_NEAR(xy.z, z.z, 1e-5);
        // The camera's projection is kept.
        const Matrix44 projection = projectionOf(draws[0]);
        // Compared exactly: the projection has to be passed on untouched, not recomputed or bent
        // to the mirror plane.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(projection.m[i][j], mProjection.m[i][j]);
    }
}

TEST_F(ReflectionMapTest, OnlyTapCountsTwoToSevenBlurAndOnlyWithASpread) {
    // Set once for all cases, so changing the tap count or the spread between draws must take
    // effect without setting the map again.
    mUnit.setReflectionMap(mMap);
    // The last: 3 taps with no spread, whose weights would all be NaN.
    const std::pair<u32, f32> cases[] = {{0, 2.0f}, {1, 2.0f}, {2, 2.0f},  {3, 2.0f},
                                         {7, 2.0f}, {8, 2.0f}, {12, 2.0f}, {3, 0.0f}};
    for (const auto& [taps, spread] : cases) {
        SCOPED_TRACE(testing::Message() << taps << " taps, spread " << spread);
        mUnit.mBlurDispersion = spread;
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().mViewMask = 1;
        look(Vector3{30.0f, 150.0f, 80.0f, 0.0f}, Vector3{-10.0f, 0.0f, -40.0f, 0.0f});
        mUnit.mBlurTap = taps;
        mUnit.draw(&d());
        const std::vector<Recorded> blur = blurDraws();
        // Written as a negated comparison so that a NaN spread would count as no spread too. With
        // a spread of 0 the centre tap would be exp(-0 / 0), a NaN that the normalising sum would
        // pass to all weights.
        if (taps < 2 || taps > 7 || !(mUnit.mBlurDispersion > 0.0f)) {
            EXPECT_TRUE(blur.empty());
            continue;
        }
        // Across from the map into the scratch target, then down from it back into the map.
        ASSERT_EQ(blur.size(), 2u);
        EXPECT_EQ(blur[0].target, firstView(mUnit.mTempTexture));
        EXPECT_EQ(textureOf(blur[0].carried[kSource]), map());
        // The low twelve bits are compared, the same part by which the fixture files its named
        // handles.
        EXPECT_EQ(blur[0].carried[kProgram] & 0xFFFu, RP::kBlurAcross);
        EXPECT_EQ(blur[1].target, firstView(map()));
        EXPECT_EQ(textureOf(blur[1].carried[kSource]), mUnit.mTempTexture);
        EXPECT_EQ(blur[1].carried[kProgram] & 0xFFFu, RP::kBlurDown);
        for (const Recorded& r : blur) {
            // The reflected draws had the depth target bound; the blur must unbind it.
            EXPECT_EQ(r.depth, nullptr);
            EXPECT_STREQ(r.tag, "uReflectionMap");
            EXPECT_EQ(r.key >> 27, 21u);
            EXPECT_EQ(r.key & kDrawSortValueMask, 0u);
            // The whole target: clip x, y, texture u, v and the default colour word.
            struct Vertex {
                // Must match the quad's vertex layout byte for byte: 4 floats and a colour make 20
                // bytes, so the copy below takes 80.
                f32 x, y, u, v;
                u32 colour;
            };
            // Left edge first, then right, each from top to bottom. v grows downwards while clip y
            // grows upwards, so the image is not turned over between passes.
            const Vertex quad[4] = {{-1.0f, 1.0f, 0.0f, 0.0f, 0x00FFFFFFu},
                                    {-1.0f, -1.0f, 0.0f, 1.0f, 0x00FFFFFFu},
                                    {1.0f, 1.0f, 1.0f, 0.0f, 0x00FFFFFFu},
                                    {1.0f, -1.0f, 1.0f, 1.0f, 0x00FFFFFFu}};
            Vertex got[4];
            std::memcpy(got, r.vertices, sizeof got);
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_EQ(got[i].x, quad[i].x) << i;
                EXPECT_EQ(got[i].y, quad[i].y) << i;
                EXPECT_EQ(got[i].u, quad[i].u) << i;
                EXPECT_EQ(got[i].v, quad[i].v) << i;
                EXPECT_EQ(got[i].colour, quad[i].colour) << i;
            }
            EXPECT_EQ(r.technique & 0xFFFu, RP::kBlurTechnique & 0xFFFu);
            const f32* block = blockOf(r.carried[kBlur]);
            EXPECT_EQ(block[0], 0.0f);
            EXPECT_EQ(block[1], 0.0f);
            EXPECT_EQ(block[2], 1.0f);
            EXPECT_EQ(block[3], 1.0f);
        }
        EXPECT_TRUE(mSource.checkBlockGuards().empty());
    }
}

// Weights from the taps' Gaussian in double precision; offsets across in texels of the width, down
// in texels of the height (the map is twice as wide as high).
TEST_F(ReflectionMapTest, BlurWeightsAndOffsetsFollowTheTapsAndTheMapsSides) {
    struct Case {
        u32 taps;
        f32 sigma;
        // Tap positions start at -(taps / 2) in whole numbers, so an even count leans to the
        // negative side: 4 taps run from -2 to 1.
        std::vector<int> x;
        std::vector<double> approx; // as rounded by hand
    };
    // For 4 taps and sigma 2 the divisor is 8: exp(-4/8) = 0.6065, exp(-1/8) = 0.8825, 1 and
    // 0.8825 sum to 3.3715, and 0.6065 / 3.3715 gives 0.1799. An empty approx list leaves just the
    // computed weights to compare with.
    const Case cases[] = {
        {3, 2.0f, {-1, 0, 1}, {0.3192, 0.3617, 0.3192}},
        {4, 2.0f, {-2, -1, 0, 1}, {0.1799, 0.2618, 0.2966, 0.2618}},
        {7, 1.5f, {-3, -2, -1, 0, 1, 2, 3}, {}},
        {2, 0.5f, {-1, 0}, {}},
    };
    mUnit.setReflectionMap(mMap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps);
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().mViewMask = 1;
        look(Vector3{30.0f, 150.0f, 80.0f, 0.0f}, Vector3{-10.0f, 0.0f, -40.0f, 0.0f});
        mUnit.mBlurTap = c.taps;
        mUnit.mBlurDispersion = c.sigma;
        mUnit.draw(&d());
        const std::vector<Recorded> blur = blurDraws();
        ASSERT_EQ(blur.size(), 2u);
        const std::vector<double> expected = gaussian(c.x, 2.0 * c.sigma * c.sigma);
        double sum = 0.0;
        for (u32 pass = 0; pass < 2; ++pass) {
            // Offsets start at float4 1 and weights at float4 12, so seven taps fill 1 to 7 and 12
            // to 18 without meeting.
            const std::vector<double> weights = column(blur[pass], 12, c.taps);
            const std::vector<double> offsets = column(blur[pass], 1, c.taps);
            const double side = pass == 0 ? kW : kH;
            for (u32 i = 0; i < c.taps; ++i) {
                EXPECT_NEAR(weights[i], expected[i], 1e-6) << "pass " << pass << " tap " << i;
                if (!c.approx.empty()) {
                    EXPECT_NEAR(weights[i], c.approx[i], 5e-5) << "pass " << pass << " tap " << i;
                }
                // Tap -1 is -1/256 across and -1/128 down. Both sides are powers of two, so these
                // fractions are exact in f32 and the tolerance can be this tight.
                EXPECT_NEAR(offsets[i], c.x[i] / side, 1e-9) << "pass " << pass << " tap " << i;
                sum += weights[i];
            }
        }
        // Each pass has weights summing to 1, so the blur neither brightens nor darkens the map;
        // two passes give 2.
        EXPECT_NEAR(sum, 2.0, 1e-5);
    }
}

TEST_F(ReflectionMapTest, SettingTheHeldMapRemakesBothTargetsAndKeepsOneReference) {
    mUnit.setReflectionMap(mMap);
    // Taken after the first set, so it counts the fixture's reference and the unit's.
    const s32 references = mMap->mRefCount;
    nDraw::Texture* depth = mUnit.mpDepthStencil;
    nDraw::Texture* temp = mUnit.mTempTexture;
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(depth->getFormat(), 15u);
    EXPECT_EQ(temp->getFormat(), map()->getFormat());

    mUnit.setReflectionMap(mMap);
    EXPECT_EQ(mMap->mRefCount, references);
    ASSERT_NE(mUnit.mpDepthStencil, nullptr);
    ASSERT_NE(mUnit.mTempTexture, nullptr);
    // The old pointers serve for comparison only; the textures they named may be gone by now and
    // must not be read through.
    EXPECT_NE(mUnit.mpDepthStencil, depth);
    EXPECT_NE(mUnit.mTempTexture, temp);
    EXPECT_EQ(mUnit.mpDepthStencil->getWidth(), kW);
    EXPECT_EQ(mUnit.mTempTexture->getHeight(), kH);
    // The map and the remade targets still draw.
    mUnit.draw(&d());
    EXPECT_EQ(into(map(), DrawCommandType::Clear).size(), 1u);

    // Another map: its size and format, and the old map's reference dropped.
    rRenderTargetTexture* other = makeTarget(64, 32, 2);
    mUnit.setReflectionMap(other);
    EXPECT_EQ(mMap->mRefCount, references - 1);
    // One reference from makeTarget and one from the unit.
    EXPECT_EQ(other->mRefCount, 2);
    EXPECT_EQ(mUnit.mpDepthStencil->getWidth(), 64u);
    EXPECT_EQ(mUnit.mTempTexture->getHeight(), 32u);
    EXPECT_EQ(mUnit.mTempTexture->getFormat(), 2u);
    mUnit.setReflectionMap(nullptr);
    EXPECT_EQ(other->mRefCount, 1);
    // Held by the unit alone, set again: still alive and drawn into.
    mUnit.setReflectionMap(other);
    cResource::release(other);
    // The count is 1 here, the unit's own. Dropping the old reference before taking the new one
    // would destroy the resource in the middle of the call.
    mUnit.setReflectionMap(mUnit.getReflectionMap());
    ASSERT_EQ(mUnit.getReflectionMap(), other);
    EXPECT_EQ(other->mRefCount, 1);
    mUnit.draw(&d());
    EXPECT_EQ(into(other->getTexture(), DrawCommandType::Clear).size(), 1u);
    // An extra reference keeps the resource alive while the unit lets go, and the last line of the
    // test gives it back.
    cResource::addRef(other);
    mUnit.setReflectionMap(nullptr);
    EXPECT_EQ(mUnit.mpDepthStencil, nullptr);
    EXPECT_EQ(mUnit.mTempTexture, nullptr);
    cResource::release(other);
}

TEST_F(ReflectionMapTest, MapsOfOneSizeShareTheirTargets) {
    uReflectionMap second;
    rRenderTargetTexture* same = makeTarget(kW, kH);
    mUnit.setReflectionMap(mMap);
    second.setReflectionMap(same);
    // Both targets go through the same checks by member pointer. The map set first owns its
    // targets outright, and the later one names them as its share source.
    for (auto field : {&uReflectionMap::mpDepthStencil, &uReflectionMap::mTempTexture}) {
        const nDraw::Texture* a = mUnit.*field;
        const nDraw::Texture* b = second.*field;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->mpShareSource, nullptr);
        EXPECT_EQ(b->mpShareSource, a);
    }
    // Another size shares nothing.
    uReflectionMap third;
    // Half the width but the same height, so agreement on one side must not be enough for sharing.
    rRenderTargetTexture* smaller = makeTarget(kW / 2, kH);
    third.setReflectionMap(smaller);
    EXPECT_EQ(third.mpDepthStencil->mpShareSource, nullptr);
    EXPECT_EQ(third.mTempTexture->mpShareSource, nullptr);
    // The local units let go of their maps before the test drops its own references; mUnit keeps
    // its map until the fixture's destructor.
    second.setReflectionMap(nullptr);
    third.setReflectionMap(nullptr);
    cResource::release(same);
    cResource::release(smaller);
}

TEST_F(ReflectionMapTest, ThePropertySetsAndClearsTheMap) {
    DvPropertyList list;
    mUnit.registerProperties(&list);
    DvProperty* property = list.findByName("mpReflectionMap");
    ASSERT_NE(property, nullptr);
    // The accessor takes the address of a cResource pointer, so the map is first converted to that
    // type instead of passing the address of mMap.
    cResource* const resource = mMap;
    property->accessorSet(&resource);
    EXPECT_EQ(mUnit.getReflectionMap(), mMap);
    // The targets exist, so the property goes through the same work as setReflectionMap and does
    // not merely store a pointer.
    EXPECT_NE(mUnit.mpDepthStencil, nullptr);
    // Room the getter may use for its result; what it returns is read as the address of a
    // cResource pointer.
    cResource* scratch[2] = {};
    EXPECT_EQ(*static_cast<cResource* const*>(property->accessorGet(scratch)), mMap);
    cResource* const none = nullptr;
    property->accessorSet(&none);
    EXPECT_EQ(mUnit.getReflectionMap(), nullptr);
    EXPECT_EQ(mUnit.mpDepthStencil, nullptr);
    // Back to the fixture's own reference, so setting and clearing through the property leaks
    // none.
    EXPECT_EQ(mMap->mRefCount, 1);
}

} // namespace reflection_map_test
