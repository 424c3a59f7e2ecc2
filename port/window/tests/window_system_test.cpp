#include "port/window/window_system.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Both backends must keep the contract the application shell relies on; SDL runs on its headless
// driver here.
struct Backend {
    const char* name;
    std::unique_ptr<port::WindowSystem> (*make)();
};

// SDL reads the driver setting as it starts, so the setting is put back once the system is made.
std::unique_ptr<port::WindowSystem> makeHeadlessSdl() {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    auto system = port::createSdlWindowSystem();
    if (!system) {
        driver.set("dummy");
        system = port::createSdlWindowSystem();
    }
    return system;
}

class WindowSystemTest : public ::testing::TestWithParam<Backend> {};

TEST_P(WindowSystemTest, ShownWindowReportsItsRectangleAndActivation) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->headless());
    port::WindowDesc desc;
    desc.title = "t";
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    port::WindowId id = system->createWindow(desc);
    ASSERT_NE(id, 0u);
    s32 l, t, r, b;
    ASSERT_TRUE(system->windowRect(id, l, t, r, b));
    EXPECT_EQ(r - l, 320);
    EXPECT_EQ(b - t, 200);
    EXPECT_FALSE(system->windowRect(id + 1000, l, t, r, b));

    // No user can focus a headless window: it says it is active once shown.
    bool activated = false;
    port::WindowEvent e;
    while (system->pollEvent(e))
        activated |= e.type == port::WindowEventType::Activated && e.window == id;
    EXPECT_TRUE(activated);
    system->destroyWindow(id);
}

TEST_P(WindowSystemTest, EventsPostedFromAnotherThreadArriveInOrder) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    port::WindowEvent e;
    while (system->pollEvent(e)) {
    }
    std::thread poster([&] {
        system->postEvent({port::WindowEventType::User, 7, 11});
        system->postEvent({port::WindowEventType::Close, 7, 0});
    });
    poster.join();
    ASSERT_TRUE(system->pollEvent(e));
    EXPECT_EQ(e.type, port::WindowEventType::User);
    EXPECT_EQ(e.window, 7u);
    EXPECT_EQ(e.value, 11u);
    ASSERT_TRUE(system->pollEvent(e));
    EXPECT_EQ(e.type, port::WindowEventType::Close);
    EXPECT_FALSE(system->pollEvent(e));
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowSystemTest,
                         ::testing::Values(Backend{"null", port::createNullWindowSystem},
                                           Backend{"sdl", makeHeadlessSdl}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
