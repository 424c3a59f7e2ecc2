/*
 * Checks the four grass winds against values worked out separately in double precision. The
 * directional, point and line winds compute a sine wave from their own fields, while the global
 * wind passes the question to a uWind grid. The move advances a wind's phase; lateMove turns local
 * points into world ones, through a parent's joint if there is one, and rebuilds the bounds by
 * which the scene finds the wind. Queries on point and line winds read that world geometry, so
 * tests that change it or its parent call lateMove first. Units passed to add belong to the
 * scene's unit manager, which is why they are never deleted here.
 */
#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/tests/wind_test_support.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/tests/scene_selection_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace {

// Double precision keeps the expected value's own rounding far below the tolerances, so what a
// comparison measures is the rounding of the f32 code under test.
struct RefVec {
    f64 x, y, z;
};

RefVec refVec(const Vector3& v) {
    return RefVec{v.x, v.y, v.z};
}
RefVec operator-(const RefVec& a, const RefVec& b) {
    return RefVec{a.x - b.x, a.y - b.y, a.z - b.z};
}
RefVec operator*(const RefVec& a, f64 s) {
    return RefVec{a.x * s, a.y * s, a.z * s};
}
f64 dotOf(const RefVec& a, const RefVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
f64 lengthOf(const RefVec& a) {
    return std::sqrt(dotOf(a, a));
}

// The w component must be exactly 0. Where a row carries a radius in w, the caller rebuilds it
// with w cleared and checks the radius on its own. A tolerance of 0.0 asks for an exact match.
void expectWindRow(const Vector4& got, const RefVec& want, f64 tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// The radial wave of the point and line winds, from its formula: away from `closest`, faded to
// zero at `radius`.
RefVec radialWave(const RefVec& p, const RefVec& closest, f64 radius, f64 amplitude, f64 frequency,
                  f64 phase) {
    const RefVec d = p - closest;
    const f64 l = lengthOf(d);
    // The clamp covers both ends: beyond the radius the fade is 0, not negative, and with a zero
    // radius and some distance the quotient is infinite and also ends at 0.
    const f64 fade = std::max(std::min(1.0 - l / radius, 1.0), 0.0);
    // Shorter offsets are used as they are, not normalised, so a point on the centre gives a zero
    // vector and no division by zero.
    const RefVec u = l >= 1.1920929e-07 ? d * (1.0 / l) : d;
    // The sine plus 1 runs from 0 to 2, so the wave pushes outward or rests but never pulls
    // inward.
    return u * (amplitude * fade * (std::sin(frequency * l + phase) + 1.0));
}

// A placed unit with two joints of its own; any other joint number gives its world matrix.
class JointedCoord : public uCoord {
public:
    // Only the diagonals, the turned block and the translations are written; the remaining
    // elements have to start at zero. Row 3 holds the translation.
    JointedCoord() {
        // Joint 0: moved to (10, 0, 0). Joint 1: turned so that every row mixes the axes (x to
        // (0, 0.6, 0.8), y to -x, z to (0, -0.8, 0.6)) and moved to (0, 5, 0).
        for (Matrix44& m : mJoints)
            for (int i = 0; i < 4; ++i)
                m.m[i][i] = 1.0f;
        mJoints[0].m[3][0] = 10.0f;
        const f32 turned[3][3] = {{0.0f, 0.6f, 0.8f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -0.8f, 0.6f}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mJoints[1].m[r][c] = turned[r][c];
        mJoints[1].m[3][1] = 5.0f;
        // The world matrix is moved 100 along z, which neither joint is, so a result shows which
        // matrix was used.
        mWmat.m[3][2] = 100.0f;
    }
    // The pointers lead into this object, so they hold only as long as it lives.
    Matrix44* getJointMatrix(s32 jointNo) override {
        return jointNo == 0 || jointNo == 1 ? &mJoints[jointNo] : &mWmat;
    }

    Matrix44 mJoints[2];
};

// `local` by the row-vector rule: x row 0 + y row 1 + z row 2 + row 3.
RefVec placedByRows(const Matrix44& m, const RefVec& local) {
    // For example (1, 2, 3) on joint 1 gives (-2, 0.6 - 2.4 + 5, 0.8 + 1.8) = (-2, 3.2, 2.6).
    // Taking columns for rows would give another point, which is why that joint mixes the axes.
    return RefVec{local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0] + m.m[3][0],
                  local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1] + m.m[3][1],
                  local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2] + m.m[3][2]};
}

// Winds registered with a scene whose unit manager owns them; the clock at one frame of 1/60 s.
class GrassWindKindsTest : public SceneSelectionTest {
protected:
    WindRandomGuard mRandom;
    WindTestClock mClock;
};

