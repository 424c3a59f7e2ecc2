/*
 * Two logical pads are fed from pad controllers or joysticks, and vibration is sent back to the
 * controllers. sPad::move() works out the frame time and calls update() on each pad in use, which
 * reads the device, converts the reading to common PAD_ bits and passes them to setEdges() for
 * edges and repeat; new vibration requests and updateVibration() follow. detect() gives a pad its
 * source, trying pad controllers before joysticks, and update() calls it again for a pad without
 * one. Socket_no is a controller user number or an index into mDevice, depending on Kind, so the
 * two must be set together.
 */
#include "engine/app/input/pad.h"

#include "engine/app/input/input_edges.h"
#include "engine/app/input/vibration.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/dv_registry.h"
#include "engine/core/text/dv_string.h"
#include "port/input/input_system.h"

#include <algorithm>
#include <cstring>
#include <limits>

DV_DEFINE_CLASS(sPad)
DV_DEFINE_CLASS(sPad::Pad)

sPad* sPad::spInstance = nullptr;

namespace {

constexpr u32 kPadTransient = PropertyAttribute::Transient;
constexpr u32 kPadGroup = PropertyAttribute::Transient | PropertyAttribute::Tool0004;
constexpr u32 kPadEvent = PropertyAttribute::Transient | PropertyAttribute::Tool0008;
constexpr u32 kPadDetectFlags = sPad::Pad::kAttrXInput | sPad::Pad::kAttrDirectInput;
constexpr s32 kPadDetectInterval = 1000; // ms
constexpr u8 kPadIdleResend = 120;       // idle updates before the zero speeds go out again
// Counted in updateVibration() calls, which send nothing until the count has run out.
constexpr u8 kPadSkipAfterFailure = 2;
// Tested against the capability flags in probeXInput(), where it adds 0x20 to Ability.
constexpr u32 kPadVoice = 0x0004;

u64 padTimerNow() {
    return sMain::spInstance != nullptr ? sMain::spInstance->mTimer : 0;
}

// 60 stands in when there is no sMain, so frame counts can still be turned into milliseconds.
f32 padFrameRate() {
    return sMain::spInstance != nullptr ? sMain::spInstance->mFps : 60.0f;
}

// Pad-controller button, logical bit.
struct PadButtonSource {
    u16 source;
    u32 bit;
};
// Face buttons are mapped by position: Y is up, B right, A down and X left. The triggers are not
// listed because they are analogue and convertXInput() compares them with Trigger_free.
const PadButtonSource kPadButtonSources[] = {
    {port::kPadBack, PAD_SELECT},      {port::kPadLeftThumb, PAD_L3},   {port::kPadRightThumb, PAD_R3},
    {port::kPadStart, PAD_START},      {port::kPadDpadUp, PAD_LUP},     {port::kPadDpadRight, PAD_LRIGHT},
    {port::kPadDpadDown, PAD_LDOWN},   {port::kPadDpadLeft, PAD_LLEFT}, {port::kPadLeftShoulder, PAD_L1},
    {port::kPadRightShoulder, PAD_R1}, {port::kPadY, PAD_RUP},          {port::kPadB, PAD_RRIGHT},
    {port::kPadA, PAD_RDOWN},          {port::kPadX, PAD_RLEFT},
};

// Map entry, logical bit, and the direction its hat code lies in (-1: not a direction entry).
struct PadEntryBit {
    u32 entry;
    u32 bit;
    s32 direction;
};
// An entry with a direction counts as pressed either through its own code or because that code
// lies in the given direction, so a hat can serve the cross or the face buttons.
const PadEntryBit kPadButtonPass[] = {
    {sPad::Map::MAP_Y, PAD_RUP, sPad::Map::kUp},
    {sPad::Map::MAP_B, PAD_RRIGHT, sPad::Map::kRight},
    {sPad::Map::MAP_A, PAD_RDOWN, sPad::Map::kDown},
    {sPad::Map::MAP_X, PAD_RLEFT, sPad::Map::kLeft},
    {sPad::Map::MAP_LB, PAD_L1, -1},
    {sPad::Map::MAP_RB, PAD_R1, -1},
    {sPad::Map::MAP_BACK, PAD_SELECT, -1},
    {sPad::Map::MAP_START, PAD_START, -1},
    {sPad::Map::MAP_LSTICK_PUSH, PAD_L3, -1},
    {sPad::Map::MAP_RSTICK_PUSH, PAD_R3, -1},
    {sPad::Map::MAP_UP, PAD_LUP, sPad::Map::kUp},
    {sPad::Map::MAP_RIGHT, PAD_LRIGHT, sPad::Map::kRight},
    {sPad::Map::MAP_DOWN, PAD_LDOWN, sPad::Map::kDown},
    {sPad::Map::MAP_LEFT, PAD_LLEFT, sPad::Map::kLeft},
};
// Axis-read buttons against Press_free, and the direction each is read in.
const PadEntryBit kPadPressThresholds[] = {
    {sPad::Map::MAP_BACK, PAD_SELECT, sPad::Map::kUp},
    {sPad::Map::MAP_START, PAD_START, sPad::Map::kUp},
    {sPad::Map::MAP_LB, PAD_L1, sPad::Map::kUp},
    {sPad::Map::MAP_RB, PAD_R1, sPad::Map::kUp},
    {sPad::Map::MAP_LSTICK_PUSH, PAD_L3, sPad::Map::kUp},
    {sPad::Map::MAP_RSTICK_PUSH, PAD_R3, sPad::Map::kUp},
    {sPad::Map::MAP_Y, PAD_RUP, sPad::Map::kUp},
    {sPad::Map::MAP_B, PAD_RRIGHT, sPad::Map::kRight},
    {sPad::Map::MAP_A, PAD_RDOWN, sPad::Map::kDown},
    {sPad::Map::MAP_X, PAD_RLEFT, sPad::Map::kLeft},
};
// Axis-read cross directions against Analog_cross_free.
const PadEntryBit kPadCrossThresholds[] = {
    {sPad::Map::MAP_UP, PAD_LUP, sPad::Map::kUp},
    {sPad::Map::MAP_RIGHT, PAD_LRIGHT, sPad::Map::kRight},
    {sPad::Map::MAP_DOWN, PAD_LDOWN, sPad::Map::kDown},
    {sPad::Map::MAP_LEFT, PAD_LLEFT, sPad::Map::kLeft},
};
// The entries from MAP_EXTRA0 upward and the bits from PAD_EXTRA0 upward run in step, so both
// ranges must stay consecutive.
constexpr u32 kPadExtraButtons = 7;

// Stick direction bits for a stick reading (x right, y up positive).
u32 padStickBits(s32 x, s32 y, s32 freeZone, u32 up, u32 right, u32 down, u32 left) {
    // The comparisons are strict, so a reading equal to the free zone sets nothing. With a free
    // zone of 8000, x 9000 and y -9000 set the right and down bits together.
    u32 bits = 0;
    if (y > freeZone)
        bits |= up;
    if (x > freeZone)
        bits |= right;
    if (y < -freeZone)
        bits |= down;
    if (x < -freeZone)
        bits |= left;
    return bits;
}

u8 padTriggerFromAxis(s32 axis) {
    // Shifts the signed 16-bit axis to 0..65535 and scales it to a byte: -32768 gives 0, 0 gives
    // 127 and 32767 gives 255.
    return static_cast<u8>((axis + 0x8000) * 255 / 65535);
}

u16 padMotorSpeed(s32 value) {
    // A ramp's last step overshoots its end: a fade to 0 must stop at 0, not wrap to a jolt.
    return static_cast<u16>(std::clamp<s32>(value, 0, 0xFFFF));
}

} // namespace

