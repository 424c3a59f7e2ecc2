// The cube map unit: its targets and references, its centre, the property list, and what a face,
// a blurred level and the blend record.

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"

#include <array>
#include <cmath>
#include <cstring>

namespace env_map_unit_test {

using namespace env_map_test;

// A placed unit: its own matrix for every joint number.
class PlacedParent : public uCoord {
public:
    explicit PlacedParent(f32 x, f32 y, f32 z) {
        mWmat = identityMatrix();
        mWmat.m[3][0] = x;
        mWmat.m[3][1] = y;
        mWmat.m[3][2] = z;
        setBeFlag(kBeAlive);
    }
    Matrix44* getJointMatrix(s32) override { return &mWmat; }
};

class EnvMapUnitTest : public EnvMapDrawTest {
protected:
    ~EnvMapUnitTest() override { mUnit.reset(); }

    // A unit holding a cube of `size` texels and `levels` levels (the unit's reference only).
    void start(u32 size, u32 levels) {
        mUnit = std::make_unique<uEnvMap>();
        mUnit->mCameraTarget = false;
        rRenderTargetTexture* cube = makeCube(size, levels);
        mUnit->setCubeMap(cube);
        cResource::release(cube);
    }
    std::vector<Recorded> drawOnce() {
        restartRecording();
        mUnit->draw(&d());
        return recorded();
    }
    nDraw::Texture* output() const { return mUnit->mpCubeMap->getTexture(); }

    ScopedCubeResources mResources;
    std::unique_ptr<uEnvMap> mUnit;
};

TEST_F(EnvMapUnitTest, TheIntervalSetterKeepsAtLeastOneAndRestartsOnAChange) {
    start(16, 5);
    const struct {
        u32 value;
        u32 interval;
        u32 phase; // after the call; 9 marks a phase the call must leave alone
    } rows[] = {{4, 4, 3}, {4, 4, 9}, {0, 1, 0}, {1, 1, 9}, {0, 1, 0}, {7, 7, 6}};
    // 0 is compared before it becomes 1: set while the interval is 1 it still restarts.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        mUnit->mPhase = 9;
        mUnit->mCycleCount = 4;
        mUnit->setUpdateInterval(row.value);
        EXPECT_EQ(mUnit->getUpdateInterval(), row.interval);
        EXPECT_EQ(mUnit->mPhase, row.phase);
        EXPECT_EQ(mUnit->mCycleCount, row.phase == 9 ? 4u : 0u);
    }
}

TEST_F(EnvMapUnitTest, ACubeMakesTheFiveTargetsAtItsSizeAndLevelsAndRestartsTheSchedule) {
    start(32, 6);
    mUnit->setUpdateInterval(3);
    mUnit->mPhase = 0;
    mUnit->mFacesDone = 4;
    rRenderTargetTexture* second = makeCube(16, 5);
    mUnit->setCubeMap(second);
    EXPECT_EQ(mUnit->mPhase, 2u);
    EXPECT_EQ(mUnit->mFacesDone, 0u);

    const nDraw::Texture* face = mUnit->mpCubeMapFace;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getWidth(), 16u);
    EXPECT_EQ(face->getHeight(), 16u);
    EXPECT_EQ(face->getLevelCount(), 5u);
    EXPECT_EQ(face->getArrayCount(), 1u);
    EXPECT_EQ(face->getFormat(), 2u);
    EXPECT_EQ(face->mSharedTarget, 1u);
    const nDraw::Texture* depth = mUnit->mpCubeMapDepth;
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getWidth(), 16u);
    EXPECT_EQ(depth->getLevelCount(), 5u);
    EXPECT_EQ(depth->getFormat(), 15u);
    EXPECT_NE(depth->mpDepthStencilViews, nullptr);
    for (const nDraw::Texture* source : mUnit->mpCubeMapSource) {
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->getWidth(), 16u);
        EXPECT_EQ(source->getLevelCount(), 5u);
        EXPECT_EQ(source->getTextureType(), nDraw::Texture::kTypeCube);
        EXPECT_EQ(source->getFormat(), 39u);
        EXPECT_EQ(source->getMiscFlags() & 0x408008u, 0x408008u);
        EXPECT_EQ(source->mViewCount, 30u);
    }
    EXPECT_NE(mUnit->mpCubeMapSource[0], mUnit->mpCubeMapSource[1]);
    EXPECT_NE(mUnit->mpCubeMapSource[1], mUnit->mpCubeMapSource[2]);
    EXPECT_EQ(second->mRefCount, 2);
    // Another unit on a cube of the size shares the face target, and only that.
    uEnvMap other;
    other.setCubeMap(second);
    EXPECT_EQ(other.mpCubeMapFace->mpShareSource, mUnit->mpCubeMapFace);
    EXPECT_EQ(other.mpCubeMapDepth->mpShareSource, nullptr);
    EXPECT_EQ(other.mpCubeMapSource[0]->mpShareSource, nullptr);
    other.setCubeMap(nullptr);
    cResource::release(second);
}

