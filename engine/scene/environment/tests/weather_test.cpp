/*
 * Tests that a weather unit makes its sun and sky lights, passes sky colours to them and to its
 * cloud layers, and takes lights and clouds down with it. The first group keeps the weather on the
 * stack and moves it by hand, while the lights and clouds it spawns sit in a unit manager, so a
 * killed unit stays readable until that manager moves. Property tests compare the list each class
 * registers with that of its base. The last test gives the weather itself to the manager and runs
 * a whole day with drawing. The light trails the sky by one move throughout, so expected
 * directions are saved before the move that applies them.
 */
#include "engine/scene/environment/packed_color.h"
#include "engine/scene/environment/weather.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/tests/sky_draw_fixture.h"
#include "engine/scene/lighting/directional_lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace weather_unit_test {

// Puts back the engine's global generator, which cloud placement draws from.
class ScopedWeatherRandom {
public:
    // Copies the whole generator state, so the draws made during a test do not shift the sequence
    // seen by later tests in the same process.
    ScopedWeatherRandom() : mSaved(gRandom) {}
    ~ScopedWeatherRandom() { gRandom = mSaved; }

private:
    XorShiftRandom mSaved;
};

// The units of class T on the manager's 16 lines, the dead ones too unless `aliveOnly`.
template <class T> std::vector<T*> liveUnitsOf(sUnit& units, bool aliveOnly) {
    // The walk reads the next link from each unit, so nothing may be deleted while it runs.
    // isKindOf also accepts derived classes: asking for uLight finds both the infinite and the
    // hemisphere light.
    std::vector<T*> out;
    for (u32 line = 0; line < 16; ++line)
        for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (u->isKindOf(&T::sDTI) && (!aliveOnly || u->isAlive()))
                out.push_back(static_cast<T*>(u));
    return out;
}

class WeatherTest : public testing::Test {
protected:
    template <class T> std::vector<T*> liveOf(bool aliveOnly = true) {
        return liveUnitsOf<T>(mUnits, aliveOnly);
    }

    // Members are destroyed in reverse order, so the generator is put back only after the manager
    // and the units left in it are gone.
    ScopedWeatherRandom mRandom;
    sUnit mUnits{16, 64};
    rSky mSkyResource; // outlives the weather
};

TEST_F(WeatherTest, InitMakesBlackLightsOnTheirLineWhichALineChangeReplaces) {
    uWeather weather;
    weather.setLightUnitLine(5); // before init: only stored
    EXPECT_TRUE(liveOf<uLight>().empty());
    weather.init();
    uInfiniteLight* sun = weather.getSunLight();
    uHemiSphereLight* sky = weather.getSkyLight();
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sky, nullptr);
    // The line stored before init is used when the lights are made.
    EXPECT_EQ(sun->getMoveLine(), 5u);
    EXPECT_EQ(sky->getMoveLine(), 5u);
    EXPECT_EQ(sun->mUnitGroup, sun->getSystemGroup()); // no group beyond their class's
    EXPECT_EQ(sky->mUnitGroup, sky->getSystemGroup());
    EXPECT_EQ(sun->mColor.x, 0.0f);
    EXPECT_EQ(sky->mRevColor.y, 0.0f);
    EXPECT_EQ(liveOf<uLight>().size(), 2u);

    // After init the setter acts at once: it kills both lights and makes new ones. The manager has
    // not moved since, so the old pointers can still be read below.
    weather.setLightUnitLine(7);
    EXPECT_EQ(sun->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(sky->getBeFlag(), cUnit::kBeKill);
    ASSERT_NE(weather.getSunLight(), nullptr);
    EXPECT_NE(weather.getSunLight(), sun);
    EXPECT_EQ(weather.getSunLight()->getMoveLine(), 7u);
    EXPECT_EQ(weather.getSkyLight()->getMoveLine(), 7u);
    // Four lights have been made by now, but the default filter leaves out the two marked for
    // killing.
    EXPECT_EQ(liveOf<uLight>().size(), 2u);
}

