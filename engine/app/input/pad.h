#pragma once

#include "engine/app/shell/system.h"
#include "port/input/input_system.h"

#include <atomic>

// The logical pad buttons, one bit each, in every button set of a pad (On, Old, Trg, Rel, Chg, Rep).
enum PadButtonBits : u32 {
    PAD_SELECT = 0x1,
    PAD_L3 = 0x2,
    PAD_R3 = 0x4,
    PAD_START = 0x8,
    PAD_LUP = 0x10,
    PAD_LRIGHT = 0x20,
    PAD_LDOWN = 0x40,
    PAD_LLEFT = 0x80,
    PAD_L1 = 0x100,
    PAD_R1 = 0x200,
    PAD_L2 = 0x400,
    PAD_R2 = 0x800,
    PAD_RUP = 0x1000,
    PAD_RRIGHT = 0x2000,
    PAD_RDOWN = 0x4000,
    PAD_RLEFT = 0x8000,
    PAD_ALUP = 0x10000,
    PAD_ALRIGHT = 0x20000,
    PAD_ALDOWN = 0x40000,
    PAD_ALLEFT = 0x80000,
    PAD_ARUP = 0x100000,
    PAD_ARRIGHT = 0x200000,
    PAD_ARDOWN = 0x400000,
    PAD_ARLEFT = 0x800000,
    PAD_UNUSED = 0x1000000, // never set
    PAD_EXTRA0 = 0x2000000, // extra buttons 0-6 up to 0x80000000
};

// Up to two game pads: pad controllers on users 0 and 1 first, other joysticks otherwise. Each pad
// keeps a button word with edges and auto-repeat, two sticks, two triggers, a button map for
// joysticks and two vibration motors driven by timed ramps. Moved on the game thread, first among
// the input systems. The input system installed when the pad system is built serves it for its life.
class sPad : public cSystem {
    DV_DECLARE_CLASS(sPad)
public:
    // Which element of a joystick reading each logical control comes from.
    class Map : public DvObject {
        DV_DECLARE_CLASS(Map)
    public:
        // A code names an element of the joystick state by its byte offset.
        using MapCode = u8;
        static constexpr MapCode kCodeX = 0x00, kCodeY = 0x04, kCodeZ = 0x08, kCodeRx = 0x0C, kCodeRy = 0x10,
                                 kCodeRz = 0x14, kCodeSlider0 = 0x18, kCodeSlider1 = 0x1C, kCodePov = 0x20,
                                 kCodeButton0 = 0x30;
        // On an axis: the negated axis; on the hat: the mirrored direction.
        static constexpr MapCode kCodeNegate = 0x80;
        static constexpr u32 kEntryCount = 32;

        // Entry indices; the first 20 are the application's options.
        enum MapIndex : u32 {
            MAP_A,
            MAP_B,
            MAP_X,
            MAP_Y,
            MAP_LEFT,
            MAP_RIGHT,
            MAP_UP,
            MAP_DOWN,
            MAP_START,
            MAP_BACK,
            MAP_LT,
            MAP_LB,
            MAP_RT,
            MAP_RB,
            MAP_LSTICK_PUSH,
            MAP_LSTICK_VERT,
            MAP_LSTICK_HORZ,
            MAP_RSTICK_PUSH,
            MAP_RSTICK_VERT,
            MAP_RSTICK_HORZ,
            MAP_OPTION_COUNT,
            MAP_EXTRA0 = MAP_OPTION_COUNT, // extra buttons 0-6 (entries 27-31 are kept, never read)
        };
        enum Direction : u32 { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

        // Applies "PS2Pad".
        Map();

        void registerProperties(DvPropertyList* list) override;

        // The code's axis value seen in `direction`: the hat as a unit vector scaled to 32767 (0
        // when centred), an axis as read (negated with kCodeNegate, held to -32768..32767), 0 for
        // any other code.
        s32 getAxis(MapCode code, u32 direction) const;
        // Buttons 0 to 30 read pressed above 0x20; every other code never does.
        bool isPressed(MapCode code) const;
        // The hat lies in the direction's set (the opposite one with kCodeNegate). A straight press
        // reads one direction, a diagonal two.
        bool isInDirection(MapCode code, u32 direction) const;

        void applyPS2Pad();
        void applyPS2Pad2();
        void applyXboxPad();
        void applyX360Pad();
        void applyElecom();
        void applyNyko();

        // Entry `index` as a number, 0 past the entries (the options' accessor).
        u32 getEntry(u32 index) const { return index < kEntryCount ? mEntries[index] : 0; }
        void setEntry(u32 value, u32 index) {
            if (index < kEntryCount && value <= 0xFF)
                mEntries[index] = static_cast<MapCode>(value);
        }
        u32 getEntryCount() const { return kEntryCount; }

        port::JoystickState mRawState; // the last joystick reading of the pad
        MapCode mEntries[kEntryCount] = {};
        u32 mTriggerType = 0; // 0: the triggers are buttons; else axes

    private:
        void applyPreset(u32 preset);
    };

    // One timed ramp of a motor; values in 16.8 fixed point.
    struct VibrationSlot {
        u8 active = 0;
        s32 remaining = 0; // ms
        s32 value = 0;
        s32 rate = 0; // per ms
    };
    static constexpr u32 kVibrationSlots = 8;

    class Pad : public DvObject {
        DV_DECLARE_CLASS(Pad)
    public:
        // Kind values.
        static constexpr u8 kKindNone = 0, kKindJoystick = 2, kKindGamepad = 4;
        // Input_attr and detection flags.
        static constexpr u32 kAttrVibrationOff = 2, kAttrXInput = 8, kAttrDirectInput = 16;
        static constexpr u32 kRepeatBits = 24;

