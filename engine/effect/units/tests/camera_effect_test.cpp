// The camera effect: its frame at the camera of its first draw view that has one, turned by the
// shortest turn of +Z or by yaw and pitch, its property list, and the wrap of the particles that
// leave a generator's emission box.
#include "engine/effect/units/camera_effect.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/units/projection_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace camera_effect_test {

using generator_test::InertGenerator;
using generator_test::TestBlock;
using particle_test::EffectSystemScope;

// Held in double so the angle table further down keeps its precision until each input is cast to
// f32 for the call.
constexpr double kPi = 3.14159265358979323846;

// A camera that looks at its own target.
class AimedCamera final : public uCamera {
public:
    // The view direction a test gets is target minus eye: eye (100, 50, -20) with target (100, 50,
    // -25) gives (0, 0, -5), which is not of unit length.
    AimedCamera(const Vector3& eye, const Vector3& target) {
        mCameraPos = eye;
        mTargetPos = target;
    }
    void getTargetPosition(Vector3& out) override { out = mTargetPos; }
    // Both matrices are the identity, so a frame built from the view matrix would show no turn.
    // The expected rows in the tests can be met only through the eye and the target.
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

// The cameras of viewports 0-7 as the test sets them, installed for the object's life.
class CameraSlots final : public CameraHooks {
public:
    // The initialiser list runs before the body, so the hooks being replaced are saved before this
    // object takes their place.
    CameraSlots() : mSaved(cameraHooks()) { setCameraHooks(this); }
    // Scopes of this kind have to end in the reverse order of their making, since each one puts
    // back whatever it found installed.
    ~CameraSlots() override { setCameraHooks(mSaved); }
    // A copy would restore the saved hooks when it died, while the first object was still meant to
    // be installed.
    CameraSlots(const CameraSlots&) = delete;
    CameraSlots& operator=(const CameraSlots&) = delete;
    // The bound matters because a draw view mask may name more views than there are slots: 0x3FF
    // covers views 0 to 9, and asking for 8 or 9 must give no camera instead of reading past the
    // array.
    uCamera* viewportCamera(u32 index) const override { return index < 8 ? cameras[index] : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }

    // Borrowed pointers, null to begin with. The tests store the addresses of cameras on their own
    // stack here.
    std::array<uCamera*, 8> cameras{};

private:
    CameraHooks* mSaved;
};

// Compares the three columns that carry the rotation and, in row 3, the position; the fourth
// column is not looked at. The tolerance is absolute, and an eps of 0 asks for exact equality.
void expectRows(const Matrix44& m, const std::array<std::array<f32, 3>, 4>& rows, f32 eps) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], eps) << "row " << r << " column " << c;
}

// Widened to double so that the rounding seen in the dot products is the matrix's own and not
// added by the check.
std::array<double, 3> rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

double dotOf(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The reference direction, worked out independently of the engine's normalise. Each component is
// widened before it is multiplied. A zero vector would divide by zero, so callers pass only
// directions that have a length.
std::array<double, 3> unitOf(const Vector3& v) {
    const double l = std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// Members are destroyed in reverse order, so the effect goes first, while the camera hooks and the
// effect system it was built under are still in place.
class CameraEffectFrame : public testing::Test {
protected:
    EffectSystemScope mSystem;
    CameraSlots mSlots;
    uCameraEffect mEffect;
};

// Separates the two matrices: the base matrix holds rotation and position, the world matrix also
// has each row multiplied by its axis scale. Row 0 is (0, 0, -1) in the first and, with a scale of
// 2, (0, 0, -2) in the second; the position row is the same in both.
TEST_F(CameraEffectFrame, WithoutACameraInItsViewsTheFrameIsItsOwnLocalMatrix) {
    // A quarter turn about +y: x goes to -z, z to +x.
    const f32 h = std::sqrt(0.5f);
    // Placed far off at x 500 so that a wrong pick shows: used as the frame's camera it would move
    // the offset's x from 10 to 510.
    AimedCamera camera({500.0f, 0.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 100.0f, 0.0f});
    struct Case {
        const char* what;
        u32 cameraViewport;
        u32 effectViews;
    };
    // Viewport 8 stands for no camera, because the loop installs one only below 8. In the second
    // case the camera sits in viewport 0 while the effect is drawn in view 3 alone, so the search
    // must not fall back to a view outside the mask.
    const Case cases[] = {
        {"no camera at all", 8, 0x3FF},
        {"a camera only in a view it is not drawn in", 0, 1u << 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on every pass so that no camera from an earlier case is left in a slot.
        mSlots.cameras = {};
        if (c.cameraViewport < 8)
            mSlots.cameras[c.cameraViewport] = &camera;
        mEffect.setDrawView(c.effectViews);
        // A quaternion holds the half angle: sin 45 and cos 45 are both sqrt(0.5), which makes the
        // full turn 90 degrees.
        mEffect.mQuat = {0.0f, h, 0.0f, h};
        mEffect.mOfs = {10.0f, 20.0f, 30.0f, 0.0f};
        mEffect.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
        mEffect.updateWorldMatrix();
        expectRows(mEffect.mBaseMatrix, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 20, 30}}}, 1e-6f);
        expectRows(mEffect.mWmat, {{{0, 0, -2}, {0, 3, 0}, {4, 0, 0}, {10, 20, 30}}}, 1e-6f);
        EXPECT_FLOAT_EQ(mEffect.mPos.x, 10.0f);
        EXPECT_FLOAT_EQ(mEffect.mPos.y, 20.0f);
        EXPECT_FLOAT_EQ(mEffect.mPos.z, 30.0f);
    }
}

