/*
 * Pushes SDL events at an SDL-backed input system and checks what its keyboard and mouse calls
 * then report. Both suites use the same harness fixture, which holds the input system, the window
 * id and the helpers. A test queues events, calls pump(), and only then looks at the results.
 * Polling and reading a device need an acquire first, while asyncKeyState answers without one.
 */
#include "port/input/tests/sdl_input_test_support.h"

#include <array>
#include <vector>

namespace {

using KeyboardTest = SdlInputHarness;

// Collects the codes in ascending order, so an expected list has to be sorted by scan code
// whatever order the keys were pushed in.
std::vector<u32> heldScanCodes(port::InputSystem& input) {
    u8 keys[256];
    // Filled with a value that is neither 0 nor 0x80: a byte that readKeyboard leaves unwritten
    // then fails the check below instead of passing for a released key.
    std::fill(std::begin(keys), std::end(keys), 0x55);
    EXPECT_EQ(input.readKeyboard(keys), port::kInputOk);
    std::vector<u32> held;
    for (u32 code = 0; code < 256; ++code) {
        if (keys[code] != 0) {
            EXPECT_EQ(keys[code], 0x80) << "scan code " << code;
            held.push_back(code);
        }
    }
    return held;
}

TEST_F(KeyboardTest, KeysReadByScanCodeWithExtendedKeysApart) {
    EXPECT_TRUE(input->hasKeyboard());
    ASSERT_EQ(input->acquireKeyboard(), port::kInputOk);
    EXPECT_EQ(input->acquireKeyboard(), port::kInputFalse); // already acquired
    EXPECT_EQ(input->pollKeyboard(), port::kInputOk);
    EXPECT_TRUE(heldScanCodes(*input).empty());

    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_RCTRL, true);
    pushKey(SDL_SCANCODE_KP_ENTER, true);
    pump();
    // A is 0x1E. Keypad Enter and right Ctrl are the main Enter and left Ctrl codes with 0x80
    // added: 0x1C becomes 0x9C and 0x1D becomes 0x9D.
    EXPECT_EQ(heldScanCodes(*input), (std::vector<u32>{0x1E, 0x9C, 0x9D}));

    pushKey(SDL_SCANCODE_A, false);
    pushKey(SDL_SCANCODE_KP_ENTER, false);
    pump();
    // Right Ctrl had no release, so it is still listed. Reading reports the current state and does
    // not use it up.
    EXPECT_EQ(heldScanCodes(*input), std::vector<u32>{0x9D});
}

TEST_F(KeyboardTest, FocusLossUnacquiresUntilTheWindowHasTheFocusAgain) {
    ASSERT_EQ(input->acquireKeyboard(), port::kInputOk);
    pushKey(SDL_SCANCODE_LSHIFT, true);
    pushFocus(false);
    pump();
    // The loss is reported until the device is acquired again, which needs the focus.
    EXPECT_EQ(input->pollKeyboard(), port::kInputLost);
    // A refused acquire must leave the loss in place, which the next poll checks.
    EXPECT_EQ(input->acquireKeyboard(), port::kInputOtherAppHasPriority);
    EXPECT_EQ(input->pollKeyboard(), port::kInputLost);
    u8 keys[256] = {};
    EXPECT_EQ(input->readKeyboard(keys), port::kInputLost);

    // Keys typed into another application are not seen.
    pushKey(SDL_SCANCODE_B, true);
    pump();
    pushFocus(true);
    pump();
    // Getting the focus back is not enough; the device stays lost until an acquire succeeds.
    EXPECT_EQ(input->pollKeyboard(), port::kInputLost);
    ASSERT_EQ(input->acquireKeyboard(), port::kInputOk);
    EXPECT_EQ(input->pollKeyboard(), port::kInputOk);
    // B was pushed without a release too, so the empty list also shows that a press made without
    // the focus left nothing behind.
    EXPECT_TRUE(heldScanCodes(*input).empty()); // the Shift held before the loss is not kept

    pushFocus(false);
    pump();
    EXPECT_EQ(input->pollKeyboard(), port::kInputLost);
    EXPECT_EQ(input->readKeyboard(keys), port::kInputLost);
}

TEST_F(KeyboardTest, NotAcquiredBeforeTheFirstAcquire) {
    u8 keys[256] = {};
    EXPECT_EQ(input->pollKeyboard(), port::kInputNotAcquired);
    EXPECT_EQ(input->readKeyboard(keys), port::kInputNotAcquired);
}

TEST_F(KeyboardTest, SystemMadeAfterTheActivationKnowsTheFocus) {
    auto late = port::createSdlInputSystem();
    ASSERT_NE(late, nullptr);
    // No focus event is pushed after this system is created, so it has to learn the focus by some
    // other way than events.
    EXPECT_EQ(late->acquireKeyboard(), port::kInputOk);
    pushFocus(false);
    pump();
    auto later = port::createSdlInputSystem();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->acquireKeyboard(), port::kInputOtherAppHasPriority);
}