TEST_F(EnvMapUnitTest, ClearingTheCubeKeepsTheTargetsAndDrawsNothing) {
    start(16, 5);
    nDraw::Texture* face = mUnit->mpCubeMapFace;
    nDraw::Texture* source = mUnit->mpCubeMapSource[2];
    mUnit->setCubeMap(nullptr);
    EXPECT_EQ(mUnit->getCubeMap(), nullptr);
    EXPECT_EQ(mUnit->mpCubeMapFace, face);
    EXPECT_EQ(mUnit->mpCubeMapSource[2], source);
    EXPECT_TRUE(drawOnce().empty());
    EXPECT_EQ(d().mTagNum, 0u);
}

TEST_F(EnvMapUnitTest, TheUnitHoldsOneReferenceOfItsCube) {
    rRenderTargetTexture* cube = makeCube(16, 5);
    {
        uEnvMap unit;
        unit.setCubeMap(cube);
        EXPECT_EQ(cube->mRefCount, 2);
        unit.setCubeMap(cube);
        EXPECT_EQ(cube->mRefCount, 2) << "the same cube again changes nothing";
    }
    EXPECT_EQ(cube->mRefCount, 1);
    cResource::release(cube);
}

TEST_F(EnvMapUnitTest, InitCreatesTheDefaultCubeOnlyWhenNoneIsSet) {
    mResources.mCreateSize = 8;
    mResources.mCreateLevels = 4;
    uEnvMap unit;
    unit.init();
    ASSERT_EQ(mResources.mCalls.size(), 1u);
    EXPECT_EQ(mResources.mCalls[0].path, "system\\texture\\PlEnvCube");
    EXPECT_EQ(mResources.mCalls[0].dti, &rRenderTargetTexture::sDTI);
    EXPECT_EQ(mResources.mCalls[0].flags, 1u);
    ASSERT_NE(unit.getCubeMap(), nullptr);
    EXPECT_EQ(unit.getCubeMap()->mRefCount, 1) << "the creation reference is given back";
    ASSERT_NE(unit.mpCubeMapFace, nullptr);
    EXPECT_EQ(unit.mpCubeMapFace->getWidth(), 8u);
    unit.init();
    EXPECT_EQ(mResources.mCalls.size(), 1u);

    mResources.mAnswer = false;
    uEnvMap without;
    without.init();
    EXPECT_EQ(without.getCubeMap(), nullptr);
    restartRecording();
    without.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
}