// The view direction is (0, 0, -5). Half a turn about y takes the offset (1, 2, 3) to (-1, 2, -3),
// and adding the eye (100, 50, -20) gives (99, 52, -23), the expected position row.
TEST_F(CameraEffectFrame, ACameraLookingAlongMinusZTurnsTheFrameHalfwayAboutY) {
    AimedCamera elsewhere({0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f});
    AimedCamera camera({100.0f, 50.0f, -20.0f, 0.0f}, {100.0f, 50.0f, -25.0f, 0.0f});
    // The first view of the effect's mask that has a camera: viewport 0 is not in the mask.
    mSlots.cameras[0] = &elsewhere;
    // The mask 0b1100 names views 2 and 3, so this is the first camera it reaches. The one in slot
    // 0 looks along +x from the origin and would give quite different rows if it were taken.
    mSlots.cameras[2] = &camera;
    mEffect.setDrawView(0b1100);
    mEffect.mOfs = {1.0f, 2.0f, 3.0f, 0.0f};
    mEffect.updateWorldMatrix();
    // The offset turned with the frame, then at the camera.
    expectRows(mEffect.mBaseMatrix, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {99, 52, -23}}}, 1e-5f);
    // The unit's position must agree with the position row of the base matrix, the turned offset
    // included, and not just with the camera's eye.
    EXPECT_NEAR(mEffect.mPos.x, 99.0f, 1e-4f);
    EXPECT_NEAR(mEffect.mPos.z, -23.0f, 1e-4f);
}

// Looking straight down leaves x and z of the direction at zero, so nothing in it fixes a yaw. The
// test pins the result to yaw 0, which keeps the X axis at (1, 0, 0) instead of an arbitrary
// heading.
TEST_F(CameraEffectFrame, YawPitchModeLookingStraightDownPitchesAQuarterTurnWithoutYaw) {
    AimedCamera camera({0.0f, 300.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    mSlots.cameras[0] = &camera;
    mEffect.setDrawView(1);
    mEffect.mYAngleFlag = true;
    mEffect.updateWorldMatrix();
    // Pitch pi/2, yaw 0: x stays, y goes to +z, z (the view direction) to -y.
    expectRows(mEffect.mBaseMatrix, {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 300, 0}}}, 1e-6f);
}