// ---- sPad::Pad ----

sPad::Pad::Pad() = default;

// Order matters here: each Group entry encloses what is appended up to its GroupEnd, so a new
// property belongs between the right pair.
void sPad::Pad::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(
        DvProperty::makeEvent(this, "detect", PT::Event, propertyEvent<&Pad::detectEvent>(), kPadEvent));
    list->append(DvProperty::makeStructural(this, PT::Group, "Info", kPadGroup));
    list->append(DvProperty(this, "Be_flag", PT::U8, kPadTransient, &Be_flag));
    list->append(DvProperty(this, "Rno", PT::U8, kPadTransient, &Rno));
    list->append(DvProperty(this, "Pad_no", PT::S8, kPadTransient, &Pad_no));
    list->append(DvProperty(this, "Kind", PT::U8, kPadTransient, &Kind));
    list->append(DvProperty(this, "Socket_no", PT::U32, kPadTransient, &Socket_no));
    list->append(DvProperty(this, "Ability", PT::U32, kPadTransient, &Ability));
    list->append(DvProperty(this, "Input_attr", PT::U32, kPadTransient, &Input_attr));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPadGroup));
    list->append(DvProperty::makeStructural(this, PT::Group, "Free", kPadGroup));
    list->append(DvProperty(this, "Analog_free", PT::S16, 0, &Analog_free));
    list->append(DvProperty(this, "Analog_cross_free", PT::S16, 0, &Analog_cross_free));
    list->append(DvProperty(this, "Trigger_free", PT::U8, 0, &Trigger_free));
    list->append(DvProperty(this, "Press_free", PT::S8, 0, &Press_free));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPadGroup));
    list->append(DvProperty::makeStructural(this, PT::Group, "State", kPadGroup));
    list->append(DvProperty(this, "On", PT::U32, kPadTransient, &On));
    list->append(DvProperty(this, "Old", PT::U32, kPadTransient, &Old));
    list->append(DvProperty(this, "Trg", PT::U32, kPadTransient, &Trg));
    list->append(DvProperty(this, "Rel", PT::U32, kPadTransient, &Rel));
    list->append(DvProperty(this, "Chg", PT::U32, kPadTransient, &Chg));
    list->append(DvProperty(this, "Rep", PT::U32, kPadTransient, &Rep));
    list->append(DvProperty(this, "Rx", PT::S32, kPadTransient, &Rx));
    list->append(DvProperty(this, "Ry", PT::S32, kPadTransient, &Ry));
    list->append(DvProperty(this, "Rz/RT", PT::U8, kPadTransient, &mRightTrigger));
    list->append(DvProperty(this, "Lx", PT::S32, kPadTransient, &Lx));
    list->append(DvProperty(this, "Ly", PT::S32, kPadTransient, &Ly));
    list->append(DvProperty(this, "Lz/LT", PT::U8, kPadTransient, &mLeftTrigger));
    // Shows the same word as "On"; there is no separate raw value behind it.
    list->append(DvProperty(this, "Raw dump", PT::U32, kPadTransient, &On));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPadGroup));
    list->append(DvProperty::makeStructural(this, PT::Group, "Repeat", kPadGroup));
    // The repeat times go through accessors because the interval is not stored as such: changing
    // either time also has to adjust mRepeatReload.
    list->append(DvProperty(this, PT::U16, "RepeatStartTime",
                            propertyGetter<PT::U16, &Pad::getRepeatStartTime>(),
                            propertySetter<PT::U16, &Pad::setRepeatStartTime>()));
    list->append(DvProperty(this, PT::U16, "RepeatTime", propertyGetter<PT::U16, &Pad::getRepeatTime>(),
                            propertySetter<PT::U16, &Pad::setRepeatTime>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPadGroup));
    list->append(DvProperty::makeStructural(this, PT::Group, "Vibration", kPadGroup));
    list->append(
        DvProperty::makeEvent(this, "VibLow", PT::Event, propertyEvent<&Pad::vibLowEvent>(), kPadEvent));
    list->append(
        DvProperty::makeEvent(this, "VibHigh", PT::Event, propertyEvent<&Pad::vibHighEvent>(), kPadEvent));
    list->append(
        DvProperty::makeEvent(this, "VibStop", PT::Event, propertyEvent<&Pad::vibStopEvent>(), kPadEvent));
    list->append(DvProperty(this, "mVibTime", PT::U16, 0, &mVibTime));
    list->append(DvProperty(this, "mVibStartValue", PT::U16, 0, &mVibStartValue));
    list->append(DvProperty(this, "mVibEndValue", PT::U16, 0, &mVibEndValue));
    list->append(DvProperty(this, "mTriggerVibLow", PT::Bool, 0, &mTriggerVibLow));
    list->append(DvProperty(this, "mTriggerVibHigh", PT::Bool, 0, &mTriggerVibHigh));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kPadGroup));
    list->append(DvProperty(this, "JoyPadMapping", PT::Class, PropertyAttribute::Config, &JoyPadMapping));
}

