// The light base: the light word of every kind, its properties, the sort key, the double-buffered
// blocks, the slot binding and the light volume's life.

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/tests/light_test_support.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The base alone, kind 0.
class BareLight : public uLight {};

// Builds each light straight from its constructor, without running a frame, so the values checked
// are the ones construction leaves behind.
TEST(LightWord, EveryKindStartsFromPriority127WithItsKindAttributesAndBounds) {
    struct Case {
        const char* name;
        std::function<uLight*()> make;
        u32 kind;
        // The low byte of the word. The kind sits just above it, from bit 8.
        u32 attr;
        // Bit 14 (0x4000) of the word, and also the expected return value of getBoundingSphere.
        bool bounded;
        s32 category;
    };
    // The hemisphere and back lights carry kind 0 like the base, so the kind alone does not tell
    // them apart; attribute 0x02 does separate them from the base.
    const Case cases[] = {
        {"base", [] { return new BareLight; }, 0, 0x00, false, kSceneGlobalLight},
        {"infinite", [] { return new uInfiniteLight; }, 1, 0x08, false, kSceneGlobalLight},
        {"ambient", [] { return new uAmbientLight; }, 4, 0x00, false, kSceneAmbientLight},
        {"hemisphere", [] { return new uHemiSphereLight; }, 0, 0x02, false, kSceneGlobalLight},
        {"back", [] { return new uBackLight; }, 0, 0x02, false, kSceneGlobalLight},
        {"point", [] { return new uPointLight; }, 2, 0x48, true, kSceneLocalLight},
        {"capsule", [] { return new uCapsuleLight; }, 5, 0x48, true, kSceneLocalLight},
        {"spot", [] { return new uSpotLight; }, 3, 0x48, true, kSceneLocalLight},
        {"cuboid", [] { return new uCuboidLight; }, 6, 0x40, true, kSceneLocalLight},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uLight> light(c.make());
        // 127 << 17 is 0x00FE0000. For the point light, kind 2 adds 0x200, the attributes 0x48 and
        // the bounded bit 0x4000, giving 0x00FE4248. Comparing the whole word also proves that no
        // other bit is set at the start.
        EXPECT_EQ(light->mFlags, 0x00FE0000u | (c.kind << 8) | c.attr | (c.bounded ? 0x4000u : 0u)) << c.name;
        s32 category = -1;
        s32 priority = -1;
        light->getSortKey(&category, &priority);
        EXPECT_EQ(category, c.category) << c.name;
        // The sort priority is inverted: 255 - 127 = 128, so a higher stored priority gives a
        // lower sort value.
        EXPECT_EQ(priority, 128) << c.name;
        EXPECT_EQ(light->getSystemGroup(), 4u) << c.name;
        EXPECT_EQ(light->mGroup, 1u) << c.name;
        EXPECT_EQ(light->ShadowGroup0, 1.0f) << c.name;
        EXPECT_EQ(light->ShadowGroup1, 0.0f) << c.name;
        EXPECT_EQ(light->mFunctionKey, 0u) << c.name;
        // Every kind gets a sphere, so an unbounded light that returns false does so because of
        // its kind and not because the sphere is empty.
        light->mBoundingSphere = Vector4{1.0f, 2.0f, 3.0f, 4.0f};
        f32 s[4] = {};
        EXPECT_EQ(light->getBoundingSphere(&s[0], &s[1], &s[2], &s[3]), c.bounded) << c.name;
        if (c.bounded) {
            EXPECT_EQ(s[3], 4.0f) << c.name;
        }
    }
}