// Runs every direction through both modes. What they share is checked first, that the result is a
// rotation and takes +Z onto the direction; then comes the property that tells the modes apart.
TEST(CameraEffectRotation, TurnsZOntoTheViewDirectionByTheShortestTurnOrKeepingXLevel) {
    const Vector3 directions[] = {{0, 0, 1, 0},     {1, 0, 0, 0},  {0, 1, 1, 0},     {-3, 2, -1, 0},
                                  {0.2f, 0, -1, 0}, {0, 0, -1, 0}, {5, -7, 0.5f, 0}, {0, -1, 0, 0}};
    // Most of these are not of unit length, so the function has to normalise for itself. The list
    // holds +Z and its exact opposite, straight down, and (0.2, 0, -1), whose cosine of about
    // -0.981 lies near the half-turn limit but still on the shortest-turn side.
    for (const Vector3& v : directions) {
        SCOPED_TRACE(testing::Message() << v.x << ", " << v.y << ", " << v.z);
        const auto u = unitOf(v);
        for (const bool yawPitch : {false, true}) {
            SCOPED_TRACE(yawPitch ? "yaw and pitch" : "shortest turn");
            const Matrix44 m = cameraEffectRotation(v, yawPitch);
            // A rotation whose third row, the image of +Z, is the view direction.
            for (u32 a = 0; a < 3; ++a)
                for (u32 b = 0; b < 3; ++b)
                    EXPECT_NEAR(dotOf(rowOf(m, a), rowOf(m, b)), a == b ? 1.0 : 0.0, 1e-5) << a << b;
            // Vectors are rows multiplied from the left, so the image of +Z is simply row 2 and
            // can be compared with the unit direction directly.
            const auto z = rowOf(m, 2);
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(z[i], u[i], 1e-5) << i;
            // The two modes need different proofs. The axis check is left out at a cosine of
            // -0.999 or less, because a direction that close to -Z may take the fixed half turn
            // about y, which does not keep the axis +Z x v.
            if (yawPitch) {
                EXPECT_NEAR(m.m[0][1], 0.0, 1e-6) << "the X axis stays level";
            } else if (u[2] > -0.999) {
                // The shortest turn leaves its axis, +Z x v, where it is.
                const std::array<double, 3> axis{-u[1], u[0], 0.0};
                // For v along +Z the cross product is zero, so there is no axis to test; the
                // orthonormal and row 2 checks already settle that case.
                if (dotOf(axis, axis) > 1e-12) {
                    for (u32 c = 0; c < 3; ++c) {
                        // The axis as a row vector times the matrix; its third component is zero,
                        // so only two rows really count. For v = (1, 0, 0) the axis is (0, 1, 0),
                        // and the product is row 1, which must stay (0, 1, 0).
                        const double turned = axis[0] * m.m[0][c] + axis[1] * m.m[1][c] + axis[2] * m.m[2][c];
                        EXPECT_NEAR(turned, axis[c], 1e-5) << c;
                    }
                }
            }
        }
    }
    // No direction at all turns nothing.
    const Matrix44 none = cameraEffectRotation(Vector3{}, false);
    // A zero vector cannot be normalised, so the function has to answer with an exact identity,
    // hence the tolerance of 0; a division by the zero length would give NaN, which fails any
    // comparison.
    expectRows(none, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}, 0.0f);
}

// A unit direction (x, 0, z) with x >= 0 from its z.
Vector3 cameraEffectDirectionOfCosine(f32 z) {
    // Taking x as sqrt(1 - z * z) makes the length 1 by construction, so the chosen z is itself
    // the cosine to +Z. At z = -0.999 x is about 0.0447. The argument has to lie within -1 to 1.
    return {std::sqrt(1.0f - z * z), 0.0f, z, 0.0f};
}

// Pins the strict comparison at the limit with two neighbouring floats. Equality still takes the
// shortest turn; the next float towards -1, about 6e-8 lower, takes the half turn.
TEST(CameraEffectRotation, OnlyACosineBelowTheLimitTakesTheHalfTurnAboutY) {
    const f32 limit = -0.999f;
    const struct {
        const char* what;
        Vector3 v;
        bool halfTurn;
    } cases[] = {
        {"at the limit", cameraEffectDirectionOfCosine(limit), false},
        {"just below it", cameraEffectDirectionOfCosine(std::nextafter(limit, -1.0f)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Normalising can move z by a rounding step, which is as large as the gap between the two
        // cases. The cosine is therefore worked out again and checked before the matrix is judged.
        const f32 k = normalised(c.v).z;
        ASSERT_EQ(k < limit, c.halfTurn) << "the direction's cosine must sit on its side of the limit";
        const Matrix44 m = cameraEffectRotation(c.v, false);
        if (c.halfTurn) {
            // +Z goes to -Z exactly, not onto the slightly tilted direction.
            expectRows(m, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}}}, 1e-6f);
        } else {
            // The shortest turn follows the direction itself, so row 2 must keep its x of about
            // 0.0447. The half turn would leave 0 there, far outside the tolerance of 1e-4, so the
            // two outcomes cannot be confused.
            const auto u = unitOf(c.v);
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(m.m[2][i], u[i], 1e-4) << i;
        }
    }
}

