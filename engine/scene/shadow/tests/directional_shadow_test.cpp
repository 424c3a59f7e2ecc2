// What the three sun-shadow kinds share: following an infinite light, the stacked map with its
// levels, the atlas mapping of the cascades, the caster light words, the cascade switch, the class
// records and property lists, and a unit whose targets or caster states could not be made.
#include "engine/scene/shadow/directional_shadow.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/tests/directional_shadow_test_support.h"
#include "engine/scene/shadow/uniform_shadow.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

using SunFactory = std::function<std::unique_ptr<uDirectionalShadow>()>;

// One sun-shadow kind as a trace name and a factory; the factory lets each loop pass start from a
// freshly constructed unit, so no state set for one check leaks into the next.
struct SunKind {
    const char* name;
    SunFactory make;
};

// Tests that loop over this table hold for every kind in it, so a new row must satisfy the light
// following, the caster words and the failure handling alike.
const SunKind kSunKinds[] = {
    {"uLightSpaceShadow", [] { return std::make_unique<uLightSpaceShadow>(); }},
    {"uStableShadow", [] { return std::make_unique<uStableShadow>(); }},
    {"uUniformShadow", [] { return std::make_unique<uUniformShadow>(); }},
};

// Refuses the objects of one class after `allowed` of them, passing everything else on; puts the
// class's allocator back when it goes.
class SunRefusingAllocator final : public DvAllocator {
public:
    // The entry in force is read into mpNext by the initialiser list, before the body installs
    // this object. The other way round, mpNext would point at this object and each forwarded call
    // would recurse without end.
    SunRefusingAllocator(const DvDTI& refusedClass, u32 allowed)
        : mCategory(refusedClass.category()), mClassId(refusedClass.id()), mAllowed(allowed),
          mpNext(allocatorTableEntry(mCategory)) {
        setAllocatorTableEntry(mCategory, this);
    }
    // Puts back the entry saved at construction, whatever is installed by then, so instances on
    // the same category must be destroyed in the reverse order of their creation.
    ~SunRefusingAllocator() override { setAllocatorTableEntry(mCategory, mpNext); }
    // Copying is off because the destruction of a copy would put the old entry back while the
    // original is still meant to be refusing.
    SunRefusingAllocator(const SunRefusingAllocator&) = delete;
    SunRefusingAllocator& operator=(const SunRefusingAllocator&) = delete;

    // Refusal is a null return. Only this call and allocateObject carry a class id, so only these
    // two can refuse; both share one allowance through refuses().
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override {
        return refuses(classId) ? nullptr : mpNext->allocateEx(size, alignment, classId, reserved);
    }
    void* allocateObject(u32 size, u32 alignment, u32 classId) override {
        return refuses(classId) ? nullptr : mpNext->allocateObject(size, alignment, classId);
    }
    // Without a class id there is nothing to match, so this forwards untouched. Since each block
    // comes from mpNext, blocks handed out here can still be freed once this object is gone and
    // mpNext is back in the table.
    void* allocate(u32 size, u32 alignment) override { return mpNext->allocate(size, alignment); }
    void free(void* p) override { mpNext->free(p); }
    u32 getSize(void* p) override { return mpNext->getSize(p); }
    bool ownsBlock(const void* p) const override { return mpNext->ownsBlock(p); }

    // Read by the test to prove that a refusal really happened; without that check, a case whose
    // allowance was too large would go unnoticed.
    u32 mRefused = 0;

private:
    // Changes the counters, so it must be called once per request. With mAllowed 1, the first
    // request of the class passes and drops it to 0; the second and later ones are refused and
    // raise mRefused. Other classes in the same category use up nothing.
    bool refuses(u32 classId) {
        if (classId != mClassId)
            return false;
        if (mAllowed > 0) {
            --mAllowed;
            return false;
        }
        ++mRefused;
        return true;
    }
    // Members are initialised in the order of declaration, and mpNext is looked up with mCategory,
    // so mCategory has to stay above it.
    u32 mCategory;
    u32 mClassId;
    u32 mAllowed;
    DvAllocator* mpNext;
};