TEST_F(KeyboardTest, AsyncKeyStateHeldAndPressedSinceTheLastCall) {
    pushKey(SDL_SCANCODE_LSHIFT, true);
    pump();
    // Bit 0x8000 means held now, and bit 0x0001 means pressed since the last call for this key.
    // The call clears the low bit, so 0x8001 turns into 0x8000 on the next one.
    EXPECT_EQ(input->asyncKeyState(0x10), 0x8001); // Shift
    EXPECT_EQ(input->asyncKeyState(0x10), 0x8000); // still held, no new press
    EXPECT_EQ(input->asyncKeyState(0xA0), 0x8001); // left Shift: its own flag
    EXPECT_EQ(input->asyncKeyState(0xA1), 0x0000); // right Shift

    // Pressed and released between two calls.
    pushKey(SDL_SCANCODE_RETURN, true);
    pushKey(SDL_SCANCODE_RETURN, false);
    pushKey(SDL_SCANCODE_LSHIFT, false);
    pump();
    // Both events arrive in one pump, so the key is already up here: only the low bit is left to
    // tell of the press, and it goes with this call.
    EXPECT_EQ(input->asyncKeyState(0x0D), 0x0001);
    EXPECT_EQ(input->asyncKeyState(0x0D), 0x0000);
    EXPECT_EQ(input->asyncKeyState(0x10), 0x0000);

    // Mouse buttons by their virtual keys: right is SDL's button 3.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = windowId;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    pump();
    // No mouse was acquired in this test; button state by virtual key does not depend on it. The
    // left button, 0x01, must stay 0 to show that the two are not mixed up.
    EXPECT_EQ(input->asyncKeyState(0x02), 0x8001);
    EXPECT_EQ(input->asyncKeyState(0x01), 0x0000);
    EXPECT_EQ(input->asyncKeyState(0x1000), 0x0000); // no such key
}

using MouseTest = SdlInputHarness;

// SDL_PushEvent takes a non-const pointer, hence the copy. The function returns void because
// ASSERT_EQ needs that, and a failed assertion leaves only this helper, not the calling test.
void pushMouse(const SDL_Event& e) {
    SDL_Event copy = e;
    ASSERT_EQ(SDL_PushEvent(&copy), 1);
}

TEST_F(MouseTest, MotionWheelAndClicksAccumulateUntilRead) {
    EXPECT_TRUE(input->hasMouse());
    port::MouseReading reading;
    EXPECT_EQ(input->pollMouse(), port::kInputNotAcquired);
    EXPECT_EQ(input->readMouse(reading), port::kInputNotAcquired);
    ASSERT_EQ(input->acquireMouse(), port::kInputOk);

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    pushMouse(e);
    // SDL queued a copy of the event, so the same variable can be changed and pushed again.
    e.motion.xrel = 5;
    e.motion.yrel = 1;
    pushMouse(e);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = windowId;
    wheel.wheel.y = 1;
    pushMouse(wheel);
    wheel.wheel.y = 2;
    pushMouse(wheel);
    // The middle button clicked between two reads, the left one held down.
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = windowId;
    button.button.button = SDL_BUTTON_MIDDLE;
    pushMouse(button);
    button.type = SDL_MOUSEBUTTONUP;
    pushMouse(button);
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    pushMouse(button);
    pump();

    EXPECT_EQ(input->pollMouse(), port::kInputOk);
    ASSERT_EQ(input->readMouse(reading), port::kInputOk);
    // The two motions add up: 3 + 5 = 8 across and -2 + 1 = -1 down.
    EXPECT_EQ(reading.dx, 8);
    EXPECT_EQ(reading.dy, -1);
    // One notch and then two make three, and 3 * 120 = 360.
    EXPECT_EQ(reading.dz, 360); // 120 a notch
    // Index 0 is the left button and index 2 the middle one. The middle button is already up
    // again, yet it reads 0x80 once so that a click shorter than the time between two reads is not
    // missed.
    const std::array<u8, 8> clicked{0x80, 0, 0x80, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::to_array(reading.buttons), clicked);

    // Read again: no motion, the click is gone, the held button stays.
    ASSERT_EQ(input->readMouse(reading), port::kInputOk);
    EXPECT_EQ(reading.dx, 0);
    EXPECT_EQ(reading.dy, 0);
    EXPECT_EQ(reading.dz, 0);
    const std::array<u8, 8> held{0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::to_array(reading.buttons), held);

    // The mouse is shared and read in the background: a focus loss keeps it.
    pushFocus(false);
    pump();
    // The keyboard would report kInputLost at this point.
    EXPECT_EQ(input->pollMouse(), port::kInputOk);
}

} // namespace
