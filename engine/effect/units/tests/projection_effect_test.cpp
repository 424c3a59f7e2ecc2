// The projection effect: its property list and the settings it mirrors into its projector, the
// projector's life, the texture reference, the computed position, and the draw: the particles in
// the scene, into the texture under the orthographic camera with its mip chain, and the projector.
#include "engine/effect/units/projection_effect.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/software_device_scope.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/environment/projection_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace projection_effect_test {

using particle_test::EffectSystemScope;
using PT = PropertyType;

// An effect and its property list, set and read by name as scenes do.
class ProjectionEffectProperties : public testing::Test {
protected:
    // The entries act on the effect they were registered from, so the effect is declared before
    // the list and outlives it.
    ProjectionEffectProperties() { mEffect.registerProperties(&mList); }

    // An unknown name fails the test but still returns a usable property, so a misspelt or missing
    // entry is reported by name instead of ending the run on a null pointer.
    DvProperty& entry(const char* name) {
        DvProperty* found = mList.findByName(name);
        if (found == nullptr) {
            ADD_FAILURE() << "no entry " << name;
            return mMissing;
        }
        return *found;
    }
    // Bool entries are carried as a byte; on is written as 1, and any value but 0 reads back as
    // on.
    void setBool(const char* name, bool on) { entry(name).setU8(on ? 1 : 0); }
    bool getBool(const char* name) { return entry(name).getU8() != 0; }

    EffectSystemScope mSystem;
    uProjectionEffect mEffect;
    DvPropertyList mList;
    DvProperty mMissing;
};

// Compares the combined list with one from the base class alone: the same entries first, then the
// projection group at index base.count() and up. An entry added, dropped or moved in the group
// changes the expected count or order.
TEST_F(ProjectionEffectProperties, TheProjectionGroupFollowsTheEffectsEntriesAllAccessors) {
    DvPropertyList base;
    mEffect.uEffect::registerProperties(&base);
    ASSERT_GT(mList.count(), base.count());
    for (u32 i = 0; i < base.count(); ++i)
        EXPECT_STREQ(mList.getAt(i)->mName, base.getAt(i)->mName) << i;
    const std::vector<std::string> names{
        "Projection",   "mDrawEffect", "mDrawProjection", "mViewWidth",    "mViewHeight",
        "mViewNear",    "mViewFar",    "mCalcViewPos",    "mViewDirDist",  "mpRTTexture",
        "mViewPos",     "mViewDir",    "mViewUpVec",      "mViewOfs",      "mProjectionTexture",
        "mDrawPass",    "mBlendMode",  "mProjectionMode", "mColor",        "mFov",
        "mAspectRatio", "mUVWrap",     "mFadeInEnd",      "mFadeOutStart", ""};
    ASSERT_EQ(mList.count(), base.count() + names.size());
    for (u32 i = 0; i < names.size(); ++i) {
        const DvProperty& p = *mList.getAt(base.count() + i);
        EXPECT_EQ(p.mName, names[i]) << i;
        // The first and last names are the group's opening and its unnamed end. They hold no
        // value, so they are marked transient, while every entry between them must go through a
        // getter and setter.
        const bool structural = i == 0 || i + 1 == names.size();
        if (structural)
            EXPECT_EQ(p.attributes(), PropertyAttribute::Transient) << names[i];
        else
            EXPECT_TRUE(p.isAccessor()) << names[i];
    }
}

// The default direction (0, -0.5, 0.5) has a length of about 0.707 and must be read back
// unchanged, so code that uses the field cannot assume a unit vector until a direction has been
// written.
TEST_F(ProjectionEffectProperties, StartsWithItsDefaultsAndNormalisesTheDirectionOnlyWhenWritten) {
    EXPECT_TRUE(getBool("mDrawEffect"));
    EXPECT_TRUE(getBool("mDrawProjection"));
    EXPECT_FALSE(getBool("mCalcViewPos"));
    EXPECT_FALSE(getBool("mProjectionTexture"));
    EXPECT_EQ(entry("mDrawPass").getU32(), 21u);
    EXPECT_EQ(entry("mViewWidth").getF32(), 1000.0f);
    EXPECT_EQ(entry("mViewFar").getF32(), 10000.0f);
    EXPECT_EQ(entry("mFadeOutStart").getF32(), 9900.0f);
    const Vector3 dir = entry("mViewDir").getVector3();
    EXPECT_EQ(dir.y, -0.5f);
    EXPECT_EQ(dir.z, 0.5f);

    // The length is 5, so the components come back as -3 / 5 = -0.6 and 4 / 5 = 0.8.
    entry("mViewDir").setVector3({0.0f, -3.0f, 4.0f, 0.0f});
    const Vector3 unit = entry("mViewDir").getVector3();
    EXPECT_FLOAT_EQ(unit.y, -0.6f);
    EXPECT_FLOAT_EQ(unit.z, 0.8f);
    // Too short to be turned into a direction: kept as it is.
    entry("mViewDir").setVector3({1e-8f, 0.0f, 0.0f, 0.0f});
    // Its length of 1e-8 lies below the setter's threshold of about 1.19e-7, so it is not scaled
    // up to (1, 0, 0).
    EXPECT_EQ(entry("mViewDir").getVector3().x, 1e-8f);
}