TEST_F(EnvMapUnitTest, ADeadParentIsDroppedAndTheNextCycleCentresOnTheOwnPoint) {
    start(8, 4);
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    auto parent = std::make_unique<PlacedParent>(100.0f, 0.0f, -50.0f);
    mUnit->setParent(parent.get());
    mUnit->move();
    drawOnce();
    EXPECT_EQ(mUnit->mWorldCenter.x, 101.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, -47.0f);

    // A parent being killed is dropped as surely as one that is gone.
    parent->setBeFlag(cUnit::kBeKill);
    mUnit->move();
    EXPECT_EQ(mUnit->getParent(), nullptr);
    EXPECT_TRUE(mUnit->mpParent.empty());
    EXPECT_EQ(mUnit->mWorldCenter.x, 101.0f) << "kept until a cycle ends";

    // The faces of this cycle still look from where the last one put the centre.
    const std::vector<Recorded> frame = drawOnce();
    u32 clears = 0;
    for (const Recorded& r : frame)
        if (r.type == DrawCommandType::Clear) {
            ++clears;
            ASSERT_EQ(r.carried.size(), kCarried);
            const f32* view = blockOf(r.carried[kViewBlock]);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view[16], 101.0f); // the eye
            EXPECT_EQ(view[18], -47.0f);
        }
    EXPECT_EQ(clears, 6u);
    EXPECT_EQ(mUnit->mWorldCenter.x, 1.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, 3.0f);

    auto gone = std::make_unique<PlacedParent>(5.0f, 0.0f, 0.0f);
    mUnit->setParent(gone.get());
    gone.reset();
    mUnit->move();
    EXPECT_TRUE(mUnit->mpParent.empty());
}

TEST_F(EnvMapUnitTest, TheCameraTargetCentresOnThePointTheViewLooksAt) {
    start(8, 4);
    mUnit->mCameraTarget = true;
    mUnit->mCenterPos = Vector3{7.0f, 7.0f, 7.0f, 0.0f};
    const Vector3 eye{10.0f, 20.0f, 0.0f, 0.0f};
    const Matrix44 view =
        makeLookAtRH(eye, Vector3{10.0f, 20.0f, 1.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 1.0f);
    const s32 rect[4] = {0, 0, 64, 64};
    restartRecording();
    d().setViewProjection(&view, &projection, rect, 250.0f);
    mUnit->draw(&d());
    EXPECT_NEAR(mUnit->mWorldCenter.x, 10.0f, 1e-4);
    EXPECT_NEAR(mUnit->mWorldCenter.y, 20.0f, 1e-4);
    EXPECT_NEAR(mUnit->mWorldCenter.z, 250.0f, 1e-3);
}

TEST_F(EnvMapUnitTest, AShiftMovesTheOwnPointOnlyWithoutAParent) {
    start(8, 4);
    mUnit->mCenterPos = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    mUnit->mWorldCenter = Vector3{2.0f, 2.0f, 2.0f, 0.0f};
    Vector3 offset{10.0f, 0.0f, -10.0f, 0.0f};
    Vector3 origin{};
    mUnit->shiftOrigin(offset, origin);
    EXPECT_EQ(mUnit->mCenterPos.x, 11.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, -8.0f);
    PlacedParent parent(0.0f, 0.0f, 0.0f);
    mUnit->setParent(&parent);
    mUnit->shiftOrigin(offset, origin);
    EXPECT_EQ(mUnit->mCenterPos.x, 11.0f);
    EXPECT_EQ(mUnit->mWorldCenter.x, 22.0f);
    mUnit->setParent(nullptr);
}

TEST_F(EnvMapUnitTest, EachFaceIsClearedRenderedAndCopiedIntoLevelZeroOfItsFace) {
    start(16, 5);
    mUnit->mBkColor = ColorRgba8{255, 51, 0, 102};
    std::vector<const Recorded*> clears, copies;
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame) {
        if (r.type == DrawCommandType::Clear)
            clears.push_back(&r);
        else if (techniqueIndex(r) == TestDrawSource::kUtilityTechniqueIndex &&
                 r.carried[kCopySource] == reinterpret_cast<uintptr_t>(mUnit->mpCubeMapFace) &&
                 r.tags.size() == 2)
            copies.push_back(&r);
    }
    ASSERT_EQ(clears.size(), 6u);
    ASSERT_EQ(copies.size(), 6u);
    for (u32 f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(clears[f]->tags, (std::vector<std::string>{"EnvCube", "EnvCube"}));
        EXPECT_EQ(clears[f]->target, view(mUnit->mpCubeMapFace, 0));
        EXPECT_EQ(clears[f]->depth, mUnit->mpCubeMapDepth->mpDepthStencilViews[0]);
        const f32 expected[4] = {1.0f, 0.2f, 0.0f, 0.4f};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_NEAR(clears[f]->clear->colour[i], expected[i], 1e-6);
        EXPECT_EQ(copies[f]->target, view(output(), f * 5));
        const s32 rect[4] = {0, 0, 16, 16};
        EXPECT_EQ(std::memcmp(copies[f]->viewport, rect, sizeof rect), 0);
        EXPECT_EQ(copies[f]->carried[kCopyOutput], d().mpDefaultParams[RD::kCopyOutput].value);
    }
}

