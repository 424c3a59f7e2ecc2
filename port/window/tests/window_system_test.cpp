/*
 * Runs one set of checks against both the null and the SDL window system, and a second set against
 * SDL alone. The parameterised tests get a fresh system from the Backend's make function, work it
 * through the WindowSystem interface, and poll the queue empty wherever earlier calls must take
 * effect first. The SDL fixture pushes raw SDL events instead and compares what its observer
 * recorded, or where the cursor ended, with what was pushed. The thread that runs a test creates
 * the system and so is its window thread; the worker threads call just postEvent and setPicture.
 */
#include "port/window/sdl_event_hook.h"
#include "port/window/window_system.h"

#include "tests/support/scoped_env.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Both backends must keep the contract the application shell relies on; SDL runs on its headless
// driver here.
struct Backend {
    // Becomes the last part of the test's name, so it must be unique and hold letters, digits or
    // underscores. The pixel test also compares it with "sdl" to learn whether pixels are kept.
    const char* name;
    std::unique_ptr<port::WindowSystem> (*make)();
};

// SDL reads the driver setting as it starts, so the setting is put back once the system is made.
std::unique_ptr<port::WindowSystem> makeHeadlessSdl() {
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    auto system = port::createSdlWindowSystem();
    // Null means SDL did not start with the first driver. If the second fails too, the null goes
    // back to the test, which stops at its ASSERT_NE.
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
    // One window was made, so an id 1000 higher stands for an unknown one.
    EXPECT_FALSE(system->windowRect(id + 1000, l, t, r, b));

    // No user can focus a headless window: it says it is active once shown.
    bool activated = false;
    port::WindowEvent e;
    // Other events may lie before or after the activation, so the queue is read to its end and one
    // match for this window is enough.
    while (system->pollEvent(e))
        activated |= e.type == port::WindowEventType::Activated && e.window == id;
    EXPECT_TRUE(activated);
    system->destroyWindow(id);
}

TEST_P(WindowSystemTest, EventsPostedFromAnotherThreadArriveInOrder) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    port::WindowEvent e;
    // Empties the queue of start-up events, so that the first event polled below is the first one
    // posted.
    while (system->pollEvent(e)) {
    }
    // No window was made: 7 is just a number that must come through the queue unchanged.
    std::thread poster([&] {
        system->postEvent({port::WindowEventType::User, 7, 11});
        system->postEvent({port::WindowEventType::Close, 7, 0});
    });
    // pollEvent never waits, so both events must be queued before the first poll.
    poster.join();
    ASSERT_TRUE(system->pollEvent(e));
    EXPECT_EQ(e.type, port::WindowEventType::User);
    EXPECT_EQ(e.window, 7u);
    EXPECT_EQ(e.value, 11u);
    ASSERT_TRUE(system->pollEvent(e));
    EXPECT_EQ(e.type, port::WindowEventType::Close);
    EXPECT_FALSE(system->pollEvent(e));
}

// Covers the TEST_P cases further down as well, since googletest pairs tests with backends when
// the program starts. A name comes out as Backends/WindowSystemTest.ClientAreaCursorAndClip/null.
INSTANTIATE_TEST_SUITE_P(Backends, WindowSystemTest,
                         ::testing::Values(Backend{"null", port::createNullWindowSystem},
                                           Backend{"sdl", makeHeadlessSdl}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_P(WindowSystemTest, ClientAreaCursorAndClip) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    port::WindowDesc desc;
    desc.x = 100;
    desc.y = 50;
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    port::WindowId id = system->createWindow(desc);
    ASSERT_NE(id, 0u);
    // Starting at -1 shows that the zeros checked for left and top were written by the call.
    s32 l = -1, t = -1, r = -1, b = -1;
    ASSERT_TRUE(system->clientRect(id, l, t, r, b));
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 320);
    EXPECT_EQ(b, 200);
    EXPECT_FALSE(system->clientRect(id + 1000, l, t, r, b));

    // A headless window has no frame: its client area starts at its outer corner.
    s32 outerLeft, outerTop, outerRight, outerBottom;
    ASSERT_TRUE(system->windowRect(id, outerLeft, outerTop, outerRight, outerBottom));
    // The point goes in as client pixels and comes back in the same variables as screen pixels.
    s32 x = 10, y = 20;
    ASSERT_TRUE(system->clientToScreen(id, x, y));
    EXPECT_EQ(x, outerLeft + 10);
    EXPECT_EQ(y, outerTop + 20);
    EXPECT_FALSE(system->clientToScreen(id + 1000, x, y));

    system->setCursorPosition(5, 6);
    system->cursorPosition(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);

    // Taken from the reported corner, not from desc, so the check holds wherever the window was
    // put. At 100, 50 the clip is 100, 50, 200, 130.
    const s32 clip[4] = {outerLeft, outerTop, outerLeft + 100, outerTop + 80};
    system->clipCursor(clip);
    port::WindowEvent e;
    // A clip is carried out at the window thread's next pump, so polling comes before the
    // question; the release below needs the same.
    while (system->pollEvent(e)) {
    }
    s32 got[4] = {};
    ASSERT_TRUE(system->cursorClip(got));
    EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(clip)));
    system->clipCursor(nullptr);
    while (system->pollEvent(e)) {
    }
    EXPECT_FALSE(system->cursorClip(got));
    system->destroyWindow(id);
}