TEST_F(WeatherTest, ALightKilledFromOutsideIsRecreatedOnTheNextMove) {
    uWeather weather;
    weather.init();
    uInfiniteLight* sun = weather.getSunLight();
    ASSERT_NE(sun, nullptr);
    sun->kill();
    // The getter reads null as soon as the light is killed, before the manager deletes it.
    EXPECT_EQ(weather.getSunLight(), nullptr);
    weather.move();
    ASSERT_NE(weather.getSunLight(), nullptr);
    // The old light is still allocated here, so the new one cannot have reused its address and
    // comparing pointers is sound.
    EXPECT_NE(weather.getSunLight(), sun);
    // No line was set in this test, so 8 is the line the weather starts with.
    EXPECT_EQ(weather.getSunLight()->getMoveLine(), 8u);
    // The killed one is deleted by the manager; the weather's reference reads null, not freed memory.
    for (u32 frame = 0; frame < 4; ++frame) {
        mUnits.move();
        weather.move();
    }
    // Dead units are counted too, so a single sun shows both that the killed one was deleted and
    // that later moves made no further copies.
    EXPECT_EQ(liveOf<uInfiniteLight>(false).size(), 1u);
}

TEST_F(WeatherTest, LightsTheManagerRefusesAreNotHeld) {
    uWeather weather;
    // Valid lines run from 0 to 15.
    weather.setLightUnitLine(16); // past the manager's 16 lines
    weather.init();
    EXPECT_EQ(weather.getSunLight(), nullptr);
    EXPECT_EQ(weather.getSkyLight(), nullptr);
    // Each move tries again to make missing lights; a second refusal must also leave the
    // references null and nothing in the manager.
    weather.move();
    EXPECT_EQ(weather.getSunLight(), nullptr);
    EXPECT_TRUE(liveOf<uLight>(false).empty());
    // A line the manager has: both are made at once.
    weather.setLightUnitLine(4);
    ASSERT_NE(weather.getSunLight(), nullptr);
    ASSERT_NE(weather.getSkyLight(), nullptr);
    EXPECT_EQ(weather.getSkyLight()->getMoveLine(), 4u);
}

TEST(WeatherAmbient, PacksTruncatedBytesWithoutSaturation) {
    struct Case {
        Vector4 colour;
        u32 packed;
    };
    // Each channel is multiplied by 255, truncated, and cut to its low byte, with x lowest, then
    // y, then z, and FF on top whatever w holds. For example 0.5 gives 127.5, so 7F, and 2.0 gives
    // 510, which is 1FE, so FE.
    const Case cases[] = {
        {{1.2f, 0.0f, 0.0f, 0.0f}, 0xFF000032u}, // 306 keeps its low byte, 50
        {{0.0f, 1.0f, 0.5f, 0.0f}, 0xFF7FFF00u},
        {{0.999f, 0.0039f, 2.0f, 0.0f}, 0xFFFE00FEu},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0xFF000000u},
    };
    for (const Case& k : cases)
        EXPECT_EQ(packAmbientColor(k.colour), k.packed) << k.colour.x << " " << k.colour.y;
}

TEST_F(WeatherTest, LightsAndCloudsFollowTheSkyOneFrameLate) {
    uWeather weather;
    // Both scales differ from 1, so a colour passed on without its scale would fail the
    // comparisons below.
    weather.mInfiniteLightScale = 2.0f;
    weather.mCloudSunColorScale = 0.5f;
    uSky& sky = weather.getSky();
    sky.setResource(&mSkyResource);
    weather.init();
    // The time is in milliseconds: 12 hours of 3,600,000 each.
    sky.mTime = 12 * 3600000;
    weather.move(); // the sky moves to noon; the light keeps the direction of before
    const Vector4 noon = sky.getSunDirection();
    EXPECT_NEAR(noon.y, 0.823136f, 1e-5);
    EXPECT_NEAR(noon.z, -0.567844f, 1e-5);
    uInfiniteLight* sun = weather.getSunLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->mDir.y, 1.0f);
    // The time has not changed, so this move only lets the light and the clouds catch up with the
    // noon sky.
    weather.move();
    // Compared exactly, because the light should hold the same floats the sky reported, not a
    // recomputed direction.
    EXPECT_EQ(sun->mDir.y, noon.y);
    EXPECT_EQ(sun->mDir.z, noon.z);
    EXPECT_EQ(sun->mDir.w, 0.0f);
    Vector4 colour;
    // The lights take the sky's colour at a height of 100, whereas each cloud layer below takes it
    // at the height of its own centre.
    sky.getSunColor(colour, 100.0f);
    EXPECT_EQ(sun->mColor.x, colour.x * 2.0f);
    EXPECT_EQ(sun->mColor.w, 0.0f);
    Vector4 ambient;
    sky.getAmbientColor(ambient, 100.0f, 1.0f);
    // The hemisphere scale is left at its default, which must leave the ambient colour unchanged.
    EXPECT_EQ(weather.getSkyLight()->mColor.z, ambient.z);
    for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i) {
        const uCloudControl& control = weather.getCloudControl(i);
        EXPECT_EQ(control.mSunDirection.z, noon.z) << i;
        Vector4 atClouds;
        sky.getSunColor(atClouds, control.mCenter.y);
        EXPECT_EQ(control.mSunColor.y, atClouds.y * 0.5f) << i;
        sky.getAmbientColor(atClouds, control.mCenter.y, 1.0f);
        EXPECT_EQ(control.mAmbientColor, packAmbientColor(atClouds)) << i;
    }
}

