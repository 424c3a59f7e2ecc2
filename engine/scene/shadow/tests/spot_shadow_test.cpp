// The spot shadow: following its light, the shadow camera of casters and receivers, the shadow
// sphere, its maps, the cache validity, the range box, the caster and receiver words.
#include "engine/scene/shadow/spot_shadow.h"

#include "engine/core/reflection/property_list.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/tests/shadow_kind_test_support.h"

#include <cmath>
#include <memory>

namespace {

// The tests configure a spot shadow through its public fields, run one of its steps and compare
// the result with figures worked out by hand. d() is the draw context the shadow writes to; mViews
// collects the views it renders and mEvents the named steps around them. Both lists grow from call
// to call, so a test clears a list before it counts a second render. Map type, cache flag and
// managed type must be set before init, which makes the maps from them, while the camera, key and
// parameter tests work on a shadow without maps.
class SpotShadowTest : public ShadowKindTest {};

// Where a world point lands in the shadow map through the receiver's shadow matrix (words 12-27).
Vector4 spotShadowTexel(const f32* words, const Vector3& p) {
    // The matrix lies row by row from word 12, so its translation row m[3] is words 24 to 27.
    Matrix44 m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = words[12 + r * 4 + c];
    const Vector4 h = rowTimesMatrix(Vector4{p.x, p.y, p.z, 1.0f}, m);
    // The light's projection is a perspective, so the division by w gives the map position: 0 to 1
    // across, with y growing downwards. Points passed in must lie in front of the light, where w
    // is not zero.
    return {h.x / h.w, h.y / h.w, h.z / h.w, 1.0f};
}

TEST_F(SpotShadowTest, FollowsOnlyASpotLightAndForgetsADeadOne) {
    uSpotLight light;
    // The target is marked alive because lateMove also drops a dying light, as the last part of
    // this test shows.
    light.setBeFlag(cUnit::kBeAlive);
    light.mWorldPos = {1.0f, 2.0f, 3.0f, 0.0f};
    light.mWorldDir = {0.0f, 0.0f, -1.0f, 0.0f};
    light.mCone = 60.0f;
    light.mSpread = 5.0f;
    light.mEnd = 750.0f;
    light.mRangeOBB.extent = {4.0f, 5.0f, 6.0f, 0.0f};
    light.mFlags |= uLight::kLimitRange;

    uSpotShadow shadow;
    shadow.mpTargetLight = &light;
    // The light's cone is 60, so a cone still at the default 45 after this call proves that
    // nothing was copied.
    shadow.lateMove();
    // Referenced but not followed while following is off.
    EXPECT_EQ(shadow.mpTargetLight, &light);
    EXPECT_EQ(shadow.mLightCone, 45.0f);

    shadow.mTargetLightEnable = true;
    // With following on, one lateMove copies position, direction, cone and spread, takes the
    // light's end as the view distance, and takes over the range box with its flag.
    shadow.lateMove();
    EXPECT_EQ(shadow.mLightPos.y, 2.0f);
    EXPECT_EQ(shadow.mLightDir.z, -1.0f);
    EXPECT_EQ(shadow.mLightCone, 60.0f);
    EXPECT_EQ(shadow.mLightSpread, 5.0f);
    EXPECT_EQ(shadow.mShadowViewDistance, 750.0f);
    EXPECT_TRUE(shadow.mLimitRangeEnable);
    EXPECT_EQ(shadow.mRangeOBB.extent.y, 5.0f);
    // Without its box in force the light limits nothing.
    light.mFlags &= ~uLight::kLimitRange;
    // The limit flag is read from the light again at each lateMove, so clearing it on the light is
    // enough to switch the shadow's limit off.
    shadow.lateMove();
    EXPECT_FALSE(shadow.mLimitRangeEnable);

    // A point light is kept but gives the spot shadow nothing.
    uPointLight point;
    point.setBeFlag(cUnit::kBeAlive);
    point.mWorldPos = {9.0f, 9.0f, 9.0f, 0.0f};
    shadow.mpTargetLight = &point;
    shadow.lateMove();
    EXPECT_EQ(shadow.mpTargetLight, &point);
    // The 1 comes from the spot light followed before: the last values copied stay in force when
    // the new target is of another kind.
    EXPECT_EQ(shadow.mLightPos.x, 1.0f);

    // A dying light is forgotten, and so is a deleted one.
    point.setBeFlag(cUnit::kBeKill);
    shadow.lateMove();
    EXPECT_EQ(shadow.mpTargetLight, nullptr);
    auto deleted = std::make_unique<uSpotLight>();
    deleted->setBeFlag(cUnit::kBeAlive);
    shadow.mpTargetLight = deleted.get();
    shadow.lateMove();
    // The live light has to be accepted first; otherwise the null pointer below could be left over
    // from the killed point light.
    EXPECT_EQ(shadow.mpTargetLight, deleted.get());
    deleted.reset();
    // The test never clears the pointer itself, so the null after this call shows that the shadow
    // noticed the deletion on its own.
    shadow.lateMove();
    EXPECT_EQ(shadow.mpTargetLight, nullptr);
}

TEST_F(SpotShadowTest, AStraightDownLightLooksWithUpZForCastersAndReceivers) {
    uSpotShadow shadow;
    // The light looks along -y. A world y up vector would be parallel to that direction and give
    // no usable side axis, which is why another up axis is needed.
    shadow.mLightPos = {0.0f, 100.0f, 0.0f, 0.0f};
    shadow.mLightDir = {0.0f, -1.0f, 0.0f, 0.0f};
    shadow.mShadowViewDistance = 200.0f;
    const Matrix44 view = shadow.viewMatrix();
    // The camera's up axis (column 1 of the view) is world z.
    EXPECT_NEAR(view.m[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(view.m[1][1], 0.0f, 1e-6f);
    EXPECT_NEAR(view.m[2][1], 1.0f, 1e-6f);

    // init makes the maps; without them draw would record no view to compare.
    shadow.init();
    d().pushTag(1, "Caster");
    shadow.draw(&d());
    d().popTag();
    ASSERT_EQ(mViews.size(), 1u);
    // The comparison is exact on purpose: casters and receivers have to share one light matrix, or
    // the shadow would be displaced from the object that casts it.
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(mViews[0].view.mView.m[r][c], view.m[r][c]);

    f32 words[kShadowKindReceiverWords] = {};
    shadow.setReceiverParameters(&d(), words, false);
    // The axis lands in the middle of the map, a point towards +z in its upper half.
    const Vector4 centre = spotShadowTexel(words, {0.0f, 50.0f, 0.0f, 0.0f});
    // The point (0, 50, 0) is straight below the light at (0, 100, 0), on the cone's axis, so it
    // must land at the centre whatever the cone's width.
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    const Vector4 north = spotShadowTexel(words, {0.0f, 50.0f, 10.0f, 0.0f});
    EXPECT_NEAR(north.x, 0.5f, 1e-5f);
    // World +z is the camera's up and the map's y grows downwards, so a point 10 units towards +z
    // gets a y below 0.5. A flipped up axis would put it above 0.5.
    EXPECT_LT(north.y, 0.5f);
}

TEST_F(SpotShadowTest, TheShadowSphereBoundsTheCone) {
    uSpotShadow shadow;
    shadow.mLightPos = {10.0f, 0.0f, -4.0f, 0.0f};
    shadow.mLightDir = {0.0f, 0.0f, 1.0f, 0.0f};
    shadow.mLightCone = 90.0f;
    shadow.mShadowViewDistance = 100.0f;
    f32 sphere[4];
    // The centre sits halfway down the cone: -4 + 100 / 2 = 46. At 90 degrees the far rim has
    // radius 100 tan 45 = 100 and lies 50 beyond the centre, so the radius is sqrt(50² + 100²) =
    // 111.8. The apex, 50 away, is inside.
    shadow.getShadowSphere(sphere);
    EXPECT_NEAR(sphere[0], 10.0f, 1e-5f);
    EXPECT_NEAR(sphere[1], 0.0f, 1e-5f);
    EXPECT_NEAR(sphere[2], 46.0f, 1e-5f);
    EXPECT_NEAR(sphere[3], 100.0f * std::sqrt(1.25f), 1e-3f);
    // Touching spheres count; one just beyond does not.
    const f32 reach = sphere[3] + 1.0f;
    // The two radii add up to 112.8, so this sphere meets the shadow's at exactly one point; the
    // next one is 0.01 further out.
    const f32 touching[4] = {10.0f + reach, 0.0f, 46.0f, 1.0f};
    const f32 beyond[4] = {10.0f + reach + 0.01f, 0.0f, 46.0f, 1.0f};
    EXPECT_TRUE(shadow.isAffecting(touching));
    EXPECT_FALSE(shadow.isAffecting(beyond));
}

TEST_F(SpotShadowTest, MapsByTypeWithSharedDepthAndPrivateCache) {
    // Seven levels follow from halving 512 six times: 512, 256, 128, 64, 32, 16, 8. A depth map
    // keeps a single level and needs no scratch map.
    struct Case {
        const char* what;
        u32 type;
        bool cache;
        u32 levels, format, flags;
        bool scratch;
    } cases[] = {
        {"depth map", uShadow::kDepthMap, false, 1, 14, 0, false},
        {"variance map: mips down to 8 x 8", uShadow::kVarianceMap, false, 7, 12, 0xc0e000, true},
        {"variance map with its cache", uShadow::kVarianceMap, true, 7, 12, 0xc0e000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uSpotShadow shadow;
        shadow.mShadowMapType = c.type;
        shadow.mShadowMapCacheEnable = c.cache;
        // Asking for maps before init must leave the pointers null; the same settings then take
        // effect in init.
        shadow.createMaps();
        EXPECT_EQ(shadow.mpDepthMap, nullptr) << "nothing before init";
        shadow.init();
        ASSERT_NE(shadow.mpDepthMap, nullptr);
        EXPECT_EQ(shadow.mpDepthMap->getWidth(), 512u);
        EXPECT_EQ(shadow.mpDepthMap->getHeight(), 512u);
        EXPECT_EQ(shadow.mpDepthMap->getLevelCount(), c.levels);
        EXPECT_EQ(shadow.mpDepthMap->getFormat(), c.format);
        // Just the low 24 bits are compared; what the texture keeps in the high byte is not part
        // of this check.
        EXPECT_EQ(shadow.mpDepthMap->getMiscFlags() & 0xFFFFFF, c.flags);
        ASSERT_NE(shadow.mpDepthStencil, nullptr);
        EXPECT_EQ(shadow.mpDepthStencil->getFormat(), 15u);
        EXPECT_EQ(shadow.mpDepthStencil->mSharedTarget, 1u);
        EXPECT_EQ(shadow.mpTempMap != nullptr, c.scratch);
        // A depth map has no scratch map, so its fields can be read in the variance cases alone.
        if (shadow.mpTempMap != nullptr) {
            EXPECT_EQ(shadow.mpTempMap->mSharedTarget, 1u);
            EXPECT_EQ(shadow.mpTempMap->getLevelCount(), 1u);
        }
        EXPECT_EQ(shadow.mpCacheMap != nullptr, c.cache);
        if (c.cache) {
            // The cache holds one level even where the map it is copied to has seven.
            EXPECT_EQ(shadow.mpCacheMap->getLevelCount(), 1u);
            ASSERT_NE(shadow.mpCacheDepthStencil, nullptr);
            // Unlike the working depth target above, the cache's own is not marked shared: cached
            // casters have to outlast the call that drew them.
            EXPECT_EQ(shadow.mpCacheDepthStencil->mSharedTarget, 0u);
        }
    }
    // The shadow system's creator makes no mips for a placed map.
    nDraw::Texture *map = nullptr, *scratch = nullptr, *depth = nullptr;
    int placed = 0;
    // A local variable's address serves as the first placement entry, which makes it non-null; the
    // second entry stays null.
    void* const placement[2] = {&placed, nullptr};
    // By the halving seen above, 256 down to 8 would be six levels, yet a placed map must come out
    // with one.
    createSpotShadowMaps(uShadow::kVarianceMap, 256, &map, &scratch, &depth, false, placement);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getLevelCount(), 1u);
    // The creator returns plain pointers that the caller must release, and it may leave some of
    // them null.
    for (nDraw::Texture* t : {map, scratch, depth})
        if (t != nullptr)
            t->release();
}

TEST_F(SpotShadowTest, AUnitWithoutMapsRecordsNothing) {
    uSpotShadow shadow;
    // The managed type has to be set before init, because init decides there whether to make maps.
    // Draw then finds no map and returns without a view or an event.
    shadow.setManagedType(uShadow::kNoOwnMaps);
    shadow.init();
    EXPECT_EQ(shadow.mpDepthMap, nullptr);
    d().pushTag(1, "Caster");
    shadow.draw(&d());
    d().popTag();
    EXPECT_TRUE(mViews.empty());
    EXPECT_TRUE(mEvents.empty());
}

TEST_F(SpotShadowTest, TheCacheRendersStaticCastersOnceThenCopiesIt) {
    uSpotShadow shadow;
    shadow.mShadowMapCacheEnable = true;
    shadow.init();
    ASSERT_NE(shadow.mpCacheMap, nullptr);
    // The first render finds the cache invalid: static casters go into the cleared cache map, that
    // is copied to the shadow map, and the moving casters are drawn on top. The second view must
    // not clear, or it would wipe the copied static casters.
    shadow.renderShadowMap(&d());
    ASSERT_EQ(mViews.size(), 2u);
    EXPECT_EQ(mViews[0].view.mpColorTarget, shadow.mpCacheMap);
    EXPECT_TRUE(mViews[0].view.mClear);
    EXPECT_EQ(mViews[0].view.mCasterMode, ShadowRenderView::kStaticCasters);
    EXPECT_EQ(mViews[1].view.mpColorTarget, shadow.mpDepthMap);
    EXPECT_FALSE(mViews[1].view.mClear);
    EXPECT_EQ(mViews[1].view.mCasterMode, ShadowRenderView::kDynamicCasters);
    EXPECT_EQ(mViews[1].view.mViewport[2], 512);
    EXPECT_EQ(mEvents, (std::vector<std::string>{"copy", "receivers"}));

    mViews.clear();
    // The flag is set by hand to stand for a cache that is up to date; the static pass then drops
    // out and one view remains.
    shadow.mCacheValid = true;
    shadow.renderShadowMap(&d());
    ASSERT_EQ(mViews.size(), 1u);
    EXPECT_EQ(mViews[0].view.mCasterMode, ShadowRenderView::kDynamicCasters);
}

TEST_F(SpotShadowTest, TinyMovesKeepTheCacheAndEveryLightChangeInvalidatesIt) {
    uSpotShadow shadow;
    shadow.mLightPos = {0.5f, 0.0f, 0.0f, 0.0f};
    // isCacheCurrent changes state: on a difference it answers false and stores the new light
    // values, so the same question answers true right after. The order of the checks in this test
    // matters for that reason.
    EXPECT_FALSE(shadow.isCacheCurrent()) << "moved from where the cache was made";
    EXPECT_TRUE(shadow.isCacheCurrent());
    // At 0.5 a step of 2^-24 is the smallest an f32 can hold, so the position really changes here
    // while staying under the tolerance.
    shadow.mLightPos.x += 0x1p-24f;
    shadow.mLightPos.y += 0x1p-25f;
    EXPECT_TRUE(shadow.isCacheCurrent()) << "less than 2^-23";
    shadow.mLightPos.z += 0x1p-22f;
    EXPECT_FALSE(shadow.isCacheCurrent());
    EXPECT_TRUE(shadow.isCacheCurrent()) << "the copies were refreshed";

    // The tolerance is for the position alone: a direction change of 2^-30, far smaller than the
    // steps ignored above, still invalidates the cache.
    struct Change {
        const char* what;
        void (*apply)(uSpotShadow&);
    } changes[] = {
        {"spread", [](uSpotShadow& s) { s.mLightSpread += 1.0f; }},
        {"cone", [](uSpotShadow& s) { s.mLightCone += 1.0f; }},
        {"direction", [](uSpotShadow& s) { s.mLightDir.x += 0x1p-30f; }},
        {"range box", [](uSpotShadow& s) { s.mRangeOBB.coord.m[3][2] = 1.0f; }},
    };
    // The changes add up on one shadow; each round starts current because the round before ended
    // with refreshed copies.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(shadow);
        EXPECT_FALSE(shadow.isCacheCurrent());
        EXPECT_TRUE(shadow.isCacheCurrent());
    }
    // Shifting the origin moves the copy too.
    Vector3 offset{1000.0f, 0.0f, 0.0f, 0.0f}, origin{};
    // If only the light's position moved by the 1000, the comparison would see a moved light and
    // render the static casters again.
    shadow.shiftOrigin(offset, origin);
    EXPECT_TRUE(shadow.isCacheCurrent());
}

TEST_F(SpotShadowTest, TheRangeBoxIsGivenOnlyWhileLimiting) {
    uSpotShadow shadow;
    // The box travels as 20 floats: the 16 of its matrix, then the 4 of its extent, so box[16] =
    // 17 is the extent's x.
    f32 box[20];
    for (u32 i = 0; i < 20; ++i)
        box[i] = static_cast<f32>(i + 1);
    box[19] = 9.0f;
    shadow.setRangeOBB(box);
    f32 out[20] = {};
    EXPECT_FALSE(shadow.getRangeOBB(out));
    shadow.setLimitRangeEnable(true);
    // A null output pointer is answered with false even while the limit is on.
    EXPECT_FALSE(shadow.getRangeOBB(nullptr));
    ASSERT_TRUE(shadow.getRangeOBB(out));
    for (u32 i = 0; i < 19; ++i)
        EXPECT_EQ(out[i], box[i]) << i;
    // The 9 put into this word is not handed back.
    EXPECT_EQ(out[19], 0.0f) << "the extent's fourth float";
}

TEST_F(SpotShadowTest, CasterAndReceiverWords) {
    uSpotShadow shadow;
    shadow.mLightPos = {1.0f, 2.0f, 3.0f, 0.0f};
    shadow.mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
    shadow.mShadowViewDistance = 400.0f;
    shadow.mLightCone = 60.0f;
    shadow.mLightSpread = 20.0f;
    shadow.mShadowAttn = 0.5f;
    // Direction starts at word 5 of the block, so its y is word 6. Word 4 is not written and keeps
    // the -7 the block held before.
    shadow.setCasterParameters(&d());
    const f32* caster = d().block(ShadowParam::kCasterLightBlock);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster[2], 3.0f);
    EXPECT_EQ(caster[3], 1.0f / 400.0f);
    EXPECT_EQ(caster[4], -7.0f) << "the package's default";
    EXPECT_EQ(caster[6], 1.0f);

    f32 w[kShadowKindReceiverWords] = {};
    shadow.setReceiverParameters(&d(), w, false);
    EXPECT_EQ(w[1], 2.0f);
    EXPECT_EQ(w[6], 1.0f);
    EXPECT_EQ(w[10], 400.0f);
    EXPECT_EQ(w[11], 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(w[60], 320.0f);
    // The view distance is passed twice, as the length here and as its reciprocal in word 11, 1 /
    // 400 = 0.0025.
    EXPECT_EQ(w[61], 400.0f);
    EXPECT_NEAR(w[62], std::cos(20.0 * M_PI / 180.0), 1e-6);
    // The cone is a full angle, so its edge is at 60 / 2 = 30 degrees, cosine 0.866. Word 62 holds
    // the larger cosine of a smaller angle, 0.940 for 20 degrees.
    EXPECT_NEAR(w[63], std::cos(30.0 * M_PI / 180.0), 1e-6);
    EXPECT_EQ(w[90], 0.5f);
    EXPECT_EQ(w[4], 0.0f);
}

TEST_F(SpotShadowTest, TheReceiverKeyFollowsMapTypeFilterAndMapping) {
    namespace P = ShadowParam;
    // Words 0 to 3 follow the map type and, for depth maps, the PCF type: 0 to 2 have filters of
    // their own, while 3 and above share ReceiverOption3. Word 6 combines mapping and managed
    // state; word 7 depends on mapping alone.
    struct Case {
        const char* what;
        u32 type, pcf, managed;
        bool mapped;
        u32 key[8];
    } cases[] = {
        {"variance, unmanaged",
         1,
         0,
         0,
         false,
         {P::SpotVarianceSample0, P::SpotVarianceSample1, P::SpotVarianceCascade, P::SpotVarianceFilter, 0,
          P::ReceiverCommon, P::SpotUnmappedUnmanaged, P::StandardSampler}},
        {"depth, PCF 2, managed",
         0,
         2,
         1,
         false,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::PCFFilter2, 0, P::ReceiverCommon,
          P::SpotUnmappedManaged, P::StandardSampler}},
        {"depth, PCF 3, the first past the filters",
         0,
         3,
         1,
         true,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::ReceiverOption3, 0,
          P::ReceiverCommon, P::MappedManaged, P::MappedSampler}},
        {"depth, PCF 7, mapped and managed",
         0,
         7,
         1,
         true,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::ReceiverOption3, 0,
          P::ReceiverCommon, P::MappedManaged, P::MappedSampler}},
        {"depth, mapped, unmanaged",
         0,
         0,
         0,
         true,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::PCFFilter0, 0, P::ReceiverCommon,
          P::ReceiverOption6, P::MappedSampler}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uSpotShadow shadow;
        shadow.mShadowMapType = c.type;
        shadow.mPCFType = c.pcf;
        shadow.mManagedType = c.managed;
        shadow.mMappedToLight = c.mapped;
        u32 key[8] = {};
        shadow.getReceiverShaderKey(key);
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(key[i], c.key[i]) << i;
    }
}