// The SDL pump shows every event to the observers (the input system) and tracks the cursor.
class SdlPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        system = makeHeadlessSdl();
        ASSERT_NE(system, nullptr);
        port::WindowDesc desc;
        desc.x = 40;
        desc.y = 30;
        id = system->createWindow(desc);
        ASSERT_NE(id, 0u);
        // Takes the events of the window's creation before a test adds its observer, so `seen`
        // holds the test's own events alone.
        drain();
    }
    void TearDown() override {
        // The registration holds a pointer to this fixture and must end before the fixture does,
        // even when a test stopped early. This also runs after tests that never added the observer
        // or already removed it.
        port::removeSdlEventObserver(&SdlPumpTest::observe, this);
        system.reset();
    }
    // Pushed SDL events reach the observers and the cursor tracking only while pollEvent pumps, so
    // tests call this between a push and its check.
    void drain() {
        port::WindowEvent e;
        while (system->pollEvent(e)) {
        }
    }
    // Static because the hook takes a plain function; `context` brings the fixture back. A null
    // `translated` means that the SDL event gave no window event, recorded as -1.
    static void observe(void* context, const void* event, const port::WindowEvent* translated) {
        auto* self = static_cast<SdlPumpTest*>(context);
        self->seen.push_back({static_cast<const SDL_Event*>(event)->type,
                              translated ? static_cast<int>(translated->type) : -1});
    }

    std::unique_ptr<port::WindowSystem> system;
    port::WindowId id = 0;
    std::vector<std::pair<Uint32, int>> seen; // (SDL type, window event type or -1)
};

TEST_F(SdlPumpTest, ObserversSeeEveryEventUntilRemoved) {
    port::addSdlEventObserver(&SdlPumpTest::observe, this);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // The port's id serves as SDL's window id here, so the SDL system must use the same number for
    // both.
    key.key.windowID = id;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on failure.
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    drain();
    const std::vector<std::pair<Uint32, int>> expected{
        {SDL_KEYDOWN, static_cast<int>(port::WindowEventType::KeyDown)}, {SDL_MOUSEMOTION, -1}};
    EXPECT_EQ(seen, expected);

    port::removeSdlEventObserver(&SdlPumpTest::observe, this);
    // The same key goes through the pump again; `seen` must stay at its two entries.
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    drain();
    EXPECT_EQ(seen, expected);
}

TEST_F(SdlPumpTest, CursorIsWhereTheLastMotionLeftIt) {
    s32 left, top, right, bottom;
    ASSERT_TRUE(system->windowRect(id, left, top, right, bottom));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    // SDL gives motion relative to the window, while cursorPosition answers in screen pixels: for
    // a window at 40, 30 the cursor is at 47, 39.
    motion.motion.x = 7;
    motion.motion.y = 9;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    drain();
    s32 x = 0, y = 0;
    system->cursorPosition(x, y);
    EXPECT_EQ(x, left + 7);
    EXPECT_EQ(y, top + 9);
}

} // namespace

namespace {

TEST_P(WindowSystemTest, PictureSlotKeepsTheNewestPictureFromAnyThread) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    port::WindowDesc desc;
    port::WindowId id = system->createWindow(desc);
    ASSERT_NE(id, 0u);
    u32 width = 0, height = 0;
    EXPECT_FALSE(system->pictureSize(id, width, height));