TEST_F(WeatherTest, WithoutASkyResourceEverythingIsBlack) {
    uWeather weather;
    weather.init();
    // A value that is not black, so the check below passes only if the move really writes the
    // packed colour.
    weather.getCloudControl(2).mAmbientColor = 0x12345678u;
    weather.move();
    EXPECT_EQ(weather.getSunLight()->mColor.x, 0.0f);
    EXPECT_EQ(weather.getCloudControl(2).mAmbientColor, 0xFF000000u);
}

TEST_F(WeatherTest, DestroyedWeatherKillsItsLightsAndTheCloudsOfEveryLayer) {
    rCloud cloud;
    cloud.mPuffNum = 1;
    std::vector<uCloud*> clouds;
    {
        // The inner scope ends the weather's life while the manager, the cloud resource and the
        // collected pointers live on.
        uWeather weather;
        weather.init();
        for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i) {
            uCloudControl& control = weather.getCloudControl(i);
            control.setResource(0, &cloud);
            control.mWind = Vector3{60.0f, 0.0f, 0.0f, 0.0f};
            // One spawn a second is one every 60 frames: 150 frames pass 60 and 120 but not 180,
            // giving two clouds in each of four layers.
            control.mFreq = 1.0f;
            control.start();
        }
        // Two and a half seconds: a cloud a layer after one and after two.
        for (u32 frame = 0; frame < 150; ++frame)
            weather.move();
        // Plain pointers, usable after the weather is gone only because the manager does not move
        // until the end of the test.
        clouds = liveOf<uCloud>();
        EXPECT_EQ(clouds.size(), 4u * 2u);
        for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i)
            weather.getCloudControl(i).setResource(0, nullptr);
    }
    EXPECT_TRUE(liveOf<uCloud>().empty());
    EXPECT_TRUE(liveOf<uLight>().empty());
    // Moved after their control is gone, they read nothing of it (ASan would see the freed weather).
    for (uCloud* c : clouds) {
        EXPECT_EQ(c->getOwner(), nullptr);
        c->move();
    }
    // Destroying the weather only marked its units as killed; these moves let the manager delete
    // them, which the count including dead units confirms.
    for (u32 frame = 0; frame < 4; ++frame)
        mUnits.move();
    EXPECT_TRUE(liveOf<uCloud>(false).empty());
}

// The entries each class adds after its base's, with their types and attribute bits.
struct Entry {
    const char* name;
    u32 type; // 128: a custom type
    u32 attributes;
};

// Registers both lists and checks only the part after the base's entries, so a change to the base
// list does not disturb the expectations. The count is asserted first, which keeps every index
// below within the list.
void expectEntries(DvObject& object, DvObject& base, const std::vector<Entry>& expected) {
    DvPropertyList own;
    DvPropertyList inherited;
    object.registerProperties(&own);
    base.registerProperties(&inherited);
    ASSERT_EQ(own.count(), inherited.count() + expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        const DvProperty& p = *own.getAt(inherited.count() + i);
        const Entry& e = expected[i];
        EXPECT_STREQ(p.mName, e.name) << i;
        // Custom types are numbered from 128 up, and the exact number is deliberately not pinned.
        if (e.type == 128)
            EXPECT_GE(p.type(), 128u) << e.name;
        else
            EXPECT_EQ(p.type(), e.type) << e.name;
        EXPECT_EQ(p.attributes(), e.attributes) << e.name;
    }
}

