/*
 * Drives the keyboard system with scripted devices, a hand-set timer and recorded desktop
 * settings, and checks the key state it reports after a frame. Most tests alter the scripted
 * input, run one frame at a chosen millisecond, then compare the bit sets for held, pressed,
 * released, changed and repeating keys. Others cover the desktop shortcuts and hot keys that the
 * keyboard switches off while it lives and gives back at its end. The shell tests run a whole
 * application, where the keyboard moves inside script callbacks and window events come from a
 * second thread.
 */
#include "engine/app/input/keyboard.h"
#include "engine/app/input/pad.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/app/tests/input_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"

#include "port/window/region_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <set>

namespace {

constexpr u32 kScanA = 0x1E;
constexpr u32 kScanEnter = 0x1C;
constexpr u32 kScanRightAlt = 0xB8;
constexpr u32 kScanLeftAlt = 0x38;

// Unpacks a key set of 32 keys per word into key numbers, so a test can compare the whole set and
// a stray extra bit fails it. Key 0x41 is 65: word 65 >> 5 = 2, bit 65 & 31 = 1.
std::set<u32> bitsOf(const u32 (&set)[sKeyboard::kWords]) {
    std::set<u32> keys;
    for (u32 k = 0; k < 256; ++k)
        if ((set[k >> 5] & (1u << (k & 31))) != 0)
            keys.insert(k);
    return keys;
}

// The key must be below 256, as nothing here checks the word index.
bool hasBit(const u32 (&set)[sKeyboard::kWords], u32 key) {
    return (set[key >> 5] & (1u << (key & 31))) != 0;
}

// Scripted devices and desktop, and a main system whose timer the test sets. No application: the
// keyboard reads its devices in every frame.
class KeyboardTest : public ::testing::Test {
protected:
    // Replaces the held keys rather than adding to them: all are cleared first, so hold({}) lets
    // go of everything. The keyboard sees the change at the next frame.
    void hold(std::initializer_list<u32> scanCodes) {
        std::fill(std::begin(input.keys), std::end(input.keys), 0);
        for (u32 scan : scanCodes)
            input.keys[scan] = 0x80;
    }
    // The timer is set before the move because repeat times are measured against it; the same
    // value twice stands for two frames within one millisecond.
    void frame(u64 ms) {
        main.mTimer = ms;
        keyboard->move();
    }

