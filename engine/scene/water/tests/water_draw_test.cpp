/*
 * Draws a water unit into a recording context and checks what was recorded: which draws happened,
 * in what order and into which targets, and which blocks, textures and switches the visible
 * surface carried. The fixture binds a scene and camera; a test then changes settings on the unit,
 * calls drawn() for the records of that one draw, picks the surface out with surface() and reads
 * it by Carry position. Switches are compared with the source's default values through entry(),
 * textures by address through texture(), and blocks as floats through blockOf(). Scene, view mask
 * and draw mode live in the shared context, so they must be right before the unit draws.
 */
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/water/tests/water_draw_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace water_draw_surface_test {

using namespace water_draw_test;

// What each recorded draw carries, by position in kSurfaceObjects.
enum Carry : u32 {
    // The order must match kSurfaceObjects entry for entry: cWorld is 0 because kWorldRows comes
    // first there, and sWaveSurface is 34 because kWaveSurfaceSwitch comes last. A name added to
    // one list alone shifts the later lookups onto the wrong object without a compile error.
    cWorld,
    cDetail,
    cRipple,
    cPlaceFlag,
    cBubble,
    cShadowFog,
    cSurface,
    tRefraction,
    tReflection,
    tCube,
    tDetail,
    tDetail2,
    tCaustics,
    tBubble,
    tBubble2,
    tBubbleMask,
    tShadow,
    tRipple,
    tDepth,
    tWave,
    sDetail,
    sDetailCoord,
    sReflection,
    sRefraction,
    sShadow,
    sVolume,
    sBubble,
    sBubbleCoord,
    sRipple,
    sCaustics,
    sWind,
    sWinds,
    sModel,
    sModel2,
    sWaveSurface,
    // Equals the number of positions, 35, as long as it stays last.
    kCarry
};
// Handed to the base fixture, which records these objects with the draws. Blocks come first, then
// textures, then switches, as the c, t and s prefixes in Carry show.
const std::vector<u16> kSurfaceObjects = {
    WP::kWorldRows,         WP::kDetailBlock,       WP::kRippleBlock,      WP::kPlaceFlagBlock,
    WP::kBubbleBlock,       WP::kShadowFogBlock,    WP::kSurfaceBlock,     WP::kRefractionTexture,
    WP::kReflectionTexture, WP::kEnvCubeTexture,    WP::kDetailTexture,    WP::kDetailTexture2,
    WP::kCausticsTexture,   WP::kBubbleTexture,     WP::kBubbleTexture2,   WP::kBubbleMaskTexture,
    WP::kShadowTexture,     WP::kRippleMapTexture,  WP::kDepthTexture,     WP::kWaveSurfaceTexture,
    WP::kDetailSwitch,      WP::kDetailCoordSwitch, WP::kReflectionSwitch, WP::kRefractionSwitch,
    WP::kShadowSwitch,      WP::kVolumeBlendSwitch, WP::kBubbleSwitch,     WP::kBubbleCoordSwitch,
    WP::kRippleSwitch,      WP::kCausticsSwitch,    WP::kWindSwitch,       SwingParam::kWindsSwitch,
    WP::kModelSwitch,       WP::kModelSwitch2,      WP::kWaveSurfaceSwitch};

// A lit water grid at the origin seen from above, drawn in the main view of a bound scene whose
// pass-15 copy, depth and stencil-pass targets are plain test textures or other units' targets.
class WaterSurfacePassTest : public WaterDrawTest {
protected:
    WaterSurfacePassTest() : WaterDrawTest(kSurfaceObjects) {
        // The sizes must cover what the tests read back: 12 values for three rows of four, 24 for
        // a bubble block read up to index 23, and 20 for a ripple block whose matrix fills 4 to
        // 19.
        mSource.setBlock(WP::kWorldRows, 12);
        mSource.setBlock(WP::kDetailBlock, 8, -1.0f);
        mSource.setBlock(WP::kPlaceFlagBlock, 4, -1.0f);
        mSource.setBlock(WP::kBubbleBlock, 24, -1.0f);
        mSource.setBlock(WP::kRippleBlock, 20, -1.0f);
        mSource.setBlend(WP::kSurfaceBlend, 0x000A0802);
        mSource.setBlend(WP::kSceneCopyBlend, 0x200);
        mSource.setBlend(WP::kCausticsBlend, 0x00020202);
        mSource.setDepthStencil(WP::kDepthTest, 0x1);
        mSource.setRasterizer(WP::kSurfaceRaster, 0x1);
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);

        // mScreen and mTargets are never drawn. They are water units switched on for the maps they
        // own, which become the context's target and the scene's pass-17 targets.
        mScreen.setResolution(2);
        mScreen.setDynamicRefraction(true);
        mTargets.setResolution(2);
        mTargets.setDynamicReflection(true);
        // The same size as the viewport in look(), and the rectangle the scene copy is expected to
        // cover.
        mCopy.mWidth = 1280;
        mCopy.mHeight = 720;
        // This is the texture the surface samples as refraction when the unit has no refraction
        // map of its own, and the destination of the scene copy.
        mScene.mpPassResult[15] = &mCopy;
        mScene.mpDepthStencil = &mSceneDepth;
        // The mask draw is expected in this target, so masks() recognises it by this map's first
        // view.
        mScene.mpPassTargets[17][0] = mTargets.mpReflectionMap;
        mScene.mpPassDepth[17] = mTargets.mpDepthStencil;

        mWater.mLightingEnable = true;
        mWater.buildGridMesh();
        // The box is used for culling, for the bubble mapping and for the light sphere, so the
        // tests that check those replace it with uneven numbers.
        mWater.mBoundsMin = Vector3{-1000.0f, -20.0f, -1000.0f, 0.0f};
        mWater.mBoundsMax = Vector3{1000.0f, 20.0f, 1000.0f, 0.0f};
        // Has to come after mScreen's refraction map exists, because look() dereferences it. From
        // a height of 600 the origin lies well within the far distance of 5000.
        look(Vector3{30.0f, 600.0f, 80.0f, 0.0f});
    }
    ~WaterSurfacePassTest() override {
        // The context belongs to the base class and outlives mScene, so it must not keep the
        // pointer.
        d().mpScene = nullptr;
        // The scene releases its own fields: these belong to the test.
        mScene.mpDepthStencil = nullptr;
        // bindTexture() only lends these resources the address of a member texture. Those textures
        // are declared after the resources and so are destroyed first, which would leave the
        // pointers dangling.
        for (rTexture* t : {&mEnv, &mDetailMap, &mDetailMap2, &mBubbleMap, &mBubbleMap2})
            t->mpTexture = nullptr;
        // The unit would drop a reference on each of these test resources.
        mWater.mpEnvMap = mWater.mpDetailMap = mWater.mpDetailMap2 = mWater.mpCausticsTexture = nullptr;
        mWater.mpBubbleTexture = mWater.mpBubbleTexture2 = mWater.mpRippleAnimationTexture = nullptr;
    }

    // The default up vector is -Z because the default camera looks almost straight down, where +Y
    // would be nearly parallel to the view direction and give a poor basis. A camera looking along
    // the surface has to pass +Y itself.
    void look(const Vector3& eye, const Vector3& target = Vector3{0.0f, 0.0f, 0.0f, 0.0f},
              const Vector3& up = Vector3{0.0f, 0.0f, -1.0f, 0.0f}, f32 far = 5000.0f) {
        const Matrix44 view = makeLookAtRH(eye, target, up);
        const Matrix44 projection = makePerspectiveFovRH(1.0f, far, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        // The refraction map's first view serves as the colour target. A test can then check that
        // the unit puts this target back after its own passes.
        d().setRenderTarget(mScreen.mpRefractionMap->mpRenderTargetViews[0], nullptr, 0);
        d().setViewProjection(&view, &projection, viewport, 5000.0f);
    }
    // Draws in the main view of the scene (or of none).
    std::vector<Recorded> drawn(bool scene = true) {
        d().mpScene = scene ? &mScene : nullptr;
        // Bit 0 is the main view here. It is set on each call, so a test for another view has to
        // call draw() directly.
        d().mViewMask = 1;
        // The record list keeps growing during a test, so the earlier entries are cut off. With 10
        // records before and 14 after, the caller gets the last 4.
        const size_t before = recorded().size();
        mWater.draw(&d());
        std::vector<Recorded> all = recorded();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        return all;
    }
    // The visible surface: the indexed draw of the surface pass.
    static const Recorded* surface(const std::vector<Recorded>& all) {
        // The low 12 bits hold the technique index and the pass sits from bit 16 up, so a bare
        // index matches pass 0 only. The pass-1 draws of the same technique, such as the mask, are
        // not mistaken for the surface.
        const u32 word = WP::kWaterTechnique & 0xFFFu;
        // The result points into the vector passed in, so the caller must keep that vector alive
        // while it reads the record. This is why the tests store drawn() in a local first.
        for (const Recorded& r : all)
            if (r.type == DrawCommandType::IndexedDraw && r.technique == word)
                return &r;
        // Null means that no surface was drawn. Callers assert on it before they read the carried
        // values.
        return nullptr;
    }
    static size_t countOf(const std::vector<Recorded>& all, u32 technique, u32 pass, DrawCommandType type) {
        // Builds the full word for a pass: pass 1 of index 5 is 0x10005.
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const Recorded& r) {
            return r.type == type && r.technique == ((pass << 16) | (technique & 0xFFFu));
        }));
    }
    // Draws into the scene's stencil-pass target.
    std::ptrdiff_t masks(const std::vector<Recorded>& all) const {
        // Counts by target and not by technique, because the surface also makes a pass-1 draw of
        // its own before the scene copy.
        return std::count_if(all.begin(), all.end(), [&](const Recorded& r) {
            return r.type == DrawCommandType::IndexedDraw && r.target == firstView(mTargets.mpReflectionMap);
        });
    }
    // The low 12 bits of an object word index the source's defaults. Passing a switch object
    // itself gives that switch's default, while passing one of its named entries gives the value
    // the unit should have selected.
    uintptr_t entry(u32 e) const { return mSource.mDefaults[e & 0xFFFu].value; }
    // Textures are recorded as addresses, so nullptr is how a test expects an empty slot.
    static uintptr_t texture(const nDraw::Texture* t) { return reinterpret_cast<uintptr_t>(t); }
    // The type matters as much as the pointer: the unit chooses between the flat reflection slot
    // and the cube slot by it. The resource does not take ownership.
    nDraw::Texture* bindTexture(rTexture& resource, nDraw::Texture& texture, u32 type) {
        texture.mTextureType = type;
        resource.mpTexture = &texture;
        return &texture;
    }

    uWater mScreen;  // the target the context draws into
    uWater mTargets; // the scene's stencil-pass target and depth
    nDraw::Texture mCopy, mSceneDepth;
    nDraw::Scene mScene;
    rTexture mEnv, mDetailMap, mDetailMap2, mBubbleMap, mBubbleMap2;
    nDraw::Texture mEnvTexture, mDetailTexture, mDetailTexture2, mBubbleTexture, mBubbleTexture2;
};

