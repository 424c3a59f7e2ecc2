// The cube map unit: its targets and references, its centre, the property list, and what a face,
// a blurred level and the blend record.

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/env_map_local.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"
#include "tests/support/property_listing.h"

#include <array>
#include <cmath>
#include <cstring>

namespace env_map_unit_test {

using namespace env_map_test;

// A placed unit: its own matrix for every joint number.
class PlacedParent : public uCoord {
public:
    // Points are carried as row vectors, so the translation belongs in row 3: with an identity
    // upper part a point p ends at p + (x, y, z). The alive flag is set here so that the unit
    // counts as live until a test sets kBeKill or destroys it.
    explicit PlacedParent(f32 x, f32 y, f32 z) {
        mWmat = identityMatrix();
        mWmat.m[3][0] = x;
        mWmat.m[3][1] = y;
        mWmat.m[3][2] = z;
        setBeFlag(kBeAlive);
    }
    explicit PlacedParent(const Matrix44& joint) {
        mWmat = joint;
        setBeFlag(kBeAlive);
    }
    // The pointer is to the member itself, so it is valid only while this object lives. The joint
    // number is ignored, which lets tests leave the unit's own joint number at its default.
    Matrix44* getJointMatrix(s32) override { return &mWmat; }
};

// Each test draws one unit through the recording fixture and then checks the recorded commands
// against the unit's targets. start gives the unit its cube, drawOnce records a single frame, and
// output names the texture that frame writes into.
class EnvMapUnitTest : public EnvMapDrawTest {
protected:
    // The unit releases its cube and targets here, while mResources and the base fixture still
    // exist. Declaring mUnit after mResources keeps the same order for member destruction, so the
    // two should not be swapped.
    ~EnvMapUnitTest() override { mUnit.reset(); }

    // A unit holding a cube of `size` texels and `levels` levels (the unit's reference only).
    void start(u32 size, u32 levels) {
        // Calling start again replaces the earlier unit, which frees its targets and its cube
        // reference. The table tests that need a fresh unit per row rely on this.
        mUnit = std::make_unique<uEnvMap>();
        // With the camera target off, the centre comes from mCenterPos and the parent, so the
        // tests can predict it without setting a view.
        mUnit->mCameraTarget = false;
        rRenderTargetTexture* cube = makeCube(size, levels);
        mUnit->setCubeMap(cube);
        // makeCube hands over one reference and setCubeMap takes another. Giving back the first
        // leaves the count at 1, so the cube dies with the unit or when another cube is set.
        cResource::release(cube);
    }
    // The recording restarts first, so the result holds this frame alone. It is returned by value:
    // a test that keeps pointers to its entries must first store the vector in a named local,
    // while a loop that only reads entries can run over the temporary.
    std::vector<Recorded> drawOnce() {
        restartRecording();
        mUnit->draw(&d());
        return recorded();
    }
    // This needs a unit with a cube set, since it goes through mpCubeMap unchecked.
    nDraw::Texture* output() const { return mUnit->mpCubeMap->getTexture(); }

    ScopedCubeResources mResources;
    std::unique_ptr<uEnvMap> mUnit;
};

// The rows run in order on one unit, and each is compared with the interval the row before it
// left. A change restarts the phase at interval - 1, so 4 gives 3, 7 gives 6 and 1 gives 0; the
// next draw is then the last of a cycle. Reordering the rows changes the expected phases.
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
        // The phase 9 lies above what these intervals can restart to (6 at most), so finding it
        // again proves the call left the schedule alone. The cycle count of 4 serves the same end.
        mUnit->mPhase = 9;
        mUnit->mCycleCount = 4;
        mUnit->setUpdateInterval(row.value);
        EXPECT_EQ(mUnit->getUpdateInterval(), row.interval);
        EXPECT_EQ(mUnit->mPhase, row.phase);
        EXPECT_EQ(mUnit->mCycleCount, row.phase == 9 ? 4u : 0u);
    }
}