class DirectionalShadowTest : public SunShadowTest {};

TEST_F(DirectionalShadowTest, FollowsOnlyAnInfiniteLightAndKeepsTheLastDirectionOfOneThatDies) {
    for (const SunKind& kind : kSunKinds) {
        SCOPED_TRACE(kind.name);
        auto shadow = kind.make();
        uInfiniteLight sun;
        sun.setBeFlag(cUnit::kBeAlive);
        // The stray w of 5 shows that the follow step writes 0 there rather than copying all four
        // components; y and z differ so that a swap would show.
        sun.mDir = {0.0f, 0.6f, 0.8f, 5.0f};
        shadow->mpTargetLight = &sun;
        shadow->lateMove();
        // Relies on the unit's starting direction having z = 0: a light followed too early would
        // have left 0.8 here.
        EXPECT_EQ(shadow->mLightDir.z, 0.0f) << "not followed while following is off";
        shadow->mTargetLightEnable = true;
        shadow->lateMove();
        EXPECT_EQ(shadow->mLightDir.y, 0.6f);
        EXPECT_EQ(shadow->mLightDir.z, 0.8f);
        EXPECT_EQ(shadow->mLightDir.w, 0.0f) << "a direction";

        // A point light stays the target but never moves the direction.
        uPointLight lamp;
        lamp.setBeFlag(cUnit::kBeAlive);
        shadow->mpTargetLight = &lamp;
        shadow->lateMove();
        EXPECT_EQ(shadow->mpTargetLight, &lamp);
        EXPECT_EQ(shadow->mLightDir.z, 0.8f);

        // A killed light is forgotten at the next late move; the direction stays.
        shadow->mpTargetLight = &sun;
        shadow->lateMove();
        sun.mDir = {1.0f, 0.0f, 0.0f, 0.0f};
        sun.setBeFlag(cUnit::kBeKill);
        shadow->lateMove();
        EXPECT_EQ(shadow->mpTargetLight, nullptr);
        EXPECT_EQ(shadow->mLightDir.z, 0.8f);

        // So is a deleted one, whose memory is never read.
        auto gone = std::make_unique<uInfiniteLight>();
        gone->setBeFlag(cUnit::kBeAlive);
        shadow->mpTargetLight = gone.get();
        shadow->lateMove();
        // From here until the next late move the target pointer dangles, so lateMove() has to find
        // out that the light is gone without dereferencing it.
        gone.reset();
        shadow->lateMove();
        EXPECT_EQ(shadow->mpTargetLight, nullptr);
    }
}