TEST(LightWord, PropertiesWriteTheirBitsOfTheWordAndKeepTheRest) {
    BareLight bare;
    uPointLight point;
    DvPropertyList bareList;
    bare.registerProperties(&bareList);
    DvPropertyList pointList;
    point.registerProperties(&pointList);

    // Bit 3 is refused on kind 0 only.
    struct AttrCase {
        DvPropertyList* list;
        uLight* light;
        u32 value;
        // What reads back from the low byte. The two bare cases share one light: 0x0F leaves 0x07,
        // then 0x1F0 leaves 0xF0, so a new value replaces the old attributes instead of being
        // merged into them.
        u32 stored;
    } attrCases[] = {{&bareList, &bare, 0x0F, 0x07},
                     {&pointList, &point, 0x0F, 0x0F},
                     {&bareList, &bare, 0x1F0, 0xF0},
                     {&pointList, &point, 0x88, 0x88}};
    for (const AttrCase& c : attrCases) {
        const u32 before = c.light->mFlags;
        DvProperty* attr = c.list->findByName("mAttr");
        ASSERT_NE(attr, nullptr);
        attr->setU32(c.value);
        EXPECT_EQ(c.light->mFlags & 0xFFu, c.stored) << std::hex << c.value;
        // For 0x1F0, bit 8 must be cut off before the write. Let through, it would land in the
        // kind field and turn kind 0 into kind 1.
        EXPECT_EQ(c.light->mFlags & ~0xFFu, before & ~0xFFu) << std::hex << c.value;
        EXPECT_EQ(attr->getU32(), c.stored);
    }

    // The priority takes bits 17-31; the sort key reads its low byte only.
    DvProperty* priority = pointList.findByName("mPriority");
    ASSERT_NE(priority, nullptr);
    // Bits 0-16 hold everything below the priority: attributes, kind and flags such as the bounded
    // bit. They must survive the write.
    const u32 low = point.mFlags & 0x1FFFFu;
    // 300 does not fit in a byte, which separates the stored value from the one the sort key uses.
    priority->setU32(300);
    EXPECT_EQ(point.mFlags >> 17, 300u);
    EXPECT_EQ(point.mFlags & 0x1FFFFu, low);
    EXPECT_EQ(priority->getU32(), 300u);
    s32 category = -1;
    s32 sortPriority = -1;
    point.getSortKey(&category, &sortPriority);
    EXPECT_EQ(sortPriority, 255 - (300 & 0xFF));
    // 300 & 0xFF is 44, and 255 - 44 is 211. Priorities 44 and 300 therefore sort alike.
    EXPECT_EQ(sortPriority, 211);

    DvProperty* colour = pointList.findByName("mColor");
    ASSERT_NE(colour, nullptr);
    // The fourth component is deliberately odd: a three-component write must leave mColor.w at 0
    // and not carry the 9 over.
    colour->setVector3(Vector3{0.25f, 0.5f, 0.75f, 9.0f});
    EXPECT_EQ(point.mColor.x, 0.25f);
    EXPECT_EQ(point.mColor.z, 0.75f);
    EXPECT_EQ(point.mColor.w, 0.0f);

    DvProperty* disable = pointList.findByName("mApproximateDisable");
    ASSERT_NE(disable, nullptr);
    disable->setU8(1);
    EXPECT_NE(point.mFlags & uLight::kApproximateDisable, 0u);
    disable->setU8(0);
    EXPECT_EQ(point.mFlags & uLight::kApproximateDisable, 0u);
}

// f[8] of a block receives the red component of the colour, so a different red before each late
// move shows which block was written.
TEST(LightBlocks, MoveFlipsTheBlockTheNextLateMoveWrites) {
    uInfiniteLight light;
    light.mColor = Vector4{0.5f, 0.0f, 0.0f, 0.0f};
    light.lateMove();
    EXPECT_EQ(light.mConstants[0].f[8], 0.5f);
    EXPECT_EQ(light.mConstants[1].f[8], 0.0f);

    // Without a move the same block is written again.
    light.mColor.x = 0.25f;
    // lateMove reads the block select bit but does not change it; only move does. Two late moves
    // in a row therefore overwrite block 0.
    light.lateMove();
    EXPECT_EQ(light.mConstants[0].f[8], 0.25f);
    EXPECT_EQ(light.mConstants[1].f[8], 0.0f);

    // From here the select bit is set and block 1 is the one to write, while block 0 keeps 0.25.
    light.move();
    EXPECT_NE(light.mFlags & uLight::kBlockSelect, 0u);
    light.mColor.x = 0.75f;
    light.lateMove();
    EXPECT_EQ(light.mConstants[1].f[8], 0.75f);
    EXPECT_EQ(light.mConstants[0].f[8], 0.25f); // what last frame's draws point at stays
    // The approximate blocks follow the same select bit as the normal ones, so both forms of the
    // light switch together.
    EXPECT_EQ(light.mApproxConstants[1].f[8], 0.75f);

    light.move();
    EXPECT_EQ(light.mFlags & uLight::kBlockSelect, 0u);

    // The hemisphere and back lights keep theirs.
    uHemiSphereLight hemisphere;
    uBackLight back;
    hemisphere.move();
    back.move();
    EXPECT_EQ(hemisphere.mFlags & uLight::kBlockSelect, 0u);
    EXPECT_EQ(back.mFlags & uLight::kBlockSelect, 0u);
}