// The second cube differs from the first in both size and level count, so targets kept from the 32
// texel cube would fail the checks.
TEST_F(EnvMapUnitTest, ACubeMakesTheFiveTargetsAtItsSizeAndLevelsAndRestartsTheSchedule) {
    start(32, 6);
    mUnit->setUpdateInterval(3);
    // This puts the schedule in the middle of a cycle, with four faces done. Setting the new cube
    // must discard that progress and return the phase to 3 - 1 = 2.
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
    EXPECT_EQ(face->getMiscFlags() & 0xFFu, 0u) << "made with no flags";
    // A face target is marked as shareable because its contents are needed only until they are
    // copied out. The second unit further down shows the sharing.
    EXPECT_EQ(face->mSharedTarget, 1u);
    const nDraw::Texture* depth = mUnit->mpCubeMapDepth;
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getWidth(), 16u);
    EXPECT_EQ(depth->getLevelCount(), 5u);
    EXPECT_EQ(depth->getFormat(), 15u);
    EXPECT_EQ(depth->getArrayCount(), 1u);
    EXPECT_EQ(depth->getMiscFlags() & 0xFFu, 0u) << "made with no flags";
    EXPECT_NE(depth->mpDepthStencilViews, nullptr);
    for (const nDraw::Texture* source : mUnit->mpCubeMapSource) {
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->getWidth(), 16u);
        EXPECT_EQ(source->getLevelCount(), 5u);
        EXPECT_EQ(source->getTextureType(), nDraw::Texture::kTypeCube);
        EXPECT_EQ(source->getFormat(), 39u);
        EXPECT_EQ(source->getMiscFlags() & 0x408008u, 0x408008u);
        EXPECT_EQ(source->getMiscFlags() & 0xFFu, 0x08u) << "of the low flags only the cube's";
        // There is one view per face and level: 6 faces of 5 levels make 30.
        EXPECT_EQ(source->mViewCount, 30u);
    }
    EXPECT_NE(mUnit->mpCubeMapSource[0], mUnit->mpCubeMapSource[1]);
    EXPECT_NE(mUnit->mpCubeMapSource[1], mUnit->mpCubeMapSource[2]);
    // One reference is this test's and one is the unit's.
    EXPECT_EQ(second->mRefCount, 2);
    // Another unit on a cube of the size shares the face target, and only that.
    uEnvMap other;
    other.setCubeMap(second);
    EXPECT_EQ(other.mpCubeMapFace->mpShareSource, mUnit->mpCubeMapFace);
    EXPECT_EQ(other.mpCubeMapDepth->mpShareSource, nullptr);
    EXPECT_EQ(other.mpCubeMapSource[0]->mpShareSource, nullptr);
    // The second unit gives up its reference before the test gives up its own, which leaves the
    // first unit as the holder.
    other.setCubeMap(nullptr);
    cResource::release(second);
}

// The scratch targets are compared by address, so a unit that freed and remade them would normally
// be caught. Drawing without a cube must not open even a tag, which is why the tag count is
// checked as well as the empty recording.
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
        // The inner scope ends the unit's life while the test still holds the cube, so the fall
        // from 2 to 1 can be read from a live object.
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
    // The unit now has a cube, so a second init must not ask for another one; the call count stays
    // at 1.
    unit.init();
    EXPECT_EQ(mResources.mCalls.size(), 1u);

    // From here creation fails. init must then leave the cube null, and the draw after it must do
    // nothing instead of using a missing cube.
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
    // The centre is the own point carried by the parent's matrix: 1 + 100 = 101 in x and 3 - 50 =
    // -47 in z. A new unit's interval lets a single draw finish a cycle, so the centre is set
    // after the first drawOnce.
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    auto parent = std::make_unique<PlacedParent>(100.0f, 0.0f, -50.0f);
    mUnit->setParent(parent.get());
    mUnit->move();
    drawOnce();
    EXPECT_EQ(mUnit->mWorldCenter.x, 101.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, -47.0f);

    // A parent being killed is dropped as surely as one that is gone.
    parent->setBeFlag(cUnit::kBeKill);
    // move is where the parent is checked. It drops the reference but does not touch the centre,
    // because the faces of a cycle must all be taken from one point.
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
    // Counting the clears guards the checks inside the loop, which would pass unnoticed if no face
    // were drawn.
    EXPECT_EQ(clears, 6u);
    // Only after this frame's faces were recorded does the centre go to the own point, now without
    // the parent's offset.
    EXPECT_EQ(mUnit->mWorldCenter.x, 1.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, 3.0f);

    auto gone = std::make_unique<PlacedParent>(5.0f, 0.0f, 0.0f);
    mUnit->setParent(gone.get());
    // The parent is destroyed while the unit still refers to it. After move the reference must
    // read as empty, not point at freed memory.
    gone.reset();
    mUnit->move();
    EXPECT_TRUE(mUnit->mpParent.empty());
}

