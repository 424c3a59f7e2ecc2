/*
 * Checks how a sPad::Map turns one-byte codes into button, axis and hat readings, and how the
 * application's options reach those codes. The PadMapTest cases need no device: they work on the
 * map through its properties, or fill mRawState by hand and call getAxis, isPressed and
 * isInDirection. The PadOptionsTest cases run an sApp and an sPad over a scratch settings folder
 * and a scripted input system. There the settings and joysticks must be in place before the sPad
 * is built, since building it opens the devices and picks up the stored values.
 */
#include "engine/app/input/pad.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/tests/shell_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "port/input/scripted_input.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using PadMapCode = u8;
// Gives the code of button n, so n = 20 gives 0x44 and n = 31 gives 0x4F, the highest value the
// tests expect.
constexpr PadMapCode padMapButton(u32 n) {
    return static_cast<PadMapCode>(0x30 + n);
}

TEST(PadMapTest, PresetsFillTheirEntriesAndTheRestWithTheirButtons) {
    struct Case {
        const char* event;
        u8 rdown, lleft, start, l2, r2, analogRy, analogRx;
        u32 triggerType;
    };
    // Codes: buttons 0x30 + n, hat 0x20, Z 0x08, RY 0x10, RX 0x0C, RZ 0x14, negated + 0x80.
    const Case cases[] = {
        {"PS2Pad", 0x32, 0x3F, 0x39, 0x34, 0x35, 0x08, 0x14, 0},
        {"PS2Pad2", 0x32, 0x20, 0x38, 0x34, 0x35, 0x14, 0x08, 0},
        {"XboxPad", 0x30, 0x20, 0x38, 0x08, 0x14, 0x10, 0x0C, 1},
        {"X360Pad", 0x30, 0x20, 0x37, 0x08, 0x88, 0x90, 0x8C, 1},
        {"Elecom", 0x32, 0x20, 0x3B, 0x34, 0x35, 0x14, 0x08, 0},
        {"Nyko", 0x30, 0x20, 0x39, 0x36, 0x37, 0x08, 0x14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        sPad::Map map;
        // Entries and trigger type start from values that no preset sets, so an entry a preset
        // forgets to write shows up as 0xEE instead of passing on the constructor's default.
        std::memset(map.mEntries, 0xEE, sizeof(map.mEntries));
        map.mTriggerType = 7;
        DvPropertyList list;
        map.registerProperties(&list);
        DvProperty* event = list.find(PropertyType::Event, c.event);
        ASSERT_NE(event, nullptr);
        event->fireEvent();
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_A], c.rdown);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_LEFT], c.lleft);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_START], c.start);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_LT], c.l2);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_RT], c.r2);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_LSTICK_VERT], 0x04);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_LSTICK_HORZ], 0x00);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_RSTICK_VERT], c.analogRy);
        EXPECT_EQ(map.mEntries[sPad::Map::MAP_RSTICK_HORZ], c.analogRx);
        EXPECT_EQ(map.mTriggerType, c.triggerType);
        // Entries past the twenty named ones stand for their own button number in each preset:
        // entry 20 holds 0x44, entry 31 holds 0x4F.
        for (u32 i = 20; i < 32; ++i)
            EXPECT_EQ(map.mEntries[i], padMapButton(i)) << i;
    }
}