// Width is the map size and height is the size times the cascade count, for example 512 x 3 =
// 1536. Levels exceed 1 only for a variance map without stacked cascades: 256 gives 6 (256, 128,
// 64, 32, 16, 8) and 512 gives 7.
TEST_F(DirectionalShadowTest, TheMapStacksTheCascadesWithTheLevelsOfItsKind) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<uDirectionalShadow>()> make;
        u32 type, size;
        u32 width, height, levels, format, flags;
    } cases[] = {
        {"stable, 512 variance, 3 cascades", [] { return std::make_unique<uStableShadow>(); }, 1, 512, 512,
         1536, 1, 12, 0xC0E000},
        {"stable, 2 cascades, depth",
         [] {
             auto s = std::make_unique<uStableShadow>();
             s->mCascadeMode = 2;
             return s;
         },
         0, 512, 512, 1024, 1, 14, 0},
        {"stable, no cascades, variance: mips",
         [] {
             auto s = std::make_unique<uStableShadow>();
             s->mCascadeEnable = false;
             return s;
         },
         1, 256, 256, 256, 6, 12, 0xC0E000},
        {"stable, mode 4",
         [] {
             auto s = std::make_unique<uStableShadow>();
             s->mCascadeMode = 4;
             return s;
         },
         0, 512, 512, 2048, 1, 14, 0},
        {"light-space, variance, cascades: one level", [] { return std::make_unique<uLightSpaceShadow>(); },
         1, 512, 512, 1536, 1, 12, 0xC0E000},
        {"uniform, 512 variance: 7 levels", [] { return std::make_unique<uUniformShadow>(); }, 1, 512, 512,
         512, 7, 12, 0xC0E000},
        {"uniform, depth", [] { return std::make_unique<uUniformShadow>(); }, 0, 512, 512, 512, 1, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shadow = c.make();
        // Type and size are set before init(), which is what makes the targets; the createMaps()
        // call ahead of it must leave the unit without a map.
        shadow->mShadowMapType = c.type;
        shadow->mMapSize = c.size;
        shadow->createMaps();
        EXPECT_EQ(shadow->mpDepthMap, nullptr) << "nothing before init";
        shadow->init();
        ASSERT_NE(shadow->mpDepthMap, nullptr);
        EXPECT_EQ(shadow->mpDepthMap->getWidth(), c.width);
        EXPECT_EQ(shadow->mpDepthMap->getHeight(), c.height);
        EXPECT_EQ(shadow->mpDepthMap->getLevelCount(), c.levels);
        EXPECT_EQ(shadow->mpDepthMap->getFormat(), c.format);
        // Only the low 24 bits are compared; whatever the top byte holds is left out of the check.
        EXPECT_EQ(shadow->mpDepthMap->getMiscFlags() & 0xFFFFFF, c.flags);
        ASSERT_NE(shadow->mpDepthStencil, nullptr);
        EXPECT_EQ(shadow->mpDepthStencil->getFormat(), 15u);
        EXPECT_EQ(shadow->mpDepthStencil->getHeight(), c.height);
        EXPECT_EQ(shadow->mpDepthStencil->mSharedTarget, 1u);
        // The blur target goes with type 1 only, and it stays one square high even under a stack:
        // 512 beside a map of 1536.
        EXPECT_EQ(shadow->mpTempMap != nullptr, c.type == 1);
        if (shadow->mpTempMap != nullptr) {
            EXPECT_EQ(shadow->mpTempMap->getHeight(), c.size) << "one cascade's square";
            EXPECT_EQ(shadow->mpTempMap->mSharedTarget, 1u);
        }
    }
}

TEST_F(DirectionalShadowTest, SwitchingCascadesRebuildsTheMapAndTheCascadeCountReceiversSee) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    struct Case {
        const char* what;
        std::function<std::unique_ptr<uDirectionalShadow>()> make;
        u32 onHeight;
    } cases[] = {
        {"light-space", [] { return std::make_unique<uLightSpaceShadow>(); }, 1536},
        {"stable", [] { return std::make_unique<uStableShadow>(); }, 1536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shadow = c.make();
        shadow->init();
        DvPropertyList list;
        shadow->registerProperties(&list);
        // The switch is thrown through the registered property, not by writing the member, because
        // it is the property's setter that is expected to rebuild the map at once, with no further
        // init().
        DvProperty* cascades = list.findByName("mCascadeEnable");
        ASSERT_NE(cascades, nullptr);
        // Applies the shadow afresh on each call, so the word read reflects the current state.
        // Word 1 of the info block is the cascade count, and -1 stands for a missing block, a
        // value no count can take.
        auto cascadeWord = [&] {
            shadow->applyShadow(&d(), false, true);
            const f32* info = d().block(ShadowParam::kShadowInfoBlock);
            return info != nullptr ? info[1] : -1.0f;
        };
        ASSERT_EQ(shadow->mpDepthMap->getHeight(), c.onHeight);
        EXPECT_EQ(cascadeWord(), 3.0f);
        cascades->setU8(0);
        ASSERT_NE(shadow->mpDepthMap, nullptr);
        EXPECT_EQ(shadow->mpDepthMap->getWidth(), 512u);
        EXPECT_EQ(shadow->mpDepthMap->getHeight(), 512u);
        EXPECT_EQ(cascadeWord(), 1.0f);
        // Setting the value already held must keep the very same texture object, so the pointer is
        // compared and not just the size.
        const nDraw::Texture* before = shadow->mpDepthMap;
        cascades->setU8(0);
        EXPECT_EQ(shadow->mpDepthMap, before) << "the same value changes nothing";
    }
    // The uniform kind has no cascade switch to throw, so it is checked apart: receivers must see
    // a count of 1 straight after init().
    uUniformShadow uniform;
    uniform.init();
    uniform.applyShadow(&d(), false, true);
    ASSERT_NE(d().block(ShadowParam::kShadowInfoBlock), nullptr);
    EXPECT_EQ(d().block(ShadowParam::kShadowInfoBlock)[0], 2.0f);
    EXPECT_EQ(d().block(ShadowParam::kShadowInfoBlock)[1], 1.0f);
}