// An early return must leave the context as it was, so the test compares the tag count and the
// world-rows parameter before and after, and does not look at the records.
TEST_F(WaterSurfacePassTest, NothingIsRecordedWithoutASourceOrOutsideTheView) {
    mWater.setDynamicReflection(true);
    mWater.setDynamicRefraction(true);
    mWater.mpEnvMap = nullptr;
    struct Case {
        const char* what;
        std::function<void(uWater&)> set;
    } cases[] = {
        {"no reflection, environment map or lighting",
         [](uWater& w) {
             w.setDynamicReflection(false);
             w.mLightingEnable = false;
         }},
        {"bounds outside the frustum",
         [](uWater& w) {
             // The camera is at height 600 and looks down, so a box between 3000 and 3100 lies
             // behind it.
             w.mBoundsMin = Vector3{-1000.0f, 3000.0f, -1000.0f, 0.0f};
             w.mBoundsMax = Vector3{1000.0f, 3100.0f, 1000.0f, 0.0f};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit for each case keeps one case's settings out of the next.
        uWater water;
        water.setDynamicRefraction(true);
        water.mLightingEnable = true;
        water.mBoundsMin = mWater.mBoundsMin;
        water.mBoundsMax = mWater.mBoundsMax;
        water.buildGridMesh();
        // Runs last so that a case can override the bounds and lighting given just above.
        c.set(water);
        d().mpScene = &mScene;
        d().mViewMask = 1;
        const u32 keys = d().mTagNum;
        const uintptr_t world = d().param(WP::kWorldRows).value;
        water.draw(&d());
        EXPECT_EQ(d().mTagNum, keys);
        EXPECT_EQ(d().param(WP::kWorldRows).value, world);
    }
    // The same unit inside the view draws both maps' depth and its surface.
    const std::vector<Recorded> all = drawn();
    // Shows that the cases above stop for the reason they name, since a unit with the same camera
    // and scene does draw once it has a source and is in view.
    EXPECT_NE(surface(all), nullptr);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const Recorded& r) { return r.target == firstView(mWater.mpWaterDepth); }),
              4); // a clear and a draw each
}