// ---- the slot binding ----

constexpr u32 kKey = 0xC1293518;       // a point key (index 0x518)
constexpr u32 kApproxKey = 0x53349521; // index 0x521

class SlotBinding : public LightDrawTest {
protected:
    SlotBinding() {
        mSource.source.nameHandle(kApproxKey & 0xFFFu, kApproxKey);
        mLight.mFunctionKey = kKey;
        mLight.mApproxFunctionKey = kApproxKey;
    }
    // Members are destroyed in reverse order, so mResource and mTexture go before mLight. Clearing
    // the links first keeps the light from holding a pointer to a dead resource, and the resource
    // from holding the fixture's texture, while they are torn down.
    ~SlotBinding() override {
        mLight.mpProjectionTexture = nullptr;
        mResource.setTexture(nullptr);
    }
    // A block is bound by its address, so tests compare pointers and not contents. It follows that
    // the light has to outlive the draws that use its slot.
    uintptr_t blockValue(const LightConstantBlock& block) { return reinterpret_cast<uintptr_t>(block.f); }
    // The type is set before applyParameters runs, as it decides which parameter receives the
    // texture. The light points at the resource, and the resource at the texture.
    void giveTexture(u32 type) {
        mTexture.mTextureType = type;
        mResource.setTexture(&mTexture);
        mLight.mpProjectionTexture = &mResource;
    }

    BareLight mLight;
    nDraw::Texture mTexture;
    rTexture mResource;
};

TEST_F(SlotBinding, ALightWithoutAKeyResetsItsFunctionsAndBindsNoTexture) {
    mLight.mFunctionKey = 0;
    giveTexture(nDraw::Texture::kType2D);
    // The first and the last of the eight slots.
    for (u32 slot : {0u, 7u}) {
        // Both functions are first moved off their defaults so that a reset can be seen. The
        // constants and the texture get marker values instead, which must come through untouched
        // even though the light has a projection texture.
        d().setParameterEntry(LightParam::kLightFunction + slot, kKey);
        d().setParameterEntry(LightParam::kHybridFunction + slot, kKey);
        d().setParameter(LightParam::kLightConstants + slot, 0x1230, 0);
        d().setParameter(LightParam::kProjectionTexture + slot, 0x4560, 0);
        mLight.applyParameters(&d(), slot, true);
        EXPECT_EQ(value(LightParam::kLightFunction + slot), defaultOf(LightParam::kLightFunction + slot));
        EXPECT_EQ(value(LightParam::kHybridFunction + slot), defaultOf(LightParam::kHybridFunction + slot));
        EXPECT_EQ(value(LightParam::kLightConstants + slot), 0x1230u);
        EXPECT_EQ(value(LightParam::kProjectionTexture + slot), 0x4560u);
    }
}

TEST_F(SlotBinding, AnShOnlyKindGetsNoKeyFromItsLateMoveAndBindsOnlyDefaults) {
    uPointLight light;
    // The flag has to be set before lateMove, since that is where a light gets its function keys.
    light.mFlags |= uLight::kShOnly;
    giveTexture(nDraw::Texture::kType2D);
    light.mpProjectionTexture = &mResource;
    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0u);
    EXPECT_EQ(light.mApproxFunctionKey, 0u);
    // Only the light function is moved off its default here; the other three parameters are
    // expected to stay as they were.
    d().setParameterEntry(LightParam::kLightFunction + 1, kKey);
    light.applyParameters(&d(), 1, true);
    EXPECT_EQ(value(LightParam::kLightFunction + 1), defaultOf(LightParam::kLightFunction + 1));
    EXPECT_EQ(value(LightParam::kHybridFunction + 1), defaultOf(LightParam::kHybridFunction + 1));
    EXPECT_EQ(value(LightParam::kLightConstants + 1), defaultOf(LightParam::kLightConstants + 1));
    EXPECT_EQ(value(LightParam::kProjectionTexture + 1), defaultOf(LightParam::kProjectionTexture + 1));
    // The resource belongs to the fixture, so the local light drops it before its own destructor
    // runs.
    light.mpProjectionTexture = nullptr;
}

