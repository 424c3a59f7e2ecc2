/*
 * Attaches virtual SDL devices and checks how the input system presents them: game controllers
 * become pads with a user number, and other joysticks are listed by index and opened into handles.
 * A test sets axes, buttons or a hat on a VirtualDevice, calls pump(), and then reads the result.
 * Rumble runs the other way, from the input system through SDL into the list the device keeps.
 * Tests that rely on fixed user numbers and list places are skipped when real devices are
 * attached, while the headless test compares with whatever SDL reports.
 */
#include "port/input/tests/sdl_input_test_support.h"

#include <string>
#include <vector>

namespace {

// A virtual device SDL serves like a plugged-in one; detached when the test ends.
class VirtualDevice {
public:
    // SDL is given this object's address as user data, so the object must stay in place while the
    // device is attached.
    VirtualDevice(SDL_JoystickType type, Uint16 vendor, Uint16 product, const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        // Six axes and fifteen buttons reach from left X to the right trigger and from A to D-pad
        // right in SDL's controller order, so the pad tests can use the SDL_CONTROLLER_ constants
        // as indexes.
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.nhats = 1;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        desc.userdata = this;
        // SDL wants a plain function pointer, so the lambda captures nothing and finds its object
        // through the user data. Returning 0 tells SDL that the rumble worked.
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualDevice*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The instance id is kept because a device index can shift when another device comes or
        // goes.
        mInstance = SDL_JoystickGetDeviceInstanceID(index);
        mJoystick = SDL_JoystickOpen(index); // the handle to drive it by
    }
    ~VirtualDevice() { detach(); }
    void detach() {
        // A null handle means already detached, so the destructor does nothing after a test has
        // called detach() itself.
        if (mJoystick == nullptr)
            return;
        SDL_JoystickClose(mJoystick);
        mJoystick = nullptr;
        // Detaching takes an index, which may have changed since the attach, so the device is
        // looked up again by its instance id.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == mInstance)
                SDL_JoystickDetachVirtual(i);
        }
    }
    // SDL applies the values set by these three calls at its next joystick update, so a test has
    // to pump before it reads them back.
    void axis(int index, Sint16 value) { SDL_JoystickSetVirtualAxis(mJoystick, index, value); }
    void button(int index, bool down) { SDL_JoystickSetVirtualButton(mJoystick, index, down); }
    void hat(Uint8 value) { SDL_JoystickSetVirtualHat(mJoystick, 0, value); }
    SDL_JoystickID instance() const { return mInstance; }

    std::vector<std::pair<Uint16, Uint16>> rumbles; // (low, high) as the device got them

private:
    SDL_JoystickID mInstance = -1;
    SDL_Joystick* mJoystick = nullptr;
};

// The virtual devices are the only ones: users and list places are then known.
class VirtualDeviceTest : public SdlInputHarness {
protected:
    void SetUp() override {
        SdlInputHarness::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before SDL is asked for devices.
        if (!HasFatalFailure() && SDL_NumJoysticks() != 0)
            GTEST_SKIP() << "real devices attached";
    }
};

using HeadlessTest = SdlInputHarness;

TEST_F(HeadlessTest, OnlyTheDevicesSdlReports) {
    // CI machines have none: no pads on any user and no joysticks.
    u32 controllers = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        controllers += SDL_IsGameController(i) ? 1 : 0;
    u32 connected = 0;
    for (u32 user = 0; user < port::kPadUsers; ++user) {
        port::PadReading reading;
        connected += input->padState(user, reading) == port::kPadOk ? 1 : 0;
    }
    // Controllers beyond the number of pad users get no user, but they still do not count as
    // joysticks below.
    EXPECT_EQ(connected, std::min<u32>(controllers, port::kPadUsers));
    EXPECT_EQ(input->joystickCount(), static_cast<u32>(SDL_NumJoysticks()) - controllers);
    port::PadReading reading;
    // Valid users run from 0 to kPadUsers - 1, so this asks for the first one past the end.
    EXPECT_EQ(input->padState(port::kPadUsers, reading), port::kPadNotConnected);
}

using PadTest = VirtualDeviceTest;

TEST_F(PadTest, ControllersArePadsOnTheFirstFreeUsersAndNeverJoysticks) {
    VirtualDevice first(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, "pad one");
    VirtualDevice second(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, "pad two");
    pump();
    port::PadReading reading;
    ASSERT_EQ(input->padState(0, reading), port::kPadOk);
    ASSERT_EQ(input->padState(1, reading), port::kPadOk);
    EXPECT_EQ(input->padState(2, reading), port::kPadNotConnected);
    EXPECT_EQ(input->joystickCount(), 0u);
    port::PadCapabilities caps;
    // Cleared first so that the values checked below can only come from the call.
    caps.type = caps.subType = 0;
    ASSERT_EQ(input->padCapabilities(0, caps), port::kPadOk);
    EXPECT_EQ(caps.type, 1);
    EXPECT_EQ(caps.subType, 1);

    // The first one goes: user 0 is free, user 1 keeps its controller; a new one takes user 0.
    first.detach();
    pump();
    // Checked before the third controller arrives: user 1 must not move down into the gap.
    EXPECT_EQ(input->padState(0, reading), port::kPadNotConnected);
    EXPECT_EQ(input->padCapabilities(0, caps), port::kPadNotConnected);
    EXPECT_EQ(input->padState(1, reading), port::kPadOk);
    VirtualDevice third(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, "pad three");
    pump();
    EXPECT_EQ(input->padState(0, reading), port::kPadOk);
}