TEST_F(WaterSurfacePassTest, TheSurfaceCarriesItsBlocksAndTheContextIsPutBack) {
    mWater.mWorldMatrix = identityMatrix();
    // The block holds three rows of the transposed matrix. The translation in m[3][0] therefore
    // lands at index 3, the end of the first row, and m[1][2] lands at 2 * 4 + 1 = 9.
    mWater.mWorldMatrix.m[3][0] = 7.0f;
    mWater.mWorldMatrix.m[1][2] = 0.5f;
    mWater.mDetailOffset = Float2{0.25f, 0.5f};
    mWater.mDetailScale = 4.0f;
    mWater.mDetailScale2 = 0.0f; // no scale: no infinity either
    // Colour bytes reach the block as fractions of 255, so 51 becomes 0.2.
    mWater.mShadowFogColor = ColorRgba8{255, 51, 0, 255};
    mWater.mPlace = 1;
    mWater.mBelowFresnelExp = 3.0f;
    const u32 pass = d().mPassWord;
    const nDraw::RenderTargetView* target = d().mTarget.colour[0];
    const std::vector<Recorded> all = drawn();
    const Recorded* s = surface(all);
    ASSERT_NE(s, nullptr);
    // The count comes from the grid the constructor built with the unit's initial mesh settings,
    // so it changes if those do.
    EXPECT_EQ(s->count, 286u);
    const f32* world = blockOf(s->carried[cWorld]);
    EXPECT_EQ(std::vector<f32>(world, world + 12), (std::vector<f32>{1, 0, 0, 7, 0, 1, 0, 0, 0, 0.5f, 1, 0}));
    const f32* detail = blockOf(s->carried[cDetail]);
    // A scale is stored as its reciprocal: 4 becomes 0.25 at index 3, while the second scale of 0
    // is written as 0 at index 7 and not divided.
    EXPECT_EQ(std::vector<f32>(detail, detail + 8),
              (std::vector<f32>{0.25f, 0.5f, 1.0f, 0.25f, 0, 0, 0.33f, 0}));
    u32 flag = 0;
    // The flag is an integer in a block otherwise viewed as floats, so its bits are copied out
    // before the comparison.
    std::memcpy(&flag, blockOf(s->carried[cPlaceFlag]), sizeof flag);
    EXPECT_EQ(flag, 1u);
    const f32* fog = blockOf(s->carried[cShadowFog]);
    EXPECT_FLOAT_EQ(fog[0], 1.0f);
    EXPECT_FLOAT_EQ(fog[1], 0.2f);
    EXPECT_FLOAT_EQ(fog[2], 0.0f);
    // Below the surface: the below terms and no shadow mask.
    const f32* terms = blockOf(s->carried[cSurface]);
    // Index 11 of the surface block is the Fresnel exponent for the camera's side, here the below
    // value.
    EXPECT_EQ(terms[11], 3.0f);
    EXPECT_EQ(s->carried[tShadow], 0u);
    // No bubbles: the bubble block is not written; the caustics are off on the surface.
    EXPECT_EQ(s->carried[cBubble], d().param(WP::kBubbleBlock).value);
    EXPECT_EQ(s->carried[sCaustics], entry(WP::kCausticsOff));
    // The pass and the target (which the mask changed) are put back.
    EXPECT_EQ(d().mPassWord, pass);
    EXPECT_EQ(d().mTarget.colour[0], target);
}