TEST(EnvironmentUnitProperties, WeatherCloudsAndControlsListTheirEntriesInOrder) {
    using PT = PropertyType;
    auto t = [](PT type) { return static_cast<u32>(type); };
    constexpr u32 kGroup = 0x6, kEnd = 0x2, kEvent = 0xA, kArray = 0x20, kAccessor = 0x80;
    uWeather weather;
    uCloudControl control;
    uCloud cloud;
    for (const cUnit* unit : {static_cast<const cUnit*>(&weather), static_cast<const cUnit*>(&control),
                              static_cast<const cUnit*>(&cloud)})
        EXPECT_EQ(unit->getDrawMode(), 1u);

    // Adds no entries of its own, so it stands for the plain cUnit list that comes before those of
    // the weather and the control.
    struct PlainUnit : cUnit {};
    PlainUnit plain;
    expectEntries(weather, plain,
                  {{"mInfiniteLightScale", t(PT::F32), 0},
                   {"mHemiSphereLightScale", t(PT::F32), 0},
                   {"mCloudSunColorScale", t(PT::F32), 0},
                   {"mCloudAmbientColorScale", t(PT::F32), 0},
                   {"mLightUnitLine", t(PT::U32), kAccessor},
                   {"mSkyUnit", t(PT::Class), 0},
                   {"mCloudUnit", t(PT::Class), kArray}});
    // The embedded units are reached through their fields: the sky, and the four layers from the first.
    DvPropertyList weatherList;
    weather.registerProperties(&weatherList);
    // Counted from the end, relying on the order just checked: the sky is the last entry but one
    // and the cloud array the last.
    const DvProperty* skyUnit = weatherList.getAt(weatherList.count() - 2);
    const DvProperty* cloudUnit = weatherList.getAt(weatherList.count() - 1);
    EXPECT_EQ(skyUnit->mpField, &weather.getSky());
    EXPECT_EQ(cloudUnit->mpField, &weather.getCloudControl(0));
    EXPECT_EQ(cloudUnit->mCount, uWeather::kCloudLayerNum);
    // Groups are flat entries: an opening one with a name and a closing one with an empty name, so
    // both count and order matter. "Preset" appears twice, as a group and as an event inside it.
    expectEntries(control, plain,
                  {{"Generate", t(PT::Group), kGroup},
                   {"mMode", t(PT::U32), 0},
                   {"mCenter", t(PT::Vector3), 0},
                   {"mScale", t(PT::F32), 0},
                   {"mInnerRadius", t(PT::F32), 0},
                   {"mOuterRadius", t(PT::F32), 0},
                   {"mAxis0", t(PT::F32), 0},
                   {"mAxis1", t(PT::F32), 0},
                   {"mAxisAngle", t(PT::F32), 0},
                   {"mThickness", t(PT::F32), 0},
                   {"mFar", t(PT::F32), 0},
                   {"mFreq", t(PT::F32), 0},
                   {"mCloudLine", t(PT::U32), 0},
                   {"Start", t(PT::Event), kEvent},
                   {"Stop", t(PT::Event), kEvent},
                   {"", t(PT::GroupEnd), kEnd},
                   {"Control", t(PT::Group), kGroup},
                   {"mWind", t(PT::Vector3), 0},
                   {"mSunDirection", t(PT::Vector3), 0},
                   {"mSunColor", t(PT::Vector3), 0},
                   {"mAmbientColor", t(PT::Color), 0},
                   {"mPlaybackSpeed", t(PT::F32), 0},
                   {"", t(PT::GroupEnd), kEnd},
                   {"Preset", t(PT::Group), kGroup},
                   {"mPresetNum", t(PT::U32), 0},
                   {"mPresetSkip", t(PT::U32), 0},
                   {"Preset", t(PT::Event), kEvent},
                   {"", t(PT::GroupEnd), kEnd},
                   {"Resources", t(PT::Group), kGroup},
                   {"mpResourceArray", 128, kArray | kAccessor},
                   {"mAppearanceRatio", t(PT::F32), kArray},
                   {"", t(PT::GroupEnd), kEnd}});
    // Clouds are compared with uCoord instead, so the entries it adds to cUnit count as inherited.
    struct PlainCoord : uCoord {};
    PlainCoord coord;
    expectEntries(
        cloud, coord,
        {{"mTimer", t(PT::F32), 0x3}, {"mStandBy", t(PT::Bool), 0x3}, {"mpResource", 128, kAccessor}});
}

} // namespace weather_unit_test

namespace weather_day_test {

// A scene of one weather unit on line 2 run through a day of 1440 one-minute frames and drawn each
// frame on the sky tests' device: the sun light follows the sky a frame late, stars are drawn only
// at night, clouds come and go, and killing the weather takes every cloud.
class WeatherDayTest : public sky_draw_test::SkyDrawTest {
protected:
    template <class T> std::vector<T*> liveOf(bool aliveOnly = true) {
        return weather_unit_test::liveUnitsOf<T>(mUnits, aliveOnly);
    }