// Pure arithmetic, so it needs no fixture. The last row has an index past the count: cascade 2 of
// 2 lands at 1.0 to 1.5, below the atlas, which shows that the index is not clamped.
TEST(DirectionalShadowAtlas, EachCascadeMapsClipSpaceIntoItsOwnBand) {
    struct Case {
        u32 cascade, count;
        f32 top, bottom; // v of clip y = 1 and y = -1
    } cases[] = {{1, 3, 1.0f / 3.0f, 2.0f / 3.0f},
                 {0, 3, 0.0f, 1.0f / 3.0f},
                 {2, 3, 2.0f / 3.0f, 1.0f},
                 {1, 2, 0.5f, 1.0f},
                 {0, 1, 0.0f, 1.0f},
                 {2, 2, 1.0f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cascade << " of " << c.count);
        const Matrix44 t = directionalshadow::atlasMapping(c.cascade, c.count);
        // A clip point with w = 2: the mapping is homogeneous.
        const Vector4 top = rowTimesMatrix({-2.0f, 2.0f, 0.5f, 2.0f}, t);
        const Vector4 bottom = rowTimesMatrix({2.0f, -2.0f, 0.5f, 2.0f}, t);
        EXPECT_FLOAT_EQ(top.y / top.w, c.top);
        EXPECT_FLOAT_EQ(bottom.y / bottom.w, c.bottom);
        EXPECT_FLOAT_EQ(top.x / top.w, 0.0f);
        EXPECT_FLOAT_EQ(bottom.x / bottom.w, 1.0f);
        // Depth and w must come through unchanged, since the mapping moves only x and y.
        EXPECT_EQ(top.z, 0.5f);
        EXPECT_EQ(top.w, 2.0f);
    }
    // The side is halved until it is 8 or less: 512 takes six halvings and so has 7 levels, 8
    // takes none and has 1, and 96 passes 12 to end at 6.
    EXPECT_EQ(directionalshadow::varianceLevels(512), 7u);
    EXPECT_EQ(directionalshadow::varianceLevels(8), 1u);
    EXPECT_EQ(directionalshadow::varianceLevels(96), 5u) << "96, 48, 24, 12, 6";
}