// One wind is reused for all cases by rewriting its fields. No lateMove is needed, as the
// directional wind reads its direction straight from them.
TEST_F(GrassWindKindsTest, DirectionalForceIsAPlaneWaveAlongTheDirection) {
    struct Case {
        Vector3 direction;
        f32 amplitude, frequency, phase;
        Vector3 p;
    };
    // The direction is not normalised, and its length counts twice. In the fourth case the dot
    // product is -6, the sine's argument -6 x 0.25 + 1 = -0.5, the wave about 0.5206 x 30 = 15.6,
    // and the direction of length 2 makes it about 31.2 along y.
    const Case cases[] = {
        {{0, 0, 1, 0}, 100, 1, 0, {0, 0, 0, 0}},                           // (0, 0, 100)
        {{0, 0, 1, 0}, 100, 1, 0, {0, 0, static_cast<f32>(M_PI / 2), 0}},  // (0, 0, 200)
        {{0, 0, 1, 0}, 100, 1, 0, {0, 0, static_cast<f32>(-M_PI / 2), 0}}, // none
        {{0, 2, 0, 0}, 30, 0.25f, 1.0f, {5, -3, 8, 0}},                    // the length scales it
        {{0.6f, 0, 0.8f, 0}, 7, 3.0f, -2.0f, {-40, 11, 2.5f, 0}},
    };
    auto* wind = add(new uGrassWindDirection);
    for (const Case& c : cases) {
        wind->mDirection = c.direction;
        wind->mAmplification = c.amplitude;
        wind->mFrequency = c.frequency;
        wind->mElapsedPhase = c.phase;
        const RefVec dir = refVec(c.direction);
        const f64 s = std::sin(dotOf(refVec(c.p), dir) * c.frequency + c.phase);
        // Filled with 9 so that a component the call fails to write shows up. The call returns its
        // own out pointer, which lets later checks nest it.
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(wind->getForceAt(&out, &c.p), &out);
        expectWindRow(out, dir * ((s + 1.0) * c.amplitude), 1e-3, "force");
        wind->getDirectionAt(&out, &c.p);
        expectWindRow(out, dir, 0.0, "direction");
        // Having no position, this wind puts its direction into the row where the point and line
        // winds put their centre.
        wind->getCenter(&out);
        expectWindRow(out, dir, 0.0, "centre row");
    }
    const Vector3 origin{};
    Vector4 out;
    wind->mDirection = {0, 0, 1, 0};
    wind->mAmplification = 100;
    wind->mFrequency = 1;
    wind->mElapsedPhase = 0;
    expectWindRow(*wind->getForceAt(&out, &origin), RefVec{0, 0, 100}, 1e-4, "the quoted case at the origin");
}

// The expected force is stated twice, once with the fade written out by hand and once through
// radialWave, so the helper itself is tested before other tests lean on it.
TEST_F(GrassWindKindsTest, PointForceFadesToNothingAtTheAttenuation) {
    const Vector3 centre{1, 2, 3, 0};
    auto* wind = add(new uGrassWindPoint(centre, 100.0f));
    wind->mFrequency = 0.1f;
    wind->mElapsedPhase = 0.3f;
    // Copies the local centre into the world centre that the queries read.
    wind->lateMove();
    // The length of (2, -1, 2) is the square root of 9, so dividing by 3 gives length 1.
    const RefVec away = RefVec{2, -1, 2} * (1.0 / 3.0); // a unit direction
    struct Case {
        f64 distance;
        f64 fade;
    };
    // The fade is 1 - distance / 100: 50 gives 0.5 and 20 gives 0.8. Both 100 and 150 give 0, the
    // edge itself included.
    for (const Case c : {Case{100, 0}, Case{150, 0}, Case{50, 0.5}, Case{20, 0.8}}) {
        // Subtracting a negative multiple stands in for addition, since RefVec defines only minus.
        const RefVec pd = refVec(centre) - away * -c.distance;
        const Vector3 p{static_cast<f32>(pd.x), static_cast<f32>(pd.y), static_cast<f32>(pd.z), 0};
        const RefVec wave = away * (100.0 * (std::sin(0.1 * c.distance + 0.3) + 1.0));
        Vector4 out;
        wind->getForceAt(&out, &p);
        expectWindRow(out, wave * c.fade, 1e-3, "force");
        expectWindRow(out, radialWave(refVec(p), refVec(centre), 100, 100, 0.1, 0.3), 1e-3, "formula");
        wind->getDirectionAt(&out, &p);
        expectWindRow(out, away, 1e-5, "direction");
    }
    // At the centre itself: no direction and no force.
    Vector4 out{9, 9, 9, 9};
    // The fade is 1 here, so the zero comes from the missing direction and not from the distance.
    expectWindRow(*wind->getForceAt(&out, &centre), RefVec{0, 0, 0}, 0.0, "force at the centre");
    expectWindRow(*wind->getDirectionAt(&out, &centre), RefVec{0, 0, 0}, 0.0, "direction at the centre");
    // An offset of exactly 2^-23 is long enough to have a direction.
    const Vector3 nearest{1.0f + 1.1920929e-7f, 2, 3, 0};
    expectWindRow(*wind->getDirectionAt(&out, &nearest), RefVec{1, 0, 0}, 0.0, "direction at 2^-23");
    wind->getCenter(&out);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 3.0f);
    // The centre row carries the radius in w.
    EXPECT_EQ(out.w, 100.0f);
    // A zero radius fades every position away from the centre to nothing.
    wind->mAttenuation = 0.0f;
    // At distance 1 the quotient 1 / 0 is infinite, and the clamp has to turn it into an exact 0.
    const Vector3 near{1, 2, 4, 0};
    expectWindRow(*wind->getForceAt(&out, &near), RefVec{0, 0, 0}, 0.0, "zero radius");
}

