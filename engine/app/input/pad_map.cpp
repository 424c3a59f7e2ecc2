// The joystick button maps: presets, the reading rules and the "JOYPAD" options bound to pad 0.
#include "engine/app/input/pad.h"
#include "engine/app/shell/app_shell.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Turns a raw joystick reading into logical pad input through a table of one-byte codes, where
// each code is the byte offset of an element in the joystick state, plus a negate bit. Presets,
// saved properties and the application's options all write the same table, so the latest write
// wins. The axis, button and hat readers take a code and look it up in mRawState, which has to
// hold a fresh reading before they are called. A code of the wrong kind reads as 0 or false, so a
// caller may try one code with several readers.
DV_DEFINE_CLASS(sPad::Map)

namespace {

using PadMap = sPad::Map;

// No range check: button 14 gives 0x3E, but from n = 80 on the sum reaches 0x80 and would carry
// the negate bit.
constexpr u8 padButtonCode(u32 n) {
    return static_cast<u8>(PadMap::kCodeButton0 + n);
}
constexpr u8 kPadPov = PadMap::kCodePov;
// The last button that reads as pressed: 30 (code 0x4E).
constexpr u8 kPadLastPressableCode = padButtonCode(30);
constexpr u8 kPadButtonPressed = 0x20;

// Entries 0-19 of each preset, in entry order, and its trigger type.
struct PadPreset {
    // Indexed by MapIndex, so the order of the codes in a row must follow that enum.
    PadMap::MapCode codes[PadMap::MAP_OPTION_COUNT];
    // Must agree with the LT and RT codes of the row: nonzero where they name axes. X360Pad puts
    // both triggers on Z, plain for LT and negated for RT, so a Z of -20000 reads -20000 for LT
    // and 20000 for RT.
    u32 triggerType;
};

constexpr u8 padBtn(u32 n) {
    return padButtonCode(n);
}

// Rdown Rright Rleft Rup | Lleft Lright Lup Ldown | Start Select | L2 L1 R2 R1 L3 | Ly Lx R3 Ry Rx
const PadPreset kPadPresets[] = {
    // PS2Pad
    {{padBtn(2),  padBtn(1),      padBtn(3),      padBtn(0),  padBtn(15),     padBtn(13),     padBtn(12),
      padBtn(14), padBtn(9),      padBtn(8),      padBtn(4),  padBtn(6),      padBtn(5),      padBtn(7),
      padBtn(10), PadMap::kCodeY, PadMap::kCodeX, padBtn(11), PadMap::kCodeZ, PadMap::kCodeRz},
     0},
    // PS2Pad2
    {{padBtn(2),  padBtn(1),      padBtn(3),      padBtn(0),  kPadPov,         kPadPov,       kPadPov,
      kPadPov,    padBtn(8),      padBtn(9),      padBtn(4),  padBtn(6),       padBtn(5),     padBtn(7),
      padBtn(10), PadMap::kCodeY, PadMap::kCodeX, padBtn(11), PadMap::kCodeRz, PadMap::kCodeZ},
     0},
    // XboxPad
    {{padBtn(0), padBtn(1),      padBtn(2),      padBtn(3),      kPadPov,         kPadPov,         kPadPov,
      kPadPov,   padBtn(8),      padBtn(9),      PadMap::kCodeZ, padBtn(5),       PadMap::kCodeRz, padBtn(4),
      padBtn(6), PadMap::kCodeY, PadMap::kCodeX, padBtn(7),      PadMap::kCodeRy, PadMap::kCodeRx},
     1},
    // X360Pad
    {{padBtn(0),
      padBtn(1),
      padBtn(2),
      padBtn(3),
      kPadPov,
      kPadPov,
      kPadPov,
      kPadPov,
      padBtn(7),
      padBtn(6),
      PadMap::kCodeZ,
      padBtn(4),
      PadMap::kCodeZ | PadMap::kCodeNegate,
      padBtn(5),
      padBtn(8),
      PadMap::kCodeY,
      PadMap::kCodeX,
      padBtn(9),
      PadMap::kCodeRy | PadMap::kCodeNegate,
      PadMap::kCodeRx | PadMap::kCodeNegate},
     1},
    // Elecom
    {{padBtn(2), padBtn(3),      padBtn(0),      padBtn(1), kPadPov,         kPadPov,       kPadPov,
      kPadPov,   padBtn(11),     padBtn(10),     padBtn(4), padBtn(6),       padBtn(5),     padBtn(7),
      padBtn(8), PadMap::kCodeY, PadMap::kCodeX, padBtn(9), PadMap::kCodeRz, PadMap::kCodeZ},
     0},
    // Nyko
    {{padBtn(0),  padBtn(1),      padBtn(2),      padBtn(3),  kPadPov,        kPadPov,        kPadPov,
      kPadPov,    padBtn(9),      padBtn(8),      padBtn(6),  padBtn(4),      padBtn(7),      padBtn(5),
      padBtn(11), PadMap::kCodeY, PadMap::kCodeX, padBtn(12), PadMap::kCodeZ, PadMap::kCodeRz},
     0},
};

// Property names in registration order, with the entry each is bound to.
struct PadEntryName {
    const char* name;
    // Not the position in the table: "Rup" is listed first but is bound to entry 3.
    u32 entry;
};
const PadEntryName kPadEntryNames[] = {
    {"Rup", 3},       {"Rright", 1},    {"Rdown", 0},   {"Rleft", 2},   {"Lup", 6},       {"Lright", 5},
    {"Ldown", 7},     {"Lleft", 4},     {"L2/LT", 10},  {"R2/RT", 12},  {"L1/LB", 11},    {"R1/RB", 13},
    {"L3/LS", 14},    {"R3/RS", 17},    {"Select", 9},  {"Start", 8},   {"AnalogLx", 16}, {"AnalogLy", 15},
    {"AnalogRx", 19}, {"AnalogRy", 18}, {"PAD_20", 20}, {"PAD_21", 21}, {"PAD_22", 22},   {"PAD_23", 23},
    {"PAD_24", 24},   {"PAD_25", 25},   {"PAD_26", 26}, {"PAD_27", 27}, {"PAD_28", 28},   {"PAD_29", 29},
    {"PAD_30", 30},   {"PAD_31", 31},
};
// Catches a missing or surplus row, but not two rows that name the same entry.
static_assert(std::size(kPadEntryNames) == PadMap::kEntryCount);

// The options, named after the entries 0-19.
const char* const kPadOptionNames[PadMap::MAP_OPTION_COUNT] = {
    "A",           "B",           "X",           "Y",           "LEFT",        "RIGHT",       "UP",
    "DOWN",        "START",       "BACK",        "LT",          "LB",          "RT",          "RB",
    "LSTICK_PUSH", "LSTICK_VERT", "LSTICK_HORZ", "RSTICK_PUSH", "RSTICK_VERT", "RSTICK_HORZ",
};

// Labels paired with map codes; a leading minus means kCodeNegate is set, so "-RZ" is 0x14 | 0x80
// = 0x94. The null name ends the list and has to stay last.
const sApp::Item::Choice kPadCodeChoices[] = {
    {"0", 0x30},  {"1", 0x31},   {"2", 0x32},   {"3", 0x33},   {"4", 0x34},    {"5", 0x35},  {"6", 0x36},
    {"7", 0x37},  {"8", 0x38},   {"9", 0x39},   {"10", 0x3A},  {"11", 0x3B},   {"12", 0x3C}, {"13", 0x3D},
    {"14", 0x3E}, {"15", 0x3F},  {"16", 0x40},  {"17", 0x41},  {"18", 0x42},   {"19", 0x43}, {"20", 0x44},
    {"21", 0x45}, {"22", 0x46},  {"23", 0x47},  {"24", 0x48},  {"25", 0x49},   {"26", 0x4A}, {"27", 0x4B},
    {"28", 0x4C}, {"29", 0x4D},  {"30", 0x4E},  {"31", 0x4F},  {"POV", 0x20},  {"X", 0x00},  {"Y", 0x04},
    {"Z", 0x08},  {"RX", 0x0C},  {"RY", 0x10},  {"RZ", 0x14},  {"-POV", 0xA0}, {"-X", 0x80}, {"-Y", 0x84},
    {"-Z", 0x88}, {"-RX", 0x8C}, {"-RY", 0x90}, {"-RZ", 0x94}, {nullptr, 0},
};
// 32 buttons, the hat and six axes, the same seven negated, and the terminator: 32 + 7 + 7 + 1 =
// 47.
static_assert(std::size(kPadCodeChoices) == 47);

constexpr u32 kPadMapConfig = PropertyAttribute::Config;
constexpr u32 kPadMapEvent = PropertyAttribute::Transient | PropertyAttribute::Tool0008;

// Takes the first hat only. The signed result matters: a centred hat comes out negative, and both
// callers test for that before using the angle.
s32 padHat(const port::JoystickState& state) {
    return state.rgdwPOV[0];
}

} // namespace

