// The extra display windows' procedure: closes are swallowed, and an input-method composition
// suspends the keyboard flag through the one state word, on the procedure itself and through the
// SDL window system's text-editing events.

#include "port/window/region_window.h"
#include "port/window/window_system.h"

#include "tests/support/scoped_env.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The flag's lambdas capture nothing, so their state lives in these globals; the fixture resets
// them before each test.
bool gRegionTestKeyboard = true;
// Counts writes, so that a test can tell an untouched flag from one set to the same value.
u32 gRegionTestSets = 0;

// Installed by address, so it needs to outlive each test; static storage sees to that.
const port::RegionKeyboardFlag kRegionTestFlag{
    [] { return gRegionTestKeyboard; },
    [](bool enabled) {
        gRegionTestKeyboard = enabled;
        ++gRegionTestSets;
    },
};

// Installs the test's keyboard flag and puts the flag, the state word and the hook back.
class RegionProcedure : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each one starts with the keyboard on, no
    // composition and the hook installed.
    RegionProcedure() {
        gRegionTestKeyboard = true;
        gRegionTestSets = 0;
        port::resetRegionCompositionState();
        port::setRegionKeyboardFlag(&kRegionTestFlag);
    }
    ~RegionProcedure() override {
        port::setRegionKeyboardFlag(nullptr);
        port::resetRegionCompositionState();
    }
};

TEST_F(RegionProcedure, CloseIsSwallowedAndActivationDoesNothing) {
    EXPECT_FALSE(port::regionWindowProcedure(true, port::RegionMessage::Close));
    EXPECT_TRUE(port::regionWindowProcedure(true, port::RegionMessage::Activate));
    EXPECT_EQ(gRegionTestSets, 0u);
    EXPECT_EQ(port::regionCompositionState(), 0u);
}

TEST_F(RegionProcedure, CompositionSavesClearsAndRestoresTheKeyboardFlag) {
    using port::RegionMessage;
    // Traced for true: the start stores composing plus remembered and clears the flag, and the end
    // sets it again. For false only composing is stored, so the end leaves the flag off.
    const struct { bool keyboardBefore; } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyboardBefore);
        gRegionTestKeyboard = c.keyboardBefore;
        port::regionWindowProcedure(true, RegionMessage::CompositionStart);
        EXPECT_FALSE(gRegionTestKeyboard);
        EXPECT_EQ(port::regionCompositionState(),
                  port::kRegionComposing | (c.keyboardBefore ? port::kRegionRemembered : 0u));
        // A second start before the end keeps what the first remembered.
        port::regionWindowProcedure(true, RegionMessage::CompositionStart);
        // The second start found the flag already off. Had it saved that, the remembered bit would
        // be lost and the case with true would fail here.
        port::regionWindowProcedure(true, RegionMessage::CompositionEnd);
        EXPECT_EQ(gRegionTestKeyboard, c.keyboardBefore);
        EXPECT_EQ(port::regionCompositionState() & port::kRegionComposing, 0u);
        // An end without a start changes nothing.
        gRegionTestKeyboard = !c.keyboardBefore;
        // The flag was turned to the opposite first, so a stray restore of the old value would
        // show.
        port::regionWindowProcedure(true, RegionMessage::CompositionEnd);
        EXPECT_EQ(gRegionTestKeyboard, !c.keyboardBefore);
    }
}

TEST_F(RegionProcedure, WindowsWithoutThePropertyLeaveTheKeyboardAlone) {
    // The first argument says whether the window has the property; with false the message has no
    // effect even with a hook installed.
    port::regionWindowProcedure(false, port::RegionMessage::CompositionStart);
    EXPECT_TRUE(gRegionTestKeyboard);
    EXPECT_EQ(port::regionCompositionState(), 0u);
    port::setRegionKeyboardFlag(nullptr);
    port::regionWindowProcedure(true, port::RegionMessage::CompositionStart);
    EXPECT_EQ(port::regionCompositionState(), 0u) << "nothing installed: nothing to suspend";
}

TEST_F(RegionProcedure, TheNullSystemSwallowsARegionWindowsClose) {
    auto system = port::createNullWindowSystem();
    port::WindowDesc desc;
    desc.show = false;
    const port::WindowId main = system->createWindow(desc);
    desc.region = true;
    const port::WindowId region = system->createWindow(desc);
    EXPECT_TRUE(system->isRegionWindow(region));
    EXPECT_FALSE(system->isRegionWindow(main));
    // The region window's close is queued first, so if it weren't swallowed it would be the first
    // event polled.
    system->postEvent({port::WindowEventType::Close, region, 0});
    system->postEvent({port::WindowEventType::Close, main, 0});
    port::WindowEvent e;
    ASSERT_TRUE(system->pollEvent(e));
    EXPECT_EQ(e.type, port::WindowEventType::Close);
    EXPECT_EQ(e.window, main);
    EXPECT_FALSE(system->pollEvent(e));
}

// SDL reads the variable when its video part starts, so it's set before each attempt. Null comes
// back if neither driver works.
std::unique_ptr<port::WindowSystem> makeRegionTestSdl() {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    auto system = port::createSdlWindowSystem();
    if (!system) {
        driver.set("dummy");
        system = port::createSdlWindowSystem();
    }
    return system;
}

void pushRegionTestEditing(port::WindowId window, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window;
    // The copy stops one byte short of the buffer, and e is zeroed, so the text ends in NUL
    // however long it is.
    std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
    SDL_PushEvent(&e);
}

void pushRegionTestClose(port::WindowId window) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = window;
    SDL_PushEvent(&e);
}

TEST_F(RegionProcedure, SdlTextEditingAndClosesOfARegionWindow) {
    auto system = makeRegionTestSdl();
    if (!system)
        GTEST_SKIP() << "no SDL video driver";
    port::WindowDesc desc;
    desc.show = false;
    const port::WindowId main = system->createWindow(desc);
    desc.region = true;
    desc.title = "ExternalRegion";
    const port::WindowId region = system->createWindow(desc);
    ASSERT_NE(region, 0u);
    EXPECT_TRUE(system->isRegionWindow(region));
    EXPECT_FALSE(system->isRegionWindow(main));

    port::WindowEvent e;
    // Drains what window creation queued. The loops here have empty bodies because polling itself
    // runs the composition handling.
    while (system->pollEvent(e)) {
    }
    pushRegionTestEditing(region, "ka");
    while (system->pollEvent(e)) {
    }
    EXPECT_FALSE(gRegionTestKeyboard) << "suspended while composing";
    pushRegionTestEditing(main, "ka");
    // Empty editing text ends the composition, as non-empty text began it.
    pushRegionTestEditing(region, "");
    while (system->pollEvent(e)) {
    }
    EXPECT_TRUE(gRegionTestKeyboard);

    pushRegionTestClose(region);
    pushRegionTestClose(main);
    // Collected over the whole drain, since other events may come in between and order doesn't
    // matter.
    bool regionClosed = false, mainClosed = false;
    while (system->pollEvent(e)) {
        regionClosed |= e.type == port::WindowEventType::Close && e.window == region;
        mainClosed |= e.type == port::WindowEventType::Close && e.window == main;
    }
    EXPECT_FALSE(regionClosed);
    EXPECT_TRUE(mainClosed);
    system->destroyWindow(region);
    system->destroyWindow(main);
}

} // namespace