TEST_F(DirectionalShadowTest, CastersGetTheDirectionAwayFromTheLightAndTheFirstOutput) {
    for (const SunKind& kind : kSunKinds) {
        SCOPED_TRACE(kind.name);
        auto shadow = kind.make();
        shadow->mLightDir = {0.0f, 0.8f, -0.6f, 0.0f};
        shadow->mShadowMapType = uShadow::kVarianceMap; // spot shadows switch output here, these do not
        // Starts from the other output on purpose, so that finding the first one afterwards proves
        // setCasterParameters() selected it rather than left it alone.
        d().setParameterEntry(ShadowParam::CasterLightOption, ShadowParam::CasterOutputB);
        shadow->setCasterParameters(&d());
        const f32* block = d().block(ShadowParam::kCasterLightBlock);
        ASSERT_NE(block, nullptr);
        // Word 0 must survive the write: only the words of the direction, 5 to 7, are checked for
        // new values, each the negated component of mLightDir.
        EXPECT_EQ(block[0], -7.0f) << "the package's default";
        EXPECT_EQ(block[5], -0.0f);
        EXPECT_EQ(block[6], -0.8f);
        EXPECT_EQ(block[7], 0.6f);
        EXPECT_EQ(d().param(ShadowParam::CasterLightOption).value,
                  mSource.mDefaults[ShadowParam::CasterOutputA].value);
    }
}

TEST_F(DirectionalShadowTest, AUnitWhoseTargetsOrCasterStatesCouldNotBeMadeRecordsNothingAndCountsTheFrame) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    // The allowance picks which creation fails. The targets are made in the order map,
    // depth-stencil, blur target, so 0, 1 and 2 textures let through fail the first, second and
    // third. Caster states are made in the constructor, so for them the allocator must be in place
    // before the unit exists.
    struct Case {
        const char* what;
        const DvDTI* refused;
        u32 allowed; // of the refused class before refusals start
        bool atConstruction;
    } cases[] = {
        {"the map", &nDraw::Texture::sDTI, 0, false},
        {"the depth-stencil after the map", &nDraw::Texture::sDTI, 1, false},
        {"the blur target after the others", &nDraw::Texture::sDTI, 2, false},
        {"the second caster state", &nDraw::RasterizerState::sDTI, 1, true},
    };
    for (const SunKind& kind : kSunKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << c.what);
            mViews.clear();
            mEvents.clear();
            std::unique_ptr<uDirectionalShadow> shadow;
            {
                std::unique_ptr<SunRefusingAllocator> refusing;
                if (c.atConstruction)
                    refusing = std::make_unique<SunRefusingAllocator>(*c.refused, c.allowed);
                shadow = kind.make();
                // A variance map is needed for the blur target to be requested at all; with a
                // depth map the third case would refuse nothing.
                shadow->mShadowMapType = uShadow::kVarianceMap;
                if (!c.atConstruction)
                    refusing = std::make_unique<SunRefusingAllocator>(*c.refused, c.allowed);
                shadow->init();
                EXPECT_GE(refusing->mRefused, 1u);
            }
            // A later failure must also release what was already made, or a unit could be left
            // with a map but no depth-stencil. The caster-state case is left out, as it says
            // nothing about the targets.
            if (!c.atConstruction) {
                EXPECT_EQ(shadow->mpDepthMap, nullptr) << "all targets or none";
                EXPECT_EQ(shadow->mpDepthStencil, nullptr);
                EXPECT_EQ(shadow->mpTempMap, nullptr);
            }
            // Two frames show that the count goes up by exactly one per draw and that the unit
            // stays unusable rather than recovering on the second try.
            for (u32 frame = 1; frame <= 2; ++frame) {
                d().pushTag(1, "ShadowMaps");
                const uintptr_t block = d().param(ShadowParam::kShadowBlock).value;
                shadow->draw(&d());
                EXPECT_EQ(d().param(ShadowParam::kShadowBlock).value, block) << "not even the shadow block";
                d().popTag();
                EXPECT_EQ(shadow->mSkippedFrames, frame);
            }
            EXPECT_TRUE(mViews.empty());
            EXPECT_TRUE(mEvents.empty()) << "not even the receivers' pass";
        }
        // Made whole, the same kind renders and counts nothing; switched off, it is not a failure.
        auto shadow = kind.make();
        shadow->init();
        mViews.clear();
        d().pushTag(1, "ShadowMaps");
        const uintptr_t block = d().param(ShadowParam::kShadowBlock).value;
        shadow->draw(&d());
        EXPECT_NE(d().param(ShadowParam::kShadowBlock).value, block);
        d().popTag();
        EXPECT_FALSE(mViews.empty());
        // renderShadowMap() is called directly here, so the switched-off unit itself has to tell
        // "not wanted" from "could not be made" and leave the count at 0.
        shadow->mDrawEnable = false;
        shadow->renderShadowMap(&d());
        EXPECT_EQ(shadow->mSkippedFrames, 0u);
        // Standing by it holds no maps and is not drawn at all.
        shadow->mDrawEnable = true;
        // The second way to be without maps and yet not count as failed: draw() on a unit standing
        // by must leave mSkippedFrames alone.
        shadow->setStandBy(true);
        d().pushTag(1, "ShadowMaps");
        shadow->draw(&d());
        d().popTag();
        EXPECT_EQ(shadow->mSkippedFrames, 0u);
    }
}