    // The order of these members matters. The scripted input and desktop are installed before the
    // keyboard is built, and since members are destroyed in reverse, the keyboard can still give
    // its settings back to the scripted desktop.
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installInput{&input};
    port::RecordingDesktopSettings desktop;
    ScopedDesktopSettings installDesktop{&desktop};
    sMain main;
    std::unique_ptr<sKeyboard> keyboard = std::make_unique<sKeyboard>();
};

// Several scan codes may share a key: 0x1C and 0x9C both give 0x0D, and 0x2B and 0x56 both give
// 0xE2. An entry of 0 means that the scan code has no key.
TEST_F(KeyboardTest, ScanCodesMapToTheLayoutsVirtualKeys) {
    const struct {
        u8 scan, key;
    } cases[] = {{0x01, 0x1B}, {0x0B, 0x30}, {0x0C, 0xBD}, {0x1C, 0x0D}, {0x27, 0xBB}, {0x2B, 0xE2},
                 {0x56, 0xE2}, {0x70, 0x15}, {0x79, 0x1C}, {0x7B, 0x1D}, {0x7D, 0xDC}, {0x92, 0xBA},
                 {0x9C, 0x0D}, {0xB3, 0xBC}, {0xB7, 0x2C}, {0xB8, 0xA5}, {0xC5, 0x13}, {0xDF, 0x5F},
                 {0x0D, 0x00}, {0x28, 0x00}, {0x29, 0x00}, {0x54, 0x00}, {0xFF, 0x00}};
    for (const auto& c : cases)
        EXPECT_EQ(keyboard->KeyScanCodeMap[c.scan], c.key) << std::hex << int(c.scan);
    // Counts scan codes with a key, not distinct keys, so a shared key counts once per scan code.
    // The total catches an entry added or lost outside the cases above.
    int mapped = 0;
    for (u8 key : keyboard->KeyScanCodeMap)
        mapped += key != 0;
    EXPECT_EQ(mapped, 114);
}

// A left or right modifier also sets its neutral key: right Alt gives 0xA5 and 0x12. Two scan
// codes with one key leave a single bit, so 0x2B with 0x56 and A gives just 0x41 and 0xE2.
TEST_F(KeyboardTest, HeldKeysSetTheirBitsAndTheSideNeutralModifiers) {
    const struct {
        std::initializer_list<u32> scans;
        std::set<u32> on;
    } cases[] = {
        {{0x0D}, {0x00}}, // no key for it: bit 0
        {{kScanRightAlt, kScanEnter}, {0x0D, 0x12, 0xA5}},
        {{kScanLeftAlt}, {0x12, 0xA4}},
        {{0x2A}, {0x10, 0xA0}},
        {{0x36}, {0x10, 0xA1}},
        {{0x1D, 0x9D}, {0x11, 0xA2, 0xA3}},
        {{0x2B, 0x56, kScanA}, {0x41, 0xE2}},
    };
    u64 now = 1000;
    for (const auto& c : cases) {
        hold(c.scans);
        frame(now += 16);
        EXPECT_EQ(bitsOf(keyboard->On), c.on);
        EXPECT_EQ(bitsOf(keyboard->Trg), c.on);
        // The empty frame between cases makes the next case start from nothing held; otherwise a
        // key shared by two cases would be missing from Trg.
        hold({});
        frame(now += 16);
        EXPECT_EQ(bitsOf(keyboard->Rel), c.on);
    }
}

// The press pulses at once, at 1000, and again after 500 ms, at 1500. From then on the period of
// 100 ms runs from the frame that pulsed, not from a fixed grid: the late pulse at 1705 moves the
// next one to 1805, so 1804 stays quiet. The release at 1900 drops the schedule, and the press at
// 1950 pulses afresh.
TEST_F(KeyboardTest, AHeldKeyRepeatsAfterTheDelayThenEveryPeriod) {
    const struct {
        u64 ms;
        bool held;
        bool trg, rep, rel;
    } frames[] = {
        {1000, true, true, true, false},   {1016, true, false, false, false},
        {1499, true, false, false, false}, {1500, true, false, true, false},
        {1550, true, false, false, false}, {1599, true, false, false, false},
        {1600, true, false, true, false},  {1705, true, false, true, false},
        {1804, true, false, false, false}, {1805, true, false, true, false},
        {1900, false, false, false, true}, {1950, true, true, true, false},
        {1966, true, false, false, false},
    };
    for (const auto& f : frames) {
        hold(f.held ? std::initializer_list<u32>{kScanA} : std::initializer_list<u32>{});
        frame(f.ms);
        EXPECT_EQ(hasBit(keyboard->Trg, 0x41), f.trg) << f.ms;
        EXPECT_EQ(hasBit(keyboard->Rep, 0x41), f.rep) << f.ms;
        EXPECT_EQ(hasBit(keyboard->Rel, 0x41), f.rel) << f.ms;
        EXPECT_EQ(hasBit(keyboard->Chg, 0x41), f.trg || f.rel) << f.ms;
        // Old is the state one frame back, which is the present state flipped if the key changed.
        // At 1000 the key is held and triggered, so Old is clear; at 1900 it is up and released,
        // so Old is set.
        EXPECT_EQ(hasBit(keyboard->Old, 0x41), f.held != (f.trg || f.rel)) << f.ms;
    }
}

// A press time of 0 has to count as a real time. If it were taken for "not pressed yet", the
// second frame at 0 would pulse again; instead the next pulse comes at 500, the full delay after
// the press.
TEST_F(KeyboardTest, AKeyPressedWhileTheTimerReadsZeroPulsesOnceOnly) {
    hold({kScanA});
    frame(0);
    EXPECT_TRUE(hasBit(keyboard->Rep, 0x41));
    frame(0);
    EXPECT_FALSE(hasBit(keyboard->Rep, 0x41));
    frame(16);
    EXPECT_FALSE(hasBit(keyboard->Rep, 0x41));
    frame(500);
    EXPECT_TRUE(hasBit(keyboard->Rep, 0x41));
}

// An async reading counts as held when bit 0x8000 or bit 0x0001 is set, so 0x4000 leaves key 0x05
// up. With a device present, the async state of 0x41 and 0xA1 is ignored and Enter comes from the
// device.
TEST_F(KeyboardTest, MouseButtonKeysAreReadBesideTheDeviceAndEveryKeyWithoutIt) {
    input.asyncKeys[0x02] = 0x8000; // right button held
    input.asyncKeys[0x06] = 0x0001; // X2 pressed since the last look
    input.asyncKeys[0x41] = 0x8000; // only the async path sees this one
    input.asyncKeys[0x05] = 0x4000; // neither bit
    input.asyncKeys[0xA1] = 0x8000;
    hold({kScanEnter});
    frame(100);
    EXPECT_EQ(bitsOf(keyboard->On), (std::set<u32>{0x02, 0x06, 0x0D}));

    // The flag is cleared before the new keyboard is built, so that one starts without a device.
    // Enter, held on the device alone, disappears, while 0x41 and 0xA1 now count, and 0xA1 brings
    // the neutral 0x10 with it.
    input.keyboardPresent = false;
    keyboard = std::make_unique<sKeyboard>();
    frame(200);
    EXPECT_EQ(bitsOf(keyboard->On), (std::set<u32>{0x02, 0x06, 0x10, 0x41, 0xA1}));
}

// Each row scripts the poll result, the answers to successive acquires and the read result. A lost
// answer leads to another acquire, a plain failure still goes on to the read, and S_FALSE or
// unplugged gives up for this frame. S_FALSE therefore means different things to the two calls: a
// poll that returns it is followed by a read, an acquire is not.
TEST_F(KeyboardTest, AFrameWithoutAReadingShowsEveryKeyReleased) {
    using V = std::vector<s32>;
    const struct {
        s32 poll;
        V acquire;
        s32 read;
        bool held;
    } cases[] = {
        {port::kInputOk, {}, port::kInputOk, true},
        {port::kInputFalse, {}, port::kInputOk, true}, // a poll that succeeds with S_FALSE reads
        {port::kInputNotAcquired, {port::kInputOk}, port::kInputOk, true},
        {port::kInputNotAcquired, {port::kInputLost, port::kInputLost, port::kInputOk}, port::kInputOk, true},
        {port::kInputNotAcquired, {port::kInputFailed}, port::kInputOk, true}, // other errors still read
        {port::kInputNotAcquired, {port::kInputFalse}, port::kInputOk, false},
        {port::kInputNotAcquired, {port::kInputUnplugged}, port::kInputOk, false},
        {port::kInputNotAcquired, {port::kInputLost, port::kInputUnplugged}, port::kInputOk, false},
        {port::kInputOk, {}, port::kInputNotAcquired, false},
    };
    u64 now = 1000;
    int index = 0;
    for (const auto& c : cases) {
        // A frame with a working device comes first, so A is known to be held and a lost reading
        // must show up as a release.
        hold({kScanA});
        input.keyboardPoll = port::kInputOk;
        input.keyboardRead = port::kInputOk;
        frame(now += 16);
        ASSERT_TRUE(keyboard->isHeld(0x41));
        input.keyboardPoll = c.poll;
        input.keyboardAcquire = c.acquire;
        input.keyboardRead = c.read;
        frame(now += 16);
        EXPECT_EQ(keyboard->isHeld(0x41), c.held) << "case " << index;
        EXPECT_EQ(hasBit(keyboard->Rel, 0x41), !c.held) << "case " << index;
        // An answer left over would mean that the keyboard stopped acquiring too early, even where
        // the key state happens to match.
        EXPECT_TRUE(input.keyboardAcquire.empty()) << "case " << index;
        if (!c.held) {
            // Back again: a new press.
            input.keyboardPoll = port::kInputOk;
            input.keyboardRead = port::kInputOk;
            frame(now += 16);
            EXPECT_TRUE(keyboard->isTriggered(0x41)) << "case " << index;
            EXPECT_TRUE(hasBit(keyboard->Rep, 0x41)) << "case " << index;
        }
        ++index;
    }
}

// A keyboard that answers every acquire with "input lost".
class LostKeyboard : public port::ScriptedInputSystem {
public:
    s32 pollKeyboard() override { return port::kInputNotAcquired; }
    s32 acquireKeyboard() override {
        ++acquires;
        return port::kInputLost;
    }
    u32 acquires = 0;
};

// The retry after a lost answer has to be bounded. A loop that waits for some other answer would
// never return here, which is why the body runs under a time limit.
TEST(KeyboardDevice, AKeyboardThatStaysLostEndsTheFrameWithoutAReading) {
    expectReturnsWithin(20, [] {
        LostKeyboard input;
        input.keys[kScanA] = 0x80;
        port::ScopedInputSystem install(&input);
        sKeyboard keyboard;
        keyboard.move();
        keyboard.move();
        EXPECT_FALSE(keyboard.isHeld(0x41));
        // Two frames need at least two acquires: giving up in the first frame must not stop the
        // second from trying again.
        EXPECT_GE(input.acquires, 2u);
    });
}

// A was held on the device throughout, yet it counts as a new press once the keyboard is switched
// on again, because the frame in between recorded it as up.
TEST_F(KeyboardTest, NothingIsReadWhenSwitchedOffOrWithoutAnInputSystem) {
    hold({kScanA});
    keyboard->mActive = false;
    frame(100);
    EXPECT_TRUE(bitsOf(keyboard->On).empty());
    keyboard->mActive = true;
    frame(200);
    EXPECT_TRUE(keyboard->isTriggered(0x41));

    // Installed over the fixture's input system and declared before the second keyboard, so it is
    // still in place when that keyboard is destroyed.
    port::ScopedInputSystem none(nullptr);
    sKeyboard blind;
    blind.move();
    EXPECT_TRUE(bitsOf(blind.On).empty());
}

// Flag 0x1 marks a feature as on, and such a feature is left alone. For one that is off, bits 0x4
// and 0x8 are cleared and the rest stays: toggle keys go from 0x4 | 0x8 | 0x20 to 0x20, filter
// keys from 0x4 | 0x40 to 0x40. Mouse trails go to 0.
TEST(KeyboardWindowsKeys, ShortcutsOfFeaturesThatAreOffAreTurnedOffAndRestored) {
    port::RecordingDesktopSettings desktop;
    ScopedDesktopSettings install(&desktop);
    port::ScopedInputSystem none(nullptr);
    // The user has sticky keys on; toggle and filter keys off with their hot keys armed.
    desktop.StoredDesktopSettings::setStickyKeys({8, 0x1 | 0x4 | 0x8});
    desktop.StoredDesktopSettings::setToggleKeys({8, 0x4 | 0x8 | 0x20});
    desktop.StoredDesktopSettings::setFilterKeys({24, 0x4 | 0x40, 300, 500, 30, 10});
    desktop.StoredDesktopSettings::setMouseTrails(7);
    {
        sKeyboard keyboard; // active: shortcuts off
        EXPECT_EQ(desktop.stickyWrites, 0u);
        EXPECT_EQ(desktop.getStickyKeys().flags, 0x1u | 0x4 | 0x8);
        EXPECT_EQ(desktop.toggleWrites, 1u);
        EXPECT_EQ(desktop.getToggleKeys().flags, 0x20u);
        EXPECT_EQ(desktop.filterWrites, 1u);
        EXPECT_EQ(desktop.getFilterKeys().flags, 0x40u);
        EXPECT_EQ(desktop.getFilterKeys().waitMs, 300u);
        EXPECT_EQ(desktop.getFilterKeys().bounceMs, 10u);
        EXPECT_EQ(desktop.getMouseTrails(), 0u);

        keyboard.setWindowsKeys(false); // already off: nothing written
        // Three is one write each for toggle keys, filter keys and trails, all made by the
        // constructor.
        EXPECT_EQ(desktop.toggleWrites + desktop.filterWrites + desktop.trailWrites, 3u);

        keyboard.setWindowsKeys(true); // the user's own values come back
        // Restoring writes sticky keys too, although switching off never touched them.
        EXPECT_EQ(desktop.stickyWrites, 1u);
        EXPECT_EQ(desktop.getToggleKeys().flags, 0x4u | 0x8 | 0x20);
        EXPECT_EQ(desktop.getFilterKeys().flags, 0x4u | 0x40);
        EXPECT_EQ(desktop.getMouseTrails(), 7u);

        // Changed by the user while the application was in the background: that is what is kept.
        desktop.StoredDesktopSettings::setToggleKeys({8, 0x1 | 0x4});
        desktop.StoredDesktopSettings::setMouseTrails(3);
        const u32 toggleBefore = desktop.toggleWrites;
        // Switching off takes a new copy of the user's values first. Keeping the copy from
        // construction would later bring back trails of 7 in place of the user's 3.
        keyboard.setWindowsKeys(false);
        EXPECT_EQ(desktop.toggleWrites, toggleBefore); // now on: left alone
        EXPECT_EQ(desktop.getMouseTrails(), 0u);
    }
    // The keyboard's destructor has run at the end of the scope above and restored the values
    // saved last.
    EXPECT_EQ(desktop.getToggleKeys().flags, 0x1u | 0x4);
    EXPECT_EQ(desktop.getFilterKeys().flags, 0x4u | 0x40);
    EXPECT_EQ(desktop.getMouseTrails(), 3u);
}

// Turning Print Screen off claims the key as two hot keys, one plain and one with Alt. Repeating
// the same value must not register them again, so the count stays at 2.
TEST_F(KeyboardTest, PrintScreenOffRegistersBothHotKeysOnceAndTheEndGivesThemBack) {
    DvPropertyList list;
    keyboard->registerProperties(&list);
    DvProperty* printScreen = list.findByName("PrintScreen");
    ASSERT_NE(printScreen, nullptr);
    EXPECT_EQ(printScreen->getU8(), 1);
    printScreen->setU8(0);
    printScreen->setU8(0);
    EXPECT_FALSE(keyboard->getPrintScreen());
    EXPECT_EQ(desktop.hotKeyRegistrations, 2u);
    ASSERT_EQ(desktop.hotKeys().size(), 2u);
    EXPECT_EQ(desktop.hotKeys()[0].id, 5787);
    EXPECT_EQ(desktop.hotKeys()[0].modifiers, 0u);
    EXPECT_EQ(desktop.hotKeys()[0].virtualKey, 0x2Cu);
    EXPECT_EQ(desktop.hotKeys()[1].id, 10158);
    EXPECT_EQ(desktop.hotKeys()[1].modifiers, port::kHotKeyAlt);
    EXPECT_EQ(desktop.hotKeys()[1].virtualKey, 0x2Cu);

    keyboard->setPrintScreen(true);
    EXPECT_EQ(desktop.hotKeyUnregistrations, 2u);
    EXPECT_TRUE(desktop.hotKeys().empty());
    // Left off on purpose, so that the destructor has two hot keys to give back: 2 unregistrations
    // from the call above and 2 from here make 4.
    keyboard->setPrintScreen(false);
    keyboard.reset();
    EXPECT_EQ(desktop.hotKeyUnregistrations, 4u);
    EXPECT_TRUE(desktop.hotKeys().empty());
}

TEST_F(KeyboardTest, ReflectedPropertiesInTheirOrder) {
    DvPropertyList list;
    keyboard->registerProperties(&list);
    using PT = PropertyType;
    const struct {
        const char* name;
        PT type;
        bool group;
    } expected[] = {{"Repeat", PT::Group, true},      {"mRepeatStartTime", PT::U32, false},
                    {"mRepeatTime", PT::U32, false},  {"", PT::GroupEnd, true},
                    {"WindowsKeys", PT::Group, true}, {"PrintScreen", PT::Bool, false},
                    {"", PT::GroupEnd, true},         {"mActive", PT::Bool, false}};
    // Checked with an assertion that stops the test, since the loop below uses the list's count to
    // index the expected table.
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, expected[i].name) << i;
        EXPECT_EQ(p->propertyType(), expected[i].type) << i;
        // Accessor is masked out, so this check accepts an entry whether or not it goes through a
        // getter and setter. Group starts and ends must carry Tool0004, plain properties must not.
        EXPECT_EQ(p->attributes() & ~PropertyAttribute::Accessor,
                  PropertyAttribute::Transient | (expected[i].group ? PropertyAttribute::Tool0004 : 0))
            << i;
    }
    // Writing through the property must reach the field itself, not a copy held by the list.
    list.findByName("mRepeatTime")->setU32(250);
    EXPECT_EQ(keyboard->mRepeatTime, 250u);
}