TEST_F(EnvMapUnitTest, TheCameraTargetCentresOnThePointTheViewLooksAt) {
    start(8, 4);
    mUnit->mCameraTarget = true;
    // These values must not show up in the result: with the camera target on, the own point plays
    // no part.
    mUnit->mCenterPos = Vector3{7.0f, 7.0f, 7.0f, 0.0f};
    const Vector3 eye{10.0f, 20.0f, 0.0f, 0.0f};
    const Matrix44 view =
        makeLookAtRH(eye, Vector3{10.0f, 20.0f, 1.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 1.0f);
    const s32 rect[4] = {0, 0, 64, 64};
    restartRecording();
    // The last argument is the distance from the eye to the point looked at. The eye is at (10,
    // 20, 0) and looks along +Z, so a distance of 250 puts the centre at (10, 20, 250).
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
    // Without a parent the own point is a world position and has to move with the origin: 1 + 10 =
    // 11. The current centre moves too, from 2 to -8 in z.
    EXPECT_EQ(mUnit->mCenterPos.x, 11.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, -8.0f);
    PlacedParent parent(0.0f, 0.0f, 0.0f);
    mUnit->setParent(&parent);
    // With a parent the own point is relative to the parent's joint, so it stays at 11. The centre
    // is still a world position and moves again: 2 + 10 + 10 = 22.
    mUnit->shiftOrigin(offset, origin);
    EXPECT_EQ(mUnit->mCenterPos.x, 11.0f);
    EXPECT_EQ(mUnit->mWorldCenter.x, 22.0f);
    // The parent is a local and is destroyed before the unit, so it is detached first.
    mUnit->setParent(nullptr);
}

TEST_F(EnvMapUnitTest, EachFaceIsClearedRenderedAndCopiedIntoLevelZeroOfItsFace) {
    start(16, 5);
    // The channels become floats by division by 255: 51 gives 0.2 and 102 gives 0.4. Four
    // different values expose a swapped channel.
    mUnit->mBkColor = ColorRgba8{255, 51, 0, 102};
    std::vector<const Recorded*> clears, copies;
    // The frame is kept in a local because clears and copies point into it.
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame) {
        // Blur results are also copied from the face target with the utility technique. Having two
        // open tags is what tells a face's copy from those.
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
        // The output's views run face by face, each with its 5 levels, so level 0 of face f is
        // view 5f; face 2 starts at view 10.
        EXPECT_EQ(copies[f]->target, view(output(), f * 5));
        const s32 rect[4] = {0, 0, 16, 16};
        EXPECT_EQ(std::memcmp(copies[f]->viewport, rect, sizeof rect), 0);
        EXPECT_EQ(copies[f]->carried[kCopyOutput], d().mpDefaultParams[RD::kCopyOutput].value);
    }
}