// The faces' axes and their cameras' up vectors, +X, -X, +Y, -Y, +Z, -Z.
const Vector3 kAxes[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                          {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
const Vector3 kUps[6] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};

// The face's up vector turned by `degrees` about the face axis (Rodrigues), in double precision.
std::array<double, 3> turned(const Vector3& axis, const Vector3& up, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double k[3] = {axis.x, axis.y, axis.z};
    const double v[3] = {up.x, up.y, up.z};
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    std::array<double, 3> out{};
    for (u32 i = 0; i < 3; ++i)
        out[i] = v[i] * std::cos(a) + cross[i] * std::sin(a) + k[i] * dot * (1.0 - std::cos(a));
    return out;
}

// The kernel spread of power p: 0.25 sqrt(1 / x - 1) with x = 0.125^(1/p).
double spread(double p) {
    return 0.25 * std::sqrt(1.0 / std::pow(0.125, 1.0 / p) - 1.0);
}

TEST_F(EnvMapUnitTest, EachLevelIsBlurredByFourTurnsOfEveryFaceAndCopiedBack) {
    start(16, 5);
    std::vector<const Recorded*> blurs, copiesBack;
    const std::vector<Recorded> frame = drawOnce();
    for (size_t i = 0; i < frame.size(); ++i)
        if (frame[i].type == DrawCommandType::Draw &&
            techniqueIndex(frame[i]) == (EP::kCubeTechnique & 0xFFFu) &&
            techniquePass(frame[i]) == EP::kBlurPass) {
            blurs.push_back(&frame[i]);
            ASSERT_LT(i + 1, frame.size());
            copiesBack.push_back(&frame[i + 1]);
        }
    ASSERT_EQ(blurs.size(), 4u * 24u);
    for (u32 level = 1; level <= 4; ++level)
        for (u32 step = 0; step < 4; ++step)
            for (u32 f = 0; f < 6; ++f) {
                SCOPED_TRACE(testing::Message() << "level " << level << " turn " << step << " face " << f);
                const Recorded& blur = *blurs[(level - 1) * 24 + step * 6 + f];
                const double power = 4096.0 * std::pow(2.0, 1.0 - level);
                EXPECT_EQ(blur.target, view(mUnit->mpCubeMapFace, level));
                EXPECT_EQ(blur.viewport[2], static_cast<s32>(16u >> level));
                EXPECT_EQ(textureOf(blur.carried[kCubeTexture]), output());
                const f32* block = blockOf(blur.carried[kCubeBlock]);
                ASSERT_NE(block, nullptr);
                const std::array<double, 3> up = turned(kAxes[f], kUps[f], 45.0 * step);
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_NEAR(block[i], up[i], 1e-6);
                // 1 / x - 1 loses digits in single precision as x nears 1.
                EXPECT_NEAR(block[3], spread(power), 3e-4 * spread(power));
                EXPECT_EQ(block[4], static_cast<f32>(power));
                EXPECT_EQ(block[5], static_cast<f32>(step == 0 ? level - 1 : level));
                const auto* corners = reinterpret_cast<const f32*>(blur.vertices);
                ASSERT_EQ(blur.count, 4u);
                // The first corner (-1, 1) looks along the face's top-left cube direction.
                EXPECT_EQ(corners[0], -1.0f);
                EXPECT_EQ(corners[1], 1.0f);
                const f32 dirDot =
                    corners[2] * kAxes[f].x + corners[3] * kAxes[f].y + corners[4] * kAxes[f].z;
                EXPECT_EQ(dirDot, 1.0f);

                const Recorded& back = *copiesBack[(level - 1) * 24 + step * 6 + f];
                EXPECT_EQ(back.target, view(output(), f * 5 + level));
                EXPECT_EQ(back.carried[kCopySource], reinterpret_cast<uintptr_t>(mUnit->mpCubeMapFace));
                EXPECT_EQ(back.carried[kCopyOutput], d().mpDefaultParams[EP::kCopyMipOutput & 0xFFFu].value);
            }
    // Spreads at the powers the levels start from.
    EXPECT_NEAR(spread(4096.0), 0.005634, 1e-6);
    EXPECT_NEAR(spread(2048.0), 0.007968, 1e-6);
}

TEST_F(EnvMapUnitTest, ThePowerIsHeldAtOneForTheLowLevels) {
    start(16, 5);
    mUnit->mCubicBlurPow = 2.0f;
    std::vector<f32> powers; // of each level's first quad
    u32 quads = 0;
    for (const Recorded& r : drawOnce())
        if (techniqueIndex(r) == (EP::kCubeTechnique & 0xFFFu) && techniquePass(r) == EP::kBlurPass)
            if (quads++ % 24 == 0) {
                const f32* block = blockOf(r.carried[kCubeBlock]);
                ASSERT_NE(block, nullptr);
                powers.push_back(block[4]);
            }
    const std::vector<f32> perLevel = {2.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(powers.size(), 4u);
    EXPECT_EQ(powers, perLevel);
    EXPECT_NEAR(spread(1.0), 0.6614, 1e-4);
}

TEST_F(EnvMapUnitTest, TheBlendCoversEveryFaceAndLevelOfTheOutput) {
    start(8, 4);
    mUnit->setUpdateInterval(2);
    std::vector<const Recorded*> blends;
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame)
        if (techniqueIndex(r) == (EP::kCubeTechnique & 0xFFFu) && techniquePass(r) == EP::kBlendPass)
            blends.push_back(&r);
    ASSERT_EQ(blends.size(), 24u);
    for (u32 f = 0; f < 6; ++f)
        for (u32 level = 0; level < 4; ++level) {
            SCOPED_TRACE(testing::Message() << "face " << f << " level " << level);
            const Recorded& r = *blends[f * 4 + level];
            EXPECT_EQ(r.target, view(output(), f * 4 + level));
            EXPECT_EQ(r.viewport[2], static_cast<s32>(8u >> level));
            EXPECT_EQ(r.viewport[3], static_cast<s32>(8u >> level));
            const f32* block = blockOf(r.carried[kCubeBlock]);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[5], static_cast<f32>(level));
            EXPECT_EQ(block[6], 0.5f);
            EXPECT_EQ(block[0], -1.0f) << "the other floats keep their defaults";
            ASSERT_EQ(r.count, 4u);
            const auto* corners = reinterpret_cast<const f32*>(r.vertices);
            // Each corner (x, y) looks along axis + x right + y up of the face's camera, its right
            // being up x axis as a left-handed look-at has it.
            const Vector3& a = kAxes[f];
            const Vector3& u = kUps[f];
            const f32 right[3] = {u.y * a.z - u.z * a.y, u.z * a.x - u.x * a.z, u.x * a.y - u.y * a.x};
            const f32 clip[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            for (u32 k = 0; k < 4; ++k) {
                const f32* corner = corners + 5 * k;
                EXPECT_EQ(corner[0], clip[k][0]);
                EXPECT_EQ(corner[1], clip[k][1]);
                const f32 expected[3] = {a.x + clip[k][0] * right[0] + clip[k][1] * u.x,
                                         a.y + clip[k][0] * right[1] + clip[k][1] * u.y,
                                         a.z + clip[k][0] * right[2] + clip[k][1] * u.z};
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_EQ(corner[2 + i], expected[i]) << "corner " << k;
            }
        }
}

TEST_F(EnvMapUnitTest, TheSceneFollowsTheRenderSystemsFlagAndTheFacesRenderThroughIt) {
    start(16, 5);
    const u32 saved = mRender->getSceneAttribute();
    mRender->mSceneAttribute = saved | 0x4000u;
    mUnit->prepareDraw();
    EXPECT_TRUE(mUnit->getSceneEnable());
    ASSERT_NE(mUnit->mpScene, nullptr);
    // The faces are rendered through the scene and copied from its colour target.
    const nDraw::Texture* sceneColour = mUnit->mpScene->mpRTMainTarget;
    ASSERT_NE(sceneColour, nullptr);
    std::vector<const nDraw::RenderTargetView*> copied;
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Draw &&
            r.carried[kCopySource] == reinterpret_cast<uintptr_t>(sceneColour)) {
            EXPECT_EQ(r.tags, (std::vector<std::string>{"EnvCube", "SceneEnv"}));
            copied.push_back(r.target);
        }
    ASSERT_EQ(copied.size(), 6u);
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(copied[f], view(output(), f * 5));

    mRender->mSceneAttribute = saved & ~0x4000u;
    mUnit->prepareDraw();
    EXPECT_FALSE(mUnit->getSceneEnable());
    EXPECT_EQ(mUnit->mpScene, nullptr);
    mRender->mSceneAttribute = saved;
}