// Without a preset the zeroed table would name code 0x00, the X axis, for every entry.
sPad::Map::Map() {
    applyPS2Pad();
}

// The argument is a row number in kPadPresets and is not checked, so the constants in the callers
// below must follow the row order.
void sPad::Map::applyPreset(u32 preset) {
    // Fills the whole table first because a preset covers entries 0-19 only; entries 20-31 keep
    // buttons 20-31 (0x44-0x4F), and nothing from an earlier mapping survives.
    for (u32 i = 0; i < kEntryCount; ++i)
        mEntries[i] = padButtonCode(i);
    std::memcpy(mEntries, kPadPresets[preset].codes, MAP_OPTION_COUNT);
    mTriggerType = kPadPresets[preset].triggerType;
}

void sPad::Map::applyPS2Pad() {
    applyPreset(0);
}
void sPad::Map::applyPS2Pad2() {
    applyPreset(1);
}
void sPad::Map::applyXboxPad() {
    applyPreset(2);
}
void sPad::Map::applyX360Pad() {
    applyPreset(3);
}
void sPad::Map::applyElecom() {
    applyPreset(4);
}
void sPad::Map::applyNyko() {
    applyPreset(5);
}

void sPad::Map::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    // Each property is given the address of its entry, so a value written through it takes effect
    // at the next read, with no apply step.
    for (const PadEntryName& e : kPadEntryNames)
        list->append(DvProperty(this, e.name, PT::U8, kPadMapConfig, &mEntries[e.entry]));
    list->append(DvProperty(this, "TriggerType", PT::U32, kPadMapConfig, &mTriggerType));
    list->append(
        DvProperty::makeEvent(this, "PS2Pad", PT::Event, propertyEvent<&Map::applyPS2Pad>(), kPadMapEvent));
    list->append(
        DvProperty::makeEvent(this, "PS2Pad2", PT::Event, propertyEvent<&Map::applyPS2Pad2>(), kPadMapEvent));
    list->append(
        DvProperty::makeEvent(this, "XboxPad", PT::Event, propertyEvent<&Map::applyXboxPad>(), kPadMapEvent));
    list->append(
        DvProperty::makeEvent(this, "X360Pad", PT::Event, propertyEvent<&Map::applyX360Pad>(), kPadMapEvent));
    list->append(
        DvProperty::makeEvent(this, "Elecom", PT::Event, propertyEvent<&Map::applyElecom>(), kPadMapEvent));
    list->append(
        DvProperty::makeEvent(this, "Nyko", PT::Event, propertyEvent<&Map::applyNyko>(), kPadMapEvent));
}