    // Declared before the unit manager, which deletes the weather, so they outlive it.
    rSky mSkyResource;
    // The clouds use this resource, so it too must be declared before the manager that deletes
    // them.
    rCloud mCloud;
    weather_unit_test::ScopedWeatherRandom mRandom;
    sUnit mUnits{16, 64};
};

TEST_F(WeatherDayTest, ADayOfFramesMovesTheSunLightDrawsStarsAtNightAndTurnsTheClouds) {
    mCloud.mSeed = 9;
    mCloud.mPuffNum = 2;
    mCloud.mStartTime[1] = 20;
    mCloud.mLifetime = 200;
    mCloud.mFadeRate = 0.1f;
    // Allocated with new because the manager takes it over at add and deletes it after the kill.
    auto* weather = new uWeather();
    weather->getSky().setResource(&mSkyResource);
    weather->getSky().mpStarTexture = &mStar;
    for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i) {
        uCloudControl& control = weather->getCloudControl(i);
        control.setResource(0, &mCloud);
        control.mFreq = 2.0f + i; // seconds, at 60 frames a second
        control.start();
    }
    ASSERT_TRUE(mUnits.add(2, weather, 0));

    // Read before the first move, since frame 0 already expects the light to hold the direction
    // the sky had before it.
    Vector4 previous = weather->getSky().getSunDirection();
    u32 mostClouds = 0;
    u32 nightFrames = 0;
    u32 dayFrames = 0;
    for (u32 frame = 0; frame < 1440; ++frame) {
        // 60,000 milliseconds is one minute, so 1440 frames cover exactly 24 hours. The time is
        // set anew each frame.
        weather->getSky().mTime = frame * 60000;
        mUnits.move();
        uInfiniteLight* sun = weather->getSunLight();
        ASSERT_NE(sun, nullptr) << frame;
        ASSERT_EQ(sun->mDir.x, previous.x) << frame;
        ASSERT_EQ(sun->mDir.y, previous.y) << frame;
        ASSERT_EQ(sun->mDir.z, previous.z) << frame;
        // From here on this is the current frame's direction, used by the checks below and by the
        // light check of the next frame.
        previous = weather->getSky().getSunDirection();
        if (frame == 6 * 60) {
            EXPECT_NEAR(previous.x, -1.0f, 1e-5);
            EXPECT_NEAR(previous.y, 0.0f, 1e-5);
        }
        if (frame == 12 * 60) {
            EXPECT_NEAR(previous.y, 0.823136f, 1e-5);
            EXPECT_NEAR(previous.z, -0.567844f, 1e-5);
        }
        restart();
        weather->draw(&d());
        // Stars fade out as the sun climbs and are gone once it stands 0.3 above the horizon.
        const u32 stars = weather->getSky().getStarsDrawn();
        // The count is all or nothing: 1000 stars below 0.29 and none from 0.3. Frames between the
        // two are not checked, so rounding near the limit cannot fail the test.
        if (previous.y >= 0.3f) {
            ASSERT_EQ(stars, 0u) << frame;
            ++dayFrames;
        } else if (previous.y < 0.29f) {
            ASSERT_EQ(stars, 1000u) << frame;
            ++nightFrames;
        }
        const u32 live = static_cast<u32>(liveOf<uCloud>().size());
        mostClouds = std::max(mostClouds, live);
    }
    EXPECT_GT(dayFrames, 360u);
    // More than half the 1440 frames count as night, because a sun that is up but lower than 0.29
    // is included.
    EXPECT_GT(nightFrames, 720u);
    // A cloud lasts about 240 frames and a layer spawns every 120 to 300 frames: clouds live, and
    // the early ones have died and been deleted, so far fewer are left than were spawned.
    u32 spawned = 0;
    // Integer division gives 12, 8, 6 and 4 spawns for the four layers, 30 in all, so the limits
    // below are 15.
    for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i)
        spawned += 1440 / (120 + 60 * i);
    EXPECT_GT(mostClouds, 0u);
    EXPECT_LT(mostClouds, spawned / 2);
    // Counts the clouds still in the manager, including dead ones awaiting deletion, so it would
    // grow if killed clouds were never removed.
    const u32 deletedOrLive = static_cast<u32>(liveOf<uCloud>(false).size());
    EXPECT_LT(deletedOrLive, spawned / 2);

    weather->getSky().mpStarTexture = nullptr; // the fixture's own texture
    // This takes more than one manager move: the weather has to be deleted first, and its
    // destruction then kills the lights and clouds, which are deleted in their turn.
    weather->kill();
    for (u32 frame = 0; frame < 4; ++frame)
        mUnits.move();
    EXPECT_TRUE(liveOf<uWeather>(false).empty());
    EXPECT_TRUE(liveOf<uCloud>(false).empty());
    EXPECT_TRUE(liveOf<uLight>(false).empty());
}

} // namespace weather_day_test