TEST_F(PadTest, ReadingHasButtonsTriggersAndSticksUpPositive) {
    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, "pad");
    pump();
    port::PadReading before;
    ASSERT_EQ(input->padState(0, before), port::kPadOk);
    EXPECT_EQ(before.buttons, 0);

    // A virtual controller's buttons and axes come in SDL's controller order.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 12000);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed fully up
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767); // fully down
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pump();
    port::PadReading reading;
    ASSERT_EQ(input->padState(0, reading), port::kPadOk);
    EXPECT_EQ(reading.buttons, port::kPadA | port::kPadDpadLeft | port::kPadRightShoulder);
    EXPECT_EQ(reading.thumbLX, 12000);
    // SDL counts up as negative and the reading counts it as positive. Plain negation of -32768
    // gives 32768, which does not fit in 16 bits, so fully up reads 32767, while fully down,
    // 32767, reads -32767.
    EXPECT_EQ(reading.thumbLY, 32767);
    EXPECT_EQ(reading.thumbRY, -32767);
    // The trigger's range of 0 to 32767 is scaled to one byte, so a full pull gives 255.
    EXPECT_EQ(reading.rightTrigger, 255);
    EXPECT_EQ(reading.leftTrigger, 0);
    // The packet number has to grow when the state changes, which lets a caller notice new input.
    EXPECT_GT(reading.packet, before.packet);

    // Disabled pads read neutral and keep their connection.
    input->padEnable(false);
    ASSERT_EQ(input->padState(0, reading), port::kPadOk);
    EXPECT_EQ(reading.buttons, 0);
    EXPECT_EQ(reading.thumbLY, 0);
    EXPECT_EQ(reading.rightTrigger, 0);
    input->padEnable(true);
    // The buttons stayed down on the device all along, so they are back without a new press or a
    // pump.
    ASSERT_EQ(input->padState(0, reading), port::kPadOk);
    EXPECT_EQ(reading.buttons, port::kPadA | port::kPadDpadLeft | port::kPadRightShoulder);
}

TEST_F(PadTest, RumbleLastsUntilChangedAndStopsWithZero) {
    VirtualDevice pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, "pad");
    pump();
    using Rumbles = std::vector<std::pair<Uint16, Uint16>>;
    // There is no pad on user 1, and the list checked below shows that this request did not reach
    // user 0's pad.
    EXPECT_EQ(input->padSetVibration(1, 100, 100), port::kPadNotConnected);
    ASSERT_EQ(input->padSetVibration(0, 1000, 2000), port::kPadOk);
    EXPECT_EQ(pad.rumbles, (Rumbles{{1000, 2000}}));
    // Updates of the devices (the pump) do not end it.
    for (int i = 0; i < 3; ++i) {
        pump();
        SDL_JoystickUpdate();
    }
    // Still one entry: the updates sent neither a stop nor a repeat to the device.
    EXPECT_EQ(pad.rumbles, (Rumbles{{1000, 2000}}));
    // Asking for the same speeds again succeeds but adds no entry to the list.
    ASSERT_EQ(input->padSetVibration(0, 1000, 2000), port::kPadOk);
    ASSERT_EQ(input->padSetVibration(0, 0, 2000), port::kPadOk);
    ASSERT_EQ(input->padSetVibration(0, 0, 0), port::kPadOk);
    EXPECT_EQ(pad.rumbles, (Rumbles{{1000, 2000}, {0, 2000}, {0, 0}}));

    // Disabling the pads stops the motors; enabling them starts the speeds last asked for.
    ASSERT_EQ(input->padSetVibration(0, 500, 0), port::kPadOk);
    input->padEnable(false);
    // Accepted while disabled, but the device does not get it yet. The list ends with {500, 0},
    // then {0, 0} from disabling and {700, 0} from enabling.
    ASSERT_EQ(input->padSetVibration(0, 700, 0), port::kPadOk);
    input->padEnable(true);
    EXPECT_EQ(pad.rumbles, (Rumbles{{1000, 2000}, {0, 2000}, {0, 0}, {500, 0}, {0, 0}, {700, 0}}));
}

using JoystickTest = VirtualDeviceTest;