TEST(PadMapTest, NewMapIsThePS2PadAndItsPropertiesNameTheirEntries) {
    sPad::Map map;
    // The order is that of the MAP_ entries: the first is the cross button on b2 (0x32), and 0x04
    // and 0x00 at 15 and 16 are the left stick's Y and X axes.
    const u8 ps2[20] = {0x32, 0x31, 0x33, 0x30, 0x3F, 0x3D, 0x3C, 0x3E, 0x39, 0x38,
                        0x34, 0x36, 0x35, 0x37, 0x3A, 0x04, 0x00, 0x3B, 0x08, 0x14};
    EXPECT_EQ(std::memcmp(map.mEntries, ps2, sizeof(ps2)), 0);
    EXPECT_EQ(map.mTriggerType, 0u);

    struct Case {
        const char* name;
        u32 entry;
    };
    const Case cases[] = {{"Rup", 3},    {"Rdown", 0},     {"Lleft", 4},     {"R2/RT", 12},
                          {"Select", 9}, {"AnalogLy", 15}, {"AnalogRx", 19}, {"PAD_31", 31}};
    DvPropertyList list;
    map.registerProperties(&list);
    for (const Case& c : cases) {
        DvProperty* p = list.find(PropertyType::U8, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_TRUE(p->hasAttribute(PropertyAttribute::Config));
        // The property writes straight into the map it was registered from, which is why the
        // change is read back from mEntries and not from the property.
        p->setU8(0x5A);
        EXPECT_EQ(map.mEntries[c.entry], 0x5A) << c.name;
    }
    DvProperty* triggerType = list.find(PropertyType::U32, "TriggerType");
    ASSERT_NE(triggerType, nullptr);
    triggerType->setU32(1);
    EXPECT_EQ(map.mTriggerType, 1u);
}

TEST(PadMapTest, AxisOfHatAxesAndOtherCodes) {
    struct Case {
        s32 hat;
        u8 code;
        u32 direction;
        s32 value;
    };
    using M = sPad::Map;
    // Hat angles are hundredths of a degree clockwise from up, and -1 means centred. The expected
    // value is 32767 times the cosine of the angle between hat and direction, so a hat at 9000
    // gives full deflection for right and its negative for left. The negate bit flips the sign, as
    // with 27000 read towards left.
    const Case cases[] = {
        {0, M::kCodePov, M::kUp, 32767},
        {0, M::kCodePov, M::kRight, 0},
        {9000, M::kCodePov, M::kRight, 32767},
        {9000, M::kCodePov, M::kLeft, -32767},
        {18000, M::kCodePov, M::kDown, 32767},
        {27000, M::kCodePov, M::kLeft, 32767},
        {27000, M::kCodePov | M::kCodeNegate, M::kLeft, -32767},
        {4500, M::kCodePov, M::kUp, 23169}, // 32767 cos 45 degrees, truncated
        {-1, M::kCodePov, M::kUp, 0},
        {-1, M::kCodePov, M::kDown, 0},
    };
    M map;
    for (const Case& c : cases) {
        map.mRawState.rgdwPOV[0] = c.hat;
        EXPECT_NEAR(map.getAxis(c.code, c.direction), c.value, 1) << c.hat << " " << c.direction;
    }

    map.mRawState.lX = 11;
    map.mRawState.lY = -22;
    map.mRawState.lZ = 33;
    map.mRawState.lRx = 44;
    map.mRawState.lRy = 55;
    map.mRawState.lRz = -66;
    map.mRawState.rglSlider[0] = 77;
    map.mRawState.rglSlider[1] = 88;
    map.mRawState.rgbButtons[0] = 0x80;
    // Setting 0x80 in a code negates the axis: 0x84 is 0x04 negated, so lY = -22 reads as 22. Code
    // 0x30 reads 0 although button 0 is down, because a button is no axis, and 0x02 falls between
    // two axis codes and reads 0 as well.
    const struct {
        u8 code;
        s32 value;
    } axes[] = {{0x00, 11}, {0x04, -22}, {0x08, 33}, {0x0C, 44}, {0x10, 55}, {0x14, -66},
                {0x18, 77}, {0x1C, 88},  {0x84, 22}, {0x94, 66}, {0x30, 0},  {0x02, 0}};
    // The direction matters for the hat alone, so an axis must give the same reading for all four.
    for (const auto& a : axes)
        for (u32 direction = 0; direction < 4; ++direction)
            EXPECT_EQ(map.getAxis(a.code, direction), a.value) << std::hex << int(a.code);

    // A reading beyond the range set on the device is held to 16 bits.
    map.mRawState.lX = -2147483647 - 1;
    // The reading is limited to -32768 before its sign is turned, since negating the smallest
    // 32-bit value would overflow. The result 32768 is one more than an s16 holds, so it must be
    // passed on in a wider type.
    EXPECT_EQ(map.getAxis(0x80, M::kUp), 32768);
    EXPECT_EQ(map.getAxis(0x00, M::kUp), -32768);
}

TEST(PadMapTest, OnlyButtonsZeroToThirtyReadPressedAboveThreshold) {
    struct Case {
        u8 code;
        u8 byte;
        bool pressed;
    };
    // A button byte must exceed 0x20, so 0x21 is pressed and 0x20 is not. Code 0x4E is button 30,
    // the last that can read pressed; 0x4F is button 31 and never does, even with its byte at
    // 0x80.
    const Case cases[] = {{0x30, 0x21, true},  {0x30, 0x20, false}, {0x4E, 0x80, true},
                          {0x4F, 0x80, false}, {0x20, 0x80, false}, {0x00, 0x80, false}};
    for (const Case& c : cases) {
        sPad::Map map;
        // Axis X is deflected and the hat points up, so the codes 0x00 and 0x20 have something to
        // report and must still not count as pressed.
        map.mRawState.lX = 0x7FFF;
        map.mRawState.rgdwPOV[0] = 0;
        for (u8& b : map.mRawState.rgbButtons)
            b = 0;
        // Codes below 0x30 name no button, and subtracting 0x30 from them would wrap to a huge
        // index, so button 0 is set in their place.
        const u32 button = c.code >= 0x30 ? c.code - 0x30u : 0u;
        map.mRawState.rgbButtons[button] = c.byte;
        EXPECT_EQ(map.isPressed(c.code), c.pressed) << std::hex << int(c.code);
    }
}

TEST(PadMapTest, StraightHatLiesInOneDirectionSetAndDiagonalsInTwo) {
    using M = sPad::Map;
    struct Case {
        s32 hat;
        u8 code;
        bool up, right, down, left;
    };
    // A diagonal such as 4500 sets its two neighbours, up and right, while a straight hat sets one
    // direction. The negate bit turns the hat by half a circle, so 9000 reads as left and 0 as
    // down.
    const Case cases[] = {
        {0, M::kCodePov, true, false, false, false},
        {9000, M::kCodePov, false, true, false, false},
        {18000, M::kCodePov, false, false, true, false},
        {27000, M::kCodePov, false, false, false, true},
        {4500, M::kCodePov, true, true, false, false},
        {31500, M::kCodePov, true, false, false, true},
        {-1, M::kCodePov, false, false, false, false},
        {9000, M::kCodePov | M::kCodeNegate, false, false, false, true}, // mirrored
        {0, M::kCodePov | M::kCodeNegate, false, false, true, false},
        {9000, 0x30, false, false, false, false}, // not the hat
    };
    M map;
    for (const Case& c : cases) {
        map.mRawState.rgdwPOV[0] = c.hat;
        EXPECT_EQ(map.isInDirection(c.code, M::kUp), c.up) << c.hat;
        EXPECT_EQ(map.isInDirection(c.code, M::kRight), c.right) << c.hat;
        EXPECT_EQ(map.isInDirection(c.code, M::kDown), c.down) << c.hat;
        EXPECT_EQ(map.isInDirection(c.code, M::kLeft), c.left) << c.hat;
    }
}

// ---- the application's options ----

class PadOptionsTest : public ::testing::Test {
protected:
    PadOptionsTest() { port::setProcessCommandLine(""); }
    ~PadOptionsTest() override { port::setProcessCommandLine(nullptr); }

    // Finds an option by its exact name and returns null when there is none. The tests use the
    // result unchecked, so the sPad that registers the options must exist first.
    sApp::Item* item(sApp& app, const char* name) {
        for (u32 i = 0; i < app.getItemCount(); ++i)
            if (std::strcmp(app.getItem(i)->name(), name) == 0)
                return app.getItem(i);
        return nullptr;
    }

    // The order of these members matters: installed takes the address of input, and destruction in
    // reverse order ends the installation before the input system itself goes.
    ScratchFolder folder;
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installed{&input};
};

TEST_F(PadOptionsTest, JoypadOptionsReadAndWritePadZerosMap) {
    // RT takes 0x08 with the negate bit, giving 0x88, and LSTICK_VERT takes 0x10. The unknown name
    // for A must leave the preset's 0x32 alone.
    folder.writeSettings("[JOYPAD]\nRT=-Z\nLSTICK_VERT=RY\nA=bogus\n");
    sApp app;
    app.loadOptions(sApp::Item::GROUP_JOYPAD);
    auto pads = std::make_unique<sPad>();
    ASSERT_EQ(app.getItemCount(), 20u);

    const char* names[] = {"A",           "B",           "X",           "Y",           "LEFT",
                           "RIGHT",       "UP",          "DOWN",        "START",       "BACK",
                           "LT",          "LB",          "RT",          "RB",          "LSTICK_PUSH",
                           "LSTICK_VERT", "LSTICK_HORZ", "RSTICK_PUSH", "RSTICK_VERT", "RSTICK_HORZ"};
    for (u32 k = 0; k < 20; ++k) {
        sApp::Item* it = app.getItem(k);
        EXPECT_STREQ(it->name(), names[k]);
        EXPECT_EQ(it->mCategory, sApp::Item::GROUP_JOYPAD);
        EXPECT_EQ(it->mKind, sApp::Item::kChoice);
        EXPECT_EQ(it->getChoiceCount(), 46u);
    }

    sPad::Map& map0 = pads->mPad[0].JoyPadMapping;
    // Stored values were taken as the options were registered; a name that is no choice is ignored.
    EXPECT_EQ(map0.mEntries[sPad::Map::MAP_RT], 0x88);
    EXPECT_EQ(map0.mEntries[sPad::Map::MAP_LSTICK_VERT], 0x10);
    EXPECT_EQ(map0.mEntries[sPad::Map::MAP_A], 0x32);

    char text[32];
    item(app, "X")->toString(text, sizeof(text));
    EXPECT_STREQ(text, "3"); // "PS2Pad": button 3
    // A plain number is a button, so 31 is stored as 0x30 + 31 = 0x4F. The name "-POV" further
    // down is the hat's 0x20 with the negate bit, 0xA0.
    item(app, "START")->fromString("31");
    EXPECT_EQ(map0.mEntries[sPad::Map::MAP_START], 0x4F);
    item(app, "LEFT")->fromString("-POV");
    EXPECT_EQ(map0.mEntries[sPad::Map::MAP_LEFT], 0xA0);
    // Writing the map directly shows that the option keeps no value of its own: its name is worked
    // out from the entry at the time of the call, here 0x14 with the negate bit.
    map0.mEntries[sPad::Map::MAP_RSTICK_HORZ] = 0x94;
    EXPECT_STREQ(item(app, "RSTICK_HORZ")->getChoiceName(), "-RZ");

    // Pad 1's map is its own.
    const sPad::Map fresh;
    EXPECT_EQ(std::memcmp(pads->mPad[1].JoyPadMapping.mEntries, fresh.mEntries, sizeof(fresh.mEntries)), 0);
    pads.reset();
}

TEST_F(PadOptionsTest, OpeningAJoystickNamesItAndStoresANewProduct) {
    port::ScriptedInputSystem::Joystick stick;
    stick.info.instance = 7;
    stick.info.productId = 0x00AB00CD;
    std::snprintf(stick.info.productName, sizeof(stick.info.productName), "Arcade Stick");
    input.joysticks.push_back(stick);
    sApp app;

    auto pads = std::make_unique<sPad>();
    ASSERT_EQ(pads->mPad[0].Kind, sPad::Pad::kKindJoystick);
    EXPECT_STREQ(app.getCategoryInfo(7), "Arcade Stick"); // the JOYPAD category
    EXPECT_TRUE(pads->isProductChanged());
    EXPECT_NE(folder.readSettings().find("ProductName=Arcade Stick"), std::string::npos);
    // The product-changed flag lasts until the next move, so whoever wants to react to it has to
    // ask before then.
    pads->move();
    EXPECT_FALSE(pads->isProductChanged());
    pads.reset();

    // The settings now hold this product's name, so opening the same stick again counts as no
    // change.
    pads = std::make_unique<sPad>();
    EXPECT_FALSE(pads->isProductChanged());
    pads.reset();
}

} // namespace