// Each value written below differs from the effect's own default, so a projector that was handed
// the defaults, or missed one setting, fails on that field.
TEST_F(ProjectionEffectProperties, TheProjectorIsMadeOnceWithEverySettingAndDeletedWhenSwitchedOff) {
    // Settings before the projector exists reach it when it is made.
    entry("mViewWidth").setF32(320.0f);
    entry("mViewHeight").setF32(240.0f);
    entry("mViewNear").setF32(5.0f);
    entry("mViewFar").setF32(900.0f);
    entry("mViewPos").setVector3({1.0f, 2.0f, 3.0f, 0.0f});
    entry("mViewDir").setVector3({0.0f, -1.0f, 0.0f, 0.0f});
    entry("mViewUpVec").setVector3({0.0f, 0.0f, 1.0f, 0.0f});
    entry("mColor").setVector4({0.5f, 0.25f, 1.0f, 0.75f});
    entry("mDrawPass").setU32(7);
    entry("mBlendMode").setU32(1);
    entry("mProjectionMode").setU32(1);
    entry("mFov").setF32(60.0f);
    entry("mAspectRatio").setF32(1.5f);
    entry("mUVWrap").setF32(2.0f);
    entry("mFadeInEnd").setF32(15.0f);
    entry("mFadeOutStart").setF32(800.0f);

    setBool("mProjectionTexture", true);
    uProjectionTexture* projector = mEffect.getProjector();
    ASSERT_NE(projector, nullptr);
    // Switching on what is already on must keep the same object; a new one here would leak the
    // first or leave other holders with a stale pointer.
    setBool("mProjectionTexture", true);
    EXPECT_EQ(mEffect.getProjector(), projector) << "a second switch-on makes no second projector";
    EXPECT_TRUE(getBool("mProjectionTexture"));

    EXPECT_EQ(projector->mWidth, 320.0f);
    EXPECT_EQ(projector->mHeight, 240.0f);
    EXPECT_EQ(projector->mNear, 5.0f);
    EXPECT_EQ(projector->mFar, 900.0f);
    EXPECT_EQ(projector->mCameraPos.x, 1.0f);
    EXPECT_EQ(projector->mCameraPos.z, 3.0f);
    EXPECT_EQ(projector->mCameraDir.y, -1.0f);
    EXPECT_EQ(projector->mUpVector.z, 1.0f);
    EXPECT_EQ(projector->mColor.y, 0.25f);
    EXPECT_EQ(projector->mColor.w, 0.75f);
    EXPECT_EQ(projector->mDrawPass, 7u);
    EXPECT_EQ(projector->mBlendMode, 1u);
    EXPECT_EQ(projector->mProjectionMode, 1u);
    EXPECT_EQ(projector->mFov, 60.0f);
    EXPECT_EQ(projector->mAspectRatio, 1.5f);
    EXPECT_EQ(projector->mUVWrap, 2.0f);
    EXPECT_EQ(projector->mFadeInEnd, 15.0f);
    EXPECT_EQ(projector->mFadeOutStart, 800.0f);
    // No texture was ever set on the effect, so the projector must not have one either.
    EXPECT_EQ(projector->mpTexture, nullptr);

    // Taken while the projector is alive, because the reference turns null when its unit is
    // deleted. That lets the test tell a real deletion from an effect that has merely forgotten
    // its pointer.
    const UnitRef held(projector);
    // Without this check the null seen later could also mean that the reference never held the
    // projector.
    ASSERT_EQ(held.get(), projector);
    setBool("mProjectionTexture", false);
    EXPECT_EQ(mEffect.getProjector(), nullptr);
    EXPECT_EQ(held.get(), nullptr) << "the projector is deleted";
    EXPECT_FALSE(getBool("mProjectionTexture"));
}