        Pad();

        void registerProperties(DvPropertyList* list) override;

        // Reads the device (or looks for one). True when the button sets were brought up to date.
        bool update();
        // Lets the device go and clears the pad; Be_flag stays, so detection runs again.
        void release();
        void convertXInput(const port::PadReading& reading);
        void convertDirectInput();
        void updateRepeat();
        // Starts a ramp from `start` to `end` over `frames` frames at the main system's rate.
        void requestVibration(VibrationSlot* slots, u16 start, u16 end, u16 frames);
        // Advances the ramps by the frame delta; the largest value of those that ran, in whole units
        // (may lie outside 0..65535 on a ramp's last step).
        s32 updateVibrationSlots(VibrationSlot* slots);
        // The motor state and both ramp blocks.
        void clearVibration();
        // True when the controller is gone, or took (or was busy for) zero speeds.
        bool silenceXInput();
        // On to the trigger bytes.
        void clearState();

        u16 getRepeatStartTime() const { return mRepeatStart; }
        void setRepeatStartTime(u16 value);
        u16 getRepeatTime() const { return static_cast<u16>(mRepeatStart - mRepeatReload); }
        void setRepeatTime(u16 value);

        u8 Be_flag = 0;
        u8 Rno = 0;
        s8 Pad_no = 0;
        u8 Kind = kKindNone;
        u32 Ability = 0;
        u32 Input_attr = 0;
        u32 Socket_no = 2;
        s8 Press_free = 8;
        u8 Trigger_free = 128;
        s16 Analog_free = 16383;
        s16 Analog_cross_free = 86;
        u16 mRepeatStart = 240;
        u16 mRepeatReload = 216;
        u16 mRepeatCounter[kRepeatBits] = {};
        u32 mLastLeftMotor = 0;
        u32 mLastRightMotor = 0;
        u8 mMotorsActive = 0;
        u8 mIdleFrames = 0;
        u8 mResend = 0;
        u8 mSkipFrames = 0;
        VibrationSlot mLeftRamps[kVibrationSlots];
        VibrationSlot mRightRamps[kVibrationSlots];
        u32 On = 0, Old = 0, Trg = 0, Rel = 0, Chg = 0, Rep = 0;
        s32 Rx = 0, Ry = 0;
        s32 Lx = 0, Ly = 0;
        u8 mRightTrigger = 0;
        u8 mLeftTrigger = 0;
        bool mTriggerVibLow = false;
        bool mTriggerVibHigh = false;
        u16 mVibStartValue = 32767;
        u16 mVibEndValue = 65535;
        u16 mVibTime = 60;
        Map JoyPadMapping;
        // Set from any thread (stopVibration), read on the game thread.
        std::atomic<u8> mVibStop{0};

        // The system the pad belongs to; null for a pad of its own.
        sPad* mpOwner = nullptr;

    private:
        void detectEvent();
        void vibLowEvent();
        void vibHighEvent();
        void vibStopEvent() { mVibStop.store(1, std::memory_order_relaxed); }
        void setEdges(u32 bits);
    };

    static constexpr u32 kPadCount = 2;
    static constexpr u32 kNoSocket = 2;

    sPad();
    ~sPad() override;

    void registerProperties(DvPropertyList* list) override;
    void reset() override {}
    void move() override;
    // Turns the pad controllers' reports and motors on or off (nothing when they are not used).
    virtual void enableXInput(bool enable);

    // Looks for a device for pad `index` with the detection flags (kAttrXInput, kAttrDirectInput);
    // at most once a second per pad. True when one was found.
    bool detect(u32 index, u32 flags);
    // Any thread (the window thread on deactivation): both pads stop vibrating at the next move.
    void stopVibration();

    bool probeXInput(Pad& pad);
    bool openDirectInputPad(Pad& pad);
    // The product (PID << 16 | VID) is served as a pad controller.
    bool isXInputDevice(u32 productId) const;
    void updateVibration(Pad& pad, u32 index);

    // ms since the previous move.
    u32 getFrameDelta() const { return mFrameDelta; }
    // Set by a detection that opened a joystick other than the one stored last; cleared at the
    // start of the next move.
    bool isProductChanged() const { return mProductChanged; }
    port::InputSystem* input() const { return mpInput; }
    // The joystick handle in a slot, 0 when empty.
    u32 getDevice(u32 slot) const { return slot < kPadCount ? mDevice[slot] : 0; }
    void closeDevice(u32 slot);

    bool mActive = true;
    u64 mLastTime = 0;
    u32 mFrameDelta = 0;
    u32 mSysRepeadStDefault = 240;
    u32 mSysRepeadNxDefault = 24;
    Pad mPad[kPadCount];
    u32 mDecideButton = 0x4000;
    u32 mCancelButton = 0x2000;
    bool mXInput = true;

    static sPad* spInstance;

private:
    // False stops the walk.
    bool enumJoystickCallback(const port::JoystickInfo& info, Pad& pad);
    bool enumerateJoysticks(Pad& pad, bool forceFeedbackOnly);
    void registerJoypadOptions();

    bool mProductChanged = false;
    port::InputSystem* mpInput = nullptr;
    u32 mDevice[kPadCount] = {};
    u64 mDeviceInstance[kPadCount] = {};
    s32 mLastDetection[kPadCount] = {-1024, -1024};
};