TEST_F(GrassWindKindsTest, PointSwingFadesWithTheDistance) {
    auto* wind = add(new uGrassWindPoint(Vector3{0, 0, 0, 0}, 100.0f));
    wind->lateMove();
    wind->mParam.mDirectionalPhase = 0.7f;
    wind->mParam.rebuildPhaseMatrix(1.0f);
    const f32 offset = 0.25f;
    struct Case {
        Vector3 p;
        f32 fade;
    };
    // The distances are 25, 100 and 0 with a radius of 100. At the centre the swing keeps its full
    // strength, unlike the force, as it needs no direction away from the centre.
    for (const Case& c : {Case{{0, 0, 25, 0}, 0.75f}, Case{{0, 60, 80, 0}, 0.0f}, Case{{0, 0, 0, 0}, 1.0f}}) {
        Vector4 swing;
        // Expectation and wind use the same mParam, so this pins the fade put on the swing and not
        // the swing's own values.
        wind->mParam.evaluate(&swing, &c.p, offset);
        Vector4 out;
        wind->getWindAt(&out, &c.p, &offset);
        EXPECT_NEAR(out.x, swing.x * c.fade, 1e-6);
        EXPECT_NEAR(out.y, swing.y * c.fade, 1e-6);
        EXPECT_NEAR(out.z, swing.z * c.fade, 1e-6);
    }
    // The directional wind gives the swing itself.
    auto* dir = add(new uGrassWindDirection);
    const Vector3 p{3, 4, 5, 0};
    Vector4 swing;
    Vector4 out;
    dir->mParam.evaluate(&swing, &p, offset);
    dir->getWindAt(&out, &p, &offset);
    // Compared exactly, since there is no fade to multiply by and hence no extra rounding.
    EXPECT_EQ(out.x, swing.x);
    EXPECT_EQ(out.z, swing.z);
}