// The faces' axes and their cameras' up vectors, +X, -X, +Y, -Y, +Z, -Z.
const Vector3 kAxes[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                          {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
// The Y faces look along the Y axis, so Y cannot be their up vector as well; they use -Z and +Z
// instead.
const Vector3 kUps[6] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};

// The face's up vector turned by `degrees` about the face axis (Rodrigues), in double precision.
std::array<double, 3> turned(const Vector3& axis, const Vector3& up, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double k[3] = {axis.x, axis.y, axis.z};
    const double v[3] = {up.x, up.y, up.z};
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    // The up vectors used here are perpendicular to their axes, so this is 0 and the last term
    // drops out. For +X with up +Y, a turn of 90 degrees gives the cross product (0, 0, 1).
    const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    std::array<double, 3> out{};
    for (u32 i = 0; i < 3; ++i)
        out[i] = v[i] * std::cos(a) + cross[i] * std::sin(a) + k[i] * dot * (1.0 - std::cos(a));
    return out;
}

// The kernel spread of power p: 0.25 sqrt(1 / x - 1) with x = 0.125^(1/p).
double spread(double p) {
    // A higher power gives a narrower kernel. At p = 1, x is 0.125, 1 / x - 1 is 7 and the result
    // is 0.25 * 2.6458 = 0.6614; at p = 4096 it is only about 0.0056.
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
            // The copy back is expected as the very next command, so each blur is paired with its
            // successor. A command recorded between them would make the target checks below fail.
            copiesBack.push_back(&frame[i + 1]);
        }
    // Level 0 holds the rendered faces and is not blurred. Levels 1 to 4, with 4 turns of 6 faces
    // each, give 96 quads.
    ASSERT_EQ(blurs.size(), 4u * 24u);
    for (u32 level = 1; level <= 4; ++level)
        for (u32 step = 0; step < 4; ++step)
            for (u32 f = 0; f < 6; ++f) {
                SCOPED_TRACE(testing::Message() << "level " << level << " turn " << step << " face " << f);
                // The quads come level by level, then turn by turn, then face by face. Level 2,
                // turn 1, face 3 is entry 24 + 6 + 3 = 33.
                const Recorded& blur = *blurs[(level - 1) * 24 + step * 6 + f];
                // The power starts at 4096 for level 1 and halves with each level: 2048 at level 2
                // and 512 at level 4.
                const double power = 4096.0 * std::pow(2.0, 1.0 - level);
                EXPECT_EQ(blur.target, view(mUnit->mpCubeMapFace, level));
                EXPECT_EQ(blur.viewport[2], static_cast<s32>(16u >> level));
                // The blur reads the output cube and writes the face target, since a texture
                // cannot be read and rendered to at once. This is why each quad needs a copy back.
                EXPECT_EQ(textureOf(blur.carried[kCubeTexture]), output());
                const f32* block = blockOf(blur.carried[kCubeBlock]);
                ASSERT_NE(block, nullptr);
                const std::array<double, 3> up = turned(kAxes[f], kUps[f], 45.0 * step);
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_NEAR(block[i], up[i], 1e-6);
                // 1 / x - 1 loses digits in single precision as x nears 1.
                EXPECT_NEAR(block[3], spread(power), 3e-4 * spread(power));
                EXPECT_EQ(block[4], static_cast<f32>(power));
                // The first turn reads the next larger level and the later turns read the level
                // being built, so their blurs add up. Level 3 reads levels 2, 3, 3, 3. This works
                // only because each result is copied back before the next turn.
                EXPECT_EQ(block[5], static_cast<f32>(step == 0 ? level - 1 : level));
                const auto* corners = reinterpret_cast<const f32*>(blur.vertices);
                ASSERT_EQ(blur.count, 4u);
                // The first corner (-1, 1) looks along the face's top-left cube direction.
                EXPECT_EQ(corners[0], -1.0f);
                EXPECT_EQ(corners[1], 1.0f);
                // A vertex is five floats: the clip position, then a cube direction. The
                // directions are not normalised, so their part along the face axis is exactly 1.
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
    // Halving per level gives 2, 1, 0.5 and 0.25. The last two are raised to 1, so the expected
    // list ends in 1, 1, 1.
    mUnit->mCubicBlurPow = 2.0f;
    std::vector<f32> powers; // of each level's first quad
    u32 quads = 0;
    // The frame is a temporary that ends with the loop, so the powers are kept by value and no
    // pointer to an entry is stored.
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
    // The blend is needed only when the update is spread over several frames. An interval of 2
    // brings it in, and the weight checked below is 0.5.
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
            // The blend goes through all levels of a face before the next face, unlike the blur,
            // which goes through the faces within a level. Face 2, level 1 is entry 9 here.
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
            // This is up x axis. For +X with up +Y it gives (0, 0, -1), so the corner (-1, 1)
            // looks along (1, 0, 0) + (0, 0, 1) + (0, 1, 0) = (1, 1, 1).
            const f32 right[3] = {u.y * a.z - u.z * a.y, u.z * a.x - u.x * a.z, u.x * a.y - u.y * a.x};
            const f32 clip[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            for (u32 k = 0; k < 4; ++k) {
                const f32* corner = corners + 5 * k;
                EXPECT_EQ(corner[0], clip[k][0]);
                EXPECT_EQ(corner[1], clip[k][1]);
                const f32 expected[3] = {a.x + clip[k][0] * right[0] + clip[k][1] * u.x,
                                         a.y + clip[k][0] * right[1] + clip[k][1] * u.y,
                                         a.z + clip[k][0] * right[2] + clip[k][1] * u.z};
                // All components are sums of 0 and 1 or -1, which floats hold exactly, so no
                // tolerance is needed.
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_EQ(corner[2 + i], expected[i]) << "corner " << k;
            }
        }
}

TEST_F(EnvMapUnitTest, TheSceneFollowsTheRenderSystemsFlagAndTheFacesRenderThroughIt) {
    start(16, 5);
    const u32 saved = mRender->getSceneAttribute();
    // The bit is set whatever state the render system was in, and the saved value is put back at
    // the end because the render system is shared with other code in the test.
    mRender->mSceneAttribute = saved | 0x4000u;
    // prepareDraw compares the unit with the render system's flag and makes or frees the scene to
    // match. The draw itself then works with whatever scene is there.
    mUnit->prepareDraw();
    EXPECT_TRUE(mUnit->getSceneEnable());
    ASSERT_NE(mUnit->mpScene, nullptr);
    // The configuration of the environment views at the cube's size.
    const nDraw::Scene& scene = *mUnit->mpScene;
    EXPECT_EQ(scene.mAttributes, 0x4010u);
    EXPECT_EQ(scene.mHDREmphasis, 0.0f);
    EXPECT_EQ(scene.mClearColor, 0u);
    EXPECT_EQ(scene.mColorType, 2u);
    EXPECT_EQ(scene.mLightAccumulationCount, 1u);
    EXPECT_EQ(scene.mLightAccumulationFormat, 1u);
    EXPECT_EQ(scene.mTransparentLightingMode, 0u);
    // The faces are rendered through the scene and copied from its colour target.
    const nDraw::Texture* sceneColour = scene.mpRTMainTarget;
    ASSERT_NE(sceneColour, nullptr);
    EXPECT_EQ(sceneColour->getWidth(), 16u);
    EXPECT_EQ(sceneColour->getHeight(), 16u);
    std::vector<const nDraw::RenderTargetView*> copied;
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Draw &&
            r.carried[kCopySource] == reinterpret_cast<uintptr_t>(sceneColour)) {
            EXPECT_EQ(r.tags, (std::vector<std::string>{"EnvCube", "SceneEnv"}));
            // The scene opens in pass 0 after the face's own sort value; the copy is in pass 23.
            EXPECT_EQ(passOf(r.tagKeys[1]), 0u);
            EXPECT_EQ(sortValueOf(r.tagKeys[1]), 100u);
            EXPECT_EQ(passOf(r.key), 23u);
            EXPECT_EQ(sortValueOf(r.key), 100u);
            EXPECT_EQ(targetBinding(r.targetFlags), 0u);
            copied.push_back(r.target);
        }
    // The loop selects copies by their source, the scene's colour target. Six of them show that
    // every face went through the scene, and the order of targets shows that each landed in level
    // 0 of its own face.
    ASSERT_EQ(copied.size(), 6u);
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(copied[f], view(output(), f * 5));

    // Clearing the flag must also free the scene, not merely switch it off.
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
    using Entry = ListedProperty;
    const std::vector<Entry> entries = listedPropertiesFrom(list, "Render");
    using T = PropertyType;
    const auto e = listedProperty;
    // The type number of the cube entry is taken from the list itself, so the comparison below
    // cannot check it; the type name is checked separately. Entry 16 is mpCubeMap. The size test
    // avoids reading past a short list, which then fails the comparison.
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

TEST_F(EnvMapUnitTest, TheParentsWholeJointMatrixCarriesTheOwnPoint) {
    start(8, 4);
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    // Every element distinct, so that each of x, y, z must come from its own column.
    Matrix44 joint{};
    const f32 rows[4][3] = {{2, 3, 5}, {7, 11, 13}, {17, 19, 23}, {100, 200, 300}};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            joint.m[r][c] = rows[r][c];
    joint.m[3][3] = 1.0f;
    PlacedParent parent(joint);
    mUnit->setParent(&parent);
    drawOnce();
    // Each term is a component of (1, 2, 3) times its row, plus the translation: 167, 282 and 400.
    // Whole numbers of this size are exact in a float, so equality can be required.
    EXPECT_EQ(mUnit->mWorldCenter.x, 2.0f + 14.0f + 51.0f + 100.0f);
    EXPECT_EQ(mUnit->mWorldCenter.y, 3.0f + 22.0f + 57.0f + 200.0f);
    EXPECT_EQ(mUnit->mWorldCenter.z, 5.0f + 26.0f + 69.0f + 300.0f);
    EXPECT_EQ(mUnit->mWorldCenter.w, 0.0f);
    mUnit->setParent(nullptr);
}

// `p` carried by the row-vector matrix `m` as a point.
std::array<f32, 3> envMapCarry(const f32* m, const Vector3& p) {
    // The translation is in elements 12 to 14 and the point's w is taken as 1. There is no
    // division by w, so this suits a view matrix but not a projection.
    std::array<f32, 3> out{};
    for (u32 c = 0; c < 3; ++c)
        out[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
    return out;
}

TEST_F(EnvMapUnitTest, EachFaceLooksAlongItsAxisAndSortsInItsPasses) {
    start(16, 5);
    // This is the unit's first draw, and its faces are already expected to look from this point.
    // An uneven position would expose a view built about the origin.
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    mUnit->mNear = 2.0f;
    mUnit->mFar = 3000.0f;
    const Vector3& c = mUnit->mCenterPos;
    std::vector<const Recorded*> clears, copies;
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame) {
        ASSERT_FALSE(r.tags.empty());
        // The whole frame's work sorts in pass 0 behind what the main view records there.
        EXPECT_EQ(passOf(r.tagKeys[0]), 0u);
        EXPECT_EQ(sortValueOf(r.tagKeys[0]), 1u);
        EXPECT_EQ(targetBinding(r.targetFlags), 0u);
        if (r.type == DrawCommandType::Clear)
            clears.push_back(&r);
        else if (r.tags.size() == 2 && techniqueIndex(r) == TestDrawSource::kUtilityTechniqueIndex)
            copies.push_back(&r);
    }
    ASSERT_EQ(clears.size(), 6u);
    ASSERT_EQ(copies.size(), 6u);
    for (u32 f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const Recorded& clear = *clears[f];
        // The face's own tag sorts by the face number; its scene pass and its copy after it.
        EXPECT_EQ(passOf(clear.tagKeys[1]), 0u);
        // The faces share pass 0 of the outer tag and differ only in this value, so they stay in
        // order from 0 to 5. Inside a face the clear in pass 1 comes before the copy in pass 23.
        EXPECT_EQ(sortValueOf(clear.tagKeys[1]), f);
        EXPECT_EQ(passOf(clear.key), 1u);
        EXPECT_EQ(sortValueOf(clear.key), 100u);
        // The projection maps the far plane to 1, so the depth is cleared to the farthest value.
        EXPECT_EQ(clear.clear->depth, 1.0f);
        EXPECT_EQ(clear.clear->stencil, 0u);
        const f32* block = blockOf(clear.carried[kViewBlock]);
        ASSERT_NE(block, nullptr);
        // The face's axis ahead and its up vector up, from the centre.
        const Vector3& a = kAxes[f];
        const Vector3& u = kUps[f];
        // A point one unit along the axis from the centre must land at (0, 0, 1) in view space,
        // and one unit along the up vector at (0, 1, 0). Both hold only if the rotation and the
        // eye position are right.
        const std::array<f32, 3> ahead =
            envMapCarry(block + kViewBlockView, {c.x + a.x, c.y + a.y, c.z + a.z, 0});
        const std::array<f32, 3> above =
            envMapCarry(block + kViewBlockView, {c.x + u.x, c.y + u.y, c.z + u.z, 0});
        const f32 expectedAhead[3] = {0.0f, 0.0f, 1.0f}, expectedAbove[3] = {0.0f, 1.0f, 0.0f};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(ahead[i], expectedAhead[i], 1e-6);
            EXPECT_NEAR(above[i], expectedAbove[i], 1e-6);
        }
        // A square quarter-turn view from near to far.
        const f32* projection = block + kViewBlockProjection;
        // A quarter turn has a half angle of 45 degrees, whose cotangent is 1, and a square face
        // gives the same scale both ways.
        EXPECT_NEAR(projection[0], 1.0f, 1e-6);
        EXPECT_NEAR(projection[5], 1.0f, 1e-6);
        // These are far / (far - near) and -near * far / (far - near). With 2 and 3000, a depth of
        // 2 maps to 0 and a depth of 3000 maps to 1.
        EXPECT_NEAR(projection[10], 3000.0 / 2998.0, 1e-6);
        EXPECT_NEAR(projection[14], -2.0 * 3000.0 / 2998.0, 1e-5);

        const Recorded& copy = *copies[f];
        EXPECT_EQ(passOf(copy.key), 23u);
        EXPECT_EQ(sortValueOf(copy.key), 100u);
        EXPECT_EQ(techniquePass(copy), 0u);
        // The whole face texture onto the whole cube face.
        ASSERT_EQ(copy.count, 4u);
        const auto* corners = reinterpret_cast<const f32*>(copy.vertices);
        // A copy vertex is four floats, position then texture coordinates. Elements 2 and 3 belong
        // to the first corner and 14 and 15 to the last, so together they span the texture from
        // (0, 0) to (1, 1).
        EXPECT_EQ(corners[2], 0.0f);
        EXPECT_EQ(corners[3], 0.0f);
        EXPECT_EQ(corners[14], 1.0f);
        EXPECT_EQ(corners[15], 1.0f);
    }
}