// The approximate form is chosen only when the caller asks for it and the light does not disable
// it. The select bit then picks block 0 or 1 within that form, independently of the choice.
TEST_F(SlotBinding, TheKeyAndTheCurrentBlockGoIntoTheSlot) {
    struct Case {
        bool approximate;
        bool disable;
        bool blockSelect;
        bool expectApprox;
    } cases[] = {
        {false, false, false, false}, {false, false, true, false}, {true, false, false, true},
        {true, false, true, true},    {true, true, false, false},  {true, true, true, false},
    };
    for (const Case& c : cases) {
        // The word is rebuilt for each case, so no flag leaks from the previous one.
        mLight.mFlags = uLight::kInitialWord | (c.disable ? uLight::kApproximateDisable : 0u) |
                        (c.blockSelect ? uLight::kBlockSelect : 0u);
        mLight.applyParameters(&d(), 2, c.approximate);
        const u32 b = c.blockSelect ? 1u : 0u;
        EXPECT_EQ(value(LightParam::kLightFunction + 2), defaultOf(c.expectApprox ? kApproxKey : kKey));
        EXPECT_EQ(value(LightParam::kLightConstants + 2),
                  blockValue(c.expectApprox ? mLight.mApproxConstants[b] : mLight.mConstants[b]));
    }
    // Without an approximate key the light is lit through its own.
    mLight.mFlags = uLight::kInitialWord;
    // A key of zero means there is no approximate form. Key and constants must fall back together:
    // the normal function with an approximate block would be a mismatched pair.
    mLight.mApproxFunctionKey = 0;
    mLight.applyParameters(&d(), 2, true);
    EXPECT_EQ(value(LightParam::kLightFunction + 2), defaultOf(kKey));
    EXPECT_EQ(value(LightParam::kLightConstants + 2), blockValue(mLight.mConstants[0]));
}

TEST_F(SlotBinding, AProjectionTextureGoesToTheParameterOfItsType) {
    struct Case {
        u32 type;
        bool flat;
        bool cube;
    } cases[] = {{nDraw::Texture::kType2D, true, false},
                 {nDraw::Texture::kTypeCube, false, true},
                 {nDraw::Texture::kTypeVolume, false, false}};
    for (const Case& c : cases) {
        // Both parameters are cleared for each case, so a texture bound by the previous type
        // cannot pass for a new binding.
        d().setParameter(LightParam::kProjectionTexture + 5, 0, 0);
        d().setParameter(LightParam::kProjectionCube + 5, 0, 0);
        // Without this, the stamp of 8 from the cube case would still be there when the volume
        // case expects 0.
        mTexture.mRefFrame = 0;
        giveTexture(c.type);
        mLight.applyParameters(&d(), 5, false);
        // The slot holds the device texture itself, not the rTexture that wraps it.
        const uintptr_t texture = reinterpret_cast<uintptr_t>(&mTexture);
        EXPECT_EQ(value(LightParam::kProjectionTexture + 5), c.flat ? texture : 0u) << c.type;
        EXPECT_EQ(value(LightParam::kProjectionCube + 5), c.cube ? texture : 0u) << c.type;
        // Bound textures are stamped with the render frame after this one (the source's is 7).
        EXPECT_EQ(mTexture.mRefFrame, c.flat || c.cube ? 8 : 0) << c.type;
    }
}

TEST_F(SlotBinding, HybridLightingIsResetWithoutTheRenderOptionAndForBoundedLights) {
    // With no render system there is no option to read, so hybrid lighting counts as off and even
    // an unbounded light gets the reset.
    ASSERT_EQ(sRender::spInstance, nullptr);
    for (bool bounded : {false, true}) {
        mLight.mFlags = uLight::kInitialWord | (bounded ? uLight::kBounded : 0u);
        d().setParameterEntry(LightParam::kHybridFunction + 1, kKey);
        mLight.applyParameters(&d(), 1, false);
        EXPECT_EQ(value(LightParam::kHybridFunction + 1), defaultOf(LightParam::kHybridFunction + 1));
    }
}

