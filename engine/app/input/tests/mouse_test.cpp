/*
 * Checks the mouse system: cursor position in render pixels, scaled motion, button edges and
 * repeat, cursor confinement and visibility, and its registered option and properties. Most tests
 * pass a body to a helper that starts a shell, builds a render system and a mouse inside the first
 * frame, and hands both over with the scripted input. The body then plays several mouse frames of
 * its own by setting the timer and moving the mouse, all within that single shell frame. Two tests
 * at the end need no shell.
 */
#include "engine/app/input/mouse.h"

#include "engine/app/tests/input_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The shell's game thread, in its first active frame, runs `body` with a render system and a mouse
// on scripted devices; the frame ends the run.
struct MouseRig {
    // References into locals of the helper and its frame callback, valid only while the body runs;
    // a body must not keep the rig.
    InputShell& shell;
    port::ScriptedInputSystem& input;
    sRender& render;
    sMouse& mouse;

    ScriptedCursorWindows& windows() { return *shell.windows; }
    // Moves the rig's own mouse and nothing else. The render system does not run, so the sizes set
    // through picture() stay as they were given.
    void frame(u64 ms) {
        sMain::spInstance->mTimer = ms;
        mouse.move();
    }
    void picture(s32 width, s32 height, Int4 present) {
        render.mScreenSize = {width, height};
        render.mPresentRect = present;
    }
};

// Pass a shell to look at it after the run; otherwise one is made here and dies on return. A fatal
// assertion inside the body leaves just the body, so the run still ends normally.
void runMouseFrame(const std::function<void(MouseRig&)>& body, InputShell* given = nullptr) {
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installInput(&input);
    std::optional<InputShell> local; // one shell at a time: it is the global instance
    if (given == nullptr)
        local.emplace();
    InputShell& shell = given != nullptr ? *given : *local;
    InputShellScript script;
    script.exitAfter = 1;
    script.onFrame = [&](u32 frame) {
        if (frame != 1)
            return; // the frame under way as the exit is asked for
        // On the heap: the render system (its draw context) is most of a game thread's stack.
        const auto render = std::make_unique<sRender>();
        // Declared after the render system, so it is destroyed first.
        sMouse mouse;
        MouseRig rig{shell, input, *render, mouse};
        body(rig);
    };
    ASSERT_TRUE(shell.run(script));
    EXPECT_GE(script.frames.load(), 1u);
}

// Position is (client - picture edge) * render size / picture size. Framed: (320 - 80) * 640 / 480
// = 320. Left of the frame: (0 - 80) * 640 / 480 = -106.67, cut to -106, so positions outside the
// picture are negative rather than clamped. With no picture width or no client height the client
// position passes through unscaled, which avoids a division by zero in the first case.
TEST(Mouse, TheCursorIsScaledFromThePresentedPictureToTheRenderResolution) {
    const struct {
        const char* name;
        s32 width, height;
        Int4 present;
        s32 clientWidth, clientHeight;
        bool fullScreen;
        s32 clientX, clientY; // cursor in client pixels
        s32 x, y;
    } cases[] = {
        {"one to one", 640, 480, {0, 0, 640, 480}, 640, 480, false, 320, 240, 320, 240},
        {"scaled up", 1280, 768, {0, 0, 640, 384}, 640, 480, false, 320, 192, 640, 384},
        {"framed", 640, 480, {80, 60, 560, 420}, 640, 480, false, 320, 240, 320, 240},
        {"left of the frame", 640, 480, {80, 60, 560, 420}, 640, 480, false, 0, 0, -106, -80},
        {"no picture width", 640, 480, {0, 0, 0, 480}, 640, 480, false, 33, 44, 33, 44},
        {"no client height", 640, 480, {0, 0, 320, 240}, 640, 0, false, 33, 44, 33, 44},
        {"full screen ignores the client", 1280, 768, {0, 0, 640, 384}, 0, 0, true, 320, 192, 640, 384},
    };
    for (const auto& c : cases) {
        runMouseFrame([&](MouseRig& rig) {
            if (c.fullScreen) {
                rig.render.setDisplayMode(true, {640, 480}, false);
                rig.render.applyDisplayChanges();
                ASSERT_TRUE(rig.render.mFullScreen);
            }
            // Set after the mode switch, so these sizes are the ones in force when the mouse
            // moves.
            rig.picture(c.width, c.height, c.present);
            rig.windows().setClient(c.clientWidth, c.clientHeight, 100, 50);
            // Screen coordinates: the client area starts at (100, 50), which the mouse has to take
            // off again.
            rig.windows().setCursorPosition(100 + c.clientX, 50 + c.clientY);
            rig.frame(1000);
            EXPECT_EQ(rig.mouse.mMouseState.x, c.x) << c.name;
            EXPECT_EQ(rig.mouse.mMouseState.y, c.y) << c.name;
        });
    }
}