TEST(EnvMapProperties, TheListInOrderWithItsAttributes) {
    uEnvMap unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    struct Entry {
        std::string name;
        u32 type;
        u32 flags;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    bool own = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        own = own || std::string(p->mName) == "Render";
        if (own)
            entries.push_back({p->mName, p->type(), p->attributes() << 16});
    }
    using T = PropertyType;
    auto e = [](const char* name, T type, u32 flags = 0) {
        return Entry{name, static_cast<u32>(type), flags};
    };
    const u32 resource = entries.size() > 16 ? entries[16].type : 0;
    const std::vector<Entry> expected = {
        e("Render", T::Group, 0x60000),
        e("mCenterPos", T::Vector3),
        e("mCameraTarget", T::Bool),
        e("mNear", T::F32),
        e("mFar", T::F32),
        e("mBkColor", T::Color),
        e("mFogEnable", T::Bool),
        e("mTimeSharedRendering", T::Bool, 0x800000),
        e("mMSAA", T::U32),
        e("mUpdateInterval", T::U32, 0x800000),
        e("mpParent", T::ClassRef, 0x900000),
        e("mParentNo", T::U32),
        e("", T::GroupEnd, 0x20000),
        e("Filter", T::Group, 0x60000),
        e("mCubicBlurPow", T::F32),
        e("", T::GroupEnd, 0x20000),
        Entry{"mpCubeMap", resource, 0x800000},
        e("mpCubeMapFace", T::ClassRef, 0x20000),
        e("mpCubeMapSource", T::ClassRef, 0x220000),
        e("mSceneEnable", T::Bool, 0x830000),
        e("mpScene", T::ClassRef, 0x20000),
    };
    EXPECT_EQ(entries, expected);
    EXPECT_STREQ(list.findByName("mpCubeMap")->getTypeName(), "custom");
    // Through the accessors: the interval setter's rule holds for property writes.
    list.findByName("mUpdateInterval")->setU32(0);
    EXPECT_EQ(unit.getUpdateInterval(), 1u);
    list.findByName("mUpdateInterval")->setU32(5);
    EXPECT_EQ(unit.mPhase, 4u);
}

} // namespace env_map_unit_test