TEST_F(SpotShadowTest, TheCasterFilterPicksStaticOrDynamicCasters) {
    uSpotShadow shadow;
    // The group gives the tag, 8 or 512. Mode 0 sets no filter; modes 1 and 2 mask the tag
    // together with bit 0x2000, and mode 1 wants that bit set while mode 2 wants it clear. For
    // group 1, 512 + 0x2000 is 0x2200.
    struct Case {
        s32 group, mode;
        u16 tag, mask, value;
    } cases[] = {{0, 0, 8, 0, 0},
                 {0, 1, 8, 0x2008, 0x2008},
                 {0, 2, 8, 0x2008, 8},
                 {1, 1, 512, 0x2200, 0x2200},
                 {1, 2, 512, 0x2200, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group * 10 + c.mode);
        shadow.mShadowGroup = c.group;
        ShadowRenderView view;
        view.mCasterMode = c.mode;
        shadow.beginCasterTag(&d(), &view);
        EXPECT_EQ(d().mViewMask, c.tag);
        EXPECT_EQ(d().mUnitFilterMask, c.mask);
        EXPECT_EQ(d().mUnitFilterValue, c.value);
        // beginCasterTag leaves its tag pushed, so it is popped before the next case reads the
        // context.
        d().popTag();
    }
}