// Button n becomes bit n, and 1 counts as pressed just as 0x80 does, so buttons 0 and 7 give 0x81.
// The device's motion stays set between frames; only the speed changes the result.
TEST(Mouse, MotionIsScaledByTheSpeedAndButtonsGetEdgesAndRepeat) {
    runMouseFrame([](MouseRig& rig) {
        sMouse::MouseState& state = rig.mouse.mMouseState;
        rig.input.mouse.dx = 3;
        rig.input.mouse.dy = -5;
        rig.input.mouse.dz = 120;
        rig.input.mouse.buttons[0] = 0x80;
        rig.input.mouse.buttons[7] = 1;
        rig.frame(1000);
        EXPECT_EQ(state.dx, 6); // the default speed is 2
        EXPECT_EQ(state.dy, -10);
        EXPECT_EQ(state.dz, 240);
        EXPECT_EQ(state.On, 0x81u);
        EXPECT_EQ(state.Trg, 0x81u);
        EXPECT_EQ(state.Rep, 0x81u);

        // 3 * 0.5 = 1.5 becomes 1 and -5 * 0.5 = -2.5 becomes -2; rounding down would give -3.
        rig.mouse.mSpeed = 0.5f; // truncated toward zero
        rig.input.mouse.buttons[7] = 0;
        rig.frame(1016);
        EXPECT_EQ(state.dx, 1);
        EXPECT_EQ(state.dy, -2);
        EXPECT_EQ(state.dz, 60);
        EXPECT_EQ(state.Old, 0x81u);
        EXPECT_EQ(state.Rel, 0x80u);
        EXPECT_EQ(state.Chg, 0x80u);
        EXPECT_EQ(state.Rep, 0u);

        const struct {
            u64 ms;
            u32 rep;
        } schedule[] = {{1499, 0}, {1500, 1}, {1599, 0}, {1600, 1}, {1700, 1}};
        // Button 0 has been down since 1000, so its repeat is due at 1500 and then every 100 ms;
        // the release of button 7 does not disturb it.
        for (const auto& s : schedule) {
            rig.frame(s.ms);
            EXPECT_EQ(state.Rep, s.rep) << s.ms;
        }
        // A reading too large for the speed is held at the limit.
        rig.mouse.mSpeed = 8.0f;
        rig.input.mouse.dx = 0x7FFFFFFF;
        rig.input.mouse.dy = -0x7FFFFFFF;
        rig.frame(1716);
        EXPECT_EQ(state.dx, 0x7FFFFFFF);
        // Eight times either reading is beyond 32 bits. The negative one ends at the lowest value,
        // one further from zero than the reading itself.
        EXPECT_EQ(state.dy, static_cast<s32>(0x80000000u));
    });
}