TEST_F(JoystickTest, OtherJoysticksAreListedWithTheirProductAndRawState) {
    VirtualDevice stick(SDL_JOYSTICK_TYPE_ARCADE_STICK, 0xABCD, 0x0102, "arcade stick");
    pump();
    ASSERT_EQ(input->joystickCount(), 1u);
    port::JoystickInfo info;
    ASSERT_TRUE(input->joystickInfo(0, info));
    // The product id is in the upper 16 bits and the vendor id in the lower ones: 0x0102 and
    // 0xABCD give 0x0102ABCD.
    EXPECT_EQ(info.productId, 0x0102ABCDu);
    EXPECT_EQ(std::string(info.productName), "arcade stick");
    EXPECT_FALSE(info.alsoPad);
    // The signed id goes through u32 first so that widening it to 64 bits cannot fill the upper
    // half with sign bits.
    EXPECT_EQ(info.instance, static_cast<u64>(static_cast<u32>(stick.instance())));
    port::JoystickInfo none;
    EXPECT_FALSE(input->joystickInfo(1, none));
    // Joysticks are opened by instance id, not by list index, and handle 0 means that none was
    // opened.
    EXPECT_EQ(input->openJoystick(info.instance + 1000), 0u);

    u32 handle = input->openJoystick(info.instance);
    ASSERT_NE(handle, 0u);
    port::JoystickState state;
    // Opening does not acquire; polling and reading are refused until acquireJoystick succeeds.
    EXPECT_EQ(input->pollJoystick(handle), port::kInputNotAcquired);
    EXPECT_EQ(input->readJoystick(handle, state), port::kInputNotAcquired);
    ASSERT_EQ(input->acquireJoystick(handle), port::kInputOk);
    EXPECT_EQ(input->acquireJoystick(handle), port::kInputFalse);
    EXPECT_EQ(input->pollJoystick(handle), port::kInputOk);

    stick.axis(0, 32767);
    stick.axis(1, -32768);
    stick.button(2, true);
    stick.hat(SDL_HAT_LEFT);
    pump();
    ASSERT_EQ(input->readJoystick(handle, state), port::kInputOk);
    // SDL's -32768 to 32767 maps onto 0 to 65535, so fully right gives 65535 and fully up gives 0.
    // Unlike a pad's sticks, Y is not turned around here.
    EXPECT_EQ(state.lX, 65535); // the default range
    EXPECT_EQ(state.lY, 0);
    // Left is 270 degrees, counted in hundredths. The device has one hat, so the second entry
    // reads -1, the same as a centered hat.
    EXPECT_EQ(state.rgdwPOV[0], 27000);
    EXPECT_EQ(state.rgdwPOV[1], -1);
    EXPECT_EQ(state.rgbButtons[2], 0x80);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rglSlider[0], 0); // axes the device lacks read 0

    // A range whose ends are equal is refused, as it has no width to scale an axis into.
    EXPECT_EQ(input->setJoystickAxisRange(handle, 5, 5), port::kInputFailed);
    ASSERT_EQ(input->setJoystickAxisRange(handle, -32767, 32767), port::kInputOk);
    stick.axis(2, 0);
    pump();
    ASSERT_EQ(input->readJoystick(handle, state), port::kInputOk);
    // X and Y were not moved again; the new range applies to the positions they already hold, with
    // -32768 now giving -32767.
    EXPECT_EQ(state.lX, 32767);
    EXPECT_EQ(state.lY, -32767);
    EXPECT_EQ(state.lZ, 0);

    stick.detach();
    pump();
    EXPECT_EQ(input->joystickCount(), 0u);
    // The handle outlives the device: until it is closed, calls on it report the unplugging, and
    // even a range that would otherwise be accepted is refused.
    EXPECT_EQ(input->pollJoystick(handle), port::kInputUnplugged);
    EXPECT_EQ(input->acquireJoystick(handle), port::kInputUnplugged);
    EXPECT_EQ(input->readJoystick(handle, state), port::kInputUnplugged);
    EXPECT_EQ(input->setJoystickAxisRange(handle, 0, 10), port::kInputUnplugged);
    input->closeJoystick(handle);
}

TEST_F(JoystickTest, HatDirectionsInHundredthsOfADegreeClockwiseFromUp) {
    VirtualDevice stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1111, 0x2222, "hat stick");
    pump();
    port::JoystickInfo info;
    ASSERT_TRUE(input->joystickInfo(0, info));
    u32 handle = input->openJoystick(info.instance);
    ASSERT_EQ(input->acquireJoystick(handle), port::kInputOk);
    // Directions are 45 degrees apart, so right-down is 3 * 4500 = 13500. Centered needs -1
    // because 0 already means up; it comes last, so the value must also return to -1 after a
    // direction was held.
    const struct {
        Uint8 hat;
        s32 pov;
    } cases[] = {
        {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000}, {SDL_HAT_RIGHTDOWN, 13500},
        {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000}, {SDL_HAT_LEFTUP, 31500},
        {SDL_HAT_CENTERED, -1}};
    for (const auto& c : cases) {
        stick.hat(c.hat);
        pump();
        port::JoystickState state;
        ASSERT_EQ(input->readJoystick(handle, state), port::kInputOk);
        EXPECT_EQ(state.rgdwPOV[0], c.pov) << "hat " << int(c.hat);
    }
    input->closeJoystick(handle);
    EXPECT_EQ(input->pollJoystick(handle), port::kInputUnplugged); // a closed handle reads nothing
}

} // namespace