TEST_F(EnvMapUnitTest, TheBlurSortsByItsLevelAndTheBlendAfterIt) {
    start(16, 5);
    // An interval of 2 makes the same frame hold both blurs and blends, so their sort values can
    // be compared.
    mUnit->setUpdateInterval(2);
    u32 blurs = 0, copiesBack = 0, blends = 0;
    const std::vector<Recorded> frame = drawOnce();
    for (size_t i = 0; i < frame.size(); ++i) {
        const Recorded& r = frame[i];
        if (r.type != DrawCommandType::Draw || techniqueIndex(r) != (EP::kCubeTechnique & 0xFFFu))
            continue;
        if (techniquePass(r) == EP::kBlendPass) {
            ++blends;
            EXPECT_EQ(passOf(r.key), 21u);
            // Blurs and blends share pass 21. Blurs sort by level, here 1 to 4, so a value of 100
            // puts the blends behind all of them; sorted earlier, they would mix in levels not yet
            // blurred.
            EXPECT_EQ(sortValueOf(r.key), 100u);
            EXPECT_EQ(r.viewport[0], 0);
            EXPECT_EQ(r.viewport[1], 0);
            EXPECT_EQ(targetBinding(r.targetFlags), 0u);
            continue;
        }
        ++blurs;
        const f32* mip = blockOf(r.carried[kMipBlock]);
        ASSERT_NE(mip, nullptr);
        // The level is read from the draw's own block and then used to check the target, the
        // viewport and the sort value, so these must agree with each other.
        const u32 level = static_cast<u32>(mip[0]);
        SCOPED_TRACE(testing::Message() << "level " << level);
        // Five cleared floats; the rest of the block keeps its default.
        const f32* cleared = blockOf(r.carried[kBlurClear]);
        ASSERT_NE(cleared, nullptr);
        for (u32 k = 0; k < 5; ++k)
            EXPECT_EQ(cleared[k], 0.0f) << k;
        EXPECT_EQ(cleared[5], -1.0f);
        EXPECT_EQ(r.target, view(mUnit->mpCubeMapFace, level));
        EXPECT_EQ(passOf(r.key), 21u);
        EXPECT_EQ(sortValueOf(r.key), level);
        const s32 rect[4] = {0, 0, static_cast<s32>(16u >> level), static_cast<s32>(16u >> level)};
        EXPECT_EQ(std::memcmp(r.viewport, rect, sizeof rect), 0);
        // The copy back into the cube's level follows each blur quad.
        ASSERT_LT(i + 1, frame.size());
        const Recorded& back = frame[i + 1];
        ++copiesBack;
        EXPECT_EQ(techniqueIndex(back), TestDrawSource::kUtilityTechniqueIndex);
        EXPECT_EQ(techniquePass(back), 0u);
        EXPECT_EQ(passOf(back.key), 21u);
        // The copy back has the same pass and sort value as its blur, which keeps the pair
        // together when commands are sorted. A smaller level sorts first, as the next level reads
        // it.
        EXPECT_EQ(sortValueOf(back.key), level);
        EXPECT_EQ(std::memcmp(back.viewport, rect, sizeof rect), 0);
        ASSERT_EQ(back.count, 4u);
        const auto* corners = reinterpret_cast<const f32*>(back.vertices);
        EXPECT_EQ(corners[14], 1.0f);
        EXPECT_EQ(corners[15], 1.0f);
    }
    EXPECT_EQ(blurs, 4u * 24u);
    EXPECT_EQ(copiesBack, 4u * 24u);
    EXPECT_EQ(blends, 6u * 5u);
}