// The interval exists only as the gap between mRepeatStart and mRepeatReload, so it is read before
// the start time changes. With an interval of 100, a new start time of 300 gives a reload of 200.
void sPad::Pad::setRepeatStartTime(u16 value) {
    const u16 interval = getRepeatTime();
    mRepeatStart = value;
    mRepeatReload = value > interval ? static_cast<u16>(value - interval) : value;
}

// Stores the counter value from which a held button needs `value` more milliseconds to reach
// mRepeatStart: start 500 and interval 100 give 400. The test keeps the unsigned difference from
// wrapping.
void sPad::Pad::setRepeatTime(u16 value) {
    mRepeatReload = value < mRepeatStart ? static_cast<u16>(mRepeatStart - value) : mRepeatStart;
}

// Asks for both kinds of source. The one-second limit in detect() applies here too, so a quick
// second use of the event does nothing.
void sPad::Pad::detectEvent() {
    if (mpOwner != nullptr)
        mpOwner->detect(static_cast<u32>(Pad_no), kPadDetectFlags);
}

// The low request runs on mRightRamps and the high one on mLeftRamps, the same pairing
// sPad::move() uses; keep both places in step. Clearing the trigger stops move() from starting the
// same ramp a second time.
void sPad::Pad::vibLowEvent() {
    requestVibration(mRightRamps, mVibStartValue, mVibEndValue, mVibTime);
    mTriggerVibLow = false;
}

void sPad::Pad::vibHighEvent() {
    requestVibration(mLeftRamps, mVibStartValue, mVibEndValue, mVibTime);
    mTriggerVibHigh = false;
}

// Old is cleared along with On, so no release edge follows, and a button still down at the next
// conversion counts as newly pressed.
void sPad::Pad::clearState() {
    On = Old = Trg = Rel = Chg = Rep = 0;
    Rx = Ry = Lx = Ly = 0;
    mRightTrigger = mLeftTrigger = 0;
}

// Resets the bookkeeping alone and sends nothing to the device. Motors that are running have to be
// silenced first, as release() does.
void sPad::Pad::clearVibration() {
    mLastLeftMotor = mLastRightMotor = 0;
    mMotorsActive = mIdleFrames = mResend = mSkipFrames = 0;
    for (u32 i = 0; i < kVibrationSlots; ++i)
        mLeftRamps[i] = mRightRamps[i] = VibrationSlot{};
}

// Returns true when the pad has a working device this frame, which includes the frame in which
// detect() finds one. sPad::move() starts and sends vibration only on true.
bool sPad::Pad::update() {
    sPad* owner = mpOwner;
    if (owner == nullptr)
        return false;
    port::InputSystem* in = owner->input();
    if (Kind == kKindNone) {
        // A pad waits while a lower-numbered one is still without a device, so a newly connected
        // controller goes to the lower pad first.
        for (u32 i = 0; i < kPadCount; ++i) {
            const Pad& other = owner->mPad[i];
            if (other.Pad_no < Pad_no && other.Kind == kKindNone)
                return false;
        }
        // Searches again with the flags the last detection left in Input_attr; detect() limits
        // this to once a second.
        return owner->detect(static_cast<u32>(Pad_no), Input_attr);
    }
    if (Kind == kKindJoystick) {
        const u32 device = owner->getDevice(Socket_no);
        // The slot is already empty, so there is nothing to close and resetting the pad's own
        // fields is enough.
        if (device == 0 || in == nullptr) {
            Rno = 0;
            Kind = kKindNone;
            return false;
        }
        s32 result = in->pollJoystick(device);
        // A failed poll costs this frame even if the device is acquired again; reading resumes
        // with the next update. The pad is given up only for the two results tested below, so a
        // passing loss of the device keeps its slot.
        if (result < 0) {
            result = nInputEdges::acquireWhileLost([&] { return in->acquireJoystick(device); });
            if (result == port::kInputFalse || result == port::kInputUnplugged)
                release();
            return false;
        }
        // The reading goes into the map's own raw state, and convertDirectInput() then asks the
        // map rather than the device.
        if (in->readJoystick(device, JoyPadMapping.mRawState) < 0)
            return false;
        // The device is read even while sPad is inactive, so a lost one is still noticed; its
        // input is just not passed on.
        if (owner->mActive)
            convertDirectInput();
        else
            clearState();
        return true;
    }
    port::PadReading reading;
    // Any result but kPadOk gives the pad up. Kind is then none, and later updates search for a
    // device again.
    if (in == nullptr || in->padState(Socket_no, reading) != port::kPadOk) {
        release();
        return false;
    }
    if (owner->mActive)
        convertXInput(reading);
    else
        clearState();
    return true;
}