s32 sPad::Map::getAxis(MapCode code, u32 direction) const {
    const bool negate = (code & kCodeNegate) != 0;
    // Strips the negate bit so both forms of a code share one path: 0x94 becomes 0x14, the Rz
    // axis.
    const u8 base = code & 0x7F;
    s64 value = 0;
    if (base == kCodePov) {
        const s32 hat = padHat(mRawState);
        if (hat < 0)
            return 0;
        // The hat angle is in hundredths of a degree clockwise from up, and 2.7777778e-5 is
        // 1/36000, a full turn. A hat at 4500 gives an eighth of a turn, so up and right each read
        // about 23169, while down and left read about -23169.
        const f32 theta = static_cast<f32>(hat) * 2.7777778e-5f * 3.14159265f * 2.0f;
        switch (direction & 3) {
        case kUp:
            value = static_cast<s32>(32767.0f * std::cos(theta));
            break;
        case kDown:
            value = static_cast<s32>(-32767.0f * std::cos(theta));
            break;
        case kRight:
            value = static_cast<s32>(32767.0f * std::sin(theta));
            break;
        default:
            value = static_cast<s32>(-32767.0f * std::sin(theta));
            break;
        }
    } else if (base <= kCodeSlider1 && (base & 3) == 0) {
        s32 axis;
        // The code serves directly as the byte offset. The test above admits only the eight
        // aligned 32-bit fields from X to the second slider, which keeps this copy off the hat and
        // the button bytes.
        std::memcpy(&axis, reinterpret_cast<const u8*>(&mRawState) + base, sizeof(axis));
        // The device's range is set to +-32767; an odd reading is held to 16 bits so the trigger
        // and stick arithmetic cannot overflow.
        value = std::clamp<s64>(axis, -32768, 32767);
    } else {
        return 0;
    }
    // For the hat, a negated value equals the value of the opposite direction, which matches the
    // mirroring in isInDirection.
    return static_cast<s32>(negate ? -value : value);
}