TEST_F(ProjectionEffectProperties, EveryMirroredSettingReachesTheProjectorAtOnce) {
    setBool("mProjectionTexture", true);
    // The reference stays good for the whole test, as the projector is not switched off again and
    // the setters change the existing object.
    const uProjectionTexture& p = *mEffect.getProjector();
    struct Case {
        const char* name;
        f32 value;
        const f32* field;
    };
    // The values are all different, so a setter that forwards to the wrong field of the projector
    // is caught and not hidden by an equal number.
    const Case floats[] = {
        {"mViewWidth", 11.0f, &p.mWidth},
        {"mViewHeight", 12.0f, &p.mHeight},
        {"mViewNear", 13.0f, &p.mNear},
        {"mViewFar", 14.0f, &p.mFar},
        {"mFov", 15.0f, &p.mFov},
        {"mAspectRatio", 16.0f, &p.mAspectRatio},
        {"mUVWrap", 17.0f, &p.mUVWrap},
        {"mFadeInEnd", 18.0f, &p.mFadeInEnd},
        {"mFadeOutStart", 19.0f, &p.mFadeOutStart},
    };
    for (const Case& c : floats) {
        entry(c.name).setF32(c.value);
        EXPECT_EQ(entry(c.name).getF32(), c.value) << c.name;
        EXPECT_EQ(*c.field, c.value) << c.name;
    }
    // The byte settings keep the low byte, and forward it.
    const struct {
        // The effect stores these in a u8 while the projector's fields are u32, so forwarding the
        // argument instead of the stored value would make the two disagree. 300 is 256 + 44 and
        // keeps 44, 0x101 keeps 1, and 0x200 keeps 0.
        const char* name;
        u32 value;
        u32 stored;
        const u32* field;
    } bytes[] = {{"mDrawPass", 300, 44, &p.mDrawPass},
                 {"mBlendMode", 0x101, 1, &p.mBlendMode},
                 {"mProjectionMode", 0x200, 0, &p.mProjectionMode}};
    for (const auto& c : bytes) {
        entry(c.name).setU32(c.value);
        EXPECT_EQ(entry(c.name).getU32(), c.stored) << c.name;
        EXPECT_EQ(*c.field, c.stored) << c.name;
    }
    entry("mColor").setVector4({0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(p.mColor.z, 0.3f);
    entry("mViewUpVec").setVector3({1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(p.mUpVector.x, 1.0f);
    // The projector has to receive the normalised direction, -1, and not the written -2.
    entry("mViewDir").setVector3({0.0f, 0.0f, -2.0f, 0.0f});
    EXPECT_EQ(p.mCameraDir.z, -1.0f);
    entry("mViewPos").setVector3({4.0f, 5.0f, 6.0f, 0.0f});
    EXPECT_EQ(p.mCameraPos.y, 5.0f);
    // Not mirrored: the offset and the distance only place a calculated position.
    entry("mViewOfs").setVector3({9.0f, 9.0f, 9.0f, 0.0f});
    // Neither setter touches the projector. With the calculated position switched off they have no
    // effect, so its camera must still stand at the (4, 5, 6) written before.
    entry("mViewDirDist").setF32(9.0f);
    EXPECT_EQ(p.mCameraPos.x, 4.0f);
    EXPECT_EQ(p.mCameraPos.z, 6.0f);
}

// With the position calculated, a written mViewPos lives only until the next prepareDraw replaces
// it. The projector therefore keeps the (0, 1000, 0) it was made with instead of jumping to a
// place it would hold for part of a frame.
TEST_F(ProjectionEffectProperties, ACalculatedPositionIgnoresWritesUntilTheNextPrepareDrawPlacesBoth) {
    setBool("mProjectionTexture", true);
    const uProjectionTexture& p = *mEffect.getProjector();
    setBool("mCalcViewPos", true);
    entry("mViewPos").setVector3({7.0f, 8.0f, 9.0f, 0.0f});
    EXPECT_EQ(entry("mViewPos").getVector3().x, 7.0f) << "the field changes";
    EXPECT_EQ(p.mCameraPos.x, 0.0f) << "the projector keeps its position";
    EXPECT_EQ(p.mCameraPos.y, 1000.0f);

    // The sum runs position + offset - direction x distance. On y that is 0 + 10 - (-1 x 300) =
    // 310, while x and z keep the effect's 100 and 50 because offset and direction are zero there.
    mEffect.mPos = {100.0f, 0.0f, 50.0f, 0.0f};
    entry("mViewOfs").setVector3({0.0f, 10.0f, 0.0f, 0.0f});
    entry("mViewDir").setVector3({0.0f, -1.0f, 0.0f, 0.0f});
    entry("mViewDirDist").setF32(300.0f);
    mEffect.prepareDraw();
    // 300 back along the downward direction from 10 above the effect.
    for (const Vector3& v : {mEffect.mViewPos, p.mCameraPos}) {
        EXPECT_FLOAT_EQ(v.x, 100.0f);
        EXPECT_FLOAT_EQ(v.y, 310.0f);
        EXPECT_FLOAT_EQ(v.z, 50.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
    // Without the switch the draw preparation leaves the position alone.
    setBool("mCalcViewPos", false);
    mEffect.mPos = {};
    mEffect.prepareDraw();
    EXPECT_FLOAT_EQ(mEffect.mViewPos.y, 310.0f);
}

// ---- the texture reference ----

class ProjectionEffectTexture : public ResourceFolderTest {
protected:
    EffectSystemScope mSystem;
};

// Follows the reference counts step by step. A fresh texture carries the one reference of its
// maker; the effect adds one and its projector another, so a texture held by all three stands at
// 3.
TEST_F(ProjectionEffectTexture, TheSameTextureSetAgainIsKeptAndTheProjectorSharesIt) {
    auto* texture = new rTexture;
    auto* other = new rTexture;
    {
        // The inner block ends the effect's life before the final counts are read, so the release
        // in its destructor is tested as well.
        uProjectionEffect effect;
        effect.setRTTexture(texture);
        EXPECT_EQ(texture->mRefCount, 2);
        // Leaves the effect as the sole holder on purpose. Setting the same texture now would free
        // it if the old reference were dropped before the new one was taken, and the count would
        // never reach 1 again.
        cResource::release(texture); // the effect's is now the only reference
        effect.setRTTexture(texture);
        ASSERT_EQ(texture->mRefCount, 1) << "set again, the texture is neither freed nor counted twice";
        EXPECT_EQ(effect.getRTTexture(), texture);
        // Gives the test a reference of its own again, so the texture survives being replaced
        // further down and its count can still be read.
        cResource::addRef(texture); // the test's again

        // A projector made afterwards takes the texture, and every later one through the entry.
        effect.setProjectionTexture(true);
        EXPECT_EQ(effect.getProjector()->getTexture(), texture);
        EXPECT_EQ(texture->mRefCount, 3);
        DvPropertyList list;
        effect.registerProperties(&list);
        DvProperty* entry = list.findByName("mpRTTexture");
        ASSERT_NE(entry, nullptr);
        // The entry deals in cResource pointers and takes the address of one, so the texture is
        // first stored in a variable of exactly that type.
        cResource* value = other;
        entry->accessorSet(&value);
        EXPECT_EQ(effect.getRTTexture(), other);
        EXPECT_EQ(effect.getProjector()->getTexture(), other);
        // Replacing the texture moves two references at once, the effect's and the projector's:
        // the new one rises from 1 to 3 and the old one falls from 3 to 1.
        EXPECT_EQ(other->mRefCount, 3);
        EXPECT_EQ(texture->mRefCount, 1);
        // Storage handed to the getter for the converted pointer. It has to live until the
        // returned address has been read, as it is in the next line.
        cResource* scratch = nullptr;
        EXPECT_EQ(*static_cast<cResource* const*>(entry->accessorGet(&scratch)), other);
        // A resource that is no texture sets none.
        rEffectList notATexture;
        value = &notATexture;
        entry->accessorSet(&value);
        EXPECT_EQ(effect.getRTTexture(), nullptr);
        EXPECT_EQ(effect.getProjector()->getTexture(), nullptr);
        EXPECT_EQ(other->mRefCount, 1);
        // Set once more so that the destructors have two references to give back, which takes the
        // count from 3 to 1 after the block.
        effect.setRTTexture(other);
        EXPECT_EQ(other->mRefCount, 3);
    }
    // The effect and its projector let go of theirs.
    EXPECT_EQ(other->mRefCount, 1);
    EXPECT_EQ(texture->mRefCount, 1);
    // These drop the references that came with new, the last ones left, so both textures are freed
    // here.
    cResource::release(other);
    cResource::release(texture);
}

// ---- drawing ----

// A manager that notes the context's state each time it is drawn, and is always in view; with
// `groups` set, also how many primitive-group calls came before.
class ContextProbe final : public cParticleManager {
public:
    // A snapshot taken by value, because the context goes on changing after the manager has drawn
    // and is back in the caller's state by the time a test looks.
    struct Seen {
        const nDraw::RenderTargetView* target;
        u32 binding;
        std::array<s32, 4> viewport;
        u32 pass;
        u32 priority;
        u16 viewMask;
        u32 alpha;
        void* work;
        Matrix44 view;
        Matrix44 projection;
        size_t groupCallsBefore;
    };
    void updateTransform() override {}
    void shiftOrigin(const Vector3&) override {}
    bool update() override { return true; }
    void postUpdate() override {}
    void animate() override {}
    // Kept true so that a missing scene draw can only come from the effect's own conditions and
    // never from culling.
    bool isVisible(cDraw*) override { return true; }
    // The pass word holds the pass in its low five bits and the priority above them, so pass 1 at
    // priority 1 is the word 33. The target, viewport and matrices are read at the moment of the
    // call, which is what a real manager would draw with.
    void draw(cDraw* view, u32 alpha, void* work) override {
        const s32* v = view->mTarget.viewport;
        seen.push_back({view->mTarget.colour[0],
                        targetBinding(view->mTarget.flags),
                        {v[0], v[1], v[2], v[3]},
                        view->mPassWord & 31u,
                        view->mPassWord >> 5,
                        view->mViewMask,
                        alpha,
                        work,
                        *view->getViewMatrix(),
                        *view->getProjectionMatrix(),
                        groups != nullptr ? groups->groupCalls.size() : 0});
    }
    std::vector<Seen> seen;
    // Borrowed and optional. Left null the group count is noted as 0; a test that sets it has to
    // clear it before the recorder it points at goes away.
    const batch_test::RecordingBatch* groups = nullptr;
};

// p (w 1) through view then projection, in double precision.
std::array<double, 4> toClip(const std::array<double, 3>& p, const Matrix44& view,
                             const Matrix44& projection) {
    // Row vector convention: each result component sums a[k] x m[k][c], so the view has to come
    // before the projection in the loop. The result is not divided by w; callers do that.
    std::array<double, 4> a{p[0], p[1], p[2], 1.0};
    for (const Matrix44* m : {&view, &projection}) {
        std::array<double, 4> b{};
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                b[c] += a[k] * m->m[k][c];
        a = b;
    }
    return a;
}

// An effect with a list, a probe as its one manager and a 64 x 32 render target of three levels
// on a software device, drawn into a recorder in the main view at fade 1.
class ProjectionEffectDraw : public testing::Test {
protected:
    // Stored as the list's path and later expected back as the name of the recorded tag.
    static constexpr const char* kListPath = "fx\\rain\\puddles";

    // Wires the fixture's own objects straight into the effect's fields, past the setters and
    // their reference counts. That holds only as long as the destructor takes the same pointers
    // out again.
    ProjectionEffectDraw() {
        mTarget = std::make_unique<nDraw::Texture>(64, 32, 3, 1, 39, 2, 0, nullptr, nullptr);
        mTexture.mpTexture = mTarget.get();
        // The resource keeps its size apart from the device texture, so a test that swaps the
        // texture for one of another size must update these two as well.
        mTexture.mTextureWidth = 64;
        mTexture.mTextureHeight = 32;
        std::strcpy(mList.mPath, kListPath);
        // The test's own list and texture: no reference counting without a resource manager.
        mEffect.mpEffectList = &mList;
        mEffect.mpRTTexture = &mTexture;
        mEffect.mpManagerTop = &mProbe;
        restartRecording();
    }
    // Takes back every pointer to an object the effect does not own. The effect is declared last
    // and so destroyed first; its destructor would otherwise release a list, a texture and a
    // manager that are plain members here.
    ~ProjectionEffectDraw() override {
        if (uProjectionTexture* projector = mEffect.getProjector())
            projector->mpTexture = nullptr;
        mEffect.mpManagerTop = nullptr;
        mEffect.mpEffectList = nullptr;
        mEffect.mpRTTexture = nullptr;
        mTexture.mpTexture = nullptr;
        // The scene is declared after the context and is destroyed before it, so the context must
        // not be left pointing at it.
        d().mpScene = nullptr;
        mScene.mpDepthStencil = nullptr;
        mScene.mpPassTargets[0][0] = nullptr;
    }
    // Starts an empty recording with a new context, so command pointers, keys and references from
    // before the call must not be used after it. A scene or pass set on the old context is gone
    // too and has to be set again.
    void restartRecording() {
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        // Matches the viewport passed with the projection and its 4:3 aspect, and differs from the
        // 64 x 32 of the texture, so a test can tell which of the two was bound.
        d().setViewport(0, 0, 640, 480);
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        // Bit 0 marks the main view, the one context in which the texture is rendered.
        d().mViewMask = 1;
        mProbe.seen.clear();
    }
    // Looked up on each call because restartRecording replaces the context; a reference kept
    // across it would dangle.
    cDraw& d() { return *mContext->draw; }
    DrawCommandType typeOf(u32 key) { return TestDrawSource::typeOf(d(), key); }
    // The record is read as the type asked for with no check, so the key's type has to be known
    // first, as branches() does it.
    template <typename Record> const Record& command(u32 key) {
        return TestDrawSource::commandOf<Record>(d(), key);
    }
    // The recorded keys that are branches.
    std::vector<const DrawBranchRecord*> branches() {
        std::vector<const DrawBranchRecord*> out;
        for (u32 k = 0; k < d().mTagNum; ++k)
            if (typeOf(k) == DrawCommandType::Branch)
                out.push_back(&command<DrawBranchRecord>(k));
        return out;
    }
    // Counts the probe's draws that had this target bound; the rest of its draws went into the
    // scene.
    u32 drawsInto(const nDraw::RenderTargetView* target) const {
        u32 n = 0;
        for (const ContextProbe::Seen& s : mProbe.seen)
            n += s.target == target ? 1 : 0;
        return n;
    }
    const nDraw::RenderTargetView* topLevel() const { return mTarget->mpRenderTargetViews[0]; }

    // Declared first so that the device outlives the textures and the context made on it.
    SoftwareDeviceScope mDevice;
    EffectSystemScope mSystem;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    std::unique_ptr<nDraw::Texture> mTarget;
    rTexture mTexture;
    rEffectList mList;
    nDraw::Scene mScene;
    nDraw::Texture mDepth;
    ContextProbe mProbe;
    uProjectionEffect mEffect;
};

// Walks through one complete render of the texture: the state the managers see, the camera, and
// the recorded commands with the mip chain. Drawing into the scene is off, so the single draw the
// probe notes must be the one into the texture.
TEST_F(ProjectionEffectDraw, RendersEveryManagerIntoTheTextureUnderTheOrthographicCameraThenTheMipChain) {
    ASSERT_EQ(mTarget->mViewCount, 3u);
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    // The camera stands at y 500 and looks straight down with near 10 and far 410, so it covers
    // world heights 490 down to 90. The view is 200 x 100, which puts the edges 100 and 50 from
    // the centre.
    mEffect.setViewPos({0.0f, 500.0f, 0.0f, 0.0f});
    mEffect.setViewDir({0.0f, -2.0f, 0.0f, 0.0f});
    mEffect.setViewUpVec({0.0f, 0.0f, 1.0f, 0.0f});
    mEffect.setViewWidth(200.0f);
    mEffect.setViewHeight(100.0f);
    mEffect.setViewNear(10.0f);
    mEffect.setViewFar(410.0f);
    mEffect.setProjectionMode(1); // the projector's: the texture's camera stays orthographic
    // The fade and the work area of the context's view and slot.
    d().mDrawMode = 3;
    // Slot 1 and not 0, so that a work area taken from a fixed first slot would be noticed. In the
    // same way the fade is set only for draw mode 3, the one this context uses.
    d().mContextIndex = 1;
    // A fade of one half has to reach the managers as alpha 128.
    mEffect.mTransparency[3] = 0.5f;
    mSystem->mTempBuffSize = 64;
    mSystem->allocScratch(64 * 16);
    mEffect.mWorkSize = 32;
    batch_test::RecordingBatch hooks;
    mProbe.groups = &hooks;
    mEffect.draw(&d());
    // The recorder is local to this test while the probe belongs to the fixture, so the pointer is
    // taken out before the recorder is gone.
    mProbe.groups = nullptr;

    ASSERT_EQ(mProbe.seen.size(), 1u);
    const ContextProbe::Seen& seen = mProbe.seen[0];
    EXPECT_EQ(seen.target, topLevel());
    EXPECT_EQ(seen.binding, 0u) << "the texture's level is bound as a plain target";
    // The managers draw inside one primitive group of this context alone, value 0.
    ASSERT_EQ(hooks.groupCalls.size(), 2u);
    // Of the two calls recorded in all, one came before the manager drew. Together with the opened
    // flags below this proves the order: open, draw, close.
    EXPECT_EQ(seen.groupCallsBefore, 1u);
    for (const auto& call : hooks.groupCalls) {
        EXPECT_EQ(call.context, &d());
        EXPECT_FALSE(call.allContexts);
        EXPECT_EQ(call.value, 0u);
    }
    EXPECT_TRUE(hooks.groupCalls[0].opened);
    EXPECT_FALSE(hooks.groupCalls[1].opened);
    // The size of the texture's top level, not the 640 x 480 of the calling context, which would
    // scale and clip the image wrongly.
    EXPECT_EQ(seen.viewport, (std::array<s32, 4>{0, 0, 64, 32}));
    EXPECT_EQ(seen.pass, 1u);
    EXPECT_EQ(seen.priority, 1u);
    EXPECT_EQ(seen.viewMask, 1u);
    EXPECT_EQ(seen.alpha, 128u);
    // The expected area is asked for with the context's slot and the effect's work size. The check
    // for non-null beside it rules out that both sides are null and equal for that reason.
    EXPECT_EQ(seen.work, mSystem->getScratch(1, 32));
    EXPECT_NE(seen.work, nullptr);
    // Looking down from 500 with +z up the texture: its right is -x. The near plane is depth 0 and
    // the far one 1; the half sizes reach the edges.
    struct Point {
        std::array<double, 3> world;
        std::array<double, 3> clip;
    };
    // The last point moves all three axes at once. At y 290 it is 210 from the camera, and (210 -
    // 10) / 400 gives depth 0.5; x 100 is the left edge, -1; z -25 is half way down, -25 / 50 =
    // -0.5.
    const Point points[] = {{{0, 490, 0}, {0, 0, 0}},
                            {{0, 90, 0}, {0, 0, 1}},
                            {{0, 490, 50}, {0, 1, 0}},
                            {{-100, 490, 0}, {1, 0, 0}},
                            {{100, 290, -25}, {-1, -0.5, 0.5}}};
    for (const Point& p : points) {
        const auto clip = toClip(p.world, seen.view, seen.projection);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(clip[i] / clip[3], p.clip[i], 1e-4)
                << p.world[0] << ", " << p.world[1] << ", " << p.world[2] << " [" << i << "]";
    }

    // One tag named by the list: the clear of the top level, then one draw a lower level.
    const std::vector<const DrawBranchRecord*> tags = branches();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_STREQ(tags[0]->tagName, kListPath);
    // The tag itself sorts in the camera pass at sub-index 0, ahead of what it holds.
    for (u32 k = 0; k < d().mTagNum; ++k)
        if (typeOf(k) == DrawCommandType::Branch) {
            EXPECT_EQ(drawKeyPass(d().mpKeys[k].key), 0u);
            EXPECT_EQ(d().mpKeys[k].key & kDrawSortValueMask, 0u);
        }
    // The helper takes a pointer to non-const bytes; the test only reads the records through it.
    u8* base = const_cast<u8*>(mSource.commandBase());
    // Each pointer goes to the first word of a record, its header. The type is checked from that
    // word before the record is read as a clear or a draw.
    std::vector<const u32*> inside;
    for (u32 i = 0; i < tags[0]->keyCount; ++i)
        inside.push_back(reinterpret_cast<const u32*>(drawKeyCommand(base, tags[0]->keys[i])));
    // One clear for the top level and one draw for each of the two lower levels. The particles add
    // no commands, since the probe only takes notes.
    ASSERT_EQ(inside.size(), 3u);
    ASSERT_EQ(drawHeaderType(*inside[0]), DrawCommandType::Clear);
    const auto& clear = *reinterpret_cast<const DrawClearRecord*>(inside[0]);
    EXPECT_EQ(clear.flags, 15u);
    EXPECT_EQ(std::vector<f32>(clear.colour, clear.colour + 4), (std::vector<f32>{0, 0, 0, 0}));
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.stencil, 0u);
    // The clear shares pass 1 with the managers, while the mip draws further down carry pass 22.
    // They read the finished level above them, so they must not be mixed in among the particles.
    EXPECT_EQ(drawKeyPass(tags[0]->keys[0].key), 1u);
    // Each level is half the one above, from the 64 x 32 top: 32 x 16, then 16 x 8. Row 0 belongs
    // to level 1, hence the level - 1 below.
    const s32 sizes[2][2] = {{32, 16}, {16, 8}};
    for (u32 level = 1; level <= 2; ++level) {
        SCOPED_TRACE(level);
        ASSERT_EQ(drawHeaderType(*inside[level]), DrawCommandType::Draw);
        const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(inside[level]);
        EXPECT_EQ(draw.records.target->colour[0], mTarget->mpRenderTargetViews[level]);
        EXPECT_EQ(draw.records.target->viewport[2], sizes[level - 1][0]);
        EXPECT_EQ(draw.records.target->viewport[3], sizes[level - 1][1]);
        EXPECT_EQ(drawKeyPass(tags[0]->keys[level].key), 22u);
        // The mip levels sort at the clear's priority, inside their own pass.
        EXPECT_EQ(tags[0]->keys[level].key & kDrawSortValueMask, tags[0]->keys[0].key & kDrawSortValueMask);
    }
    // The tag put the context's own view back.
    EXPECT_EQ(d().mTarget.viewport[2], 640);
    EXPECT_EQ(d().mViewMask, 1u);
}

// Guards the lower bound of the mip loop: with a single level the tag must hold the clear and
// nothing more, yet the managers still have to draw.
TEST_F(ProjectionEffectDraw, ATextureOfOneLevelIsStillDrawnIntoAndHasNoMipsToBuild) {
    mTarget = std::make_unique<nDraw::Texture>(64, 32, 1, 1, 39, 2, 0, nullptr, nullptr);
    ASSERT_EQ(mTarget->mViewCount, 1u);
    // Assigning the new texture freed the old one, so the resource has to be pointed at the
    // replacement before anything is drawn.
    mTexture.mpTexture = mTarget.get();
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mEffect.draw(&d());

    ASSERT_EQ(mProbe.seen.size(), 1u);
    EXPECT_EQ(mProbe.seen[0].target, topLevel());
    // Both sides of the comparison above could be null and still match, so the target is also
    // checked by itself.
    EXPECT_NE(mProbe.seen[0].target, nullptr);
    const std::vector<const DrawBranchRecord*> tags = branches();
    ASSERT_EQ(tags.size(), 1u);
    ASSERT_EQ(tags[0]->keyCount, 1u);
    u8* base = const_cast<u8*>(mSource.commandBase());
    const auto* clear = reinterpret_cast<const u32*>(drawKeyCommand(base, tags[0]->keys[0]));
    EXPECT_EQ(drawHeaderType(*clear), DrawCommandType::Clear);
}

// A full chain down to 1 x 1: the smallest level too is drawn from the one above, not cleared.
TEST_F(ProjectionEffectDraw, EveryLowerLevelDownToOnePixelFollowsTheLevelAbove) {
    // The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1. On the last step the height is already 1 and
    // must stay there, since plain halving would make it 0.
    mTarget = std::make_unique<nDraw::Texture>(8, 4, 4, 1, 39, 2, 0, nullptr, nullptr);
    ASSERT_EQ(mTarget->mViewCount, 4u);
    mTexture.mpTexture = mTarget.get();
    mTexture.mTextureWidth = 8;
    mTexture.mTextureHeight = 4;
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mEffect.draw(&d());

    const std::vector<const DrawBranchRecord*> tags = branches();
    ASSERT_EQ(tags.size(), 1u);
    // The clear and three draws. As key 0 is the clear, the key index in the loop below equals the
    // mip level.
    ASSERT_EQ(tags[0]->keyCount, 4u);
    u8* base = const_cast<u8*>(mSource.commandBase());
    for (u32 level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const auto* record = reinterpret_cast<const u32*>(drawKeyCommand(base, tags[0]->keys[level]));
        ASSERT_EQ(drawHeaderType(*record), DrawCommandType::Draw);
        const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
        EXPECT_EQ(draw.records.target->colour[0], mTarget->mpRenderTargetViews[level]);
    }
}

// Any size but 0 gets an area, even 1, and a size of 0 gives the managers a null pointer. A
// manager therefore cannot count on having a work area.
TEST_F(ProjectionEffectDraw, TheManagersGetAWorkAreaOnlyForAPerViewWorkSize) {
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mSystem->mTempBuffSize = 64;
    mSystem->allocScratch(64 * 16);
    for (const u32 size : {32u, 1u, 0u}) {
        SCOPED_TRACE(size);
        // Empties the probe's notes as well, so the check for exactly one draw holds for each
        // size.
        restartRecording();
        mEffect.mWorkSize = size;
        mEffect.draw(&d());
        ASSERT_EQ(mProbe.seen.size(), 1u);
        EXPECT_EQ(mProbe.seen[0].work, size != 0 ? mSystem->getScratch(0, size) : nullptr);
    }
}

// The texture comes from scene data: one that is no render target (a depth texture here) still
// renders, with no colour target bound.
TEST_F(ProjectionEffectDraw, ATextureWithoutColourViewsIsDrawnWithNoColourTarget) {
    mTarget = std::make_unique<nDraw::Texture>(64, 32, 1, 1, 15, 5, 0, nullptr, nullptr);
    ASSERT_NE(mTarget->mViewCount, 0u);
    // The case under test: the texture does have views, so it is not simply empty, but it has no
    // list of colour views, and indexing that list for level 0 would read through null.
    ASSERT_EQ(mTarget->mpRenderTargetViews, nullptr);
    mTexture.mpTexture = mTarget.get();
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mEffect.draw(&d());
    ASSERT_EQ(mProbe.seen.size(), 1u);
    // The managers are still called, with no colour target bound. The tag is recorded too, so
    // opening and closing stay paired even for such a texture.
    EXPECT_EQ(mProbe.seen[0].target, nullptr);
    EXPECT_EQ(branches().size(), 1u);
}

// A scene system whose selection hooks note the fog masks asked for, while the scope lives.
class ProjectionEffectFogScope {
public:
    // The order counts: the old hooks and scene are saved first, and the pointer for the masks is
    // set before the hooks that write through it are installed and the new scene system is made.
    ProjectionEffectFogScope() : mSavedHooks(sScene::getSelectionHooks()), mSavedScene(sScene::spInstance) {
        spMasks = &masks;
        sScene::setSelectionHooks(&kHooks);
        mScene = std::make_unique<sScene>(8);
    }
    // Undone in reverse. The scene system goes while the recording hooks and their vector are
    // still there, then the saved instance and hooks return, and the pointer is cleared last
    // because the hooks write through it.
    ~ProjectionEffectFogScope() {
        mScene.reset();
        sScene::spInstance = mSavedScene;
        sScene::setSelectionHooks(mSavedHooks);
        spMasks = nullptr;
    }
    ProjectionEffectFogScope(const ProjectionEffectFogScope&) = delete;
    ProjectionEffectFogScope& operator=(const ProjectionEffectFogScope&) = delete;

    std::vector<u32> masks;

private:
    // Static because the hooks are plain functions without captures and have no other way to reach
    // the object. Two of these scopes alive at once would therefore share one recorder.
    static inline std::vector<u32>* spMasks = nullptr;
    // The entries are matched to the structure's fields by position, so their order must not
    // change. Only the first one records; the others do nothing or answer false.
    static constexpr SceneSelectionHooks kHooks = {
        [](sScene*, cDraw*, u32 mask) { spMasks->push_back(mask); },
        [](sScene*, cDraw*, s32) { return false; },
        [](sScene*, cDraw*, u32, u32, u32, cUnit*) {},
        [](sScene*, cDraw*) {},
        [](sScene*) { return false; },
        [](sScene*, cDraw*, u32, u32, const f32*) {},
        [](sScene*, cDraw*, u32, u32, const f32*) {},
    };
    const SceneSelectionHooks* mSavedHooks;
    sScene* mSavedScene;
    std::unique_ptr<sScene> mScene;
};

TEST_F(ProjectionEffectDraw, TheTextureIsRenderedWithoutFog) {
    ProjectionEffectFogScope fog;
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mEffect.draw(&d());
    ASSERT_EQ(mProbe.seen.size(), 1u);
    // Compares the whole list: one selection must be made, with mask 0. An empty list would fail
    // too, since the fog in force for the caller's scene would then simply stay selected.
    EXPECT_EQ(fog.masks, std::vector<u32>{0u});
}

// The camera draws its units in pass 0 with the scene bound: entering the texture's camera pass,
// already the current one, must not rebind the scene's pass-0 targets over the caller's own, which
// the closing tag would then hand back.
TEST_F(ProjectionEffectDraw, DrawnInTheCamerasPassItHandsBackTheCallersOwnTarget) {
    const auto own = std::make_unique<nDraw::Texture>(640, 480, 1, 1, 39, 2, 0, nullptr, nullptr);
    const auto scenePass0 = std::make_unique<nDraw::Texture>(640, 480, 1, 1, 39, 2, 0, nullptr, nullptr);
    // The final comparison is between two view pointers, so both textures must really have one;
    // otherwise null could match null and the test would pass without proving anything.
    ASSERT_NE(own->mpRenderTargetViews, nullptr);
    ASSERT_NE(scenePass0->mpRenderTargetViews, nullptr);
    mScene.mpPassTargets[0][0] = scenePass0.get();
    // The pass is set before the scene is attached and the caller's own target is bound last, so
    // the context stands in pass 0 with a target that is not the scene's. Another order could
    // leave the scene's target bound from the start.
    d().setPass(0, false);
    d().mpScene = &mScene;
    d().setRenderTarget(own->mpRenderTargetViews[0], nullptr, 0);
    mEffect.setSwitch(uProjectionEffect::kDrawEffect, false);
    mEffect.draw(&d());

    ASSERT_EQ(mProbe.seen.size(), 1u);
    EXPECT_EQ(mProbe.seen[0].target, topLevel()) << "the texture is still drawn into";
    // The views of the two textures differ, so a rebind on entering the pass would show up here as
    // the scene's target, although the texture itself had been drawn correctly.
    EXPECT_EQ(d().mTarget.colour[0], own->mpRenderTargetViews[0]);
    EXPECT_EQ(d().mpScene, &mScene);
}

TEST_F(ProjectionEffectDraw, EachHalfDrawsOnlyWhenItsSwitchTheViewAndTheEffectAllowIt) {
    // Only the two expected counts have no default, so each row of the table names just the
    // condition in which it departs from a fully enabled draw in the main view.
    struct Case {
        const char* what;
        bool drawEffect = true;
        bool drawProjection = true;
        u16 viewMask = 1;
        bool asleep = false;
        f32 fade = 1.0f;
        bool list = true;
        bool texture = true;
        u32 inScene;
        u32 inTexture;
    };
    // The switches and the missing texture affect one half only, and so does the nested render,
    // which keeps the scene draw. Sleep, a fade of 0 and a missing list stop both halves.
    const Case cases[] = {
        {.what = "both", .inScene = 1, .inTexture = 1},
        {.what = "the effect only", .drawProjection = false, .inScene = 1, .inTexture = 0},
        {.what = "the texture only", .drawEffect = false, .inScene = 0, .inTexture = 1},
        {.what = "a nested render", .viewMask = 2, .inScene = 1, .inTexture = 0},
        {.what = "asleep", .asleep = true, .inScene = 0, .inTexture = 0},
        {.what = "faded out", .fade = 0.0f, .inScene = 0, .inTexture = 0},
        {.what = "without a list", .list = false, .inScene = 0, .inTexture = 0},
        {.what = "without a texture", .texture = false, .inScene = 1, .inTexture = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartRecording();
        // Everything a case can change is written on each pass, on or off, so nothing from the
        // previous case carries over.
        d().mViewMask = c.viewMask;
        mEffect.setSwitch(uProjectionEffect::kDrawEffect, c.drawEffect);
        mEffect.setSwitch(uProjectionEffect::kDrawProjection, c.drawProjection);
        mEffect.setFlag(uBaseEffect::kModeSleep, c.asleep);
        mEffect.mTransparency[0] = c.fade;
        mEffect.mpEffectList = c.list ? &mList : nullptr;
        // Assigned directly, like in the constructor: the fixture's texture takes no part in
        // reference counting, so the setter is not used.
        mEffect.mpRTTexture = c.texture ? &mTexture : nullptr;
        mEffect.draw(&d());
        EXPECT_EQ(drawsInto(topLevel()), c.inTexture);
        // The expected target view is taken from the device texture and exists even when the
        // effect has no texture, so the difference is a valid count of scene draws in every case.
        EXPECT_EQ(mProbe.seen.size() - drawsInto(topLevel()), c.inScene);
        // A skipped render must not leave an empty tag behind, so there are exactly as many tags
        // as texture renders.
        EXPECT_EQ(branches().size(), c.inTexture);
    }
}

TEST_F(ProjectionEffectDraw, TheProjectorDrawsAfterTheTextureAtItsMirroredPass) {
    // The projector's package entries and a scene depth for it to test against.
    mSource.setBlock(ProjectorParam::kConstants, 28, -7.0f);
    // The projector looks these entries up when it draws. They are placeholders with values of no
    // meaning to the test, which looks only at the resulting commands and their order.
    mSource.setBlock(ProjectorParam::kClipRect, 4);
    mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendNormal], 0x11);
    mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendAlternate], 0x22);
    mSource.setDepthStencil(ProjectorParam::kDepthState, 0x1);
    mSource.setRasterizer(ProjectorParam::kFullScreenRaster, 0);
    mSource.setRasterizer(ProjectorParam::kVolumeRaster, 0);
    restartRecording();
    mDepth.mWidth = 640;
    mDepth.mHeight = 480;
    mScene.mpDepthStencil = &mDepth;
    // Has to follow restartRecording, which builds a new context without this scene.
    d().mpScene = &mScene;

    // A projector 100 in front of the camera looking further down -z: its box is in view.
    mEffect.setViewPos({0.0f, 0.0f, -100.0f, 0.0f});
    mEffect.setViewDir({0.0f, 0.0f, -1.0f, 0.0f});
    // From z -100 looking along -z, near 10 and far 200 put the box between z -110 and z -300, in
    // front of the identity view, so the projector's draw is not dropped as out of sight.
    mEffect.setViewNear(10.0f);
    mEffect.setViewFar(200.0f);
    mEffect.setViewWidth(40.0f);
    mEffect.setViewHeight(30.0f);
    // Making the projector passes on the effect's texture and takes a reference to it. The
    // fixture's texture is not counted, so the field is null during that step and both pointers
    // are set by hand afterwards.
    mEffect.mpRTTexture = nullptr;
    mEffect.setProjectionTexture(true);
    // Set after the projector exists, so the value gets there through the forwarding setter. Pass
    // 5 differs from the default of 21, which makes a missed update visible in the key.
    mEffect.setDrawPass(5);
    mEffect.mpRTTexture = &mTexture;
    mEffect.getProjector()->mpTexture = &mTexture;
    mEffect.draw(&d());

    // Negative means not found. The asserts after the loop need that, because 0 is a valid key
    // index.
    s32 branch = -1, projection = -1;
    for (u32 k = 0; k < d().mTagNum; ++k) {
        if (typeOf(k) == DrawCommandType::Branch)
            branch = static_cast<s32>(k);
        if (typeOf(k) == DrawCommandType::IndexedDraw) {
            // The index still being -1 shows that this is the first indexed draw; a second one
            // would mean that the projector had been drawn twice.
            EXPECT_EQ(projection, -1) << "one projector draw";
            projection = static_cast<s32>(k);
        }
    }
    ASSERT_GE(branch, 0);
    ASSERT_GE(projection, 0) << "the projector drew nothing";
    // Keys are numbered in the order they were recorded, so the lower index shows that the texture
    // was rendered before the projector that casts it.
    EXPECT_LT(branch, projection);
    EXPECT_EQ(drawKeyPass(d().mpKeys[projection].key), 5u);
}

} // namespace projection_effect_test