// The point is projected onto the segment and held between its ends. The radius there goes
// linearly from 10 at the tail to 30 at the head, so a quarter of the way along it is 15.
TEST_F(GrassWindKindsTest, LineRadiusRunsFromTailToHeadAndBeyondTheHeadUsesTheHead) {
    const Vector3 tail{0, 0, 0, 0};
    const Vector3 head{100, 0, 0, 0};
    auto* wind = add(new uGrassWindLine(tail, head, 10.0f));
    wind->mHeadAttenuation = 30.0f;
    wind->mFrequency = 0.2f;
    wind->mElapsedPhase = 1.0f;
    wind->lateMove();
    struct Case {
        Vector3 p;
        RefVec closest;
        f64 radius;
    };
    const Case cases[] = {
        {{50, 10, 0, 0}, {50, 0, 0}, 20},  // the midpoint: halfway radius, half strength
        {{50, 0, -25, 0}, {50, 0, 0}, 20}, // beyond the radius there
        {{110, 5, 0, 0}, {100, 0, 0}, 30}, // past the head
        {{-4, 3, 0, 0}, {0, 0, 0}, 10},    // before the tail
        {{25, 0, 4, 0}, {25, 0, 0}, 15},
    };
    for (const Case& c : cases) {
        Vector4 out;
        wind->getForceAt(&out, &c.p);
        expectWindRow(out, radialWave(refVec(c.p), c.closest, c.radius, 100, 0.2, 1.0), 1e-3, "force");
    }
    // The midpoint case spelled out: radius 20 at distance 10 halves the wave.
    Vector4 out;
    const Vector3 mid{50, 10, 0, 0};
    wind->getForceAt(&out, &mid);
    // Written without the helper: 50 x (sin 3 + 1) is about 57.06.
    EXPECT_NEAR(out.y, 0.5 * 100.0 * (std::sin(0.2 * 10 + 1.0) + 1.0), 1e-3);

    wind->getCenter(&out);
    expectWindRow(Vector4{out.x, out.y, out.z, 0}, RefVec{0, 0, 0}, 0.0, "tail row");
    EXPECT_EQ(out.w, 10.0f);
    wind->getAxis(&out);
    expectWindRow(Vector4{out.x, out.y, out.z, 0}, RefVec{100, 0, 0}, 0.0, "axis row");
    // The axis row holds head minus tail in xyz and the head radius minus the tail radius in w, 30
    // - 10 = 20. The radius at fraction t is thus the centre row's w plus t times this.
    EXPECT_EQ(out.w, 20.0f);
    Vector3Pair box;
    wind->getBounds(&box);
    // The box joins both end spheres. The tail alone reaches from -10 to 10 and the head from 70
    // to 130 in x, while the larger head radius sets 30 in y and z.
    expectWindRow(Vector4{box.first.x, box.first.y, box.first.z, 0}, RefVec{-10, -30, -30}, 0.0,
                  "box minimum");
    expectWindRow(Vector4{box.second.x, box.second.y, box.second.z, 0}, RefVec{130, 30, 30}, 0.0,
                  "box maximum");
    f32 x, y, z, r;
    EXPECT_TRUE(wind->getBoundingSphere(&x, &y, &z, &r));
    // The sphere goes round the box: the centre is (-10 + 130) / 2 = 60 and the half sides 70, 30
    // and 30 give a radius of about 81.85.
    EXPECT_FLOAT_EQ(x, 60.0f);
    EXPECT_FLOAT_EQ(r, static_cast<f32>(std::sqrt(70.0 * 70.0 + 30.0 * 30.0 + 30.0 * 30.0)));
}

// With both ends equal there is no axis to project onto, so the fraction along it cannot be had by
// dividing by its squared length.
TEST_F(GrassWindKindsTest, ALineOfNoLengthActsAsAPointWithTheHeadRadius) {
    const Vector3 end{5, 5, 5, 0};
    auto* wind = add(new uGrassWindLine(end, end, 10.0f));
    wind->mHeadAttenuation = 30.0f;
    wind->lateMove();
    const Vector3 p{20, 5, 5, 0};
    Vector4 out;
    wind->getForceAt(&out, &p);
    expectWindRow(out, radialWave(refVec(p), refVec(end), 30, 100, 1, 0), 1e-3, "force");
    // The point is 15 away: the head radius of 30 leaves half the wave, while the tail radius of
    // 10 would leave none. A NaN would fail this check as well.
    EXPECT_GT(out.x, 0.0f);
}

// The constructors fill the world points and give a box shrunk to one point, so a wind can be
// queried and filed in the scene in the frame it is made.
TEST_F(GrassWindKindsTest, WorldGeometryIsTheLocalOneUntilTheFirstLateMove) {
    auto* point = add(new uGrassWindPoint(Vector3{3, 4, 5, 0}, 50.0f));
    auto* line = add(new uGrassWindLine(Vector3{-20, 0, 0, 0}, Vector3{-10, 0, 2, 0}, 5.0f));
    Vector4 row;
    point->getCenter(&row);
    EXPECT_EQ(row.x, 3.0f);
    EXPECT_EQ(row.z, 5.0f);
    line->getAxis(&row);
    // The world axis is head minus tail: (-10, 0, 2) - (-20, 0, 0) = (10, 0, 2).
    EXPECT_EQ(row.x, 10.0f);
    EXPECT_EQ(row.z, 2.0f);
    for (const Vector3Pair* box : {&point->mBounds, &line->mBounds}) {
        EXPECT_EQ(box->first.x, box->second.x) << "an empty box";
        EXPECT_EQ(box->first.y, box->second.y);
        EXPECT_EQ(box->first.w, 0.0f);
    }
    EXPECT_EQ(point->mBounds.first.y, 4.0f);
    // Until the first lateMove the line's box sits at its tail only, not around both ends.
    EXPECT_EQ(line->mBounds.first.x, -20.0f);

    // The scene files them by those boxes before any late move; a query far away finds neither.
    sort();
    const Vector3Pair far{{500, 500, 500, 0}, {600, 600, 600, 0}};
    uGrassWind* found[8] = {};
    EXPECT_EQ(mScene.collectWinds(8, &far, found, uGrassWind::kPoint | uGrassWind::kLine, ~0u), 0u);
    // This box holds both (3, 4, 5) and the tail (-20, 0, 0), so the two empty boxes do count as
    // hits.
    const Vector3Pair around{{-30, -10, -10, 0}, {10, 10, 10, 0}};
    EXPECT_EQ(mScene.collectWinds(8, &around, found, uGrassWind::kPoint | uGrassWind::kLine, ~0u), 2u);

    // After the late move the box is the field's.
    point->lateMove();
    // The centre less and plus the radius of 50: 3 - 50 = -47 and 5 + 50 = 55.
    EXPECT_EQ(point->mBounds.first.x, -47.0f);
    EXPECT_EQ(point->mBounds.second.z, 55.0f);
}