TEST_F(SlotBinding, UnderHybridLightingAnUnboundedLightAlsoBindsItsKeyAndNormalBlock) {
    sRender render;
    mSource.source.install();
    ASSERT_EQ(sRender::spInstance, &render);
    render.mDeferredLightingHybridLighting = true;
    // An unbounded light with block 1 selected, so that binding block 0 by mistake would show up
    // below.
    mLight.mFlags = uLight::kInitialWord | uLight::kBlockSelect;
    mLight.applyParameters(&d(), 4, true);
    // The slot takes the approximate form, the hybrid pair never does.
    EXPECT_EQ(value(LightParam::kLightFunction + 4), defaultOf(kApproxKey));
    EXPECT_EQ(value(LightParam::kHybridFunction + 4), defaultOf(kKey));
    EXPECT_EQ(value(LightParam::kHybridConstants + 4), blockValue(mLight.mConstants[1]));

    // A bounded light, or the option off, resets the hybrid function.
    for (bool bounded : {true, false}) {
        mLight.mFlags = uLight::kInitialWord | (bounded ? uLight::kBounded : 0u);
        render.mDeferredLightingHybridLighting = bounded;
        mLight.applyParameters(&d(), 4, false);
        EXPECT_EQ(value(LightParam::kHybridFunction + 4), defaultOf(LightParam::kHybridFunction + 4))
            << bounded;
        // Puts a key back so that the second pass has something to reset. The first pass starts
        // from the key bound by the call above the loop.
        d().setParameterEntry(LightParam::kHybridFunction + 4, kKey);
    }
}

TEST_F(SlotBinding, SlotsPastTheEighthWriteNothing) {
    giveTexture(nDraw::Texture::kType2D);
    for (u32 slot : {8u, 9u, 100u}) {
        // Slots are offsets added to a base parameter, so an offset of 8 or more would fall on
        // entries outside that parameter's eight. The whole table is compared to catch a write
        // anywhere in it.
        std::vector<ShaderParamSlot> before(d().mParams, d().mParams + cDraw::kMaxParams);
        mLight.applyParameters(&d(), slot, false);
        EXPECT_EQ(std::memcmp(before.data(), d().mParams, sizeof(ShaderParamSlot) * cDraw::kMaxParams), 0)
            << slot;
        // The keyless path resets functions instead of binding them, so it needs its own check
        // against the slot limit.
        mLight.mFunctionKey = 0;
        mLight.applyParameters(&d(), slot, false);
        EXPECT_EQ(std::memcmp(before.data(), d().mParams, sizeof(ShaderParamSlot) * cDraw::kMaxParams), 0)
            << slot;
        // Restores the key for the next pass and for the slot 7 check after the loop.
        mLight.mFunctionKey = kKey;
    }
    // Slot 7 is still a slot.
    mLight.applyParameters(&d(), 7, false);
    EXPECT_EQ(value(LightParam::kLightFunction + 7), defaultOf(kKey));
}

// ---- the light volume ----

struct VolumeLog {
    u32 made = 0;
    u32 updates = 0;
    // Counts calls to cull, not to draw, which is left empty in the probe.
    u32 draws = 0;
    u32 deleted = 0;
    const uLight* lastLight = nullptr;
};
// Global because the factory captures nothing and the volumes hold no link to the fixture. It must
// be set while any ProbeVolume is alive, since even the destructor writes through it.
VolumeLog* gVolumeLog = nullptr;

class ProbeVolume final : public LightVolume {
public:
    ~ProbeVolume() override { ++gVolumeLog->deleted; }
    void update(uLight* light) override {
        ++gVolumeLog->updates;
        gVolumeLog->lastLight = light;
    }
    // Reached once the light's draw finds it has something to light.
    bool cull(cDraw*, uLight*) override {
        ++gVolumeLog->draws;
        return true;
    }
    void draw(cDraw*, uLight*, bool) override {}
};

class LightVolumeLife : public LightDrawTest {
protected:
    // The previous factory is saved before it is replaced, and the destructor puts it back so that
    // later tests do not create probes.
    LightVolumeLife() : mSaved(lightVolumeFactory()) {
        gVolumeLog = &mLog;
        setLightVolumeFactory([](uLight*) -> LightVolume* {
            ++gVolumeLog->made;
            return new ProbeVolume;
        });
    }
    ~LightVolumeLife() override {
        // The scene is a member of this class and dies before the base fixture does, so the draw
        // context must let go of it first.
        d().mpScene = nullptr;
        setLightVolumeFactory(mSaved);
        gVolumeLog = nullptr;
    }
    // The main view of a scene lit deferred.
    void bindDeferredScene() {
        mScene.mAttributes = nDraw::Scene::kAttrDeferred;
        d().mpScene = &mScene;
        d().mViewMask = 1;
    }
    VolumeLog mLog;
    LightVolumeFactory mSaved;
    nDraw::Scene mScene;
};

