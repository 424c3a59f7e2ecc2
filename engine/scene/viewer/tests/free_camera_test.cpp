// The free camera: its class and properties, the joints it follows, and flying it with a pad
// (stick steps, pan, zoom and dolly, the speed buttons, turning), checked against a look-at and a
// rotation written out in double precision.
#include "engine/scene/viewer/free_camera.h"

#include "engine/app/input/pad.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "port/input/scripted_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace free_camera_test {

using D3 = std::array<double, 3>;

D3 d3(const Vector3& v) {
    return {v.x, v.y, v.z};
}
D3 plus(const D3& a, const D3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
D3 minus(const D3& a, const D3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
D3 times(const D3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double dotOf(const D3& a, const D3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 crossOf(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero: the division would give infinity and the result NaN.
D3 unit(const D3& a) {
    return times(a, 1.0 / std::sqrt(dotOf(a, a)));
}
// `v` turned by `angle` radians about the unit axis `axis`, right-handed (Rodrigues).
D3 turned(const D3& v, const D3& axis, double angle) {
    // The part along the axis stays and the rest turns in its plane. For example +z about +x by a
    // quarter turn keeps only the cross product term and becomes -y.
    return plus(plus(times(v, std::cos(angle)), times(crossOf(axis, v), std::sin(angle))),
                times(axis, dotOf(axis, v) * (1.0 - std::cos(angle))));
}

// The right-handed look-at's camera axes: right, up, backwards.
struct Axes {
    // Unit vectors at right angles to each other, in world coordinates. They are the columns of
    // the view matrix's rotation part.
    D3 right, up, back;
};
// The given up need not be at right angles to the view, since the returned one is rebuilt from
// back and right, but it must not be parallel to it. An eye at z = -700 looking at the origin's
// side with up +y gives back -z, right -x and up +y.
Axes lookAtAxes(const D3& eye, const D3& target, const D3& up) {
    const D3 back = unit(minus(eye, target));
    const D3 right = unit(crossOf(up, back));
    return {right, crossOf(back, right), back};
}

void expectNear(const Vector3& actual, const D3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected[0], tolerance) << what;
    EXPECT_NEAR(actual.y, expected[1], tolerance) << what;
    EXPECT_NEAR(actual.z, expected[2], tolerance) << what;
}

// Exact comparison, for values that must come through untouched or whose sums are exact in floats.
// Like expectNear it leaves w out.
void expectSame(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

// The translation sits in the fourth row because points are row vectors multiplied from the left.
Matrix44 translated(f32 x, f32 y, f32 z) {
    Matrix44 m = identityMatrix();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A coordinate unit whose joints 0-3 are what the test puts in; other numbers give no matrix.
class FreeCameraJointUnit : public uCoord {
public:
    // The unit must count as alive, or the camera's move() would drop its reference at once.
    FreeCameraJointUnit() { setBeFlag(kBeAlive); }
    Matrix44* getJointMatrix(s32 joint) override {
        // The null stands for a unit without that joint. The camera's default joint number -1 gets
        // it too, so a test has to set a joint number before it can see a unit's matrix at work.
        return joint >= 0 && joint < 4 ? &joints[joint] : nullptr;
    }
    Matrix44 joints[4] = {identityMatrix(), identityMatrix(), identityMatrix(), identityMatrix()};
};

// A unit that is no uCoord, used to show that the camera's references refuse it.
class FreeCameraPlainUnit : public cUnit {};

// A pad system over an input system with no devices: the tests write the pad records themselves.
class FreeCameraPadTest : public testing::Test {
protected:
    FreeCameraPadTest() {
        pads = std::make_unique<sPad>();
        camera.setBeFlag(cUnit::kBeAlive);
        camera.mControlPad = 0;
        camera.mPadControl = true;
    }
    sPad::Pad& pad(u32 i) { return pads->mPad[i]; }
    // One move; the positions before it.
    void fly() {
        eye = d3(camera.mCameraPos);
        target = d3(camera.mTargetPos);
        up = d3(camera.mCameraUp);
        camera.move();
    }

    // The order of these members matters: the input system exists and is installed before the
    // constructor body makes the pad system, and it is taken down after the pad system is
    // destroyed.
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installed{&input};
    // Held by pointer so that a test can take the pad system away while the camera lives on.
    std::unique_ptr<sPad> pads;
    uFreeCamera camera;
    D3 eye{}, target{}, up{};
};

TEST(FreeCameraClass, SceneDataMakesItByNameWithItsDefaultsAndProperties) {
    DvDTI* record = DvDTI::findByName("uFreeCamera", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uFreeCamera::sDTI);
    EXPECT_EQ(record->parent(), &uCamera::sDTI);
    // Made through the class record rather than with new, so the record's own way of allocating is
    // what the alignment check below looks at.
    std::unique_ptr<DvObject> object(record->newInstance());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
    auto* camera = static_cast<uFreeCamera*>(object.get());
    EXPECT_EQ(camera->mParentNo, -1);
    EXPECT_EQ(camera->mTargetNo, -1);
    EXPECT_EQ(camera->mControlPad, -1);
    EXPECT_FALSE(camera->mPadControl);
    expectSame(camera->mControlSpeed, Vector3{1.0f, 1.0f, 1.0f, 0.0f}, "speed");
    expectSame(camera->mCameraPos, Vector3{0.0f, 200.0f, -700.0f, 0.0f}, "eye");
    EXPECT_EQ(camera->mFov, 40.0f);

    DvPropertyList list;
    camera->registerProperties(&list);
    DvPropertyList base;
    // The qualified call skips the override and lists the inherited properties alone. The camera's
    // own must follow them directly and in this order, so the index of each is the base count plus
    // its place in the table.
    camera->uCamera::registerProperties(&base);
    const char* const added[] = {"Coord",   "mpParent",    "mParentNo",     "mpTarget",   "mTargetNo",
                                 "Control", "mControlPad", "mControlSpeed", "mPadControl"};
    ASSERT_EQ(list.count(), base.count() + std::size(added));
    for (u32 i = 0; i < std::size(added); ++i)
        EXPECT_STREQ(list.getAt(base.count() + i)->mName, added[i]);

    // The references take only coordinate units.
    FreeCameraJointUnit coord;
    FreeCameraPlainUnit plain;
    // Written through the property setters, which end in setParent and setTarget. The plain unit
    // fails the cast to uCoord there, so the target reads back as null.
    list.findByName("mpParent")->setObject(&coord);
    list.findByName("mpTarget")->setObject(&plain);
    EXPECT_EQ(camera->getParent(), &coord);
    EXPECT_EQ(camera->getTarget(), nullptr);
    EXPECT_EQ(list.findByName("mpParent")->getObject(), &coord);
}

TEST(FreeCameraView, EyeAndTargetFollowTheirJointsAndTheUpVectorIsKept) {
    // The parent's joint 1 turns a quarter about y and moves by (10, 0, 0); the target's joint 2
    // moves by (0, 50, 0).
    Matrix44 quarter = identityMatrix();
    quarter.m[0][0] = 0.0f;
    quarter.m[0][2] = -1.0f;
    quarter.m[2][0] = 1.0f;
    quarter.m[2][2] = 0.0f;
    quarter.m[3][0] = 10.0f;
    FreeCameraJointUnit parent;
    parent.joints[1] = quarter;
    FreeCameraJointUnit targetUnit;
    targetUnit.joints[2] = translated(0.0f, 50.0f, 0.0f);

    const Vector3 eye{1.0f, 2.0f, 3.0f, 0.0f};
    const Vector3 target{4.0f, 5.0f, 6.0f, 0.0f};
    // (x, y, z) through the quarter turn: (z, y, -x) + (10, 0, 0).
    const Vector3 eyeOnParent{13.0f, 2.0f, -1.0f, 0.0f};
    const Vector3 targetOnParent{16.0f, 5.0f, -4.0f, 0.0f};
    const Vector3 targetOnTarget{4.0f, 55.0f, 6.0f, 0.0f};
    struct Case {
        const char* what;
        bool onParent, onTarget;
        s32 parentNo;
        Vector3 eye, target;
    };
    // With both units the target goes through the target unit's joint alone and not through the
    // parent's as well. In the last case joint 7 yields no matrix, so a parent is set and yet both
    // positions stay as stored.
    const Case cases[] = {
        {"neither", false, false, 1, eye, target},
        {"parent only: both ride on it", true, false, 1, eyeOnParent, targetOnParent},
        {"target only", false, true, 1, eye, targetOnTarget},
        {"both", true, true, 1, eyeOnParent, targetOnTarget},
        {"a joint that gives no matrix", true, false, 7, eye, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uFreeCamera camera;
        camera.mCameraPos = eye;
        camera.mTargetPos = target;
        // Not the usual +y, because the parent's quarter turn leaves +y alone but would take +z to
        // +x. A view that turned the up vector with the parent would therefore miss the expected
        // axes.
        camera.mCameraUp = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
        camera.mParentNo = c.parentNo;
        camera.mTargetNo = 2;
        camera.setParent(c.onParent ? &parent : nullptr);
        camera.setTarget(c.onTarget ? &targetUnit : nullptr);

        Matrix44 view;
        camera.getViewMatrix(view);
        expectNear(uCamera::eyeFromView(view), d3(c.eye), 1e-4, "eye");
        const Axes axes = lookAtAxes(d3(c.eye), d3(c.target), {0.0, 0.0, 1.0});
        for (u32 i = 0; i < 3; ++i) {
            // Each camera axis is a column of the view, so the row index runs over its world
            // components.
            EXPECT_NEAR(view.m[i][0], axes.right[i], 1e-5) << i;
            EXPECT_NEAR(view.m[i][1], axes.up[i], 1e-5) << i;
            EXPECT_NEAR(view.m[i][2], axes.back[i], 1e-5) << i;
        }
        Vector3 aim;
        camera.getTargetPosition(aim);
        expectNear(aim, d3(c.target), 1e-5, "target position");
        // The position must come back with w = 0 whether or not it went through a joint.
        EXPECT_EQ(aim.w, 0.0f);
    }
}

TEST(FreeCameraView, TheProjectionIsAPerspectiveOfTheVerticalFieldOfView) {
    uFreeCamera camera;
    camera.mFov = 90.0f;
    camera.mAspect = 2.0f;
    camera.mNearPlane = 10.0f;
    camera.mFarPlane = 1010.0f;
    Matrix44 p;
    camera.getProjectionMatrix(p);
    EXPECT_NEAR(p.m[1][1], 1.0, 1e-6); // cot(45 degrees)
    // The horizontal scale is the vertical one divided by the aspect: 1 / 2.
    EXPECT_NEAR(p.m[0][0], 0.5, 1e-6);
    // Depth 0 on the near plane and 1 on the far one.
    const Vector4 nearPoint = rowTimesMatrix(Vector4{0.0f, 0.0f, -10.0f, 1.0f}, p);
    // The camera looks along -z, so points in front of it have negative z. The depth is only
    // meaningful after the division by w.
    const Vector4 farPoint = rowTimesMatrix(Vector4{0.0f, 0.0f, -1010.0f, 1.0f}, p);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0, 1e-6);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0, 1e-6);
}

TEST(FreeCameraReferences, ADeadParentOrTargetIsForgottenAtTheNextMove) {
    // A unit can go in two ways: killed, where the object still exists but is no longer alive, and
    // deleted, where the reference must notice that its object is gone.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "killed");
        auto parent = std::make_unique<FreeCameraJointUnit>();
        auto target = std::make_unique<FreeCameraJointUnit>();
        // The offset of 100 would show up in the eye at the end if the camera still followed the
        // parent.
        parent->joints[0] = translated(100.0f, 0.0f, 0.0f);
        uFreeCamera camera;
        camera.mParentNo = 0;
        camera.mTargetNo = 0;
        camera.setParent(parent.get());
        camera.setTarget(target.get());
        // A move with both units alive must keep the references; without this check, a move() that
        // dropped them every time would pass too.
        camera.move();
        ASSERT_EQ(camera.getParent(), parent.get());
        ASSERT_EQ(camera.getTarget(), target.get());

        if (deleted) {
            parent.reset();
            target.reset();
        } else {
            parent->kill();
            target->kill();
        }
        camera.move();
        // The references themselves are checked, since getParent() gives null for a deleted unit
        // even before move() has cleared anything.
        EXPECT_TRUE(camera.mpParent.empty());
        EXPECT_TRUE(camera.mpTarget.empty());
        // From now on the stored positions are world positions.
        Matrix44 view;
        camera.getViewMatrix(view);
        expectNear(uCamera::eyeFromView(view), d3(camera.mCameraPos), 1e-3, "eye");
    }
}

TEST(FreeCameraReferences, ShiftingTheOriginMovesOnlyWhatNoUnitCarries) {
    FreeCameraJointUnit unit;
    struct Case {
        const char* what;
        bool parent, target;
        bool eyeMoves, targetMoves;
    };
    const Case cases[] = {
        {"neither", false, false, true, true},
        {"parent and no target", true, false, false, true},
        {"target and no parent", false, true, true, false},
        {"both", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uFreeCamera camera;
        camera.setParent(c.parent ? &unit : nullptr);
        camera.setTarget(c.target ? &unit : nullptr);
        const Vector3 eye = camera.mCameraPos;
        const Vector3 target = camera.mTargetPos;
        Vector3 offset{10.0f, -20.0f, 30.0f, 0.0f};
        Vector3 origin{};
        camera.shiftOrigin(offset, origin);
        // The default eye (0, 200, -700) plus the offset (10, -20, 30) is (10, 180, -670), and the
        // default target (0, 200, 0) becomes (10, 180, 30). These whole numbers are exact in
        // floats, so no tolerance is needed.
        expectSame(camera.mCameraPos, c.eyeMoves ? Vector3{10.0f, 180.0f, -670.0f, 0.0f} : eye, "eye");
        expectSame(camera.mTargetPos, c.targetMoves ? Vector3{10.0f, 180.0f, 30.0f, 0.0f} : target, "target");
    }
}

TEST(FreeCameraSticks, StepsAreWholeMultiplesOf8191TowardsZero) {
    struct Case {
        s32 value, steps;
    };
    // The pairs sit on either side of a step: 16381 is one short of 2 x 8191 and still counts 1.
    // Full deflection is 4 x 8191 + 3, hence 4, and -32768 gives -4 like -32767, so both ends of a
    // stick weigh the same. Rounding down instead of towards zero would turn -8190 into -1.
    const Case cases[] = {{0, 0},     {8190, 0},  {-8190, 0}, {8191, 1},    {-8191, -1},
                          {16381, 1}, {16382, 2}, {32767, 4}, {-32767, -4}, {-32768, -4}};
    for (const Case& c : cases)
        EXPECT_EQ(uFreeCamera::stickSteps(c.value), c.steps) << c.value;
}

TEST_F(FreeCameraPadTest, SticksInsideTheFirstStepMoveAndTurnNothing) {
    // One button set for each of pan, zoom and dolly, with both sticks just short of a step.
    for (const u32 buttons : {0u, u32{PAD_RDOWN}, u32{PAD_L1}}) {
        SCOPED_TRACE(buttons);
        pad(0).On = buttons;
        pad(0).Lx = 8190;
        pad(0).Ly = -8190;
        pad(0).Rx = -8190;
        pad(0).Ry = 8190;
        const Vector3 eyeBefore = camera.mCameraPos;
        const Vector3 targetBefore = camera.mTargetPos;
        const Vector3 upBefore = camera.mCameraUp;
        camera.move();
        expectSame(camera.mCameraPos, eyeBefore, "eye");
        // The turn still runs, with angle 0, and rebuilds the target as eye plus (target minus
        // eye). The default positions are whole numbers, so this comes back exactly; positions
        // that round would need a tolerance.
        expectSame(camera.mTargetPos, targetBefore, "target");
        expectSame(camera.mCameraUp, upBefore, "up");
    }
}

TEST_F(FreeCameraPadTest, TheButtonsChoosePanZoomOrDollyAndTheSpeedButtonsScaleTheMove) {
    // A different speed on each axis, so a factor applied to the wrong axis shows up.
    camera.mControlSpeed = Vector3{2.0f, 3.0f, 5.0f, 0.0f};
    camera.mDeltaTime = 0.5f;
    struct Case {
        const char* what;
        u32 buttons;
        s32 lx, ly;
        // Camera-axis move (right, up, back) before the frame delta, and the dolly step.
        double right, up, back, dolly;
    };
    // In the first case Lx is 4 steps, times speed 2 and pan speed 2: 16 to the right. Ly is -2
    // steps, times 3 and 2: 12 down. The half frame makes that 8 and 6. The dolly of 2 steps,
    // times 10 and speed 5, is 100 and is not halved.
    const Case cases[] = {
        {"pan", 0, 32767, -16382, 2 * 4 * 2.0, 3 * -2 * 2.0, 0, 0},
        {"zoom with Rdown", PAD_RDOWN, 32767, 24573, 0, 0, 5 * -3 * 10.0, 0},
        {"zoom with R1", PAD_R1, -32767, -8191, 0, 0, 5 * 1 * 10.0, 0},
        {"dolly with L1", PAD_L1, 32767, 16382, 0, 0, 0, 2 * 10.0 * 5},
        {"dolly a step with L1", PAD_L1, 0, 8191, 0, 0, 0, 1 * 10.0 * 5},
        {"pan, R2", PAD_R2, 8191, 0, 2 * 1 * 2.0 * 4, 0, 0, 0},
        {"pan, L2", PAD_L2, 8191, 0, 2 * 1 * 2.0 * 4, 0, 0, 0},
        {"pan, R2 and L2", PAD_R2 | PAD_L2, 8191, 8191, 2 * 2.0 * 16, 3 * 2.0 * 16, 0, 0},
        {"zoom, R2 and L2", PAD_RDOWN | PAD_R2 | PAD_L2, 0, -8191, 0, 0, 5 * 10.0 * 16, 0},
        {"dolly, R2 and L2: not scaled", PAD_L1 | PAD_R2 | PAD_L2, 0, 16382, 0, 0, 0, 2 * 10.0 * 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case because moves add up. The line from eye to target is slanted, so
        // none of the camera's axes matches a world axis and a step along world axes would be
        // noticed.
        camera.mCameraPos = Vector3{10.0f, 200.0f, -700.0f, 0.0f};
        camera.mTargetPos = Vector3{-90.0f, 150.0f, 100.0f, 0.0f};
        camera.mCameraUp = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        pad(0).On = c.buttons;
        pad(0).Lx = c.lx;
        pad(0).Ly = c.ly;
        fly();
        const Axes axes = lookAtAxes(eye, target, up);
        const D3 move = times(
            plus(plus(times(axes.right, c.right), times(axes.up, c.up)), times(axes.back, c.back)), 0.5);
        // Worked out from the positions before the move. That is the same direction as after it,
        // because pan and zoom shift eye and target alike.
        const D3 toward = times(unit(minus(target, eye)), c.dolly);
        expectNear(camera.mCameraPos, plus(plus(eye, move), toward), 1e-3, "eye");
        // The dolly belongs to the eye alone; the target takes just the pan or zoom step.
        expectNear(camera.mTargetPos, plus(target, move), 1e-3, "target");
        expectNear(camera.mCameraUp, up, 1e-6, "up");
    }
}

TEST_F(FreeCameraPadTest, TheRightStickTurnsAboutTheSideAxisThenTheWorldsY) {
    // A third of a degree in radians, the turn of one stick step in a full frame.
    const double degree = 0.017453292 * 0.33333334;
    struct Case {
        const char* what;
        u32 buttons;
        s32 rx, ry;
        f32 deltaTime;
    };
    // The cases with both sticks fix the order of the two turns, which single turns cannot show.
    // The last one repeats the one before with the speed buttons held and must give the same
    // result.
    const Case cases[] = {
        {"yaw", 0, 32767, 0, 1.0f},
        {"pitch", 0, 0, -16382, 1.0f},
        {"both, half a frame", 0, -24573, 32767, 0.5f},
        {"both, R2 and L2: not scaled", PAD_R2 | PAD_L2, -24573, 32767, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.mCameraPos = Vector3{10.0f, 200.0f, -700.0f, 0.0f};
        camera.mTargetPos = Vector3{-90.0f, 150.0f, 100.0f, 0.0f};
        camera.mCameraUp = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        camera.mDeltaTime = c.deltaTime;
        pad(0).On = c.buttons;
        pad(0).Lx = pad(0).Ly = 0;
        pad(0).Rx = c.rx;
        pad(0).Ry = c.ry;
        fly();
        const D3 d = minus(target, eye);
        const D3 side = unit(crossOf(up, d));
        // The division is between integers and cuts to whole steps, as stickSteps does, before the
        // product becomes a double. Here -16382 gives -2 steps, or two thirds of a degree.
        const double pitch = (c.ry / 8191) * degree * c.deltaTime;
        const double yaw = -(c.rx / 8191) * degree * c.deltaTime;
        const D3 y{0.0, 1.0, 0.0};
        // Tolerance 0: a turn may not move the eye at all, since the target swings around it.
        expectNear(camera.mCameraPos, eye, 0.0, "eye");
        expectNear(camera.mTargetPos, plus(eye, turned(turned(d, side, pitch), y, yaw)), 1e-3, "target");
        expectNear(camera.mCameraUp, turned(turned(up, side, pitch), y, yaw), 1e-6, "up");
    }
}

TEST_F(FreeCameraPadTest, ADollyStopsTwoNearDistancesFromTheTarget) {
    camera.mCameraPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    camera.mTargetPos = Vector3{0.0f, 0.0f, 100.0f, 0.0f};
    // The limit is twice this, 32, so the eye may come no nearer than z = 68.
    camera.mNearPlane = 16.0f;
    pad(0).On = PAD_L1;
    pad(0).Ly = 32767; // 40 a frame
    // The first move leaves a distance of 60, above the limit. The second would leave 20 and is
    // cut from 40 to 28. The third starts on the limit, where the advance is cut to 0.
    const f32 expected[] = {40.0f, 68.0f, 68.0f};
    for (const f32 z : expected) {
        camera.move();
        EXPECT_FLOAT_EQ(camera.mCameraPos.z, z);
        EXPECT_EQ(camera.mCameraPos.x, 0.0f);
        EXPECT_EQ(camera.mTargetPos.z, 100.0f);
    }
    EXPECT_FLOAT_EQ(camera.mTargetPos.z - camera.mCameraPos.z, 2.0f * camera.mNearPlane);
    // Backing away is not held.
    pad(0).Ly = -32767;
    camera.move();
    // The advance is -40, which leaves a distance of 32 + 40 = 72, so the limit does not apply and
    // the eye goes from 68 back to 28.
    EXPECT_FLOAT_EQ(camera.mCameraPos.z, 28.0f);
}

TEST_F(FreeCameraPadTest, LupOnPadZeroPutsTheSecondPadIntoZoom) {
    // The second pad flies the camera while the first still supplies the extra zoom button. Lup on
    // the flying pad is not among that pad's own zoom buttons, which the last case shows.
    camera.mControlPad = 1;
    pad(1).Lx = 32767;
    // Both directions are fully deflected, so the zoom case also shows that Lx is ignored there: x
    // stays 0.
    pad(1).Ly = 32767;
    struct Case {
        const char* what;
        u32 pad0, pad1;
        bool zoom;
    };
    const Case cases[] = {
        {"nothing held: pan", 0, 0, false},
        {"Lup on pad 0", PAD_LUP, 0, true},
        {"Lup on pad 1 itself: pan", 0, PAD_LUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.mCameraPos = Vector3{0.0f, 200.0f, -700.0f, 0.0f};
        camera.mTargetPos = Vector3{0.0f, 200.0f, 0.0f, 0.0f};
        pad(0).On = c.pad0;
        pad(1).On = c.pad1;
        camera.move();
        // The camera looks along +z with its right along -x.
        if (c.zoom) {
            // Four steps times zoom speed 10 is 40 against the backwards axis, so z goes from -700
            // to -660.
            expectNear(camera.mCameraPos, {0.0, 200.0, -660.0}, 1e-3, "forward 40");
        } else {
            // Four steps times pan speed 2 is 8 on each axis; right is -x, so x falls to -8 while
            // y rises to 208.
            expectNear(camera.mCameraPos, {-8.0, 208.0, -700.0}, 1e-3, "right and up 8");
        }
    }
}

TEST_F(FreeCameraPadTest, NoPadControlWithoutAPadIndexThePadSwitchOrThePadSystem) {
    // Both pads are deflected, so a pad read by mistake would pan and turn the camera.
    pad(0).Lx = pad(1).Lx = 32767;
    pad(0).Rx = pad(1).Rx = 32767;
    struct Case {
        const char* what;
        s32 padIndex;
        bool padControl, padSystem;
    };
    // The case without a pad system has to stay last: the pads are destroyed for good and the
    // cases before it need them.
    const Case cases[] = {
        {"negative pad", -1, true, true},
        {"pad control off", 0, false, true},
        {"past the last pad", 2, true, true},
        {"no pad system", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.padSystem)
            pads.reset();
        camera.mControlPad = c.padIndex;
        camera.mPadControl = c.padControl;
        const Vector3 eyeBefore = camera.mCameraPos;
        const Vector3 targetBefore = camera.mTargetPos;
        camera.move();
        // Exact, because each case must return before any stored position is written.
        expectSame(camera.mCameraPos, eyeBefore, "eye");
        expectSame(camera.mTargetPos, targetBefore, "target");
    }
}

} // namespace free_camera_test