// ---- in the shell ----

// One frame's look at the keyboard from the main system.
struct KeyFrame {
    // Held and triggered come from the keyboard's own queries, released from the Rel bits; emptyOn
    // means that no key at all was down, not just A.
    bool heldA = false;
    bool releasedA = false;
    bool triggeredA = false;
    bool emptyOn = false;
};

// The keys stay down for all the frames of a run, so a switch that followed the held state would
// fire again and again. A count of 1 shows that it follows the press, and that either Alt will do
// but neither key alone.
TEST(KeyboardInShell, AltEnterSwitchesTheScreenModeOncePerPress) {
    const struct {
        std::initializer_list<u32> scans;
        u32 resets;
    } cases[] = {
        {{kScanRightAlt, kScanEnter}, 1},
        {{kScanLeftAlt, kScanEnter}, 1},
        {{kScanEnter}, 0},
        {{kScanRightAlt}, 0},
    };
    for (const auto& c : cases) {
        port::ScriptedInputSystem input;
        for (u32 scan : c.scans)
            input.keys[scan] = 0x80;
        port::ScopedInputSystem installInput(&input);
        InputShell shell;
        InputShellScript script;
        std::unique_ptr<sRender> render;
        std::unique_ptr<sKeyboard> keyboard;
        u32 resets = 0;
        bool fullScreen = false;
        s32 windowWidth = 0;
        // Both systems are created and destroyed in the script's callbacks, inside the shell's
        // run. The keyboard is built after the render system and dropped before it, so it never
        // outlives the system it asks to switch modes.
        script.onStart = [&] {
            render = std::make_unique<sRender>();
            keyboard = std::make_unique<sKeyboard>();
        };
        script.onFrame = [&](u32) {
            keyboard->move();
            if ((render->mAppliedChangeFlags & sRender::kChangeFullScreen) != 0)
                ++resets;
            fullScreen = render->mFullScreen;
            windowWidth = render->mBackBufferSize.x;
        };
        script.onEnd = [&] {
            keyboard.reset();
            render.reset();
        };
        script.exitAfter = 5;
        ASSERT_TRUE(shell.run(script));
        EXPECT_EQ(resets, c.resets);
        // The run starts in a window, so exactly one switch leaves it in full screen; a second
        // would have brought the window back.
        EXPECT_EQ(fullScreen, c.resets == 1);
        EXPECT_EQ(windowWidth, 640); // the stored window size is kept
    }
}

