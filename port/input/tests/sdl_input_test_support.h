#pragma once

// A headless SDL window system with the SDL input system fed by its pump, for tests that push SDL
// events and read the devices back. SDL is shut down again (what these two started) at the end.

#include "port/input/input_system.h"
#include "port/window/window_system.h"

#include "tests/support/scoped_env.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

class SdlInputHarness : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // SDL reads the driver setting as it starts; it is put back once the system is made.
            ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
            window = port::createSdlWindowSystem();
            if (!window) {
                driver.set("dummy");
                window = port::createSdlWindowSystem();
            }
        }
        ASSERT_NE(window, nullptr);
        input = port::createSdlInputSystem();
        ASSERT_NE(input, nullptr);
        port::WindowDesc desc;
        desc.title = "input";
        windowId = window->createWindow(desc);
        ASSERT_NE(windowId, 0u);
        pump(); // the headless window's activation
    }
    void TearDown() override {
        input.reset();
        if (window && windowId)
            window->destroyWindow(windowId);
        window.reset();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_VIDEO), 0u);
    }

    // Runs the window thread's pump until the queue is empty.
    void pump() {
        port::WindowEvent e;
        while (window->pollEvent(e)) {
        }
    }
    void pushKey(SDL_Scancode scancode, bool down, SDL_Keycode keycode = SDLK_UNKNOWN) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = keycode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void pushFocus(bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::unique_ptr<port::WindowSystem> window;
    std::unique_ptr<port::InputSystem> input;
    port::WindowId windowId = 0;
};