TEST_F(EnvMapUnitTest, TheViewHelpersAnswerNullOutsideATexturesViews) {
    namespace EF = env_map_faces;
    rRenderTargetTexture* cube = makeCube(8, 4);
    const nDraw::Texture* texture = cube->getTexture();
    ASSERT_NE(texture, nullptr);
    // The boundary checks depend on this count: 6 faces of 4 levels give views 0 to 23, and 24 is
    // the first index outside.
    ASSERT_EQ(texture->mViewCount, 24u);
    EXPECT_EQ(EF::colourView(texture, 0), texture->mpRenderTargetViews[0]);
    EXPECT_EQ(EF::colourView(texture, 23), texture->mpRenderTargetViews[23]);
    EXPECT_EQ(EF::colourView(texture, 24), nullptr) << "one past the last view";
    EXPECT_EQ(EF::colourView(nullptr, 0), nullptr);
    EXPECT_EQ(EF::depthView(nullptr), nullptr);
    EXPECT_EQ(EF::depthView(texture), nullptr) << "a colour target has no depth view";
    // This has the format that the unit's depth target is expected to have. It belongs to the test
    // and is released below.
    nDraw::Texture* depth = new (size_t{16}) nDraw::Texture(8, 8, 1, 1, 15, 5, 0, nullptr, nullptr);
    ASSERT_NE(depth->mpDepthStencilViews, nullptr);
    EXPECT_EQ(EF::depthView(depth), depth->mpDepthStencilViews[0]);
    EXPECT_EQ(EF::colourView(depth, 0), nullptr) << "a depth target has no colour view";
    depth->release();
    cResource::release(cube);
}