// Three parties are at work: this thread runs the application, script callbacks record what each
// frame saw, and the driver thread posts window events, waiting for a visible result before the
// next one. The records are examined after the run has ended.
TEST(KeyboardInShell, DeactivationReleasesHeldKeysAndRestoresTheShortcuts) {
    port::ScriptedInputSystem input;
    input.keys[kScanA] = 0x80;
    input.pads[0].connected = true;
    port::ScopedInputSystem installInput(&input);
    LockedDesktopSettings desktop;
    desktop.StoredDesktopSettings::setMouseTrails(5);
    ScopedDesktopSettings installDesktop(&desktop);

    InputShell shell;
    // Frames have to go on while the window is inactive, or the driver's wait for three more
    // frames and the count of empty ones below would come to nothing.
    shell.app.setBackgroundMove(true);
    InputShellScript script;
    std::unique_ptr<sKeyboard> keyboard;
    std::unique_ptr<sPad> pad;
    std::vector<KeyFrame> frames;
    std::vector<u16> motor; // pad 0's left motor after each frame
    // Atomic because the driver polls it during the run, while the frame records beside it are
    // plain vectors that the driver must not touch.
    std::atomic<bool> heldSeen{false};
    script.onStart = [&] {
        keyboard = std::make_unique<sKeyboard>();
        pad = std::make_unique<sPad>();
        // A long steady ramp: the motor runs until something stops it.
        sPad::Pad& first = pad->mPad[0];
        first.requestVibration(first.mLeftRamps, 40000, 40000, 60000);
    };
    script.onFrame = [&](u32) {
        pad->move();
        keyboard->move();
        frames.push_back({keyboard->isHeld(0x41), hasBit(keyboard->Rel, 0x41), keyboard->isTriggered(0x41),
                          bitsOf(keyboard->On).empty()});
        motor.push_back(input.pads[0].leftMotor);
        if (frames.back().heldA)
            heldSeen.store(true);
    };
    script.onEnd = [&] {
        pad.reset();
        keyboard.reset();
    };
    ASSERT_TRUE(shell.init(script));
    bool restored = false;
    bool disabledAgain = false;
    std::thread driver([&] {
        port::WindowSystem* windows = shell.app.windowSystem();
        // The window's first activation can be taken late on a loaded machine: the deactivation
        // comes once a frame has read the held key.
        InputShell::waitFor([&] { return script.frames.load() >= 3 && heldSeen.load(); });
        windows->postEvent({port::WindowEventType::Deactivated, shell.app.mainWindow(), 0});
        restored = InputShell::waitFor([&] {
            std::vector<u32> trails = desktop.trailHistory();
            return !trails.empty() && trails.back() == 5;
        });
        // The frame count is taken after the trails are back, so the three frames waited for all
        // come after the deactivation was handled.
        const u32 inactive = script.frames.load();
        InputShell::waitFor([&] { return script.frames.load() >= inactive + 3; });
        windows->postEvent({port::WindowEventType::Activated, shell.app.mainWindow(), 0});
        // Three entries are the switch-off at construction, the restore on deactivation and the
        // switch-off on activation.
        disabledAgain = InputShell::waitFor([&] { return desktop.trailHistory().size() >= 3; });
        const u32 active = script.frames.load();
        InputShell::waitFor([&] { return script.frames.load() >= active + 3; });
        windows->postEvent({port::WindowEventType::Close, shell.app.mainWindow(), 0});
    });
    EXPECT_EQ(shell.app.run(), 0);
    // Joined before the two flags are read, since the driver writes them without a lock.
    driver.join();
    EXPECT_TRUE(restored);
    EXPECT_TRUE(disabledAgain);
    // Off by the keyboard, back on deactivation, off on activation, back at the end.
    EXPECT_EQ(desktop.trailHistory(), (std::vector<u32>{0, 5, 0, 5}));

    // Held, then one frame with the release, empty frames, then a new press.
    ASSERT_FALSE(frames.empty());
    size_t i = 0;
    // A loaded machine may run a frame before the window's activation is seen: the key shows from
    // the first active frame on.
    while (i < frames.size() && !frames[i].heldA)
        ++i;
    ASSERT_LT(i, frames.size());
    EXPECT_TRUE(frames[i].triggeredA);
    while (i < frames.size() && frames[i].heldA)
        ++i;
    ASSERT_LT(i, frames.size());
    EXPECT_TRUE(frames[i].releasedA);
    EXPECT_TRUE(frames[i].emptyOn);
    // Summed over the whole run to rule out flicker: one release at the deactivation, and two
    // presses, the first one and the one after activation, though the device held A all the time.
    size_t releases = 0, presses = 0, emptyFrames = 0;
    for (const KeyFrame& f : frames) {
        releases += f.releasedA;
        presses += f.triggeredA;
        emptyFrames += f.emptyOn;
    }
    EXPECT_EQ(releases, 1u);
    EXPECT_EQ(presses, 2u);
    EXPECT_GE(emptyFrames, 3u);
    EXPECT_TRUE(frames.back().heldA);

    // The pad's motor ran until the deactivation stopped it, and stays stopped.
    ASSERT_FALSE(motor.empty());
    EXPECT_EQ(motor.front(), 40000u);
    EXPECT_EQ(motor.back(), 0u);
}

} // namespace

namespace {

// The extra display windows' composition suspends the keyboard through its input-enabled flag.
TEST_F(KeyboardTest, ARegionWindowsCompositionSuspendsAndRestoresTheKeyboard) {
    // The composition state outlives a test, so it is cleared here and again at the end to keep
    // tests independent.
    port::resetRegionCompositionState();
    hold({kScanA});
    port::regionWindowProcedure(true, port::RegionMessage::CompositionStart);
    EXPECT_FALSE(keyboard->mActive);
    frame(100);
    EXPECT_TRUE(bitsOf(keyboard->On).empty()) << "nothing is read while composing";
    port::regionWindowProcedure(true, port::RegionMessage::CompositionEnd);
    EXPECT_TRUE(keyboard->mActive);
    // The window procedure switched mActive back on by itself, and A, held all along, arrives as a
    // new press.
    frame(200);
    EXPECT_TRUE(keyboard->isTriggered(0x41));
    keyboard.reset();
    // Without a keyboard a composition has nothing to suspend.
    port::regionWindowProcedure(true, port::RegionMessage::CompositionStart);
    EXPECT_EQ(port::regionCompositionState() & port::kRegionComposing, 0u);
    port::resetRegionCompositionState();
}

} // namespace