TEST_F(DirectionalShadowTest, RegistersUnderTheShadowBaseWithItsOwnPropertyGroups) {
    // The absent names matter as much as the present ones: they catch a kind that registers a
    // group belonging to another, such as mShadowViewSize, which only the uniform kind lists.
    struct Case {
        const char* name;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } cases[] = {
        {"uLightSpaceShadow",
         {"mDeferredShadow", "mLightDir", "mTargetLightEnable", "mpTargetLight", "mCascadeEnable",
          "mSmoothCascade", "mThreshold0", "mThreshold1", "mLSMMaxReduction", "mLSMReductionCurve",
          "mAdjustNearPlane", "mNearPlaneDistance"},
         {"ShadowMapCacheEnable", "mCascadeMode", "mShadowViewSize"}},
        {"uStableShadow",
         {"mDeferredShadow", "mLightDir", "mTargetLightEnable", "mpTargetLight", "mCascadeEnable",
          "mCascadeMode", "mSmoothCascade", "mShadowDistribution", "mCascadeSplitCustomizeEnable",
          "mThreshold0", "mThreshold1"},
         {"ShadowMapCacheEnable", "mLSMMaxReduction", "mShadowViewSize"}},
        {"uUniformShadow",
         {"mLightDir", "mTargetLightEnable", "mpTargetLight", "mShadowViewSize"},
         {"mDeferredShadow", "ShadowMapCacheEnable", "mCascadeEnable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DvDTI* record = DvDTI::findByName(c.name, &DvDTI::rootRecord);
        // The record is dereferenced straight away, so a class missing from the tree has to stop
        // the test here.
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->parent(), nullptr);
        EXPECT_STREQ(record->parent()->name(), "uShadow");
        // Builds the unit from its record alone, by name and without the C++ type, and owns the
        // result. The parent check above is what backs the downcast to uShadow below.
        std::unique_ptr<DvObject> made(const_cast<DvDTI*>(record)->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), record);
        auto* shadow = static_cast<uShadow*>(made.get());
        DvPropertyList list;
        shadow->registerProperties(&list);
        for (const char* name : c.present)
            EXPECT_NE(list.findByName(name), nullptr) << name;
        for (const char* name : c.absent)
            EXPECT_EQ(list.findByName(name), nullptr) << name;
        // The target light must be registered as a reference, in keeping with a unit that points
        // at a light it does not own.
        EXPECT_NE(list.findByName("mpTargetLight")->attributes() & PropertyAttribute::ReferenceOnly, 0u);
    }
    EXPECT_EQ(uLightSpaceShadow().getShadowKind(), uShadow::kKindLightSpace);
    EXPECT_EQ(uStableShadow().getShadowKind(), uShadow::kKindStable);
    EXPECT_EQ(uUniformShadow().getShadowKind(), uShadow::kKindUniform);
}

} // namespace