// The conversion and the capture draw with the filters' alpha state: preset 7, reference 0, the
// fixed alpha usable, the test and its extra bit off.
TEST_F(EnvMapUnitTest, TheConversionBlendIsPresetSevenWithTheAlphaTestOff) {
    // The starting state differs from the expected one in the test switch, the comparison, the
    // reference and the extra bit, so the call has something to change in each.
    d().setAlphaTest(true, 3, 0x80, true);
    // The new-record bit is cleared by hand, so finding it set afterwards can only come from the
    // call being tested.
    d().mShaderFlags &= ~DrawShaderFlag::kNewRecord;
    setFilterAlphaTestOff(&d());
    const u32 flags = d().mShaderFlags;
    EXPECT_EQ(shaderFlagsCompare(flags), 7u);
    EXPECT_EQ(shaderFlagsReference(flags), 0u);
    EXPECT_NE(flags & DrawShaderFlag::kFixedAlphaUsable, 0u);
    EXPECT_EQ(flags & DrawShaderFlag::kAlphaTest, 0u);
    EXPECT_EQ(flags & DrawShaderFlag::kAlphaExtra, 0u);
    EXPECT_NE(flags & DrawShaderFlag::kNewRecord, 0u) << "a changed state needs a new record";
    // Already so: nothing new to record.
    d().mShaderFlags &= ~DrawShaderFlag::kNewRecord;
    setFilterAlphaTestOff(&d());
    // The second call finds the state already in place. Apart from the bit cleared above, the
    // flags must be unchanged, so repeated calls do not split the recording.
    EXPECT_EQ(d().mShaderFlags, flags & ~DrawShaderFlag::kNewRecord);
}

TEST_F(EnvMapUnitTest, ANewUnitTakesTheRenderSystemsOptionsAsTheyAreNow) {
    const bool savedSLI = mRender->mSLI;
    const u32 savedScene = mRender->getSceneAttribute();
    // Both settings are tried, each with a new unit, because the options are read during
    // construction. A fixed default would fail one of the two rounds.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        mRender->mSLI = on;
        mRender->mSceneAttribute = on ? savedScene | 0x4000u : savedScene & ~0x4000u;
        uEnvMap unit;
        EXPECT_EQ(unit.getDrawMode(), 1u) << "the main view only: never inside its own renders";
        EXPECT_EQ(unit.mSLIMode, on);
        EXPECT_EQ(unit.getSceneEnable(), on);
        EXPECT_EQ(unit.mpScene, nullptr) << "no cube, no scene";
    }
    mRender->mSLI = savedSLI;
    mRender->mSceneAttribute = savedScene;
}