// Has to run once per update, since a second call with the same bits would erase the edges. On
// going from 0b0011 to 0b0110 gives Chg 0b0101, Trg 0b0100 and Rel 0b0001. Rep is emptied first
// because updateRepeat() only adds bits to it.
void sPad::Pad::setEdges(u32 bits) {
    Old = On;
    On = bits;
    Chg = On ^ Old;
    Trg = Chg & On;
    Rel = Chg & Old;
    Rep = 0;
    updateRepeat();
}

// The stick and trigger values are stored as read; the free zones decide only which logical bits
// are set, so users of Lx or mLeftTrigger still see small deflections.
void sPad::Pad::convertXInput(const port::PadReading& reading) {
    Lx = reading.thumbLX;
    Ly = reading.thumbLY;
    Rx = reading.thumbRX;
    Ry = reading.thumbRY;
    mLeftTrigger = reading.leftTrigger;
    mRightTrigger = reading.rightTrigger;
    u32 bits = 0;
    for (const PadButtonSource& s : kPadButtonSources)
        if (reading.buttons & s.source)
            bits |= s.bit;
    if (mLeftTrigger > Trigger_free)
        bits |= PAD_L2;
    if (mRightTrigger > Trigger_free)
        bits |= PAD_R2;
    bits |= padStickBits(Lx, Ly, Analog_free, PAD_ALUP, PAD_ALRIGHT, PAD_ALDOWN, PAD_ALLEFT);
    bits |= padStickBits(Rx, Ry, Analog_free, PAD_ARUP, PAD_ARRIGHT, PAD_ARDOWN, PAD_ARLEFT);
    setEdges(bits);
}

// Builds the same logical bits as convertXInput(), but through the user's map. The passes only OR
// into `bits`, so an action may come from a button, a hat or an axis, and no later pass can take
// back what an earlier one found.
void sPad::Pad::convertDirectInput() {
    const Map& m = JoyPadMapping;
    const u8* e = m.mEntries;
    u32 bits = 0;
    for (const PadEntryBit& p : kPadButtonPass) {
        const sPad::Map::MapCode code = e[p.entry];
        if (m.isPressed(code) || (p.direction >= 0 && m.isInDirection(code, static_cast<u32>(p.direction))))
            bits |= p.bit;
    }

    // Triggers mapped to buttons know only 0 and 255. Their bits are set directly, because with
    // Trigger_free at 255 the strict comparison further down would never pass.
    if (m.mTriggerType == 0) {
        const bool left = m.isPressed(e[Map::MAP_LT]);
        const bool right = m.isPressed(e[Map::MAP_RT]);
        if (left)
            bits |= PAD_L2;
        if (right)
            bits |= PAD_R2;
        mLeftTrigger = left ? 255 : 0;
        mRightTrigger = right ? 255 : 0;
    } else {
        mLeftTrigger = padTriggerFromAxis(m.getAxis(e[Map::MAP_LT], Map::kUp));
        mRightTrigger = padTriggerFromAxis(m.getAxis(e[Map::MAP_RT], Map::kUp));
    }

    // Axis values are held to 16 bits, so the negations cannot overflow.
    const s32 leftDown = m.getAxis(e[Map::MAP_LSTICK_VERT], Map::kDown);
    const s32 rightDown = m.getAxis(e[Map::MAP_RSTICK_VERT], Map::kDown);
    Lx = m.getAxis(e[Map::MAP_LSTICK_HORZ], Map::kRight);
    // The map is asked for the downward direction and the sign is turned, so up is positive as
    // padStickBits() expects: 20000 downward becomes Ly -20000 and sets PAD_ALDOWN.
    Ly = -leftDown;
    Rx = m.getAxis(e[Map::MAP_RSTICK_HORZ], Map::kRight);
    Ry = -rightDown;

    if (mLeftTrigger > Trigger_free)
        bits |= PAD_L2;
    if (mRightTrigger > Trigger_free)
        bits |= PAD_R2;
    // Catches buttons that are mapped to an axis. Press_free is a signed byte against 16-bit axis
    // values, so a slight deflection already counts as a press.
    for (const PadEntryBit& p : kPadPressThresholds)
        if (m.getAxis(e[p.entry], static_cast<u32>(p.direction)) > Press_free)
            bits |= p.bit;
    for (const PadEntryBit& p : kPadCrossThresholds)
        if (m.getAxis(e[p.entry], static_cast<u32>(p.direction)) > Analog_cross_free)
            bits |= p.bit;
    bits |= padStickBits(Lx, -leftDown, Analog_free, PAD_ALUP, PAD_ALRIGHT, PAD_ALDOWN, PAD_ALLEFT);
    bits |= padStickBits(Rx, -rightDown, Analog_free, PAD_ARUP, PAD_ARRIGHT, PAD_ARDOWN, PAD_ARLEFT);

    // The code in MAP_EXTRA0 + 2, for example, drives PAD_EXTRA0 << 2. convertXInput() never sets
    // these bits.
    for (u32 i = 0; i < kPadExtraButtons; ++i)
        if (m.isPressed(e[Map::MAP_EXTRA0 + i]))
            bits |= PAD_EXTRA0 << i;
    setEdges(bits);
}