// The range includes -pi and leaves out pi, so an input of pi comes back as -pi. An input of 20
// needs three whole turns taken off, 20 - 6 pi = 1.15, which shows that the wrap is not limited to
// one turn.
TEST(CameraEffectRotation, WrapsAnglesIntoTheHalfOpenTurnAroundZero) {
    const struct {
        double in;
        double out;
    } cases[] = {{0.0, 0.0},
                 {kPi / 2, kPi / 2},
                 {-kPi / 2, -kPi / 2},
                 {3 * kPi / 2, -kPi / 2},
                 {-3 * kPi / 2, kPi / 2},
                 {7.0, 7.0 - 2 * kPi},
                 {-7.0, -7.0 + 2 * kPi},
                 {kPi, -kPi},
                 {20.0, 20.0 - 6 * kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(wrapCameraEffectAngle(static_cast<f32>(c.in)), c.out, 2e-5) << c.in;
}

// ---- the wrap ----

// A generator in its frame with particles at the given places (current and previous halves) and
// the box half sizes (500, 500, 500) unless a test sets others.
class CameraEffectWrap : public testing::Test {
protected:
    // Sets up the plain case: an enabled generator in an identity frame as the effect's only
    // manager, with repeat on. World and local coordinates then coincide, and each test changes
    // just what it is about.
    void SetUp() override {
        mSlot.mPrimaryMatrix = identityMatrix();
        mSlot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        mGenerator.mpJointSlot = &mSlot;
        setHalfSizes(500.0f, 500.0f, 500.0f);
        mGenerator.mCommonBlock = mCommon.view();
        mGenerator.mState = ParticleState::kEnabled;
        mEffect.mpManagerTop = &mGenerator;
        mEffect.mRepeatFlag = true;
    }
    // Runs before the fixture's members are destroyed, so the effect's destructor finds no chain
    // of managers to take apart.
    void TearDown() override {
        // The test owns the managers and the particles.
        mEffect.mpManagerTop = nullptr;
        mGenerator.mpNext = nullptr;
        // The particle vector is declared after the generator and therefore goes first; without
        // this the generator would be destroyed with its list head pointing into freed records.
        mGenerator.mpActiveHead = nullptr;
    }
    void setHalfSizes(f32 x, f32 y, f32 z) {
        // Base and range per axis: only the bases are the box.
        mCommon.f32At(CommonBlock::kShapeParams, x);
        // A marker that must have no effect. If the range were added to the base the box would
        // reach 599, and the particle at 520 would count as inside and not wrap.
        mCommon.f32At(CommonBlock::kShapeParams + 4, 99.0f);
        mCommon.f32At(CommonBlock::kShapeParams + 8, y);
        mCommon.f32At(CommonBlock::kShapeParams + 12, 99.0f);
        mCommon.f32At(CommonBlock::kShapeParams + 16, z);
        mCommon.f32At(CommonBlock::kShapeParams + 20, 99.0f);
    }
    // Particle i: current half `current`, previous half `previous`; the halves' order alternates
    // so that both ways round are read. w 7 shows whether a particle was written.
    void place(const std::vector<std::pair<Vector4, Vector4>>& particles) {
        // The vector gets its full size before any link is taken. Growing it afterwards could move
        // the records and leave the next pointers and the generator's head dangling.
        mParticles.assign(particles.size(), ParticleRecord{});
        for (size_t i = 0; i < particles.size(); ++i) {
            ParticleRecord& p = mParticles[i];
            // The half bits have to be set before the positions, because currentHalf and
            // previousHalf decide from them which of the two slots each position goes into.
            p.mHalfBits = i % 2 == 0
                              ? ParticleRecord::kHalfBitsAllocated
                              : static_cast<u8>(ParticleRecord::kHalfCurrent | ParticleRecord::kHalfLive);
            p.mPos[p.currentHalf()] = {particles[i].first.x, particles[i].first.y, particles[i].first.z,
                                       7.0f};
            p.mPos[p.previousHalf()] = {particles[i].second.x, particles[i].second.y, particles[i].second.z,
                                        7.0f};
            p.mpNext = i + 1 < particles.size() ? &mParticles[i + 1] : nullptr;
        }
        // An empty vector gives a null head, not whatever data() returns for it.
        mGenerator.mpActiveHead = mParticles.empty() ? nullptr : mParticles.data();
    }
    const Vector4& current(size_t i) const { return mParticles[i].mPos[mParticles[i].currentHalf()]; }
    const Vector4& previous(size_t i) const { return mParticles[i].mPos[mParticles[i].previousHalf()]; }

    // The position is allowed some rounding but w is compared exactly, since it serves as a mark:
    // 0 where the wrap wrote the particle, 7 where it was left alone.
    static void expectAt(const Vector4& v, f32 x, f32 y, f32 z, f32 w) {
        EXPECT_NEAR(v.x, x, 1e-3f);
        EXPECT_NEAR(v.y, y, 1e-3f);
        EXPECT_NEAR(v.z, z, 1e-3f);
        EXPECT_EQ(v.w, w);
    }

    EffectSystemScope mSystem;
    uCameraEffect mEffect;
    EffectJointSlot mSlot;
    InertGenerator mGenerator;
    TestBlock mCommon;
    std::vector<ParticleRecord> mParticles;
};

// A wrap shifts an axis by the full box, 2 x 500, and shifts both halves alike so the step between
// them is kept: 520 becomes -480 and its previous 500 becomes -500. Only the current half decides,
// and strictly, so a particle exactly on a face or one whose previous half alone is outside stays
// untouched.
TEST_F(CameraEffectWrap, AParticleLeavingTheBoxComesBackAtTheOppositeFaceWithBothHalves) {
    struct Case {
        const char* what;
        Vector4 current, previous;
        Vector4 newCurrent, newPrevious;
        bool written;
    };
    // In the -y case the previous half goes from -490 to 510, outside the box, which is right
    // because it must follow its current half. The +z and -x case leaves through two faces and has
    // to be corrected on both axes in one call.
    const Case cases[] = {
        {"past +x", {520, 0, 0, 0}, {500, 10, 0, 0}, {-480, 0, 0, 0}, {-500, 10, 0, 0}, true},
        {"past -y", {0, -501, 40, 0}, {0, -490, 40, 0}, {0, 499, 40, 0}, {0, 510, 40, 0}, true},
        {"past +z and -x", {-600, 0, 700, 0}, {-590, 0, 690, 0}, {400, 0, -300, 0}, {410, 0, -310, 0}, true},
        {"inside", {499, -499, 0, 0}, {700, 0, 0, 0}, {499, -499, 0, 0}, {700, 0, 0, 0}, false},
        {"on a face", {500, 500, -500, 0}, {0, 0, 0, 0}, {500, 500, -500, 0}, {0, 0, 0, 0}, false},
    };
    std::vector<std::pair<Vector4, Vector4>> particles;
    for (const Case& c : cases)
        particles.emplace_back(c.current, c.previous);
    place(particles);
    // One call handles the whole list, so the untouched particles also show that a wrap does not
    // spill over to its neighbours.
    mEffect.lateMove();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const f32 w = c.written ? 0.0f : 7.0f;
        expectAt(current(i), c.newCurrent.x, c.newCurrent.y, c.newCurrent.z, w);
        expectAt(previous(i), c.newPrevious.x, c.newPrevious.y, c.newPrevious.z, w);
    }
}

TEST_F(CameraEffectWrap, TheBoxLiesInTheGeneratorsScaledFrame) {
    // The frame doubles x and sits at (1000, 0, 0): world x 2040 is local 520, which wraps to
    // local -480, world 40.
    mSlot.mPrimaryMatrix.m[3][0] = 1000.0f;
    mSlot.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    place({{{2040, 0, 0, 0}, {2000, 0, 0, 0}}, {{1990, 0, 0, 0}, {1990, 0, 0, 0}}});
    mEffect.lateMove();
    expectAt(current(0), 40.0f, 0.0f, 0.0f, 0.0f);
    // The previous half takes the same way through the frame: world 2000 is local 500, shifted to
    // -500, and back in the world at 1000 - 2 x 500 = 0.
    expectAt(previous(0), 0.0f, 0.0f, 0.0f, 0.0f);
    expectAt(current(1), 1990.0f, 0.0f, 0.0f, 7.0f); // local 495: inside
}

// Each case after the first changes one condition of the wrapping one, so a failure points at a
// single guard.
TEST_F(CameraEffectWrap, NothingWrapsWithoutTheFlagInUnitGeneratorModeOrForADisabledGenerator) {
    struct Case {
        const char* what;
        bool repeat;
        bool unitGenerator;
        bool enabled;
        bool wraps;
    };
    const Case cases[] = {
        {"repeat", true, false, true, true},
        {"no repeat", false, false, true, false},
        {"unit-generator mode", true, true, true, false},
        {"disabled generator", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Placed anew for every case, because the first one moves the particle to -480, where it
        // would be inside the box and prove nothing afterwards.
        place({{{520, 0, 0, 0}, {500, 0, 0, 0}}});
        mEffect.mRepeatFlag = c.repeat;
        mEffect.setFlag(uBaseEffect::kModeUnitGenerator, c.unitGenerator);
        mGenerator.mState = c.enabled ? ParticleState::kEnabled : 0u;
        mEffect.lateMove();
        EXPECT_NEAR(current(0).x, c.wraps ? -480.0f : 520.0f, 1e-3f);
    }
}

// The plain manager stands at the head of the chain, so a walk that stopped at the first manager
// that is no generator would never reach the particle at z -900, which has to come back at -900 +
// 1000 = 100.
TEST_F(CameraEffectWrap, ManagersThatAreNoGeneratorsAreSkippedAndTheChainWalkedOn) {
    particle_test::TestManager plain;
    plain.mState = ParticleState::kEnabled;
    plain.mpNext = &mGenerator;
    mEffect.mpManagerTop = &plain;
    place({{{0, 0, -900, 0}, {0, 0, -900, 0}}});
    mEffect.lateMove();
    expectAt(current(0), 0.0f, 0.0f, 100.0f, 0.0f);
    // Unlinked before this local manager is destroyed, so that it does not go with the fixture's
    // generator still chained behind it.
    plain.mpNext = nullptr;
}

// ---- the class and its properties ----

TEST(CameraEffectClass, TakesItsTwoFlagsBeforeTheEffectsEntriesAndFollowsTheJointRule) {
    EffectSystemScope system;
    uCameraEffect effect;
    EXPECT_FALSE(effect.mRepeatFlag);
    EXPECT_FALSE(effect.mYAngleFlag);
    DvPropertyList list;
    effect.registerProperties(&list);
    // Guards the four getAt calls below, whose results are used without a null check.
    ASSERT_GE(list.count(), 4u);
    // The order is part of the check, and the names are compared character by character. Both
    // flags have to sit between the group's opening and its closing entry.
    const struct {
        const char* name;
        PropertyType type;
        u32 attributes;
    } own[] = {{"Camera Parmeter", PropertyType::Group, PropertyAttribute::Transient},
               {"mRepeatFlag", PropertyType::Bool, 0},
               {"mYAngleFlag", PropertyType::Bool, 0},
               {"", PropertyType::GroupEnd, PropertyAttribute::Transient}};
    for (u32 i = 0; i < std::size(own); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, own[i].name) << i;
        EXPECT_EQ(list.getAt(i)->propertyType(), own[i].type) << i;
        EXPECT_EQ(list.getAt(i)->attributes(), own[i].attributes) << i;
    }
    // The effect's own list follows whole.
    DvPropertyList base;
    // The qualified call bypasses the virtual override, which leaves a list with the base class's
    // entries alone to compare against, shifted by the four entries in front.
    effect.uEffect::registerProperties(&base);
    ASSERT_EQ(list.count(), base.count() + 4);
    for (u32 i = 0; i < base.count(); ++i)
        EXPECT_STREQ(list.getAt(i + 4)->mName, base.getAt(i)->mName) << i;

    // A Bool entry is written through the byte accessor, and reading the members back proves that
    // each entry is bound to its own flag.
    list.findByName("mRepeatFlag")->setU8(1);
    list.findByName("mYAngleFlag")->setU8(1);
    EXPECT_TRUE(effect.mRepeatFlag);
    EXPECT_TRUE(effect.mYAngleFlag);
    // The test never sets this entry, so its being on comes from the effect itself.
    EXPECT_NE(list.findByName("ConstUpdateMode")->getU8(), 0);
}

TEST(CameraEffectClass, BothEffectsAreCreatedByNameBelowTheEffectUnit) {
    EffectSystemScope system;
    for (const char* name : {"uCameraEffect", "uProjectionEffect"}) {
        SCOPED_TRACE(name);
        // The search starts at the root class, so the effects are found by name alone, as data
        // that stores class names would need them.
        DvDTI* record = DvDTI::findByName(name, &DvObject::sDTI);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->parent(), &uEffect::sDTI);
        EXPECT_EQ(record->flags(), 0u);
        // The caller owns the new object. It is deleted through the base pointer below, so that
        // step also runs the destructor of the effect's actual class.
        DvObject* object = record->newInstance();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getDTI(), record);
        delete object;
    }
}

} // namespace camera_effect_test