// A failed reading and a switched-off mouse differ: the first clears buttons and motion but still
// follows the cursor, the second leaves the position where it was, so x stays 10 although the
// cursor moved to 30.
TEST(Mouse, WithoutAReadingButtonsAreReleasedAndTheCursorIsStillReported) {
    runMouseFrame([](MouseRig& rig) {
        sMouse::MouseState& state = rig.mouse.mMouseState;
        rig.input.mouse.dx = 4;
        rig.input.mouse.buttons[1] = 0x80;
        rig.frame(1000);
        ASSERT_EQ(state.On, 0x02u);
        rig.input.mousePoll = port::kInputNotAcquired;
        rig.input.mouseAcquire = {port::kInputLost, port::kInputUnplugged};
        rig.windows().setCursorPosition(10, 20);
        rig.frame(1016);
        EXPECT_EQ(state.On, 0u);
        EXPECT_EQ(state.Rel, 0x02u);
        EXPECT_EQ(state.dx, 0);
        EXPECT_EQ(state.x, 10);
        EXPECT_EQ(state.y, 20);

        rig.mouse.mActive = false; // not read at all
        rig.input.mousePoll = port::kInputOk;
        rig.windows().setCursorPosition(30, 40);
        rig.frame(1032);
        EXPECT_EQ(state.On, 0u);
        EXPECT_EQ(state.x, 10);
    });
    runMouseFrame([](MouseRig& rig) {
        rig.input.mousePresent = false;
        // Built after the device was taken away, beside the rig's mouse. The timer is set by hand
        // because rig.frame() would move the other one.
        sMouse noDevice;
        rig.input.mouse.buttons[0] = 0x80;
        rig.windows().setCursorPosition(7, 8);
        sMain::spInstance->mTimer = 1000;
        noDevice.move();
        EXPECT_EQ(noDevice.mMouseState.On, 0u);
        EXPECT_EQ(noDevice.mMouseState.x, 7);
        EXPECT_EQ(noDevice.mMouseState.y, 8);
    });
}

// The picture is centred in the client area by its size; its own offset plays no part. For 320 by
// 240 in 640 by 480 the left edge is 100 + (640 - 320) / 2 = 260 and the right 260 + 320 = 580.
// With odd sizes the left edge is 369, one less than 100 + (641 - 101) / 2, and the width is still
// 101.
TEST(Mouse, TheCursorIsConfinedToTheClientAreaOrThePictureWhenAsked) {
    const struct {
        const char* name;
        u32 mode;
        s32 clientWidth, clientHeight;
        Int4 present;
        s32 clip[4]; // screen pixels; the client area starts at (100, 50)
    } cases[] = {
        {"client area", sMouse::kClipClient, 640, 480, {0, 0, 320, 240}, {100, 50, 740, 530}},
        {"picture", sMouse::kClipPicture, 640, 480, {0, 0, 320, 240}, {260, 170, 580, 410}},
        {"picture, odd sizes", sMouse::kClipPicture, 641, 481, {10, 10, 111, 61}, {369, 264, 470, 315}},
    };
    for (const auto& c : cases) {
        runMouseFrame([&](MouseRig& rig) {
            rig.picture(640, 480, c.present);
            rig.windows().setClient(c.clientWidth, c.clientHeight, 100, 50);
            rig.mouse.mClipMode = c.mode;
            rig.mouse.mMouseState.clipCursor = 1;
            rig.frame(1000);
            s32 rect[4];
            ASSERT_TRUE(rig.windows().cursorClip(rect)) << c.name;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(rect[i], c.clip[i]) << c.name << " " << i;

            // Confinement must follow both the active flag and the request: switching the mouse
            // off frees the cursor though clipCursor is still 1, and switching it on confines it
            // again without a new request.
            rig.mouse.mActive = false;
            rig.frame(1016);
            EXPECT_FALSE(rig.windows().cursorClip(rect)) << c.name;
            rig.mouse.mActive = true;
            rig.frame(1032);
            EXPECT_TRUE(rig.windows().cursorClip(rect)) << c.name;
            rig.mouse.mMouseState.clipCursor = 0;
            rig.frame(1048);
            EXPECT_FALSE(rig.windows().cursorClip(rect)) << c.name;
        });
    }
}