TEST_F(WaterSurfacePassTest, TexturesFollowTheMapsTheUnitHasAndTheSideOfTheCamera) {
    nDraw::Texture* bubble = bindTexture(mBubbleMap, mBubbleTexture, nDraw::Texture::kType2D);
    mWater.mpBubbleTexture = &mBubbleMap;
    mWater.setShadowReceiveEnable(true);
    // Without a shadow map the shadow check below would compare null with null and pass for the
    // wrong reason.
    ASSERT_NE(mWater.mpShadowMap, nullptr);
    struct Case {
        const char* what;
        // Also decides the slot: a cube goes to the cube slot, a 2D map to the flat reflection
        // slot.
        u32 envType; // 0: none
        bool reflection, refraction, secondBubble;
        // 0 is a camera above the surface, 1 a camera below.
        u32 place;
    } cases[] = {
        {"a cube environment, scene refraction, one bubble texture", nDraw::Texture::kTypeCube, false, false,
         false, 0},
        {"a 2D environment, the camera below", nDraw::Texture::kType2D, false, false, true, 1},
        {"both dynamic maps over a cube", nDraw::Texture::kTypeCube, true, true, true, 0},
        {"nothing to reflect", 0, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nDraw::Texture* env = c.envType != 0 ? bindTexture(mEnv, mEnvTexture, c.envType) : nullptr;
        // The last case has no environment map and no reflection map. The surface is still drawn
        // there because the constructor left lighting on.
        mWater.mpEnvMap = c.envType != 0 ? &mEnv : nullptr;
        mWater.setDynamicReflection(c.reflection);
        mWater.setDynamicRefraction(c.refraction);
        nDraw::Texture* second = bindTexture(mBubbleMap2, mBubbleTexture2, nDraw::Texture::kType2D);
        mWater.mpBubbleTexture2 = c.secondBubble ? &mBubbleMap2 : nullptr;
        mWater.mPlace = c.place;
        const std::vector<Recorded> all = drawn();
        const Recorded* s = surface(all);
        ASSERT_NE(s, nullptr);
        // The unit's own reflection map wins over any environment. Next comes a 2D environment; a
        // cube never counts as flat.
        const nDraw::Texture* flat = c.reflection                           ? mWater.mpReflectionMap
                                     : c.envType == nDraw::Texture::kType2D ? env
                                                                            : nullptr;
        EXPECT_EQ(s->carried[tReflection], texture(flat));
        // A cube is bound only while there is no dynamic reflection, so the case with both leaves
        // this slot empty.
        EXPECT_EQ(s->carried[tCube],
                  texture(!c.reflection && c.envType == nDraw::Texture::kTypeCube ? env : nullptr));
        EXPECT_EQ(s->carried[tRefraction], texture(c.refraction ? mWater.mpRefractionMap : &mCopy));
        EXPECT_EQ(s->carried[tDepth], texture(&mSceneDepth));
        EXPECT_EQ(s->carried[tBubble], texture(bubble));
        // A single bubble texture fills both slots, so the second is not left empty.
        EXPECT_EQ(s->carried[tBubble2], texture(c.secondBubble ? second : bubble));
        // The shadow mask is taken only from above, even though the map exists for all cases.
        EXPECT_EQ(s->carried[tShadow], texture(c.place == 0 ? mWater.mpShadowMap : nullptr));
        // The switch follows the flat slot alone: with a cube and no flat map it is still the none
        // entry.
        EXPECT_EQ(s->carried[sReflection],
                  entry(flat == nullptr ? WP::kReflectionNone : WP::kReflectionSwitch));
        const f32* terms = blockOf(s->carried[cSurface]);
        EXPECT_EQ(terms[11], c.place == 0 ? mWater.mAboveFresnelExp : mWater.mBelowFresnelExp);
    }
}

TEST_F(WaterSurfacePassTest, SwitchesFollowTheUnitsSettings) {
    bindTexture(mDetailMap, mDetailTexture, nDraw::Texture::kType2D);
    bindTexture(mDetailMap2, mDetailTexture2, nDraw::Texture::kType2D);
    // No texture is put into it here. Having the resource set on the unit is enough to turn the
    // ripple switch on.
    rTexture animation;
    using Setting = std::function<void(uWater&)>;
    struct Case {
        const char* what;
        Setting set;
        // Only the listed positions are checked. Where the second value is the switch object
        // itself, the switch is expected to stay at its default.
        std::vector<std::pair<u32, u32>> expected; // carried position, entry
    } cases[] = {
        {"defaults",
         [](uWater&) {},
         {{sDetail, WP::kDetailSwitch},
          {sDetailCoord, WP::kDetailCoordPlane},
          {sRefraction, WP::kRefractionScene},
          {sShadow, WP::kShadowNone},
          {sVolume, WP::kVolumeBlendSwitch},
          {sBubble, WP::kBubbleSwitch},
          {sRipple, WP::kRippleNone},
          {sWind, WP::kWindOff},
          {sWinds, SwingParam::kWindsOff},
          {sModel, WP::kModelSwitch},
          {sModel2, WP::kModelSwitch2},
          {sWaveSurface, WP::kWaveSurfaceSwitch}}},
        {"a detail map of height 0",
         [this](uWater& w) {
             // A map with no height counts as no map, so the switch stays at its default.
             w.mpDetailMap = &mDetailMap;
             w.mDetailHeight = 0.0f;
         },
         {{sDetail, WP::kDetailSwitch}}},
        {"one detail map",
         [this](uWater& w) {
             w.mpDetailMap = &mDetailMap;
             // The second map is set but flattened by its height of 0, which leaves one active
             // map. The next case keeps the initial heights and gets both.
             w.mpDetailMap2 = &mDetailMap2;
             w.mDetailHeight2 = 0.0f;
             w.mDetailCoordinate = 3;
         },
         {{sDetail, WP::kDetailOne}, {sDetailCoord, WP::kDetailCoordOther}}},
        {"two detail maps",
         [this](uWater& w) {
             w.mpDetailMap = &mDetailMap;
             w.mpDetailMap2 = &mDetailMap2;
         },
         {{sDetail, WP::kDetailTwo}}},
        {"ocean waves, no volume blend",
         [](uWater& w) {
             // Ocean waves select their own refraction entry in place of the scene one, with no
             // refraction map involved.
             w.mOceanWaveEnable = true;
             w.mVolumeBlendEnable = false;
         },
         {{sRefraction, WP::kRefractionOcean}, {sVolume, WP::kVolumeBlendOff}}},
        {"dynamic refraction",
         [](uWater& w) { w.setDynamicRefraction(true); },
         {{sRefraction, WP::kRefractionSwitch}}},
        {"bubble mode 2, plane coordinates",
         [](uWater& w) {
             w.mBubbleEnable = true;
             w.mBubbleMode = 2;
         },
         {{sBubble, WP::kBubbleLayered}, {sBubbleCoord, WP::kBubbleCoordPlane}}},
        {"bubble mode 0, other coordinates",
         [](uWater& w) {
             w.mBubbleEnable = true;
             w.mBubbleCoordinate = 1;
         },
         {{sBubble, WP::kBubbleFlat}, {sBubbleCoord, WP::kBubbleCoordOther}}},
        {"bubble mode 5",
         [](uWater& w) {
             w.mBubbleEnable = true;
             w.mBubbleMode = 5;
         },
         {{sBubble, WP::kBubbleOther}}},
        {"ripples without an animation",
         [](uWater& w) { w.setRippleEnable(true); },
         {{sRipple, WP::kRippleNone}}},
        {"ripples from above",
         [&animation](uWater& w) {
             // Mode 0 projects from above. The next case leaves the mode at its initial value,
             // which projects through the camera.
             w.setRippleProjectionMode(0);
             w.setRippleEnable(true);
             w.mpRippleAnimationTexture = &animation;
         },
         {{sRipple, WP::kRippleSwitch}}},
        {"ripples in the camera's view",
         [&animation](uWater& w) {
             w.setRippleEnable(true);
             w.mpRippleAnimationTexture = &animation;
         },
         {{sRipple, WP::kRippleCamera}}},
        {"a shadow mask", [](uWater& w) { w.setShadowReceiveEnable(true); }, {{sShadow, WP::kShadowSwitch}}},
        {"wind on without winds to take",
         [](uWater& w) {
             w.mWindEnable = true;
             // A limit of zero winds must turn both wind switches off even though wind is enabled.
             w.mMaxWindNum = 0;
         },
         {{sWind, WP::kWindOff}, {sWinds, SwingParam::kWindsOff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uWater water;
        water.mLightingEnable = true;
        water.mBoundsMin = mWater.mBoundsMin;
        water.mBoundsMax = mWater.mBoundsMax;
        water.buildGridMesh();
        // Applied after the common set-up and before the draw, on a unit that lives for this case
        // only.
        c.set(water);
        d().mpScene = &mScene;
        d().mViewMask = 1;
        const size_t before = recorded().size();
        water.draw(&d());
        std::vector<Recorded> all = recorded();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        const Recorded* s = surface(all);
        ASSERT_NE(s, nullptr);
        for (const auto& [at, e] : c.expected)
            EXPECT_EQ(s->carried[at], entry(e)) << "carried " << at << " entry " << e;
        // The unit dies at the end of the iteration, while these resources belong to the test, so
        // it must let go of them first.
        water.mpDetailMap = water.mpDetailMap2 = water.mpRippleAnimationTexture = nullptr;
    }
    mDetailMap.mpTexture = mDetailMap2.mpTexture = nullptr;
}

TEST_F(WaterSurfacePassTest, TheBubbleBlockMapsTheBoundsForTheSurfaceAndTheWaveStep) {
    mWater.mBubbleEnable = true;
    mWater.mBubbleMapEnable = true;
    // The box is 800 wide in x and 400 in z, and not centred, so a swapped axis or a lost offset
    // shows up in the results.
    mWater.mBoundsMin = Vector3{-200.0f, -20.0f, 100.0f, 0.0f};
    mWater.mBoundsMax = Vector3{600.0f, 20.0f, 500.0f, 0.0f};
    mWater.mBubbleStart = 10.0f;
    mWater.mBubbleEnd = 30.0f;
    mWater.mBubbleScale = Float2{4.0f, 0.0f};
    const std::vector<Recorded> all = drawn();
    const Recorded* s = surface(all);
    ASSERT_NE(s, nullptr);
    const f32* b = blockOf(s->carried[cBubble]);
    // The scale is stored as a reciprocal, 1 / 4, and the zero beside it stays 0.
    EXPECT_EQ(b[0], 0.25f);
    EXPECT_EQ(b[1], 0.0f);
    // The fade is a line that is 0 at the start and 1 at the end: the slope is 1 / (30 - 10) =
    // 0.05 and the offset -10 * 0.05 = -0.5.
    EXPECT_FLOAT_EQ(b[4], 0.05f);
    EXPECT_FLOAT_EQ(b[5], -0.5f);
    // x 0 to 1 from min to max, z 1 to 0.
    for (const auto& [x, z, u, v] :
         {std::tuple{-200.0f, 100.0f, 0.0f, 1.0f}, std::tuple{600.0f, 500.0f, 1.0f, 0.0f},
          std::tuple{200.0f, 300.0f, 0.5f, 0.5f}}) {
        // Indexes 22 and 23 are the slopes, 20 and 21 the offsets. For x they work out as 1 / 800
        // and 0.25, so -200 gives 0. For z they are -1 / 400 and 1.25, so 100 gives 1 and 500
        // gives 0.
        EXPECT_NEAR(x * b[22] + b[20], u, 1e-6);
        EXPECT_NEAR(z * b[23] + b[21], v, 1e-6);
    }
    // Equal start and end: no fade.
    mWater.mBubbleEnd = mWater.mBubbleStart;
    const std::vector<Recorded> again = drawn();
    ASSERT_NE(surface(again), nullptr);
    const f32* still = blockOf(surface(again)->carried[cBubble]);
    // A zero length would otherwise divide by zero, so slope and offset are both expected to be 0.
    EXPECT_EQ(still[4], 0.0f);
    EXPECT_EQ(still[5], 0.0f);

    // The wave step maps the box onto -1..1.
    mWater.move();
    // Set again after move(), so that the step works on this box whatever move() left in the
    // bounds.
    mWater.mBoundsMin = Vector3{-200.0f, -20.0f, 100.0f, 0.0f};
    mWater.mBoundsMax = Vector3{600.0f, 20.0f, 500.0f, 0.0f};
    ASSERT_NE(mWater.currentWaveSurface(), nullptr);
    // Modes 1, 3 and 8 run the wave step in these tests, while 0 and 2 draw the surface.
    d().mDrawMode = 3;
    const std::vector<Recorded> step = drawn();
    ASSERT_FALSE(step.empty());
    // The first step makes more than one draw, so the last record is read.
    const f32* w = blockOf(step.back().carried[cBubble]);
    for (const auto& [x, z, u, v] :
         {std::tuple{-200.0f, 100.0f, -1.0f, -1.0f}, std::tuple{600.0f, 500.0f, 1.0f, 1.0f}}) {
        // The same block slots now span 2 units over the box and z is not flipped. In x the slope
        // is 2 / 800 and the offset -0.5, so -200 gives -1 and 600 gives 1.
        EXPECT_NEAR(x * w[22] + w[20], u, 1e-6);
        EXPECT_NEAR(z * w[23] + w[21], v, 1e-6);
    }
    d().mDrawMode = 0;
}

TEST_F(WaterSurfacePassTest, TheWaveStepInitialisesOnceThenPingPongs) {
    mWater.mBubbleEnable = true;
    mWater.mBubbleMapEnable = true;
    mWater.move();
    ASSERT_NE(mWater.mpWaveSurface[0], nullptr);
    ASSERT_NE(mWater.mpWaveSurface[1], nullptr);
    ASSERT_FALSE(mWater.mWaveSurfaceReady);
    // Only the low bit chooses the surface, and flipping it with an exclusive or names the other
    // one. Reading it here keeps the test independent of the starting index.
    const u8 first = mWater.mWaveSurfaceIndex & 1u;
    nDraw::Texture* a = mWater.mpWaveSurface[first];
    nDraw::Texture* b = mWater.mpWaveSurface[first ^ 1u];
    // The first step fills both surfaces, a and then b, with the second draw already sampling a.
    // After that each step makes one draw into the older surface and samples the newer: into a
    // from b, then into b from a. No draw here should sample the surface it writes.
    struct Step {
        u32 view;
        std::vector<const nDraw::Texture*> into; // surfaces drawn, in order
        const nDraw::Texture* sampled;           // what the last draw samples
    } steps[] = {{1, {a, b}, a}, {8, {a}, b}, {3, {b}, a}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.view);
        d().mDrawMode = st.view;
        const std::vector<Recorded> all = drawn();
        std::vector<const nDraw::RenderTargetView*> targets;
        for (const Recorded& r : all) {
            // The wave step uses pass 4 of the water technique, so surface(), which matches pass
            // 0, would not find these draws.
            EXPECT_EQ(r.technique, (4u << 16) | (WP::kWaterTechnique & 0xFFFu));
            EXPECT_EQ(std::vector<s32>(r.viewport, r.viewport + 4), (std::vector<s32>{0, 0, 128, 128}));
            targets.push_back(r.target);
        }
        std::vector<const nDraw::RenderTargetView*> expected;
        for (const nDraw::Texture* t : st.into)
            expected.push_back(firstView(t));
        EXPECT_EQ(targets, expected);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().carried[tWave], texture(st.sampled));
    }
    EXPECT_TRUE(mWater.mWaveSurfaceReady);
    // Views 0 and 2 draw the surface instead, sampling the current wave surface.
    d().mDrawMode = 2;
    const std::vector<Recorded> all = drawn();
    const Recorded* s = surface(all);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->carried[tWave], texture(mWater.currentWaveSurface()));
    // With a wave surface in use the wind switch takes its bubble entry and not the off entry.
    EXPECT_EQ(s->carried[sWind], entry(WP::kWindBubbles));
    EXPECT_EQ(s->carried[sWaveSurface], entry(WP::kWaveSurfaceOn));
    d().mDrawMode = 0;
}

TEST_F(WaterSurfacePassTest, TheSceneIsCopiedOnlyWithoutOceanWavesOrARefractionMap) {
    struct Case {
        // Each case turns on at most one reason not to copy, so either one is shown to be enough
        // by itself.
        bool ocean, refraction, copied;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.ocean << c.refraction);
        mWater.mOceanWaveEnable = c.ocean;
        mWater.setDynamicRefraction(c.refraction);
        const std::vector<Recorded> all = drawn();
        const Recorded* s = surface(all);
        ASSERT_NE(s, nullptr);
        std::vector<const Recorded*> copies;
        for (const Recorded& r : all)
            if (r.type == DrawCommandType::CopyToTexture)
                copies.push_back(&r);
        ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
        // With ocean waves the surface still samples the pass-15 texture, though the unit itself
        // copies nothing into it.
        EXPECT_EQ(s->carried[tRefraction], texture(c.refraction ? mWater.mpRefractionMap : &mCopy));
        if (!c.copied)
            continue;
        EXPECT_EQ(copies[0]->copy->destination, &mCopy);
        EXPECT_EQ(copies[0]->copy->source, 0u); // the bound colour target, into level 0
        EXPECT_EQ(copies[0]->copy->level, 0u);
        EXPECT_EQ(std::vector<s32>(copies[0]->copy->sourceRect, copies[0]->copy->sourceRect + 4),
                  (std::vector<s32>{0, 0, 1280, 720}));
        // The surface samples the copy, so the copy has to be recorded first.
        EXPECT_LT(copies[0]->order, s->order);
        // Before the copy: the white quad, then the surface's own pass 1.
        const auto quad = std::find_if(all.begin(), all.end(), [](const Recorded& r) {
            return r.type == DrawCommandType::Draw &&
                   r.technique == ((1u << 16) | TestDrawSource::kUtilityTechniqueIndex);
        });
        ASSERT_NE(quad, all.end());
        EXPECT_LT(quad->order, copies[0]->order);
        EXPECT_EQ(quad->count, 4u);
        // Seven floats a vertex: three for the position and four ones for the white colour.
        f32 v[4][7];
        std::memcpy(v, quad->vertices, sizeof v);
        // The corners cover the whole of clip space in strip order: top left, top right, bottom
        // left, bottom right.
        const f32 corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(std::vector<f32>(v[i], v[i] + 7),
                      (std::vector<f32>{corners[i][0], corners[i][1], 0, 1, 1, 1, 1}));
        EXPECT_EQ(countOf(all, WP::kWaterTechnique, 1, DrawCommandType::IndexedDraw), 2u); // and the mask
    }
}