// Two late moves give one volume and two updates: the first creates and updates it, the second
// finds it and only updates.
TEST_F(LightVolumeLife, ABoundedLightWithAKeyMakesItsVolumeOnceAndUpdatesItEveryFrame) {
    {
        uPointLight light;
        light.lateMove();
        light.move();
        light.lateMove();
        EXPECT_EQ(mLog.made, 1u);
        EXPECT_EQ(mLog.updates, 2u);
        EXPECT_EQ(mLog.lastLight, &light);
        // Drawn only while the unit's draw-enable bit is set.
        bindDeferredScene();
        light.setDrawEnable(false);
        light.draw(&d());
        EXPECT_EQ(mLog.draws, 0u);
        light.setDrawEnable(true);
        light.draw(&d());
        EXPECT_EQ(mLog.draws, 1u);
    }
    // The light owns its volume: leaving the inner scope destroys the light and, with it, the one
    // volume made.
    EXPECT_EQ(mLog.deleted, 1u);
}

// The key decides, not the range. The point light is bounded but has no key and gets no volume;
// the sun further down is unbounded but has a key and gets one.
TEST_F(LightVolumeLife, NoVolumeForALightWithoutAKeyWhateverItsRange) {
    uPointLight shOnly;
    shOnly.mFlags |= uLight::kShOnly;
    shOnly.lateMove();
    uHemiSphereLight sky;
    sky.lateMove();
    EXPECT_EQ(shOnly.mFunctionKey, 0u);
    EXPECT_EQ(mLog.made, 0u);
    EXPECT_EQ(shOnly.mpLightVolume, nullptr);
    EXPECT_EQ(sky.mpLightVolume, nullptr);
    bindDeferredScene();
    // Drawing without a volume must be harmless, even in a deferred scene.
    shOnly.draw(&d());
    EXPECT_EQ(mLog.draws, 0u);
    // The sun has a key: its volume lights the whole screen.
    uInfiniteLight sun;
    sun.lateMove();
    EXPECT_EQ(mLog.made, 1u);
}

TEST(LightRegistration, ALightIsInTheSceneFromConstructionToDestruction) {
    // Declared before the lights are created, because they register themselves during
    // construction, and still alive when they are deleted.
    sScene scene{sScene::kCapacity};
    auto* first = new uSpotLight;
    auto* second = new uPointLight;
    // The index it had; the count when it was not registered.
    EXPECT_EQ(scene.unregisterObject(second), 1u);
    EXPECT_EQ(scene.unregisterObject(second), 1u);
    scene.registerObject(second);
    delete first; // never ran a frame: nothing to release, still unregistered
    // Deleting the first light moved the second down from index 1 to 0. Had the first stayed
    // registered, this would return 1.
    EXPECT_EQ(scene.unregisterObject(second), 0u);
    // Registered again so that the delete below meets a light that is in the scene.
    scene.registerObject(second);
    delete second;
}

// Goes through the class descriptors, as creation by name does: find the class below uLight, make
// an instance, then check its kind and its reported name.
TEST(LightClasses, EveryKindIsCreatedByNameAndTheBaseIsNot) {
    for (const char* name : {"uInfiniteLight", "uAmbientLight", "uPointLight", "uCapsuleLight", "uSpotLight",
                             "uCuboidLight", "uHemiSphereLight", "uBackLight"}) {
        DvDTI* dti = uLight::sDTI.findDescendant(name);
        ASSERT_NE(dti, nullptr) << name;
        std::unique_ptr<DvObject> object(dti->newInstance());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_TRUE(object->isKindOf(&uLight::sDTI)) << name;
        EXPECT_STREQ(static_cast<cUnit*>(object.get())->getName(), name);
    }
    // The base has a descriptor for kind checks and lookups, but asking it for an instance gives
    // null, so callers creating by descriptor have to handle that result.
    EXPECT_EQ(uLight::sDTI.newInstance(), nullptr);
}

} // namespace