TEST_F(EnvMapUnitTest, TheCentreHoldsStillInsideACycle) {
    start(8, 4);
    // The phase starts at 3, the last of a four frame cycle, so the first draw ends that cycle.
    // The next three draws must keep the centre, and the fourth may take the new point.
    mUnit->setUpdateInterval(4);
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    drawOnce(); // the reset's last phase: this draw ends the cycle and centres the next
    EXPECT_EQ(mUnit->mWorldCenter.x, 1.0f);
    // The point moves right after the cycle began. Taking it at once would render some faces from
    // x = 1 and others from x = 50, and the cube would not join up.
    mUnit->mCenterPos = Vector3{50.0f, 2.0f, 3.0f, 0.0f};
    for (u32 i = 0; i < 3; ++i) {
        drawOnce();
        EXPECT_EQ(mUnit->mWorldCenter.x, 1.0f) << "frame " << i;
    }
    drawOnce(); // the fourth frame ends the cycle
    EXPECT_EQ(mUnit->mWorldCenter.x, 50.0f);
}

TEST_F(EnvMapUnitTest, ACubeWithoutItsTextureGivesOneLevelTargetsAndDrawsNoFace) {
    auto* cube = new rRenderTargetTexture();
    // The resource now knows its size but has no texture. The targets take their width from the
    // resource and, with no texture to ask for a level count, get one level.
    cube->setTextureSize(16, 16, 0);
    ASSERT_EQ(cube->getTexture(), nullptr);
    mUnit = std::make_unique<uEnvMap>();
    mUnit->mCameraTarget = false;
    mUnit->setCubeMap(cube);
    cResource::release(cube);
    ASSERT_NE(mUnit->mpCubeMapFace, nullptr);
    EXPECT_EQ(mUnit->mpCubeMapFace->getWidth(), 16u);
    EXPECT_EQ(mUnit->mpCubeMapFace->getLevelCount(), 1u);
    ASSERT_NE(mUnit->mpCubeMapSource[0], nullptr);
    EXPECT_EQ(mUnit->mpCubeMapSource[0]->getLevelCount(), 1u);
    for (const Recorded& r : drawOnce())
        EXPECT_NE(r.type, DrawCommandType::Clear) << "no face without a cube texture";
    // Rendered through the sources, it has no level to blur nor any to blend.
    mUnit->setUpdateInterval(2);
    for (const Recorded& r : drawOnce())
        EXPECT_NE(techniqueIndex(r), EP::kCubeTechnique & 0xFFFu);
}

TEST_F(EnvMapUnitTest, TheSceneSwitchWithoutASceneConfigurationRendersDirectly) {
    start(16, 5);
    // As when the scene could not be allocated.
    mUnit->mSceneEnable = true;
    ASSERT_EQ(mUnit->mpScene, nullptr);
    u32 clears = 0;
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Clear) {
            ++clears;
            // Two EnvCube tags mark the direct path; a face rendered through a scene would carry
            // SceneEnv as its second tag.
            EXPECT_EQ(r.tags, (std::vector<std::string>{"EnvCube", "EnvCube"}));
        }
    EXPECT_EQ(clears, 6u);
}

TEST_F(EnvMapUnitTest, AOneLevelCubeRendersItsFacesAndBlursNothing) {
    // Blurring begins at level 1, so a cube with only level 0 leaves it nothing to do, while its
    // six faces are still rendered.
    start(16, 1);
    u32 clears = 0, blurs = 0;
    for (const Recorded& r : drawOnce()) {
        clears += r.type == DrawCommandType::Clear ? 1 : 0;
        blurs += techniqueIndex(r) == (EP::kCubeTechnique & 0xFFFu) ? 1 : 0;
    }
    EXPECT_EQ(clears, 6u);
    EXPECT_EQ(blurs, 0u);
}

TEST_F(EnvMapUnitTest, AMissingScratchTargetSkipsWhatNeedsIt) {
    // Without the depth target no face is rendered directly; without the face target neither faces
    // nor blurred levels.
    const struct {
        bool dropDepth, dropFace;
        u32 clears, blurQuads;
    } rows[] = {{false, false, 6, 4 * 24}, {true, false, 0, 4 * 24}, {false, true, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dropDepth << row.dropFace);
        // Each row gets a new unit with all its targets, so a target dropped in one row is present
        // again in the next.
        start(16, 5);
        if (row.dropDepth)
            env_map_faces::releaseObject(mUnit->mpCubeMapDepth);
        if (row.dropFace)
            env_map_faces::releaseObject(mUnit->mpCubeMapFace);
        u32 clears = 0, blurQuads = 0;
        for (const Recorded& r : drawOnce()) {
            clears += r.type == DrawCommandType::Clear ? 1 : 0;
            // The technique alone is enough to count blurs here: the unit keeps its first
            // interval, at which no blend quads share the technique.
            blurQuads += techniqueIndex(r) == (EP::kCubeTechnique & 0xFFFu) ? 1 : 0;
        }
        EXPECT_EQ(clears, row.clears);
        EXPECT_EQ(blurQuads, row.blurQuads);
    }
}

} // namespace env_map_unit_test