TEST_F(WaterSurfacePassTest, WithoutABoundSceneCausticsAndTheMaskAreSkippedAndCounted) {
    rTexture caustics;
    nDraw::Texture causticsTexture;
    caustics.mpTexture = &causticsTexture;
    mWater.mpCausticsTexture = &caustics;
    mWater.mAboveCausticsEnable = true;
    struct Case {
        bool scene, refraction;
        bool surfaceDrawn;
        u32 skipped; // caustics and mask
    };
    // With no scene and no refraction map there is nothing to refract, so the surface is dropped
    // and no skipped pass is counted. With a refraction map the surface is drawn and the two scene
    // passes are counted as skipped.
    for (const Case c :
         {Case{true, false, true, 0}, Case{false, false, false, 0}, Case{false, true, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.scene << c.refraction);
        mWater.setDynamicRefraction(c.refraction);
        // The counter adds up over the cases, so the difference is compared.
        const u32 before = mWater.getSkippedScenePasses();
        const std::vector<Recorded> all = drawn(c.scene);
        const Recorded* s = surface(all);
        EXPECT_EQ(s != nullptr, c.surfaceDrawn);
        EXPECT_EQ(mWater.getSkippedScenePasses() - before, c.skipped);
        EXPECT_EQ(masks(all), c.scene ? 1 : 0);
        if (s != nullptr) {
            EXPECT_EQ(s->carried[tDepth], texture(c.scene ? &mSceneDepth : nullptr));
        }
        // With a scene the mask goes into its stencil pass after the surface.
        if (c.scene) {
            // The mask is expected to be the very last record of the draw.
            const Recorded& mask = all.back();
            EXPECT_EQ(mask.technique, (1u << 16) | (WP::kWaterTechnique & 0xFFFu));
            EXPECT_EQ(mask.target, firstView(mTargets.mpReflectionMap));
            EXPECT_EQ(mask.depth, mTargets.mpDepthStencil->mpDepthStencilViews[0]);
            EXPECT_LT(s->order, mask.order);
        }
    }
    mWater.mWaterMaskEnable = false;
    // Drawn with the scene bound, so the missing mask comes from the setting and not from a
    // missing scene.
    const std::vector<Recorded> unmasked = drawn();
    EXPECT_EQ(masks(unmasked), 0);
    // The resource and its texture are locals of this test and the unit outlives them, so both
    // links are cut here.
    caustics.mpTexture = nullptr;
    mWater.mpCausticsTexture = nullptr;
}

TEST_F(WaterSurfacePassTest, OtherViewsAndTheMapsOwnRendersDrawNoSurface) {
    // Gives the unit something to reflect, so that the view mask is what stops the draw.
    mWater.setDynamicReflection(true);
    for (const u16 mask : {u16{2}, u16{2048}, u16{16}}) {
        SCOPED_TRACE(mask);
        d().mpScene = &mScene;
        // Set by hand because drawn() would force the main view.
        d().mViewMask = mask;
        const u32 keys = d().mTagNum;
        mWater.draw(&d());
        EXPECT_EQ(d().mTagNum, keys);
    }
    d().mViewMask = 1;
}

// A scene whose light and fog selections only record what they were asked; the hooks in place
// before are put back afterwards.
class RecordingLightScene {
public:
    RecordingLightScene() : mpSaved(sScene::getSelectionHooks()) {
        // Starts from the hooks already in place, if any, so that the ones not replaced below keep
        // working.
        if (mpSaved != nullptr)
            mHooks = *mpSaved;
        mHooks.setupLocalLights = [](sScene*, cDraw*, u32 group, u32 maximum, const f32 sphere[4]) {
            // The four floats are copied because the hook receives only a pointer to the caller's
            // array.
            sLights.push_back({group, maximum, {sphere[0], sphere[1], sphere[2], sphere[3]}});
        };
        mHooks.applyFog = [](sScene*, cDraw*, u32 mask) { sFogMasks.push_back(mask); };
        // The lists are static and may still hold entries from an earlier instance.
        sLights.clear();
        sFogMasks.clear();
        sScene::setSelectionHooks(&mHooks);
    }
    // The hooks point into this object, so they have to be replaced before it is destroyed.
    ~RecordingLightScene() { sScene::setSelectionHooks(mpSaved); }
    struct Lights {
        u32 group, maximum;
        std::vector<f32> sphere;
    };
    // Static because the hooks capture nothing and so have no instance to write to.
    static inline std::vector<Lights> sLights;
    static inline std::vector<u32> sFogMasks;

private:
    const SceneSelectionHooks* mpSaved;
    SceneSelectionHooks mHooks{};
    sScene mScene;
};

TEST_F(WaterSurfacePassTest, LocalLightsAreTakenForTheBoundingSphereAndTheSurfaceFogged) {
    RecordingLightScene scene;
    // The centre is the middle of the box, (100, 0, 50), and the half sizes are 200, 20 and 100.
    // The radius is their diagonal, the square root of 50400, about 224.5.
    mWater.mBoundsMin = Vector3{-100.0f, -20.0f, -50.0f, 0.0f};
    mWater.mBoundsMax = Vector3{300.0f, 20.0f, 150.0f, 0.0f};
    mWater.mLightGroup = 3;
    mWater.mMaxLightNum = 5;
    struct Case {
        bool lighting;
        u32 maximum;
    };
    bindTexture(mEnv, mEnvTexture, nDraw::Texture::kTypeCube);
    mWater.mpEnvMap = &mEnv; // so that the unit draws with lighting off
    for (const Case c : {Case{true, 5}, Case{false, 0}}) {
        SCOPED_TRACE(c.lighting);
        mWater.mLightingEnable = c.lighting;
        // Cleared for each case, since exactly one light selection is expected from each draw.
        RecordingLightScene::sLights.clear();
        RecordingLightScene::sFogMasks.clear();
        const std::vector<Recorded> all = drawn();
        ASSERT_NE(surface(all), nullptr);
        ASSERT_EQ(RecordingLightScene::sLights.size(), 1u);
        const RecordingLightScene::Lights& l = RecordingLightScene::sLights[0];
        EXPECT_EQ(l.group, 3u);
        // With lighting off the selection is still made, but with a maximum of 0 in place of the
        // unit's 5.
        EXPECT_EQ(l.maximum, c.maximum);
        EXPECT_EQ(l.sphere[0], 100.0f);
        EXPECT_EQ(l.sphere[1], 0.0f);
        EXPECT_EQ(l.sphere[2], 50.0f);
        EXPECT_NEAR(l.sphere[3], std::sqrt(200.0 * 200.0 + 20.0 * 20.0 + 100.0 * 100.0), 1e-3);
        ASSERT_FALSE(RecordingLightScene::sFogMasks.empty());
        EXPECT_EQ(RecordingLightScene::sFogMasks.back(), 1u);
    }
}

TEST_F(WaterSurfacePassTest, TheBubbleBlockCarriesEveryBubbleSetting) {
    mWater.mBubbleEnable = true;
    mWater.mBubbleScale = Float2{2.0f, 4.0f};
    mWater.mBubblePhase = Float2{8.0f, 16.0f};
    mWater.mBubbleMaskScale = 32.0f;
    mWater.mBubbleMaskOffset = 0.75f;
    // Those two numbers map the range from 0.5 to 1 onto 0 to 1: 0.5 * 2 - 1 = 0 and 1 * 2 - 1 =
    // 1.
    mWater.setBubbleMaskThreshold(0.5f); // gain 2, bias -1
    mWater.BubbleOffset = Float2{1.5f, 2.5f};
    mWater.MaskingBubbleOffset = Float2{3.5f, 4.5f};
    mWater.mBubbleDir = Vector3{0.6f, 0.0f, 0.8f, 0.0f};
    mWater.mBubbleMaskBlendFactor = 0.9f;
    const std::vector<Recorded> all = drawn();
    const Recorded* s = surface(all);
    ASSERT_NE(s, nullptr);
    const f32* b = blockOf(s->carried[cBubble]);
    // Scales and phases are stored as reciprocals, so 2, 4, 8 and 16 become 0.5, 0.25, 0.125 and
    // 0.0625, and the mask scale 32 becomes 1 / 32. Offsets, direction and blend factor go in
    // unchanged from index 12 on.
    const std::vector<f32> expected = {0.5f,  0.25f, 0.125f, 0.0625f, 0.02f, 0.0f, 1.0f / 32.0f,
                                       0.75f, -1.0f, 2.0f,   -1.0f,   -1.0f, 1.5f, 2.5f,
                                       3.5f,  4.5f,  0.6f,   0.0f,    0.8f,  0.9f};
    // Stops at index 19, because 20 to 23 hold the mapping of the bounds, which has its own test.
    EXPECT_EQ(std::vector<f32>(b, b + 20), expected);
}

TEST_F(WaterSurfacePassTest, TheRippleBlockHoldsTheHeightAndTheProjection) {
    rTexture animation;
    mWater.setRippleEnable(true);
    mWater.mpRippleAnimationTexture = &animation;
    mWater.mPos = Vector3{0.0f, 12.5f, 0.0f, 0.0f};
    const std::vector<Recorded> all = drawn();
    const Recorded* s = surface(all);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->carried[tRipple], texture(mWater.mpRippleMap));
    const f32* block = blockOf(s->carried[cRipple]);
    // The first value is the unit's height, taken from mPos.
    EXPECT_EQ(block[0], 12.5f);
    const Matrix44 vp = *d().getViewProjectionMatrix();
    // The view projection is stored in memory order from index 4, unlike the world rows, which are
    // transposed.
    EXPECT_EQ(std::vector<f32>(block + 4, block + 20), std::vector<f32>(&vp.m[0][0], &vp.m[0][0] + 16));
    mWater.mpRippleAnimationTexture = nullptr;
}