bool sPad::Map::isPressed(MapCode code) const {
    // The upper bound also turns away codes with the negate bit, since those start at 0x80.
    if (code < kCodeButton0 || code > kPadLastPressableCode)
        return false;
    return mRawState.rgbButtons[code - kCodeButton0] > kPadButtonPressed;
}

bool sPad::Map::isInDirection(MapCode code, u32 direction) const {
    if ((code & 0x7F) != kCodePov)
        return false;
    const s32 h = padHat(mRawState);
    if (h < 0)
        return false;
    // Two steps round the four directions is the opposite one, and the mask below wraps it: left
    // (3) becomes 5, then 1, right.
    if (code & kCodeNegate)
        direction += 2;
    // Each set is open at the straight presses of its neighbours, so a straight press reads one
    // direction and a diagonal two.
    switch (direction & 3) {
    case kUp:
        // The up set spans the zero angle, hence the "or" where the others use a range. A hat at
        // 31500 is in up and left; at exactly 27000 it is in left alone.
        return h < 9000 || h > 27000;
    case kRight:
        return 0 < h && h < 18000;
    case kDown:
        return 9000 < h && h < 27000;
    default:
        return 18000 < h && h < 36000;
    }
}

void sPad::registerJoypadOptions() {
    sApp* app = sApp::spInstance;
    // The options need the application object, so a call made before it exists registers nothing.
    if (app == nullptr)
        return;
    Map& map = mPad[0].JoyPadMapping;
    for (u32 k = 0; k < Map::MAP_OPTION_COUNT; ++k) {
        // Goes through the accessors because the option is a u32 while an entry is one byte;
        // setEntry ignores values above 0xFF. Choosing a code for LT or RT this way leaves
        // mTriggerType as it was.
        DvProperty property(&map, PropertyType::U32, kPadOptionNames[k],
                            propertyGetter<PropertyType::U32, &Map::getEntry>(),
                            propertySetter<PropertyType::U32, &Map::setEntry>(), PropertyAttribute::Array,
                            propertyCountGetter<&Map::getEntryCount>());
        // The index handed to getEntry and setEntry, which ties the option to its entry: k = 10 is
        // "LT" and MAP_LT. The option names must therefore stay in MapIndex order.
        property.mIndex = k;
        app->addChoiceOption(sApp::Item::GROUP_JOYPAD, property, kPadCodeChoices, nullptr, nullptr, 0);
    }
}