// Counts the milliseconds each button has been held. With start 500, reload 400 and frames of 16
// ms, the first repeat comes on the 32nd update at 512 ms; the counter then drops to 400 and the
// next follows 7 updates later.
void sPad::Pad::updateRepeat() {
    const u32 delta = mpOwner != nullptr ? mpOwner->getFrameDelta() : 0;
    for (u32 i = 0; i < kRepeatBits; ++i) {
        // Releasing the button drops the count, so the next press waits the full start time again.
        if ((On & (1u << i)) == 0) {
            mRepeatCounter[i] = 0;
            continue;
        }
        // Added in 64 bits, so a very long frame cannot wrap the sum and miss the repeat.
        const u64 c = static_cast<u64>(mRepeatCounter[i]) + delta;
        if (c >= mRepeatStart) {
            mRepeatCounter[i] = mRepeatReload;
            Rep |= 1u << i;
        } else {
            mRepeatCounter[i] = static_cast<u16>(std::min<u64>(c, 0xFFFF));
        }
    }
    // The press itself counts as the first repeat, so users of Rep need not test Trg as well. This
    // also covers bits from kRepeatBits upward, which have no counter.
    Rep |= Trg;
}

// Starts a linear ramp from `start` to `end`, converting its length from frames to milliseconds at
// the current frame rate. Values are kept in 1/256 steps: 60000 to 0 over 30 frames at 60 fps
// lasts 500 ms, and its rate is -60000 * 256 / 500 = -30720, or 120 speed units less per
// millisecond. A length of 0 frames is ignored.
void sPad::Pad::requestVibration(VibrationSlot* slots, u16 start, u16 end, u16 frames) {
    if (frames == 0)
        return;
    // A ramp lasts at least 1 ms: a frame rate above 1000 per frame of ramp would give 0 and
    // divide by it.
    const f32 ms = static_cast<f32>(frames) * 1000.0f / padFrameRate();
    s32 duration = 1;
    // 2147483520 is the largest f32 below 2^31, so the cast stays in range. A frame rate of 0
    // makes `ms` infinite and ends at the s32 limit.
    if (ms >= 1.0f)
        duration = ms < 2147483520.0f ? static_cast<s32>(ms) : std::numeric_limits<s32>::max();
    const s32 rate = (static_cast<s32>(end) * 256 - static_cast<s32>(start) * 256) / duration;

    VibrationSlot* slot = nullptr;
    for (u32 i = 0; i < kVibrationSlots && slot == nullptr; ++i)
        if (!slots[i].active)
            slot = &slots[i];
    // With no slot free, the ramp closest to its end gives way, but only to a longer one: if 200
    // ms are left on it, a request for 150 ms is dropped and one for 300 ms takes its place.
    if (slot == nullptr) {
        VibrationSlot* least = &slots[0];
        for (u32 i = 1; i < kVibrationSlots; ++i)
            if (slots[i].remaining < least->remaining)
                least = &slots[i];
        if (least->remaining >= duration)
            return;
        slot = least;
    }
    slot->remaining = duration;
    slot->value = static_cast<s32>(start) * 256;
    slot->rate = rate;
    slot->active = 1;
}