TEST_F(WaterSurfacePassTest, ASurfaceAroundTheViewIsDrawnAndTheWaveSurfaceNeedsBothBubbleSwitches) {
    // Just above the surface, looking along it with a short far plane: the box crosses every plane.
    look(Vector3{0.0f, 20.2f, 0.0f, 0.0f}, Vector3{1000.0f, 20.2f, 0.0f, 0.0f},
         Vector3{0.0f, 1.0f, 0.0f, 0.0f}, 500.0f);
    // 0 is the result for a box that is partly in view, so this confirms the camera set-up before
    // the draw is tested. The temporary vector lives until the call has returned, which keeps its
    // data pointer valid.
    ASSERT_EQ(
        d().cullAabb(
            std::vector<Vector4>{{-1000.0f, -20.0f, -1000.0f, 1.0f}, {1000.0f, 20.0f, 1000.0f, 1.0f}}.data()),
        0);
    mWater.mBubbleMapEnable = true;
    mWater.move();
    // With a wave surface present, the switches below can only be off because one of the two
    // bubble settings is.
    ASSERT_NE(mWater.currentWaveSurface(), nullptr);
    for (const auto& [bubbles, map] : {std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(testing::Message() << bubbles << map);
        mWater.mBubbleEnable = bubbles;
        mWater.mBubbleMapEnable = map;
        const std::vector<Recorded> all = drawn();
        const Recorded* s = surface(all);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->carried[sWaveSurface], entry(WP::kWaveSurfaceSwitch));
        EXPECT_EQ(s->carried[sWind], entry(WP::kWindOff));
    }
}

} // namespace water_draw_surface_test