    // The sizes differ in both directions, so pictureSize alone tells which picture the slot
    // holds.
    const std::vector<u32> first(4 * 3, 0xFF336699u), second(2 * 5, 0xFF000000u);
    std::thread presenter([&] {
        system->setPicture(id, 4, 3, first.data());
        system->setPicture(id, 2, 5, second.data());
    });
    // Both pictures are handed over before the pump runs, so the slot must already have dropped
    // the older one.
    presenter.join();
    // The window thread's pump shows it (nothing to show it on here) and keeps it.
    port::WindowEvent e;
    while (system->pollEvent(e)) {
    }
    ASSERT_TRUE(system->pictureSize(id, width, height));
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 5u);

    // Nothing to copy is no picture.
    system->setPicture(id, 0, 3, first.data());
    system->setPicture(id, 4, 3, nullptr);
    ASSERT_TRUE(system->pictureSize(id, width, height));
    EXPECT_EQ(width, 2u);

    system->destroyWindow(id);
    // The slot goes with its window.
    EXPECT_FALSE(system->pictureSize(id, width, height));
}

// Each way of handing a picture over gives the slot exactly the pixels handed over, which stay
// as they were whatever the caller does with its buffer after; the null system keeps the size alone.
TEST_P(WindowSystemTest, PictureSlotKeepsThePixelsHandedOverEachWay) {
    auto system = GetParam().make();
    ASSERT_NE(system, nullptr);
    port::WindowDesc desc;
    port::WindowId id = system->createWindow(desc);
    ASSERT_NE(id, 0u);
    const bool keepsPixels = std::string(GetParam().name) == "sdl";
    // Wrapping u32 arithmetic with an odd factor gives each k its own value within a picture, so
    // moved pixels show up. Seed 1 starts 0x01000193, 0x9F37782A; seed 2 starts 0x02000326.
    const auto picture = [](u32 count, u32 seed) {
        std::vector<u32> pixels(count);
        for (u32 k = 0; k < count; ++k)
            pixels[k] = seed * 0x01000193u ^ k * 0x9E3779B9u;
        return pixels;
    };
    // An ASSERT in here leaves just the lambda, and the test goes on. For the null system
    // picturePixels must answer false.
    const auto expectSlot = [&](u32 width, u32 height, const std::vector<u32>& pixels) {
        u32 w = 0, h = 0;
        ASSERT_TRUE(system->pictureSize(id, w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        std::vector<u32> kept;
        ASSERT_EQ(system->picturePixels(id, kept), keepsPixels);
        if (keepsPixels) {
            EXPECT_TRUE(kept == pixels);
        }
    };

    std::vector<u32> given = picture(4 * 3, 1);
    // Copied before the hand-over, because `given` is then zeroed to show that the slot does not
    // read from it.
    const std::vector<u32> first = given;
    system->setPicture(id, 4, 3, given.data());
    std::fill(given.begin(), given.end(), 0u);
    expectSlot(4, 3, first);

    // Swapped in: the buffer that comes back is the caller's to write, and a longer one gives
    // its first width x height pixels.
    std::vector<u32> swapped = picture(5 * 2 + 3, 2);
    const std::vector<u32> second(swapped.begin(), swapped.begin() + 5 * 2);
    system->swapPicture(id, 5, 2, swapped);
    std::fill(swapped.begin(), swapped.end(), 0u);
    // Growing the returned buffer to 64 may move its memory, which must not touch the slot's
    // picture either.
    swapped.resize(64, 7u);
    expectSlot(5, 2, second);
    // 2 x 2 needs 4 pixels and this has 3, so the call must leave both the buffer and the slot
    // alone.
    std::vector<u32> tooShort = picture(3, 3);
    system->swapPicture(id, 2, 2, tooShort);
    EXPECT_EQ(tooShort.size(), 3u) << "fewer pixels than the size are no picture";
    expectSlot(5, 2, second);

    // Shared: kept as they are, and let go by the next picture.
    const std::vector<u32> third = picture(2 * 6, 4);
    std::shared_ptr<u32[]> shared(new u32[third.size()]);
    std::copy(third.begin(), third.end(), shared.get());
    system->sharePicture(id, 2, 6, shared);
    expectSlot(2, 6, third);
    system->setPicture(id, 4, 3, first.data());
    // No poll runs in between, so setPicture itself must drop the slot's share and leave the
    // test's as the last one.
    EXPECT_EQ(shared.use_count(), 1);
    expectSlot(4, 3, first);

    system->destroyWindow(id);
}

} // namespace