TEST_F(SpotShadowTest, ListsItsGroupAndTheLimitRangePages) {
    uSpotShadow shadow;
    DvPropertyList list;
    shadow.registerProperties(&list);
    for (const char* name : {"ShadowMapCacheEnable", "mLightPos", "mLightDir", "mLightCone", "mLightSpread",
                             "mTargetLightEnable", "mpTargetLight", "NearClipDistance", "LimitRangeEnable",
                             "mRangeOBB", "mRangeOBB.extent", "mRangeOBB.coord"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    EXPECT_EQ(list.findByName("mDeferredShadow"), nullptr);
    DvProperty* near = list.findByName("NearClipDistance");
    ASSERT_NE(near, nullptr);
    // Writing through the property must reach the shadow's own field, not a copy held by the list.
    near->setF32(4.0f);
    EXPECT_EQ(shadow.mNearClipDistance, 4.0f);
    // The box as a whole carries the transient attribute while its matrix does not.
    EXPECT_NE(list.findByName("mRangeOBB")->attributes() & PropertyAttribute::Transient, 0u);
    EXPECT_EQ(list.findByName("mRangeOBB.coord")->attributes() & PropertyAttribute::Transient, 0u);
    EXPECT_EQ(shadow.getShadowKind(), uShadow::kKindSpot);
    EXPECT_EQ(shadow.mShadowMapType, uShadow::kDepthMap);
}

} // namespace

namespace {

// A small box at `centre` as the shadow system hands boxes to the managed camera.
ObbRecord spotManagedBox(f32 x, f32 y, f32 z) {
    ObbRecord box{};
    box.coord = identityMatrix();
    // Vectors are rows here, so the box's position goes into the matrix's last row.
    box.coord.m[3][0] = x;
    box.coord.m[3][1] = y;
    box.coord.m[3][2] = z;
    box.extent = {1.0f, 1.0f, 1.0f, 0.0f};
    return box;
}

TEST(SpotShadowManaged, TheManagedCameraFollowsTheLightOnlyWhileManaged) {
    uSpotShadow shadow;
    const void* projection = nullptr;
    EXPECT_FALSE(shadow.getManagedProjection(&projection));
    shadow.mLightPos = {1.0f, 2.0f, 3.0f, 0.0f};
    shadow.mLightDir = {0.0f, 0.0f, 1.0f, 0.0f};
    shadow.mLightCone = 70.0f;
    shadow.mShadowViewDistance = 90.0f;
    shadow.lateMove();
    // lateMove ran with a complete light, yet the volume must not have followed it, because the
    // managed type was still unset.
    EXPECT_FALSE(shadow.mProjection.intersects(spotManagedBox(1.0f, 2.0f, 48.0f)))
        << "not kept while unmanaged";
    shadow.mManagedType = 1;
    // Setting the managed type does not refresh the volume by itself; the next lateMove does.
    shadow.lateMove();
    ASSERT_TRUE(shadow.getManagedProjection(&projection));
    // The call hands out an untyped pointer to the shadow's own member, so it is usable only while
    // the shadow lives.
    const auto* camera = static_cast<const LightVolumeShape*>(projection);
    EXPECT_EQ(camera, &shadow.mProjection);
    // The cone from (1, 2, 3) along +z, 70 degrees, 90 long.
    EXPECT_TRUE(camera->intersects(spotManagedBox(1.0f, 2.0f, 48.0f)));
    // The box is 45 along the axis, where the cone's radius is 45 tan 35 = 31.5; its offset of 29
    // is inside and the 79 used below is not.
    EXPECT_TRUE(camera->intersects(spotManagedBox(30.0f, 2.0f, 48.0f)));
    EXPECT_FALSE(camera->intersects(spotManagedBox(1.0f, 2.0f, -10.0f))) << "behind the light";
    EXPECT_FALSE(camera->intersects(spotManagedBox(1.0f, 2.0f, 100.0f))) << "past the range";
    EXPECT_FALSE(camera->intersects(spotManagedBox(80.0f, 2.0f, 48.0f))) << "outside the cone";
}

} // namespace
