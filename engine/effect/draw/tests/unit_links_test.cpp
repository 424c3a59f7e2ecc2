// The view copies a particle draw takes, the attached-unit checks of a particle, and the link a
// particle-following unit shows itself through: visibility, draw mode and the view mask.
#include "engine/effect/draw/unit_links.h"
#include "engine/effect/draw/view_copies.h"

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/tests/test_viewports.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts kill requests before passing them on, so a test can tell a release that killed the unit
// from one that only dropped the pointer.
class UnitLinksUnit : public cUnit {
public:
    void kill() override {
        ++mKills;
        cUnit::kill();
    }
    u32 mKills = 0;
};

TEST(UnitLinksView, CopiesTheCameraWorldMatrixItsPositionAndTheEye) {
    TestDrawSource source;
    TestDrawContext context;
    cDraw& d = *context.draw;
    // A camera at c turned a quarter about y: the view matrix is the inverse of its world matrix.
    const double c[3] = {3.0, -2.0, 7.5};
    // Matrices here act on row vectors: rows 0 to 2 hold the rotated axes and row 3 the camera
    // position.
    Matrix44 world{};
    world.m[0][2] = -1.0f;
    world.m[1][1] = 1.0f;
    world.m[2][0] = 1.0f;
    world.m[3][0] = static_cast<f32>(c[0]);
    world.m[3][1] = static_cast<f32>(c[1]);
    world.m[3][2] = static_cast<f32>(c[2]);
    world.m[3][3] = 1.0f;
    Matrix44 view{}; // transpose of the rotation, translation -c rotated
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            view.m[i][j] = world.m[j][i];
    // Each component is minus the dot product of c with one world axis. With the c above the row
    // comes to 7.5, 2 and -3.
    for (u32 j = 0; j < 3; ++j) {
        double t = 0.0;
        for (u32 i = 0; i < 3; ++i)
            t -= c[i] * world.m[j][i];
        view.m[3][j] = static_cast<f32>(t);
    }
    view.m[3][3] = 1.0f;
    Matrix44 projection{};
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    projection.m[2][2] = -1.0f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -1.0f;
    const s32 viewport[4] = {0, 0, 64, 48};
    d.setViewProjection(&view, &projection, viewport, 1000.0f);

    Matrix44 out{};
    EXPECT_EQ(&copyInverseViewMatrix(out, d), &out);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(out.m[i][j], world.m[i][j], 1e-5) << i << "," << j;
    // The nines match no expected component, so one that the call leaves unwritten fails its
    // check.
    Vector4 position{9.0f, 9.0f, 9.0f, 9.0f};
    getInverseViewTranslation(position, d);
    EXPECT_NEAR(position.x, c[0], 1e-5);
    EXPECT_NEAR(position.y, c[1], 1e-5);
    EXPECT_NEAR(position.z, c[2], 1e-5);
    EXPECT_NEAR(position.w, 1.0, 1e-5); // the row's own fourth component
    Vector4 eye{9.0f, 9.0f, 9.0f, 9.0f};
    copyEyePosition(eye, d);
    EXPECT_NEAR(eye.x, c[0], 1e-4);
    EXPECT_NEAR(eye.y, c[1], 1e-4);
    EXPECT_NEAR(eye.z, c[2], 1e-4);
    // Unlike the matrix row, whose fourth component is 1, the eye comes back with w cleared to 0.
    EXPECT_EQ(eye.w, 0.0f);
}