TEST(Mouse, CursorVisibilityRequestsReachTheWindowOnlyWhenTheyChange) {
    // Owned by the test rather than the helper, because the list of cursor changes is read after
    // the run.
    InputShell shell;
    runMouseFrame(
        [](MouseRig& rig) {
            rig.frame(1000); // visible, as it starts
            rig.mouse.mMouseState.cursorVisible = 0;
            rig.frame(1016);
            EXPECT_FALSE(rig.shell.app.getCursorShown());
            // The window thread carries the request out; only then may the next one follow, as
            // requests not yet carried out are merged.
            EXPECT_TRUE(InputShell::waitFor([&] { return !rig.windows().cursorShows().empty(); }));
            // Repeats the hidden state without a change. If this frame sent a request, the list at
            // the end would hold more than its two entries.
            rig.frame(1032);
            rig.mouse.mMouseState.cursorVisible = 1;
            rig.frame(1048);
            EXPECT_TRUE(rig.shell.app.getCursorShown());
            EXPECT_EQ(rig.mouse.mCursorShown, 1);
        },
        &shell);
    EXPECT_EQ(shell.windows->cursorShows(), (std::vector<bool>{false, true}));
}

TEST(Mouse, TheSpeedIsTheGameOptionMouseBaseSpeed) {
    runMouseFrame([](MouseRig& rig) {
        sApp::Item* item = nullptr;
        // The option is looked up while the rig's mouse is alive, since setting it is expected to
        // change that mouse's speed directly.
        for (u32 i = 0; i < rig.shell.app.getItemCount(); ++i)
            if (std::string(rig.shell.app.getItem(i)->name()) == "MouseBaseSpeed")
                item = rig.shell.app.getItem(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->mCategory, sApp::Item::GROUP_GAME);
        EXPECT_EQ(item->mKind, sApp::Item::kFloat);
        EXPECT_FLOAT_EQ(item->mMinimum.f, 0.1f);
        EXPECT_FLOAT_EQ(item->mMaximum.f, 8.0f);
        EXPECT_FLOAT_EQ(item->getFloat(), 2.0f);
        item->setFloat(3.5f);
        EXPECT_FLOAT_EQ(rig.mouse.mSpeed, 3.5f);
    });
}

TEST(Mouse, WithoutAnApplicationTheDevicesAreStillRead) {
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installInput(&input);
    // Guards the premise: an application left behind by an earlier test would make this one check
    // nothing new.
    ASSERT_EQ(sApp::spInstance, nullptr);
    sMouse mouse;
    EXPECT_EQ(sMouse::spInstance, &mouse);
    input.mouse.buttons[2] = 0x80;
    input.mouse.dy = 7;
    mouse.move();
    EXPECT_EQ(mouse.mMouseState.On, 0x04u);
    // The default speed of 2 applies here as well: 7 * 2 = 14.
    EXPECT_EQ(mouse.mMouseState.dy, 14);
}

TEST(Mouse, ReflectedPropertiesInTheirOrder) {
    port::ScopedInputSystem none(nullptr);
    sMouse mouse;
    DvPropertyList list;
    mouse.registerProperties(&list);
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    const struct {
        const char* name;
        PT type;
        u32 attributes;
    } expected[] = {{"Repeat", PT::Group, PA::Transient | PA::Tool0004},
                    {"mRepeatStartTime", PT::U32, PA::Transient},
                    {"mRepeatTime", PT::U32, PA::Transient},
                    {"", PT::GroupEnd, PA::Transient | PA::Tool0004},
                    {"mActive", PT::Bool, PA::Transient}};
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < list.count(); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, expected[i].name) << i;
        EXPECT_EQ(list.getAt(i)->propertyType(), expected[i].type) << i;
        // Compared in full, with no bit masked out, so a property that gained an accessor would
        // fail here.
        EXPECT_EQ(list.getAt(i)->attributes(), expected[i].attributes) << i;
    }
    list.findByName("mRepeatStartTime")->setU32(300);
    EXPECT_EQ(mouse.mRepeatStartTime, 300u);
}

} // namespace