TEST_F(GrassWindKindsTest, APointWindFollowsItsJointAndEndsWithItsParent) {
    auto* model = add(new JointedCoord);
    auto* wind = add(new uGrassWindPoint(Vector3{1, 2, 3, 0}, 10.0f));
    DvPropertyList list;
    wind->registerProperties(&list);
    list.findByName("mpParent")->setObject(model);
    ASSERT_EQ(wind->mpParent.get(), model);
    struct Case {
        s32 joint;
        const Matrix44* matrix;
    };
    // The local point (1, 2, 3) lands at (-2, 3.2, 2.6) on joint 1, at (11, 2, 3) on joint 0, and
    // at (1, 2, 103) for number 7, which falls back to the world matrix.
    for (const Case c : {Case{1, &model->mJoints[1]}, Case{0, &model->mJoints[0]}, Case{7, &model->mWmat}}) {
        wind->mParentNo = c.joint;
        wind->lateMove();
        const RefVec want = placedByRows(*c.matrix, RefVec{1, 2, 3});
        expectWindRow(
            Vector4{wind->mWorldPoint.x, wind->mWorldPoint.y, wind->mWorldPoint.z, wind->mWorldPoint.w}, want,
            1e-5, "world point");
        EXPECT_NEAR(wind->mBounds.first.x, want.x - 10.0, 1e-5);
        EXPECT_NEAR(wind->mBounds.second.y, want.y + 10.0, 1e-5);
    }
    // Following a living parent does not change the wind's own state.
    EXPECT_EQ(wind->getBeFlag(), cUnit::kBeCreated);

    // The model is killed: the wind keeps going until its own next late move, then asks to end.
    model->kill();
    EXPECT_EQ(wind->getBeFlag(), cUnit::kBeCreated);
    // Here the wind notices the dead parent, lets go of it, marks itself for removal and falls
    // back to its local point without a matrix.
    wind->lateMove();
    EXPECT_EQ(wind->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(wind->mpParent.get(), nullptr);
    expectWindRow(Vector4{wind->mWorldPoint.x, wind->mWorldPoint.y, wind->mWorldPoint.z, 0}, RefVec{1, 2, 3},
                  0.0, "the local point stays");

    // Anything but a placed unit is no parent.
    list.findByName("mpParent")->setObject(&list);
    EXPECT_EQ(wind->mpParent.get(), nullptr);
}

// The parent is a local object destroyed without kill, so the winds must learn of its end from the
// reference reading null and not from a state flag.
TEST_F(GrassWindKindsTest, AWindWhoseParentIsDeletedEndsToo) {
    auto* point = add(new uGrassWindPoint(Vector3{1, 0, 0, 0}, 10.0f));
    auto* line = add(new uGrassWindLine(Vector3{0, 1, 0, 0}, Vector3{1, 0, 0, 0}, 10.0f));
    {
        JointedCoord model;
        point->mpParent.set(&model);
        line->mpParent.set(&model);
        // Head and tail sit on different joints, so the axis must be the difference of the two
        // placed ends, (11, 0, 0) - (-1, 5, 0) = (12, -5, 0). Turning the local axis by a single
        // matrix would give something else.
        line->mHeadParentNo = 0;
        line->mTailParentNo = 1;
        point->lateMove();
        line->lateMove();
        expectWindRow(Vector4{line->mWorldTail.x, line->mWorldTail.y, line->mWorldTail.z, 0},
                      placedByRows(model.mJoints[1], RefVec{0, 1, 0}), 1e-5, "tail on joint 1");
        const RefVec head = placedByRows(model.mJoints[0], RefVec{1, 0, 0});
        const RefVec tail = placedByRows(model.mJoints[1], RefVec{0, 1, 0});
        expectWindRow(Vector4{line->mWorldAxis.x, line->mWorldAxis.y, line->mWorldAxis.z, 0}, head - tail,
                      1e-5, "axis between the joints");
    }
    // The model is gone by now, and no joint matrix may be read any more.
    point->lateMove();
    line->lateMove();
    EXPECT_EQ(point->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(line->getBeFlag(), cUnit::kBeKill);
    expectWindRow(Vector4{line->mWorldTail.x, line->mWorldTail.y, line->mWorldTail.z, 0}, RefVec{0, 1, 0},
                  0.0, "the local tail stays");
}

TEST_F(GrassWindKindsTest, ShiftingTheOriginKeepsTheFieldsInTheWorld) {
    const Vector3 shifts[] = {{10, -20, 30, 0}, {0, 0, 1000, 0}, {-3.5f, 0, 0, 0}};
    for (const Vector3& shift : shifts) {
        Vector3 s = shift;
        Vector3 origin{};
        auto* point = add(new uGrassWindPoint(Vector3{1, 2, 3, 0}, 10.0f));
        point->shiftOrigin(s, origin);
        // Unparented winds add the shift to their local points, which the next lateMove would turn
        // into world ones.
        expectWindRow(Vector4{point->mPoint.x, point->mPoint.y, point->mPoint.z, 0},
                      RefVec{1.0 + shift.x, 2.0 + shift.y, 3.0 + shift.z}, 1e-4, "unparented point");

        auto* line = add(new uGrassWindLine(Vector3{0, 0, 0, 0}, Vector3{5, 0, 0, 0}, 10.0f));
        line->shiftOrigin(s, origin);
        EXPECT_EQ(line->mTailPoint.x, shift.x);
        EXPECT_EQ(line->mHeadPoint.x, 5.0f + shift.x);
        EXPECT_EQ(line->mHeadPoint.z, shift.z);

        // A parented wind stays put: its parent shifts itself.
        auto* model = add(new JointedCoord);
        auto* follower = add(new uGrassWindPoint(Vector3{1, 2, 3, 0}, 10.0f));
        follower->mpParent.set(model);
        follower->shiftOrigin(s, origin);
        // Moving this point too would count the shift twice, once here and once through the
        // parent's matrix.
        EXPECT_EQ(follower->mPoint.x, 1.0f);

        auto* dir = add(new uGrassWindDirection(Vector3{0.6f, 0, 0.8f, 0}));
        dir->mFrequency = 0.05f;
        dir->mElapsedPhase = 0.4f;
        const Vector3 p{7, 8, 9, 0};
        const Vector3 moved{p.x + shift.x, p.y + shift.y, p.z + shift.z, 0};
        Vector4 before;
        dir->getForceAt(&before, &p);
        dir->shiftOrigin(s, origin);
        // A directional wind has no point to move, so the shift goes into its phase. For (0, 0,
        // 1000) the dot product is 800, and times 0.05 that is 40 radians to take off; the result
        // is wrapped to stay below one turn.
        EXPECT_LT(std::fabs(dir->mElapsedPhase), kWindTestTwoPi);
        Vector4 after;
        dir->getForceAt(&after, &moved);
        // The same spot in the world, named in the new coordinates, must feel the same force. The
        // tolerance is wider here to allow for f32 rounding in the wrapped phase.
        expectWindRow(after, RefVec{before.x, before.y, before.z}, 0.05, "force at the shifted point");
    }
}

TEST_F(GrassWindKindsTest, MovesAdvanceThePhaseByTheUnitsDelta) {
    auto* dir = add(new uGrassWindDirection);
    auto* point = add(new uGrassWindPoint);
    auto* line = add(new uGrassWindLine);
    auto* global = add(new uGrassWindGlobal);
    for (uGrassWind* wind : std::initializer_list<uGrassWind*>{dir, point, line, global}) {
        // The winds start just under 2 pi, so that even a small step crosses it.
        wind->mDeltaTime = 3.0f;
        wind->mPhase = 2.0f;
        wind->mElapsedPhase = 6.25f;
    }
    mClock.mDelta = 3.0f;
    for (uGrassWind* wind : std::initializer_list<uGrassWind*>{dir, point, line, global})
        wind->move();
    // phase + frames x mPhase / fps x speed, wrapped at 2 pi.
    auto advanced = [](f64 speed) {
        // At speed 1 the step is 3 x 2 / 60 = 0.1, and 6.35 less one turn leaves about 0.0668.
        return std::fmod(6.25 + 3.0 * 2.0 / kWindTestFps * speed, kWindTestTwoPi);
    };
    EXPECT_GT(dir->mParam.mCurrentPhaseSpeed, 0.0f) << "the oscillator moved first";
    // The speed is read after the move, so the wind must have updated its oscillator before it
    // used the speed for the phase.
    EXPECT_NEAR(dir->mElapsedPhase, advanced(dir->mParam.mCurrentPhaseSpeed), 1e-6);
    EXPECT_NEAR(point->mElapsedPhase, advanced(point->mParam.mCurrentPhaseSpeed), 1e-6);
    // The line wind has no oscillator speed in its step, hence the plain 1.0.
    EXPECT_NEAR(line->mElapsedPhase, advanced(1.0), 1e-6);
    EXPECT_GT(6.25 + 0.1, kWindTestTwoPi) << "the line's step wraps";
    EXPECT_EQ(global->mElapsedPhase, 6.25f) << "the global wind has no phase of its own";

    // A negative phase keeps its sign.
    line->mPhase = -2.0f;
    line->mElapsedPhase = -6.25f;
    line->move();
    // The wrap works like fmod: -6.35 becomes about -0.0668 and is not lifted into the positive
    // range.
    EXPECT_NEAR(line->mElapsedPhase, std::fmod(-6.25 - 0.1, kWindTestTwoPi), 1e-6);
}

TEST_F(GrassWindKindsTest, TheGlobalWindForwardsToItsGridWind) {
    auto* global = add(new uGrassWindGlobal);
    const Vector3 nowhere{3, 1, 1, 0};
    Vector4 out{9, 9, 9, 9};
    // Without a grid wind the call must write zeros over the 9s, not return with the row
    // untouched.
    expectWindRow(*global->getForceAt(&out, &nowhere), RefVec{0, 0, 0}, 0.0, "no grid wind: no force");
    out = Vector4{9, 9, 9, 9};
    expectWindRow(*global->getDirectionAt(&out, &nowhere), RefVec{0, 0, 0}, 0.0,
                  "no grid wind: no direction");

    // A 4 x 4 field without generators, one cell of it blowing.
    auto* grid = add(new uWind);
    grid->setIteratorX(4);
    grid->setIteratorZ(4);
    // With the generators off, the one cell written below is all the field contains.
    for (uWind::WindGenerator& g : grid->mWindGenerator)
        g.mBeFlag = false;
    ASSERT_EQ(grid->getCellCount(), 16u);
    const Vector3 p = grid->getCellCentre(1, 2);
    const s32 cell = grid->getCellIndex(p);
    // A negative index would mean a point outside the field, and the write below would land
    // outside the cells.
    ASSERT_GE(cell, 0);
    // Written to the previous cells, as that is the array the grid's force is read from.
    grid->previousCells()[cell] = Vector3{6, 0, 4, 0};
    DvPropertyList list;
    global->registerProperties(&list);
    DvProperty* wind = list.findByName("mpWind");
    ASSERT_NE(wind, nullptr);
    // Only a grid wind is taken.
    wind->setObject(add(new JointedCoord));
    EXPECT_TRUE(global->mpWind.empty());
    wind->setObject(grid);
    // The force at a cell centre is the cell's value exactly, so no neighbour is mixed in.
    expectWindRow(*global->getForceAt(&out, &p), RefVec{6, 0, 4}, 0.0, "the grid's force");
    // The length of (6, 0, 4) is the square root of 52, about 7.2111, and dividing by it gives
    // 0.8321 and 0.5547.
    expectWindRow(*global->getDirectionAt(&out, &p), RefVec{0.8320502943, 0, 0.5547001962}, 1e-6,
                  "normalised");
    // A still cell has length 0 and must give a zero direction instead of a division by it.
    const Vector3 still = grid->getCellCentre(3, 0);
    expectWindRow(*global->getDirectionAt(&out, &still), RefVec{0, 0, 0}, 0.0, "no force: no direction");

    // A grid wind that ends is dropped at the next move.
    grid->kill();
    // The kill alone changes nothing for queries; the reference is looked at only in move, so
    // callers see the old field until then.
    expectWindRow(*global->getForceAt(&out, &p), RefVec{6, 0, 4}, 0.0, "still held until the move");
    global->move();
    EXPECT_TRUE(global->mpWind.empty());
    expectWindRow(*global->getForceAt(&out, &p), RefVec{0, 0, 0}, 0.0, "dropped");
    EXPECT_EQ(global->mStiffness, 1.0f);
    EXPECT_EQ(global->mPhaseAttenuation, 0.4f);
}

TEST_F(GrassWindKindsTest, EachKindListsItsOwnPropertiesAfterTheWindsList) {
    struct Entry {
        const char* name;
        u32 type;
        u32 attributes; // the accessor bit aside
    };
    // The seven entries that uGrassWind adds itself, expected at the end of its list and ahead of
    // those of the derived kind.
    const std::vector<Entry> base = {
        {"mAmplification", 12, 0}, {"mFrequency", 12, 0},    {"mPhase", 12, 0}, {"mElapsedPhase", 12, 0},
        {"wind group", 25, 0x6},   {"mWindGroup", 6, 0x800}, {"", 31, 0x2},
    };
    const std::vector<Entry> direction = {{"mDirection", 35, 0}, {"mParam", 1, 0}};
    const std::vector<Entry> point = {
        {"mPoint", 20, 0},    {"mAttenuation", 12, 0}, {"Relation", 25, 0x6}, {"mpParent", 2, 0x10},
        {"mParentNo", 10, 0}, {"", 31, 0x2},           {"mParam", 1, 0},
    };
    const std::vector<Entry> line = {
        {"Head", 25, 0x6},     {"mHeadPoint", 20, 0}, {"mHeadAttenuation", 12, 0}, {"", 31, 0x2},
        {"Tail", 25, 0x6},     {"mTailPoint", 20, 0}, {"mTailAttenuation", 12, 0}, {"", 31, 0x2},
        {"Relation", 25, 0x6}, {"mpParent", 2, 0x10}, {"mHeadParentNo", 10, 0},    {"mTailParentNo", 10, 0},
        {"", 31, 0x2},
    };
    const std::vector<Entry> global = {{"mpWind", 2, 0},
                                       {"mStiffness", 12, 0},
                                       {"mDamper", 12, 0},
                                       {"mPhaseCoefficient", 12, 0},
                                       {"mPhaseAttenuation", 12, 0}};
    uGrassWindDirection dirWind;
    uGrassWindPoint pointWind;
    uGrassWindLine lineWind;
    uGrassWindGlobal globalWind;
    struct Kind {
        uGrassWind* wind;
        const std::vector<Entry>* own;
    };
    for (const Kind& kind : {Kind{&dirWind, &direction}, Kind{&pointWind, &point}, Kind{&lineWind, &line},
                             Kind{&globalWind, &global}}) {
        // The unit bases' entries come first, whatever they are.
        DvPropertyList winds;
        // The qualified call stops at uGrassWind, so its count less seven is where the wind's own
        // entries begin, however many the unit bases add.
        kind.wind->uGrassWind::registerProperties(&winds);
        ASSERT_GE(winds.count(), base.size());
        const u32 first = winds.count() - static_cast<u32>(base.size());
        DvPropertyList list;
        kind.wind->registerProperties(&list);
        std::vector<Entry> expected = base;
        expected.insert(expected.end(), kind.own->begin(), kind.own->end());
        // Fatal, so that the loop cannot index past the end of a shorter list.
        ASSERT_EQ(list.count(), first + expected.size()) << kind.wind->getName();
        for (u32 i = 0; i < expected.size(); ++i) {
            const DvProperty* entry = list.getAt(first + i);
            EXPECT_STREQ(entry->mName, expected[i].name) << kind.wind->getName() << " " << i;
            EXPECT_EQ(entry->type(), expected[i].type) << expected[i].name;
            EXPECT_EQ(entry->attributes() & ~PropertyAttribute::Accessor, expected[i].attributes)
                << expected[i].name;
        }
    }
    // The wave settings reach the fields, so an animation can drive them by name.
    DvPropertyList list;
    pointWind.registerProperties(&list);
    list.findByName("mAmplification")->setF32(12.0f);
    EXPECT_EQ(pointWind.mAmplification, 12.0f);
    // The property hands out the embedded object itself and not a copy, so a tool that edits it
    // changes this wind.
    EXPECT_EQ(list.findByName("mParam")->getObject(), &pointWind.mParam);
    DvPropertyList dirList;
    dirWind.registerProperties(&dirList);
    dirList.findByName("mDirection")->setFloat3(Float3{1, 2, 3});
    EXPECT_EQ(dirWind.mDirection.y, 2.0f);
    // Only three floats are set, and w has to stay 0.
    EXPECT_EQ(dirWind.mDirection.w, 0.0f);
}

TEST_F(GrassWindKindsTest, LocalWindsReportTheSphereAroundTheirBox) {
    auto* wind = add(new uGrassWindPoint(Vector3{4, 5, 6, 0}, 2.0f));
    wind->lateMove();
    f32 x, y, z, r;
    EXPECT_TRUE(wind->getBoundingSphere(&x, &y, &z, &r));
    EXPECT_FLOAT_EQ(x, 4.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    EXPECT_FLOAT_EQ(z, 6.0f);
    // The half side of the box is 2 on all axes, so the sphere through its corners has radius 2 x
    // sqrt(3), about 3.46, larger than the field's own 2.
    EXPECT_FLOAT_EQ(r, static_cast<f32>(2.0 * std::sqrt(3.0)));
    auto* dir = add(new uGrassWindDirection);
    // The directional wind blows everywhere and has no bounds to report, so callers must test the
    // result before they use the four values.
    EXPECT_FALSE(dir->getBoundingSphere(&x, &y, &z, &r));
}

} // namespace