TEST(UnitLinksAttached, ADeadUnitIsLetGoAndALiveOneKilledOnRelease) {
    UnitLinksUnit unit;
    ParticleRecord p{};
    // In a zeroed record the null pointer decides: it is tested before the slot number is looked
    // at.
    EXPECT_FALSE(p.isAttachedUnitAlive());

    p.attachUnit(&unit);
    // A unit that is created but not yet running counts as alive too, and asking must not detach
    // it.
    for (u32 state : {cUnit::kBeCreated, cUnit::kBeAlive}) {
        unit.setBeFlag(state);
        EXPECT_TRUE(p.isAttachedUnitAlive()) << state;
        EXPECT_EQ(p.mpUnit, &unit);
    }
    unit.setBeFlag(cUnit::kBeKill);
    // Asking also changes the record: the dead unit is dropped here, so the second question below
    // takes the null path.
    EXPECT_FALSE(p.isAttachedUnitAlive());
    EXPECT_EQ(p.mpUnit, nullptr);
    EXPECT_FALSE(p.isAttachedUnitAlive());

    unit.setBeFlag(cUnit::kBeAlive);
    // The check above cleared the pointer, so the unit has to be attached again before it can be
    // released.
    p.attachUnit(&unit);
    p.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    p.releaseAttachedUnit();
    EXPECT_EQ(unit.mKills, 1u);
    EXPECT_EQ(unit.getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(p.mpUnit, nullptr);
    // Release takes only the live bit out of the allocated bits; the previous-half bit has to
    // survive.
    EXPECT_EQ(p.mHalfBits, ParticleRecord::kHalfPrevious);

    // A dead unit is not killed again; the record lets it go all the same.
    p.attachUnit(&unit);
    p.releaseAttachedUnit();
    EXPECT_EQ(unit.mKills, 1u);
    EXPECT_EQ(p.mpUnit, nullptr);
}

TEST(UnitLinksAttached, AUnitDeletedElsewhereIsGoneWithoutBeingFollowed) {
    ParticleRecord p{};
    auto unit = std::make_unique<UnitLinksUnit>();
    p.attachUnit(unit.get());
    EXPECT_EQ(p.attachedUnit(), unit.get());
    // The record still holds the old address. Only the slot's generation tells that the unit is
    // gone, so the answer must come without touching the unit's memory.
    unit.reset();
    // Read through the deleted unit, these would be caught by the address checks.
    EXPECT_EQ(p.attachedUnit(), nullptr);
    // attachedUnit is const and leaves the stale pointer in place; this call is the one that
    // clears it.
    EXPECT_FALSE(p.isAttachedUnitAlive());
    EXPECT_EQ(p.mpUnit, nullptr);

    auto other = std::make_unique<UnitLinksUnit>();
    p.attachUnit(other.get());
    other.reset();
    p.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    // With the unit already deleted there is nothing to kill, yet the live bit and the pointer
    // must be cleared as usual.
    p.releaseAttachedUnit();
    EXPECT_EQ(p.mpUnit, nullptr);
    EXPECT_EQ(p.mHalfBits, ParticleRecord::kHalfPrevious);

    p.attachUnit(nullptr);
    EXPECT_EQ(p.attachedUnit(), nullptr);
    EXPECT_FALSE(p.isAttachedUnitAlive());
}

TEST(UnitLinksRef, IsAliveWhileTheUnitStartsOrLivesAndNotOnceDeleted) {
    UnitRef ref;
    EXPECT_FALSE(isRefAlive(ref));
    auto unit = std::make_unique<UnitLinksUnit>();
    ref.set(unit.get());
    const struct {
        u32 state;
        bool alive;
    } cases[] = {{cUnit::kBeNone, false},
                 {cUnit::kBeCreated, true},
                 {cUnit::kBeAlive, true},
                 {cUnit::kBeKill, false},
                 {cUnit::kBeDying, false}};
    // Only the created and alive states count. The reference stays set through the whole loop, so
    // the state alone decides each answer.
    for (const auto& c : cases) {
        unit->setBeFlag(c.state);
        EXPECT_EQ(isRefAlive(ref), c.alive) << c.state;
    }
    // The table ends on a dying state, which already reads as not alive. Going back to alive first
    // makes the deletion the only reason for the false below.
    unit->setBeFlag(cUnit::kBeAlive);
    unit.reset();
    EXPECT_FALSE(isRefAlive(ref));
}

// A unit manager of four lines and the test's camera viewports, both put back afterwards.
class UnitLinksTest : public testing::Test {
protected:
    // The current manager is remembered before the body builds another one, so the destructor can
    // put it back.
    UnitLinksTest() : saved(sUnit::mpInstance) {
        units = std::make_unique<sUnit>(4, 64);
        followed = new UnitLinksUnit;
        follower = new UnitLinksUnit;
        units->add(1, followed);
        units->add(2, follower);
        // The alive state and both draw bits together make the followed unit visible, so each test
        // starts from a link that shows its follower.
        followed->setBeFlag(cUnit::kBeAlive);
        followed->setDraw(true);
        followed->setDrawEnable(true);
        link.mFollowed.set(followed);
        link.mViewMask = 0xFF;
    }
    // The saved instance is written back last, so whatever the manager's teardown does to the
    // static pointer does not outlast the test.
    ~UnitLinksTest() override {
        units.reset(); // deletes the units of its lines
        sUnit::mpInstance = saved;
    }
    // Marks one more viewport as having a camera. There is a single eye for all of them, so a
    // later call moves the earlier cameras as well.
    void putCamera(u32 viewport, Vector3 at) {
        cameras.used |= 1u << viewport;
        cameras.eye = at;
    }

    sUnit* saved;
    std::unique_ptr<sUnit> units;
    effect_test::TestViewports cameras;
    // Plain pointers to units that the manager's lines own; they dangle once the manager is reset.
    UnitLinksUnit* followed;
    UnitLinksUnit* follower;
    SynchroLink link;
};

TEST_F(UnitLinksTest, TheFollowerIsDrawnOnlyWhileTheFollowedUnitIsDrawn) {
    struct Case {
        const char* what;
        u32 state;
        bool draw, drawEnable, lineDraws, line;
        bool drawn;
    };
    // The first row meets every condition and each later row breaks exactly one, so a failure
    // names the condition that was not honoured.
    const Case cases[] = {
        {"alive and drawn", cUnit::kBeAlive, true, true, true, true, true},
        {"still starting", cUnit::kBeCreated, true, true, true, true, false},
        {"kill requested", cUnit::kBeKill, true, true, true, true, false},
        {"draw bit clear", cUnit::kBeAlive, false, true, true, true, false},
        {"draw enable clear", cUnit::kBeAlive, true, false, true, true, false},
        {"its line does not draw", cUnit::kBeAlive, true, true, false, true, false},
        {"in no line", cUnit::kBeAlive, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        followed->setBeFlag(c.state);
        followed->setDraw(c.draw);
        followed->setDrawEnable(c.drawEnable);
        units->getLine(1).setDraw(c.lineDraws);
        followed->setMoveLine(c.line ? 1 : cUnit::kNoMoveLine);
        // The follower starts with the opposite of the expected value, so the check passes only if
        // apply really writes the bit.
        follower->setDraw(!c.drawn);
        link.mDrawMode = 0x1234;
        link.apply(*follower);
        EXPECT_EQ(follower->getDraw(), c.drawn);
        // The draw mode and the view mask are passed on even when the follower is hidden.
        EXPECT_EQ(follower->getDrawMode(), 0x1234u);
        EXPECT_EQ(follower->getDrawView(), 0xFFu); // no test thins the mask
    }
    // The last row left the unit in no line. Everything is made drawable again so that the empty
    // reference alone hides the follower.
    followed->setMoveLine(1);
    units->getLine(1).setDraw(true);
    followed->setBeFlag(cUnit::kBeAlive);
    link.mFollowed.reset();
    link.apply(*follower);
    EXPECT_FALSE(follower->getDraw());
}

TEST_F(UnitLinksTest, TheLinksDistanceTestDropsFarCamerasAndViewportsWithoutOne) {
    putCamera(0, {3.0f, 4.0f, 0.0f});
    cameras.used |= 1u << 3; // same eye
    link.mDistanceTest = 1;
    link.mPosition = {0.0f, 0.0f, 12.0f, 0.0f};
    const double distanceSq = 3.0 * 3.0 + 4.0 * 4.0 + 12.0 * 12.0; // 169
    link.mViewMask = 0x0B;                                         // viewports 0, 1, 3
    // The limit equals the distance, 169, and only a greater distance drops a viewport. Of 0x0B,
    // bits 0 and 3 stay and bit 1 falls for want of a camera, which gives 0x09.
    link.mDistanceLimitSq = static_cast<f32>(distanceSq);          // not beyond: kept
    link.apply(*follower);
    EXPECT_EQ(follower->getDrawView(), 0x09u); // viewport 1 has no camera
    // Now 169 is beyond 168.5, so viewports 0 and 3 go as well and nothing is left.
    link.mDistanceLimitSq = static_cast<f32>(distanceSq) - 0.5f;
    link.apply(*follower);
    EXPECT_EQ(follower->getDrawView(), 0u);
    // With the test off neither the limit nor the cameras are looked at, so even viewport 1 keeps
    // its bit.
    link.mDistanceTest = 0;
    link.apply(*follower);
    EXPECT_EQ(follower->getDrawView(), 0x0Bu);
    // Bits past the eight viewports are not tested but only ten reach the unit.
    link.mViewMask = 0xFF00;
    link.apply(*follower);
    // Bits 8 to 15 go in; the final ten-bit mask leaves bits 8 and 9, which is 0x300.
    EXPECT_EQ(follower->getDrawView(), 0x300u);
}

TEST_F(UnitLinksTest, BoundsKeepTheViewportsTheirEnabledShapesReach) {
    putCamera(0, {0.0f, 0.0f, 0.0f});
    // This replaces the bit putCamera set: viewports 0 to 3 now have cameras and 4 to 7 have none.
    cameras.used = 0x0F;
    cameras.inside = 0x05; // viewports 0 and 2 see the shapes
    SynchroBounds b;
    b.mCentre = {1.0f, 2.0f, 3.0f, 0.0f};
    b.mRadius = 2.5f;
    b.mBoxMin = {-1.0f, -2.0f, -3.0f, 0.0f};
    b.mBoxMax = {4.0f, 5.0f, 6.0f, 0.0f};
    struct Case {
        const char* what;
        u8 sphere, box, distance, mode;
        u32 expected;
    };
    // Shape tests cut 0xFF down to the viewports that see the shape. The distance row keeps all
    // eight, since viewports without a camera pass that test.
    const Case cases[] = {
        {"no test", 0, 0, 0, 0, 0xFF},
        {"sphere only", 1, 0, 0, 0, 0x05},
        {"box only", 0, 1, 0, 0, 0x05},
        {"both", 1, 1, 0, 0, 0x05},
        {"mode 2 turns every test off", 1, 1, 1, SynchroBounds::kModeNoTests, 0xFF},
        {"distance only, within the limit", 0, 0, 1, 0, 0xFF},
    };
    // From the eye at the origin to the centre is 1 + 4 + 9 = 14, well within 100.
    b.mDistanceLimitSq = 100.0f; // the centre is 14 away squared
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b.mSphereTest = c.sphere;
        b.mBoxTest = c.box;
        b.mDistanceTest = c.distance;
        b.mMode = c.mode;
        EXPECT_EQ(SynchroLink::filterViews(b, 0xFF), c.expected);
    }
    // The shapes the hooks were asked about are the bounds'.
    b.mSphereTest = 1;
    b.mBoxTest = 0;
    b.mDistanceTest = 0;
    b.mMode = 0;
    // One asked viewport is enough to make the hooks record the shape they were given.
    SynchroLink::filterViews(b, 0x02);
    EXPECT_EQ(cameras.radius, 2.5f);
    // The sphere is switched off so that the box is sure to be asked about; a sphere hit would
    // skip it.
    b.mSphereTest = 0;
    b.mBoxTest = 1;
    SynchroLink::filterViews(b, 0x02);
    EXPECT_EQ(cameras.boxMin.y, -2.0f);
    EXPECT_EQ(cameras.boxMax.z, 6.0f);
}

// Viewports whose sphere and box answers differ, installed for the test's life.
class UnitLinksShapes final : public CameraHooks {
public:
    // Installs itself and remembers the hooks it replaces, so instances must end in the reverse
    // order of their making.
    UnitLinksShapes() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~UnitLinksShapes() override { setCameraHooks(mSaved); }
    // A copy would put the saved hooks back when it died, while the first object was still meant
    // to be installed.
    UnitLinksShapes(const UnitLinksShapes&) = delete;
    UnitLinksShapes& operator=(const UnitLinksShapes&) = delete;
    uCamera* viewportCamera(u32) const override { return nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }
    // The shift binds tighter than the and, so this reads bit index of the mask: 0x03 is true for
    // viewports 0 and 1.
    bool sphereInViewport(u32 index, const f32*) const override { return (sphereInside >> index & 1u) != 0; }
    bool boxInViewport(u32 index, const Vector3&, const Vector3&) const override {
        return (boxInside >> index & 1u) != 0;
    }
    u32 sphereInside = 0;
    u32 boxInside = 0;

private:
    CameraHooks* mSaved;
};

TEST(UnitLinksShapesTest, EachViewportKeepsItsBitWhenAnEnabledShapeReachesIt) {
    UnitLinksShapes shapes;
    shapes.sphereInside = 0x03; // viewports 0, 1
    shapes.boxInside = 0x06;    // viewports 1, 2
    SynchroBounds b;
    struct Case {
        u8 sphere, box;
        u32 expected;
    };
    // With both tests on a viewport needs only one hit, so the result is the union: 0x03 and 0x06
    // give 0x07.
    const Case cases[] = {{1, 0, 0x03}, {0, 1, 0x06}, {1, 1, 0x07}};
    for (const Case& c : cases) {
        b.mSphereTest = c.sphere;
        b.mBoxTest = c.box;
        // The u8 flags are widened to int because a stream would print them as characters.
        EXPECT_EQ(SynchroLink::filterViews(b, 0x0F), c.expected) << int{c.sphere} << int{c.box};
        // The mask 0x0A asks viewports 1 and 3 only; a shape that reaches viewport 0 must not add
        // its bit.
        EXPECT_EQ(SynchroLink::filterViews(b, 0x0A), c.expected & 0x0Au) << "only the asked viewports";
    }
}

TEST_F(UnitLinksTest, TheBoundsDistanceTestPassesViewportsWithoutACamera) {
    putCamera(0, {0.0f, 0.0f, 0.0f});
    cameras.used = 0x01; // viewport 1 has none
    SynchroBounds b;
    b.mCentre = {0.0f, 6.0f, 8.0f, 0.0f}; // 100 away squared
    b.mDistanceTest = 1;
    b.mDistanceLimitSq = 99.5f;
    // Viewport 0 is dropped because 100 exceeds 99.5; viewport 1 has no camera to measure from and
    // stays, leaving 0x02.
    EXPECT_EQ(SynchroLink::filterViews(b, 0x03), 0x02u);
    b.mDistanceLimitSq = 100.0f;
    EXPECT_EQ(SynchroLink::filterViews(b, 0x03), 0x03u);
    // Dropped by distance before the shape test: the sphere would have kept it.
    cameras.inside = 0x01;
    b.mSphereTest = 1;
    b.mDistanceLimitSq = 99.5f;
    EXPECT_EQ(SynchroLink::filterViews(b, 0x01), 0u);
    // Through the link: its own distance test drops viewport 1, the bounds' keeps it.
    link.mViewMask = 0x03;
    b.mSphereTest = 0;
    b.mDistanceLimitSq = 100.0f;
    link.mBounds = b;
    link.apply(*follower);
    EXPECT_EQ(follower->getDrawView(), 0x03u);
    link.mDistanceTest = 1;
    // The limit is far too large to drop viewport 0, so the lack of a camera is the only thing
    // that can remove viewport 1.
    link.mDistanceLimitSq = 1e9f;
    link.apply(*follower);
    EXPECT_EQ(follower->getDrawView(), 0x01u);
}

TEST_F(UnitLinksTest, WithoutCamerasShapeTestsDropEveryViewport) {
    // The fixture's hooks are put back at the end. EXPECT checks do not leave the function, so a
    // failure here still reaches that line.
    CameraHooks* installed = cameraHooks();
    setCameraHooks(nullptr);
    SynchroBounds b;
    b.mDistanceTest = 1;
    // Without hooks no distance can be measured, and the bounds' distance test lets every viewport
    // through.
    EXPECT_EQ(SynchroLink::filterViews(b, 0xFF), 0xFFu);
    b.mBoxTest = 1;
    // A shape test needs a positive answer to keep a viewport, and without hooks nobody gives one.
    EXPECT_EQ(SynchroLink::filterViews(b, 0xFF), 0u);
    link.mDistanceTest = 1;
    link.mDistanceLimitSq = 1e9f;
    link.apply(*follower);
    // The link's own distance test is the strict one: no hooks means no camera position, so each
    // viewport is dropped.
    EXPECT_EQ(follower->getDrawView(), 0u);
    setCameraHooks(installed);
}

} // namespace