// Advances the active ramps by the frame time and returns the largest value, not the sum, in whole
// speed units. A negative result is possible, so callers pass it through padMotorSpeed().
s32 sPad::Pad::updateVibrationSlots(VibrationSlot* slots) {
    const s64 delta = mpOwner != nullptr ? mpOwner->getFrameDelta() : 0;
    bool any = false;
    s32 largest = 0;
    for (u32 i = 0; i < kVibrationSlots; ++i) {
        VibrationSlot& s = slots[i];
        if (!s.active)
            continue;
        const s64 remaining = static_cast<s64>(s.remaining) - delta;
        // A ramp that ends in this frame still takes its full step and counts once more below. The
        // fade from 60000 over 500 ms reaches 60000 - 512 * 120 = -1440 on its 32nd step of 16 ms.
        if (remaining <= 0) {
            s.active = 0;
            s.remaining = 0;
        } else {
            s.remaining = static_cast<s32>(remaining);
        }
        const s64 value = static_cast<s64>(s.value) + static_cast<s64>(s.rate) * delta;
        s.value = static_cast<s32>(
            std::clamp<s64>(value, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
        // The first active slot is taken whatever its value; comparing it with the initial 0 would
        // hide a negative one.
        if (!any || s.value > largest)
            largest = s.value;
        any = true;
    }
    return any ? largest >> 8 : 0;
}

// Returns true when nothing is left to stop, which includes a missing input system or controller.
// On false updateVibration() leaves mVibStop set and tries again on a later frame.
bool sPad::Pad::silenceXInput() {
    port::InputSystem* in = mpOwner != nullptr ? mpOwner->input() : nullptr;
    if (in == nullptr)
        return true;
    port::PadReading reading;
    if (in->padState(Socket_no, reading) != port::kPadOk)
        return true;
    const u32 result = in->padSetVibration(Socket_no, 0, 0);
    return result == port::kPadOk || result == port::kPadBusy;
}

// Detaches the pad from its device. The device calls come first because they depend on Kind;
// Socket_no is left as it was, and detect() relies on Kind alone to see that the pad is free.
void sPad::Pad::release() {
    if (mpOwner != nullptr) {
        port::InputSystem* in = mpOwner->input();
        if (Kind == kKindGamepad && in != nullptr) {
            port::PadReading reading;
            if (in->padState(Socket_no, reading) == port::kPadOk)
                in->padSetVibration(Socket_no, 0, 0);
        } else if (Kind == kKindJoystick) {
            mpOwner->closeDevice(Socket_no);
        }
    }
    // A stop request still pending goes with the old device, so it does not silence the next one.
    mVibStop.store(0, std::memory_order_relaxed);
    Rno = 0;
    Kind = kKindNone;
    clearState();
    clearVibration();
}

// ---- sPad ----

sPad::sPad() {
    mPad[0].mpOwner = this;
    mPad[1].mpOwner = this;
    spInstance = this;
    mActive = true;
    mXInput = true;
    mPad[0].Pad_no = 0;
    mPad[1].Pad_no = 1;
    mpInput = port::inputSystem();
    detect(0, kPadDetectFlags);
    detect(1, kPadDetectFlags);
    registerJoypadOptions();
}

// Motors are silenced while the input system is still at hand, because a controller would
// otherwise keep its last speed.
sPad::~sPad() {
    if (mXInput && mpInput != nullptr) {
        for (Pad& pad : mPad) {
            port::PadReading reading;
            if (pad.Kind == Pad::kKindGamepad && mpInput->padState(pad.Socket_no, reading) == port::kPadOk)
                mpInput->padSetVibration(pad.Socket_no, 0, 0);
        }
    }
    // Goes by slot rather than by pad, so a device is closed even if no pad refers to it any more.
    // The release() calls below then find the slots empty.
    for (u32 slot = 0; slot < kPadCount; ++slot)
        closeDevice(slot);
    if (spInstance == this)
        spInstance = nullptr;
    mPad[1].release();
    mPad[0].release();
}

void sPad::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    list->append(DvProperty(this, "mXInput", PT::Bool, kPadTransient, &mXInput));
    list->append(DvProperty(this, "mDecideButton", PT::U32, 0, &mDecideButton));
    list->append(DvProperty(this, "mCancelButton", PT::U32, 0, &mCancelButton));
    // These two defaults are copied into a pad when detect() succeeds, so changing them has no
    // effect on pads already attached.
    list->append(DvProperty(this, "mSysRepeadStDefault", PT::U32, 0, &mSysRepeadStDefault));
    list->append(DvProperty(this, "mSysRepeadNxDefault", PT::U32, 0, &mSysRepeadNxDefault));
    list->append(DvProperty(this, "mPad", PT::Class, PropertyAttribute::Config | PropertyAttribute::Array,
                            mPad, kPadCount));
    list->append(DvProperty(this, "mActive", PT::Bool, kPadTransient, &mActive));
}

// Passes the wish on to the input system and leaves mXInput alone, so detection goes on trying pad
// controllers first.
void sPad::enableXInput(bool enable) {
    if (mXInput && mpInput != nullptr)
        mpInput->padEnable(enable);
}

// Only raises the flags; the motors are silenced by updateVibration() in a later move(). Relaxed
// order is enough because the flag carries no other data with it.
void sPad::stopVibration() {
    mPad[0].mVibStop.store(1, std::memory_order_relaxed);
    mPad[1].mVibStop.store(1, std::memory_order_relaxed);
}

// May be called repeatedly: a handle of 0 marks an empty slot and ends the call.
void sPad::closeDevice(u32 slot) {
    if (slot >= kPadCount || mDevice[slot] == 0)
        return;
    if (mpInput != nullptr)
        mpInput->closeJoystick(mDevice[slot]);
    mDevice[slot] = 0;
    mDeviceInstance[slot] = 0;
}

void sPad::move() {
    // openDirectInputPad() may set this again during the updates below, so a change stays visible
    // until the next move.
    mProductChanged = false;
    const u64 now = padTimerNow();
    // 0 means no frame has been timed yet; the first delta is then 0 instead of the whole time on
    // the clock.
    if (mLastTime == 0)
        mLastTime = now;
    // Set before the pads are updated, because their repeat counters and ramps advance by it.
    mFrameDelta = static_cast<u32>(now - mLastTime);
    mLastTime = now;
    for (u32 i = 0; i < kPadCount; ++i) {
        Pad& pad = mPad[i];
        // A pad without Be_flag is passed over entirely and so does not search for a device by
        // itself. When update() fails, the triggers below stay set and start their ramps once a
        // device answers.
        if (!pad.Be_flag || !pad.update())
            continue;
        if (pad.mTriggerVibHigh) {
            pad.requestVibration(pad.mLeftRamps, pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibHigh = false;
        }
        if (pad.mTriggerVibLow) {
            pad.requestVibration(pad.mRightRamps, pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibLow = false;
        }
        // Runs after the triggers, so a ramp requested in this frame also takes its first step in
        // it.
        updateVibration(pad, i);
    }
}

// Gives the pad a new device and returns true when it has one. A call within a second of the
// previous attempt returns false and leaves the pad as it is; one that goes through releases the
// present device first, even if that was working.
bool sPad::detect(u32 index, u32 flags) {
    if (index >= kPadCount)
        return false;
    // The difference is taken on the 31-bit clock, so a clock that wraps or is reset does not
    // stop detection.
    const s32 now = static_cast<s32>(padTimerNow() & 0x7FFFFFFF);
    // With the last attempt at 0x7FFFFF00 and the clock wrapped round to 0x300, the masked
    // difference is 0x400, or 1024 ms, and the search goes ahead.
    if (((static_cast<u32>(now) - static_cast<u32>(mLastDetection[index])) & 0x7FFFFFFFu) <
        static_cast<u32>(kPadDetectInterval))
        return false;
    // Noted before the search, so failed attempts are limited as well.
    mLastDetection[index] = now;

    Pad& pad = mPad[index];
    if (pad.Kind != Pad::kKindNone)
        pad.release();
    const s8 oldPadNo = pad.Pad_no;
    const u32 oldSocket = pad.Socket_no;
    pad.Pad_no = static_cast<s8>(index);

    pad.Socket_no = kNoSocket;
    for (u32 user = 0; user < kNoSocket && mpInput != nullptr; ++user) {
        bool taken = false;
        // For a joystick Socket_no is a device slot, not a user number, so such pads must not be
        // counted here. The pad itself was released above and does not block its own user.
        for (const Pad& other : mPad)
            taken |= other.Be_flag == 1 && other.Socket_no == user && other.Kind >= Pad::kKindGamepad;
        port::PadReading reading;
        if (!taken && mpInput->padState(user, reading) == port::kPadOk) {
            pad.Socket_no = user;
            break;
        }
    }

    // Pad controllers come first; joysticks are tried only when that probe is not wanted or fails.
    if ((flags & Pad::kAttrXInput) && probeXInput(pad)) {
        pad.Rno = 1;
    } else if (flags & Pad::kAttrDirectInput) {
        u32 slot = 0;
        for (; slot < kPadCount; ++slot) {
            bool held = false;
            for (const Pad& other : mPad)
                held |= other.Be_flag == 1 && other.Kind == Pad::kKindJoystick && other.Socket_no == slot;
            // If both slots are held, `slot` ends at kPadCount and enumJoystickCallback() refuses
            // to open anything.
            if (!held)
                break;
        }
        pad.Socket_no = slot;
        if (openDirectInputPad(pad)) {
            pad.Rno = 1;
        } else {
            pad.Kind = Pad::kKindNone;
            pad.Rno = 0;
            // Update() searches with the flags stored below, so after this failure it looks for
            // pad controllers only, until a new call asks for joysticks again.
            flags &= ~Pad::kAttrDirectInput;
        }
    }
    // Replaces the whole word, so kAttrVibrationOff survives a detection only if the caller passes
    // it in.
    pad.Input_attr = flags;

    if (pad.Kind != Pad::kKindNone) {
        pad.Be_flag = 1;
        pad.Pad_no = static_cast<s8>(index);
        pad.clearState();
        pad.mRepeatStart = static_cast<u16>(mSysRepeadStDefault);
        // Start 500 and interval 100 give a reload of 400. The minimum keeps the unsigned
        // difference from wrapping when the interval is longer than the start time.
        pad.mRepeatReload =
            static_cast<u16>(pad.mRepeatStart - std::min<u32>(pad.mRepeatStart, mSysRepeadNxDefault));
        std::fill(std::begin(pad.mRepeatCounter), std::end(pad.mRepeatCounter), u16{0});
        pad.clearVibration();
        return true;
    }
    // The search changed both fields for its own use, so the old values are put back.
    pad.Socket_no = oldSocket;
    pad.Pad_no = oldPadNo;
    // While a detection flag is left, the pad stays in use and move() lets it search again; with
    // none left it rests until detect() is called from elsewhere.
    pad.Be_flag = (flags & kPadDetectFlags) ? 1 : 0;
    return false;
}

bool sPad::probeXInput(Pad& pad) {
    // Users 2 and 3 are never the pads': a socket of 2 means none was free.
    if (!mXInput || mpInput == nullptr || pad.Socket_no >= kNoSocket)
        return false;
    port::PadCapabilities caps;
    if (mpInput->padCapabilities(pad.Socket_no, caps) != port::kPadOk)
        return false;
    pad.Ability = caps.subType == 1 ? 3 : 0;
    if (caps.flags & kPadVoice)
        pad.Ability |= 0x20;
    // Sub-type, Kind.
    static constexpr u8 kKinds[][2] = {{1, 4}, {3, 5}, {4, 6}, {2, 7}, {5, 8}, {6, 9}, {8, 10}, {0, 11}};
    // A sub-type of 3, for example, gives Kind 5. One that is not listed fails the probe, and
    // detect() goes on to joysticks.
    for (const auto& k : kKinds) {
        if (caps.subType == k[0]) {
            pad.Kind = k[1];
            return true;
        }
    }
    return false;
}

// Compares product ids, not instances: if one device of a product is also served as a pad
// controller, all joysticks with that id are left out.
bool sPad::isXInputDevice(u32 productId) const {
    if (mpInput == nullptr)
        return false;
    port::JoystickInfo info;
    for (u32 i = 0, n = mpInput->joystickCount(); i < n; ++i)
        if (mpInput->joystickInfo(i, info) && info.productId == productId && info.alsoPad)
            return true;
    return false;
}

// Offers one joystick to the pad; true means go on to the next device. A device is passed over if
// it belongs to the pad controllers, is already open in a slot or cannot be opened. The caller
// must have checked mpInput.
bool sPad::enumJoystickCallback(const port::JoystickInfo& info, Pad& pad) {
    if (mXInput && isXInputDevice(info.productId))
        return true; // left to the pad controllers
    for (u32 slot = 0; slot < kPadCount; ++slot)
        if (mDevice[slot] != 0 && mDeviceInstance[slot] == info.instance)
            return true;
    // For pads 0 and 1 the walk continues after a successful open, and this test is what keeps a
    // second device from being opened for the same pad.
    if (pad.Kind != Pad::kKindNone || pad.Socket_no >= kPadCount || mDevice[pad.Socket_no] != 0)
        return true;
    const u32 handle = mpInput->openJoystick(info.instance);
    if (handle == 0)
        return true;
    mDevice[pad.Socket_no] = handle;
    mDeviceInstance[pad.Socket_no] = info.instance;
    pad.Kind = Pad::kKindJoystick;
    pad.Rno = 0;
    return pad.Pad_no < 2;
}

bool sPad::enumerateJoysticks(Pad& pad, bool forceFeedbackOnly) {
    port::JoystickInfo info;
    for (u32 i = 0, n = mpInput->joystickCount(); i < n; ++i) {
        if (!mpInput->joystickInfo(i, info))
            break;
        if (forceFeedbackOnly && !info.forceFeedback)
            continue;
        if (!enumJoystickCallback(info, pad))
            break;
    }
    return pad.Kind == Pad::kKindJoystick;
}

bool sPad::openDirectInputPad(Pad& pad) {
    if (mpInput == nullptr)
        return false;
    // Devices with force feedback are preferred; the second pass over all joysticks runs only when
    // the first found none.
    if (!enumerateJoysticks(pad, true) && !enumerateJoysticks(pad, false))
        return false;
    if (pad.Rno != 0 || pad.Socket_no >= kPadCount || mDevice[pad.Socket_no] == 0)
        return false;
    const u32 device = mDevice[pad.Socket_no];
    // A device that refuses the range keeps its own; the open still stands.
    mpInput->setJoystickAxisRange(device, -32767, 32767);

    const char* product = "";
    port::JoystickInfo info;
    for (u32 i = 0, n = mpInput->joystickCount(); i < n; ++i) {
        if (mpInput->joystickInfo(i, info) && info.instance == mDeviceInstance[pad.Socket_no]) {
            // Ends the name inside its buffer before it is used as a C string. `product` points
            // into `info`, so the loop has to stop here: another joystickInfo() call would
            // overwrite the name.
            info.productName[sizeof(info.productName) - 1] = 0;
            product = info.productName;
            break;
        }
    }
    if (sApp::spInstance != nullptr) {
        sApp::spInstance->setCategoryInfo(sApp::Item::GROUP_JOYPAD, product);
        DvRegistry& registry = globalRegistry();
        const DvString stored = registry.readString("JOYPAD", "ProductName", "");
        // The name is written only when it differs from the stored one, and mProductChanged then
        // reports that another joystick model is in use than last time.
        if (std::strcmp(stored.text(), product) != 0) {
            registry.writeString("JOYPAD", "ProductName", product);
            mProductChanged = true;
        }
    }
    return true;
}

// Works out both motor speeds and sends them when needed, for pads of kind kKindGamepad only. A
// stop request is handled before the waiting time and the off switch, so neither can delay it.
void sPad::updateVibration(Pad& pad, u32 index) {
    if (!mXInput || pad.Kind != Pad::kKindGamepad || mpInput == nullptr)
        return;
    if (pad.mVibStop.load(std::memory_order_relaxed)) {
        for (u32 i = 0; i < kVibrationSlots; ++i)
            pad.mLeftRamps[i] = pad.mRightRamps[i] = VibrationSlot{};
        pad.mMotorsActive = 0;
        pad.mResend = 0;
        // The request is withdrawn only once the controller has been silenced; until then each
        // call drops the ramps and tries again.
        if (pad.silenceXInput())
            pad.mVibStop.store(0, std::memory_order_relaxed);
        return;
    }
    // The ramps stand still while calls are skipped, so after a failed send they resume where they
    // were.
    if (pad.mSkipFrames != 0) {
        --pad.mSkipFrames;
        return;
    }
    if (pad.Input_attr & Pad::kAttrVibrationOff)
        return;

    u32 left = padMotorSpeed(pad.updateVibrationSlots(pad.mLeftRamps));
    u32 right = padMotorSpeed(pad.updateVibrationSlots(pad.mRightRamps));
    // While the vibration system's output for this pad is active, each motor is raised to its level.
    // Its levels are not clamped: above full the motor stays at full instead of wrapping round.
    if (const sVibration* vibration = sVibration::spInstance; vibration && vibration->isPadActive(index)) {
        left = std::min<u32>(vibration->getPadLevelLeft(index, left), 0xFFFF);
        right = std::min<u32>(vibration->getPadLevelRight(index, right), 0xFFFF);
    }

    bool send = false;
    // Speeds go out on every call while the motors run. The call in which both reach 0 still
    // sends, because the flag was set on entry, and that is what actually stops them.
    if (pad.mMotorsActive) {
        send = true;
        pad.mMotorsActive = (left != 0 || right != 0) ? 1 : 0;
    } else if (left != 0 || right != 0) {
        send = true;
        pad.mMotorsActive = 1;
    } else if (++pad.mIdleFrames > kPadIdleResend) {
        // Reached on the 121st idle call in a row, so a controller that missed the stop is told 0
        // again after about two seconds at 60 fps.
        pad.mIdleFrames = 0;
        send = true;
    }
    // After a failed send the current speeds go out even if both are 0, or a lost stop would leave
    // the motors running.
    if (pad.mResend) {
        pad.mResend = 0;
        send = true;
    }
    if (!send)
        return;
    pad.mLastLeftMotor = left;
    pad.mLastRightMotor = right;
    if (mpInput->padSetVibration(pad.Socket_no, static_cast<u16>(left), static_cast<u16>(right)) !=
        port::kPadOk) {
        pad.mResend = 1;
        pad.mSkipFrames = kPadSkipAfterFailure;
    }
    pad.mIdleFrames = 0;
}
